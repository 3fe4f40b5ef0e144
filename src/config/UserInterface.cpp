/*
 * Builds the Japanese texts of the overwrite, password and continue questions, so every front end
 * words them the same way. FactsText formats one file's size and modification time for the
 * overwrite details.
 */
#include "config/UserInterface.h"

#include <ctime>

#include "config/TextEncoding.h"

namespace tarrabel {
namespace {

std::string FactsText(const FileFacts& facts) {
    // FormatThousands gives an empty text for 0, so zero is written as "0" here; 1234 gives "1,234
    // バイト", and an unknown size gives "サイズ不明".
    std::string text = facts.size ? (*facts.size == 0 ? "0" : FormatThousands(*facts.size)) + " バイト" : "サイズ不明";
    if (facts.modified) {
        std::time_t t = Clock::to_time_t(*facts.modified);
        std::tm tm{};
        // localtime_r fills the caller's tm in local time, and strftime then writes it as
        // "2026/12/01 10:15:30".
        localtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
        text += std::string("  ") + buf;
    }
    return text;
}

}  // namespace

std::string OverwriteQuestionText(const OverwriteQuestion& question) {
    return "次のファイルは既に存在します。\n" + question.path + "\n上書きしますか？";
}

std::string OverwriteFactsText(const OverwriteQuestion& question) {
    return "既存のファイル: " + FactsText(question.existing) + "\n新しいファイル: " + FactsText(question.incoming);
}

std::string PasswordQuestionText(const PasswordQuestion& question) {
    // An attempt above 1 picks the wording that reports a wrong password.
    std::string text = question.attempt > 1 ? "パスワードが違います。もう一度入力してください。\n"
                                            : "パスワードを入力してください。\n";
    text += question.archive;
    // The entry line is added only when an entry is named.
    if (!question.entry.empty()) text += "\n" + question.entry;
    return text;
}

std::string ContinueQuestionText(int errors) {
    return "エラーが" + std::to_string(errors) + "あります。\n解凍を続行しますか？";
}

}  // namespace tarrabel
