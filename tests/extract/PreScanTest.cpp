/*
 * Tests the pre-scan that checks each listed archive before extraction. It writes each problem to
 * Log.txt in the program folder, removes the failing entries from the request's list, and then
 * either asks whether to go on or stops. LogLines reads that log back: each scan adds a
 * "...Extract Start on" line, then one line per problem. The cases cover the line for each check
 * code, the disk-room check against a fixed destination, and the thousands grouping that panel 3
 * shows.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "extract/ExtractFixture.h"
#include "extract/PreScan.h"
#include "support/TempDir.h"

using namespace tarrabel;
using tarrabel::testing::ExtractFixture;
using tarrabel::testing::ReadFile;

namespace {

// Reads the whole log and splits it at newlines; a last line without a newline is still returned.
std::vector<std::string> LogLines(const ExtractFixture& fx) {
    std::vector<std::string> lines;
    std::string text = ReadFile(fx.folder + "Log.txt"), line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The missing and unsupported entries both count as errors and are dropped, while the good one
// stays. With the answer false, proceed is false. Problems go to the log and to the one continue
// question, never to message boxes.
TEST(PreScan, LogsEachProblemRemovesTheEntryAndAsks) {
    ExtractFixture fx;
    fx.AddComponent(Lib::Unlha);
    std::string missing = fx.work + "/old.lzh";
    fx.request.archives.push_back(missing);
    std::string good = fx.List("good.lzh");
    std::string other = fx.List("b.xyz");
    fx.ui.continueAnswers = {false};

    PreScanResult r = PreScanArchives(fx.context, fx.request.archives, false, "");
    EXPECT_EQ(r.errors, 2);
    EXPECT_FALSE(r.proceed);
    EXPECT_EQ(fx.request.archives, std::vector<std::string>{good});
    auto lines = LogLines(fx);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("...Extract Start on ", 0), 0u);
    // Only the length of the start line is checked, which fixes the timestamp's layout without
    // depending on the current time.
    EXPECT_EQ(lines[0].size(), std::string("...Extract Start on 2026/12/01 10:15:30").size());
    EXPECT_EQ(lines[1], missing + " is not Exist!!");
    EXPECT_EQ(lines[2], other + " is not Archive!");
    EXPECT_TRUE(fx.ui.messages.empty());
    ASSERT_EQ(fx.ui.continueQuestions.size(), 1u);
    EXPECT_EQ(fx.ui.continueQuestions[0].errors, 2);
    // The question text embeds the error count, here 2.
    EXPECT_EQ(ContinueQuestionText(2), "エラーが2あります。\n解凍を続行しますか？");
    // Which archives and why, shown with the question.
    EXPECT_EQ(fx.ui.continueQuestions[0].problems,
              (std::vector<std::string>{"old.lzh : ファイルが存在しません", "b.xyz : 書庫ではありません"}));
    // By the time the question is asked, the window has already been updated once with the
    // shortened list.
    EXPECT_EQ(fx.ui.continueQuestions[0].listChangesBefore, 1);  // the window shows the shortened list when asking
    EXPECT_EQ(fx.ui.panels[3], "");  // no fixed destination: no disk check

    // A second pre-scan appends to the same log.
    fx.ui.continueAnswers = {true};
    // A second scan on the shortened list finds no errors and proceeds. It appends a fourth line,
    // another start line, instead of replacing the log.
    r = PreScanArchives(fx.context, fx.request.archives, false, "");
    EXPECT_EQ(r.errors, 0);
    EXPECT_TRUE(r.proceed);
    auto again = LogLines(fx);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[3].rfind("...Extract Start on ", 0), 0u);
}

// Each case names one archive, the components present, the scripted answers and the exact log line
// expected. Expand puts the archive's path in place of {A} before the comparison, and every case
// must leave one error and an empty list.
TEST(PreScan, EachCheckCodeHasItsLine) {
    struct Case {
        const char* archive;
        std::vector<Lib> libs;
        std::vector<std::vector<std::string>> script;
        const char* line;  // {A}: the archive
    };
    const Case cases[] = {
        {"a.lzh", {}, {}, "{A} : Archiver DLL is not Exist!"},
        {"a.lzh", {Lib::Unlha}, {{"answer", "Unlha", "CheckArchive", "0"}}, "{A} is Abnormal Archive or Broken!"},
        {"a.zip", {Lib::UnZip}, {{"answer", "UnZip", "GetVersion", "80"}}, "UnZip32.DLL Version is low!"},
        {"a.yz1", {Lib::Yz1}, {{"answer", "Yz1", "CheckArchive", "2"}}, "{A} is protected by Password!(Yz1)"},
        {"a.xyz", {}, {}, "{A} is not Archive!"},
        {"s.exe", {Lib::Unlha}, {{"answer", "Unlha", "CheckArchive", "0"}},
         "{A} is not Self-Extracter EXE File Or don't have DLL!"},
        {"a.hki", {}, {}, "{A} : Internal Error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ExtractFixture fx;
        for (Lib lib : c.libs) fx.AddComponent(lib);
        for (const auto& line : c.script) fx.AddScript(line);
        std::string archive = fx.List(c.archive);
        PreScanResult r = PreScanArchives(fx.context, fx.request.archives, false, "");
        EXPECT_EQ(r.errors, 1);
        EXPECT_TRUE(fx.request.archives.empty());
        auto lines = LogLines(fx);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], fx.Expand(c.line, archive));
    }
}

// One entry of 2^60 bytes exceeds the room at the work folder. The scan stops with one error and
// no question or message, logs "Disk Size Error" and shows the grouped size in panel 3, while the
// archive itself stays listed.
TEST(PreScan, TooLittleRoomStopsWithoutAQuestion) {
    ExtractFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.Script({{"entry", "Unlha", "huge.bin", "1152921504606846976"}});  // 2^60 bytes
    fx.List("big.lzh");
    PreScanResult r = PreScanArchives(fx.context, fx.request.archives, true, fx.work);
    EXPECT_EQ(r.errors, 1);
    EXPECT_FALSE(r.proceed);
    EXPECT_TRUE(fx.ui.messages.empty());
    EXPECT_TRUE(fx.ui.continueQuestions.empty());
    EXPECT_EQ(LogLines(fx).back(), "Disk Size Error");
    EXPECT_EQ(fx.ui.panels[3], "1,152,921,504,606,846,976 Bytes");
    EXPECT_EQ(fx.request.archives.size(), 1u);  // the archive itself is fine
}

// An archive with no entries totals zero bytes, which FormatThousands renders as an empty string,
// so panel 3 reads " Bytes".
TEST(PreScan, RoomEnoughAndEmptyArchives) {
    ExtractFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.List("empty.lzh");
    PreScanResult r = PreScanArchives(fx.context, fx.request.archives, true, fx.work);
    EXPECT_EQ(r.errors, 0);
    EXPECT_TRUE(r.proceed);
    EXPECT_EQ(fx.ui.panels[3], " Bytes");
    // A destination whose file system cannot be found skips the disk check.
    r = PreScanArchives(fx.context, fx.request.archives, true, "/no/such/place/anywhere");
    EXPECT_TRUE(r.proceed);
}

TEST(PreScan, ThousandsGrouping) {
    // Zero gives an empty string rather than "0"; otherwise commas separate groups of three digits
    // counted from the right.
    EXPECT_EQ(FormatThousands(0), "");
    EXPECT_EQ(FormatThousands(999), "999");
    EXPECT_EQ(FormatThousands(1000), "1,000");
    EXPECT_EQ(FormatThousands(1234567), "1,234,567");
}

}  // namespace
