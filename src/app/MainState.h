#pragma once
// The state of the main window that the engine owns: what the window shows and
// what a batch reads. The window (or the console front end) keeps one of these
// and mirrors it on screen.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archivers/Presence.h"
#include "config/Settings.h"
#include "config/UserInterface.h"

namespace tarrabel {

inline constexpr const char* kLaunchNormal = "NORMAL";
inline constexpr const char* kLaunchDDMode = "DDMODE";
inline constexpr const char* kLaunchDDModeSetting = "DDMODE_SETTING";
inline constexpr const char* kModeExtract = "Extract";
inline constexpr const char* kModeArchive = "Archive";

// Items of the three combo boxes, in their fixed order.
inline const std::vector<std::string> kTargetPlaceItems = {"書庫のある場所", "自分で決定", "いつものところ", "デスクトップ"};
inline const std::vector<std::string> kArcMethodItems = {"個別", "一括"};
inline const std::vector<std::string> kArcTypeItems = {"LZH", "ZIP", "CAB", "YZ1", "YZ2", "TAR", "GZ",
                                                       "BZ2", "BZA", "GZA", "RK",  "BH",  "7Z", "PQA"};

struct MainState {
    std::string MyPath;  // the program folder, ending with "/"
    std::string BinPath;  // the executable's folder (where the components lie), ending with "/"
    std::string LaunchMode = kLaunchNormal;
    std::string Kesp_MODE;
    std::string OSVersion;
    ArchiverPresence presence;
    bool YZ2_UseDec = false;
    // UNZIP32's "ShowResult" found at start when it was not 0; written back at exit.
    std::optional<std::int32_t> UNZIP32_Status;
    bool IsListViewer = false;
    // The viewer's archive type name ("LZH", "SevenZip", ...), left by the inspection
    // routines (which take the state as const) for the status bar and the viewer.
    mutable std::string ViewerArchiveType;
    bool IsAdhesionMode = true;

    // List1: full paths in order, duplicates allowed, files only.
    std::vector<std::string> List1;

    // Selected indexes of the combo boxes (-1: no selection).
    int cmbTargetPlace = 0;
    int cmbArcMethod = 0;
    int cmbArcType = 0;

    Clock::time_point StartTime{};

    UserInterface* ui = nullptr;

    Settings settings() const { return Settings(MyPath); }
};

}  // namespace tarrabel
