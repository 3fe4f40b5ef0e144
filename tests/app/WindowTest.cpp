// Form1 on the offscreen platform, driven the way a user drives it: drops, keys,
// mouse clicks, menus and the dialogs they open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/Filtering.h"
#include "app/Form1.h"
#include "app/frmFiltering.h"
#include "options/frmOptionArc.h"
#include "archivers/DllStatus.h"
#include "tests/support/FakeUserInterface.h"
#include "tests/support/TempDir.h"

namespace tarrabel {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Lives until the process ends: destroying it among the other static objects at exit crashes.
QApplication& App() {
    // Kept in statics because QApplication holds on to argc and argv for its whole life; locals
    // would go out of scope as soon as App returns.
    static int argc = 1;
    static char name[] = "app_window_test";
    static char* argv[] = {name, nullptr};
    // Created on the first call only. Every fixture's SetUp calls App, and every later call
    // returns the same instance, since a process can hold just one QApplication.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// Runs `act` on the next modal dialog of type T as soon as it is open.
template <class T>
void WhenModal(std::function<void(T*)> act) {
    // Parented to the application, so the timer outlives this call. WhenModal returns at once, and
    // the dialog appears later, inside the exec loop that the caller's next trigger or key click
    // enters. It must therefore be called before the action that opens the dialog.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Polled every 10 ms by the dialog's own event loop. qobject_cast yields null for a modal
        // widget of any other type, and the timer then keeps polling until one of type T is
        // active.
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped and scheduled for deletion before act runs, so the timer cannot fire on the
            // same dialog again while act closes it or opens another one.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

// Types the name into the file dialog's name field and presses Enter.
void TypeFileName(QFileDialog* dialog, const std::string& path) {
    // Found by the object name of the widget-based dialog's name field. On failure, ASSERT_NE
    // returns only from this void helper and not from the calling test.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(path));
    // Return in the name field accepts the dialog, which ends its exec and lets the trigger that
    // opened it return.
    QTest::keyClick(name, Qt::Key_Return);
}

// The text of each row as the list widget shows it, top to bottom. Tests compare this with Q of
// the expected paths, so the check covers what is on screen rather than only the model.
QStringList Rows(const Form1& form) {
    QStringList rows;
    for (int i = 0; i < form.List1->count(); ++i) rows << form.List1->item(i)->text();
    return rows;
}

// Turns std::string paths into the same QStringList form that Rows returns.
QStringList Q(const std::vector<std::string>& paths) {
    QStringList list;
    for (const auto& p : paths) list << QString::fromStdString(p);
    return list;
}

// A fresh form over a fresh MainState and temporary folder for each test. The QApplication is the
// only thing shared between tests.
class WindowTest : public ::testing::Test {
protected:
    // App must exist before any widget is made. MyPath points into the test's folder, and the
    // files the tests below expect there (original.lst, FilterExt.hst, FilterName.hst, Log.txt,
    // saved lists) are found there.
    void SetUp() override {
        App();
        state.engine.MyPath = dir.slash();
        // Built only after MyPath is set, so the form starts from the test's folder.
        form = std::make_unique<Form1>(state);
    }
    // The widget shows state.List1 only after RefreshList, which is why every change to the model
    // here goes through this helper.
    void SetList(const std::vector<std::string>& paths) {
        state.List1 = paths;
        form->RefreshList();
    }
    // Replaces the selection rather than adding to it, so each step starts from exactly the given
    // rows.
    void Select(std::initializer_list<int> rows) {
        form->List1->clearSelection();
        for (int row : rows) form->List1->item(row)->setSelected(true);
    }
    // A drop as a file manager makes it: a "text/uri-list" of encoded file URLs.
    bool Drop(const std::vector<std::string>& paths) {
        // Each local path becomes a percent-encoded file URL ending in CRLF. Blanks, '#' and
        // Japanese characters therefore arrive encoded, as a file manager would send them.
        QByteArray uris;
        for (const auto& p : paths) uris += QUrl::fromLocalFile(QString::fromStdString(p)).toEncoded() + "\r\n";
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), uris);
        return Drop(data);
    }
    // Sends the enter and drop events straight to the list's viewport at one fixed point, with no
    // real drag. It returns whether the drop was accepted, or false when the enter was already
    // refused.
    bool Drop(const QMimeData& data) {
        QWidget* target = form->List1->viewport();
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A real drag does not deliver a drop to a widget that rejected the enter either, so the
        // helper stops here.
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
    // Text of one status-bar label. As the tests below read them: panel 1 holds counts and
    // messages, 2 the clock or an entry count, 3 a size, and 4 and 5 the picture toggles.
    QString Panel(int panel) const { return form->StatusPanel[panel]->text(); }

    // Members are destroyed in reverse order, so the form goes first, then the state, and the
    // folder last, after nothing can write into it any more.
    TempDir dir;
    MainState state;
    std::unique_ptr<Form1> form;
};

// Five dropped items become five entries. The files keep their order, and the duplicate stays. The
// tree folder expands to its two files, the hidden one included, in an order the test sorts away.
// The empty folder adds nothing.
TEST_F(WindowTest, DropAddsFilesAndFolderTreesAndForwardedLinesJoinTheSameList) {
    const std::string blank = dir.Write("files/a b/c.zip");
    const std::string japanese = dir.Write("files/日本語 フォルダ/書庫 #1.lzh");
    dir.Write("files/tree/.hidden");
    dir.Write("files/tree/sub/deep.txt");
    const std::string emptyFolder = dir.Folder("files/empty");
    // Stands for a list saved before a filter. The test expects the drop to make it stale and
    // remove it.
    dir.Write("original.lst", "/saved\n");
    form->ModeChange(kModeExtract);

    ASSERT_TRUE(Drop({blank, japanese, dir / "files/tree", blank, emptyFolder}));
    ASSERT_EQ(state.List1.size(), 5u);
    EXPECT_EQ(state.List1[0], blank);
    EXPECT_EQ(state.List1[1], japanese);
    std::vector<std::string> tree{state.List1[2], state.List1[3]};
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(tree, (std::vector<std::string>{dir / "files/tree/.hidden", dir / "files/tree/sub/deep.txt"}));
    EXPECT_EQ(state.List1[4], blank);  // the same file twice is listed twice
    EXPECT_EQ(Rows(*form), Q(state.List1));
    EXPECT_EQ(form->List1->item(1)->toolTip(), QString::fromStdString(japanese));
    // Five entries, all five new: the duplicate counts as an added file.
    EXPECT_EQ(Panel(1), QStringLiteral("5ファイル登録済み(5追加)"));
    EXPECT_FALSE(std::filesystem::exists(dir / "original.lst"));
    EXPECT_EQ(state.Kesp_MODE, kModeArchive);  // no component takes an empty "zip"
    EXPECT_EQ(form->Btn_Start->text(), QStringLiteral("圧縮(&S)"));

    // A later start's files: added without a count; the working mode follows the list
    // as after a drop (its first entry is no archive).
    form->ModeChange(kModeExtract);
    // Paths are quoted and separated by blanks, which keeps the blank inside "a b" part of one
    // path. The panel below still shows the drop's counts, since forwarded files are added without
    // a report.
    form->ApplyForwardedLine("\"" + japanese + "\" \"" + blank + "\"");
    EXPECT_EQ(state.List1.size(), 7u);
    EXPECT_EQ(Rows(*form).mid(5), Q({japanese, blank}));
    EXPECT_EQ(Panel(1), QStringLiteral("5ファイル登録済み(5追加)"));
    EXPECT_EQ(state.Kesp_MODE, kModeArchive);

    // A drop of nothing but an empty folder still picks the mode and reports.
    ASSERT_TRUE(Drop({emptyFolder}));
    // Nothing was added, yet the drop is accepted and the panel reports the total with zero added.
    EXPECT_EQ(Panel(1), QStringLiteral("7ファイル登録済み(0追加)"));
    EXPECT_EQ(state.Kesp_MODE, kModeArchive);

    // Dragged text that is no file list is refused.
    QMimeData text;
    text.setText(QStringLiteral("/etc/passwd"));
    EXPECT_FALSE(Drop(text));
    EXPECT_EQ(state.List1.size(), 7u);
}

// Rows 1 and 3 of six are removed, leaving /a /c /e /f. The panel shows the remaining count and,
// in brackets, how many were removed.
TEST_F(WindowTest, DeleteKeyAndRightButtonRemoveTheSelection) {
    SetList({"/a", "/b", "/c", "/d", "/e", "/f"});
    Select({1, 3});
    QTest::keyClick(form->List1, Qt::Key_Delete);
    EXPECT_EQ(Rows(*form), QStringList({"/a", "/c", "/e", "/f"}));
    EXPECT_EQ(Panel(1), QStringLiteral("4ファイル登録済み(2消去)"));

    Select({3});
    QTest::keyClick(form->List1, Qt::Key_Delete, Qt::ShiftModifier | Qt::ControlModifier);  // any modifier
    EXPECT_EQ(Rows(*form), QStringList({"/a", "/c", "/e"}));

    // The right button deletes what is selected, not the entry under the pointer.
    Select({0});
    // The pointer is on the third row while only the first is selected. The rows expected
    // afterwards show that the selection was removed.
    const QPoint onThird = form->List1->visualItemRect(form->List1->item(2)).center();
    QTest::mouseClick(form->List1->viewport(), Qt::RightButton, {}, onThird);
    EXPECT_EQ(Rows(*form), QStringList({"/c", "/e"}));
    EXPECT_EQ(Panel(1), QStringLiteral("2ファイル登録済み(1消去)"));

    form->List1->clearSelection();
    // Delete with nothing selected still rewrites the panel, with zero removed.
    QTest::keyClick(form->List1, Qt::Key_Delete);
    EXPECT_EQ(Panel(1), QStringLiteral("2ファイル登録済み(0消去)"));
}

TEST_F(WindowTest, ControlKeysOnTheList) {
    SetList({"/a", "/b", "/c"});

    QTest::keyClick(form->List1, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);  // Ctrl must be alone
    EXPECT_EQ(form->List1->selectedItems().size(), 0);
    // Ctrl+A with no other modifier selects all three rows.
    QTest::keyClick(form->List1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form->List1->selectedItems().size(), 3);

    // Ctrl+O opens the options of the working mode.
    QSignalSpy extractOptions(form->MnuOptExtract, &QAction::triggered);
    QSignalSpy archiveOptions(form->MnuOptArchive, &QAction::triggered);
    form->ModeChange(kModeExtract);
    QTest::keyClick(form->List1, Qt::Key_O, Qt::ControlModifier);  // not there yet: nothing happens
    // Enabled by hand so that Ctrl+O reaches it. The spy only counts the triggered signal; no
    // extract options dialog is opened here.
    form->MnuOptExtract->setEnabled(true);
    QTest::keyClick(form->List1, Qt::Key_O, Qt::ControlModifier);
    form->ModeChange(kModeArchive);
    bool archiveDialogShown = false;
    // Registered before the key click because the dialog's exec blocks inside keyClick. Cancel
    // ends that exec so keyClick can return.
    WhenModal<frmOptionArc>([&](frmOptionArc* dialog) {
        archiveDialogShown = true;
        dialog->Btn_Cancel_Click();
    });
    QTest::keyClick(form->List1, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(archiveDialogShown);
    EXPECT_EQ(extractOptions.count(), 1);
    EXPECT_EQ(archiveOptions.count(), 1);

    QString shown;
    // Title and text are joined with '|' so that one comparison checks both.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        shown = box->windowTitle() + u'|' + box->text();
        box->accept();
    });
    // Ctrl+Alt+0 is a key with no menu item; it opens a message box, and the handler above accepts
    // it.
    QTest::keyClick(form->List1, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(shown, QStringLiteral("TarrabelArchiver|ｷﾀ━━━━━━(ﾟ∀ﾟ)━━━━━━!!"));

    // Ctrl+Q closes the window the normal way, which saves its state.
    form->show();
    // Shown and exposed so that Ctrl+Q goes through the window's real close. Focus on the list
    // makes the key reach the list's handler.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->List1->setFocus();
    QTest::keyClick(form->List1, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
    // The setting can only be read back here because closing the window wrote it.
    EXPECT_EQ(state.settings().Text(keys::ExtractNormalTargetPlace), "書庫のある場所");
}

TEST_F(WindowTest, FilterAppliedAgainRemovedAndLostByADrop) {
    const std::string extra = dir.Write("files/extra.zip");
    const std::vector<std::string> all{"/photo/旅行.jpg", "/arc/data.zip", "/doc/report.txt", "/arc/more.zip"};
    SetList(all);
    const std::string original = dir / "original.lst";
    // Registers the dialog actions, then opens the dialog from the menu. expectRemovable checks
    // whether removing the filter is offered, which the calls below expect only while a filter is
    // active. The include radio button is checked whenever the dialog opens.
    auto filter = [&](const QString& name, const QString& ext, bool include, bool expectRemovable) {
        WhenModal<frmFiltering>([=](frmFiltering* dialog) {
            EXPECT_EQ(dialog->Btn_NonExecute->isEnabled(), expectRemovable);
            EXPECT_TRUE(dialog->optInclude->isChecked());
            dialog->cmbFilterFileName->setEditText(name);
            dialog->cmbFilterExtension->setEditText(ext);
            (include ? dialog->optInclude : dialog->optNotInclude)->setChecked(true);
            dialog->Btn_Execute->click();
        });
        form->MnuFiltering->trigger();
    };
    auto removeFilter = [&] {
        WhenModal<frmFiltering>([](frmFiltering* dialog) {
            EXPECT_TRUE(dialog->Btn_NonExecute->isEnabled());
            dialog->Btn_NonExecute->click();
        });
        form->MnuFiltering->trigger();
    };

    // Including extension zip keeps two rows. The full list was saved to original.lst first, one
    // path per line, in its order.
    filter(QString(), QStringLiteral("zip"), true, false);
    EXPECT_EQ(Rows(*form), QStringList({"/arc/data.zip", "/arc/more.zip"}));
    EXPECT_TRUE(form->MnuFiltering->isChecked());
    EXPECT_EQ(ReadFile(original), "/photo/旅行.jpg\n/arc/data.zip\n/doc/report.txt\n/arc/more.zip\n");

    // Filtering again narrows further; the saved list stays the one from before all filters.
    filter(QStringLiteral("more"), QString(), false, true);
    EXPECT_EQ(Rows(*form), QStringList({"/arc/data.zip"}));
    EXPECT_TRUE(form->MnuFiltering->isChecked());
    // Each term goes to its own history. An empty term (the name in the first filter, the
    // extension in the second) is not recorded.
    EXPECT_EQ(LoadHistory(dir / "FilterExt.hst"), (std::vector<std::string>{"zip"}));
    EXPECT_EQ(LoadHistory(dir / "FilterName.hst"), (std::vector<std::string>{"more"}));

    // The histories fill the combo boxes; closing changes nothing.
    QStringList offered;
    // Only the extension combo is read. Close must leave the rows and the checked state unchanged.
    WhenModal<frmFiltering>([&](frmFiltering* dialog) {
        for (int i = 0; i < dialog->cmbFilterExtension->count(); ++i)
            offered << dialog->cmbFilterExtension->itemText(i);
        dialog->Btn_Close->click();
    });
    form->MnuFiltering->trigger();
    EXPECT_EQ(offered, QStringList({"zip"}));
    EXPECT_TRUE(form->MnuFiltering->isChecked());
    EXPECT_EQ(Rows(*form), QStringList({"/arc/data.zip"}));

    // All four rows come back in their first order from original.lst, which is kept rather than
    // deleted.
    removeFilter();
    EXPECT_EQ(Rows(*form), Q(all));
    EXPECT_FALSE(form->MnuFiltering->isChecked());
    EXPECT_TRUE(std::filesystem::exists(original));

    // A drop while filtered: the saved list no longer matches and goes; removing keeps the list.
    filter(QStringLiteral("report"), QString(), true, false);
    ASSERT_TRUE(Drop({extra}));
    EXPECT_FALSE(std::filesystem::exists(original));
    EXPECT_TRUE(form->MnuFiltering->isChecked());
    removeFilter();
    EXPECT_EQ(Rows(*form), Q({"/doc/report.txt", extra}));
    EXPECT_FALSE(form->MnuFiltering->isChecked());
}

TEST_F(WindowTest, SortByEachKeyInCharacterCodeOrderKeepingTies) {
    const std::vector<std::string> list{"/b/ｱ.zip", "/a/🎌.zip", "/B/z.zip", "/a/ｱ.zip", "/b/a.zip", "/あ/Z.zip"};
    // Key 0 sorts by whole path in code point order: B (0x42) < a < b < あ, and ｱ (U+FF71) before 🎌
    // (U+1F38C). Key 1 sorts by folder only, so /a keeps 🎌 before ｱ and /b keeps ｱ before a, as in
    // the input. Key 2 sorts by file name: Z < a < z < ｱ < 🎌, with the two ｱ entries in input
    // order. Key 7 leaves the list as it is.
    struct Case {
        const char* sortKey;
        std::vector<std::string> sorted;
    } cases[] = {
        {"0", {"/B/z.zip", "/a/ｱ.zip", "/a/🎌.zip", "/b/a.zip", "/b/ｱ.zip", "/あ/Z.zip"}},
        {"1", {"/B/z.zip", "/a/🎌.zip", "/a/ｱ.zip", "/b/ｱ.zip", "/b/a.zip", "/あ/Z.zip"}},
        {"2", {"/あ/Z.zip", "/b/a.zip", "/B/z.zip", "/b/ｱ.zip", "/a/ｱ.zip", "/a/🎌.zip"}},
        {"7", list},
    };
    // The list is reset before every case so that each sort starts from the same input order.
    for (const Case& c : cases) {
        state.settings().Write(keys::GeneralSORT, c.sortKey);
        SetList(list);
        form->MnuSort->trigger();
        EXPECT_EQ(Rows(*form), Q(c.sorted)) << "SORT=" << c.sortKey;
    }
}

TEST_F(WindowTest, ListSavedAndLoadedThroughTheFileDialogs) {
    const std::vector<std::string> list{"/写真/旅行 1.jpg", "/arc/data.zip"};
    SetList(list);
    // The save dialog must open in MyPath. The name typed there has no extension, yet the file
    // written is saved.txt.
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(dir.path()));
        TypeFileName(dialog, dir / "saved");
    });
    form->MnuFileSaveFileList->trigger();
    EXPECT_EQ(ReadFile(dir / "saved.txt"), "/写真/旅行 1.jpg\n/arc/data.zip\n");
    EXPECT_EQ(Panel(1), QStringLiteral("ファイルリストを保存しました。"));

