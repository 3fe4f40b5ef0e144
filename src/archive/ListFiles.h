#pragma once
// The list files that name the files of one archive to the archiver: addlist.tmp (one
// quoted full path per line) and addlist2.tmp (derived from it: the bare full path for
// rk and bh, the quoted file name alone for the others). Both lie in the program folder,
// in UTF-8, lines ended by CR LF, and are written anew for every archive.
#include <string>
#include <vector>

namespace tarrabel {

inline constexpr const char* kListFile = "addlist.tmp";
inline constexpr const char* kNameListFile = "addlist2.tmp";

// The two files' contents for `paths` and the archive type (lower case).
std::string ListFileText(const std::vector<std::string>& paths);
std::string NameListFileText(const std::string& listFileText, const std::string& type);

// Writes both files into `programFolder` (ending with "/"). False when either could not
// be written completely; an old file is then never left looking like a new one.
bool WriteListFiles(const std::string& programFolder, const std::vector<std::string>& paths, const std::string& type);

}  // namespace tarrabel
