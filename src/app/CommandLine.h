#pragma once
// The command line: the raw text rebuilt from the program's arguments, and the
// launch mode and file part taken from it.
#include <string>
#include <vector>

namespace tarrabel {

struct LaunchRequest {
    std::string LaunchMode;  // kLaunchNormal, kLaunchDDMode or kLaunchDDModeSetting
    std::string FilePart;    // what AddArchiveList receives (or what is forwarded)
};

// Joins the arguments with blanks; an argument holding a blank is put in double quotes.
std::string RebuildCommandLine(const std::vector<std::string>& args);

// Relative arguments become absolute against `currentFolder`, so that a running
// instance (with another current folder) finds the files a later start names.
std::vector<std::string> MakeArgumentsAbsolute(const std::vector<std::string>& args,
                                               const std::string& currentFolder);

// "/DDMODE files" runs the drop extraction, "/DDMODE" alone the settings-only mode,
// anything else is a normal start with the whole line as file part. Case-sensitive.
LaunchRequest ParseCommandLine(const std::string& rawLine);

// Number of characters (code points) in a UTF-8 text.
size_t CountCharacters(const std::string& text);

}  // namespace tarrabel
