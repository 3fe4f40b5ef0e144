// Real archives through the real components, the whole way through the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "archivers/ArchiverLibrary.h"
#include "archivers/DllStatus.h"
#include "config/Settings.h"
#include "extract/BatchRun.h"
#include "support/Corpus.h"
#include "support/FakeUserInterface.h"
#include "support/TempDir.h"
#include "support/FailingArchives.h"

using namespace tarrabel;
using tarrabel::testing::FakeUserInterface;
using tarrabel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kCorpus = TARRABEL_CORPUS_DIR;

// expected.tsv: archive -> (entry -> size or "dir" or "link").
std::map<std::string, std::map<std::string, std::string>> Expected() {
    // Expected rows from the corpus table, keyed first by archive and then by entry.
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const tarrabel::testing::ExpectedRow& row : tarrabel::testing::ExpectedRows()) {
        std::string entry = row.entry;
        // Directory entries come with a trailing '/'. Dropping it lets them match the keys
        // Contents produces.
        if (!entry.empty() && entry.back() == '/') entry.pop_back();
        out[row.archive][entry] = row.size;
    }
    return out;
}

// What a folder holds: relative path -> size, "dir" or "link".
std::map<std::string, std::string> Contents(const std::string& root) {
    std::map<std::string, std::string> out;
    // The iterator does not follow directory links, so a linked folder's contents are not listed.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(root).string();
        // Links are tested first because is_directory follows a link, which would report a link to
        // a folder as "dir".
        if (it->is_symlink()) out[rel] = "link";
        else if (it->is_directory()) out[rel] = "dir";
        else out[rel] = std::to_string(it->file_size());
    }
    return out;
}

class CorpusBatch : public ::testing::Test {
protected:
    void SetUp() override {
        // MyPath holds the settings file and, as the failure test reads it, Log.txt. The component
        // status is loaded from BinPath before any batch.
        context.MyPath = home.slash();
        context.BinPath = std::string(TARRABEL_BIN_DIR) + "/";
        context.ui = &ui;
        LoadArchiverDLLStatus(context);
        // EndNotice 1 keeps the end message box away, so tests that expect no messages see none.
        settings().Write(keys::GeneralEndNotice, "1");
    }
    // Unloading after each test makes the next test load the components afresh.
    void TearDown() override { ArchiverLibraries::UnloadAll(); }
    // Returned by value; writes through it reach the same files under MyPath.
    Settings settings() const { return context.settings(); }
    // Runs the request's batch; the number of archives extracted.
    int Extract() { return RunExtractionBatch(context, request).extracted; }
    std::string Copy(const std::string& name, const std::string& folder) {
        fs::create_directories(folder);
        fs::copy_file(kCorpus + "/" + name, folder + "/" + name);
        return folder + "/" + name;
    }

    TempDir home, work;
    FakeUserInterface ui;
    EngineContext context;
    ExtractionRequest request;
};

// Twice: archives just copied, and archives left alone for a while first, which the
// components keep in memory between the pre-scan's reading and the extraction's.
TEST_F(CorpusBatch, EveryGoodArchiveExtractsNextToItselfIntoItsOwnFolderWhereNeeded) {
    auto expected = Expected();
    settings().Write(keys::ExtractNormalDeleteArchive, "1");
    for (const bool unchangedForAWhile : {false, true}) {
        SCOPED_TRACE(unchangedForAWhile ? "unchanged for a while" : "just copied");
        const std::string root = work / (unchangedForAWhile ? "aged" : "fresh");
        request.archives.clear();
        std::vector<std::string> good;
        for (const auto& [archive, entries] : expected) {
            // Archives the table marks as failing, and encrypted ones that would ask for a
            // password, are left out.
            if (entries.count("(fails)") || archive.find("encrypted") != std::string::npos) continue;
            // Each archive alone in a folder, so what it produced can be told apart.
            request.archives.push_back(Copy(archive, root + "/" + archive + ".d"));
            good.push_back(archive);
        }
        // The pause makes the archives older than their copy moment before the batch reads them.
        if (unchangedForAWhile) std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        EXPECT_EQ(Extract(), static_cast<int>(good.size()));
        EXPECT_TRUE(ui.messages.empty());

        for (const std::string& archive : good) {
            SCOPED_TRACE(archive);
            std::string folder = root + "/" + archive + ".d";
            // DeleteArchive is 1, so each archive that extracted well is removed from its folder.
            EXPECT_FALSE(fs::exists(folder + "/" + archive));  // deleted after it extracted well
            auto got = Contents(folder);
            // One top-level item stays as it is; more get a folder named after the archive.
            std::map<std::string, bool> tops;
            // Collects the top-level names. For example, entries "a/x" and "b" give two tops, so a
            // folder named after the archive is expected.
            for (const auto& [entry, kind] : expected[archive]) tops[entry.substr(0, entry.find('/'))] = true;
            std::string prefix;
            if (tops.size() > 1) {
                // The stem runs up to the first '.', so "tar-gzip.tgz" would give "tar-gzip/".
                prefix = archive.substr(0, archive.find('.')) + "/";
                // The own folder itself is not in the table, so it is removed from what was found
                // before comparing.
                got.erase(prefix.substr(0, prefix.size() - 1));
            }
            std::map<std::string, std::string> want;
            for (const auto& [entry, size] : expected[archive]) {
                want[prefix + entry] = size;
                // For "d/e/f" this adds "d" and "d/e" as folders, since Contents lists every
                // folder on the way.
                for (size_t p = entry.find('/'); p != std::string::npos; p = entry.find('/', p + 1))
                    want[prefix + entry.substr(0, p)] = "dir";  // folders on the way
            }
            EXPECT_EQ(got, want);
        }
    }
}

