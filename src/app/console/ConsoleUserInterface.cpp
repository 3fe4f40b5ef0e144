/*
 * Shows the engine's user interface on a terminal. Every message, status text and question is
 * written to standard error. Progress is a single line redrawn in place with a carriage return,
 * and each other kind of output first erases it through ClearProgressLine. Questions take the
 * fixed answer from --yes or --no when there is one, are asked on the terminal when both standard
 * input and standard error are terminals, and otherwise get "no" or a fallback. A process-wide
 * flag set by the signal handler is what CancelRequested reports, and the last panel-1 status text
 * lets MessageBox avoid printing the same words twice.
 */
#include "app/console/ConsoleUserInterface.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <iostream>

#include "config/TextEncoding.h"

namespace tarrabel {
namespace {

// Set by the signal handler and never cleared, so one interrupt makes CancelRequested true for the
// rest of the process.
std::atomic<bool> gInterrupted{false};

// The handler only stores into the atomic flag and does no other work.
void OnInterrupt(int) { gInterrupted = true; }

// Only errors and warnings get a prefix; every other icon prints the text alone.
const char* IconWord(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error: return "エラー: ";
        case MessageIcon::Warning: return "警告: ";
        default: return "";
    }
}

}  // namespace

ConsoleUserInterface::ConsoleUserInterface(std::optional<bool> answer)
    : answer_(answer), terminal_(::isatty(STDERR_FILENO) && ::isatty(STDIN_FILENO)) {}

void ConsoleUserInterface::InstallInterruptHandler() {
    // sa_flags stays zero, so there is no SA_RESTART: a blocking read that a signal interrupts is
    // not restarted.
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    // A kill or a closed terminal stops the batch as cleanly as Ctrl+C: the entry being
    // written is discarded instead of leaving its hidden temporary file behind.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool ConsoleUserInterface::CancelRequested() { return gInterrupted; }

// "\r\033[K" returns to the first column and erases the line. It is written only when a progress
// line is on screen.
void ConsoleUserInterface::ClearProgressLine() {
    if (progressShown_) {
        std::cerr << "\r\033[K";
        progressShown_ = false;
    }
}

// With the clock running, panel-2 texts are skipped. For example, after StartClock a "0:00" is
// dropped, and after StopClock "1:23" prints as "経過時間 / elapsed: 1:23".
void ConsoleUserInterface::SetStatusText(int panel, const std::string& text) {
    if (text.empty()) return;
    if (panel == 2 && clockRunning_) return;  // the clock's start; its end is shown
    ClearProgressLine();
    // One write per line: standard error is unbuffered, and a batch prints a line per archive.
    std::cerr << std::string(panel == 2 ? "経過時間 / elapsed: " : "") + EscapeForTerminal(text, true) + "\n";
    if (panel == 1) current_ = text;
    // A status line pushes the progress line away, so the reset makes the next progress call
    // redraw even when its percentage has not changed.
    lastPercent_ = -1;
}

void ConsoleUserInterface::ShowProgress(std::uint64_t done, std::uint64_t total, const std::string& entry) {
    // Nothing is drawn without a terminal, and a zero total is skipped to avoid dividing by it.
    if (!terminal_ || total == 0) return;
    // For example, done 512 and total 2048 give 25. The line is redrawn only when this whole
    // percentage changes.
    int percent = static_cast<int>(done * 100 / total);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    std::string name = EscapeForTerminal(entry);
    // Only the last 50 bytes are kept. When the cut lands on a UTF-8 continuation byte (10xxxxxx),
    // it moves forward to the next lead byte so that no character is split.
    if (name.size() > 50) {
        // The end of the name, starting on a character boundary.
        size_t cut = name.size() - 50;
        while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
        name = "…" + name.substr(cut);
    }
    // No newline is written and the stream is flushed, so the line stays in place for the next
    // redraw or erase.
    std::cerr << "\r\033[K" + std::to_string(percent) + "% " + name << std::flush;
    progressShown_ = true;
}

void ConsoleUserInterface::HideProgress() { ClearProgressLine(); }

// Echo is turned off only when `secret` is set and tcgetattr succeeds. The old settings are
// restored afterwards, and a newline stands in for the Enter key the user typed unseen. End of
// input gives nullopt.
std::optional<std::string> ConsoleUserInterface::ReadTerminalLine(bool secret) {
    termios old {};
    bool hidden = secret && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (hidden) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (hidden) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::cerr << "\n";
    }
    if (!ok) return std::nullopt;
    return line;
}

