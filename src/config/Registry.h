#pragma once
// A small registry of the program's own, kept in the user's configuration folder
// ($XDG_CONFIG_HOME/TarrabelExtractor/registry.ini): hive and key path become the
// section, the value name the key. Written atomically like the settings file.
#include <cstdint>
#include <string>
#include <variant>

namespace tarrabel {

enum class RegistryHive { ClassesRoot, CurrentUser, LocalMachine };
inline constexpr int kRegString = 1;
inline constexpr int kRegDword = 4;

using RegistryValue = std::variant<std::string, std::int32_t>;

RegistryValue RegReadValue(RegistryHive hive, const std::string& keyPath, const std::string& valueName, int kind,
                           const RegistryValue& defaultValue);
bool RegWriteValue(RegistryHive hive, const std::string& keyPath, const std::string& valueName, int kind,
                   const RegistryValue& value);
// The file behind the registry (tests point XDG_CONFIG_HOME elsewhere).
std::string RegistryFilePath();

}  // namespace tarrabel
