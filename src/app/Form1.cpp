/*
 * Builds and drives the program's Qt main window: three buttons over three combo boxes, a file
 * list that takes drops, four menus, a five-panel status bar, and a progress row shown only during
 * a batch. Form_Load runs startup: it hands files to an already running instance or starts
 * listening, restores settings and window geometry, and then shows the window, keeps it hidden, or
 * runs a drop batch and ends. Btn_Start_Click runs the batch on its own thread with a copy of the
 * list; FinishBatch, queued back to this window's thread, restores the controls and adds files
 * that arrived meanwhile. The shared MainState holds the file paths in List1, whose order matches
 * the list widget's rows, and Form_Unload writes the settings back exactly once.
 */
#include "app/Form1.h"

#include <algorithm>

#include <QEventLoop>
#include <QThread>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QToolButton>
#include <QUrl>

#include "app/Captions.h"
#include "app/CommandLine.h"
#include "app/FileList.h"
#include "app/Filtering.h"
#include "app/MainCommands.h"
#include "app/frmFiltering.h"
#include "app/InstanceProtocol.h"
#include "app/Lifecycle.h"
#include "app/ProgramFolder.h"
#include "app/SingleInstance.h"
#include "app/StatusBar.h"
#include "app/WorkingMode.h"
#include "archivers/DllStatus.h"
#include "config/PathHelpers.h"
#include "extract/ExtractAll.h"
#include "app/StartButton.h"
#include "app/WorkerUserInterface.h"
#include "options/frmOptionArc.h"

// The pictures are compiled into the static window library; register them once.
static void InitStatusPictures() { Q_INIT_RESOURCE(app); }

