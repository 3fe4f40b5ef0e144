// Pressing Start in archive mode: the destination and the archive's name, one of the
// two engines, and the end actions. Archive mode never opens a folder.
#include "archive/ArchiveCommands.h"
#include "archive/ArchiveRun.h"
#include "archive/ArchivingRequest.h"
#include "config/PathHelpers.h"
#include "extract/EndActions.h"

namespace tarrabel {
namespace {

constexpr const char* kCancelled = "圧縮は中止しました。";

// Files that were not compressed, one line each with the reason.
std::string FailureList(const std::vector<ArchivingFailure>& failures) {
    std::string text = "圧縮できなかったファイルがあります。";
    for (const ArchivingFailure& f : failures) text += "\n" + f.path + ": " + f.reason;
    return text;
}

}  // namespace

ArchivingOutcome RunArchivingBatch(const EngineContext& context, const ArchivingRequest& request) {
    UserInterface& ui = *context.ui;
    const Settings settings = context.settings();
    const bool eachFile = request.grouping == ArchiveGrouping::EachFileAlone;
    ArchivingOutcome outcome;
    outcome.filesLeft = request.files;

    bool useTargetFolder = true;
    std::string targetFolder;
    std::string archiveName = request.archiveName;
    switch (request.destination) {
        case DestinationChoice::NextToArchives: useTargetFolder = false; break;
        case DestinationChoice::AskForFolder:
            if (eachFile) {
                targetFolder = ui.BrowseForFolder();
                if (targetFolder.empty()) {
                    ui.SetStatusText(1, kCancelled);
                    return outcome;
                }
            } else {
                // One archive: the save dialog names its folder and its name at once.
                const std::string chosen = ui.ShowSaveFileDialog({{"ALL Files(*.*)", "*.*"}}, context.MyPath);
                if (chosen.empty()) {
                    ui.SetStatusText(1, kCancelled);
                    return outcome;
                }
                targetFolder = GetFolderPart(chosen);
                archiveName = GetFileNamePart(chosen);
            }
            break;
        case DestinationChoice::AlwaysFolder: targetFolder = settings.Text(keys::GeneralAlwaysPath); break;
        case DestinationChoice::Desktop: targetFolder = GetSpecialFolder(0); break;
        case DestinationChoice::GivenFolder: targetFolder = request.folder; break;
    }
    if (!eachFile && archiveName.empty() && request.destination != DestinationChoice::AskForFolder &&
        !request.files.empty()) {
        // Cancelling the prompt gives an empty name: the first file's name is used then.
        archiveName = ui.InputBox("作成するファイル名(書庫名)を入力してください。", kAppTitle, "KespArcFile")
                          .value_or(std::string());
    }

    const std::string type = ArchiveTypeOfChoice(request.typeCode);
    if (eachFile)
        ArchiveEachFile(context, type, useTargetFolder, targetFolder, outcome);
    else
        ArchiveAllInOne(context, type, useTargetFolder, targetFolder, archiveName, outcome);

    const bool mail = settings.Int(keys::MailUse) == 1 && context.presence.IsBASP21;
    if (outcome.cancelled) {
        // The user stopped it: no sound; the end text says so, with the status bar's count.
        if (mail) SendNoticeMail(context, kMailKindArchive, outcome.created < 1 ? "FAIL" : "SUCCESS");
        if (CompletionMessagesShown(settings))
            ui.MessageBox(ArchivingCancelledText(outcome.created), MessageIcon::Information);
    } else if (outcome.created < 1) {
        if (mail) SendNoticeMail(context, kMailKindArchive, "FAIL");
    } else {
        if (mail) SendNoticeMail(context, kMailKindArchive, "SUCCESS");
        if (settings.Flag(keys::GeneralUseSound))
            PlayNotifySound(context, "Play \"" + settings.Text(keys::GeneralSoundFilePath) + "\"");
        if (CompletionMessagesShown(settings))
            ui.MessageBox(std::to_string(outcome.created) + "個のファイルを圧縮完了！", MessageIcon::Information);
    }
    // A file that failed alone has no message of its own: the batch names them at its end.
    if (eachFile && !outcome.failures.empty()) ui.MessageBox(FailureList(outcome.failures), MessageIcon::Error);
    return outcome;
}

}  // namespace tarrabel