TEST_F(CorpusBatch, DamagedArchivesAreNeverDeleted) {
    settings().Write(keys::ExtractNormalDeleteArchive, "1");
    settings().Write(keys::GeneralPreScan, "1");  // straight to the engine
    settings().Write(keys::ExtractNormalFileNameFolder, "1");
    std::string good = Copy("zip-basic.zip", work.path());
    std::string bad1 = Copy("zip-malformed.zip", work.path());
    std::string bad2 = Copy("7z-malformed.7z", work.path());
    // The good archive sits between the two damaged ones, so a failure must not stop the rest.
    request.archives = {bad1, good, bad2};
    EXPECT_EQ(Extract(), 1);
    EXPECT_TRUE(fs::exists(bad1));
    EXPECT_TRUE(fs::exists(bad2));
    // Only the archive that extracted well is deleted.
    EXPECT_FALSE(fs::exists(good));
    // FileNameFolder 1 gave the good archive its own folder.
    EXPECT_TRUE(fs::is_directory(work / "zip-basic/ghi"));
    // The damaged ones leave no empty folder named after them.
    EXPECT_FALSE(fs::exists(work / "zip-malformed"));
    EXPECT_FALSE(fs::exists(work / "7z-malformed"));
}

// 中止 while the second of four archives is being extracted: the first is done and
// deleted, the second (half done) and the two never tried stay listed and on disk, and
// the status bar and the end message give one count and say the batch was cancelled.
TEST_F(CorpusBatch, CancelKeepsTheArchivesNotExtractedAndDeletesOnlyWhatWasDone) {
    settings().Write(keys::ExtractNormalDeleteArchive, "1");
    settings().Write(keys::ExtractNormalFileNameFolder, "1");
    settings().Write(keys::GeneralEndNotice, "0");
    std::vector<std::string> archives;
    for (const char* name : {"a1", "a2", "a3", "a4"}) {
        // Each copy sits in its own folder, so what each one produced can be checked apart.
        const std::string folder = work / name;
        archives.push_back(Copy("zip-basic.zip", folder));
    }
    request.archives = archives;
    // The fake interface cancels when this progress text appears, which is while the second
    // archive is being extracted.
    ui.cancelDuring = "2個目(全体:4個)のファイルを解凍中";
    ExtractionOutcome outcome = RunExtractionBatch(context, request);

    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.extracted, 1);
    // The three archives that did not finish stay listed in their original order.
    EXPECT_EQ(outcome.archivesLeft, std::vector<std::string>(archives.begin() + 1, archives.end()));
    EXPECT_EQ(ui.lastListShown, outcome.archivesLeft);
    EXPECT_FALSE(fs::exists(archives[0]));
    for (size_t k = 1; k < archives.size(); ++k) EXPECT_TRUE(fs::exists(archives[k])) << archives[k];
    // Only the first copy produced its folder; the third and fourth were never started.
    EXPECT_TRUE(fs::is_directory(work / "a1/zip-basic"));
    EXPECT_FALSE(fs::exists(work / "a3/zip-basic"));
    EXPECT_FALSE(fs::exists(work / "a4/zip-basic"));
    EXPECT_EQ(ui.panels[1], "解凍を中止しました（1個完了）");
    // With EndNotice 0 the end message is shown, and it is the cancel notice with the one count.
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"解凍を中止しました（1個完了）"});
    // A cancel is not a failure, so no archive is reported as failed.
    EXPECT_TRUE(outcome.failures.empty());
}