namespace tarrabel {
namespace {

// Twips are 1/1440 inch, so every designed size below converts to pixels through the screen's
// logical DPI.
constexpr double kTwipsPerInch = 1440.0;
// Designed widths of the three columns (buttons and combo boxes), in twips.
constexpr int kColumnTwips[3] = {1695, 1095, 1695};
// At 96 DPI, 475 twips becomes qRound(475 * 96 / 1440) = qRound(31.67) = 32 pixels of minimum
// button height.
constexpr int kButtonHeightTwips = 475;
constexpr int kPicturePanelTwips = 300;
// At 96 DPI the default window is 6000 * 96 / 1440 = 400 by 5400 * 96 / 1440 = 360 pixels; saved
// settings can replace both values later.
constexpr int kDefaultWidthTwips = 6000;
constexpr int kDefaultHeightTwips = 5400;

// Converts a std::string to a QString by its UTF-8 bytes.
QString Q(const std::string& text) { return QString::fromStdString(text); }
// The offset is added to kCaptionBaseJapanese, so each caption:: constant is a position relative
// to that base.
QString Caption(int offset) { return Q(LoadCaption(kCaptionBaseJapanese + offset)); }

// Restores the busy pointer however the block is left.
struct BusyCursor {
    // The override cursor works as a stack, so nested BusyCursor objects each pop only their own
    // entry.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Renders one of the four SVG status pictures into a square pixmap of size logical pixels; the
// value of picture selects the entry in files.
QPixmap StatusPixmap(int picture, int size) {
    static const char* const files[] = {nullptr, ":/status/folder-per-archive.svg", ":/status/no-folder-per-archive.svg",
                                        ":/status/keep-stored-folders.svg", ":/status/ignore-stored-folders.svg"};
    // This range check also stops files[0], which is null, from reaching the renderer;
    // kPictureNone and out-of-range values give an empty pixmap.
    if (picture <= kPictureNone || picture > kPictureIgnoreStoredFolders) return {};
    QSvgRenderer renderer(QString::fromLatin1(files[picture]));
    const qreal ratio = qApp->devicePixelRatio();
    // The pixmap is drawn at device resolution and then tagged with the ratio, so size 16 at ratio
    // 2 gives 32x32 real pixels that are shown as 16x16 and stay sharp.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

// ---- List1 -------------------------------------------------------------------

void FileDropList::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs are accepted, so plain text dragged over the list shows the
    // no-drop pointer.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

// Each move over the list is checked again in the same way, so the drop stays allowed wherever the
// pointer goes, not only where the view's own move handling would allow it.
void FileDropList::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

// Turns dropped URLs into byte paths in the file system's encoding; RefreshList reverses this with
// QFile::decodeName.
std::vector<std::string> DroppedPaths(const QMimeData& data) {
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls()) {
        // Remote URLs are skipped without notice, so a drop of only web links yields an empty
        // vector.
        if (!url.isLocalFile()) continue;
        // The file system's own bytes, whatever the name's characters.
        const QByteArray name = QFile::encodeName(url.toLocalFile());
        // The length comes from the byte array, so the whole name is copied into the std::string.
        if (!name.isEmpty()) paths.emplace_back(name.constData(), static_cast<size_t>(name.size()));
    }
    return paths;
}

// The vector goes to OnFilesDropped, which either adds the files at once or keeps them until the
// running batch ends.
void FileDropList::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(DroppedPaths(*event->mimeData()));
}

// ---- Form1 -------------------------------------------------------------------

Form1::Form1(MainState& state, QWidget* parent) : QMainWindow(parent), state_(state), ui_(*this) {
    setObjectName(QStringLiteral("Form1"));
    InitStatusPictures();
    // The engine reports to the user through this window's interface until a batch swaps in its
    // own copy; the destructor clears the pointer again.
    state_.engine.ui = &ui_;
    instance_ = new SingleInstance(this);
    // BuildControls must come first: it creates progressRow_, which BuildStatusBar fills, and
    // Btn_Option, whose handler pops up the OptionMenu created by BuildMenus.
    BuildControls();
    BuildMenus();
    BuildStatusBar();
    resize(TwipsToPixelsX(kDefaultWidthTwips), TwipsToPixelsY(kDefaultHeightTwips));
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setTimerType(Qt::PreciseTimer);  // a tick never comes early, so one second shows 00:00:01
    connect(&Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    connect(instance_, &SingleInstance::lineForwarded, this, &Form1::ApplyForwardedLine);
    connect(instance_, &SingleInstance::activateRequested, this, &Form1::BringToFront);
    // A file can vanish at any time; its entry turns grey soon after.
    vanishedCheck_.setInterval(2000);
    // The check is skipped while the window is hidden and while a batch runs, because
    // ShowBatchList rewrites the list during a batch.
    connect(&vanishedCheck_, &QTimer::timeout, this, [this] {
        if (isVisible() && !batchRunning_) MarkVanishedEntries();
    });
    vanishedCheck_.start();
}

Form1::~Form1() {
    // The thread still owns a copy of the engine context whose interface points back to this
    // window, so the window must not go away until the thread has returned.
    if (batchThread_) {
        // A window closed under a running batch: it is cancelled and its questions are
        // still answered here until it has ended.
        cancelRequested_ = true;
        while (!batchThread_->wait(10)) QCoreApplication::processEvents();
        delete batchThread_;
    }
    // The pointer is cleared only if it is still this window's, so an interface set by other code
    // stays in place.
    if (state_.engine.ui == &ui_) state_.engine.ui = nullptr;
}

// Converts from twips to pixels and back with rounding; for example 1695 twips at 120 DPI gives
// qRound(141.25) = 141 pixels.
int Form1::TwipsToPixelsX(int twips) const { return qRound(twips * logicalDpiX() / kTwipsPerInch); }
int Form1::TwipsToPixelsY(int twips) const { return qRound(twips * logicalDpiY() / kTwipsPerInch); }
long Form1::PixelsToTwipsX(int pixels) const { return std::lround(pixels * kTwipsPerInch / logicalDpiX()); }
long Form1::PixelsToTwipsY(int pixels) const { return std::lround(pixels * kTwipsPerInch / logicalDpiY()); }

void Form1::BuildControls() {
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    // Margins of 40 twips and gaps of 60 and 30 twips scale with DPI like the controls do.
    grid->setContentsMargins(TwipsToPixelsX(40), TwipsToPixelsY(40), TwipsToPixelsX(40), TwipsToPixelsY(40));
    grid->setHorizontalSpacing(TwipsToPixelsX(60));
    grid->setVerticalSpacing(TwipsToPixelsY(30));

    Btn_Start = new QPushButton(central);
    Btn_Option = new QPushButton(central);
    Btn_Close = new QPushButton(central);
    cmbTargetPlace = new QComboBox(central);
    cmbArcMethod = new QComboBox(central);
    cmbArcType = new QComboBox(central);
    List1 = new FileDropList(central);

    Btn_Start->setObjectName(QStringLiteral("Btn_Start"));
    Btn_Option->setObjectName(QStringLiteral("Btn_Option"));
    Btn_Close->setObjectName(QStringLiteral("Btn_Close"));
    cmbTargetPlace->setObjectName(QStringLiteral("cmbTargetPlace"));
    cmbArcMethod->setObjectName(QStringLiteral("cmbArcMethod"));
    cmbArcType->setObjectName(QStringLiteral("cmbArcType"));
    List1->setObjectName(QStringLiteral("List1"));

    QPushButton* buttons[3] = {Btn_Start, Btn_Option, Btn_Close};
    QComboBox* combos[3] = {cmbTargetPlace, cmbArcMethod, cmbArcType};
    // Column c holds the c-th button above the c-th combo box.
    for (int column = 0; column < 3; ++column) {
        buttons[column]->setMinimumHeight(TwipsToPixelsY(kButtonHeightTwips));
        buttons[column]->setAutoDefault(false);
        // A zero minimum width lets the window shrink below the text widths; the column stretches
        // then share the room in the ratio 1695 : 1095 : 1695.
        buttons[column]->setMinimumWidth(0);
        combos[column]->setMinimumWidth(0);
        combos[column]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        grid->addWidget(buttons[column], 0, column);
        grid->addWidget(combos[column], 1, column);
        grid->setColumnStretch(column, kColumnTwips[column]);
    }
    grid->addWidget(List1, 2, 0, 1, 3);
    grid->setRowStretch(2, 1);
    // The batch's progress gets a row of its own under the list: in the status bar it left the
    // panels and the archive's name too little room in a window of the usual size.
    progressRow_ = new QWidget(central);
    progressRow_->setObjectName(QStringLiteral("ProgressRow"));
    auto* progressLayout = new QHBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(TwipsToPixelsX(60));
    grid->addWidget(progressRow_, 3, 0, 1, 3);
    progressRow_->hide();

    for (const auto& item : kTargetPlaceItems) cmbTargetPlace->addItem(Q(item));
    for (const auto& item : kArcMethodItems) cmbArcMethod->addItem(Q(item));
    for (const auto& item : kArcTypeItems) cmbArcType->addItem(Q(item));
    // Every index change is copied into MainState at once, so code that reads state_ sees the same
    // choices the combo boxes show.
    connect(cmbTargetPlace, &QComboBox::currentIndexChanged, this, [this](int i) { state_.cmbTargetPlace = i; });
    connect(cmbArcMethod, &QComboBox::currentIndexChanged, this, [this](int i) { state_.cmbArcMethod = i; });
    connect(cmbArcType, &QComboBox::currentIndexChanged, this, [this](int i) { state_.cmbArcType = i; });

    List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List1->setAcceptDrops(true);
    List1->setDropIndicatorShown(false);
    // A long path loses its middle, so the file name stays in view; the tooltip shows it whole.
    List1->setTextElideMode(Qt::ElideMiddle);
    // With no horizontal scroll bar, long entries are elided rather than scrolled; the tooltips
    // set in RefreshList give the full text.
    List1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List1->setUniformItemSizes(true);
    // The list and its viewport are both filtered: keys reach the list widget itself, but mouse
    // clicks arrive at the viewport.
    List1->installEventFilter(this);
    List1->viewport()->installEventFilter(this);
    connect(List1, &FileDropList::filesDropped, this, &Form1::OnFilesDropped);

    connect(Btn_Start, &QPushButton::clicked, this, &Form1::Btn_Start_Click);
    connect(Btn_Close, &QPushButton::clicked, this, &QWidget::close);
    connect(Btn_Option, &QPushButton::clicked, this, [this] {
        // Released with the mouse: the menu opens where the pointer is; by keyboard under the button.
        QPoint at = Btn_Option->underMouse() ? QCursor::pos() : Btn_Option->mapToGlobal(Btn_Option->rect().bottomLeft());
        // OptionMenu is the same QMenu that sits in the menu bar, so both ways of opening it show
        // the same actions.
        OptionMenu->popup(at);
    });
    setCentralWidget(central);
}

void Form1::BuildMenus() {
    // Actions start with empty text; LoadCaptions fills them in once the captions are loaded, and
    // the object names make them findable by name.
    auto addAction = [this](QMenu* menu, const char* name, QKeySequence shortcut = {}) {
        QAction* action = menu->addAction(QString());
        action->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty()) action->setShortcut(shortcut);
        return action;
    };
    FileMenu = menuBar()->addMenu(QString());
    FileMenu->setObjectName(QStringLiteral("FileMenu"));
    MnuStart = addAction(FileMenu, "MnuStart", QKeySequence(Qt::CTRL | Qt::Key_G));
    FileMenu->addSeparator();
    MnuModeExtract = addAction(FileMenu, "MnuModeExtract", QKeySequence(Qt::CTRL | Qt::Key_E));
    MnuModeArchive = addAction(FileMenu, "MnuModeArchive", QKeySequence(Qt::CTRL | Qt::Key_R));
    FileMenu->addSeparator();
    MnuFileLoadFileList = addAction(FileMenu, "MnuFileLoadFileList");
    MnuFileSaveFileList = addAction(FileMenu, "MnuFileSaveFileList");
    FileMenu->addSeparator();
    MnuFiltering = addAction(FileMenu, "MnuFiltering", QKeySequence(Qt::CTRL | Qt::Key_F));
    MnuSort = addAction(FileMenu, "MnuSort", QKeySequence(Qt::CTRL | Qt::Key_S));
    FileMenu->addSeparator();
    MnuQuit = addAction(FileMenu, "MnuQuit", QKeySequence(Qt::CTRL | Qt::Key_Q));

    ToolMenu = menuBar()->addMenu(QString());
    ToolMenu->setObjectName(QStringLiteral("ToolMenu"));
    MnuDLLDown = addAction(ToolMenu, "MnuDLLDown");
    ToolMenu->addSeparator();
    MnuErrorLog = addAction(ToolMenu, "MnuErrorLog");

    OptionMenu = menuBar()->addMenu(QString());
    OptionMenu->setObjectName(QStringLiteral("OptionMenu"));
    MnuOptGeneral = addAction(OptionMenu, "MnuOptGeneral");
    MnuOptExtract = addAction(OptionMenu, "MnuOptExtract");
    MnuOptArchive = addAction(OptionMenu, "MnuOptArchive");

    HelpMenu = menuBar()->addMenu(QString());
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    MnuHelp = addAction(HelpMenu, "MnuHelp", QKeySequence(Qt::CTRL | Qt::Key_F1));
    MnuOnlineHelp = addAction(HelpMenu, "MnuOnlineHelp");
    HelpMenu->addSeparator();
    MnuAbout = addAction(HelpMenu, "MnuAbout");

    // Only the two mode actions and filtering can be checked; MirrorWorkingMode and
    // MnuFiltering_Click set their check marks from state rather than from the toggle.
    MnuModeExtract->setCheckable(true);
    MnuModeArchive->setCheckable(true);
    connect(MnuStart, &QAction::triggered, this, &Form1::Btn_Start_Click);
    connect(MnuModeExtract, &QAction::triggered, this, [this] { ModeChange(kModeExtract); });
    connect(MnuModeArchive, &QAction::triggered, this, [this] { ModeChange(kModeArchive); });
    connect(MnuQuit, &QAction::triggered, this, &QWidget::close);
    connect(MnuFileLoadFileList, &QAction::triggered, this, &Form1::MnuFileLoadFileList_Click);
    connect(MnuFileSaveFileList, &QAction::triggered, this, &Form1::MnuFileSaveFileList_Click);
    MnuFiltering->setCheckable(true);
    connect(MnuFiltering, &QAction::triggered, this, &Form1::MnuFiltering_Click);
    connect(MnuSort, &QAction::triggered, this, &Form1::MnuSort_Click);
    connect(MnuDLLDown, &QAction::triggered, this, &Form1::MnuDLLDown_Click);
    connect(MnuErrorLog, &QAction::triggered, this, [this] { tarrabel::MnuErrorLog(state_.engine); });
    connect(MnuHelp, &QAction::triggered, this, [this] { tarrabel::MnuHelp(state_.engine); });
    connect(MnuOnlineHelp, &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kProjectHomePage))); });

    // The archive options dialog is modal, and it gets the program folder so it can read and write
    // its settings there.
    connect(MnuOptArchive, &QAction::triggered, this, [this] {
        frmOptionArc dialog(state_.engine.MyPath, this);
        dialog.exec();
    });
    // The other option dialogs and the version dialog are not part of the program yet.
    for (QAction* later : {MnuOptGeneral, MnuOptExtract, MnuAbout}) later->setEnabled(false);
}

