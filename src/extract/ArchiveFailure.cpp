/*
 * Turns an ArchiveFailure into text for the user and the log. Reason chooses the wording from the
 * failure's kind and, for back-end errors, from its code. FailureLogLine gives one log line with
 * the full path and the detail. FailureListText gives the end-of-batch message with file names
 * only and no detail. AppendErrorLog writes the lines, and LogDateTime formats the batch's time
 * stamp.
 */
#include "extract/ArchiveFailure.h"

#include <ctime>
#include <fstream>

#include "archivers/ArchiverLibrary.h"
#include "config/PathHelpers.h"
#include "extract/PreScan.h"

namespace tarrabel {
namespace {

// Any code not listed still gets a reason that carries its number: 42 gives "DLLがエラー 42 を返しました".
std::string ComponentReason(int code) {
    switch (code) {
        case kArchiverUnavailable: return "書庫を扱うDLLがありません";
        case TARRABEL_ERROR_COMMAND: return "DLLが解凍の指示を受け付けませんでした";
        case TARRABEL_ERROR_OPEN: return "書庫を開けません";
        case TARRABEL_ERROR_DAMAGED: return "書庫が壊れています";
        case TARRABEL_ERROR_UNSAFE: return "解凍先の外に書き出そうとする危険なファイルを拒否しました";
        case TARRABEL_ERROR_NOT_REPLACED: return "既存のファイルを上書きしませんでした";
        case TARRABEL_ERROR_CANCELLED: return "中止しました";
        case TARRABEL_ERROR_PASSWORD: return "パスワードが違うか、入力されませんでした";
        case TARRABEL_ERROR_UNSUPPORTED: return "対応していない暗号化または圧縮方式です";
        case TARRABEL_ERROR_WRITE: return "解凍先に書き込めません(ディスクの空き不足、権限など)";
        case TARRABEL_ERROR_NO_MATCH: return "解凍するファイルがありません";
        default: return "DLLがエラー " + std::to_string(code) + " を返しました";
    }
}

}  // namespace

std::string ArchiveFailure::Reason() const {
    switch (kind) {
        case FailureKind::Missing: return "ファイルが存在しません";
        case FailureKind::UnknownType: return "対応していない形式です";
        case FailureKind::BackEndMissing: return "この形式を扱うDLLまたはプログラムがありません";
        case FailureKind::SelfExtractorNotExtracted: return "この種類の自己解凍書庫は解凍できません";
        case FailureKind::FolderNotMade: return "解凍先のフォルダを作成できません";
        case FailureKind::NoDestination: return "解凍先のフォルダがありません";
        // The program flag decides how code is read: an exit code of yz2dec or rk is reported only
        // by its number, because the TARRABEL_ERROR_* texts belong to components.
        case FailureKind::BackEndError:
            if (program) return "プログラムが終了コード " + std::to_string(code) + " で終了しました";
            return ComponentReason(code);
    }
    // Reached only for a value outside the listed kinds, and the reason is then empty.
    return {};
}

std::string FailureLogLine(const ArchiveFailure& failure) {
    std::string line = failure.archive + " : " + failure.Reason();
    // An empty detail adds nothing, so the line ends with the reason.
    if (!failure.detail.empty()) line += " (" + failure.detail + ")";
    return line;
}

std::string FailureListText(const std::vector<ArchiveFailure>& failures) {
    std::string text = "次の" + std::to_string(failures.size()) + "個の書庫は解凍できませんでした。";
    for (const ArchiveFailure& f : failures) text += "\n" + GetFileNamePart(f.archive) + " : " + f.Reason();
    return text;
}

void AppendErrorLog(const EngineContext& context, const std::vector<std::string>& lines) {
    // MyPath and the file name are joined with nothing between them. Append mode keeps earlier
    // lines, and a log that cannot be opened receives nothing.
    std::ofstream log(context.MyPath + kErrorLogFile, std::ios::app | std::ios::binary);
    for (const std::string& line : lines) log << line << "\n";
}

std::string LogDateTime(Clock::time_point when) {
    std::time_t t = Clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The stamp takes 19 characters plus the terminator.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace tarrabel
