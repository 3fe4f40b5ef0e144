#pragma once
// The main file list List1: getting paths in (command lines, folders, drops, list
// files), taking them out (delete, filter), sorting, and the facts a double-click shows.
#include <string>
#include <vector>

#include "app/MainState.h"
#include "config/UserInterface.h"

namespace tarrabel {

inline constexpr const char* kOriginalListFile = "original.lst";

// The types offered when a list file is loaded or saved.
extern const std::vector<FileFilter> kListFileFilter;

// Adds the files as given (each name whole; an empty one names nothing): folders are
// replaced by the files under them, paths that do not exist are skipped. Touches neither the status
// bar nor the working mode.
void AddArchiveList(MainState& state, const std::vector<std::string>& files);

// Adds every file under the folder (hidden ones included) in the order the file
// system lists them. A linked folder is followed once; a link back into a folder
// already scanned is skipped, so a loop ends. Returns the number of files added.
int ScanFolderIntoList(std::vector<std::string>& list, const std::string& folder);

// Files dropped on the list: adds them (folders expanded), picks the working mode,
// drops the saved unfiltered list and reports the count in panel 1. Returns the number added.
int List1_OLEDragDrop(MainState& state, const std::vector<std::string>& paths);

// Removes the entries at the given indexes and reports the count in panel 1.
// Returns the number removed.
int DeleteSelectedEntries(MainState& state, const std::vector<int>& selected);

// A list file: one path a line, UTF-8. A file that is not valid UTF-8 was written
// on Japanese Windows and is read as CP932; CR LF line ends are accepted.
// Reading: false (list unchanged) when the file cannot be read; "New" empties the
// list first, anything else appends. Every line, empty ones included, is one entry.
bool LoadFileList(MainState& state, const std::string& FilePath, const std::string& NewOrAdd);
// Writing replaces the file whole, so a failed write leaves the old one. False on failure.
bool SaveFileList(const MainState& state, const std::string& FilePath);
std::vector<std::string> ReadListFile(const std::string& path, bool* readable = nullptr);
bool WriteListFile(const std::string& path, const std::vector<std::string>& lines);

// The menu commands: pick a list file and load it (replacing the list) or save the
// list to one (".txt" added unless the name ends in ".txt" or ".csv").
void MnuFileLoadFileList(MainState& state);
void MnuFileSaveFileList(MainState& state);

// Sorts by [GENERAL] "SORT": 0 the full path, 1 the folder, 2 the file name; by
// character code, entries with equal keys keeping their order. Other values change nothing.
void MnuSort(MainState& state);

// A double-click on an entry (empty when none has the focus): for an archive, its
// entry count in panel 2, its unpacked size in panel 3 and its type in panel 1.
void List1_DblClick(MainState& state, const std::string& path);

}  // namespace tarrabel