void Form1::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    // Panels are stored at indexes 1 to 5; index 0 of StatusPanel is never filled here, and every
    // later loop and check uses 1 to 5.
    for (int panel = 1; panel <= 5; ++panel) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        // Each panel is a sunken QLabel, so text and pictures both go through setText and
        // setPixmap.
        StatusPanel[panel] = label;
    }
    StatusPanel[1]->setMinimumWidth(TwipsToPixelsX(600));
    StatusPanel[1]->installEventFilter(this);  // its size decides the status font
    statusFont_ = StatusPanel[1]->font();
    StatusPanel[3]->setMinimumWidth(TwipsToPixelsX(600));
    for (int panel : {2, 3}) StatusPanel[panel]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (int panel : {4, 5}) {
        StatusPanel[panel]->setFixedWidth(TwipsToPixelsX(kPicturePanelTwips));
        StatusPanel[panel]->setAlignment(Qt::AlignCenter);
        StatusPanel[panel]->installEventFilter(this);
        StatusPanel[panel]->setCursor(Qt::PointingHandCursor);
    }

    // The progress bar and cancel button live in progressRow_ under the list, not in the status
    // bar, even though they are built here.
    ProgressBar = new QProgressBar(progressRow_);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // Which archive of how many, its name and the batch's percentage.
    ProgressBar->setTextVisible(true);
    ProgressBar->setAlignment(Qt::AlignCenter);
    Btn_CancelBatch = new QToolButton(progressRow_);
    Btn_CancelBatch->setObjectName(QStringLiteral("Btn_CancelBatch"));
    Btn_CancelBatch->setText(QStringLiteral("中止"));
    Btn_CancelBatch->setToolTip(QStringLiteral("処理を中止します (Esc)"));
    // Esc reaches it from the keyboard while it is shown, that is while a batch runs.
    Btn_CancelBatch->setShortcut(QKeySequence(Qt::Key_Escape));
    // The button only sets a flag shared with the worker's interface; the batch itself decides
    // when to stop and then reaches FinishBatch.
    connect(Btn_CancelBatch, &QToolButton::clicked, this, [this] { cancelRequested_ = true; });

    // The stretch factor of 1 gives panel 1 all spare width, while panels 2 to 5 keep their
    // minimum or fixed widths.
    bar->addWidget(StatusPanel[1], 1);
    bar->addWidget(StatusPanel[2]);
    for (int panel = 3; panel <= 5; ++panel) bar->addWidget(StatusPanel[panel]);
    progressRow_->layout()->addWidget(ProgressBar);
    progressRow_->layout()->addWidget(Btn_CancelBatch);
}

