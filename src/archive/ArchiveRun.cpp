/*
 * Runs archive mode's two batches over the paths in outcome.filesLeft: ArchiveEachFile builds and
 * runs one command per file, while ArchiveAllInOne writes the list files and runs a single
 * command. Both copy the list first, then rewrite filesLeft, created, failures and cancelled in
 * outcome as they end. Status field 1 carries progress and end texts; field 2 shows the elapsed
 * time, which StartClock and StopClock keep, paired on every path after the start.
 * RunArchiveCommand reduces a library call or an external program to an empty string on success or
 * a reason, and a failure seen while the user has asked to cancel counts as a cancellation.
 */
#include "archive/ArchiveRun.h"

#include <cstdio>
#include <filesystem>

#include "archive/ArchiveCommands.h"
#include "archive/ListFiles.h"
#include "archivers/ArchiverHost.h"
#include "archivers/ArchiverLibrary.h"
#include "archivers/ExternalPrograms.h"
#include "config/PathHelpers.h"
#include "config/TextEncoding.h"
#include "extract/ExtractAll.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel {
namespace {

constexpr const char* kNoFiles = "ファイルがありません。";
constexpr const char* kUnsupportedType = "対応していない形式のファイルです";
constexpr const char* kMissingFile = "存在しないファイルです。場所を確認してください。";

// The first line of a component's text, without trailing blanks.
std::string FirstLine(const std::string& text) {
    // Only the text before the first CR or LF is kept: "Bad header  \r\nmore" ends as "Bad header"
    // once the trailing blanks are removed below.
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    line = TrimAtNul(line + '\0');
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// What a component's answer means for the archive it was to create.
std::string CreationFailureText(int code) {
    switch (code) {
        case kArchiverUnavailable: return "コンポーネントを呼び出せませんでした。";
        case TARRABEL_ERROR_COMMAND: return "コンポーネントがこの指定に対応していません。";
        case TARRABEL_ERROR_OPEN: return "書庫を作成できませんでした。";
        case TARRABEL_ERROR_DAMAGED: return "既存の書庫が壊れています。";
        case TARRABEL_ERROR_UNSAFE: return "安全でない名前のため拒否しました。";
        case TARRABEL_ERROR_NOT_REPLACED: return "既存のファイルを置き換えませんでした。";
        case TARRABEL_ERROR_CANCELLED: return "中止しました。";
        case TARRABEL_ERROR_PASSWORD: return "パスワードがありません。";
        case TARRABEL_ERROR_UNSUPPORTED: return "この圧縮方式には対応していません。";
        case TARRABEL_ERROR_WRITE: return "書き込めませんでした(空き容量、権限)。";
        case TARRABEL_ERROR_NO_MATCH: return "圧縮するファイルがありません。";
        default: break;
    }
    // Any other code is shown in hex; a negative one goes through unsigned, so -1 shows as
    // 0xFFFFFFFF with a 32-bit unsigned.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(code));
    return std::string("コンポーネントがエラー(") + hex + ")を返しました。";
}

// Why a component did not create an archive, in the user's words, with its own text
// after it when it wrote one.
std::string CreationFailureReason(int code, const std::string& detail) {
    std::string reason = CreationFailureText(code);
    // The detail goes in parentheses only when the component wrote some text.
    return detail.empty() ? reason : reason + " (" + detail + ")";
}

// Runs one creating command; empty when it verifiably succeeded, else the reason.
std::string RunArchiveCommand(const EngineContext& context, const ArchiveCommand& command) {
    if (command.backend == Backend::Library) {
        std::string output;
        // Zero alone is success; the first line of the component's output becomes the detail of
        // any other answer.
        const int answer = ArchiverLibraries(context).Call(*command.lib, command.text, &output);
        return answer == 0 ? std::string() : CreationFailureReason(answer, FirstLine(output));
    }
    // A program counts only when it ran to its end and said it succeeded.
    cExecute runner(context.ui);
    // The failure text names the program by its first argument, so a program command must carry at
    // least one argument.
    if (!runner.Run(command.arguments, true)) return "プログラムを起動できませんでした: " + command.arguments.front();
    if (runner.ExitCode() != 0) return "プログラムが終了コード" + std::to_string(runner.ExitCode()) + "で終了しました。";
    return {};
}

constexpr const char* kArchiveIsSource =
    "作成する書庫の名前が圧縮するファイルと同じため、このファイルは圧縮できません。\n";
constexpr const char* kArchiveIsSourceReason = "作成する書庫の名前が元のファイルと同じです。";

// True when both name the same file (also through another spelling of its folder).
bool SamePath(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // The error_code overload does not throw: a path that does not exist yet, as a new archive
    // usually does not, simply compares unequal.
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

Clock::time_point StartClock(UserInterface& ui) {
    const Clock::time_point start = ui.Now();
    ui.StartClock(start);
    // Field 2 is reset at the start, so an earlier batch's time does not stay in view.
    ui.SetStatusText(2, "00:00:00");
    return start;
}

void StopClock(UserInterface& ui, Clock::time_point start) {
    ui.StopClock();
    // Replaces the running display with the final elapsed time.
    ui.SetStatusText(2, FormatElapsed(ui.Now() - start));
}

}  // namespace

std::string ArchivingCancelledText(int created) {
    return "圧縮を中止しました（" + std::to_string(created) + "個完了）";
}

std::string TypeNotAvailableText(const std::string& type, const std::string& backendName) {
    // The type is shown upper-cased: "lzh" appears as "LZH".
    return AsciiUpper(type) + "形式の書庫を作るのに必要な " + backendName + " がないため、圧縮できません。";
}

void ArchiveEachFile(const EngineContext& context, const std::string& type, bool useTargetFolder,
                     const std::string& targetFolder, ArchivingOutcome& outcome) {
    UserInterface& ui = *context.ui;
    // A copy, since outcome.filesLeft is reassigned from it at the end.
    const std::vector<std::string> list = outcome.filesLeft;
    const size_t n = list.size();
    if (n == 0) {
        ui.SetStatusText(1, kNoFiles);
        ui.MessageBox(kNoFiles, MessageIcon::Information);
        return;
    }
    const Clock::time_point start = StartClock(ui);
    bool typeMissing = false;
    // Left at n when the loop runs to its end, which leaves no file listed.
    size_t stoppedAt = n;  // the first file not archived because the user cancelled
    for (size_t i = 0; i < n; ++i) {
        // Checked before each file, so the file at i is never attempted once cancel is seen.
        if (ui.CancelRequested()) {
            stoppedAt = i;
            break;
        }
        ui.SetStatusText(1, std::to_string(i + 1) + "個目(全体:" + std::to_string(n) + "個)のファイルを圧縮中");
        const std::string& source = list[i];
        // A vanished source gets a message and a failure entry and is not counted.
        if (!FileExists(source)) {
            ui.MessageBox(kMissingFile, MessageIcon::Error);
            outcome.failures.push_back({source, kMissingFile});
            continue;
        }
        // Options are read anew for every file: a change in the dialog applies at once.
        const Settings settings = context.settings();
        const ArchiveTypeStatus status = EachFileTypeStatus(type, settings, context.presence);
        // Unsupported shows a message for each file and records no failure; Missing only marks the
        // end text and is silent per file.
        if (status == ArchiveTypeStatus::Unsupported) {
            ui.MessageBox(kUnsupportedType, MessageIcon::Error);
            continue;
        }
        if (status == ArchiveTypeStatus::Missing) {
            typeMissing = true;
            continue;
        }
        // An empty folder makes the archive go next to its source.
        const std::string archive = EachFileArchivePath(source, useTargetFolder ? targetFolder : std::string(), type);
        // "report.zip" archived as ZIP would be its own archive: the file is left alone.
        if (SamePath(archive, source)) {
            ui.MessageBox(kArchiveIsSource + source, MessageIcon::Error);
            outcome.failures.push_back({source, kArchiveIsSourceReason});
            continue;
        }
        std::optional<ArchiveCommand> command = BuildEachFileCommand(type, source, archive, settings, context.presence);
        if (!command) continue;
        const std::string reason = RunArchiveCommand(context, *command);
        // The progress display is closed after each command, whether it succeeded or not.
        ui.HideProgress();
        // A success that comes while cancel is pending still counts; the check at the top of the
        // next pass then stops at i + 1.
        if (reason.empty()) {
            ++outcome.created;
        } else if (ui.CancelRequested()) {
            // Stopped by the user, not by a fault: the file stays listed.
            stoppedAt = i;
            break;
        } else {
            outcome.failures.push_back({source, reason});
        }
    }
    StopClock(ui, start);
    // A cancelled batch keeps the files it did not archive, so Start goes on with them.
    outcome.filesLeft.assign(list.begin() + static_cast<std::ptrdiff_t>(stoppedAt), list.end());
    outcome.cancelled = stoppedAt < n;
    ui.ListChanged(outcome.filesLeft);
    // Cancel wins over a missing back end, which wins over the done text; the done text counts the
    // listed files, n, not the archives created.
    if (outcome.cancelled)
        ui.SetStatusText(1, ArchivingCancelledText(outcome.created));
    else if (typeMissing)
        ui.SetStatusText(1, TypeNotAvailableText(type, ArchiveBackendName(type, context.settings(), false)));
    else
        ui.SetStatusText(1, std::to_string(n) + "個のファイルを圧縮完了！");
}

void ArchiveAllInOne(const EngineContext& context, const std::string& type, bool useTargetFolder,
                     const std::string& targetFolder, const std::string& archiveName, ArchivingOutcome& outcome) {
    UserInterface& ui = *context.ui;
    const std::vector<std::string> list = outcome.filesLeft;
    const size_t n = list.size();
    if (n == 0) {
        ui.SetStatusText(1, kNoFiles);
        ui.MessageBox(kNoFiles, MessageIcon::Information);
        return;
    }
    const Clock::time_point start = StartClock(ui);
    // Without a target folder the archive goes into the first item's folder.
    const std::string folder = useTargetFolder ? targetFolder : GetFolderPart(list.front());
    const std::string archive = AllInOneArchivePath(folder, archiveName, list.front(), type);

    // Nothing made: the clock stops, the list stays and the line says why.
    auto fail = [&](const std::string& statusText, const std::string& reason) {
        StopClock(ui, start);
        ui.SetStatusText(1, statusText);
        outcome.failures.push_back({archive, reason});
    };

    const ArchiveTypeStatus status = AllInOneTypeStatus(type, context.presence);
    if (status == ArchiveTypeStatus::Unsupported) {
        ui.MessageBox(kUnsupportedType, MessageIcon::Error);
        return fail(kUnsupportedType, kUnsupportedType);
    }
    if (status == ArchiveTypeStatus::Missing) {
        const std::string text = TypeNotAvailableText(type, ArchiveBackendName(type, context.settings(), true));
        return fail(text, text);
    }
    for (const std::string& item : list) {
        // One item equal to the archive stops the whole batch before any list file is written.
        if (SamePath(archive, item)) {
            ui.MessageBox(kArchiveIsSource + item, MessageIcon::Error);
            return fail("圧縮できませんでした。", kArchiveIsSourceReason);
        }
    }
    // The list files are written into MyPath and named by plain concatenation, so MyPath must end
    // with a separator.
    if (!WriteListFiles(context.MyPath, list, type)) {
        const std::string text = "一覧ファイル(" + std::string(kListFile) + ")を書き込めないため、圧縮できません。";
        ui.MessageBox(text, MessageIcon::Error);
        return fail(text, text);
    }
    std::optional<ArchiveCommand> command =
        BuildAllInOneCommand(type, archive, context.MyPath + kListFile, context.MyPath + kNameListFile,
                             context.settings(), context.presence);
    std::string reason = command ? RunArchiveCommand(context, *command) : std::string("コマンドを作れませんでした。");
    ui.HideProgress();
    // A reported success still counts as a failure when no archive file exists afterwards.
    if (reason.empty() && !FileExists(archive)) reason = "書庫が作成されませんでした。";
    // A failure during a pending cancel records no failure, keeps the list and leaves created at
    // 0.
    if (!reason.empty() && ui.CancelRequested()) {
        // Stopped by the user, not by a fault: the list stays as it was.
        StopClock(ui, start);
        outcome.cancelled = true;
        ui.SetStatusText(1, ArchivingCancelledText(0));
        return;
    }
    if (!reason.empty()) {
        ui.MessageBox("圧縮に失敗しました。\n" + archive + "\n" + reason, MessageIcon::Error);
        return fail("圧縮に失敗しました。", reason);
    }
    StopClock(ui, start);
    // The list now holds only the new archive, and created counts the listed items, so a folder
    // counts as one.
    outcome.filesLeft.assign(1, archive);
    ui.ListChanged(outcome.filesLeft);
    ui.SetStatusText(1, std::to_string(n) + "個のファイルを圧縮完了！");
    outcome.created = static_cast<int>(n);
}

}  // namespace tarrabel
