/*
 * Filters List1 by substring patterns split from two combo texts. The list is saved to
 * original.lst before the first filter and read back when filters are removed. Each applied text
 * is added to a history file in MyPath.
 */
#include "app/Filtering.h"

#include <unistd.h>

#include <algorithm>

#include "app/FileList.h"
#include "config/PathHelpers.h"

namespace tarrabel {
namespace {

// An empty pattern is contained in every non-empty text.
bool ContainsAny(const std::string& text, const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) {
        // An empty pattern matches any non-empty text. For example, "a  b" with two blanks matches
        // every entry whose tested part is non-empty.
        if (pattern.empty() ? !text.empty() : text.find(pattern) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> SplitFilterPatterns(const std::string& text) {
    std::vector<std::string> patterns;
    // Empty text gives no patterns, so that side matches nothing. A trailing blank still adds an
    // empty pattern: "abc " gives "abc" and "".
    if (text.empty()) return patterns;
    size_t start = 0;
    for (;;) {
        size_t blank = text.find(' ', start);
        patterns.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return patterns;
}

void ApplyFilter(MainState& state, const std::string& nameText, const std::string& extText, bool include) {
    const std::vector<std::string> names = SplitFilterPatterns(nameText);
    const std::vector<std::string> extensions = SplitFilterPatterns(extText);
    auto matches = [&](const std::string& entry) {
        // The extension is the file name's: a dot in a folder name starts none.
        const std::string fileName = GetFileNamePart(entry);
        const size_t dot = fileName.rfind('.');
        const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
        // For example, "/a/b.tar.gz" gives the extension "gz" and the name part "/a/b.tar". With
        // no dot in the file name, the whole entry, folders included, is the name part.
        const std::string withoutExtension =
            dot == std::string::npos ? entry : entry.substr(0, entry.size() - extension.size() - 1);
        return ContainsAny(withoutExtension, names) || ContainsAny(extension, extensions);
    };
    // When include is true this erases entries that do not match; when it is false it erases the
    // ones that match.
    std::erase_if(state.List1, [&](const std::string& entry) { return matches(entry) != include; });
}

std::vector<std::string> LoadHistory(const std::string& historyFile) { return ReadListFile(historyFile); }

void AppendHistory(const std::string& historyFile, const std::string& text) {
    if (text.empty()) return;
    std::vector<std::string> lines = ReadListFile(historyFile);
    // An exact duplicate line leaves the history file untouched.
    if (std::find(lines.begin(), lines.end(), text) != lines.end()) return;
    lines.push_back(text);
    WriteListFile(historyFile, lines);
}

void ExecuteFilter(MainState& state, const std::string& nameText, const std::string& extText, bool include) {
    const std::string original = state.engine.MyPath + kOriginalListFile;
    // Only the first of several filters saves: the file keeps the list from before all of them.
    if (!PathExists(original)) SaveFileList(state, original);
    ApplyFilter(state, nameText, extText, include);
    // Both texts are remembered even when the filter removed nothing; AppendHistory skips an empty
    // one.
    AppendHistory(state.engine.MyPath + kFilterNameHistory, nameText);
    AppendHistory(state.engine.MyPath + kFilterExtHistory, extText);
}

void ForgetEarlierUnfilteredList(const MainState& state) { ::unlink((state.engine.MyPath + kOriginalListFile).c_str()); }

// original.lst is only read, so removing the filter again gives the same list until a drop or a
// new start deletes the file.
bool RemoveFilter(MainState& state) { return LoadFileList(state, state.engine.MyPath + kOriginalListFile, "New"); }

}  // namespace tarrabel
