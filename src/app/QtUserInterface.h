#pragma once
// The window's side of tarrabel::UserInterface: message boxes, input boxes and file
// pickers as Qt dialogs, status panels, the clock and the progress bar of Form1.
#include <QPointer>

#include "config/UserInterface.h"

class QWidget;

namespace tarrabel {

class Form1;

class QtUserInterface : public UserInterface {
public:
    explicit QtUserInterface(Form1& form) : form_(&form) {}

    MessageAnswer MessageBox(const std::string& text, MessageIcon icon, MessageButtons buttons,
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
    void BeginArchive(std::size_t index, std::size_t count, const std::string& archive, std::uint64_t bytesBefore,
                      std::uint64_t batchBytes) override;
    void ShowProgress(std::uint64_t done, std::uint64_t total, const std::string& entry) override;
    void HideProgress() override;
    // The batch ended: progress counts per archive again.
    void EndBatch();
    void ListChanged(const std::vector<std::string>& archivesLeft) override;
    bool CancelRequested() override;

    // The filter list in the form a Qt file dialog takes ("label (*.a *.b);;...").
    static QString QtFilterText(const std::vector<FileFilter>& filter);

private:
    // Dialogs belong to the main window while it is on screen; without it they stand alone.
    QWidget* DialogParent() const;

    QPointer<Form1> form_;
    // Where the batch stands: its archive, the bytes of the archives before it and in all.
    struct BatchPosition {
        std::size_t index = 0, count = 0;
        std::string archive;
        std::uint64_t bytesBefore = 0, batchBytes = 0;
    } batch_;
};

}  // namespace tarrabel
