#pragma once
// The parts of start-up and exit that are not about the window itself.
#include <optional>
#include <string>
#include <vector>

#include "app/MainState.h"

namespace tarrabel {

inline constexpr const char* kUnzip32SettingsKey = "Software/ArchiverDll/UNZIP32/Settings";
inline constexpr const char* kUnzip32ShowResult = "ShowResult";
inline constexpr const char* kTmpFolder = "tmp";

// While the program runs, UNZIP32 must not open its own result window: with the
// component present, a "ShowResult" other than 0 is remembered in
// state.UNZIP32_Status and 0 is written (an unreadable value counts as -1).
void SuppressUnzip32ResultWindow(MainState& state);
// Writes the remembered value back when it is neither -1 nor 0.
void RestoreUnzip32ResultWindow(const MainState& state);

// Index of the item whose text equals `text`; the first item for an empty text
// or a text that matches none.
int ComboIndexForText(const std::vector<std::string>& items, const std::string& text);

// A stored window coordinate in twips, when it is a number within -32768..32767.
std::optional<int> WindowCoordinateFromText(const std::string& text);
bool IsStorableWindowCoordinate(long twips);

// Removes everything inside the folder and keeps the folder. Symbolic links are
// removed, never followed, so nothing outside the folder is touched; a folder
// that is itself a link is left alone. Errors are ignored; what cannot be
// deleted stays.
void EmptyFolderKeepingIt(const std::string& folder);

}  // namespace tarrabel