    SetList({"/other"});
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        TypeFileName(dialog, dir / "saved.txt");
    });
    form->MnuFileLoadFileList->trigger();
    // Loading replaces the list, so /other is gone rather than kept ahead of the loaded paths.
    EXPECT_EQ(Rows(*form), Q(list));
    EXPECT_EQ(Panel(1), QStringLiteral("ファイルリストを読み込みました。"));
}

TEST_F(WindowTest, ModeChangeSwitchesButtonComboBoxesAndMenuChecks) {
    const QPalette app = QApplication::palette();
    form->ModeChange(kModeArchive);
    EXPECT_EQ(state.Kesp_MODE, kModeArchive);
    EXPECT_EQ(form->Btn_Start->text(), QStringLiteral("圧縮(&S)"));
    for (QComboBox* combo : {form->cmbArcMethod, form->cmbArcType}) {
        EXPECT_TRUE(combo->isEnabled());
        // An enabled combo keeps the application's base colour; a disabled one paints its base in
        // the button colour, as checked further down.
        EXPECT_EQ(combo->palette().color(QPalette::Base), app.color(QPalette::Base));
    }
    EXPECT_TRUE(form->MnuModeArchive->isChecked());
    EXPECT_FALSE(form->MnuModeExtract->isChecked());

    form->ModeChange(kModeExtract);
    EXPECT_EQ(form->Btn_Start->text(), QStringLiteral("解凍(&S)"));
    for (QComboBox* combo : {form->cmbArcMethod, form->cmbArcType}) {
        EXPECT_FALSE(combo->isEnabled());
        EXPECT_EQ(combo->palette().color(QPalette::Disabled, QPalette::Base), app.color(QPalette::Button));
    }
    EXPECT_TRUE(form->MnuModeExtract->isChecked());
    EXPECT_FALSE(form->MnuModeArchive->isChecked());
    EXPECT_TRUE(form->cmbTargetPlace->isEnabled());

    // Any other mode is only stored.
    form->ModeChange("Other");
    EXPECT_EQ(state.Kesp_MODE, "Other");
    // The button and the menu checks keep what the last known mode set.
    EXPECT_EQ(form->Btn_Start->text(), QStringLiteral("解凍(&S)"));
    EXPECT_TRUE(form->MnuModeExtract->isChecked());

    // The menu items drive the same switch.
    form->MnuModeArchive->trigger();
    EXPECT_EQ(state.Kesp_MODE, kModeArchive);
    EXPECT_TRUE(form->cmbArcType->isEnabled());
    form->MnuModeExtract->trigger();
    EXPECT_FALSE(form->cmbArcType->isEnabled());
}

