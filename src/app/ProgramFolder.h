#pragma once
// Where the program keeps its files (MyPath) and where its executable lies.
#include <string>

namespace tarrabel {

// The folder of the running executable, ending with "/".
std::string ExecutableFolder();

// MyPath, ending with "/": $TARRABEL_HOME when set; otherwise the executable's folder
// like a portable program; when that folder is not writable,
// $XDG_DATA_HOME/TarrabelExtractor/ (default ~/.local/share/TarrabelExtractor/).
// Creates nothing: call EnsureProgramFolder before writing into it.
std::string ResolveProgramFolder(const std::string& executableFolder);

// Creates the folder chain when missing. False when it cannot be created.
bool EnsureProgramFolder(const std::string& myPath);

}  // namespace tarrabel
