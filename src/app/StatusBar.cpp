/*
 * Maps two stored settings to picture numbers and tooltips for status panels 4 and 5. A panel
 * click reads its key, steps the value and writes it back through Settings.
 */
#include "app/StatusBar.h"

namespace tarrabel {

std::optional<PanelPicture> StBarPicMkFldr(const Settings& settings) {
    switch (settings.Int(keys::ExtractNormalFileNameFolder)) {
    case 0: return PanelPicture{kPictureNone, "自動モード"};
    case 1: return PanelPicture{kPictureFolderPerArchive, "ファイル名でフォルダを作成する"};
    case 2: return PanelPicture{kPictureNoFolderPerArchive, "ファイル名でフォルダを作成しない"};
    // Returning nothing leaves the panel's current picture as it is.
    default: return std::nullopt;
    }
}

PanelPicture StBarPicIgnrDir(const Settings& settings) {
    // Only the value 1 ignores stored folders; every other value shows the keep picture.
    if (settings.Int(keys::GeneralDirectory) == 1)
        return {kPictureIgnoreStoredFolders, "書庫ファイル内のディレクトリを無視する"};
    return {kPictureKeepStoredFolders, "書庫ファイル内のディレクトリを有効にする"};
}

void StepFileNameFolder(const Settings& settings) {
    int value = settings.Int(keys::ExtractNormalFileNameFolder);
    // Example: 2 steps to 0. An out-of-range 5 stays 5, but it is still written back.
    if (value >= 0 && value <= 2) value = (value + 1) % 3;
    settings.Write(keys::ExtractNormalFileNameFolder, value);
}

void StepIgnoreDirectory(const Settings& settings) {
    int value = settings.Int(keys::GeneralDirectory);
    // 0 and 1 swap; any other value is rewritten unchanged.
    if (value == 0 || value == 1) value = 1 - value;
    settings.Write(keys::GeneralDirectory, value);
}

}  // namespace tarrabel
