// Compressed tarballs with the automatic own-folder choice: read once, into a staging
// folder inside the destination, then moved into place. Real tarballs made by tar,
// extracted by the real tar component the whole way through the engine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "archivers/ArchiverLibrary.h"
#include "archivers/DllStatus.h"
#include "config/Settings.h"
#include "extract/BatchRun.h"
#include "support/FakeUserInterface.h"
#include "support/TempDir.h"

using namespace tarrabel;
using tarrabel::testing::FakeUserInterface;
using tarrabel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// What a folder holds: relative path -> content, "dir" for folders.
std::map<std::string, std::string> Contents(const std::string& root) {
    // Keys are paths relative to root, such as "pkg/sub/b.txt"; folders map to "dir" and the root
    // itself is left out. A sorted map lets one EXPECT_EQ compare whole trees.
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        out[rel] = it->is_directory() ? "dir" : tarrabel::testing::ReadFile(it->path().string());
    }
    return out;
}

// Looks only at the folder's direct children, not deeper. rfind at position 0 is a prefix test, so
// ".tarrabel-staging-notes" also counts.
bool HasStagingFolder(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".tarrabel-staging-", 0) == 0) return true;
    return false;
}

// Records each progress report, to see the bar fill once per archive.
class ProgressRecorder : public FakeUserInterface {
public:
    std::vector<std::uint64_t> done;
    void ShowProgress(std::uint64_t d, std::uint64_t total, const std::string& entry) override {
        done.push_back(d);
        FakeUserInterface::ShowProgress(d, total, entry);
    }
};

class StagedTarball : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole fixture is skipped when the tar component is not built.
        if (!fs::exists(std::string(TARRABEL_BIN_DIR) + "/tar32.so")) GTEST_SKIP() << "tar32.so is not built";
        context.MyPath = home.slash();
        context.BinPath = std::string(TARRABEL_BIN_DIR) + "/";
        context.ui = &ui;
        LoadArchiverDLLStatus(context);
        settings().Write(keys::GeneralEndNotice, "1");
        settings().Write(keys::ExtractNormalFileNameFolder, "0");  // automatic
        settings().Write(keys::ExtractNormalOverWrite, "1");       // ask before replacing
        // Every batch extracts into out, which is created here so it exists before the first run.
        request.destination = DestinationChoice::GivenFolder;
        request.folder = out;
        fs::create_directories(out);
    }
    void TearDown() override { ArchiverLibraries::UnloadAll(); }
    Settings settings() const { return context.settings(); }

    // A tarball of `files` (name -> content; a name ending in "/" is a folder),
    // compressed with `filter` ("z", "j" or "J").
    std::string Tarball(const std::string& name, const std::map<std::string, std::string>& files,
                        const std::string& filter) {
        // The source folder sits beside the archive, named after it with ".src". The archive's
        // parent is created because names such as "0/one-folder.tar.gz" contain a folder.
        const std::string source = work / (name + ".src");
        fs::create_directories(source);
        fs::create_directories(fs::path(work / name).parent_path());
        std::string names;
        for (const auto& [path, content] : files) {
            if (path.back() == '/') {
                fs::create_directories(source + "/" + path);
            } else {
                fs::create_directories(fs::path(source + "/" + path).parent_path());
                std::ofstream(source + "/" + path, std::ios::binary) << content;
            }
            // Each top-level name is added once and in quotes. For {"c.txt", "lib/d.txt"} the list
            // is " 'c.txt' 'lib'", and for two files under pkg/ it is just " 'pkg'", so tar takes
            // each top item with all it holds.
            const std::string top = path.substr(0, path.find('/'));
            if (names.find(" '" + top + "'") == std::string::npos) names += " '" + top + "'";
        }
        const std::string archive = work / name;
        // For filter "z" this runs: tar -czf '<archive>' -C '<source>' 'pkg'.
        const std::string command = "tar -c" + filter + "f '" + archive + "' -C '" + source + "'" + names;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return archive;
    }
    ExtractionOutcome Extract(const std::vector<std::string>& archives) {
        // The request is shared across calls: only its archive list changes, and the destination
        // set in SetUp stays.
        request.archives = archives;
        return RunExtractionBatch(context, request);
    }

    TempDir home, work;
    // Built from work, which is declared earlier and so is constructed first.
    const std::string out = work / "out";
    FakeUserInterface ui;
    EngineContext context;
    ExtractionRequest request;
};

