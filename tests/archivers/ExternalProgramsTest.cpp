// Starting programs and reading the listings, checks and versions of yz2dec and rk,
// with the recording program standing in for them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "archivers/ExternalPrograms.h"
#include "config/PathHelpers.h"
#include "tests/support/ProgramFolder.h"

namespace tarrabel {
namespace {

using testing::ProgramFolder;
using testing::ScriptLine;

// Each test gets a fresh ProgramFolder and its own copy of the recording program, named "prog", in
// a folder whose name holds a blank. A path that is passed on to a shell without quoting would
// split at that blank.
class RunnerTest : public ::testing::Test {
protected:
    // fx.File creates the file it names, so "my tools" exists before copy_file runs; copy_file
    // does not create missing folders. The trailing slash lets toolFolder + "prog" form a full
    // path.
    RunnerTest() {
        // A program in a folder whose name holds a blank, named without quotes.
        toolFolder = GetFolderPart(fx.File("my tools/.keep")) + "/";
        std::filesystem::copy_file(std::string(TARRABEL_RECORDER_DIR) + "/recorder-program", toolFolder + "prog");
    }
    ProgramFolder fx;
    std::string toolFolder;
};

// If Run went through a shell, the third word would delete the victim file, and the $(...) or
// backtick words would create the marker. The recorder logs its own name and then each argument as
// one field, so an intact log line shows that every word arrived unsplit and unexpanded.
TEST_F(RunnerTest, ArgumentsReachTheProgramAsWordsAndNeverAsShellCode) {
    std::string victim = fx.File("victim.txt");
    std::string marker = GetFolderPart(victim) + "/marker";
    const std::vector<std::string> argv = {toolFolder + "prog", "-x", "file; rm -f " + victim, "$(touch " + marker + ")",
                                           "`touch", marker + "`"};
    cExecute runner(&fx.ui);
    // With true, Run returns only after the program has ended, so ExitCode is valid right after
    // it.
    ASSERT_TRUE(runner.Run(argv, true));
    EXPECT_EQ(runner.ExitCode(), 0);
    std::vector<ScriptLine> log = fx.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (ScriptLine{"program", "prog", "-x", "file; rm -f " + victim, "$(touch " + marker + ")",
                                  "`touch", marker + "`"}));
    EXPECT_TRUE(FileExists(victim));
    EXPECT_FALSE(PathExists(marker));
}

// During a 450 ms sleep the UI must be asked about a cancel at least three times. The wait
// therefore polls repeatedly instead of asking once when the program ends.
TEST_F(RunnerTest, WaitingLooksForACancelAndReportsTheExitCode) {
    fx.Script({{"sleep", "prog", "450"}, {"exit", "prog", "3"}});
    cExecute runner(&fx.ui);
    ASSERT_TRUE(runner.Run({toolFolder + "prog", "a"}, true));
    EXPECT_EQ(runner.ExitCode(), 3);
    EXPECT_GE(fx.ui.cancelChecks, 3);  // the wait looks for a cancel while it waits
}

// The UI answers false every time but calls Terminate on its second check. The wait can therefore
// end only because the program was killed, not because of a cancel.
TEST_F(RunnerTest, TerminateEndsTheWait) {
    struct TerminatingUi : testing::FakeUserInterface {
        cExecute* runner = nullptr;
        bool CancelRequested() override {
            if (++cancelChecks == 2) runner->Terminate();
            return false;
        }
    } ui;
    fx.Script({{"sleep", "prog", "5000"}});
    cExecute runner(&ui);
    // The runner can only be linked after it is built, because cExecute takes the UI in its
    // constructor. This must happen before Run, or the second check would dereference a null
    // pointer.
    ui.runner = &runner;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runner.Run({toolFolder + "prog"}, true));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // A program that was terminated reports -1 instead of an exit status.
    EXPECT_EQ(runner.ExitCode(), -1);
}

// TARRABEL_OPEN_WITH points OpenWithDesktop at a recorder copy named "opener". That opener sleeps
// 3 s, yet the call must return within 1 s, so the opener is started and not waited for.
TEST_F(RunnerTest, FoldersAndDocumentsGoToTheDesktopOpener) {
    std::filesystem::copy_file(std::string(TARRABEL_RECORDER_DIR) + "/recorder-program", fx.folder + "opener");
    ::setenv("TARRABEL_OPEN_WITH", (fx.folder + "opener").c_str(), 1);
    fx.Script({{"sleep", "opener", "3000"}});
    std::string folder = toolFolder + "sub folder";
    std::filesystem::create_directories(folder);

    cExecute runner(&fx.ui);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(runner.OpenWithDesktop(folder));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));  // no wait
    std::string document = fx.File("read me.txt");
    EXPECT_TRUE(runner.OpenWithDesktop(document));  // with a blank
    // The openers run on their own, so the log is polled for up to 50 × 50 ms = 2.5 s until both
    // lines appear.
    for (int i = 0; i < 50 && fx.Log().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::unsetenv("TARRABEL_OPEN_WITH");
    auto log = fx.Log();
    // The two detached openers may log in either order, so the lines are sorted before they are
    // compared.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<ScriptLine>{{"program", "opener", folder}, {"program", "opener", document}}));
}