namespace {

// The height a panel needs so that the Japanese text, centred as a label draws it, is not cut.
int NeededPanelHeight(const QFont& font) {
    // The sample text mixes kanji, kana, descenders and an accented capital, so its ink box covers
    // the highest and lowest marks the panels are likely to draw.
    const QFontMetrics metrics(font);
    const QRect ink = metrics.boundingRect(QStringLiteral("登録済み個gyÅ"));
    // Tries heights from 1 upwards until the centred ink fits. For example, with height 16, ascent
    // 13, ink top -12 and ink bottom 3: at room 16 the baseline is 13 and the bottom reaches 16,
    // which is not inside; at room 17 the baseline is (1 / 2) + 13 = 13 and the ink spans 1..16,
    // so 17 is returned.
    for (int room = 1;; ++room) {
        // The baseline is computed the way a vertically centred label places it, with integer
        // division, so odd leftovers round toward zero.
        const int baseline = (room - metrics.height()) / 2 + metrics.ascent();
        if (baseline + ink.top() >= 0 && baseline + ink.bottom() < room) return room;
    }
}

}  // namespace

void Form1::SetStatusBarHeight(int twips) {
    // The smaller bar goes with a smaller font, in the same proportion.
    QFont font = statusFont_;
    // A font set in pixels reports a point size of -1, so the real size is read from QFontInfo
    // before it is scaled.
    if (font.pointSizeF() <= 0) font.setPointSizeF(QFontInfo(font).pointSizeF());
    // The 300-twip bar keeps the designed font; 240 twips scales it by 0.8, so a 9 pt font becomes
    // 7.2 pt.
    font.setPointSizeF(font.pointSizeF() * twips / 300.0);
    for (int panel = 1; panel <= 5; ++panel) StatusPanel[panel]->setFont(font);
    // Panel 2 shows the elapsed time, so its minimum width is the width of the widest clock text
    // plus 8 pixels of frame room.
    StatusPanel[2]->setMinimumWidth(QFontMetrics(font).horizontalAdvance(QStringLiteral("00:00:00")) + 8);
    // Twips become pixels here, so 240 twips at 96 DPI is a 16-pixel bar before FitStatusPanels
    // may make it taller.
    statusBar()->setFixedHeight(TwipsToPixelsY(twips));
    FitStatusPanels();
}

void Form1::FitStatusPanels() {
    // A font larger than the designed bar holds makes the bar taller rather than cut its text.
    const int room = StatusPanel[1]->contentsRect().height();
    // Before the first layout the panel has no height yet; the Resize event that follows calls
    // this again.
    if (room <= 0) return;
    const int needed = NeededPanelHeight(StatusPanel[1]->font());
    // Growing the bar resizes panel 1, and its Resize event, seen in eventFilter, calls this
    // method again to place the pictures at the new height.
    if (room < needed) {
        statusBar()->setFixedHeight(statusBar()->height() + needed - room);
        return;  // fitted again when the panels have their new height
    }
    // Pictures follow the panel's inner height but stay between 8 and 16 pixels; a 20-pixel panel,
    // for example, still gets 16-pixel pictures.
    pictureSize_ = std::clamp(room, 8, 16);
    ShowPanelPicture(4, panelPicture_[4]);
    ShowPanelPicture(5, panelPicture_[5]);
}

void Form1::ShowPanelPicture(int panel, int picture) {
    // The choice is kept so FitStatusPanels can redraw the same picture at a new size.
    panelPicture_[panel] = picture;
    if (picture == kPictureNone)
        StatusPanel[panel]->clear();
    else
        StatusPanel[panel]->setPixmap(StatusPixmap(picture, pictureSize_));
}

void Form1::LoadCaptions() {
    // Runs after the menus and buttons exist; every visible text is set here from the caption
    // table.
    FileMenu->setTitle(Caption(caption::FileMenu));
    MnuQuit->setText(Caption(caption::MnuQuit));
    // The close button shares the quit command's caption.
    Btn_Close->setText(Caption(caption::MnuQuit));
    MnuModeExtract->setText(Caption(caption::MnuModeExtract));
    MnuModeArchive->setText(Caption(caption::MnuModeArchive));
    MnuStart->setText(Caption(caption::MnuStart));
    MnuFileLoadFileList->setText(Caption(caption::MnuFileLoadFileList));
    MnuFileSaveFileList->setText(Caption(caption::MnuFileSaveFileList));
    MnuFiltering->setText(Caption(caption::MnuFiltering));
    MnuSort->setText(Caption(caption::MnuSort));
    ToolMenu->setTitle(Caption(caption::ToolMenu));
    MnuDLLDown->setText(Caption(caption::MnuDLLDown));
    OptionMenu->setTitle(Caption(caption::OptionMenu));
    MnuOptGeneral->setText(Caption(caption::MnuOptGeneral));
    MnuOptExtract->setText(Caption(caption::MnuOptExtract));
    MnuOptArchive->setText(Caption(caption::MnuOptArchive));
    MnuErrorLog->setText(Caption(caption::MnuErrorLog));
    HelpMenu->setTitle(Caption(caption::HelpMenu));
    MnuHelp->setText(Caption(caption::MnuHelp));
    MnuOnlineHelp->setText(Caption(caption::MnuOnlineHelp));
    MnuAbout->setText(Caption(caption::MnuAbout));
    Btn_Option->setText(Caption(caption::BtnOption));
    Btn_Start->setText(
        Caption(state_.Kesp_MODE == kModeExtract ? caption::BtnStartExtract : caption::BtnStartArchive));
}

