#include "extract/BatchRun.h"

#include "archivers/VolumeSets.h"
#include "config/PathHelpers.h"
#include "config/TextEncoding.h"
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

Destination NextToArchives(const std::vector<std::string>& archives) {
    Destination d;
    d.kind = DestinationKind::ArchiveFolder;
    d.FolderToOpen = archives.empty() ? std::string() : GetFolderPart(archives.front());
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
std::optional<Destination> ExtractDestination(const EngineContext& context, const ExtractionRequest& request) {
    switch (request.destination) {
        case DestinationChoice::AskForFolder: {
            std::string folder = context.ui->BrowseForFolder();
            if (folder.empty()) return std::nullopt;
            return Fixed(folder, DestinationKind::FixedFolder);
        }
        case DestinationChoice::AlwaysFolder:
            return Fixed(context.settings().Text(keys::GeneralAlwaysPath), DestinationKind::FixedFolder);
        case DestinationChoice::Desktop: return Fixed(GetSpecialFolder(0), DestinationKind::Desktop);
        case DestinationChoice::GivenFolder: return Fixed(request.folder, DestinationKind::FixedFolder);
        case DestinationChoice::NextToArchives: break;
    }
    return NextToArchives(request.archives);
}

// The setting that names a fixed destination, for the message when it is unusable;
// empty for destinations that come from the user or the system.
std::string DestinationSetting(const ExtractionRequest& request) {
    if (request.destination == DestinationChoice::AlwaysFolder) return "[GENERAL] AlwaysPath (いつものところ)";
    if (request.destination == DestinationChoice::GivenFolder && request.profile == SettingsProfile::DragAndDrop)
        return "[DDMODE] TargetPath";
    return {};
}

// Why a fixed destination from the settings cannot be used; empty when it can. An
// empty one would mean the root folder and a relative one wherever the program was
// started, so both are refused like a folder that does not exist.
std::string DestinationProblem(const std::string& folder) {
    if (folder.empty()) return "設定されていません";
    if (folder.front() != '/') return "フルパスではありません";
    if (!FolderExists(folder)) return "フォルダがありません";
    return {};
}

// Checks a fixed destination taken from the settings before anything is written. The
// user may pick a folder for this batch instead; false when the batch must stop.
bool SettledDestination(const EngineContext& context, const ExtractionRequest& request, Destination& d) {
    const std::string setting = DestinationSetting(request);
    if (setting.empty()) return true;
    const std::string problem = DestinationProblem(d.DestinationFolder);
    if (problem.empty()) return true;
    std::string text = "解凍先のフォルダが" + problem + "。\n設定 " + setting + " に、あるフォルダをフルパスで指定してください。";
    if (!d.DestinationFolder.empty()) text += "\n" + d.DestinationFolder;
    text += "\n\n今回の解凍先をフォルダの選択で決めますか？";
    if (context.ui->MessageBox(text, MessageIcon::Warning, MessageButtons::YesNo) != MessageAnswer::Yes) return false;
    const std::string picked = context.ui->BrowseForFolder();
    if (!DestinationProblem(picked).empty()) return false;
    d.DestinationFolder = d.FolderToOpen = picked;
    return true;
}

}  // namespace

DestinationChoice DestinationOfTargetPlace(int comboIndex) {
    switch (comboIndex) {
        case 1: return DestinationChoice::AskForFolder;
        case 2: return DestinationChoice::AlwaysFolder;
        case 3: return DestinationChoice::Desktop;
        default: return DestinationChoice::NextToArchives;
    }
}

ExtractionRequest DragAndDropRequest(const Settings& settings, std::vector<std::string> archives) {
    ExtractionRequest request;
    request.archives = std::move(archives);
    request.profile = SettingsProfile::DragAndDrop;
    switch (settings.Int(keys::DDModeExtractMode)) {
        case 0: request.destination = DestinationChoice::Desktop; break;
        case 2:
            request.destination = DestinationChoice::GivenFolder;
            request.folder = settings.Text(keys::DDModeTargetPath);
            break;
        default: request.destination = DestinationChoice::NextToArchives; break;
    }
    return request;
}

