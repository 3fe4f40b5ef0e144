/*
 * Maps registry-style reads and writes onto one INI file found by RegistryFilePath. The hive name
 * and key path together become the section, the value name becomes the entry, and "@" stands for
 * the unnamed value. Reads go through ReadIniEntry and fall back to the caller's default when the
 * entry is absent or does not fit the requested kind. Writes create the folder first, then call
 * WriteIniEntry. No state is kept between calls, so each call reads or rewrites the file again.
 */
#include "config/Registry.h"

#include <cstdlib>

#include "config/IniFile.h"
#include "config/PathHelpers.h"

namespace tarrabel {
namespace {

constexpr size_t kStringBuffer = 256;  // a longer string does not fit and reads as the default

std::string HiveName(RegistryHive hive) {
    switch (hive) {
        case RegistryHive::ClassesRoot: return "HKEY_CLASSES_ROOT";
        case RegistryHive::CurrentUser: return "HKEY_CURRENT_USER";
        case RegistryHive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    }
    // Reached only by a RegistryHive value outside the three enumerators, which can happen through
    // a cast.
    return "HKEY_CURRENT_USER";
}

// Backslashes become slashes and leading slashes are dropped, so ClassesRoot with "\\Software\\X"
// gives "HKEY_CLASSES_ROOT/Software/X" rather than a section with a doubled slash.
std::string SectionFor(RegistryHive hive, const std::string& keyPath) {
    std::string key = keyPath;
    for (char& c : key)
        if (c == '\\') c = '/';
    while (!key.empty() && key.front() == '/') key.erase(0, 1);
    return HiveName(hive) + "/" + key;
}

// The key's default value has no name; it is stored as "@".
std::string NameFor(const std::string& valueName) { return valueName.empty() ? "@" : valueName; }

}  // namespace

// A set but empty XDG_CONFIG_HOME counts as unset. With HOME=/home/u this gives
// "/home/u/.config/TarrabelExtractor/registry.ini"; with HOME unset as well, the base is just
// "/.config".
std::string RegistryFilePath() {
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (cfg && *cfg) {
        base = cfg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/TarrabelExtractor/registry.ini";
}

RegistryValue RegReadValue(RegistryHive hive, const std::string& keyPath, const std::string& valueName, int kind,
                           const RegistryValue& defaultValue) {
    auto stored = ReadIniEntry(RegistryFilePath(), SectionFor(hive, keyPath), NameFor(valueName));
    if (!stored) return defaultValue;
    if (kind == kRegString) {
        // The limit counts bytes, so a stored text of 256 bytes or more returns the default and
        // one of 255 bytes is returned.
        if (stored->size() >= kStringBuffer) return defaultValue;
        return *stored;
    }
    if (kind == kRegDword) {
        char* end = nullptr;
        long long v = std::strtoll(stored->c_str(), &end, 10);
        // strtoll leaves end at the terminator for an empty text too, hence the separate empty
        // check; trailing text such as "12abc" also yields the default.
        if (stored->empty() || *end != '\0') return defaultValue;
        // Only the low 32 bits survive, so a stored "4294967295" reads as -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    return defaultValue;
}

bool RegWriteValue(RegistryHive hive, const std::string& keyPath, const std::string& valueName, int kind,
                   const RegistryValue& value) {
    std::string file = RegistryFilePath();
    MakeFolderPath(GetFolderPart(file));
    std::string section = SectionFor(hive, keyPath);
    std::string text;
    // The kind must match the variant's alternative; a string passed with kRegDword goes to the
    // else branch.
    if (kind == kRegString && std::holds_alternative<std::string>(value)) {
        text = std::get<std::string>(value);
    } else if (kind == kRegDword && std::holds_alternative<std::int32_t>(value)) {
        text = std::to_string(std::get<std::int32_t>(value));
    } else {
        WriteIniEntry(file, section, "", "");  // the key is created all the same
        return false;
    }
    return WriteIniEntry(file, section, NameFor(valueName), text);
}

}  // namespace tarrabel
