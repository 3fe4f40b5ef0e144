// The extraction engine around the commands: counting, deleting, own folders,
// status texts, cancelling and unsafe paths.
#include <gtest/gtest.h>

#include <filesystem>

#include "extract/ExtractAll.h"
#include "archivers/CommandWords.h"
#include "extract/ExtractFixture.h"

using namespace tarrabel;
using tarrabel::testing::ExtractFixture;
namespace fs = std::filesystem;

namespace {

// With an empty archive list the call returns zero, puts the same notice both in status panel 1
// and in exactly one information message box, and never leaves the elapsed-time clock running.
TEST(ExtractAll, EmptyListTellsTheUserAndDoesNothing) {
    ExtractFixture fx;
    EXPECT_EQ(ExtractAll(fx.context, fx.request.archives, fx.request.profile, false, ""), 0);
    EXPECT_EQ(fx.ui.panels[1], "ファイルがありません。");
    ASSERT_EQ(fx.ui.messages.size(), 1u);
    EXPECT_EQ(fx.ui.messages[0].text, "ファイルがありません。");
    EXPECT_EQ(fx.ui.messages[0].icon, MessageIcon::Information);
    EXPECT_FALSE(fx.ui.clockRunning);
}

// Five entries are listed: two good archives, one that the scripted Unlha answer makes fail, a
// path that does not exist and an unsupported extension. With DeleteArchive set to 1, only the two
// that extracted are counted and deleted.
TEST(ExtractAll, CountsSuccessesDeletesOnlyThemAndReportsTheirCount) {
    ExtractFixture fx;
    fx.AddComponents({Lib::Unlha, Lib::UnZip});
    fx.Set(keys::ExtractNormalDeleteArchive, "1");
    fx.Set(keys::ExtractNormalFileNameFolder, "2");
    fx.Script({{"answer", "Unlha", "command", "32773", "bad.lzh"}});
    std::string good1 = fx.List("good1.lzh"), bad = fx.List("bad.lzh"), good2 = fx.List("good2.zip");
    std::string missing = fx.work + "/gone.lzh";
    fx.request.archives.push_back(missing);
    std::string unsupported = fx.List("notes.xyz");

    EXPECT_EQ(ExtractAll(fx.context, fx.request.archives, fx.request.profile, false, ""), 2);
    EXPECT_FALSE(fs::exists(good1));
    EXPECT_FALSE(fs::exists(good2));
    EXPECT_TRUE(fs::exists(bad));  // its extraction failed: never deleted
    EXPECT_TRUE(fs::exists(unsupported));
    // The request's list is emptied although three listed files remain on disk, and the window's
    // list is refreshed once for the whole batch.
    EXPECT_TRUE(fx.request.archives.empty());
    EXPECT_EQ(fx.ui.listChanges, 1);
    // The end text gives the count of successes, 2, not the five entries listed.
    EXPECT_EQ(fx.ui.panels[1], "2個のファイルを解凍完了！");  // of 5 listed
    // Only the missing and the unsupported entries raise message boxes; the scripted failure of
    // bad.lzh adds none here.
    EXPECT_EQ(fx.ui.MessageTexts(), (std::vector<std::string>{"存在しないファイルです。場所を確認してください。",
                                                              "対応していない形式のファイルです"}));
    // Progress texts name the place in the batch.
    std::vector<std::string> progress;
    // Keeps the panel 1 texts that contain the progress word. There is one for every listed entry,
    // including the missing and unsupported ones, so five are expected.
    for (const auto& [panel, text] : fx.ui.statusLog)
        if (panel == 1 && text.find("解凍中") != std::string::npos) progress.push_back(text);
    ASSERT_EQ(progress.size(), 5u);
    // The place in the batch counts from one: index 2 is the third of five entries, so the text
    // reads 3個目 with 全体:5個.
    EXPECT_EQ(progress[2], "3個目(全体:5個)のファイルを解凍中");
    EXPECT_FALSE(fx.ui.clockRunning);
    // After the batch, panel 2 holds the elapsed time as eight characters, for example "00:00:01".
    EXPECT_EQ(fx.ui.panels[2].size(), 8u);  // hh:nn:ss
}

// With GeneralErrorSkip set to 1, a missing archive raises no message and is still handed to the
// component exactly once. The scripted answer makes that call fail, so the count is zero.
TEST(ExtractAll, AMissingArchiveWithErrorSkipIsTriedSilently) {
    ExtractFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.Set(keys::GeneralErrorSkip, "1");
    fx.Set(keys::ExtractNormalFileNameFolder, "2");
    fx.Script({{"answer", "Unlha", "command", "32770"}});
    fx.request.archives.push_back(fx.work + "/gone.lzh");
    EXPECT_EQ(ExtractAll(fx.context, fx.request.archives, fx.request.profile, false, ""), 0);
    EXPECT_TRUE(fx.ui.messages.empty());
    EXPECT_EQ(fx.Calls("Unlha", "command").size(), 1u);
}

// An external program counts as a success only when it exits with 0. With exit code 3 the archive
// is neither counted nor deleted, even though DeleteArchive is set.
TEST(ExtractAll, AProgramCountsOnlyWhenItExitsWithZero) {
    for (const char* exitCode : {"0", "3"}) {
        SCOPED_TRACE(exitCode);
        ExtractFixture fx;
        fx.AddProgram("rk");
        fx.Set(keys::ExtractNormalDeleteArchive, "1");
        fx.Set(keys::ExtractNormalFileNameFolder, "2");
        fx.Script({{"exit", "rk", exitCode}});
        std::string archive = fx.List("a.rk");
        bool ok = std::string(exitCode) == "0";
        EXPECT_EQ(ExtractAll(fx.context, fx.request.archives, fx.request.profile, false, ""), ok ? 1 : 0);
        EXPECT_EQ(fs::exists(archive), !ok);
    }
}

// A double quote in the archive's path or the destination is escaped inside its quoted
// word, so the component reads the same two paths and never another one.
TEST(ExtractAll, ADoubleQuoteInAPathReachesTheComponentEscaped) {
    ExtractFixture fx;
    fx.AddComponent(Lib::Unlha);
    std::string archive = fx.List("evil\" \"x.lzh");
    EXPECT_EQ(ExtractAll(fx.context, fx.request.archives, fx.request.profile, false, ""), 1);
    EXPECT_EQ(fx.Calls("Unlha", "command"),
              std::vector<std::string>{"x -c1 -m1 -y1 -jf0 " + QuotedWord(archive) + " " + QuotedWord(fx.work + "/")});
    EXPECT_TRUE(fx.ui.messages.empty());

    // The first run left the request list empty, so this run extracts only plain.lzh into the
    // given destination, with a trailing slash added. The quote in the destination reaches the
    // command as \" inside its quoted word.
    fx.ClearLog();
    fx.List("plain.lzh");
    const std::string destination = fx.work + "/out\"put";
    std::filesystem::create_directories(destination);
    EXPECT_EQ(ExtractAll(fx.context, fx.request.archives, fx.request.profile, true, destination), 1);
    EXPECT_EQ(fx.Calls("Unlha", "command"),
              std::vector<std::string>{"x -c1 -m1 -y1 -jf0 \"" + fx.work + "/plain.lzh\" \"" + fx.work +
                                       "/out\\\"put/\""});
}

// One row of the own-folder table: the FileNameFolder value, the entries the scripted UnZip lists,
// the archive's name and the expected destination. An empty destination means the work folder
// itself.
struct OwnFolderCase {
    const char* name;
    const char* fileNameFolder;
    std::vector<std::string> entries;
    const char* archive;
    const char* destination;  // relative to the work folder
};

// With setting 1, "my.data.zip" gives "my", the name before the first dot, and "...hidden.zip"
// skips the leading dots to give "hidden". With setting 0, an own folder is made only when the
// archive has more than one top-level item, so a single folder or a single file goes straight into
// the work folder.
TEST(ExtractAll, OwnFolderRules) {
    const OwnFolderCase cases[] = {
        {"always: name before the first dot", "1", {"a.txt"}, "my.data.zip", "my"},
        {"always: leading dots passed over", "1", {"a.txt"}, "...hidden.zip", "hidden"},
        {"never", "2", {"a.txt", "b.txt"}, "pair.zip", ""},
        {"automatic, one folder only", "0", {"dir/a.txt", "dir/b/c.txt"}, "one.zip", ""},
        {"automatic, a single file", "0", {"a.txt"}, "single.zip", ""},
        {"automatic, two top-level files", "0", {"a.txt", "b.txt"}, "two.zip", "two"},
        {"automatic, folder and file", "0", {"dir/a.txt", "readme.txt"}, "mixed.zip", "mixed"},
    };
    for (const OwnFolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExtractFixture fx;
        fx.AddComponent(Lib::UnZip);
        fx.Set(keys::ExtractNormalFileNameFolder, c.fileNameFolder);
        // Each entry is scripted with a size of 1, so the component's listing names it; the
        // automatic choice decides from these names alone.
        for (const std::string& e : c.entries) fx.AddScript({"entry", "UnZip", e, "1"});
        std::string archive = fx.List(c.archive);
        EXPECT_EQ(ExtractAll(fx.context, fx.request.archives, fx.request.profile, false, ""), 1);
        // The expected path has no trailing slash because the command adds one; an empty
        // destination therefore yields the work folder followed by "/".
        std::string dest = fx.work + (*c.destination ? "/" + std::string(c.destination) : "");
        EXPECT_EQ(fx.Calls("UnZip", "command"),
                  std::vector<std::string>{"-x -o -s -V -i -C -qq \"" + archive + "\" \"" + dest + "/\""});
        // In every case the destination exists after the run, including an own folder that the
        // extraction created.
        EXPECT_TRUE(fs::is_directory(dest));
    }
}

// With GeneralDirectory set to 1 and the own folder always chosen (1), the command starts with "e
// ". In automatic mode (0) it stays "x ", because the automatic choice needs the stored folders.
TEST(ExtractAll, StoredFoldersAreIgnoredOnlyWhenTheOwnFolderChoiceIsNotAutomatic) {
    for (const char* fileNameFolder : {"0", "1"}) {
        SCOPED_TRACE(fileNameFolder);
        ExtractFixture fx;
        fx.AddComponent(Lib::Unlha);
        fx.Set(keys::ExtractNormalFileNameFolder, fileNameFolder);
        fx.Set(keys::GeneralDirectory, "1");
        fx.AddScript({"entry", "Unlha", "a.txt", "1"});
        fx.List("a.lzh");
        ExtractAll(fx.context, fx.request.archives, fx.request.profile, false, "");
        auto commands = fx.Calls("Unlha", "command");
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].substr(0, 2), std::string(fileNameFolder) == "0" ? "x " : "e ");
    }
}