Form1::LoadResult Form1::Form_Load(const std::vector<std::string>& arguments) {
    // The program folder is worked out from the executable's folder, and the settings and tmp
    // folder used below are then placed relative to it.
    state_.engine.BinPath = ExecutableFolder();
    state_.engine.MyPath = ResolveProgramFolder(state_.engine.BinPath);

    // The launch mode chosen here selects one of the three paths below: normal, drop batch, or the
    // settings dialog.
    const LaunchRequest request = ParseArguments(arguments);
    state_.LaunchMode = request.LaunchMode;
    setWindowTitle(Q(MainWindowTitle()));

    // A start while an instance runs hands its files over and ends without a window.
    // A drop batch does not take the instance's place: a later start would hand its
    // files to a list that is never worked on.
    instance_->LockStartUp();
    // The lock spans both the hand-over and Listen, so two instances starting at the same moment
    // cannot both miss each other and both become the listener.
    if (instance_->ForwardToRunningInstance(request.Files)) {
        instance_->UnlockStartUp();
        return LoadResult::Exit;
    }
    // A drop-batch instance does not listen, so files from a later start go to an instance that
    // will keep its list.
    if (state_.LaunchMode != kLaunchDDMode) instance_->Listen();
    instance_->UnlockStartUp();
    EnsureProgramFolder(state_.engine.MyPath);
    ForgetEarlierUnfilteredList(state_);

    // Timer1 ticks once a second once a batch starts it, and each tick redraws the elapsed time.
    Timer1.stop();
    Timer1.setInterval(1000);
    LoadArchiverDLLStatus(state_.engine);
    SuppressUnzip32ResultWindow(state_);
    cmbTargetPlace->setCurrentIndex(0);
    const Settings settings = state_.settings();
    state_.engine.YZ2_UseDec = settings.Int(keys::GeneralUseYZ2DEC) != 0;

    LoadResult result = LoadResult::Show;
    // In normal mode the files from the command line are added and the window is then shown.
    if (state_.LaunchMode == kLaunchNormal) {
        AddArchiveList(state_, request.Files);
        RefreshList();
        // The list's double-click on the selected entry; right after start none is selected.
        if (settings.Int(keys::GeneralShowListViewer) == 1)
            for (int panel : {1, 2, 3}) SetStatusPanelText(panel, QString());
    } else if (state_.LaunchMode == kLaunchDDMode) {
        // A drop batch always extracts: it forces extract mode, starts at once, waits inside a
        // nested event loop and then ends without the window being shown.
        ModeChange(kModeExtract);
        AddArchiveList(state_, request.Files);
        RefreshList();
        Btn_Start_Click();
        // WaitForBatch returns at once if Btn_Start_Click did not start a batch.
        WaitForBatch();
        RestoreUnzip32ResultWindow(state_);
        return LoadResult::Exit;
    } else {
        // Only the general options dialog appears in this mode; the window is set up as usual but
        // stays hidden.
        ShowGeneralOptionsForSettingMode(*this);
        result = LoadResult::StayHidden;
    }

    StBarPicMkFldr();
    StBarPicIgnrDir();
    // A GeneralFONTSIZE of 1 chooses the 240-twip bar with its smaller font; any other value
    // chooses 300.
    SetStatusBarHeight(settings.Int(keys::GeneralFONTSIZE) == 1 ? 240 : 300);
    RestoreComboBoxes();
    LoadCaptions();
    ChooseWorkingMode();
    // Runs after the captions and status bar are in place, so KeepOnScreen measures the window's
    // final minimum size.
    RestoreWindowPosition();
    MakeFolderPath(state_.engine.MyPath + kTmpFolder);
    DumpListForTests();
    return result;
}

void Form1::RestoreComboBoxes() {
    const Settings settings = state_.settings();
    // Each combo box is restored by the text saved in Form_Unload, not by its index, and the index
    // comes from ComboIndexForText.
    cmbTargetPlace->setCurrentIndex(
        ComboIndexForText(kTargetPlaceItems, settings.Text(keys::ExtractNormalTargetPlace)));
    cmbArcMethod->setCurrentIndex(ComboIndexForText(kArcMethodItems, settings.Text(keys::ArchiveNormalArchiveMethod)));
    cmbArcType->setCurrentIndex(ComboIndexForText(kArcTypeItems, settings.Text(keys::ArchiveNormalArchiveType)));
}

void Form1::RestoreWindowPosition() {
    const Settings settings = state_.settings();
    const std::string file = kSettingsFile;
    // Values are read as raw text so that WindowCoordinateFromText can reject one without
    // affecting the rest.
    auto read = [&](const SettingKey& key) {
        return WindowCoordinateFromText(settings.GetIniString(file, key.section, key.key));
    };
    // Each value on its own: one that cannot be applied leaves the others working.
    QPoint position = pos();
    // Stored coordinates are twips, converted here at this screen's DPI, so a window moved between
    // screens of different DPI keeps its physical place.
    if (auto left = read(keys::GeneralLeft)) position.setX(TwipsToPixelsX(*left));
    if (auto top = read(keys::GeneralTop)) position.setY(TwipsToPixelsY(*top));
    move(position);
    QSize size = this->size();
    // Width and height must be positive; a zero or negative value keeps the current size in that
    // direction.
    if (auto width = read(keys::GeneralWidth); width && *width > 0) size.setWidth(TwipsToPixelsX(*width));
    if (auto height = read(keys::GeneralHeight); height && *height > 0) size.setHeight(TwipsToPixelsY(*height));
    resize(size);
    // Placement is checked only after both the move and the resize, since each one changes where
    // the window ends up.
    KeepOnScreen();
}

void Form1::KeepOnScreen() {
    // A position saved on a larger screen or at another scale may lie partly or wholly
    // off this one: shrink the window to the screen, then move it onto it.
    const QRect frame = frameGeometry();
    // The screen is the one under the window's centre, or the primary screen if the centre lies on
    // none.
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // The frame margins are the title bar and borders; they are subtracted so that the whole outer
    // window, not only its client area, fits.
    const QSize margins = frame.size() - size();
    // Shrinks the window to fit the screen, but the next line keeps at least the minimum size hint
    // as long as the screen can hold it.
    QSize fitted = size().boundedTo(room.size() - margins);
    fitted = fitted.expandedTo(minimumSizeHint().boundedTo(room.size() - margins));
    if (fitted != size()) resize(fitted);
    const QSize outer = fitted + margins;
    QPoint at = frame.topLeft();
    // Clamps the left edge so that the frame's right edge stays on screen. For example, with
    // available x 0..1919 and an outer width of 800, x = 1500 becomes 1120; a window wider than
    // the screen is pinned to the left edge.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height())));
    if (at != frame.topLeft()) move(at);
}

