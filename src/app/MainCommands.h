#pragma once
// The main window's commands that reach beyond the list: the error log, the
// manual, the project's home page and the report on installed components.
#include <string>

#include "archivers/EngineContext.h"

namespace tarrabel {

// The project's home page, opened by the online help.
inline constexpr const char* kProjectHomePage = "https://tarrabel.github.io/TarrabelExtractor/";
// The manual, installed beside the executable.
inline constexpr const char* kManualFile = "manual.html";

// Opens the program folder's "Log.txt" in the desktop's text viewer. Tells the user
// when there is no log yet. False when nothing was opened.
bool MnuErrorLog(const EngineContext& context);

// Opens the manual beside the executable in the browser. Tells the user when it is missing.
bool MnuHelp(const EngineContext& context);

// Components come with the program on this platform: which ones are installed,
// which are not, and the folder where a missing one would go.
std::string InstalledComponentsText(const EngineContext& context);

}  // namespace tarrabel