TEST_F(WindowTest, PicturePanelsCycleWithTheirClicks) {
    auto click = [&](int panel, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(form->StatusPanel[panel], button);
    };
    QLabel* panel4 = form->StatusPanel[4];
    // Draws panel 4 from the stored value. For 0 it shows the automatic mode, with no picture.
    form->StBarPicMkFldr();
    EXPECT_EQ(panel4->toolTip(), QStringLiteral("自動モード"));
    EXPECT_TRUE(panel4->pixmap().isNull());
    struct Step {
        int stored;
        const char* tooltip;
        bool picture;
    } steps[] = {{1, "ファイル名でフォルダを作成する", true}, {2, "ファイル名でフォルダを作成しない", true},
                 {0, "自動モード", false}};
    QImage previous;
    // Each left click moves the stored value 1, 2, then back to 0, and the tooltip and picture
    // follow it. Each picture is compared with the previous one only.
    for (const Step& step : steps) {
        click(4);
        EXPECT_EQ(state.settings().Int(keys::ExtractNormalFileNameFolder), step.stored);
        EXPECT_EQ(panel4->toolTip(), QString::fromUtf8(step.tooltip));
        EXPECT_EQ(!panel4->pixmap().isNull(), step.picture);
        if (step.picture) {
            EXPECT_NE(panel4->pixmap().toImage(), previous);  // each value has its own picture
            previous = panel4->pixmap().toImage();
        }
    }
    click(4, Qt::RightButton);  // only the left button clicks
    EXPECT_EQ(state.settings().Int(keys::ExtractNormalFileNameFolder), 0);

    QLabel* panel5 = form->StatusPanel[5];
    const QString keep = QStringLiteral("書庫ファイル内のディレクトリを有効にする");
    const QString ignore = QStringLiteral("書庫ファイル内のディレクトリを無視する");
    // Drawn for stored 0, the keep-folders state, whose picture is kept for comparing with later
    // ones.
    form->StBarPicIgnrDir();
    const QImage keepPicture = panel5->pixmap().toImage();
    click(5);
    EXPECT_EQ(state.settings().Int(keys::GeneralDirectory), 1);
    EXPECT_EQ(panel5->toolTip(), ignore);
    EXPECT_NE(panel5->pixmap().toImage(), keepPicture);
    click(5);
    EXPECT_EQ(state.settings().Int(keys::GeneralDirectory), 0);
    EXPECT_EQ(panel5->toolTip(), keep);

    // An unknown stored value stays, and shows as "keep".
    state.settings().Write(keys::GeneralDirectory, 5);
    click(5);
    EXPECT_EQ(state.settings().Int(keys::GeneralDirectory), 5);
    EXPECT_EQ(panel5->toolTip(), keep);
    EXPECT_EQ(panel5->pixmap().toImage(), keepPicture);
    // Value 7 is likewise kept on click. Panel 4 keeps the tooltip it last showed rather than
    // redrawing.
    state.settings().Write(keys::ExtractNormalFileNameFolder, 7);
    click(4);
    EXPECT_EQ(state.settings().Int(keys::ExtractNormalFileNameFolder), 7);
    EXPECT_EQ(panel4->toolTip(), QStringLiteral("自動モード"));  // the panel keeps what it showed
}