void Form1::SaveWindowPosition() {
    // A minimised window keeps the last normal position stored.
    if (isMinimized()) return;
    // pos() is the frame's top-left, which is what move() takes back in RestoreWindowPosition.
    QPoint position = pos();
    QSize size = this->size();
    if (isMaximized() || isFullScreen()) {
        // normalGeometry() is in client coordinates, so the title bar and border offset is
        // subtracted to get the frame position that pos() would report.
        const QPoint frameOffset = geometry().topLeft() - pos();
        position = normalGeometry().topLeft() - frameOffset;
        size = normalGeometry().size();
    }
    const Settings settings = state_.settings();
    const long left = PixelsToTwipsX(position.x()), top = PixelsToTwipsY(position.y());
    const long width = PixelsToTwipsX(size.width()), height = PixelsToTwipsY(size.height());
    // Each value is written only if it can be stored, so a value that does not fit leaves the
    // previous setting in place.
    if (IsStorableWindowCoordinate(left)) settings.Write(keys::GeneralLeft, static_cast<int>(left));
    if (IsStorableWindowCoordinate(top)) settings.Write(keys::GeneralTop, static_cast<int>(top));
    if (width > 0 && IsStorableWindowCoordinate(width)) settings.Write(keys::GeneralWidth, static_cast<int>(width));
    if (height > 0 && IsStorableWindowCoordinate(height))
        settings.Write(keys::GeneralHeight, static_cast<int>(height));
}

void Form1::Form_Unload() {
    // closeEvent can run more than once, for example after a cancelled batch, but the settings are
    // written only once.
    if (unloaded_) return;
    unloaded_ = true;
    Timer1.stop();
    instance_->Close();
    RestoreUnzip32ResultWindow(state_);
    const Settings settings = state_.settings();
    settings.Write(keys::ExtractNormalTargetPlace, cmbTargetPlace->currentText().toStdString());
    settings.Write(keys::ArchiveNormalArchiveMethod, cmbArcMethod->currentText().toStdString());
    settings.Write(keys::ArchiveNormalArchiveType, cmbArcType->currentText().toStdString());
    SaveWindowPosition();
    EmptyFolderKeepingIt(state_.engine.MyPath + kTmpFolder);
    DumpListForTests();
}

void Form1::EndOnSignal() {
    ending_ = true;
    // A question on screen would hold the batch, and so the end, until someone answers it:
    // closing it gives its safest answer (cancel), and no further question is shown.
    if (QWidget* question = QApplication::activeModalWidget()) question->close();
    // If a batch is still running, closeEvent defers this close until FinishBatch.
    close();
}

void Form1::closeEvent(QCloseEvent* event) {
    // A close during a batch is refused for now; FinishBatch closes the window again once the
    // worker has returned.
    if (batchRunning_) {
        // Closing in the middle of a batch asks it to stop; the window closes once it has.
        cancelRequested_ = true;
        closeAfterBatch_ = true;
        event->ignore();
        return;
    }
    // The settings are saved before the event loop is told to quit, while every widget still holds
    // its value.
    Form_Unload();
    event->accept();
    // The application ends here rather than by window count, so hidden dialogs or the
    // settings-mode window cannot keep it running.
    QCoreApplication::quit();
}

void Form1::ModeChange(const std::string& mode) {
    // The mode is changed in MainState first, and then the controls are made to match it.
    tarrabel::ModeChange(state_, mode);
    MirrorWorkingMode();
}

void Form1::ChooseWorkingMode() {
    tarrabel::ChooseWorkingMode(state_);
    MirrorWorkingMode();
}

void Form1::MirrorWorkingMode() {
    const bool extract = state_.Kesp_MODE == kModeExtract;
    if (!extract && state_.Kesp_MODE != kModeArchive) return;  // other values are only stored
    Btn_Start->setText(Caption(extract ? caption::BtnStartExtract : caption::BtnStartArchive));
    // In extract mode the combo boxes take the button colour, like a disabled field; in archive
    // mode they take the normal field colour.
    const QColor colour = QApplication::palette().color(extract ? QPalette::Button : QPalette::Base);
    for (QComboBox* combo : {cmbArcMethod, cmbArcType}) {
        combo->setEnabled(!extract);
        QPalette palette = combo->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Base, colour);
            palette.setColor(group, QPalette::Button, colour);
        }
        combo->setPalette(palette);
    }
    MnuModeExtract->setChecked(extract);
    MnuModeArchive->setChecked(!extract);
}

void Form1::StBarPicMkFldr() {
    // With no picture returned, panel 4 keeps its previous picture and tooltip.
    if (auto picture = tarrabel::StBarPicMkFldr(state_.settings())) {
        ShowPanelPicture(4, picture->picture);
        StatusPanel[4]->setToolTip(Q(picture->tooltip));
    }
}

void Form1::StBarPicIgnrDir() {
    // Unlike panel 4, panel 5 is always updated, because a picture is always returned.
    const PanelPicture picture = tarrabel::StBarPicIgnrDir(state_.settings());
    ShowPanelPicture(5, picture.picture);
    StatusPanel[5]->setToolTip(Q(picture.tooltip));
}

void Form1::StatusBar1_PanelClick(int panel) {
    // A left click steps the stored setting to its next value and then redraws the panel from the
    // settings.
    if (panel == 4) {
        StepFileNameFolder(state_.settings());
        StBarPicMkFldr();
    } else if (panel == 5) {
        StepIgnoreDirectory(state_.settings());
        StBarPicIgnrDir();
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Only keys that List1_KeyDown handles are consumed; all others reach the list as usual.
    if (watched == List1 && type == QEvent::KeyPress) {
        if (List1_KeyDown(static_cast<QKeyEvent*>(event))) return true;
    } else if (watched == List1->viewport() &&
               (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                type == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Right-button press, release and double-click are all consumed, so the view never changes
        // the selection for that button.
        if (mouse->button() == Qt::RightButton) {
            // The right button deletes the selection as it is; it never changes it first.
            if (type == QEvent::MouseButtonRelease) DeleteSelectedEntries();
            return true;
        }
        // The first click of the pair has made the entry under the pointer current.
        if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton)
            QTimer::singleShot(0, this, &Form1::List1_DblClick);
    } else if (watched == StatusPanel[1] && type == QEvent::Resize) {
        FitStatusPanels();
    } else if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // A left release on panel 4 or 5 counts as a click, and panels 1 to 3 ignore it.
        for (int panel : {4, 5})
            if (watched == StatusPanel[panel]) StatusBar1_PanelClick(panel);
    }
    return QMainWindow::eventFilter(watched, event);
}

