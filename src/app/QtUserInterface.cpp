/*
 * Connects the program's UserInterface calls to Qt dialogs and to the Form1 window. Every question
 * first checks whether the form is ending; if it is, the question returns its most cautious answer
 * without showing anything. Otherwise it shows a modal dialog, owned by the form only while the
 * form is visible. Status, clock, list and progress calls pass through to the form while it still
 * exists. BeginArchive records the batch position in batch_, ShowProgress turns the byte counts of
 * one archive into a single bar over the whole batch, and EndBatch clears batch_ so that progress
 * counts per archive again.
 */
#include "app/QtUserInterface.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "app/Form1.h"
#include "config/PathHelpers.h"
#include "config/TextEncoding.h"

namespace tarrabel {
namespace {

// Both conversions go through UTF-8, which is how QString::fromStdString and toStdString read and
// write std::string.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// MessageIcon::None, and any value outside the switch, becomes a box without an icon.
QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// A value the switch does not know falls back to a plain Ok box.
QMessageBox::StandardButtons ToQtButtons(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok: return QMessageBox::Ok;
    case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::YesNoAllCancel:
        return QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

}  // namespace

// form_ is a QPointer, so it reads null once the form is destroyed; this never hands a dialog a
// deleted parent.
QWidget* QtUserInterface::DialogParent() const {
    return form_ && form_->isVisible() ? form_.data() : nullptr;
}

// The answer comes from the standard button that exec() returns. When no listed button was
// pressed, the answer falls back to the box's most cautious one.
MessageAnswer QtUserInterface::MessageBox(const std::string& text, MessageIcon icon, MessageButtons buttons,
                                          const std::string& details) {
    // The program is being ended: nobody is there to answer, so the safest answer is taken.
    if (form_ && form_->IsEnding()) {
        // Cautious answers: an Ok box gives Ok, a YesNo box gives No, and the boxes that have
        // Cancel give Cancel.
        if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    }
    QMessageBox box(ToQtIcon(icon), QString::fromUtf8(kAppTitle), Q(text), ToQtButtons(buttons), DialogParent());
    if (!details.empty()) box.setDetailedText(Q(details));
    // Escape on a Yes/No box picks No. Boxes with Cancel keep Qt's own escape choice.
    if (buttons == MessageButtons::YesNo) box.setEscapeButton(QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::Yes: return MessageAnswer::Yes;
    case QMessageBox::YesToAll: return MessageAnswer::YesToAll;
    case QMessageBox::No: return MessageAnswer::No;
    case QMessageBox::Cancel: return MessageAnswer::Cancel;
    // A click on Ok also lands here. The fallback below then returns Ok for an Ok box.
    default: break;
    }
    // Closing the box without a button counts as its safest answer.
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
}

std::optional<std::string> QtUserInterface::InputBox(const std::string& prompt, const std::string& title,
                                                     const std::string& defaultText, bool secret) {
    // While ending, the input box acts as if it were cancelled.
    if (form_ && form_->IsEnding()) return std::nullopt;
    bool ok = false;
    // An empty title is replaced by the program title. A secret prompt masks what is typed.
    QString answer = QInputDialog::getText(DialogParent(), Q(title.empty() ? kAppTitle : title), Q(prompt),
                                           secret ? QLineEdit::Password : QLineEdit::Normal, Q(defaultText), &ok);
    // ok is false only when the dialog was dismissed. An accepted empty field returns an empty
    // string, not nullopt.
    if (!ok) return std::nullopt;
    return S(answer);
}

// Five answers: Yes and No apply to this file only, the two "to all" answers apply to the rest,
// and Cancel stops.
OverwriteAnswer QtUserInterface::AskOverwrite(const OverwriteQuestion& question) {
    if (form_ && form_->IsEnding()) return OverwriteAnswer::Cancel;
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kAppTitle), Q(OverwriteQuestionText(question)),
                    QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll |
                        QMessageBox::Cancel,
                    DialogParent());
    box.setObjectName(QStringLiteral("OverwriteQuestion"));
    // The question text goes on the first line, and the facts about the two files go beneath it as
    // informative text.
    box.setInformativeText(Q(OverwriteFactsText(question)));
    // button() finds each of these because all five were requested when the box was built, so none
    // of the calls gets null.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい"));
    box.button(QMessageBox::YesToAll)->setText(QStringLiteral("全てはい"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ"));
    box.button(QMessageBox::NoToAll)->setText(QStringLiteral("すべていいえ"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
    // Escape cancels, the same as closing the box.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes: return OverwriteAnswer::Yes;
    case QMessageBox::YesToAll: return OverwriteAnswer::YesToAll;
    case QMessageBox::No: return OverwriteAnswer::No;
    case QMessageBox::NoToAll: return OverwriteAnswer::NoToAll;
    default: return OverwriteAnswer::Cancel;  // closing the box cancels, its safest answer
    }
}

// A masked input box with an empty default. Dismissing it yields nullopt.
std::optional<std::string> QtUserInterface::AskPassword(const PasswordQuestion& question) {
    return InputBox(PasswordQuestionText(question), kAppTitle, "", true);
}

// Only an explicit Yes continues. The problems go into the box's details pane, and closing the box
// counts as No.
bool QtUserInterface::AskContinue(int errors, const std::vector<std::string>& problems) {
    return MessageBox(ContinueQuestionText(errors), MessageIcon::None, MessageButtons::YesNo,
                      JoinTextLines(problems)) == MessageAnswer::Yes;
}

// The picker opens at GetSpecialFolder(0). Cancelling gives an empty string.
std::string QtUserInterface::BrowseForFolder() {
    return S(QFileDialog::getExistingDirectory(DialogParent(), QStringLiteral("フォルダの選択"),
                                               Q(GetSpecialFolder(0)), QFileDialog::ShowDirsOnly));
}

// Example: filters {"Zip", "*.zip;*.lzh"} and {"All", "*.*"} give "Zip (*.zip *.lzh);;All (*)".
// Empty pieces between semicolons are dropped.
QString QtUserInterface::QtFilterText(const std::vector<FileFilter>& filter) {
    QStringList entries;
    for (const FileFilter& f : filter) {
        QStringList patterns = Q(f.patterns).split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            if (p == u"*.*") p = QStringLiteral("*");  // all files, also those without a dot
        entries << Q(f.label) + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return entries.join(QStringLiteral(";;"));
}

// Cancelling gives an empty string.
std::string QtUserInterface::ShowOpenFileDialog(const std::vector<FileFilter>& filter,
                                                const std::string& initialFolder) {
    return S(QFileDialog::getOpenFileName(DialogParent(), QStringLiteral("ファイルを開く"), Q(initialFolder),
                                          QtFilterText(filter)));
}

std::string QtUserInterface::ShowSaveFileDialog(const std::vector<FileFilter>& filter,
                                                const std::string& initialFolder) {
    // The dialog is built by hand so that it can be set to save mode and allow names of files that
    // do not exist yet.
    QFileDialog dialog(DialogParent(), QStringLiteral("ファイルを保存"), Q(initialFolder), QtFilterText(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A rejected dialog, or one with no selection, gives an empty string. Otherwise only the first
    // selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return S(dialog.selectedFiles().constFirst());
}

// Once the form is destroyed, these calls are dropped silently.
void QtUserInterface::SetStatusText(int panel, const std::string& text) {
    if (form_) form_->SetStatusPanelText(panel, Q(text));
}

void QtUserInterface::StartClock(Clock::time_point start) {
    if (form_) form_->StartTimer1(start);
}

void QtUserInterface::StopClock() {
    if (form_) form_->StopTimer1();
}


// Shows zero progress for the new archive at once. Inside a batch, the bar therefore starts at
// bytesBefore and not at the last value of the previous archive.
void QtUserInterface::BeginArchive(std::size_t index, std::size_t count, const std::string& archive,
                                   std::uint64_t bytesBefore, std::uint64_t batchBytes) {
    batch_ = {index, count, archive, bytesBefore, batchBytes};
    ShowProgress(0, 0, {});
}

void QtUserInterface::ShowProgress(std::uint64_t done, std::uint64_t total, const std::string& entry) {
    if (!form_) return;
    // count is 0 before any BeginArchive and after EndBatch, because batch_ then holds its default
    // values.
    if (batch_.count == 0) {  // a walk outside a batch: this archive alone
        form_->ShowProgressBar(done, total, Q(entry), QStringLiteral("%p%"));
        return;
    }
    // One percentage over the batch: the component counts the bytes of its archive file read.
    const std::uint64_t within = total ? std::min(done, total) : 0;
    // The archive number is shown 1-based. Example: index 1 of count 3 for "a%b.zip" gives "2/3
    // a%%b.zip %p%". The % in the name is doubled so that the name is not read as a format code
    // like the trailing %p.
    const QString label = QStringLiteral("%1/%2 %3 %p%")
                              .arg(batch_.index + 1)
                              .arg(batch_.count)
                              .arg(Q(GetFileNamePart(batch_.archive)).replace(u'%', QStringLiteral("%%")));
    // Example: bytesBefore 300, within 50, batchBytes 1000 puts the bar at 350 of 1000, which is
    // 35%.
    form_->ShowProgressBar(batch_.bytesBefore + within, batch_.batchBytes, Q(entry), label);
}

void QtUserInterface::EndBatch() { batch_ = {}; }

void QtUserInterface::HideProgress() {
    if (form_) form_->HideProgressBar();
}

void QtUserInterface::ListChanged(const std::vector<std::string>& archivesLeft) {
    if (form_) form_->ShowBatchList(archivesLeft);
}

// With the form gone, no cancel is ever reported.
bool QtUserInterface::CancelRequested() { return form_ && form_->IsCancelRequested(); }

}  // namespace tarrabel
