#pragma once
// A scripted user: records every message and status text and answers from a script.
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/UserInterface.h"

namespace tarrabel::testing {

struct RecordedMessage {
    std::string text;
    MessageIcon icon;
    MessageButtons buttons;
    int listChangesBefore;  // how often the list had been reported changed when it showed
    std::string details;
};

// The pre-scan's question as it was asked.
struct RecordedContinueQuestion {
    int errors;
    std::vector<std::string> problems;
    int listChangesBefore;
};

class FakeUserInterface : public UserInterface {
public:
    // Typed questions: answered in order from their queues; when a queue is empty,
    // overwrite is answered yes, a password question cancelled, the pre-scan's question yes.
    std::deque<OverwriteAnswer> overwriteAnswers;
    std::deque<std::optional<std::string>> passwordAnswers;
    std::deque<bool> continueAnswers;
    std::vector<OverwriteQuestion> overwriteQuestions;
    std::vector<PasswordQuestion> passwordQuestions;
    std::vector<RecordedContinueQuestion> continueQuestions;

    // Scripted answers, used in order; when a queue is empty the default applies.
    std::deque<MessageAnswer> messageAnswers;            // default: Ok / Yes for questions
    std::deque<std::optional<std::string>> inputAnswers;  // default: nullopt (cancel)
    std::deque<std::string> folderAnswers;               // default: "" (cancel)
    std::deque<std::string> openFileAnswers, saveFileAnswers;
    bool cancelAfterProgress = false;  // the user cancels once progress was shown
    // The user cancels once progress followed this status text ("2個目(全体:4個)のファイルを解凍中").
    std::optional<std::string> cancelDuring;

    std::vector<RecordedMessage> messages;
    std::vector<std::string> inputPrompts;
    std::map<int, std::string> panels;                   // current text of each status panel
    std::vector<std::pair<int, std::string>> statusLog;  // every status text in order
    bool clockRunning = false;
    Clock::time_point clockStart{};
    std::optional<Clock::time_point> fixedNow;
    int progressReports = 0;
    int cancelChecks = 0;
    bool cancelled = false;  // once cancelled, the user's request stands
    int listChanges = 0;
    std::vector<std::string> lastListShown;  // the archives the batch last reported left

    MessageAnswer MessageBox(const std::string& text, MessageIcon icon, MessageButtons buttons,
                             const std::string& details = {}) override {
        messages.push_back({text, icon, buttons, listChanges, details});
        if (!messageAnswers.empty()) {
            auto a = messageAnswers.front();
            messageAnswers.pop_front();
            return a;
        }
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    }
    std::optional<std::string> InputBox(const std::string& prompt, const std::string&, const std::string&,
                                        bool) override {
        inputPrompts.push_back(prompt);
        if (inputAnswers.empty()) return std::nullopt;
        auto a = inputAnswers.front();
        inputAnswers.pop_front();
        return a;
    }
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) override {
        overwriteQuestions.push_back(question);
        return popOr(overwriteAnswers, OverwriteAnswer::Yes);
    }
    std::optional<std::string> AskPassword(const PasswordQuestion& question) override {
        passwordQuestions.push_back(question);
        return popOr(passwordAnswers, std::optional<std::string>());
    }
    bool AskContinue(int errors, const std::vector<std::string>& problems) override {
        continueQuestions.push_back({errors, problems, listChanges});
        return popOr(continueAnswers, true);
    }
    std::string BrowseForFolder() override { return pop(folderAnswers); }
    std::string ShowOpenFileDialog(const std::vector<FileFilter>&, const std::string&) override {
        return pop(openFileAnswers);
    }
    std::string ShowSaveFileDialog(const std::vector<FileFilter>&, const std::string&) override {
        return pop(saveFileAnswers);
    }
    void SetStatusText(int panel, const std::string& text) override {
        panels[panel] = text;
        statusLog.emplace_back(panel, text);
    }
    void StartClock(Clock::time_point start) override {
        clockRunning = true;
        clockStart = start;
    }
    void StopClock() override { clockRunning = false; }
    Clock::time_point Now() override { return fixedNow ? *fixedNow : Clock::now(); }
    void ShowProgress(std::uint64_t, std::uint64_t, const std::string&) override {
        ++progressReports;
        if (cancelDuring && panels[1] == *cancelDuring) cancelled = true;
    }
    void ListChanged(const std::vector<std::string>& archivesLeft) override {
        ++listChanges;
        lastListShown = archivesLeft;
    }
    bool CancelRequested() override {
        ++cancelChecks;
        return cancelled || (cancelAfterProgress && progressReports > 0);
    }

    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> out;
        for (auto& m : messages) out.push_back(m.text);
        return out;
    }

private:
    template <typename T>
    static T popOr(std::deque<T>& q, T fallback) {
        if (q.empty()) return fallback;
        T a = q.front();
        q.pop_front();
        return a;
    }
    static std::string pop(std::deque<std::string>& q) {
        if (q.empty()) return {};
        auto s = q.front();
        q.pop_front();
        return s;
    }
};

}  // namespace tarrabel::testing
