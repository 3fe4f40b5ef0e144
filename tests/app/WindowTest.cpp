// Form1 on the offscreen platform: the working-mode switch, the picture panels,
// the clock and the file-dialog filters.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "TempFolder.h"
#include "app/Form1.h"

namespace tarrabel {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "app_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        state.MyPath = dir.path() + "/";
        form = std::make_unique<Form1>(state);
    }
    testing::TempFolder dir;
    MainState state;
    std::unique_ptr<Form1> form;
};

TEST_F(WindowTest, ModeChangeSwitchesButtonComboBoxesAndMenuChecks) {
    const QPalette app = QApplication::palette();
    form->ModeChange(kModeArchive);
    EXPECT_EQ(state.Kesp_MODE, kModeArchive);
    EXPECT_EQ(form->Btn_Start->text(), QStringLiteral("圧縮(&S)"));
    for (QComboBox* combo : {form->cmbArcMethod, form->cmbArcType}) {
        EXPECT_TRUE(combo->isEnabled());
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
    EXPECT_EQ(form->Btn_Start->text(), QStringLiteral("解凍(&S)"));
    EXPECT_TRUE(form->MnuModeExtract->isChecked());

    // The menu items drive the same switch.
    form->MnuModeArchive->trigger();
    EXPECT_EQ(state.Kesp_MODE, kModeArchive);
    EXPECT_TRUE(form->cmbArcType->isEnabled());
}

TEST_F(WindowTest, PicturePanelsFollowTheirClicks) {
    QLabel* panel4 = form->StatusPanel[4];
    form->StBarPicMkFldr();
    EXPECT_EQ(panel4->toolTip(), QStringLiteral("自動モード"));
    EXPECT_TRUE(panel4->pixmap().isNull());
    form->StatusBar1_PanelClick(4);
    EXPECT_EQ(panel4->toolTip(), QStringLiteral("ファイル名でフォルダを作成する"));
    EXPECT_FALSE(panel4->pixmap().isNull());
    EXPECT_EQ(state.settings().Int(keys::ExtractNormalFileNameFolder), 1);

    state.settings().Write(keys::GeneralDirectory, 5);
    form->StatusBar1_PanelClick(5);
    EXPECT_EQ(state.settings().Int(keys::GeneralDirectory), 5);
    EXPECT_EQ(form->StatusPanel[5]->toolTip(), QStringLiteral("書庫ファイル内のディレクトリを有効にする"));
    EXPECT_FALSE(form->StatusPanel[5]->pixmap().isNull());
}

TEST_F(WindowTest, ClockShowsOneSecondAfterOneSecond) {
    form->UserInterfaceObject().StartClock(Clock::now());
    QEventLoop loop;
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(form->StatusPanel[2]->text(), QStringLiteral("00:00:01"));
    form->UserInterfaceObject().StopClock();
    EXPECT_FALSE(form->Timer1.isActive());
}

TEST_F(WindowTest, FileDialogFiltersInQtForm) {
    EXPECT_EQ(QtUserInterface::QtFilterText({{"List Files(*.txt,*.csv)", "*.txt;*.csv"}, {"ALL Files(*.*)", "*.*"}}),
              QStringLiteral("List Files(*.txt,*.csv) (*.txt *.csv);;ALL Files(*.*) (*)"));
}

}  // namespace
}  // namespace tarrabel
