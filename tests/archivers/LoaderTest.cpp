// Loading components, calling them, and the owner handle they ask the user through.
#include <gtest/gtest.h>

#include <filesystem>

#include "archivers/ArchiverLibrary.h"
#include "archivers/Inspection.h"
#include "tests/support/ProgramFolder.h"

namespace tarrabel {
namespace {

using testing::ProgramFolder;
using testing::ScriptLine;

// The script makes Cab answer 32771 to its command, and the test expects that back as 0x8003, the
// same value in hex. Unlha has no scripted answer and returns 0. The logged calls show that each
// command string reaches its component unchanged, quotes and spaces included.
TEST(LoaderTest, CallRunsTheCommandOfTheNamedLibraryAndReturnsItsAnswer) {
    ProgramFolder fx;
    fx.AddComponents({Lib::Unlha, Lib::Cab});
    fx.Script({{"answer", "Cab", "command", "32771", "broken.cab"}});
    ArchiverLibraries libraries(fx.context);

    EXPECT_EQ(libraries.Call(Lib::Unlha, "x -c1 \"/in/a b.lzh\" \"/out/\""), 0);
    EXPECT_EQ(libraries.Call(Lib::Cab, "-x \"/in/broken.cab\" \"/out/\""), 0x8003);
    EXPECT_EQ(fx.Calls("Unlha", "command"), std::vector<std::string>{"x -c1 \"/in/a b.lzh\" \"/out/\""});
    EXPECT_EQ(fx.Calls("Cab", "command"), std::vector<std::string>{"-x \"/in/broken.cab\" \"/out/\""});
}

// Three ways a component can be unusable: the file is present but its flag is false (Unrar), the
// flag is true but the file is no loadable library (Tar), or the flag is true with no file at all
// (Bh). Each must give a null Get and kArchiverUnavailable from Call, and the empty log shows that
// no component code ran.
TEST(LoaderTest, MissingOrUnusableComponentIsNeverCalled) {
    ProgramFolder fx;
    fx.AddComponent(Lib::Unrar);
    fx.context.presence.IsUnRAR32 = false;  // present on disk, flag says no
    // A file that is no shared library under a component's name.
    std::ofstream(fx.folder + "tar32.so") << "not a library";
    fx.context.presence.IsTAR32 = true;
    // LibraryPaths is indexed by Index(lib), so pointing the Tar slot at the text file makes the
    // loader try that exact path.
    fx.context.presence.LibraryPaths[Index(Lib::Tar)] = fx.folder + "tar32.so";
    // Flag set, file gone.
    fx.context.presence.IsBh32 = true;

    ArchiverLibraries libraries(fx.context);
    for (Lib lib : {Lib::Unrar, Lib::Tar, Lib::Bh}) {
        EXPECT_EQ(libraries.Get(lib), nullptr);
        EXPECT_EQ(libraries.Call(lib, "x a"), kArchiverUnavailable);
    }
    // No UnAceV2 component was added, so ExtractAce2 also reports kArchiverUnavailable.
    EXPECT_EQ(libraries.ExtractAce2("/a.ace", "*.*", "/out"), kArchiverUnavailable);
    EXPECT_TRUE(fx.Log().empty());
}

// With LibraryPaths cleared only the presence flag remains, so the call succeeds only if the
// loader locates the file in the program folder by itself.
TEST(LoaderTest, ComponentKnownOnlyFromTheStatusFileIsFoundInTheProgramFolder) {
    ProgramFolder fx;
    fx.AddComponent(Lib::SevenZip);
    fx.context.presence.LibraryPaths = {};  // the flag came from "DllStatus.ini"
    EXPECT_EQ(ArchiverLibraries(fx.context).Call(Lib::SevenZip, "x a.7z"), 0);
    EXPECT_EQ(fx.Calls("SevenZip", "command").size(), 1u);
}

// A partial component lacks walk entry points such as OpenArchive but keeps CheckArchive. It still
// loads, so Get is non-null.
TEST(LoaderTest, ComponentWithoutWalkEntriesIsAbsentForWalksOnly) {
    ProgramFolder fx;
    fx.AddComponent(Lib::Unlha, /*partial=*/true);
    fx.Script({{"entry", "Unlha", "a.txt", "10"}, {"entry", "Unlha", "b.txt", "10"}});
    ArchiverLibrary* unlha = ArchiverLibraries(fx.context).Get(Lib::Unlha);
    ASSERT_NE(unlha, nullptr);
    EXPECT_FALSE(unlha->Has("OpenArchive"));
    EXPECT_TRUE(unlha->Has("CheckArchive"));

    // Without OpenArchive the archive stays closed, and FindFirst reports failure with a non-zero
    // result.
    OpenedArchive archive(*unlha, nullptr, "/a.lzh", TARRABEL_OPEN_MODE_DEFAULT);
    EXPECT_FALSE(archive.IsOpen());
    IndividualInfo info{};
    EXPECT_NE(archive.FindFirst("*", info), 0);

    std::string path = fx.File("a.lzh");
    // The check and the count of 2, matching the two scripted entries, still work. The original
    // size is expected as 0 and NeedsOwnFolder as false even though there are two top-level files.
    EXPECT_EQ(CheckForExtraction(fx.context, path), kCheckOk);
    EXPECT_FALSE(NeedsOwnFolder(fx.context, path));  // two top-level files, but no walk possible
    EXPECT_EQ(GetArchiveOriginalSize(fx.context, path), 0u);
    EXPECT_EQ(GetArchiveFileCount(fx.context, path), 2);
    EXPECT_EQ(ArchiverLibraries(fx.context).Call(Lib::Unlha, "x a"), 0);
}

// ExtractAce2 returns the component's ACEExtract answer: 3 for bad.ace, 0 otherwise. The log shows
// archive path, pattern and destination as three separate fields, with spaces kept.
TEST(LoaderTest, ExtractAce2FillsTheExtractionRecord) {
    ProgramFolder fx;
    fx.AddComponent(Lib::UnAceV2);
    fx.Script({{"answer", "ACE", "ACEExtract", "3", "bad.ace"}});
    ArchiverLibraries libraries(fx.context);
    EXPECT_EQ(libraries.ExtractAce2("/in/a b.ace", "*.*", "/out/a b"), 0);
    EXPECT_EQ(libraries.ExtractAce2("/in/bad.ace", "dir/x.txt", "/out"), 3);
    std::vector<ScriptLine> log = fx.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], (ScriptLine{"ACE", "ACEExtract", "/in/a b.ace", "*.*", "/out/a b"}));
    EXPECT_EQ(log[1], (ScriptLine{"ACE", "ACEExtract", "/in/bad.ace", "dir/x.txt", "/out"}));
}

