#pragma once
// Getting paths into the main file list List1: command lines, folders, drops.
#include <string>
#include <vector>

#include "app/MainState.h"

namespace tarrabel {

inline constexpr const char* kOriginalListFile = "original.lst";

// Splits a command-line text into paths and adds them: quoted items may hold blanks,
// a remainder shorter than three characters is ignored, folders are replaced by the
// files under them, paths that do not exist are skipped. Touches neither the status
// bar nor the working mode.
void AddArchiveList(MainState& state, const std::string& strCommand);

// Adds every file under the folder (hidden ones included) in the order the file
// system lists them. A linked folder is followed once; a link back into a folder
// already scanned is skipped, so a loop ends. Returns the number of files added.
int ScanFolderIntoList(MainState& state, const std::string& folder);

// Files dropped on the list: adds them (folders expanded), picks the working mode,
// drops the saved unfiltered list and reports the count in panel 1. Returns the number added.
int List1_OLEDragDrop(MainState& state, const std::vector<std::string>& paths);

}  // namespace tarrabel