TEST_F(WindowTest, ClockShowsOneSecondAfterOneSecond) {
    // The clock counts from the time passed in. After 1.5 s the timer has redrawn the panel past
    // the one-second mark, shown as hours:minutes:seconds.
    form->UserInterfaceObject().StartClock(Clock::now());
    QTest::qWait(1500);
    EXPECT_EQ(Panel(2), QStringLiteral("00:00:01"));
    form->UserInterfaceObject().StopClock();
    EXPECT_FALSE(form->Timer1.isActive());
}

TEST_F(WindowTest, DoubleClickShowsCountSizeAndTypeOfTheArchive) {
    state.engine.BinPath = std::string(TARRABEL_BIN_DIR) + "/";
    if (!std::filesystem::exists(state.engine.BinPath + "unlha32.so") ||
        !std::filesystem::exists(state.engine.BinPath + "7-zip32.so") || !std::filesystem::exists(state.engine.BinPath + "tar32.so"))
        GTEST_SKIP() << "the LZH, 7z and tar components are not built in " << TARRABEL_BIN_DIR;
    {
        testing::FakeUserInterface quiet;  // the first look at the components may report them
        state.engine.ui = &quiet;
        LoadArchiverDLLStatus(state.engine);
        // Swapped back before the brace ends quiet's life, so the engine never keeps a pointer to
        // the destroyed fake.
        state.engine.ui = &form->UserInterfaceObject();
    }
    const std::string corpus = TARRABEL_CORPUS_DIR;
    // A tarball of one empty file: its contents take 0 bytes.
    dir.Write("made/empty.txt");
    // An xz tarball of one empty file. The archive itself has bytes, but the expected panel shows
    // the contents' 0 bytes.
    ASSERT_EQ(std::system(("tar -cJf '" + dir / "empty.tar.xz" + "' -C '" + dir / "made" + "' empty.txt").c_str()), 0);
    const std::string broken = dir.Write("broken.tgz", "not a tarball at all");
    // Archives of several formats, a plain text file and a fake tarball. Each row maps to one of
    // the expected panel triples below.
    SetList({corpus + "/lha-header2.lzh", corpus + "/7z-lzma2.7z", corpus + "/expected.tsv",
             corpus + "/tar-gzip.tgz", corpus + "/tar-bzip2.tbz", corpus + "/tar-compress.tar.Z",
             dir / "empty.tar.xz", broken});
    struct Case {
        int row;
        const char* count;
        const char* size;
        const char* type;
    } cases[] = {
        {0, "6個", "138Bytes", "LZH書庫"},  // the component counts the folder entries too
        {1, "1個", "2,844Bytes", "SevenZip書庫"},
        {2, "", "", "対応していない形式のファイルです"},  // not an archive: said so
        {3, "6個", "18Bytes", ""},  // the viewer has no type name for the tarball codes
        {4, "6個", "18Bytes", ""},
        {5, "9個", "900Bytes", ""},
        {6, "1個", "0Bytes", ""},
        {7, "", "", "書庫ではないか、壊れています。"},
    };
    for (const Case& c : cases) {
        const QPoint on = form->List1->visualItemRect(form->List1->item(c.row)).center();
        QTest::mouseDClick(form->List1->viewport(), Qt::LeftButton, {}, on);
        // A short wait lets the double click's handling update the panels before they are read.
        QTest::qWait(20);
        EXPECT_EQ(Panel(2), QString::fromUtf8(c.count)) << c.row;
        EXPECT_EQ(Panel(3), QString::fromUtf8(c.size)) << c.row;
        EXPECT_EQ(Panel(1), QString::fromUtf8(c.type)) << c.row;
    }
}

