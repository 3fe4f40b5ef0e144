#pragma once
// What the status bar shows apart from plain texts: the two setting pictures
// (panels 4 and 5) and the clicks that step those settings.
#include <optional>
#include <string>

#include "config/Settings.h"

namespace tarrabel {

// Pictures of panels 4 and 5 (image numbers of the picture list, 0 for none).
enum StatusPicture : int {
    kPictureNone = 0,
    kPictureFolderPerArchive = 1,
    kPictureNoFolderPerArchive = 2,
    kPictureKeepStoredFolders = 3,
    kPictureIgnoreStoredFolders = 4,
};

struct PanelPicture {
    int picture;
    std::string tooltip;
};

// Panel 4 for [EXTRACT_NORMAL] "FileNameFolder"; nothing (panel unchanged) for an unknown value.
std::optional<PanelPicture> StBarPicMkFldr(const Settings& settings);
// Panel 5 for [GENERAL] "Directory".
PanelPicture StBarPicIgnrDir(const Settings& settings);

// A click on panel 4 steps "FileNameFolder" 0 -> 1 -> 2 -> 0, on panel 5 "Directory"
// 0 -> 1 -> 0; other stored values stay. The key is rewritten at once.
void StepFileNameFolder(const Settings& settings);
void StepIgnoreDirectory(const Settings& settings);

}  // namespace tarrabel