TEST_F(CorpusBatch, PreScanDropsDamagedArchivesAndTheRestExtractIntoOneFolder) {
    std::string out = work / "out";
    fs::create_directories(out);
    settings().Write(keys::GeneralAlwaysPath, out);
    request.destination = DestinationChoice::AlwaysFolder;
    // The malformed zip is the one the pre-scan objects to. The single yes answer lets the other
    // two go on.
    request.archives = {Copy("zip-malformed.zip", work.path()), Copy("lha-cp932-names.lzh", work.path()),
                   Copy("zip-cp932-names.zip", work.path())};
    ui.continueAnswers = {true};
    EXPECT_EQ(Extract(), 2);
    // The lzh gets a folder named after it. The zip's single top-level folder stays as it is.
    EXPECT_TRUE(fs::exists(out + "/lha-cp932-names/漢字.txt"));
    EXPECT_TRUE(fs::exists(out + "/表だよ/一覧表.txt"));
    // The fourth panel shows a size given in Bytes.
    EXPECT_NE(ui.panels[3].find(" Bytes"), std::string::npos);
}

TEST_F(CorpusBatch, PasswordFromTheUserWithOneRetry) {
    // The runs are: the right password, a wrong one then the right one, and two wrong ones. That
    // last run shows there is only one retry.
    for (const std::vector<std::string>& answers :
         {std::vector<std::string>{"12345678"}, {"wrong", "12345678"}, {"wrong", "still wrong"}}) {
        SCOPED_TRACE(answers.size());
        ui.passwordAnswers.clear();
        for (const auto& a : answers) ui.passwordAnswers.push_back(a);
        bool shouldWork = answers.back() == "12345678";
        // The folder name joins the answer count and the last answer's first letter, for example
        // "try11", "try21" and "try2s", so each run uses its own folder.
        std::string folder = work / ("try" + std::to_string(answers.size()) + answers.back().substr(0, 1));
        request.archives = {Copy("zip-encrypted-12345678.zip", folder)};
        // The request is replaced, not appended, so each run extracts only its own copy.
        EXPECT_EQ(Extract(), shouldWork ? 1 : 0);
        EXPECT_EQ(fs::exists(folder + "/zip-encrypted-12345678/foo.txt"), shouldWork);
        if (!shouldWork) EXPECT_FALSE(fs::exists(folder + "/zip-encrypted-12345678/bar.txt"));
    }
}

TEST_F(CorpusBatch, OverwriteQuestionsComeToTheUser) {
    settings().Write(keys::ExtractNormalOverWrite, "1");
    settings().Write(keys::ExtractNormalFileNameFolder, "2");
    std::string archive = Copy("tar-gzip.tgz", work.path());
    std::ofstream(work / "f1") << "mine";
    std::ofstream(work / "f2") << "mine";
    ui.overwriteAnswers = {OverwriteAnswer::No, OverwriteAnswer::Yes};
    request.archives = {archive};
    // tar32 asks too: its command has no overwrite switch, so the component asks the
    // program, which answers for its setting.
    EXPECT_EQ(Extract(), 1);  // a file kept by the user's own "no" is no failure
    EXPECT_EQ(ui.overwriteQuestions.size(), 2u);
    // The two answers go to the two files in whichever order they are asked, so exactly one of
    // them keeps its 4 bytes.
    EXPECT_TRUE((fs::file_size(work / "f1") == 4) != (fs::file_size(work / "f2") == 4));

    std::string lzh = Copy("lha-header0.lzh", work / "l");
    std::ofstream(work / "l/file1") << "mine";
    std::ofstream(work / "l/file2") << "mine";
    ui.overwriteQuestions.clear();
    ui.overwriteAnswers = {OverwriteAnswer::No, OverwriteAnswer::Yes};
    // Written again so the lzh part runs with FileNameFolder 2 and extracts straight into work/l.
    settings().Write(keys::ExtractNormalFileNameFolder, "2");
    request.archives = {lzh};
    EXPECT_EQ(Extract(), 1);
    ASSERT_EQ(ui.overwriteQuestions.size(), 2u);
    // The question shows both files: the one there (4 bytes) and the entry with its own size and date.
    for (const OverwriteQuestion& q : ui.overwriteQuestions) {
        SCOPED_TRACE(q.path);
        EXPECT_EQ(q.existing.size, std::optional<std::uint64_t>(4));
        ASSERT_TRUE(q.existing.modified && q.incoming.size && q.incoming.modified);
        EXPECT_TRUE(*q.incoming.size == 78 || *q.incoming.size == 60) << *q.incoming.size;
        // The existing files were just written, so their time is later than the entries' stored
        // time.
        EXPECT_LT(*q.incoming.modified, *q.existing.modified);
    }
    // One file was kept (answered no), the other replaced (answered yes).
    uintmax_t size1 = fs::file_size(work / "l/file1"), size2 = fs::file_size(work / "l/file2");
    // file1's entry holds 60 bytes and file2's holds 78, so either answer order leaves one file
    // kept and one replaced.
    EXPECT_TRUE((size1 == 4 && size2 == 78) || (size1 == 60 && size2 == 4)) << size1 << " " << size2;
}

