#pragma once
// The user interface a batch sees while it runs on its own thread. Status texts,
// the clock and progress are posted to the window's thread and the batch goes on;
// questions and pickers are asked there while the batch waits for the answer.
// The cancel flag is read directly.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>

#include "config/UserInterface.h"

namespace tarrabel {

class WorkerUserInterface : public UserInterface {
public:
    // `gui` lives on the thread of `receiver`, which must outlive the batch.
    WorkerUserInterface(QObject& receiver, UserInterface& gui, const std::atomic<bool>& cancelRequested)
        : receiver_(&receiver), gui_(gui), cancelRequested_(cancelRequested) {}

    MessageAnswer MessageBox(const std::string& text, MessageIcon icon, MessageButtons buttons = MessageButtons::Ok,
                             const std::string& details = {}) override;
    std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText, bool secret) override;
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) override;
    std::optional<std::string> AskPassword(const PasswordQuestion& question) override;
    bool AskContinue(int errors, const std::vector<std::string>& problems) override;
    std::string BrowseForFolder() override;
    std::string ShowOpenFileDialog(const std::vector<FileFilter>& filter, const std::string& initialFolder) override;
    std::string ShowSaveFileDialog(const std::vector<FileFilter>& filter, const std::string& initialFolder) override;

    void SetStatusText(int panel, const std::string& text) override;
    void StartClock(Clock::time_point start) override;
    void StopClock() override;
    void ListChanged(const std::vector<std::string>& archivesLeft) override;
    void BeginArchive(std::size_t index, std::size_t count, const std::string& archive, std::uint64_t bytesBefore,
                      std::uint64_t batchBytes) override;
    void ShowProgress(std::uint64_t done, std::uint64_t total, const std::string& entry) override;
    void HideProgress() override;
    bool CancelRequested() override { return cancelRequested_; }

private:
    // Runs `ask` on the window's thread and waits for its answer.
    template <typename Ask>
    auto AskOnWindowThread(Ask ask) -> decltype(ask());
    // Runs `show` on the window's thread later; the batch does not wait.
    template <typename Show>
    void Post(Show show);

    QPointer<QObject> receiver_;
    UserInterface& gui_;
    const std::atomic<bool>& cancelRequested_;
    // Progress is posted at most every kProgressInterval, so a fast stream of reports
    // cannot flood the window's queue.
    std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace tarrabel
