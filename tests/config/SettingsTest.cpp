/*
 * Checks the INI-backed settings store from the outside. A table of file contents pins down
 * section and key lookup, trimming, quoting, integer parsing and legacy-encoded files. Further
 * tests cover the truncation of long texts, how writes edit an existing file, the key table's
 * defaults, and writers running in killed or concurrent processes. Every test builds its Settings
 * on a fresh temporary folder, so the only files read are the ones the test wrote.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/Settings.h"
#include "config/TextEncoding.h"
#include "support/TempDir.h"

using namespace tarrabel;
using tarrabel::testing::ReadFile;
using tarrabel::testing::TempDir;

namespace {

// One row of the read table, checked three ways: as text with a default, as an integer with a
// default, and as plain text.
struct ReadCase {
    const char* name;
    const char* file;  // content of KespArc.ini; nullptr: no file
    const char* section;
    const char* key;
    const char* expectedText;  // GetIniStringDef with default "DEF"
    int expectedInt;           // GetIniIntDef with default 25
};

// An expectedText of "DEF" together with an expectedInt of 25 marks a row whose key is absent, so
// both defaults come back. Rows whose value has no leading digits expect 0, not 25.
const ReadCase kReadCases[] = {
    {"no file gives defaults", nullptr, "GENERAL", "Use7Zip", "DEF", 25},
    {"names compare without case", "[general]\nuse7zip=1\n", "GENERAL", "Use7Zip", "1", 1},
    {"blanks around the value go", "[A]\nk =   spaced value  \n", "A", "k", "spaced value", 0},
    {"one pair of quotes goes", "[A]\nk=\"  quoted  \"\n", "A", "k", "  quoted  ", 0},
    {"a lone quote stays", "[A]\nk=\"open\n", "A", "k", "\"open", 0},
    {"empty value is not absent", "[A]\nk=\n", "A", "k", "", 0},
    {"absent key in present section", "[A]\nother=1\n", "A", "k", "DEF", 25},
    {"key of another section", "[B]\nk=7\n[A]\nx=1\n", "A", "k", "DEF", 25},
    {"leading digits only", "[A]\nk=42abc\n", "A", "k", "42abc", 42},
    {"no digits reads 0", "[A]\nk=ab\n", "A", "k", "ab", 0},
    {"stored 0 is not the default", "[A]\nk=0\n", "A", "k", "0", 0},
    {"negative positions", "[A]\nk=-1200\n", "A", "k", "-1200", -1200},
    {"16-bit wrap", "[A]\nk=70000\n", "A", "k", "70000", 4464},
    {"first of two equal keys wins", "[A]\nk=1\nK=2\n", "A", "k", "1", 1},
    {"CRLF line ends", "[A]\r\nk=5\r\n", "A", "k", "5", 5},
    {"value holding '='", "[A]\nk=a=b\n", "A", "k", "a=b", 0},
    {"UTF-8 Japanese text", "[GENERAL]\nAlwaysPath=/home/太郎/解凍先\n", "GENERAL", "AlwaysPath",
     "/home/太郎/解凍先", 0},
    // Written on Japanese Windows: CP932 bytes for "/home/太郎/解凍先".
    {"CP932 file", "[GENERAL]\nAlwaysPath=/home/\x91\xbe\x98\x59/\x89\xf0\x93\x80\x90\xe6\n", "GENERAL",
     "AlwaysPath", "/home/太郎/解凍先", 0},
};

class SettingsReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReadTest, ReadsAsStored) {
    const ReadCase& c = GetParam();
    TempDir dir;
    // Without file content the folder stays empty, which is how the first row tests reading with
    // no file at all.
    if (c.file) dir.Write(kSettingsFile, c.file);
    Settings s(dir.slash());
    EXPECT_EQ(s.GetIniStringDef(kSettingsFile, c.section, c.key, "DEF"), c.expectedText);
    EXPECT_EQ(s.GetIniIntDef(kSettingsFile, c.section, c.key, 25), c.expectedInt);
    // GetIniString has no default, so for an absent key it must give the empty string. The "DEF"
    // rows are exactly the absent ones, so "DEF" maps to "".
    std::string plain = c.expectedText == std::string("DEF") ? "" : c.expectedText;
    EXPECT_EQ(s.GetIniString(kSettingsFile, c.section, c.key), plain);
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_';
// for example "16-bit wrap" becomes "16_bit_wrap".
INSTANTIATE_TEST_SUITE_P(Table, SettingsReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // The cast keeps isalnum defined for bytes above 127, which a plain
                             // char would pass in as negative.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Settings, TextsReadBackCutTo255CharactersNeverInsideOne) {
    TempDir dir;
    Settings s(dir.slash());
    std::string ascii(300, 'a');
    std::string japanese;
    // Each "解" is three bytes of UTF-8, so the stored value is 300 characters and 900 bytes.
    for (int i = 0; i < 300; ++i) japanese += "解";
    s.WriteIniValue(kSettingsFile, "A", "ascii", ascii);
    s.WriteIniValue(kSettingsFile, "A", "jp", japanese);
    // The 300 ASCII characters come back as the first 255.
    EXPECT_EQ(s.GetIniString(kSettingsFile, "A", "ascii"), std::string(255, 'a'));
    std::string cut = s.GetIniString(kSettingsFile, "A", "jp");
    // 255 characters of three bytes each make 765 bytes: the cut falls on a character boundary,
    // not at byte 255.
    EXPECT_EQ(cut.size(), 255u * 3);
    EXPECT_TRUE(IsValidUtf8(cut));
}

TEST(Settings, WritesCreateReplaceAndKeepOtherLines) {
    TempDir dir;
    std::string path = dir.Write(kSettingsFile, "; kept comment\n[GENERAL]\nUse7ZIP=0\nSORT=2\n\n[E-Mail]\nPort=25\n");
    Settings s(dir.slash());
    s.WriteIniValue(kSettingsFile, "general", "use7zip", "1");  // replaces the key spelled otherwise
    s.WriteIniValue(kSettingsFile, "GENERAL", "OpenFolder", "1");  // new key in the section
    s.WriteIniValue(kSettingsFile, "DDMODE", "TargetPath", "/tmp/x y");  // new section
    s.WriteIniValue(kSettingsFile, "GENERAL", "AlwaysPath", "line1\nline2");  // stays one line
    // The expected text shows the editing rules. Comment lines stay. Replaced keys keep their
    // stored spelling. New keys follow the section's last key, before the blank line that
    // separates sections. A new section is appended after a blank line. A newline inside a value
    // becomes a space.
    EXPECT_EQ(ReadFile(path),
              "; kept comment\n[GENERAL]\nUse7ZIP=1\nSORT=2\nOpenFolder=1\nAlwaysPath=line1 line2\n\n"
              "[E-Mail]\nPort=25\n\n[DDMODE]\nTargetPath=/tmp/x y\n");
    // Int reads the same file through the key table, so it sees the value just replaced.
    EXPECT_EQ(s.Int(keys::GeneralUse7Zip), 1);
    EXPECT_EQ(s.Int(keys::MailTimeOut), 120);  // the table's default
}

TEST(Settings, CreatesTheFileOnFirstWrite) {
    TempDir dir;
    Settings s(dir.slash());
    // Write goes through the key table, which gives the section and key names seen in the new
    // file.
    s.Write(keys::ExtractNormalFileNameFolder, 2);
    EXPECT_EQ(ReadFile(dir / kSettingsFile), "[EXTRACT_NORMAL]\nFileNameFolder=2\n");
}

TEST(Settings, EveryTableKeyHasItsDefaultWithoutAFile) {
    TempDir dir;
    Settings s(dir.slash());
    // Integer defaults are compared with the atoi of the table's text, so each integer key keeps
    // its default as text.
    for (const SettingKey& k : AllSettingKeys()) {
        if (k.kind == SettingKind::Text)
            EXPECT_EQ(s.Text(k), k.defaultValue) << k.section << "/" << k.key;
        else
            EXPECT_EQ(s.Int(k), std::atoi(k.defaultValue)) << k.section << "/" << k.key;
    }
    EXPECT_EQ(s.Int(keys::MailPort), 25);
    EXPECT_EQ(s.Text(keys::LzhArchiveLevel), "lh5");
}

// A writer killed at any moment leaves the old or the new file, never a torn one.
TEST(Settings, AKilledWriterNeverLeavesAHalfWrittenFile) {
    TempDir dir;
    Settings s(dir.slash());
    // A 1 MiB value makes each write last long enough for the kill to land in the middle of one.
    const std::string big(1 << 20, 'x');
    // The marker is written first and is never rewritten, so every state of the file must still
    // begin with it.
    s.WriteIniValue(kSettingsFile, "A", "marker", "old");
    for (int round = 0; round < 30; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child rewrites the big value forever and never leaves this loop. Only the
            // parent's SIGKILL ends it.
            for (;;) s.WriteIniValue(kSettingsFile, "A", "big", big + std::to_string(round));
        }
        // The kill delay grows by 300 µs each round, from 500 µs up to 9200 µs in round 29, so the
        // kill hits different moments of a write.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + round * 300));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::string content = ReadFile(dir / kSettingsFile);
        // rfind with position 0 is a starts-with test: the marker's section must open the file.
        ASSERT_EQ(content.rfind("[A]\nmarker=old\n", 0), 0u) << "round " << round;
        // A torn file would most likely end in the middle of the big value rather than on a line
        // end.
        ASSERT_EQ(content.back(), '\n') << "round " << round;
        EXPECT_EQ(s.GetIniString(kSettingsFile, "A", "marker"), "old");
    }
}

TEST(Settings, TwoProcessesWritingDifferentKeysKeepBoth) {
    TempDir dir;
    Settings s(dir.slash());
    constexpr int kKeys = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        // The second fork happens after the first child has left through _exit, so only the parent
        // forks twice.
        if (children[c] == 0) {
            for (int i = 0; i < kKeys; ++i)
                s.WriteIniValue(kSettingsFile, "SHARED", "p" + std::to_string(c) + "_" + std::to_string(i),
                                std::to_string(i));
            // _exit skips the atexit and test-framework teardown that a normal return would run in
            // the child.
            _exit(0);
        }
    }
    for (pid_t p : children) waitpid(p, nullptr, 0);
    // All 80 keys must be present, so neither process overwrote the file with a version that
    // lacked the other's keys.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(s.GetIniInt(kSettingsFile, "SHARED", "p" + std::to_string(c) + "_" + std::to_string(i)), i);
}

}  // namespace

namespace {

TEST(Settings, SeveralValuesGoInOrderInOneWrite) {
    TempDir dir;
    Settings s(dir.slash());
    s.WriteIniValue(kDllStatusFile, "DLLSTATUS", "UNLHA32", "False");
    // "unlha32" replaces the stored "UNLHA32" and keeps its spelling. The new key and the new
    // section follow in the order given.
    s.WriteIniValues(kDllStatusFile, {{"DLLSTATUS", "unlha32", "True"},
                                      {"DLLSTATUS", "UNZIP32", "True"},
                                      {"VALUE", "VERSION", "128"}});
    EXPECT_EQ(ReadFile(dir / kDllStatusFile), "[DLLSTATUS]\nUNLHA32=True\nUNZIP32=True\n\n[VALUE]\nVERSION=128\n");
}

}  // namespace