// Run fails both for a program that does not exist and for an empty argument list. OpenWithDesktop
// fails for a path that does not exist and for an empty one, without starting the opener.
TEST_F(RunnerTest, NothingToStart) {
    cExecute runner(&fx.ui);
    EXPECT_FALSE(runner.Run({toolFolder + "missing program", "-x"}, true));
    EXPECT_FALSE(runner.Run({}, true));
    EXPECT_FALSE(runner.OpenWithDesktop(toolFolder + "missing document.txt"));
    EXPECT_FALSE(runner.OpenWithDesktop(""));
}

// In these scripts the third field names the first argument a line answers to, and "*" matches any
// argument. Both output lines therefore go to the run with "-v", and the exit line makes it end
// with 2.
TEST_F(RunnerTest, RunShellCommandCapturesOutputInTheTmpFolder) {
    fx.Script({{"output", "prog", "-v", "first line"}, {"output", "prog", "*", "second\tline"}, {"exit", "prog", "2"}});
    int exitCode = 0;
    // The output file is the given name inside the program folder's tmp folder. "a b; c" must
    // reach the program as one word, as the log check below shows.
    std::string output = RunShellCommand(fx.context, toolFolder + "prog", {"-v", "a b; c"}, "prog.out", &exitCode);
    EXPECT_EQ(output, fx.folder + "tmp/prog.out");
    EXPECT_EQ(testing::ReadFile(output), "first line\nsecond\tline\n");
    EXPECT_EQ(exitCode, 2);
    EXPECT_EQ(fx.Log().at(0), (ScriptLine{"program", "prog", "-v", "a b; c"}));

    // A program that cannot be started gives an empty path and an exit code of -1.
    EXPECT_EQ(RunShellCommand(fx.context, toolFolder + "missing", {}, "prog.out", &exitCode), "");
    EXPECT_EQ(exitCode, -1);
    EXPECT_FALSE(PathExists(output));  // the previous output is never taken for the new one
}

// Listings: seven header lines, entry lines, the end marker.
std::vector<ScriptLine> Yz2DecListing(bool endMarker) {
    std::vector<ScriptLine> lines;
    auto out = [&](const std::string& text) { lines.push_back({"output", "yz2dec", "-l", text}); };
    out("yz2dec stand-in");
    out("");
    out("yz2dec : 0.12 beta (2004/01/01)");
    out("Archive: x");
    out("");
    out(" No  Date       Time  Size          Name");
    out("---- ---------- ----- ------------- ----");
    out("0001 2004/01/02 12:00 1,234 dir/a.txt");
    // A comma-grouped size above 4 GiB must come out as 5000000000, and the name must keep its
    // inner blank.
    out("0002 2004/01/02 12:00 5,000,000,000 dir/big name.bin");
    if (endMarker) out("--- Normal end ---");
    // This line follows the end marker and must not become an entry; the test expects exactly two.
    out("trailer");
    return lines;
}

// The first seven lines are header: the title, five "header" lines and the dashes. Each entry line
// has its size right-aligned in the first ten characters and its name from index 29. The dashed
// footer and the "Finished." line are not entries.
std::vector<ScriptLine> RkListing() {
    std::vector<ScriptLine> lines;
    auto out = [&](const std::string& text) { lines.push_back({"output", "rk", "-va", text}); };
    out("RK stand-in");
    for (int i = 0; i < 5; ++i) out("header");
    out("---------- ---------- ----- -------");
    out("      1234 packed      ratio dir/a.txt");
    out("5000000000 packed      ratio b c.txt");
    out("  -------                    -------");
    out("Finished.  2 files");
    return lines;
}

// Clears any earlier script, then appends the listing's lines one by one in order.
void UseScript(ProgramFolder& fx, const std::vector<ScriptLine>& lines) {
    fx.Script({});
    for (const auto& line : lines) fx.AddScript(line);
}

// FindNext returns 0 for each matching entry; any other value ends the loop. The default pattern
// "*" takes every entry.
std::vector<std::pair<std::string, std::uint64_t>> ReadAll(ProgramListing& listing, const std::string& pattern = "*") {
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    ListingEntry entry;
    while (listing.FindNext(pattern, entry) == 0) entries.emplace_back(entry.name, entry.originalSize);
    return entries;
}

TEST(ProgramListingTest, Yz2DecEntriesUntilTheEndMarker) {
    ProgramFolder fx;
    fx.AddProgram("yz2dec");
    UseScript(fx, Yz2DecListing(true));
    std::string archive = fx.File("a b.yz2");
    // The archive name holds a blank and must still reach yz2dec as one argument, as the log check
    // shows.
    ProgramListing listing(fx.context, ListingProgram::Yz2Dec, archive);
    ASSERT_TRUE(listing.IsOpen());
    EXPECT_EQ(ReadAll(listing), (std::vector<std::pair<std::string, std::uint64_t>>{
                                    {"dir/a.txt", 1234}, {"dir/big name.bin", 5000000000ull}}));
    EXPECT_EQ(fx.Log().at(0), (ScriptLine{"program", "yz2dec", "-l", archive}));
    // A good listing leaves FileList.tmp in the program folder, while the program's raw output in
    // tmp is removed.
    EXPECT_TRUE(FileExists(fx.folder + "FileList.tmp"));
    EXPECT_FALSE(PathExists(fx.folder + "tmp/yz2.list"));  // the output is deleted
}

