#pragma once
// Filtering the file list by name and extension patterns. The first filter saves
// the list as it was in "original.lst"; removing the filter reads it back.
#include <string>
#include <vector>

#include "app/MainState.h"

namespace tarrabel {

inline constexpr const char* kFilterNameHistory = "FilterName.hst";
inline constexpr const char* kFilterExtHistory = "FilterExt.hst";

// Patterns of a combo box text: split at every single blank, so two blanks in a row
// give an empty pattern (which every non-empty text contains).
std::vector<std::string> SplitFilterPatterns(const std::string& text);

// Keeps (include) or removes (!include) the entries that match: the entry without its
// extension (folders included) contains a name pattern, or its extension contains an
// extension pattern. An empty combo text tests nothing. Case-sensitive.
void ApplyFilter(MainState& state, const std::string& nameText, const std::string& extText, bool include);

// A history file's patterns, one a line; nothing when it is missing.
std::vector<std::string> LoadHistory(const std::string& historyFile);
// Adds the text as the last line unless it is empty or already there.
void AppendHistory(const std::string& historyFile, const std::string& text);

// Apply: saves the list to "original.lst" unless a filter already did, filters, and
// remembers both texts in their history files.
void ExecuteFilter(MainState& state, const std::string& nameText, const std::string& extText, bool include);
// Remove: the list from "original.lst" (which stays). False, list unchanged, when the
// saved list is gone (a drop since the filter removes it).
bool RemoveFilter(MainState& state);
// At start: the saved list of an earlier run goes, so removing a filter never brings
// back files from another session.
void ForgetEarlierUnfilteredList(const MainState& state);

}  // namespace tarrabel
