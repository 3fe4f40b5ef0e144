// The archiving options dialog: what it shows without a settings file, what OK
// stores and that Cancel stores nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "config/IniFile.h"
#include "config/PathHelpers.h"
#include "config/Settings.h"
#include "options/frmOptionArc.h"
#include "support/TempDir.h"

namespace tarrabel {
namespace {

// Tests the archiving options dialog, each test against its own temporary folder: what it shows
// without a settings file, what OK writes, how changed values come back, and that Cancel leaves
// the file alone. kDefaults drives two checks: the value each control shows, and the exact text OK
// must write. Shown turns any control into the text form that is stored, so both checks compare
// strings. Every test calls App first because Qt widgets need a QApplication. That QApplication is
// built once, on first use, is never deleted and is shared by all tests.
QApplication& App() {
    static int argc = 1;
    static char name[] = "options_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// Every control with the section, key and text it shows and stores without a file.
struct Expected {
    const char* control;
    const char* section;
    const char* key;
    const char* value;
};
// The row order sets the expected order of the written file. Sections come in the order they first
// appear, and keys in row order within their section.
const Expected kDefaults[] = {
    {"GENARC_chkUse7zip", "GENERAL_ARC", "Use7Zip", "0"},
    {"LZH_cmbArchiveLevel", "ARCHIVE_LZH", "ArchiveLevel", "lh5"},
    {"LZH_txtHuffmanBufferSize", "ARCHIVE_LZH", "HuffmanBufferSize", "16384"},
    {"ZIP_cmbArchiveLevel", "ARCHIVE_ZIP", "ArchiveLevel", "6"},
    {"ZIP_7z_cmbArchiveLevel", "ARCHIVE_ZIP", "ArchiveLevel_7z", "5"},
    {"ZIP_7z_cmbArchiveMethod", "ARCHIVE_ZIP", "ArchiveMethod_7z", "Deflate"},
    {"ZIP_7z_txtDeflateMem", "ARCHIVE_ZIP", "DeflateMem_7z", "32"},
    {"ZIP_7z_txtDeflatePass", "ARCHIVE_ZIP", "DeflatePass_7z", "1"},
    {"CAB_cmbArchiveType", "ARCHIVE_CAB", "ArchiveType", "MSZIP"},
    {"CAB_cmbLZXArchiveLevel", "ARCHIVE_CAB", "LZXArchiveLevel", "15"},
    {"SevenZIP_cmbArchiveLevel", "ARCHIVE_7Z", "ArchiveLevel", "5"},
    {"SevenZIP_chkSolid", "ARCHIVE_7Z", "SolidMode", "1"},
    {"SevenZIP_cmbFilter", "ARCHIVE_7Z", "Filter", "1"},
    {"SevenZIP_HeaderComp", "ARCHIVE_7Z", "HeaderComp", "1"},
    {"SevenZIP_CompleteHeaderComp", "ARCHIVE_7Z", "CompleteHeaderComp", "1"},
    {"GZ_cmbArchiveLevel", "ARCHIVE_GZ", "ArchiveLevel", "6"},
    {"BZ2_cmbArchiveLevel", "ARCHIVE_BZ2", "ArchiveLevel", "9"},
    {"BZA_cmbArchiveLevel", "ARCHIVE_BZA", "ArchiveLevel", "9"},
    {"GZA_cmbArchiveLevel", "ARCHIVE_GZA", "ArchiveLevel", "9"},
    {"BH_cmbArchiveLevel", "ARCHIVE_BH", "ArchiveLevel", "deflate/normal"},
    {"RK_cmbArchiveLevel", "ARCHIVE_RK", "ArchiveLevel", "mn1"},
    {"RK_cmbWAVArchiveLevel", "ARCHIVE_RK", "WAVArchiveLevel", "mwn"},
    {"YZ2_txtBufferSize", "ARCHIVE_YZ2", "BufferSize", "8"},
    {"YZ2_chkPPM", "ARCHIVE_YZ2", "PPM", "0"},
    {"PAQAR_cmbArchiveLevel", "ARCHIVE_PAQAR", "ArchiveLevel", "2"},
};

// Checkboxes map to "1" or "0", as the file stores them. Any other control type gives "?", which
// fails the comparison instead of crashing.
std::string Shown(QWidget* control) {
    if (auto* check = qobject_cast<QCheckBox*>(control)) return check->isChecked() ? "1" : "0";
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text().toStdString();
    return "?";
}

// Returns the settings file's text from the given folder. The result of ReadWholeFile is not
// checked.
std::string Ini(const testing::TempDir& dir) {
    std::string text;
    ReadWholeFile(dir.slash() + kSettingsFile, text);
    return text;
}

TEST(frmOptionArc, FourteenTabsAndTheDefaultsWithoutAFile) {
    App();
    testing::TempDir dir;
    frmOptionArc dialog(dir.slash());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Option-Archive-"));
    // ASSERT stops the test before the loop below indexes 14 captions when the count differs.
    ASSERT_EQ(dialog.TabStrip1->count(), 14);
    const char* captions[] = {"圧縮", "LZH", "ZIP", "ZIP(7zip.dll)", "CAB", "7ZIP", "GZ",
                              "BZ2",  "BZA", "GZA", "BH",  "RK",           "YZ2", "PAQAR"};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(dialog.TabStrip1->tabText(i).toStdString(), captions[i]);
    for (const Expected& e : kDefaults) {
        QWidget* control = dialog.Control(QString::fromLatin1(e.control));
        // ASSERT halts the test before Shown is given a null pointer. Streaming the name shows
        // which row failed.
        ASSERT_NE(control, nullptr) << e.control;
        EXPECT_EQ(Shown(control), e.value) << e.control;
    }
}

TEST(frmOptionArc, OkWritesExactlyTheTableInItsOrder) {
    App();
    testing::TempDir dir;
    frmOptionArc dialog(dir.slash());
    // Clicking the button with the mouse also covers its signal wiring. Later tests call
    // Btn_OK_Click directly.
    QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
    std::string expected;
    std::string section;
    // One line per key, sections in their first appearance's order (GENERAL_ARC first, PAQAR last).
    std::vector<std::string> order;
    // The table yields 13 sections, GENERAL_ARC first and ARCHIVE_PAQAR last. ARCHIVE_ZIP, for
    // example, expands to
    // "[ARCHIVE_ZIP]\nArchiveLevel=6\nArchiveLevel_7z=5\nArchiveMethod_7z=Deflate\nDeflateMem_7z=32\nDeflatePass_7z=1\n".
    for (const Expected& e : kDefaults)
        if (std::find(order.begin(), order.end(), e.section) == order.end()) order.push_back(e.section);
    for (const std::string& s : order) {
        expected += "[" + s + "]\n";
        for (const Expected& e : kDefaults)
            if (s == e.section) expected += std::string(e.key) + "=" + e.value + "\n";
    }
    std::string written = Ini(dir);
    // Line ends as the settings file writes them.
    std::string normalized;
    // Dropping carriage returns lets CRLF and LF files compare alike.
    for (char c : written)
        if (c != '\r') normalized += c;
    std::string compact;
    // Blank lines are dropped, so spacing between sections doesn't matter. For a last line without
    // '\n', find gives npos, substr takes the rest, and start jumps to the size, which ends the
    // loop.
    for (size_t start = 0; start < normalized.size();) {
        size_t end = normalized.find('\n', start);
        std::string line = normalized.substr(start, end - start);
        if (!line.empty()) compact += line + "\n";
        start = end == std::string::npos ? normalized.size() : end + 1;
    }
    EXPECT_EQ(compact, expected);
    // OK must close the dialog as accepted, not just write the file.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(frmOptionArc, ChangedValuesAreStoredAndShownNextTime) {
    App();
    testing::TempDir dir;
    {
        // The inner scope destroys the dialog before Settings reads the file back.
        frmOptionArc dialog(dir.slash());
        static_cast<QComboBox*>(dialog.Control("LZH_cmbArchiveLevel"))->setCurrentText("Auto");
        static_cast<QLineEdit*>(dialog.Control("ZIP_7z_txtDeflateMem"))->setText("99");  // stored as typed
        static_cast<QCheckBox*>(dialog.Control("SevenZIP_chkSolid"))->setChecked(false);
        static_cast<QCheckBox*>(dialog.Control("GENARC_chkUse7zip"))->setChecked(true);
        static_cast<QComboBox*>(dialog.Control("CAB_cmbArchiveType"))->setCurrentText("LZX");
        dialog.Btn_OK_Click();
    }
    Settings settings(dir.slash());
    EXPECT_EQ(settings.Text(keys::LzhArchiveLevel), "Auto");
    EXPECT_EQ(settings.Int(keys::ZipDeflateMem7z), 99);
    EXPECT_EQ(settings.Int(keys::SevenZSolidMode), 0);
    EXPECT_EQ(settings.Int(keys::GeneralArcUse7Zip), 1);
    EXPECT_EQ(settings.Int(keys::GeneralUse7Zip), 0);  // the extraction key of the same name is another section's
    // A new dialog on the same folder must show the stored values. "LZX" must be shown even though
    // it was not checked through Settings.
    frmOptionArc again(dir.slash());
    EXPECT_EQ(Shown(again.Control("LZH_cmbArchiveLevel")), "Auto");
    EXPECT_EQ(Shown(again.Control("CAB_cmbArchiveType")), "LZX");
    EXPECT_EQ(Shown(again.Control("SevenZIP_chkSolid")), "0");
}

TEST(frmOptionArc, AHandWrittenValueOutsideTheChoicesIsKept) {
    App();
    testing::TempDir dir;
    Settings settings(dir.slash());
    // Both values are written before the dialog exists. OK must then write them back unchanged,
    // not replace them with one of the combo's choices.
    settings.Write(keys::LzhArchiveLevel, "lh2");
    settings.Write(keys::GzArchiveLevel, "0");
    frmOptionArc dialog(dir.slash());
    EXPECT_EQ(Shown(dialog.Control("LZH_cmbArchiveLevel")), "lh2");
    EXPECT_EQ(Shown(dialog.Control("GZ_cmbArchiveLevel")), "0");
    dialog.Btn_OK_Click();
    // The same Settings object reads back what the dialog's OK wrote.
    EXPECT_EQ(settings.Text(keys::LzhArchiveLevel), "lh2");
    EXPECT_EQ(settings.Text(keys::GzArchiveLevel), "0");
}

TEST(frmOptionArc, CancelWritesNothing) {
    App();
    testing::TempDir dir;
    {
        frmOptionArc dialog(dir.slash());
        static_cast<QComboBox*>(dialog.Control("ZIP_cmbArchiveLevel"))->setCurrentText("9");
        QTest::mouseClick(dialog.Btn_Cancel, Qt::LeftButton);
        // A mouse click on Cancel must close the dialog as rejected.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // A cancel with no settings file must not create one.
    EXPECT_FALSE(std::filesystem::exists(dir.slash() + kSettingsFile));
    // Next, an existing file is compared byte for byte before and after a second cancel. That
    // cancel is made through Btn_Cancel_Click directly.
    Settings(dir.slash()).Write(keys::ZipArchiveLevel, "3");
    const std::string before = Ini(dir);
    {
        frmOptionArc dialog(dir.slash());
        static_cast<QComboBox*>(dialog.Control("ZIP_cmbArchiveLevel"))->setCurrentText("9");
        dialog.Btn_Cancel_Click();
    }
    EXPECT_EQ(Ini(dir), before);
}

}  // namespace
}  // namespace tarrabel