// The normal-mode keys ask for an own folder and for deleting, but only the drag-and-drop keys are
// read. FileNameFolder 2 gives no own folder, no drag-and-drop delete key is set so the archive
// stays, and GeneralDirectory does not turn "x" into "e".
TEST(ExtractAll, DragAndDropModeReadsItsOwnSections) {
    ExtractFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.request.profile = SettingsProfile::DragAndDrop;
    fx.Set(keys::ExtractNormalFileNameFolder, "1");
    fx.Set(keys::ExtractNormalOverWrite, "1");
    fx.Set(keys::ExtractNormalDeleteArchive, "1");
    fx.Set(keys::ExtractDDModeFileNameFolder, "2");
    fx.Set(keys::DDModeOverWrite, "0");
    fx.Set(keys::GeneralDirectory, "1");  // not read in this mode
    std::string archive = fx.List("a.lzh");
    fs::create_directories(fx.work + "/out");
    EXPECT_EQ(ExtractAll(fx.context, fx.request.archives, fx.request.profile, true, fx.work + "/out"), 1);
    EXPECT_EQ(fx.Calls("Unlha", "command"),
              std::vector<std::string>{"x -c1 -m1 -y1 -jf0 \"" + archive + "\" \"" + fx.work + "/out/\""});
    EXPECT_TRUE(fs::exists(archive));
}