TEST_F(CorpusBatch, WithoutAStoredChoiceTheUserIsAskedAndAStoredZeroOverwrites) {
    struct Case {
        const char* archive;
        const char* file1;
        const char* file2;
        const char* overWrite;  // nullptr: no key stored (a new user)
    } cases[] = {
        {"tar-gzip.tgz", "f1", "f2", nullptr},
        {"lha-header0.lzh", "file1", "file2", nullptr},
        {"tar-gzip.tgz", "f1", "f2", "0"},
        {"lha-header0.lzh", "file1", "file2", "0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " OverWrite=" + (c.overWrite ? c.overWrite : "(none)"));
        // Each case replaces the whole settings file, so an OverWrite value from the previous case
        // cannot remain.
        std::ofstream(context.MyPath + kSettingsFile, std::ios::trunc)
            << "[GENERAL]\nEndNotice=1\n[EXTRACT_NORMAL]\nFileNameFolder=2\n"
            << (c.overWrite ? std::string("OverWrite=") + c.overWrite + "\n" : "");
        // The counter gives each case its own folder for the archive and the two files.
        const std::string folder = work / ("case" + std::to_string(n++));
        std::string archive = Copy(c.archive, folder);
        std::ofstream(folder + "/" + c.file1) << "mine";
        std::ofstream(folder + "/" + c.file2) << "mine";
        ui.overwriteQuestions.clear();
        ui.overwriteAnswers = {OverwriteAnswer::No, OverwriteAnswer::No};
        request.archives = {archive};
        // The count is 1 in every case: files kept by the user's own no are no failure.
        EXPECT_EQ(Extract(), 1);
        const bool asks = c.overWrite == nullptr;
        EXPECT_EQ(ui.overwriteQuestions.size(), asks ? 2u : 0u);
        // Asked and answered no: the user's files stay; a stored 0 replaces them.
        EXPECT_EQ(fs::file_size(folder + "/" + c.file1) == 4, asks);
        EXPECT_EQ(fs::file_size(folder + "/" + c.file2) == 4, asks);
    }
}

TEST_F(CorpusBatch, FailedArchivesAreNamedWithTheirReasonsAtTheEndAndInTheLog) {
    // All four archives reach their components, so each failure comes from extraction itself.
    settings().Write(keys::GeneralPreScan, "1");  // every archive reaches its component
    settings().Write(keys::ExtractNormalFileNameFolder, "1");
    const std::string damaged = Copy("7z-lzma2.7z", work.path());
    tarrabel::testing::DamageMiddle(damaged);
    const std::string locked = Copy("zip-encrypted-12345678.zip", work.path());
    // The tar holds a single entry whose path climbs two folders up, out of the destination.
    const std::string unsafe = work.Write("in/unsafe.tar", tarrabel::testing::TarWithOneFile("../../escaped.txt", "x"));
    const std::string good = Copy("zip-basic.zip", work.path());
    // Both answers are wrong, so the encrypted zip fails after its one retry.
    ui.passwordAnswers = {"wrong", "still wrong"};
    request.archives = {damaged, locked, unsafe, good};
    ExtractionOutcome outcome = RunExtractionBatch(context, request);
    EXPECT_EQ(outcome.extracted, 1);
    // The escaping entry was not written anywhere up the tree.
    EXPECT_FALSE(fs::exists(work / "escaped.txt"));

    const std::vector<std::pair<std::string, std::string>> expected = {
        {damaged, "書庫が壊れています"},
        {locked, "パスワードが違うか、入力されませんでした"},
        {unsafe, "解凍先の外に書き出そうとする危険なファイルを拒否しました"},
    };
    ASSERT_EQ(outcome.failures.size(), expected.size());
    ASSERT_FALSE(ui.messages.empty());
    const std::string& message = ui.messages.back().text;
    const std::string log = tarrabel::testing::ReadFile(home / "Log.txt");
    for (const auto& [archive, reason] : expected) {
        SCOPED_TRACE(archive);
        // The end message names each archive by file name, while the log further down gives the
        // full path.
        EXPECT_NE(message.find(fs::path(archive).filename().string() + " : " + reason), std::string::npos) << message;
        EXPECT_NE(log.find(archive + " : " + reason), std::string::npos) << log;
    }
    // The archive that extracted well is not named among the failures.
    EXPECT_EQ(message.find("zip-basic"), std::string::npos);
}

}  // namespace