// The owner handle, exercised by a component that asks during its command.
class HostTest : public ::testing::Test {
protected:
    HostTest() { fx.AddComponent(Lib::Unlha); }
    // Run constructs a new ArchiverLibraries on each call and always issues the same command to
    // Unlha.
    int Run() { return ArchiverLibraries(fx.context).Call(Lib::Unlha, "x a.lzh"); }
    std::vector<ScriptLine> HostCalls() {
        std::vector<ScriptLine> calls;
        // Only log lines whose second field is "host" are kept, with the component name and that
        // marker dropped, so each result starts with the question kind.
        for (auto& f : fx.Log())
            if (f.size() > 2 && f[1] == "host") calls.emplace_back(f.begin() + 2, f.end());
        return calls;
    }
    ProgramFolder fx;
};

TEST_F(HostTest, YesToAllIsRememberedForTheRestOfTheCommandOnly) {
    fx.Script({{"ask", "Unlha", "overwrite", "/out/a"}, {"ask", "Unlha", "overwrite", "/out/b"},
               {"ask", "Unlha", "overwrite", "/out/c"}});
    // For No, YesToAll, No the host records 2, then 3, then 3 again without asking the user. Only
    // two questions reach the user interface, and the last No is never used.
    fx.ui.overwriteAnswers = {OverwriteAnswer::No, OverwriteAnswer::YesToAll, OverwriteAnswer::No};
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(HostCalls(), (std::vector<ScriptLine>{{"overwrite", "/out/a", "2"},
                                                    {"overwrite", "/out/b", "3"},
                                                    {"overwrite", "/out/c", "3"}}));
    ASSERT_EQ(fx.ui.overwriteQuestions.size(), 2u);
    EXPECT_EQ(fx.ui.overwriteQuestions[0].path, "/out/a");

    // The next command asks again.
    fx.ClearLog();
    // A fresh command asks again from the first file, so the remembered answer lasts for one
    // command only.
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(HostCalls()[0], (ScriptLine{"overwrite", "/out/a", "2"}));
}