bool Form1::List1_KeyDown(QKeyEvent* event) {
    // The keypad flag is removed so keypad keys match their main-keyboard counterparts in the
    // comparisons below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // Delete with any modifiers removes the selected entries.
    if (key == Qt::Key_Delete) {
        DeleteSelectedEntries();
        return true;
    }
    if (modifiers == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_A: SelectAllEntries(); return true;
        case Qt::Key_O: OpenOptionsForWorkingMode(); return true;
        case Qt::Key_Q: close(); return true;
        default: break;
        }
    }
    // Ctrl+Alt+0 shows an information message and consumes the key.
    if (modifiers == (Qt::ControlModifier | Qt::AltModifier) && key == Qt::Key_0) {
        ui_.MessageBox("ｷﾀ━━━━━━(ﾟ∀ﾟ)━━━━━━!!", MessageIcon::Information, MessageButtons::Ok);
        return true;
    }
    return false;
}

void Form1::DeleteSelectedEntries() {
    if (batchRunning_) return;
    std::vector<int> selected;
    // Rows come in selection order, not sorted, and with single-column rows each one appears once.
    for (const QModelIndex& index : List1->selectionModel()->selectedIndexes()) selected.push_back(index.row());
    tarrabel::DeleteSelectedEntries(state_, selected);
    RefreshList();
}

void Form1::SelectAllEntries() {
    // With updates off during selectAll, the list is repainted once at the end rather than for
    // each change.
    List1->setUpdatesEnabled(false);
    List1->selectAll();
    List1->setUpdatesEnabled(true);
}

void Form1::List1_DblClick() {
    // During a batch the components and their work files belong to it.
    if (batchRunning_) return;
    const QListWidgetItem* current = List1->currentItem();
    BusyCursor busy;
    // No current item, or a row beyond state_.List1, passes an empty path to the handler.
    const int row = current ? List1->row(current) : -1;
    const bool listed = row >= 0 && static_cast<size_t>(row) < state_.List1.size();
    tarrabel::List1_DblClick(state_, listed ? state_.List1[static_cast<size_t>(row)] : "");
}

void Form1::MnuFileLoadFileList_Click() {
    if (batchRunning_) return;
    tarrabel::MnuFileLoadFileList(state_);
    // Loading a list counts as new files, so the working mode is chosen again as it is after a
    // drop.
    ChooseWorkingMode();  // files arriving from a list file count as a drop does
    RefreshList();
}

// Saving is allowed during a batch because it only reads the list.
void Form1::MnuFileSaveFileList_Click() { tarrabel::MnuFileSaveFileList(state_); }

void Form1::MnuFiltering_Click() {
    if (!batchRunning_) {
        frmFiltering dialog(state_, filtering_, this);
        dialog.exec();
        // Applied turns filtering on, Removed turns it off, and Closed leaves the list untouched.
        if (dialog.Result() == frmFiltering::Applied) filtering_ = true;
        if (dialog.Result() == frmFiltering::Removed) filtering_ = false;
        if (dialog.Result() != frmFiltering::Closed) RefreshList();
    }
    MnuFiltering->setChecked(filtering_);  // the menu's own toggle does not count
}

void Form1::MnuSort_Click() {
    if (batchRunning_) return;
    {
        // The busy cursor covers only the sort; it is released before the list widget is rebuilt.
        BusyCursor busy;
        tarrabel::MnuSort(state_);
    }
    RefreshList();
}

void Form1::MnuDLLDown_Click() {
    // The text about installed components is shown in a message box through the window's own
    // interface.
    ui_.MessageBox(InstalledComponentsText(state_.engine), MessageIcon::Information, MessageButtons::Ok);
}

void Form1::OpenOptionsForWorkingMode() {
    QAction* dialog = state_.Kesp_MODE == kModeExtract ? MnuOptExtract : MnuOptArchive;
    // In extract mode this reaches MnuOptExtract, which BuildMenus disables, so Ctrl+O then opens
    // nothing unless that action has been enabled.
    if (dialog->isEnabled()) dialog->trigger();
}

void Form1::Btn_Start_Click() {
    // A second start is ignored while the flag is set, which covers the menu shortcut, the button
    // and the drop-batch path alike.
    if (batchRunning_) return;
    batchRunning_ = true;
    cancelRequested_ = false;
    // While the batch runs, nothing may change what it works on: it has its own copy
    // of the list, and the controls that would start another batch are off.
    const std::vector<QWidget*> widgets{Btn_Start, cmbTargetPlace, cmbArcMethod, cmbArcType};
    const std::vector<QAction*> actions{MnuStart, MnuModeExtract, MnuModeArchive};
    wasEnabled_.clear();
    // Saved states follow the order four widgets and then three actions; FinishBatch restores them
    // from lists in the same order.
    for (QWidget* w : widgets) wasEnabled_.push_back(w->isEnabled()), w->setEnabled(false);
    for (QAction* a : actions) wasEnabled_.push_back(a->isEnabled()), a->setEnabled(false);

    // The batch runs on its own thread; it reaches the user through the worker's
    // interface, which hands everything to this window's thread.
    auto batch = PrepareBatch(state_);
    EngineContext context = state_.engine;
    // The worker interface shares cancelRequested_, so the cancel button, the close button and the
    // destructor all reach the batch through it.
    workerUi_ = std::make_unique<WorkerUserInterface>(*this, ui_, cancelRequested_);
    context.ui = workerUi_.get();
    // The context is copied into the thread and its ui points to workerUi_, not to this window's
    // interface.
    batchThread_ = QThread::create([this, batch = std::move(batch), context] {
        BatchResult result = batch(context);
        QMetaObject::invokeMethod(this, [this, result = std::move(result)]() mutable { FinishBatch(std::move(result)); },
                                  Qt::QueuedConnection);
    });
    // Control returns at once; FinishBatch runs later on this window's thread.
    batchThread_->start();
}