TEST_F(WindowTest, DoubleClicksAndDropsDuringABatchLeaveItsArchivesAlone) {
    state.engine.BinPath = std::string(TARRABEL_BIN_DIR) + "/";
    ASSERT_TRUE(std::filesystem::exists(state.engine.BinPath + "unzip32.so"));
    {
        testing::FakeUserInterface quiet;
        state.engine.ui = &quiet;
        LoadArchiverDLLStatus(state.engine);
        state.engine.ui = &form->UserInterfaceObject();
    }
    state.settings().Write(keys::GeneralEndNotice, "1");
    state.settings().Write(keys::ExtractNormalFileNameFolder, "1");
    const std::string corpus = TARRABEL_CORPUS_DIR;
    std::vector<std::string> archives;
    // Two hundred copies make the batch last long enough for the loop below to act while it still
    // runs.
    for (int i = 0; i < 200; ++i) {
        archives.push_back(dir / ("in/a" + std::to_string(i) + ".zip"));
        std::filesystem::create_directories(dir / "in");
        std::filesystem::copy_file(corpus + "/zip-basic.zip", archives.back());
    }
    const std::string dropped = dir / "late/dropped.zip";
    std::filesystem::create_directories(dir / "late");
    std::filesystem::copy_file(corpus + "/zip-basic.zip", dropped);
    SetList(archives);
    form->ModeChange(kModeExtract);

    // Returns while the batch keeps working, which is what lets the loop below interact with the
    // window.
    form->Btn_Start_Click();
    ASSERT_TRUE(form->IsBatchRunning());  // the window is free while the batch works
    int interactionsDuringBatch = 0;
    // At most five rounds. Each double-clicks the first archive and drops a new file. Only rounds
    // in which the batch was still running are counted, and at least one must be.
    for (int round = 0; round < 5 && form->IsBatchRunning(); ++round) {
        const QPoint on = form->List1->visualItemRect(form->List1->item(0)).center();
        QTest::mouseDClick(form->List1->viewport(), Qt::LeftButton, {}, on);
        EXPECT_TRUE(Drop({dropped}));
        interactionsDuringBatch += form->IsBatchRunning();
        QTest::qWait(5);
    }
    EXPECT_GT(interactionsDuringBatch, 0);
    // Blocks until the batch ends. Only then are the folders and the list final.
    form->WaitForBatch();

    // Every listed archive was extracted and the dropped one was not: it waits in the list.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(std::filesystem::is_directory(dir / ("in/a" + std::to_string(i)))) << i;
    EXPECT_FALSE(std::filesystem::exists(dir / "late/dropped"));
    // Every extracted archive has left the list. What remains is the dropped file, possibly
    // several times, since each round dropped it again.
    ASSERT_FALSE(state.List1.empty());
    for (const std::string& path : state.List1) EXPECT_EQ(path, dropped);
}