// Automatic placement: a lone top folder (pkg) or a lone file lands directly in out. Several top
// items get a folder named after the archive, without its extension, so "several.tar.gz" gives
// "several". Items already present are merged into, not removed.
TEST_F(StagedTarball, TopLevelDecidesWhereItLandsAndExistingFoldersAreMergedInto) {
    const std::map<std::string, std::string> oneFolder = {{"pkg/a.txt", "new a"}, {"pkg/sub/b.txt", "new b"}};
    const std::map<std::string, std::string> severalItems = {{"c.txt", "new c"}, {"lib/d.txt", "new d"}};
    const std::map<std::string, std::string> oneFile = {{"single.txt", "new single"}};
    struct Case {
        const char* name;  // of the archive: "several" gets the own folder "several"
        const std::map<std::string, std::string>* files;
        std::map<std::string, std::string> before;  // in the destination beforehand
        std::map<std::string, std::string> after;   // the destination afterwards
    } cases[] = {
        {"one-folder", &oneFolder, {},
         {{"pkg", "dir"}, {"pkg/a.txt", "new a"}, {"pkg/sub", "dir"}, {"pkg/sub/b.txt", "new b"}}},
        {"one-folder", &oneFolder, {{"pkg/mine.txt", "mine"}, {"pkg/sub/b.txt", "old b"}},
         {{"pkg", "dir"}, {"pkg/a.txt", "new a"}, {"pkg/mine.txt", "mine"}, {"pkg/sub", "dir"},
          {"pkg/sub/b.txt", "new b"}}},
        {"several", &severalItems, {},
         {{"several", "dir"}, {"several/c.txt", "new c"}, {"several/lib", "dir"}, {"several/lib/d.txt", "new d"}}},
        {"several", &severalItems, {{"several/c.txt", "old c"}, {"several/keep.txt", "mine"}},
         {{"several", "dir"}, {"several/c.txt", "new c"}, {"several/keep.txt", "mine"}, {"several/lib", "dir"},
          {"several/lib/d.txt", "new d"}}},
        {"one-file", &oneFile, {}, {{"single.txt", "new single"}}},
        {"one-file", &oneFile, {{"single.txt", "old"}, {"other.txt", "mine"}},
         {{"single.txt", "new single"}, {"other.txt", "mine"}}},
    };
    const std::map<std::string, std::string> extensions = {{"z", ".tar.gz"}, {"j", ".tar.bz2"}, {"J", ".tar.xz"}};
    int n = 0;
    // Three filters times six cases make 18 archives. n puts each one in its own numbered folder,
    // so no tarball or source folder is reused.
    for (const auto& [filter, extension] : extensions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + extension + (c.before.empty() ? "" : ", merged"));
            // Each case starts from an empty destination holding only its "before" files.
            fs::remove_all(out);
            fs::create_directories(out);
            for (const auto& [path, content] : c.before) {
                fs::create_directories(fs::path(out + "/" + path).parent_path());
                std::ofstream(out + "/" + path) << content;
            }
            const std::string archive =
                Tarball(std::to_string(n++) + "/" + c.name + extension, *c.files, filter);
            ui.overwriteQuestions.clear();
            EXPECT_EQ(Extract({archive}).extracted, 1);
            std::map<std::string, std::string> expected = c.after;
            // Parent folders of the "before" files are added: "pkg/sub/b.txt" adds "pkg/sub" and
            // "pkg". emplace leaves any entry already present unchanged.
            for (const auto& [path, content] : c.before) {
                // Folders made for the files placed beforehand show too.
                for (fs::path p = fs::path(path).parent_path(); !p.empty(); p = p.parent_path())
                    expected.emplace(p.string(), "dir");
            }
            EXPECT_EQ(Contents(out), expected);
            // Each file that was there and is replaced was asked about (answered yes).
            size_t replaced = 0;
            // Counts "before" files whose content changes. In the second one-folder case only
            // pkg/sub/b.txt goes from "old b" to "new b", so 1, while pkg/mine.txt counts 0. at()
            // needs every "before" path in "after", and each case has it.
            for (const auto& [path, content] : c.before) replaced += c.after.at(path) != content;
            EXPECT_EQ(ui.overwriteQuestions.size(), replaced);
            EXPECT_FALSE(HasStagingFolder(out));
        }
    }
}

