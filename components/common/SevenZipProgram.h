#pragma once
// The 7-Zip program (7zz) as an engine: started with an argument vector (never
// through a shell) in a folder of our choosing, its percentage output read for
// progress, killed when the host cancels.
#include <functional>
#include <string>
#include <vector>

#include "Host.h"
#include "WriteRequest.h"

namespace tarrabel::component {

struct SevenZipRun {
    int exitCode = -1;     // 7zz's: 0 fine, 1 warnings, 2 and above errors; -1 not started or killed
    bool cancelled = false;
    std::string messages;  // what 7zz printed besides progress, trimmed
};

// Runs 7zz with `arguments` (without the program name) in `folder` ("" the
// current one), feeding `input` to its standard input. `onPercent` hears each
// percentage and returns false to cancel (also asked now and then while 7zz is
// silent, with the last percentage).
// `fullOutput`, when given, receives everything 7zz printed.
SevenZipRun RunSevenZip(const std::vector<std::string>& arguments, const std::string& folder,
                        const std::function<bool(int percent)>& onPercent, const std::string& input = "",
                        std::string* fullOutput = nullptr);

// Whether 7zz can be started.
bool SevenZipAvailable();

// 7z archives and ZIP archives made by 7-Zip: add, update and delete.
int RunSevenZipWrite(const WriteRequest& request, const Host& host, OutputText& output);

}  // namespace tarrabel::component