TEST_F(WindowTest, FilesHandedOverOrLoadedTurnAnEmptyWindowToExtracting) {
    state.engine.BinPath = std::string(TARRABEL_BIN_DIR) + "/";
    if (!std::filesystem::exists(state.engine.BinPath + "unlha32.so")) GTEST_SKIP() << "the LZH component is not built";
    {
        testing::FakeUserInterface quiet;
        state.engine.ui = &quiet;
        LoadArchiverDLLStatus(state.engine);
        state.engine.ui = &form->UserInterfaceObject();
    }
    const std::string archive = std::string(TARRABEL_CORPUS_DIR) + "/lha-header2.lzh";
    form->ChooseWorkingMode();
    ASSERT_EQ(state.Kesp_MODE, kModeArchive);  // an empty list waits to archive
    // The forwarded archive switches the empty window to extracting, and the Start button's
    // caption follows.
    form->ApplyForwardedLine("\"" + archive + "\"");
    EXPECT_EQ(state.Kesp_MODE, kModeExtract);
    EXPECT_EQ(form->Btn_Start->text(), QStringLiteral("解凍(&S)"));

    // Loading a saved list of archives does the same.
    SetList({});
    // Cleared and the mode chosen again, so the load below starts from archiving too.
    form->ChooseWorkingMode();
    ASSERT_EQ(state.Kesp_MODE, kModeArchive);
    const std::string listFile = dir.Write("archives.txt", archive + "\n");
    // The list file holds a single archive path. Loading it must switch the mode just as the
    // forwarded line did.
    WhenModal<QFileDialog>([&](QFileDialog* dialog) { TypeFileName(dialog, listFile); });
    form->MnuFileLoadFileList->trigger();
    EXPECT_EQ(state.List1, std::vector<std::string>{archive});
    EXPECT_EQ(state.Kesp_MODE, kModeExtract);
}

