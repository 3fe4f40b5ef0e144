#pragma once
// The INI file format shared by the settings files and the program's own
// registry: "[section]" lines, "key=value" lines, names compared without regard
// to case. Files that are not valid UTF-8 are read as CP932.
#include <optional>
#include <string>
#include <vector>

namespace tarrabel {

// The stored value of a key (blanks around it and one pair of enclosing quotes
// removed); nullopt when the file, the section or the key is missing.
std::optional<std::string> ReadIniEntry(const std::string& filePath, const std::string& section,
                                        const std::string& key);

// Stores key=value in the section, creating file, section or key as needed and
// keeping every other line. The new content is written to a temporary file that
// replaces the old one by rename, under an exclusive lock on the folder, after
// re-reading the file: a crash never leaves a half-written file and two
// processes writing different keys keep both. With `key` empty only the section
// is created. False when the file could not be written.
bool WriteIniEntry(const std::string& filePath, const std::string& section, const std::string& key,
                   const std::string& value);

struct IniEntry {
    std::string section, key, value;
};
// Stores several keys in order with one replacement of the file.
bool WriteIniEntries(const std::string& filePath, const std::vector<IniEntry>& entries);

}  // namespace tarrabel