TEST_F(HostTest, NoToAllKeepsEveryLaterFileWithoutAsking) {
    fx.Script({{"ask", "Unlha", "overwrite", "/out/a"}, {"ask", "Unlha", "overwrite", "/out/b"},
               {"ask", "Unlha", "overwrite", "/out/c"}});
    // NoToAll records 2, like a plain No, for all three files while the user is asked once, so the
    // queued Yes stays unused.
    fx.ui.overwriteAnswers = {OverwriteAnswer::NoToAll, OverwriteAnswer::Yes};
    Run();
    EXPECT_EQ(HostCalls(), (std::vector<ScriptLine>{{"overwrite", "/out/a", "2"},
                                                    {"overwrite", "/out/b", "2"},
                                                    {"overwrite", "/out/c", "2"}}));
    EXPECT_EQ(fx.ui.overwriteQuestions.size(), 1u);
}

TEST_F(HostTest, CancelEndsTheCommand) {
    fx.Script({{"ask", "Unlha", "overwrite", "/out/a"}, {"ask", "Unlha", "overwrite", "/out/b"}});
    // Cancel records 4 for the first file, and the command returns recorder::kCancelledAnswer
    // without the second question reaching the host.
    fx.ui.overwriteAnswers = {OverwriteAnswer::Cancel};
    EXPECT_EQ(Run(), recorder::kCancelledAnswer);
    EXPECT_EQ(HostCalls(), (std::vector<ScriptLine>{{"overwrite", "/out/a", "4"}}));
}

TEST_F(HostTest, PasswordGetsOneRetryAfterAWrongOne) {
    // The component asks for the password of secret.txt and expects 12345678. Each host line logs
    // the attempt number and the answer given.
    fx.Script({{"ask", "Unlha", "password", "secret.txt", "12345678"}});

    fx.ui.passwordAnswers = {"wrong", "12345678"};
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(HostCalls(), (std::vector<ScriptLine>{{"password", "secret.txt", "1", "wrong"},
                                                    {"password", "secret.txt", "2", "12345678"}}));

    fx.ClearLog();
    fx.ui.passwordQuestions.clear();
    // After two wrong answers, attempts 1 and 2 reach the user. Attempt 3 is logged as "(gave up)"
    // without asking, the command returns kPasswordAnswer, and "never asked" stays queued.
    fx.ui.passwordAnswers = {"wrong", "again wrong", "never asked"};
    EXPECT_EQ(Run(), recorder::kPasswordAnswer);
    ASSERT_EQ(fx.ui.passwordQuestions.size(), 2u);
    EXPECT_EQ(fx.ui.passwordQuestions[1].entry, "secret.txt");
    EXPECT_EQ(fx.ui.passwordQuestions[1].attempt, 2);
    EXPECT_EQ(HostCalls().back(), (ScriptLine{"password", "secret.txt", "3", "(gave up)"}));

    fx.ClearLog();
    // A nullopt answer gives up at the first attempt.
    fx.ui.passwordAnswers = {std::nullopt};  // the user cancels the password question
    EXPECT_EQ(Run(), recorder::kPasswordAnswer);
    EXPECT_EQ(HostCalls(), (std::vector<ScriptLine>{{"password", "secret.txt", "1", "(gave up)"}}));
}

TEST_F(HostTest, ProgressReachesTheUserInterfaceAndCancels) {
    // The override calls the fake's ShowProgress before recording done, so the base behaviour,
    // including cancelAfterProgress, still applies.
    struct ProgressUi : testing::FakeUserInterface {
        std::vector<std::uint64_t> shown;
        void ShowProgress(std::uint64_t done, std::uint64_t total, const std::string& entry) override {
            FakeUserInterface::ShowProgress(done, total, entry);
            shown.push_back(done);
        }
    } ui;
    // The context must point at this ui before Run, because Run builds the libraries from the
    // context.
    fx.context.ui = &ui;
    fx.Script({{"ask", "Unlha", "progress", "10", "100", "a.txt"}, {"ask", "Unlha", "progress", "60", "100", "b.txt"}});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ui.shown, (std::vector<std::uint64_t>{10, 60}));

    fx.ClearLog();
    // With cancelAfterProgress set, the report of 10 of 100 is answered 1 and the command ends
    // with kCancelledAnswer, so the report of 60 is never logged.
    ui.cancelAfterProgress = true;
    EXPECT_EQ(Run(), recorder::kCancelledAnswer);
    EXPECT_EQ(HostCalls(), (std::vector<ScriptLine>{{"progress", "10", "100", "1"}}));
}

TEST_F(HostTest, WithoutUserInterfaceTheOwnerIsNull) {
    // With no user interface the component receives a null owner, logged as "none", and gets no
    // overwrite answer. The command still returns 0.
    fx.context.ui = nullptr;
    fx.Script({{"ask", "Unlha", "overwrite", "/out/a"}});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(HostCalls(), (std::vector<ScriptLine>{{"none"}}));
}

}  // namespace
}  // namespace tarrabel