TEST_F(WindowTest, LongPathsKeepTheirFileNameInView) {
    const std::string deep = "/" + std::string(40, 'a') + "/" + std::string(40, 'b') + "/" + std::string(40, 'c') +
                             "/書庫の名前.zip";
    SetList({deep});
    form->resize(300, 300);
    form->show();
    QTest::qWait(20);
    // With middle eliding and no horizontal scroll bar, a row too wide for the view loses its
    // middle and keeps its file name at the end.
    EXPECT_EQ(form->List1->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(form->List1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The row's full text is wider than the viewport, so without eliding the name 書庫の名前.zip would
    // not be in view.
    EXPECT_LT(form->List1->viewport()->width(), QFontMetrics(form->List1->font()).horizontalAdvance(Rows(*form)[0]));
    form->hide();
}

// A real start in the test's own program folder and runtime folder, so no window of
// the user's is ever reached.
class StartedWindowTest : public WindowTest {
protected:
    // Runs before the base SetUp, so the form is made with these variables already set.
    void SetUp() override {
        // Before the window is made: it names its single-instance socket after the runtime
        // folder then, and two tests running at once must never meet on one socket.
        ::setenv("TARRABEL_HOME", dir.path().c_str(), 1);
        // Created under the test's folder and limited to its owner with mode 0700.
        const std::string runtime = dir.Folder("runtime");
        ::chmod(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // The base SetUp sets MyPath and builds the form last, after both variables are in place.
        WindowTest::SetUp();
    }
    void TearDown() override {
        // The form goes while the environment it was built with is still set; only then are the
        // variables removed.
        form.reset();
        ::unsetenv("TARRABEL_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
    }
};

// original.lst from an earlier run lists a path that this run never had.
TEST_F(StartedWindowTest, AStartForgetsTheListAnEarlierRunSavedForItsFilter) {
    dir.Write("original.lst", "/earlier/run.zip\n");
    // After Form_Load, removing this run's filter must bring back this run's two entries, not
    // /earlier/run.zip.
    ASSERT_EQ(form->Form_Load({}), Form1::LoadResult::Show);
    SetList({"/this/run.zip", "/this/run.txt"});
    WhenModal<frmFiltering>([](frmFiltering* dialog) {
        dialog->cmbFilterExtension->setEditText(QStringLiteral("zip"));
        dialog->Btn_Execute->click();
    });
    form->MnuFiltering->trigger();
    EXPECT_EQ(Rows(*form), QStringList({"/this/run.zip"}));
    WhenModal<frmFiltering>([](frmFiltering* dialog) { dialog->Btn_NonExecute->click(); });
    form->MnuFiltering->trigger();
    EXPECT_EQ(Rows(*form), QStringList({"/this/run.zip", "/this/run.txt"}));
}

TEST_F(StartedWindowTest, AWindowSavedOffThisScreenIsBroughtBackOntoIt) {
    // Saved on a larger screen: far right and bottom, larger than this screen.
    dir.Write("KespArc.ini", "[GENERAL]\nLeft=30000\nTop=28000\nWidth=32000\nHeight=30000\n");
    // Form_Load reads the saved place and size from KespArc.ini in TARRABEL_HOME. Afterwards, the
    // whole frame and not only its corner must lie within the screen's available area.
    ASSERT_EQ(form->Form_Load({}), Form1::LoadResult::Show);
    // The available area leaves out what the desktop reserves, so it can be smaller than the
    // screen.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(room.contains(form->frameGeometry())) << form->frameGeometry().x() << "," << form->frameGeometry().y()
                                                      << " " << form->frameGeometry().width() << "x"
                                                      << form->frameGeometry().height();
}

TEST_F(WindowTest, VanishedFilesAreGreyedOutButStayListed) {
    const std::string kept = dir.Write("kept.zip"), going = dir.Write("going.zip");
    SetList({kept, going});
    // No foreground role is set while the file exists, so the row draws in the default colour.
    EXPECT_FALSE(form->List1->item(1)->data(Qt::ForegroundRole).isValid());
    std::filesystem::remove(going);
    // Only recolours rows. The vanished entry stays in state.List1, and its colour is cleared
    // again once the file is back.
    form->MarkVanishedEntries();
    EXPECT_FALSE(form->List1->item(0)->data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(form->List1->item(1)->foreground().color(),
              form->List1->palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_EQ(state.List1.size(), 2u);
    dir.Write("going.zip");
    form->MarkVanishedEntries();
    EXPECT_FALSE(form->List1->item(1)->data(Qt::ForegroundRole).isValid());
}

TEST_F(WindowTest, ToolAndHelpCommandsOpenTheirDocuments) {
    // The desktop's opener is replaced by a script that records what it was given.
    const std::string opened = dir / "opened.txt";
    // The script appends its first argument as one line, so each open shows as one line in
    // opened.txt.
    const std::string opener = dir.Write("opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
    ::chmod(opener.c_str(), 0755);
    ::setenv("TARRABEL_OPEN_WITH", opener.c_str(), 1);
    // The blank inside the folder name checks that the path reaches the messages and the opener as
    // one piece.
    state.engine.BinPath = dir.slash() + "bin folder/";
    // Waits until the line ends in a newline, which the script writes last.
    auto openedLines = [&] {
        // The file appears before the opener has written its line into it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(opened).ends_with('\n'); }, 5000));
        return ReadFile(opened);
    };

    // Nothing to open yet: the user is told, nothing starts.
    QStringList told;
    // Log.txt and manual.html do not exist yet. Each command must show a message box, and the
    // opener must not run.
    for (QAction* action : {form->MnuErrorLog, form->MnuHelp}) {
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            told << box->text();
            box->accept();
        });
        action->trigger();
    }
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("エラーログはまだありません。")));
    EXPECT_TRUE(told[1].contains(QStringLiteral("bin folder/manual.html")));
    // No open was attempted, since the opener writes this file on every call.
    EXPECT_FALSE(std::filesystem::exists(opened));

    dir.Write("Log.txt", "log\n");
    form->MnuErrorLog->trigger();
    EXPECT_EQ(openedLines(), dir / "Log.txt" + "\n");
    // Removed so that the next open's line is read alone.
    std::filesystem::remove(opened);
    dir.Write("bin folder/manual.html", "<html></html>");
    form->MnuHelp->trigger();
    EXPECT_EQ(openedLines(), dir / "bin folder/manual.html" + "\n");
    ::unsetenv("TARRABEL_OPEN_WITH");

    // The component report names what is there, what is not, and where it would go.
    state.engine.presence.IsUnLha32 = true;
    QString report;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        report = box->text();
        box->accept();
    });
    form->MnuDLLDown->trigger();
    // The headings' positions split the report into the installed part and the part after it.
    const qsizetype installed = report.indexOf(QStringLiteral("インストール済み"));
    const qsizetype missing = report.indexOf(QStringLiteral("未インストール"));
    ASSERT_TRUE(installed >= 0 && missing > installed) << report.toStdString();
    EXPECT_TRUE(report.mid(installed, missing - installed).contains(QStringLiteral("unlha32.so")));
    EXPECT_TRUE(report.mid(missing).contains(QStringLiteral("unzip32.so")));
    EXPECT_TRUE(report.contains(QStringLiteral("bin folder/")));

    // The dialogs that are not part of the program yet cannot be chosen.
    for (QAction* later : {form->MnuOptGeneral, form->MnuOptExtract, form->MnuAbout})
        EXPECT_FALSE(later->isEnabled()) << later->objectName().toStdString();

    // The archiving options open from the menu; OK stores what they show.
    ASSERT_TRUE(form->MnuOptArchive->isEnabled());
    QString caption;
    WhenModal<frmOptionArc>([&](frmOptionArc* dialog) {
        caption = dialog->windowTitle();
        // Control finds a widget of the dialog by its object name. The ZIP level is set to 9
        // before OK is clicked.
        static_cast<QComboBox*>(dialog->Control(QStringLiteral("ZIP_cmbArchiveLevel")))->setCurrentText("9");
        QTest::mouseClick(dialog->Btn_OK, Qt::LeftButton);
    });
    form->MnuOptArchive->trigger();
    EXPECT_EQ(caption, QStringLiteral("Option-Archive-"));
    // The value chosen in the dialog is stored only because OK was pressed.
    EXPECT_EQ(state.settings().Int(keys::ZipArchiveLevel), 9);
}

TEST_F(WindowTest, FileDialogFiltersInQtForm) {
    // Each pair is a label and semicolon-separated patterns. The patterns follow the label in
    // brackets, separated by blanks, entries are joined by ";;", and "*.*" becomes "*".
    EXPECT_EQ(QtUserInterface::QtFilterText({{"List Files(*.txt,*.csv)", "*.txt;*.csv"}, {"ALL Files(*.*)", "*.*"}}),
              QStringLiteral("List Files(*.txt,*.csv) (*.txt *.csv);;ALL Files(*.*) (*)"));
}

}  // namespace
}  // namespace tarrabel
