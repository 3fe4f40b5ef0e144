#include "extract/ExtractAll.h"

#include <unistd.h>

#include <cstdio>

#include "archivers/ArchiverLibrary.h"
#include "archivers/ExternalPrograms.h"
#include "archivers/FormatTable.h"
#include "archivers/Inspection.h"
#include "archivers/VolumeSets.h"
#include "config/PathHelpers.h"
#include "extract/ExtractAllStaging.h"
#include "extract/ExtractionCommands.h"

namespace tarrabel {
namespace {

struct ExtractSettings {
    int FileNameFolder = 0;
    bool ignoreStoredFolders = false;
    bool DeleteArchive = false;
    bool askBeforeReplacing = false;
    bool ErrorSkip = false;
    bool Use7Zip = false;
    bool UseUNACE32 = false;
};

ExtractSettings ReadSettings(const EngineContext& context, SettingsProfile profile) {
    Settings s = context.settings();
    ExtractSettings e;
    bool dd = profile == SettingsProfile::DragAndDrop;
    e.FileNameFolder = s.Int(dd ? keys::ExtractDDModeFileNameFolder : keys::ExtractNormalFileNameFolder);
    // Ignoring stored folders applies only when the own-folder choice is not automatic.
    e.ignoreStoredFolders = !dd && e.FileNameFolder != 0 && IgnoresStoredFolders(s);
    e.DeleteArchive = s.Flag(dd ? keys::ExtractDDModeDeleteArchive : keys::ExtractNormalDeleteArchive);
    e.askBeforeReplacing = AsksBeforeReplacing(s, profile);
    e.ErrorSkip = s.Flag(keys::GeneralErrorSkip);
    e.Use7Zip = s.Flag(keys::GeneralUse7Zip);
    e.UseUNACE32 = s.Flag(keys::GeneralUseUNACE32);
    return e;
}

// The folder named after the archive: its file name before the first ".". Leading
// dots are passed over, so ".hidden.zip" gives "hidden" and no name gives "." or "..".
std::string OwnFolderName(const std::string& archive) {
    std::string name = GetFileNamePart(archive);
    name.erase(0, name.find_first_not_of('.'));
    name = name.substr(0, name.find('.'));
    return name.empty() ? "archive" : name;
}

// What a command answered: 0 when it succeeded, else the component's error or the
// program's exit code, with the back end's first line of text.
struct CommandResult {
    int code = 0;
    bool program = false;
    std::string detail;
};

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// `overwrite`: the setting says replace without asking, which a component whose
// command has no such switch asks anyway. `filesToKeep`: files never to be replaced.
CommandResult RunCommand(const EngineContext& context, const ExtractionCommand& command, bool overwrite,
                         std::vector<FileIdentity> filesToKeep) {
    CommandResult result;
    switch (command.backend) {
        case Backend::Library: {
            std::string output;
            result.code = ArchiverLibraries(context).Call(*command.lib, command.text, &output, overwrite,
                                                          std::move(filesToKeep));
            result.detail = FirstLine(output);
            return result;
        }
        case Backend::Ace2: {
            std::string output;
            result.code = ArchiverLibraries(context).ExtractAce2(command.aceArchive, command.acePattern,
                                                                command.aceDestination, command.aceConfirm, &output);
            result.detail = FirstLine(output);
            return result;
        }
        case Backend::Yz2Dec:
        case Backend::RkExe: {
            // A program counts only when it ran to its end and said it succeeded.
            cExecute runner(context.ui);
            result.program = true;
            result.code = runner.Run(command.arguments, true) ? runner.ExitCode() : -1;
            return result;
        }
        case Backend::Yz2Enc: break;
    }
    result.code = kArchiverUnavailable;
    return result;
}

}  // namespace

std::string ExtractionCancelledText(int extracted) {
    return "解凍を中止しました（" + std::to_string(extracted) + "個完了）";
}

std::string FormatElapsed(Clock::duration elapsed) {
    long long s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (s < 0) s = 0;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (s / 3600) % 24, (s / 60) % 60, s % 60);
    return buf;
}

