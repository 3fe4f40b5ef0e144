// ARJ and ACE archives through the whole engine: the command-table rows reach
// unarj32j.so, unace32.so and unacev2.so, which run the arj and unace programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ProgramRunner.h"
#include "archivers/ArchiverLibrary.h"
#include "archivers/DllStatus.h"
#include "extract/ExtractAll.h"
#include "support/AceArchiveWriter.h"
#include "support/FakeUserInterface.h"
#include "support/TempDir.h"

using namespace tarrabel;
using tarrabel::testing::FakeUserInterface;
using tarrabel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so a missing
// extracted file fails the comparison instead of stopping the test.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProgramFormats : public ::testing::Test {
protected:
    // The home folder is a fresh temporary one, so the settings written here and in each test
    // start from nothing. Detection runs only after the paths and the fake interface are in the
    // context, and PresentAfterDetection checks that it sets the presence flags.
    void SetUp() override {
        context.MyPath = home.slash();
        context.BinPath = std::string(TARRABEL_BIN_DIR) + "/";
        context.ui = &ui;
        LoadArchiverDLLStatus(context);
        // With "1" each archive goes into a folder named after it, so x.arj lands in work/x and
        // y.ace in work/y, as the tests below read.
        context.settings().Write(keys::ExtractNormalFileNameFolder, "1");
    }
    // Libraries loaded by detection or extraction are unloaded, so the next test loads them
    // afresh.
    void TearDown() override { ArchiverLibraries::UnloadAll(); }

    // a.txt and sub/b.txt, made by the arj program.
    std::string MakeArj(const std::string& name) {
        // The files are written under a separate source folder, and arj runs there, so the archive
        // stores the relative names a.txt and sub/b.txt. The source is removed afterwards and only
        // the archive stays in work.
        std::string source = work.Folder("arj-source");
        work.Write("arj-source/a.txt", "arj a");
        work.Write("arj-source/sub/b.txt", "arj b");
        component::ProgramRun run = component::RunProgram(component::FindProgram("arj"),
                                                          {"a", "-y", work / name, "a.txt", "sub/b.txt"}, source);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        fs::remove_all(source);
        return work / name;
    }
    std::string MakeAce(const std::string& name) {
        // The entries are stored uncompressed and the second name uses a backslash, yet the tests
        // expect it to come out as sub/b.txt.
        return work.Write(name, tarrabel::testing::MakeStoredAce({{"a.txt", "ace a"}, {"sub\\b.txt", "ace b"}}));
    }

    TempDir home, work;
    FakeUserInterface ui;
    EngineContext context;
    std::vector<std::string> archives;

    // Returns how many archives were extracted; the Normal profile reads the ExtractNormal
    // settings written by the tests.
    int Extract() { return ExtractAll(context, archives, SettingsProfile::Normal, false, ""); }
};

TEST_F(ProgramFormats, PresentAfterDetection) {
    EXPECT_TRUE(context.presence.IsUnARJ32);
    EXPECT_TRUE(context.presence.IsUnACE32);
    EXPECT_TRUE(context.presence.IsUnACEV2);
}

// Each ACE row of the table: UNACE32 when asked for with confirmation on,
// UNACEV2 otherwise; ARJ with and without confirmation.
TEST_F(ProgramFormats, EachRowExtractsIntoAFolderNamedAfterTheArchive) {
    struct Case {
        const char* useUnace32;
        const char* overWrite;
    };
    // All four combinations of the two settings, each over the same pair of archives.
    for (const Case& c : {Case{"1", "1"}, Case{"0", "1"}, Case{"1", "0"}, Case{"0", "0"}}) {
        SCOPED_TRACE(std::string("UseUNACE32=") + c.useUnace32 + " OverWrite=" + c.overWrite);
        context.settings().Write(keys::GeneralUseUNACE32, c.useUnace32);
        context.settings().Write(keys::ExtractNormalOverWrite, c.overWrite);
        // Both archives are made again each round, and the output folders are removed at the end
        // of each round, so no file is ever replaced and no overwrite answer is needed.
        archives = {MakeArj("x.arj"), MakeAce("y.ace")};
        EXPECT_EQ(Extract(), 2) << ::testing::PrintToString(ui.MessageTexts());
        EXPECT_EQ(Read(work / "x/a.txt"), "arj a");
        EXPECT_EQ(Read(work / "x/sub/b.txt"), "arj b");
        EXPECT_EQ(Read(work / "y/a.txt"), "ace a");
        EXPECT_EQ(Read(work / "y/sub/b.txt"), "ace b");
        fs::remove_all(work / "x");
        fs::remove_all(work / "y");
    }
}

TEST_F(ProgramFormats, FlatAndConfirmedReplacement) {
    // With GeneralDirectory on, sub/b.txt comes out flat as x/b.txt, as the last read checks.
    context.settings().Write(keys::GeneralDirectory, "1");
    context.settings().Write(keys::ExtractNormalOverWrite, "1");
    context.settings().Write(keys::GeneralUseUNACE32, "1");
    // Only a.txt exists beforehand, so exactly one question is expected, and the single Yes lets
    // it be replaced.
    work.Write("x/a.txt", "old");
    ui.overwriteAnswers = {OverwriteAnswer::Yes};
    archives = {MakeArj("x.arj")};
    EXPECT_EQ(Extract(), 1);
    EXPECT_EQ(Read(work / "x/a.txt"), "arj a");
    EXPECT_EQ(Read(work / "x/b.txt"), "arj b");
    ASSERT_EQ(ui.overwriteQuestions.size(), 1u);
    EXPECT_EQ(ui.overwriteQuestions[0].path, work / "x/a.txt");
}

// The ACE row of UNACEV2 replaces without asking when confirmation is off and
// asks the user when it is on, as the other rows do.
TEST_F(ProgramFormats, SecondAceLibraryFollowsTheOverwriteSetting) {
    work.Write("y/a.txt", "old");
    context.settings().Write(keys::ExtractNormalOverWrite, "0");
    archives = {MakeAce("y.ace")};
    EXPECT_EQ(Extract(), 1);
    EXPECT_EQ(Read(work / "y/a.txt"), "ace a");
    EXPECT_TRUE(ui.overwriteQuestions.empty());

    // The first extraction left both y/a.txt and y/sub/b.txt in place, so two files now clash and
    // two No answers are queued.
    work.Write("y/a.txt", "old");
    context.settings().Write(keys::ExtractNormalOverWrite, "1");
    ui.overwriteAnswers = {OverwriteAnswer::No, OverwriteAnswer::No};
    archives = {MakeAce("y.ace")};
    EXPECT_EQ(Extract(), 1);
    EXPECT_EQ(Read(work / "y/a.txt"), "old");
    ASSERT_EQ(ui.overwriteQuestions.size(), 2u);  // a.txt and sub/b.txt
    EXPECT_EQ(ui.overwriteQuestions[0].path, work / "y/a.txt");
    // Five is the length of "ace a", the content about to be written.
    EXPECT_EQ(ui.overwriteQuestions[0].incoming.size, std::optional<std::uint64_t>(5));  // "ace a", as unace wrote it
}

}  // namespace