// The three files are asked about in order 1, 2, 3. NoToAll after a Yes ends the questions at two
// and keeps 2.txt and 3.txt. YesToAll ends them at one and replaces all three.
TEST_F(StagedTarball, OverwriteAnswersAreFollowedAndTheQuestionNamesTheRealPlace) {
    const std::string archive =
        Tarball("pkg.tar.gz", {{"pkg/1.txt", "new 1"}, {"pkg/2.txt", "new 2"}, {"pkg/3.txt", "new 3"}}, "z");
    struct Case {
        std::deque<OverwriteAnswer> answers;
        size_t questions;
        std::vector<std::string> kept;  // files left as they were
        bool extracted;
    } cases[] = {
        {{OverwriteAnswer::No, OverwriteAnswer::Yes, OverwriteAnswer::No}, 3, {"1.txt", "3.txt"}, true},
        {{OverwriteAnswer::Yes, OverwriteAnswer::NoToAll}, 2, {"2.txt", "3.txt"}, true},
        {{OverwriteAnswer::YesToAll}, 1, {}, true},
        // A cancel stops the placing: what was placed stays whole, the rest is not placed.
        {{OverwriteAnswer::Yes, OverwriteAnswer::Cancel}, 2, {"2.txt", "3.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.questions);
        fs::remove_all(out);
        for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
            // Each case refills pkg with three files holding "mine", so every incoming file
            // clashes.
            fs::create_directories(out + "/pkg");
            std::ofstream(out + "/pkg/" + name) << "mine";
        }
        ui.overwriteQuestions.clear();
        ui.overwriteAnswers = c.answers;
        const ExtractionOutcome outcome = Extract({archive});
        EXPECT_EQ(outcome.extracted, c.extracted ? 1 : 0);
        ASSERT_EQ(ui.overwriteQuestions.size(), c.questions);
        EXPECT_EQ(ui.overwriteQuestions.front().path, out + "/pkg/1.txt");
        // Four is the length of "mine" and five the length of "new 1", which shows the question
        // names the file in out, not one in staging.
        EXPECT_EQ(ui.overwriteQuestions.front().existing.size, std::optional<std::uint64_t>(4));
        EXPECT_EQ(ui.overwriteQuestions.front().incoming.size, std::optional<std::uint64_t>(5));
        for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
            // std::string(name, 1) takes the first character, so "2.txt" expects "new 2".
            EXPECT_EQ(tarrabel::testing::ReadFile(out + "/pkg/" + name), kept ? "mine" : "new " + std::string(name, 1))
                << name;
        }
        EXPECT_FALSE(HasStagingFolder(out));
        EXPECT_TRUE(fs::exists(archive));
    }
}

