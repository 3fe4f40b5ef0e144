#pragma once
// The user as a terminal or a script sees it: messages and status texts are lines
// on standard error; questions are answered by --yes / --no, asked on the terminal
// when there is one, and answered "no" otherwise.
#include <cstdio>
#include <optional>
#include <string>

#include "config/UserInterface.h"

namespace tarrabel {

class ConsoleUserInterface : public UserInterface {
public:
    // `answer`: the fixed answer to every question, or nullopt to ask.
    explicit ConsoleUserInterface(std::optional<bool> answer);

    MessageAnswer MessageBox(const std::string& text, MessageIcon icon, MessageButtons buttons,
                             const std::string& details = {}) override;
    std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText, bool secret) override;
    // The destination is always in the request: the console never picks a folder.
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) override;
    std::optional<std::string> AskPassword(const PasswordQuestion& question) override;
    bool AskContinue(int errors, const std::vector<std::string>& problems) override;
    std::string BrowseForFolder() override { return {}; }
    std::string ShowOpenFileDialog(const std::vector<FileFilter>&, const std::string&) override { return {}; }
    std::string ShowSaveFileDialog(const std::vector<FileFilter>&, const std::string&) override { return {}; }
    void SetStatusText(int panel, const std::string& text) override;
    void StartClock(Clock::time_point) override { clockRunning_ = true; }
    void StopClock() override { clockRunning_ = false; }
    void ShowProgress(std::uint64_t done, std::uint64_t total, const std::string& entry) override;
    void HideProgress() override;
    bool CancelRequested() override;

    // After SIGINT, SIGTERM or SIGHUP CancelRequested is true: the component cancels the
    // archive being extracted and the batch stops.
    static void InstallInterruptHandler();

private:
    void ClearProgressLine();
    std::optional<std::string> ReadTerminalLine(bool secret);
    // Asks on the terminal until one of `choices` (their first letters) is typed;
    // `fallback` when input ends. Without a terminal, `fallback` at once.
    char AskChoice(const std::string& prompt, const std::string& choices, char fallback);

    std::optional<bool> answer_;
    bool terminal_;
    bool progressShown_ = false;
    std::string current_;  // the archive being extracted, from the status line
    int lastPercent_ = -1;
    bool clockRunning_ = false;
};

}  // namespace tarrabel
