#pragma once
// Access to the program's INI files in the program folder (KespArc.ini,
// DllStatus.ini). No cache: every read goes to the file. Names of sections and
// keys compare without regard to case; values lose surrounding blanks and one
// pair of enclosing quotes; texts read back cut to 255 characters; integers
// are 16-bit. Writes replace the file atomically under an advisory lock, so a
// crash never leaves it half-written and two processes keep each other's keys.
#include <cstdint>
#include <string>

#include "config/IniFile.h"
#include "config/BatchChoices.h"
#include "config/SettingKeys.h"

namespace tarrabel {

inline constexpr const char* kSettingsFile = "KespArc.ini";
inline constexpr const char* kDllStatusFile = "DllStatus.ini";

class Settings {
public:
    // `myPath` is the program folder, ending with "/".
    explicit Settings(std::string myPath) : myPath_(std::move(myPath)) {}
    const std::string& MyPath() const { return myPath_; }

    void WriteIniValue(const std::string& file, const std::string& section, const std::string& key,
                       const std::string& value) const;
    // Several values in order, with one replacement of the file.
    void WriteIniValues(const std::string& file, const std::vector<IniEntry>& entries) const;
    std::string GetIniString(const std::string& file, const std::string& section, const std::string& key) const;
    std::string GetIniStringDef(const std::string& file, const std::string& section, const std::string& key,
                                const std::string& defaultValue) const;
    std::int16_t GetIniInt(const std::string& file, const std::string& section, const std::string& key) const;
    std::int16_t GetIniIntDef(const std::string& file, const std::string& section, const std::string& key,
                              std::int32_t defaultValue) const;

    // KespArc.ini through the key table: the table's default applies when the key is absent.
    std::string Text(const SettingKey& key) const;
    std::int16_t Int(const SettingKey& key) const;
    bool Flag(const SettingKey& key) const { return Int(key) != 0; }
    void Write(const SettingKey& key, const std::string& value) const;
    void Write(const SettingKey& key, int value) const { Write(key, std::to_string(value)); }

private:
    std::string myPath_;
};

// Settings whose stored value reads against the name of its key, by what they do.
// [GENERAL] PreScan = 1 turns the pre-scan off.
bool PreScanEnabled(const Settings& settings);
// [GENERAL] EndNotice = 1 silences the completion messages.
bool CompletionMessagesShown(const Settings& settings);
// [GENERAL] Directory = 1 extracts every entry flat, the folders stored in the archive ignored.
bool IgnoresStoredFolders(const Settings& settings);
// OverWrite = 1 ([EXTRACT_NORMAL], or [DDMODE] for a drop) asks before an existing file
// is replaced; 0 replaces it without asking.
bool AsksBeforeReplacing(const Settings& settings, SettingsProfile profile);

}  // namespace tarrabel
