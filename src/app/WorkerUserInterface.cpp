/*
 * Wraps a window-side UserInterface so that a batch thread can use it. Questions and pickers go
 * through AskOnWindowThread, which blocks until the window's thread answers; status, clock, list
 * and progress go through Post and return at once. Once receiver_ is destroyed, the QPointer reads
 * null: posts are dropped, and questions return a cautious or empty answer. Progress is throttled,
 * and BeginArchive resets the throttle.
 */
#include "app/WorkerUserInterface.h"

#include <QMetaObject>

namespace tarrabel {
namespace {

// Minimum gap between two posted progress reports.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

}  // namespace

// The by-reference captures are valid only because the caller blocks until the lambda has run. A
// BlockingQueuedConnection called from the receiver's own thread deadlocks, so this must be called
// from the batch thread only.
template <typename Ask>
auto WorkerUserInterface::AskOnWindowThread(Ask ask) -> decltype(ask()) {
    // Starts value-initialized (nullopt, an empty string, false or zero), and stays so when the
    // receiver is gone.
    decltype(ask()) answer{};
    if (receiver_) QMetaObject::invokeMethod(receiver_.data(), [&] { answer = ask(); }, Qt::BlockingQueuedConnection);
    return answer;
}

template <typename Show>
void WorkerUserInterface::Post(Show show) {
    // The queued lambda runs later on the receiver's thread, so everything it uses must be
    // captured by value, apart from gui_, which outlives the batch.
    if (receiver_) QMetaObject::invokeMethod(receiver_.data(), std::move(show), Qt::QueuedConnection);
}

MessageAnswer WorkerUserInterface::MessageBox(const std::string& text, MessageIcon icon, MessageButtons buttons,
                                              const std::string& details) {
    // Unanswered (the window is gone), a question counts as its safest answer.
    MessageAnswer fallback = buttons == MessageButtons::Ok      ? MessageAnswer::Ok
                             : buttons == MessageButtons::YesNo ? MessageAnswer::No
                                                                : MessageAnswer::Cancel;
    // This is checked before asking, so a missing window never yields a value-initialized answer
    // that could mean a positive reply.
    if (!receiver_) return fallback;
    return AskOnWindowThread([&] { return gui_.MessageBox(text, icon, buttons, details); });
}

std::optional<std::string> WorkerUserInterface::InputBox(const std::string& prompt, const std::string& title,
                                                         const std::string& defaultText, bool secret) {
    return AskOnWindowThread([&] { return gui_.InputBox(prompt, title, defaultText, secret); });
}

OverwriteAnswer WorkerUserInterface::AskOverwrite(const OverwriteQuestion& question) {
    // Without a window, overwriting is cancelled rather than given a value-initialized answer.
    if (!receiver_) return OverwriteAnswer::Cancel;
    return AskOnWindowThread([&] { return gui_.AskOverwrite(question); });
}

std::optional<std::string> WorkerUserInterface::AskPassword(const PasswordQuestion& question) {
    return AskOnWindowThread([&] { return gui_.AskPassword(question); });
}

bool WorkerUserInterface::AskContinue(int errors, const std::vector<std::string>& problems) {
    return AskOnWindowThread([&] { return gui_.AskContinue(errors, problems); });
}

std::string WorkerUserInterface::BrowseForFolder() {
    return AskOnWindowThread([&] { return gui_.BrowseForFolder(); });
}

std::string WorkerUserInterface::ShowOpenFileDialog(const std::vector<FileFilter>& filter,
                                                    const std::string& initialFolder) {
    return AskOnWindowThread([&] { return gui_.ShowOpenFileDialog(filter, initialFolder); });
}

std::string WorkerUserInterface::ShowSaveFileDialog(const std::vector<FileFilter>& filter,
                                                    const std::string& initialFolder) {
    return AskOnWindowThread([&] { return gui_.ShowSaveFileDialog(filter, initialFolder); });
}

void WorkerUserInterface::SetStatusText(int panel, const std::string& text) {
    // text is copied into the lambda because the caller's string may be gone by the time the
    // window's thread runs it.
    Post([&gui = gui_, panel, text] { gui.SetStatusText(panel, text); });
}

void WorkerUserInterface::StartClock(Clock::time_point start) {
    Post([&gui = gui_, start] { gui.StartClock(start); });
}

void WorkerUserInterface::StopClock() {
    Post([&gui = gui_] { gui.StopClock(); });
}

void WorkerUserInterface::ListChanged(const std::vector<std::string>& archivesLeft) {
    Post([&gui = gui_, archivesLeft] { gui.ListChanged(archivesLeft); });
}

void WorkerUserInterface::BeginArchive(std::size_t index, std::size_t count, const std::string& archive,
                                       std::uint64_t bytesBefore, std::uint64_t batchBytes) {
    // Clearing the timestamp lets the first progress report of each archive through at once.
    lastProgress_ = {};
    Post([&gui = gui_, index, count, archive, bytesBefore, batchBytes] {
        gui.BeginArchive(index, count, archive, bytesBefore, batchBytes);
    });
}

void WorkerUserInterface::ShowProgress(std::uint64_t done, std::uint64_t total, const std::string& entry) {
    const auto now = std::chrono::steady_clock::now();
    // A report within 50 ms of the last posted one is dropped, not deferred.
    if (now - lastProgress_ < kProgressInterval) return;
    lastProgress_ = now;
    Post([&gui = gui_, done, total, entry] { gui.ShowProgress(done, total, entry); });
}

void WorkerUserInterface::HideProgress() {
    Post([&gui = gui_] { gui.HideProgress(); });
}

}  // namespace tarrabel
