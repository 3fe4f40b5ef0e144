#pragma once
// The main window's own state: the engine context it passes to every engine call,
// the list it shows, its combo boxes and its modes. Only the window's code sees it;
// the engine gets explicit requests built from it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archivers/EngineContext.h"
#include "archivers/FormatTable.h"
#include "config/TextEncoding.h"

namespace tarrabel {

inline constexpr const char* kLaunchNormal = "NORMAL";
inline constexpr const char* kLaunchDDMode = "DDMODE";
inline constexpr const char* kLaunchDDModeSetting = "DDMODE_SETTING";
inline constexpr const char* kModeExtract = "Extract";
inline constexpr const char* kModeArchive = "Archive";

// Items of the three combo boxes, in their fixed order.
inline const std::vector<std::string> kTargetPlaceItems = {"書庫のある場所", "自分で決定", "いつものところ", "デスクトップ"};
inline const std::vector<std::string> kArcMethodItems = {"個別", "一括"};
// cmbArcType: the types the back ends create, as the back-end records order them.
inline const std::vector<std::string> kArcTypeItems = [] {
    std::vector<std::string> items;
    for (const std::string& type : ArchiveTypes()) items.push_back(AsciiUpper(type));
    return items;
}();

struct MainState {
    EngineContext engine;
    std::string LaunchMode = kLaunchNormal;
    std::string Kesp_MODE;
    // UNZIP32's "ShowResult" found at start when it was not 0; written back at exit.
    std::optional<std::int32_t> UNZIP32_Status;
    // The viewer's archive type name ("LZH", "SevenZip", ...) of the archive last
    // looked at, for the status bar and the viewer.
    std::string ViewerArchiveType;

    // List1: full paths in order, duplicates allowed, files only.
    std::vector<std::string> List1;

    // Selected indexes of the combo boxes (-1: no selection).
    int cmbTargetPlace = 0;
    int cmbArcMethod = 0;
    int cmbArcType = 0;

    Clock::time_point StartTime{};  // the start of the batch the clock counts from

    Settings settings() const { return engine.settings(); }
};

}  // namespace tarrabel
