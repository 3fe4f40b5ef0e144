#pragma once
// The main window: three buttons, the three combo boxes, the file list List1, the
// menus and the five-panel status bar. It mirrors its MainState.
#include <QListWidget>
#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include "app/MainState.h"
#include "app/StartButton.h"
#include "app/WorkerUserInterface.h"
#include "app/QtUserInterface.h"

class QAction;
class QThread;
class QKeyEvent;
class QComboBox;
class QLabel;
class QMimeData;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tarrabel {

class SingleInstance;

// List1: a list box that takes files dropped from a file manager.
class FileDropList : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
signals:
    void filesDropped(const std::vector<std::string>& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The file paths a drop carries: local files only, names as the file system holds them.
std::vector<std::string> DroppedPaths(const QMimeData& data);

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    enum class LoadResult {
        Show,        // a normal start: show the window
        StayHidden,  // the settings-only start: the window stays hidden
        Exit,        // nothing more to do (forwarded to the running instance, or a drop batch ended)
    };

    explicit Form1(MainState& state, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up, in this order: program folder, launch mode, title, single instance,
    // components, UNZIP32, dispatch on the launch mode, then the window state.
    LoadResult Form_Load(const std::vector<std::string>& arguments);
    // Exit: stops taking forwarded lines, restores UNZIP32, saves the combo box
    // texts and the window position and size, empties the tmp folder. Runs once.
    void Form_Unload();

    void ModeChange(const std::string& mode);
    void ChooseWorkingMode();
    void StBarPicMkFldr();
    void StBarPicIgnrDir();
    // A click on status panel 4 or 5 steps its setting.
    void StatusBar1_PanelClick(int panel);
    // Runs the batch of the start button and shows the list as it is afterwards.
    void Btn_Start_Click();

    // Shows List1 as the state holds it: each path in full with a tooltip, vanished files greyed.
    void RefreshList();
    // Shows the archives a running batch has left as the list.
    void ShowBatchList(const std::vector<std::string>& archivesLeft);
    // Greys out the entries whose file is gone (they stay in the list).
    void MarkVanishedEntries();

    // The list's commands (keys, mouse and the File menu).
    void DeleteSelectedEntries();
    void SelectAllEntries();
    void List1_DblClick();
    void MnuFileLoadFileList_Click();
    void MnuFileSaveFileList_Click();
    void MnuFiltering_Click();
    void MnuSort_Click();
    // The other commands.
    void MnuDLLDown_Click();
    void OpenOptionsForWorkingMode();
    // Applies a line forwarded by a later start (deferred while a batch runs).
    void ApplyForwardedLine(const std::string& line);
    void BringToFront();

    // For the user interface object.
    void SetStatusPanelText(int panel, const QString& text);
    void StartTimer1(Clock::time_point start);
    void StopTimer1();
    // `label`: the bar's text, "%p" standing for the percentage.
    void ShowProgressBar(std::uint64_t done, std::uint64_t total, const QString& entry, const QString& label);
    void HideProgressBar();
    bool IsCancelRequested() const { return cancelRequested_; }
    // The system asked the program to end (TERM, HUP, INT): a running batch is cancelled,
    // no more questions are shown, and the window closes.
    void EndOnSignal();
    bool IsEnding() const { return ending_; }
    bool IsBatchRunning() const { return batchRunning_; }
    // Returns when the running batch has ended (at once when none runs), handling events meanwhile.
    void WaitForBatch();

signals:
    void batchFinished();

public:

    QtUserInterface& UserInterfaceObject() { return ui_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void BuildStatusBar();
    void LoadCaptions();
    void MirrorWorkingMode();
    void SetStatusBarHeight(int twips);
    void FitStatusPanels();
    void ShowPanelPicture(int panel, int picture);
    void RestoreComboBoxes();
    void RestoreWindowPosition();
    void KeepOnScreen();
    void SaveWindowPosition();
    void Timer1_Timer();
    void OnFilesDropped(const std::vector<std::string>& paths);
    void FinishBatch(BatchResult result);
    bool List1_KeyDown(QKeyEvent* event);
    void DumpListForTests() const;
    int TwipsToPixelsX(int twips) const;
    int TwipsToPixelsY(int twips) const;
    long PixelsToTwipsX(int pixels) const;
    long PixelsToTwipsY(int pixels) const;

    MainState& state_;
    QtUserInterface ui_;
    SingleInstance* instance_ = nullptr;
    bool unloaded_ = false;
    bool batchRunning_ = false;
    std::atomic<bool> cancelRequested_{false};
    QThread* batchThread_ = nullptr;
    std::unique_ptr<WorkerUserInterface> workerUi_;
    std::vector<bool> wasEnabled_;  // the controls' state before the batch turned them off
    std::deque<std::vector<std::string>> deferredDrops_;
    bool closeAfterBatch_ = false;  // closing was asked for while a batch ran
    bool ending_ = false;
    bool filtering_ = false;  // a filter is in force (MnuFiltering's check)
    QTimer vanishedCheck_;
    std::deque<std::vector<std::string>> deferredLines_;
    int pictureSize_ = 16;
    QFont statusFont_;  // the font the status panels start from
    int panelPicture_[6] = {};  // the picture each of panels 4 and 5 shows

public:
    // Controls, named as the program names them.
    QPushButton* Btn_Start = nullptr;
    QPushButton* Btn_Option = nullptr;
    QPushButton* Btn_Close = nullptr;
    QComboBox* cmbTargetPlace = nullptr;
    QComboBox* cmbArcMethod = nullptr;
    QComboBox* cmbArcType = nullptr;
    FileDropList* List1 = nullptr;
    QLabel* StatusPanel[6] = {};  // 1..5
    QProgressBar* ProgressBar = nullptr;
    QToolButton* Btn_CancelBatch = nullptr;
    QWidget* progressRow_ = nullptr;  // the progress bar and 中止, shown during a batch
    QTimer Timer1;

    QMenu* FileMenu = nullptr;
    QMenu* ToolMenu = nullptr;
    QMenu* OptionMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* MnuStart = nullptr;
    QAction* MnuModeExtract = nullptr;
    QAction* MnuModeArchive = nullptr;
    QAction* MnuFileLoadFileList = nullptr;
    QAction* MnuFileSaveFileList = nullptr;
    QAction* MnuFiltering = nullptr;
    QAction* MnuSort = nullptr;
    QAction* MnuQuit = nullptr;
    QAction* MnuDLLDown = nullptr;
    QAction* MnuErrorLog = nullptr;
    QAction* MnuOptGeneral = nullptr;
    QAction* MnuOptExtract = nullptr;
    QAction* MnuOptArchive = nullptr;
    QAction* MnuHelp = nullptr;
    QAction* MnuOnlineHelp = nullptr;
    QAction* MnuAbout = nullptr;
};

// The settings-only start ("/DDMODE" alone) shows just the general options dialog;
// closing it closes the main window.
void ShowGeneralOptionsForSettingMode(Form1& form);

}  // namespace tarrabel