// Unlha reports progress once, and the fake window then reports a cancel. Only the first archive's
// command ever runs, neither archive is deleted, and the list keeps both and is shown again in the
// window.
TEST(ExtractAll, CancellingStopsTheCurrentArchiveAndKeepsWhatWasNotExtracted) {
    ExtractFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.Set(keys::ExtractNormalDeleteArchive, "1");
    fx.Set(keys::ExtractNormalFileNameFolder, "2");
    fx.Script({{"ask", "Unlha", "progress", "10", "100", "a.txt"}});
    fx.ui.cancelAfterProgress = true;  // the user presses cancel while the first archive runs
    std::string first = fx.List("first.lzh"), second = fx.List("second.lzh");
    std::vector<ArchiveFailure> failures;
    EXPECT_EQ(ExtractAll(fx.context, fx.request.archives, fx.request.profile, false, "", &failures), 0);
    EXPECT_EQ(fx.Calls("Unlha", "command").size(), 1u);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    // The cancel text carries the number of archives finished before the cancel, zero here.
    EXPECT_EQ(fx.ui.panels[1], "解凍を中止しました（0個完了）");
    EXPECT_EQ(fx.request.archives, (std::vector<std::string>{first, second}));
    EXPECT_EQ(fx.ui.lastListShown, fx.request.archives);
    EXPECT_TRUE(failures.empty());  // the user's cancel is no fault of the archive
    EXPECT_FALSE(fx.ui.clockRunning);
}

// Hours wrap at 24, so 25 h 2 min 3 s reads "01:02:03". Fractions of a second are dropped, so 999
// ms reads "00:00:00".
TEST(ExtractAll, ElapsedTimeReadsAsAClock) {
    using namespace std::chrono;
    EXPECT_EQ(FormatElapsed(seconds(1)), "00:00:01");
    EXPECT_EQ(FormatElapsed(hours(25) + minutes(2) + seconds(3)), "01:02:03");
    EXPECT_EQ(FormatElapsed(milliseconds(999)), "00:00:00");
}

}  // namespace