MessageAnswer ConsoleUserInterface::MessageBox(const std::string& text, MessageIcon icon, MessageButtons buttons,
                                               const std::string& details) {
    ClearProgressLine();
    // A notice that begins with the status line just printed prints only the rest.
    const bool repeatsStatus = buttons == MessageButtons::Ok && !current_.empty() && text.rfind(current_, 0) == 0;
    const std::string rest = repeatsStatus ? text.substr(current_.size()) : text;
    if (!rest.empty()) std::cerr << IconWord(icon) << EscapeForTerminal(rest, true) << "\n";
    if (!details.empty()) std::cerr << EscapeForTerminal(details, true) << "\n";
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    const bool all = buttons == MessageButtons::YesNoAllCancel;
    // A fixed "yes" becomes YesToAll wherever that is offered, so the same question is not asked
    // again. A fixed "no" is always No, never Cancel.
    if (answer_) {
        if (*answer_) return all ? MessageAnswer::YesToAll : MessageAnswer::Yes;
        return MessageAnswer::No;
    }
    if (!terminal_) {
        std::cerr << "→ いいえ (no)\n";
        return MessageAnswer::No;
    }
    for (;;) {
        std::cerr << (all ? "[y]はい/yes [n]いいえ/no [a]すべて/all [c]中止/cancel: " : "[y]はい/yes [n]いいえ/no: ")
                  << std::flush;
        auto line = ReadTerminalLine(false);
        // End of input means No for a Yes/No question and Cancel for any other.
        if (!line) return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
        const std::string& a = *line;
        if (a == "y" || a == "Y" || a == "yes") return MessageAnswer::Yes;
        // An empty line means "no" only in the two-choice prompt. Empty or unknown input in the
        // four-choice prompt asks again.
        if (a == "n" || a == "N" || a == "no" || (a.empty() && !all)) return MessageAnswer::No;
        if (all && (a == "a" || a == "A" || a == "all")) return MessageAnswer::YesToAll;
        if (buttons != MessageButtons::YesNo && (a == "c" || a == "C" || a == "cancel")) return MessageAnswer::Cancel;
    }
}

// The title is not used. Without a terminal the prompt is printed and nullopt is returned without
// reading anything.
std::optional<std::string> ConsoleUserInterface::InputBox(const std::string& prompt, const std::string&,
                                                          const std::string& defaultText, bool secret) {
    ClearProgressLine();
    if (!terminal_) {
        std::cerr << EscapeForTerminal(prompt, true) << "\n";
        return std::nullopt;
    }
    std::cerr << EscapeForTerminal(prompt, true)
              << (defaultText.empty() ? "" : " [" + EscapeForTerminal(defaultText) + "]") << ": " << std::flush;
    auto line = ReadTerminalLine(secret);
    // An empty line gives the default text, except for a secret input, where it returns an empty
    // string.
    if (line && line->empty() && !secret) return defaultText;
    return line;
}

// Only the first character is looked at, lowercased, so "Yes please" gives 'y'. Without a terminal
// the "no" notice is printed whatever `fallback` is.
char ConsoleUserInterface::AskChoice(const std::string& prompt, const std::string& choices, char fallback) {
    if (!terminal_) {
        std::cerr << "→ いいえ (no)\n";
        return fallback;
    }
    for (;;) {
        std::cerr << prompt << std::flush;
        auto line = ReadTerminalLine(false);
        if (!line) return fallback;
        if (line->empty()) continue;
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>((*line)[0])));
        if (choices.find(c) != std::string::npos) return c;
    }
}

OverwriteAnswer ConsoleUserInterface::AskOverwrite(const OverwriteQuestion& question) {
    ClearProgressLine();
    std::cerr << EscapeForTerminal(OverwriteQuestionText(question), true) << "\n"
              << EscapeForTerminal(OverwriteFactsText(question), true) << "\n";
    // A fixed "yes" answers YesToAll, while a fixed "no" answers No file by file.
    if (answer_) return *answer_ ? OverwriteAnswer::YesToAll : OverwriteAnswer::No;
    switch (AskChoice("[y]はい/yes [a]全てはい/yes to all [n]いいえ/no [s]すべていいえ/no to all [c]中止/cancel: ",
                      "yans" "c", 'n')) {
        case 'y': return OverwriteAnswer::Yes;
        case 'a': return OverwriteAnswer::YesToAll;
        case 's': return OverwriteAnswer::NoToAll;
        case 'c': return OverwriteAnswer::Cancel;
        default: return OverwriteAnswer::No;
    }
}

// Without a terminal the question is still printed, but no password is read and nullopt is
// returned.
std::optional<std::string> ConsoleUserInterface::AskPassword(const PasswordQuestion& question) {
    ClearProgressLine();
    std::cerr << EscapeForTerminal(PasswordQuestionText(question), true) << "\n";
    if (!terminal_) return std::nullopt;
    std::cerr << "パスワード / password: " << std::flush;
    return ReadTerminalLine(true);
}

// Each problem is printed indented below the question. Without a fixed answer, only a typed 'y'
// continues; end of input or no terminal gives 'n'.
bool ConsoleUserInterface::AskContinue(int errors, const std::vector<std::string>& problems) {
    ClearProgressLine();
    std::cerr << ContinueQuestionText(errors) << "\n";
    for (const std::string& line : problems) std::cerr << "  " << EscapeForTerminal(line) << "\n";
    if (answer_) return *answer_;
    return AskChoice("[y]はい/yes [n]いいえ/no: ", "yn", 'n') == 'y';
}

}  // namespace tarrabel
