#pragma once
// The one way the engine reaches the user. The Qt main window, the console
// front end and the scripted fake of the tests implement it. Every message box
// carries the title "TarrabelArchiver".
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarrabel {

inline constexpr const char* kAppTitle = "TarrabelArchiver";

enum class MessageIcon { None, Information, Error, Warning, Question };
enum class MessageButtons { Ok, YesNo, YesNoCancel, YesNoAllCancel };
enum class MessageAnswer { Ok, Yes, No, YesToAll, Cancel };

using Clock = std::chrono::system_clock;

// The answers to "an existing file is about to be replaced".
enum class OverwriteAnswer { Yes, No, YesToAll, NoToAll, Cancel };

// What is known of a file: its size and last change, each when known.
struct FileFacts {
    std::optional<std::uint64_t> size;
    std::optional<Clock::time_point> modified;
};

// An entry of an archive is about to replace an existing file.
struct OverwriteQuestion {
    std::string path;    // the existing file
    FileFacts existing;  // that file
    FileFacts incoming;  // the entry that would replace it
};

// An encrypted entry needs a password; attempt 2 and later follow a wrong one.
struct PasswordQuestion {
    std::string archive;
    std::string entry;
    int attempt = 1;
};

// The texts the questions show, one wording for every front end.
std::string OverwriteQuestionText(const OverwriteQuestion& question);
// "既存のファイル: 1,234 バイト  2026/12/01 10:15:30" and the line of the incoming entry.
std::string OverwriteFactsText(const OverwriteQuestion& question);
std::string PasswordQuestionText(const PasswordQuestion& question);
std::string ContinueQuestionText(int errors);

// One entry of a file dialog's type list: its display text and its patterns ("*.txt;*.csv").
struct FileFilter {
    std::string label;
    std::string patterns;
};

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A modal message box titled "TarrabelArchiver". `details`, when not empty, is
    // shown on request below the text (which archives, and why).
    virtual MessageAnswer MessageBox(const std::string& text, MessageIcon icon,
                                     MessageButtons buttons = MessageButtons::Ok,
                                     const std::string& details = {}) = 0;
    // A line of text; std::nullopt when cancelled. `secret` hides the typing (passwords).
    virtual std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultText, bool secret = false) = 0;
    // Typed questions of a batch. AskContinue: the pre-scan found `errors` problems
    // (`problems`: one line per archive and its reason); true goes on extracting.
    virtual OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) = 0;
    virtual std::optional<std::string> AskPassword(const PasswordQuestion& question) = 0;
    virtual bool AskContinue(int errors, const std::vector<std::string>& problems) = 0;

    // Pickers: the chosen path, or an empty text when cancelled. The first filter is selected.
    virtual std::string BrowseForFolder() = 0;
    virtual std::string ShowOpenFileDialog(const std::vector<FileFilter>& filter, const std::string& initialFolder) = 0;
    virtual std::string ShowSaveFileDialog(const std::vector<FileFilter>& filter, const std::string& initialFolder) = 0;

    // Status bar panels 1..5 (1 is the message line, 2 the clock or count, 3 the size).
    virtual void SetStatusText(int panel, const std::string& text) = 0;

    // The elapsed-time clock (Timer1): while running, panel 2 shows now - start as hh:nn:ss.
    virtual void StartClock(Clock::time_point start) = 0;
    virtual void StopClock() = 0;
    virtual Clock::time_point Now() { return Clock::now(); }

    // The batch's list of archives changed (entries removed by the pre-scan, the
    // list emptied at the end of a batch): a window shows the archives left.
    virtual void ListChanged(const std::vector<std::string>& archivesLeft) { (void)archivesLeft; }

    // A batch starts on archive `index` (from 0) of `count`: `bytesBefore` bytes of
    // the batch's archive files lie before it, of `batchBytes` in all. The progress
    // that follows counts within this archive.
    virtual void BeginArchive(std::size_t index, std::size_t count, const std::string& archive,
                              std::uint64_t bytesBefore, std::uint64_t batchBytes) {}
    // Progress of the archive being worked on; total 0 when unknown.
    virtual void ShowProgress(std::uint64_t done, std::uint64_t total, const std::string& entry) {}
    virtual void HideProgress() {}
    // True once the user asked to cancel the running batch.
    virtual bool CancelRequested() { return false; }
};

}  // namespace tarrabel