TEST(ProgramListingTest, Yz2DecWithoutEndMarkerFails) {
    ProgramFolder fx;
    fx.AddProgram("yz2dec");
    UseScript(fx, Yz2DecListing(false));
    ProgramListing listing(fx.context, ListingProgram::Yz2Dec, fx.File("a.yz2"));
    EXPECT_FALSE(listing.IsOpen());
    EXPECT_FALSE(PathExists(fx.folder + "FileList.tmp"));
    ListingEntry entry;
    EXPECT_EQ(listing.FindNext("*", entry), 1);
}

TEST(ProgramListingTest, RkColumnsPatternAndCount) {
    ProgramFolder fx;
    fx.AddProgram("rk");
    UseScript(fx, RkListing());
    std::string archive = fx.File("a.rk");
    {
        // Each listing lives in its own block, so the first is destroyed before the second starts
        // a new rk run.
        ProgramListing listing(fx.context, ListingProgram::Rk, archive);
        ASSERT_TRUE(listing.IsOpen());
        EXPECT_EQ(ReadAll(listing), (std::vector<std::pair<std::string, std::uint64_t>>{{"dir/a.txt", 1234},
                                                                                       {"b c.txt", 5000000000ull}}));
    }
    {
        ProgramListing listing(fx.context, ListingProgram::Rk, archive);
        EXPECT_EQ(ReadAll(listing, "b*"), (std::vector<std::pair<std::string, std::uint64_t>>{{"b c.txt", 5000000000ull}}));
    }
    // The count comes from the same listing: two entries give 2.
    EXPECT_EQ(GetRkFileCount(fx.context, archive), 2);

    // The presence flag is checked before anything is started. The log is cleared first, so an
    // empty log proves that rk never ran.
    fx.context.presence.IsRKEXE = false;  // never started without its flag
    fx.ClearLog();
    EXPECT_EQ(GetRkFileCount(fx.context, archive), 0);
    EXPECT_TRUE(fx.Log().empty());
}

// The check answers 1 only when rk prints "Integrity check OK." with nothing after it. Trailing
// text gives 2, and an archive that does not exist gives 3. The check's output file in tmp is
// removed afterwards.
TEST(ProgramCheckTest, RkIntegrityTest) {
    ProgramFolder fx;
    fx.AddProgram("rk");
    std::string good = fx.File("good.rk"), bad = fx.File("bad.rk");
    fx.Script({{"output", "rk", "-i", "Testing..."}, {"output", "rk", "-i", "Integrity check OK."}});
    EXPECT_EQ(RkCheckArchive(fx.context, good), 1);
    EXPECT_EQ(fx.Log().at(0), (ScriptLine{"program", "rk", "-i", good}));
    fx.Script({{"output", "rk", "-i", "Integrity check OK. (not quite)"}});
    EXPECT_EQ(RkCheckArchive(fx.context, bad), 2);
    EXPECT_EQ(RkCheckArchive(fx.context, fx.folder + "missing.rk"), 3);
    EXPECT_FALSE(PathExists(fx.folder + "tmp/rk.chk"));
}

// From the third line of yz2dec's output, "yz2dec : 1.00 alpha 2 (...)" becomes "1.00a2": "alpha"
// is shortened to "a", the blank goes and the date is dropped. After thirty characters of padding,
// rk's "1.04 (beta) ]" becomes "1.04b".
TEST(ProgramVersionTest, VersionTextsAndFailure) {
    ProgramFolder fx;
    fx.AddProgram("yz2dec");
    fx.AddProgram("rk");
    fx.Script({});
    // yz2dec's version is its third line.
    fx.AddScript({"output", "yz2dec", "(none)", "line 1"});
    fx.AddScript({"output", "yz2dec", "(none)", "line 2"});
    fx.AddScript({"output", "yz2dec", "(none)", "yz2dec : 1.00 alpha 2 (2003/12/31)"});
    fx.AddScript({"output", "rk", "(none)", std::string(30, '.') + "1.04 (beta) ]"});
    EXPECT_EQ(GetYz2DecVersion(fx.context), "1.00a2");
    EXPECT_EQ(GetRkVersion(fx.context), "1.04b");
    EXPECT_FALSE(PathExists(fx.folder + "tmp/rk.ver"));

    // Once the rk program file is removed, the version text is the literal "Failed" rather than an
    // empty string.
    std::filesystem::remove(fx.folder + "rk");
    EXPECT_EQ(GetRkVersion(fx.context), "Failed");
}

}  // namespace
}  // namespace tarrabel
