#pragma once
// The program's arguments: the launch mode and the files taken from them, and the
// one line that carries the files to a running instance.
#include <string>
#include <vector>

namespace tarrabel {

struct LaunchRequest {
    std::string LaunchMode;          // kLaunchNormal, kLaunchDDMode or kLaunchDDModeSetting
    std::vector<std::string> Files;  // what AddArchiveList receives (or what is forwarded)
};

// Relative arguments become absolute against `currentFolder`, so that a running
// instance (with another current folder) finds the files a later start names.
std::vector<std::string> MakeArgumentsAbsolute(const std::vector<std::string>& args,
                                               const std::string& currentFolder);

// A first argument "/DDMODE" followed by files runs the drop extraction, "/DDMODE"
// alone the settings-only mode, anything else is a normal start with every argument
// a file. A longer first word ("/DDMODEx...") is the drop mode too: its eighth
// character goes and the rest, when there is any, is the first file. Case-sensitive.
LaunchRequest ParseArguments(const std::vector<std::string>& args);

// The files as one line for a running instance (each in quotes, so `"`, blanks and a
// leading "-" survive), and the files back from such a line.
std::string JoinForwardedFiles(const std::vector<std::string>& files);
std::vector<std::string> SplitForwardedFiles(const std::string& line);

}  // namespace tarrabel