int ExtractAll(const EngineContext& context, std::vector<std::string>& archives, SettingsProfile profile,
               bool UseFixedDestination, const std::string& DestinationFolder,
               std::vector<ArchiveFailure>* failures, const std::map<std::string, bool>* knownOwnFolder,
               const std::map<std::string, ArchiveOnDisk>* knownOnDisk) {
    UserInterface& ui = *context.ui;
    const std::vector<std::string> list = archives;
    const size_t n = list.size();
    if (n == 0) {
        ui.SetStatusText(1, "ファイルがありません。");
        ui.MessageBox("ファイルがありません。", MessageIcon::Information);
        return 0;
    }
    const ExtractSettings settings = ReadSettings(context, profile);
    FormatOptions options;
    options.use7Zip = settings.Use7Zip;
    options.yz2UseDec = context.YZ2_UseDec;
    options.useUnace32 = settings.UseUNACE32;
    options.confirmOverwrite = settings.askBeforeReplacing;
    const ExtractionSwitches switches{settings.ignoreStoredFolders, settings.askBeforeReplacing};

    // Every volume of every archive, as the files are now: an archive that holds a
    // file of the same name as itself or as one still to come must never replace it,
    // and only the file that was read is deleted.
    // The pre-scan's look is reused rather than asking the disk again.
    std::vector<std::vector<std::pair<std::string, FileIdentity>>> volumes(n);
    // One percentage over the whole batch: the archive files' sizes, each read once.
    std::vector<std::uint64_t> sizes(n, 0);
    std::uint64_t batchBytes = 0, bytesBefore = 0;
    for (size_t k = 0; k < n; ++k) {
        if (knownOnDisk)
            if (auto known = knownOnDisk->find(list[k]); known != knownOnDisk->end()) {
                volumes[k] = known->second.volumes;
                batchBytes += sizes[k] = known->second.size;
                continue;
            }
        for (const std::string& volume : VolumeSetOf(list[k]).volumes)
            if (auto id = FileIdentityOf(volume)) volumes[k].emplace_back(volume, *id);
        batchBytes += sizes[k] = FileSizeOf(list[k]);
    }

    const Clock::time_point startTime = ui.Now();
    ui.StartClock(startTime);
    ui.SetStatusText(2, "00:00:00");

    int count = 0;
    size_t stoppedAt = n;  // the first archive not extracted because the user cancelled
    for (size_t k = 0; k < n; ++k) {
        if (ui.CancelRequested()) {
            stoppedAt = k;
            break;
        }
        ui.SetStatusText(1, std::to_string(k + 1) + "個目(全体:" + std::to_string(n) + "個)のファイルを解凍中");
        const std::string& arc = list[k];
        ui.BeginArchive(k, n, arc, bytesBefore, batchBytes);
        bytesBefore += sizes[k];
        auto fail = [&](FailureKind kind, const CommandResult& result = {}) {
            if (failures) failures->push_back({arc, kind, result.code, result.program, result.detail});
        };
        auto succeeded = [&] {
            ++count;
            // A set goes with all its volumes, as it was extracted whole; a name that no
            // longer holds the file that was read is left alone.
            if (settings.DeleteArchive)
                for (const auto& [volume, id] : volumes[k])
                    if (FileIdentityOf(volume) == id) ::unlink(volume.c_str());
        };

        if (!FileExists(arc) && !settings.ErrorSkip) {
            ui.MessageBox("存在しないファイルです。場所を確認してください。", MessageIcon::Error);
            fail(FailureKind::Missing);
            continue;
        }
        std::string dest = UseFixedDestination ? DestinationFolder : GetFolderPart(arc);
        // Type and back end are settled before the own folder is made, so no empty
        // folder is left behind for a file that is not extracted.
        const std::string code = ArchiveTypeCode(arc);
        const bool selfExtracting = code == "EXE";
        std::string detected;
        if (selfExtracting) {
            detected = DetectSelfExtractorType(context, arc);
            if (!FindSelfExtractorExtraction(detected)) {
                fail(FailureKind::SelfExtractorNotExtracted);
                continue;
            }
        } else {
            const ExtractionRow* row = FindExtractionRow(code, options);
            if (!row && !IsExtractionCode(code)) {
                if (!settings.ErrorSkip) ui.MessageBox("対応していない形式のファイルです", MessageIcon::Error);
                fail(FailureKind::UnknownType);
                continue;
            }
            if (!row || !RowPresent(*row, context.presence)) {  // back end not present: skipped without a question
                fail(FailureKind::BackEndMissing);
                continue;
            }
        }

        auto needsOwnFolder = [&] {
            if (knownOwnFolder)
                if (auto known = knownOwnFolder->find(arc); known != knownOwnFolder->end()) return known->second;
            return NeedsOwnFolder(context, arc);
        };
        std::vector<FileIdentity> stillToRead;
        for (size_t j = k; j < n; ++j)
            for (const auto& volume : volumes[j]) stillToRead.push_back(volume.second);

        // A compressed tarball is read once: whether it needs its own folder is seen
        // once its entries are out, in a staging folder inside the destination.
        if (settings.FileNameFolder == 0 && !selfExtracting && IsCompressedTarball(context, arc, options)) {
            StagingFolder staging(dest);
            if (staging.Path().empty()) {
                fail(FailureKind::FolderNotMade);
                continue;
            }
            const std::optional<ExtractionCommand> command =
                BuildExtractionCommand(code, arc, staging.Path(), switches, options, context.presence);
            if (!command) {
                fail(FailureKind::BackEndMissing);
                continue;
            }
            CommandResult result = RunCommand(context, *command, !settings.askBeforeReplacing, stillToRead);
            ui.HideProgress();
            // The staging folder goes with whatever was extracted into it.
            if (result.code != 0) {
                if (ui.CancelRequested()) {  // the user's cancel: the archive stays listed
                    stoppedAt = k;
                    break;
                }
                fail(FailureKind::BackEndError, result);
                continue;
            }
            const StagedPlacement placed =
                PlaceStagedItems(ui, staging, dest, OwnFolderName(arc), {settings.askBeforeReplacing, stillToRead});
            if (!placed.ok) {
                result.code = placed.cancelled ? TARRABEL_ERROR_CANCELLED : TARRABEL_ERROR_WRITE;
                result.detail = placed.detail;
                fail(FailureKind::BackEndError, result);
                continue;
            }
            if (!FolderExists(placed.folder)) {
                fail(FailureKind::NoDestination);
                continue;
            }
            succeeded();
            continue;
        }

        bool madeOwnFolder = false;
        if (settings.FileNameFolder == 1 || (settings.FileNameFolder == 0 && needsOwnFolder())) {
            dest += "/" + OwnFolderName(arc);
            if (!PathExists(dest)) {
                if (!MakeFolderPath(dest)) {
                    fail(FailureKind::FolderNotMade);
                    continue;
                }
                madeOwnFolder = true;
            }
        }

        std::optional<ExtractionCommand> command =
            selfExtracting ? BuildSelfExtractorCommand(detected, arc, dest, switches, context.presence)
                           : BuildExtractionCommand(code, arc, dest, switches, options, context.presence);
        if (!command) {
            fail(FailureKind::BackEndMissing);
            continue;
        }

        const CommandResult result = RunCommand(context, *command, !settings.askBeforeReplacing, stillToRead);
        const bool ok = result.code == 0 && FolderExists(dest);
        ui.HideProgress();
        if (!ok) {
            // A folder made for an archive that failed goes again if nothing landed in it.
            if (madeOwnFolder) ::rmdir(dest.c_str());
            // Stopped by the user's cancel: not a fault of the archive, which stays listed.
            if (ui.CancelRequested()) {
                stoppedAt = k;
                break;
            }
            fail(result.code != 0 ? FailureKind::BackEndError : FailureKind::NoDestination, result);
            continue;
        }
        succeeded();
    }

    ui.StopClock();
    // A cancelled batch keeps the archives it did not extract, so Start goes on with them.
    archives.assign(list.begin() + static_cast<std::ptrdiff_t>(stoppedAt), list.end());
    ui.ListChanged(archives);
    ui.SetStatusText(2, FormatElapsed(ui.Now() - startTime));
    // The archives extracted, never the list's size: failures are not counted as done.
    ui.SetStatusText(1, stoppedAt < n ? ExtractionCancelledText(count)
                                      : std::to_string(count) + "個のファイルを解凍完了！");
    return count;
}

}  // namespace tarrabel