void Form1::FinishBatch(BatchResult result) {
    // The result was queued as the worker's last step, so this wait returns as soon as the thread
    // function has finished.
    batchThread_->wait();
    delete batchThread_;
    batchThread_ = nullptr;
    workerUi_.reset();
    // The result is applied before the controls are enabled again, so a fresh start sees the list
    // left by the batch.
    ApplyBatchResult(state_, std::move(result));
    const std::vector<QWidget*> widgets{Btn_Start, cmbTargetPlace, cmbArcMethod, cmbArcType};
    const std::vector<QAction*> actions{MnuStart, MnuModeExtract, MnuModeArchive};
    size_t i = 0;
    for (QWidget* w : widgets) w->setEnabled(wasEnabled_[i++]);
    for (QAction* a : actions) a->setEnabled(wasEnabled_[i++]);
    batchRunning_ = false;
    ui_.EndBatch();
    HideProgressBar();
    // Lines forwarded and files dropped during the batch join the list now that it is free again.
    while (!deferredLines_.empty()) {
        // Forwarded lines are all added before any dropped files, whatever order they arrived in
        // during the batch.
        AddArchiveList(state_, deferredLines_.front());
        deferredLines_.pop_front();
        ChooseWorkingMode();  // as after a drop
    }
    // Each deferred drop goes through the same path a drop takes when no batch runs.
    while (!deferredDrops_.empty()) {
        List1_OLEDragDrop(state_, deferredDrops_.front());
        deferredDrops_.pop_front();
        MirrorWorkingMode();
    }
    RefreshList();
    // The close is queued, so batchFinished below is emitted first and a nested WaitForBatch loop
    // can return.
    if (closeAfterBatch_) QTimer::singleShot(0, this, &QWidget::close);
    // The signal ends the nested loop in WaitForBatch.
    emit batchFinished();
}

void Form1::WaitForBatch() {
    // Starts a nested event loop that returns when FinishBatch emits batchFinished; during that
    // loop window events and the batch's queued calls keep being handled.
    if (!batchRunning_) return;
    QEventLoop loop;
    connect(this, &Form1::batchFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

void Form1::ShowBatchList(const std::vector<std::string>& archivesLeft) {
    // The batch reports the archives still to do, so the list shrinks as the work goes on.
    state_.List1 = archivesLeft;
    RefreshList();
}

void Form1::RefreshList() {
    List1->setUpdatesEnabled(false);
    // The list is rebuilt from state_.List1 each time, which keeps row i matched to
    // state_.List1[i].
    List1->clear();
    for (const std::string& path : state_.List1) {
        // decodeName turns the stored file-system bytes back into text, reversing DroppedPaths.
        auto* item = new QListWidgetItem(QFile::decodeName(QByteArray::fromStdString(path)), List1);
        item->setToolTip(item->text());
    }
    // Vanished files are greyed in the same pass, before updates are turned on again, so the list
    // is painted only once.
    MarkVanishedEntries();
    List1->setUpdatesEnabled(true);
    DumpListForTests();
}

void Form1::MarkVanishedEntries() {
    const QBrush grey = List1->palette().brush(QPalette::Disabled, QPalette::Text);
    // Only rows present both in the widget and in the state are checked, in case the two counts
    // differ.
    const int count = std::min(List1->count(), static_cast<int>(state_.List1.size()));
    for (int row = 0; row < count; ++row) {
        QListWidgetItem* item = List1->item(row);
        // A link counts by its target.
        const QByteArray path = QByteArray::fromStdString(state_.List1[static_cast<size_t>(row)]);
        // A path that cannot be found as a file or folder counts as vanished.
        const bool vanished = !QFileInfo::exists(QFile::decodeName(path));
        // Only a change is written, so an unchanged list is not repainted.
        if (vanished != item->data(Qt::ForegroundRole).isValid())
            item->setData(Qt::ForegroundRole, vanished ? QVariant(grey) : QVariant());
    }
}

void Form1::ApplyForwardedLine(const std::string& line) {
    // A line forwarded during a batch is split now but added only in FinishBatch.
    if (batchRunning_) {
        deferredLines_.push_back(SplitForwardedFiles(line));
        return;
    }
    {
        BusyCursor busy;
        AddArchiveList(state_, SplitForwardedFiles(line));
        // Files handed over by a later start count as a drop does: an empty window
        // waiting to archive turns to extracting when they are archives.
        ChooseWorkingMode();
    }
    RefreshList();
}

void Form1::BringToFront() {
    // In settings mode the main window is never shown, so a later start does not bring it up.
    if (state_.LaunchMode == kLaunchDDModeSetting) return;  // only the options dialog is on screen
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void Form1::OnFilesDropped(const std::vector<std::string>& paths) {
    // A drop during a batch is accepted but added to the list only once the batch has ended.
    if (batchRunning_) {
        deferredDrops_.push_back(paths);  // added when the batch has ended
        return;
    }
    {
        BusyCursor busy;
        List1_OLEDragDrop(state_, paths);
    }
    MirrorWorkingMode();
    RefreshList();
}

void Form1::SetStatusPanelText(int panel, const QString& text) {
    // Panel numbers outside 1 to 5 are ignored.
    if (panel < 1 || panel > 5) return;
    StatusPanel[panel]->setText(text);
    // A narrow window cuts the message line; its tooltip shows it whole.
    if (panel == 1) StatusPanel[1]->setToolTip(text);
}

void Form1::StartTimer1(Clock::time_point start) {
    // The start time is kept in MainState, and each tick measures the time elapsed from it.
    state_.StartTime = start;
    Timer1.start();
}

void Form1::StopTimer1() { Timer1.stop(); }

void Form1::Timer1_Timer() {
    // Elapsed time is computed from the clock, not by counting ticks, so a late tick shows the
    // right time instead of falling behind.
    SetStatusPanelText(2, Q(FormatElapsed(ui_.Now() - state_.StartTime)));
}

void Form1::ShowProgressBar(std::uint64_t done, std::uint64_t total, const QString& entry, const QString& label) {
    ProgressBar->setFormat(label);
    // A total of zero gives an indeterminate bar, and no division by zero takes place.
    if (total == 0) {
        ProgressBar->setRange(0, 0);  // unknown: a busy bar
    } else {
        // Scaled to per mille, as the bar takes int.
        ProgressBar->setRange(0, 1000);
        // done is clamped to total first; for example 250 of 1000 shows 250 per mille, and 1200 of
        // 1000 shows 1000.
        ProgressBar->setValue(static_cast<int>(std::min<std::uint64_t>(done, total) * 1000 / total));
    }
    ProgressBar->setToolTip(entry);
    progressRow_->show();
}

void Form1::HideProgressBar() { progressRow_->hide(); }

void Form1::DumpListForTests() const {
    // TARRABEL_LIST_DUMP names a file that receives List1 (one path a line) after each change.
    const QByteArray target = qgetenv("TARRABEL_LIST_DUMP");
    // Without the variable nothing is written.
    if (target.isEmpty()) return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a reader
    // never sees half a list.
    QSaveFile file(QString::fromLocal8Bit(target));
    if (!file.open(QIODevice::WriteOnly)) return;
    for (const std::string& path : state_.List1) {
        file.write(path.data(), static_cast<qint64>(path.size()));
        file.write("\n");
    }
    // If commit is not reached or fails, the earlier file is left as it was.
    file.commit();
}

}  // namespace tarrabel
