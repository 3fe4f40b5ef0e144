#include "extract/BatchRun.h"

#include "config/PathHelpers.h"
#include "extract/EndActions.h"
#include "extract/ExtractAll.h"
#include "extract/PreScan.h"

namespace tarrabel {
namespace {

enum class DestinationKind { None, ArchiveFolder, FixedFolder, Desktop };

struct Destination {
    bool UseFixedDestination = false;
    std::string DestinationFolder;
    std::string FolderToOpen;
    DestinationKind kind = DestinationKind::None;
};

Destination NextToArchives(const MainState& state) {
    Destination d;
    d.kind = DestinationKind::ArchiveFolder;
    d.FolderToOpen = state.List1.empty() ? std::string() : GetFolderPart(state.List1.front());
    return d;
}

Destination Fixed(const std::string& folder, DestinationKind kind) {
    Destination d;
    d.UseFixedDestination = true;
    d.DestinationFolder = folder;
    d.FolderToOpen = folder;
    d.kind = kind;
    return d;
}

// The destination of an extraction; nullopt when the user cancelled the folder picker.
std::optional<Destination> ExtractDestination(MainState& state) {
    Settings settings = state.settings();
    if (state.LaunchMode == kLaunchDDMode) {
        switch (settings.Int(keys::DDModeExtractMode)) {
            case 0: return Fixed(GetSpecialFolder(0), DestinationKind::Desktop);
            case 1: return NextToArchives(state);
            case 2: return Fixed(settings.Text(keys::DDModeTargetPath), DestinationKind::FixedFolder);
            default: return Destination{};
        }
    }
    switch (state.cmbTargetPlace) {
        case 1: {
            std::string folder = state.ui->BrowseForFolder();
            if (folder.empty()) return std::nullopt;
            return Fixed(folder, DestinationKind::FixedFolder);
        }
        case 2: return Fixed(settings.Text(keys::GeneralAlwaysPath), DestinationKind::FixedFolder);
        case 3: return Fixed(GetSpecialFolder(0), DestinationKind::Desktop);
        default: return NextToArchives(state);
    }
}

int RunExtractMode(MainState& state) {
    UserInterface& ui = *state.ui;
    Settings settings = state.settings();
    auto destination = ExtractDestination(state);
    if (!destination) {
        ui.SetStatusText(1, "解凍は中止しました。");
        return 0;
    }
    const Destination& d = *destination;

    int extracted = 0;
    if (!settings.Flag(keys::GeneralPreScan)) {
        PreScanResult scan = PreScanArchives(state, d.UseFixedDestination, d.DestinationFolder);
        if (scan.proceed) {
            extracted = ExtractAll(state, d.UseFixedDestination, d.DestinationFolder);
            state.IsListViewer = false;
        } else {
            ui.SetStatusText(1, "解凍中止。");
            ui.MessageBox("書庫または環境に問題があるため、解凍を中止します。", MessageIcon::Error);
        }
        if (scan.errors > 0) {
            std::string count = std::to_string(scan.errors);
            ui.SetStatusText(1, "エラーが" + count + "件ありました。");
            ui.MessageBox("エラーが" + count + "件ありました。詳細はErrorLogをご覧下さい。", MessageIcon::Information);
        }
    } else {
        extracted = ExtractAll(state, d.UseFixedDestination, d.DestinationFolder);
        state.IsListViewer = false;
    }

    bool mail = settings.Int(keys::MailUse) == 1 && state.presence.IsBASP21;
    if (extracted < 1) {
        if (mail) SendNoticeMail(state, kModeExtract, "FAIL");
        return extracted;
    }
    if (mail) SendNoticeMail(state, kModeExtract, "SUCCESS");
    if (settings.Flag(keys::GeneralUseSound))
        PlayNotifySound(state, "Play \"" + settings.Text(keys::GeneralSoundFilePath) + "\"");
    if (settings.Flag(keys::GeneralOpenFolder) &&
        (d.kind == DestinationKind::FixedFolder || (d.kind == DestinationKind::ArchiveFolder && extracted == 1)))
        OpenFolder(state, d.FolderToOpen);
    if (!settings.Flag(keys::GeneralEndNotice))
        ui.MessageBox(std::to_string(extracted) + "個のファイルを解凍完了！", MessageIcon::Information);
    return extracted;
}

}  // namespace

int Btn_Start_Click(MainState& state) {
    if (state.Kesp_MODE == kModeExtract) return RunExtractMode(state);
    return 0;  // archive mode arrives with the archiving engine
}

}  // namespace tarrabel
