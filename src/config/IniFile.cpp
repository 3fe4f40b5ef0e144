/*
 * Reads and rewrites settings files made of "[section]" and "key=value" lines, with names compared
 * case-insensitively for ASCII letters. A read decodes the whole file and scans its lines once. A
 * write locks the file's folder, reads the file again, applies each entry to the list of lines
 * with ApplyEntry and writes the whole list back by atomic replacement. Lines no entry touches are
 * kept as they were, comments included, and so is the file's line-ending style.
 */
#include "config/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "config/PathHelpers.h"
#include "config/TextEncoding.h"

namespace tarrabel {
namespace {

std::string_view TrimBlanks(std::string_view s) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Only ASCII letters fold; bytes from 0x80 up are compared as they are, so multibyte names must
// match byte for byte.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x < 0x80) x = static_cast<unsigned char>(std::tolower(x));
        if (y < 0x80) y = static_cast<unsigned char>(std::tolower(y));
        if (x != y) return false;
    }
    return true;
}

// "[name]" gives name; anything else nullopt.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = TrimBlanks(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    // Text after the first "]" is ignored: "[ Main ] ;note" gives "Main".
    size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return TrimBlanks(line.substr(1, close - 1));
}

// "key=value" gives key; comments and other lines nullopt.
std::optional<std::string_view> KeyName(std::string_view line) {
    std::string_view t = TrimBlanks(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    // The key is what stands before the first "=", so "a=b=c" has key "a" and, through ValueOf,
    // value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return TrimBlanks(line.substr(0, eq));
}

std::string ValueOf(std::string_view line) {
    // Callers reach this only after KeyName found an "=", so find never gives npos here; a lone
    // quote as value is kept, since stripping needs two characters.
    std::string_view v = TrimBlanks(line.substr(line.find('=') + 1));
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

// A value must stay on its line.
std::string OneLine(const std::string& value) {
    std::string out = value;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Holds an advisory flock on a folder for its lifetime. The folder is locked, not the file,
// because the file is replaced by rename and a lock on the old file would not hold back a writer
// that opens the new one. When the folder cannot be opened, nothing is locked and the destructor
// does nothing.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) {
        fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Only the first section with the name is changed: the scan stops at the next header after it, so
// a repeated section later in the file is never looked at.
void ApplyEntry(std::vector<std::string>& lines, const std::string& section, const std::string& key,
                const std::string& value) {
    // Find the section and, inside it, the key or the place after its last entry.
    std::optional<size_t> sectionLine, keyLine, insertAt;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto s = SectionName(lines[i])) {
            if (inSection) break;  // the section ended
            if (!sectionLine && EqualsNoCase(*s, section)) {
                inSection = true;
                sectionLine = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (!inSection) continue;
        // insertAt follows the last non-blank line, so blank lines before the next header stay
        // after a new key: for "[A]", "x=1", "", "[B]" a new key goes in at index 2.
        if (!TrimBlanks(lines[i]).empty()) insertAt = i + 1;
        if (!key.empty()) {
            if (auto k = KeyName(lines[i]); k && EqualsNoCase(*k, key)) {
                keyLine = i;
                break;
            }
        }
    }
    std::string entry = key + "=" + OneLine(value);
    if (!sectionLine) {
        if (!lines.empty() && !TrimBlanks(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + section + "]");
        if (!key.empty()) lines.push_back(entry);
    } else if (!key.empty()) {
        if (keyLine) {
            // The key keeps its spelling in the file: "PATH = a" given value b becomes "PATH=b",
            // and the blanks are lost.
            std::string_view existingKey = *KeyName(lines[*keyLine]);
            lines[*keyLine] = std::string(existingKey) + "=" + OneLine(value);
        } else {
            lines.insert(lines.begin() + static_cast<long>(*insertAt), entry);
        }
    }
}

}  // namespace

std::optional<std::string> ReadIniEntry(const std::string& filePath, const std::string& section,
                                        const std::string& key) {
    std::string raw;
    if (!ReadWholeFile(filePath, raw)) return std::nullopt;
    std::string text = DecodeLegacyText(raw);
    bool inSection = false;
    for (const std::string& line : SplitTextLines(text)) {
        if (auto s = SectionName(line)) {
            // Each header with the name turns the search on, so unlike a write, a key in a
            // repeated section is found; the first match in the file wins.
            inSection = EqualsNoCase(*s, section);
            continue;
        }
        if (!inSection) continue;
        if (auto k = KeyName(line); k && EqualsNoCase(*k, key)) return ValueOf(line);
    }
    return std::nullopt;
}

bool WriteIniEntry(const std::string& filePath, const std::string& section, const std::string& key,
                   const std::string& value) {
    return WriteIniEntries(filePath, {{section, key, value}});
}

bool WriteIniEntries(const std::string& filePath, const std::vector<IniEntry>& entries) {
    std::string folder = GetFolderPart(filePath);
    // GetFolderPart gives "/" for a bare name, which would lock the root folder instead of the
    // current one.
    if (filePath.find('/') == std::string::npos) folder = ".";
    // The lock spans the read, the changes and the rename, so a second writer reads the file only
    // after this one has replaced it.
    FolderLock lock(folder);

    std::string raw;
    std::vector<std::string> lines;
    bool crlf = false;
    if (ReadWholeFile(filePath, raw)) {
        // One CRLF anywhere makes every line end with CRLF on output; a missing file starts empty
        // with LF endings.
        crlf = raw.find("\r\n") != std::string::npos;
        lines = SplitTextLines(DecodeLegacyText(raw));
    }

    // Entries apply in order to the same lines, so a later entry for the same key wins.
    for (const IniEntry& e : entries) ApplyEntry(lines, e.section, e.key, e.value);

    std::string out;
    const char* eol = crlf ? "\r\n" : "\n";
    for (const std::string& l : lines) {
        out += l;
        out += eol;
    }

    return WriteFileAtomically(filePath, out);
}

}  // namespace tarrabel