TEST_F(StagedTarball, FailureOrCancelLeavesNoStagingFolderAndNothingHalfPlaced) {
    std::string big;
    std::mt19937 random(7);
    // 6 << 20 is 6291456 random bytes, which gzip cannot shrink much. Cutting the compressed file
    // in half therefore falls inside huge.bin, after first.txt. The fixed seed makes each run the
    // same.
    for (int i = 0; i < (6 << 20); ++i) big.push_back(static_cast<char>(random()));
    const std::string good =
        Tarball("big.tar.gz", {{"first.txt", "first"}, {"huge.bin", big}, {"last.txt", "last"}}, "z");
    // Cut in the middle of the large entry: the first entries come out, then the damage shows.
    const std::string damaged = work / "damaged.tar.gz";
    std::string bytes = tarrabel::testing::ReadFile(good);
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(out + "/mine.txt") << "mine";

    // With deletion on, the checks below show that a failed or cancelled archive is still not
    // deleted.
    settings().Write(keys::ExtractNormalDeleteArchive, "1");
    settings().Write(keys::GeneralPreScan, "1");  // the damage is met by the extraction itself
    const ExtractionOutcome failed = Extract({damaged});
    EXPECT_EQ(failed.extracted, 0);
    EXPECT_TRUE(fs::exists(damaged));
    // first.txt came out before the damage, yet out holds only mine.txt, so nothing reached the
    // destination from staging.
    EXPECT_EQ(Contents(out), (std::map<std::string, std::string>{{"mine.txt", "mine"}}));

    // Cancelled while the component writes: the same, and the archive stays listed.
    ui.cancelAfterProgress = true;
    // The same good archive succeeds elsewhere, so here the cancel alone leaves extracted at 0 and
    // keeps the archive listed as left.
    const ExtractionOutcome cancelled = Extract({good});
    EXPECT_EQ(cancelled.extracted, 0);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.archivesLeft, std::vector<std::string>{good});
    EXPECT_TRUE(fs::exists(good));
    EXPECT_EQ(Contents(out), (std::map<std::string, std::string>{{"mine.txt", "mine"}}));
}

TEST_F(StagedTarball, ReadOnceSoTheProgressBarFillsOnce) {
    std::string big;
    std::mt19937 random(3);
    // 5 << 20 random bytes make enough progress reports to see a second pass, which would restart
    // from lower numbers.
    for (int i = 0; i < (5 << 20); ++i) big.push_back(static_cast<char>(random()));
    const std::string archive = Tarball("one.tar.xz", {{"pkg/big.bin", big}, {"pkg/small.txt", "s"}}, "J");
    ProgressRecorder recorder;
    context.ui = &recorder;
    EXPECT_EQ(Extract({archive}).extracted, 1);  // pre-scan on, fixed destination
    ASSERT_GE(recorder.done.size(), 2u);
    // Each report must be at least the one before it; any drop would mean the archive was read a
    // second time.
    for (size_t i = 1; i < recorder.done.size(); ++i) EXPECT_GE(recorder.done[i], recorder.done[i - 1]) << i;
    EXPECT_EQ(tarrabel::testing::ReadFile(out + "/pkg/big.bin"), big);
}

// The tarball sits in out and holds an entry with its own name. Even with YesToAll and deletion
// on, nothing counts as extracted, and the archive's bytes are unchanged.
TEST_F(StagedTarball, AnArchiveHoldingItsOwnNameNeverReplacesItself) {
    const std::string source = work / "inner";
    fs::create_directories(source);
    std::ofstream(source + "/bundle.tar.gz") << "inner";
    const std::string archive = out + "/bundle.tar.gz";
    ASSERT_EQ(std::system(("tar -czf '" + archive + "' -C '" + source + "' bundle.tar.gz").c_str()), 0);
    const std::string before = tarrabel::testing::ReadFile(archive);
    settings().Write(keys::ExtractNormalDeleteArchive, "1");
    ui.overwriteAnswers = {OverwriteAnswer::YesToAll};
    EXPECT_EQ(Extract({archive}).extracted, 0);
    EXPECT_EQ(tarrabel::testing::ReadFile(archive), before);
    EXPECT_FALSE(HasStagingFolder(out));
}

TEST_F(StagedTarball, StagingFoldersOfGoneExtractionsAreCleared) {
    // The child exits at once and is reaped, so its pid is of a process that is gone. A staging
    // folder named with that pid and "-1" is therefore stale.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = out + "/.tarrabel-staging-" + std::to_string(gone) + "-1";
    fs::create_directories(stale + "/pkg");
    std::ofstream(stale + "/pkg/half.txt") << "half";
    // This name does not follow the pid-number pattern, so it must survive the clearing.
    const std::string notOurs = out + "/.tarrabel-staging-notes";
    fs::create_directories(notOurs);
    EXPECT_EQ(Extract({Tarball("pkg.tar.bz2", {{"pkg/a.txt", "a"}}, "j")}).extracted, 1);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_EQ(tarrabel::testing::ReadFile(out + "/pkg/a.txt"), "a");
}

}  // namespace
