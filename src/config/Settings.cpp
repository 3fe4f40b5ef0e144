/*
 * Implements Settings on top of the IniFile functions. Each call joins the program folder with the
 * given file name and reads or writes that file, with nothing cached. Text reads pass through
 * TrimAtNul and are cut to 255 UTF-8 characters. Integer reads parse the leading digits into a
 * 16-bit value, and the default applies only when the key is absent. The SettingKey accessors
 * route the key table to KespArc.ini, and the free functions at the end name the flags whose
 * stored meaning runs against their key names.
 */
#include "config/Settings.h"

#include <cstdlib>

#include "config/IniFile.h"
#include "config/PathHelpers.h"

namespace tarrabel {
namespace {

// Counts characters rather than bytes, so a Japanese text may take up to about three times as many
// bytes.
constexpr size_t kMaxTextCharacters = 255;

// Cuts a UTF-8 text to its first 255 characters, never inside a character.
std::string CutToLimit(const std::string& text) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only lead bytes count, never continuation bytes 10xxxxxx. On reaching the 256th lead
        // byte the text is cut just before it, so 300 ASCII characters come back as the first 255.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == kMaxTextCharacters) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

// The leading decimal digits (with an optional sign) as a 16-bit number; 0 without digits.
std::int16_t LeadingInteger(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // For example, "70000" parses to 70000 and keeps 4464 after the mask below; "-1" becomes
        // 0xFFFFFFFF, which reads back as -1; "12ab" gives 12.
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');  // wraps like a 32-bit read
        any = true;
    }
    // A lone sign such as "-" or "+" counts as having no digits.
    if (!any) return 0;
    if (negative) value = ~value + 1;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

}  // namespace

void Settings::WriteIniValue(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& value) const {
    WriteIniEntry(myPath_ + file, section, key, value);
}

void Settings::WriteIniValues(const std::string& file, const std::vector<IniEntry>& entries) const {
    WriteIniEntries(myPath_ + file, entries);
}

std::string Settings::GetIniString(const std::string& file, const std::string& section,
                                   const std::string& key) const {
    return GetIniStringDef(file, section, key, "");
}

std::string Settings::GetIniStringDef(const std::string& file, const std::string& section, const std::string& key,
                                      const std::string& defaultValue) const {
    auto value = ReadIniEntry(myPath_ + file, section, key);
    // A missing key's default goes through the same cut as a stored value.
    return CutToLimit(TrimAtNul(std::string(value ? *value : defaultValue) + '\0'));
}

std::int16_t Settings::GetIniInt(const std::string& file, const std::string& section, const std::string& key) const {
    return GetIniIntDef(file, section, key, 0);
}

std::int16_t Settings::GetIniIntDef(const std::string& file, const std::string& section, const std::string& key,
                                    std::int32_t defaultValue) const {
    auto value = ReadIniEntry(myPath_ + file, section, key);
    // A default outside 16 bits is cut the same way, so 70000 gives 4464. A key that is present
    // but holds no digits, such as "yes", gives 0 rather than the default.
    if (!value) return static_cast<std::int16_t>(static_cast<std::uint16_t>(defaultValue & 0xFFFF));
    return LeadingInteger(*value);
}

std::string Settings::Text(const SettingKey& key) const {
    return GetIniStringDef(kSettingsFile, key.section, key.key, key.defaultValue);
}

std::int16_t Settings::Int(const SettingKey& key) const {
    // atoi of the table's text default, so "25" gives 25.
    return GetIniIntDef(kSettingsFile, key.section, key.key, std::atoi(key.defaultValue));
}

void Settings::Write(const SettingKey& key, const std::string& value) const {
    WriteIniValue(kSettingsFile, key.section, key.key, value);
}

// The table default "0" leaves the pre-scan enabled; a stored 1 disables it.
bool PreScanEnabled(const Settings& settings) { return !settings.Flag(keys::GeneralPreScan); }

bool CompletionMessagesShown(const Settings& settings) { return !settings.Flag(keys::GeneralEndNotice); }

bool IgnoresStoredFolders(const Settings& settings) { return settings.Flag(keys::GeneralDirectory); }

// Both OverWrite keys default to "1" in the table, so without a stored value the program asks.
bool AsksBeforeReplacing(const Settings& settings, SettingsProfile profile) {
    return settings.Flag(profile == SettingsProfile::DragAndDrop ? keys::DDModeOverWrite : keys::ExtractNormalOverWrite);
}

}  // namespace tarrabel