ExtractionOutcome RunExtractionBatch(const EngineContext& context, const ExtractionRequest& request) {
    UserInterface& ui = *context.ui;
    const Settings settings = context.settings();
    ExtractionOutcome outcome;
    // The volumes of a set are one archive: it is worked on once, from its first volume.
    outcome.archivesLeft = OneEntryPerSet(request.archives);
    outcome.archivesListed = outcome.archivesLeft.size();
    auto destination = ExtractDestination(context, request);
    if (!destination || !SettledDestination(context, request, *destination)) {
        ui.SetStatusText(1, "解凍は中止しました。");
        return outcome;
    }
    const Destination& d = *destination;
    std::vector<std::string>& archives = outcome.archivesLeft;

    int extracted = 0;
    std::vector<ArchiveFailure>& failures = outcome.failures;
    const bool preScan = PreScanEnabled(settings);
    if (preScan) {
        PreScanResult scan = PreScanArchives(context, archives, d.UseFixedDestination, d.DestinationFolder, &request.looks);
        if (scan.proceed) {
            extracted = ExtractAll(context, archives, request.profile, d.UseFixedDestination, d.DestinationFolder,
                                   &failures, &scan.needsOwnFolder, &scan.onDisk);
            outcome.cancelled = !archives.empty();
        } else {
            ui.SetStatusText(1, "解凍中止。");
            ui.MessageBox("書庫または環境に問題があるため、解凍を中止します。", MessageIcon::Error);
        }
        if (scan.errors > 0) {
            std::string count = std::to_string(scan.errors);
            ui.SetStatusText(1, "エラーが" + count + "件ありました。");
            ui.MessageBox("エラーが" + count + "件ありました。詳細はErrorLogをご覧下さい。", MessageIcon::Information,
                          MessageButtons::Ok, JoinTextLines(scan.problems));
        }
    } else {
        extracted = ExtractAll(context, archives, request.profile, d.UseFixedDestination, d.DestinationFolder,
                               &failures);
        outcome.cancelled = !archives.empty();
    }
    outcome.extracted = extracted;
    if (!failures.empty()) {
        // The pre-scan stamped this batch in the log already; without it the lines get their own stamp.
        std::vector<std::string> lines;
        if (!preScan) lines.push_back("...Extract Start on " + LogDateTime(ui.Now()));
        for (const ArchiveFailure& f : failures) lines.push_back(FailureLogLine(f));
        AppendErrorLog(context, lines);
    }
    // Which archives failed and why, after the batch's own texts.
    auto reportFailures = [&] {
        if (!failures.empty()) ui.MessageBox(FailureListText(failures), MessageIcon::Warning);
    };

    bool mail = settings.Int(keys::MailUse) == 1 && context.presence.IsBASP21;
    if (outcome.cancelled) {
        // The user is at the program and stopped it: no sound and no folder; the end
        // text says it was cancelled, with the same count as the status bar.
        if (mail) SendNoticeMail(context, kMailKindExtract, extracted < 1 ? "FAIL" : "SUCCESS");
        if (CompletionMessagesShown(settings))
            ui.MessageBox(ExtractionCancelledText(extracted), MessageIcon::Information);
        reportFailures();
        return outcome;
    }
    if (extracted < 1) {
        if (mail) SendNoticeMail(context, kMailKindExtract, "FAIL");
        reportFailures();
        return outcome;
    }
    if (mail) SendNoticeMail(context, kMailKindExtract, "SUCCESS");
    if (settings.Flag(keys::GeneralUseSound))
        PlayNotifySound(context, "Play \"" + settings.Text(keys::GeneralSoundFilePath) + "\"");
    if (settings.Flag(keys::GeneralOpenFolder) &&
        (d.kind == DestinationKind::FixedFolder || (d.kind == DestinationKind::ArchiveFolder && extracted == 1)))
        OpenFolder(context, d.FolderToOpen);
    if (CompletionMessagesShown(settings))
        ui.MessageBox(std::to_string(extracted) + "個のファイルを解凍完了！", MessageIcon::Information);
    reportFailures();
    return outcome;
}

}  // namespace tarrabel
