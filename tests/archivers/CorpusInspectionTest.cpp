// Inspection of real archives through the real components of the program folder.
#include <gtest/gtest.h>

#include "support/Corpus.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "archivers/DllStatus.h"
#include "archivers/Inspection.h"
#include "config/PathHelpers.h"
#include "tests/support/FakeUserInterface.h"
#include "tests/support/TempDir.h"

namespace tarrabel {
namespace {

const std::string kCorpus = std::string(TARRABEL_CORPUS_DIR) + "/";

class CorpusInspectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* component : {"unlha32.so", "unzip32.so", "cab32.so", "unrar32.so", "7-zip32.so", "tar32.so"})
            if (!FileExists(std::string(TARRABEL_BIN_DIR) + "/" + component))
                GTEST_SKIP() << component << " is not built";
        context.MyPath = data.slash();
        context.BinPath = std::string(TARRABEL_BIN_DIR) + "/";
        context.ui = &ui;
        LoadArchiverDLLStatus(context);
    }
    testing::TempDir data;
    testing::FakeUserInterface ui;
    EngineContext context;
};

// The total size of each archive's entries as expected.tsv lists them; links and
// folders count 0.
std::map<std::string, std::uint64_t> ExpectedSizes() {
    std::map<std::string, std::uint64_t> sizes;
    for (const testing::ExpectedRow& row : testing::ExpectedRows()) {
        if (row.Fails()) continue;
        sizes[row.archive] += row.IsFile() ? std::stoull(row.size) : 0;
    }
    return sizes;
}

TEST_F(CorpusInspectionTest, ComponentsAreFoundAtStart) {
    const ArchiverPresence& p = context.presence;
    EXPECT_TRUE(p.IsUnLha32 && p.IsUnZip32 && p.IsCab32 && p.IsUnRAR32 && p.Is7Zip32 && p.IsTAR32);
    EXPECT_EQ(p.LibraryPaths[Index(Lib::UnZip)], context.BinPath + "unzip32.so");
}

TEST_F(CorpusInspectionTest, CheckCodes) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"lha-header0.lzh", kCheckOk},      {"zip-basic.zip", kCheckOk},
        {"cab-basic.cab", kCheckOk},        {"rar5-multiple.rar", kCheckOk},
        {"7z-lzma2.7z", kCheckOk},          {"tar-compress.tar.Z", kCheckOk},
        {"zip-sfx.exe", kCheckOk},          {"rar4-sfx.exe", kCheckOk},
        {"zip-malformed.zip", kCheckOtherFailure},  // UnZip32 rejects: its own code
        {"7z-malformed.7z", kCheckRejected},
        {"tar-gzip.tgz", kCheckOk},  // the short names of tar archives count too
        {"README.md", kCheckNotArchive},  // only the extension counts
    };
    for (auto& [file, code] : cases) EXPECT_EQ(CheckForExtraction(context, kCorpus + file), code) << file;
}

TEST_F(CorpusInspectionTest, SelfExtractingFiles) {
    EXPECT_EQ(DetectSelfExtractorType(context, kCorpus + "zip-sfx.exe"), "ZIP");
    std::string viewerType;
    EXPECT_EQ(DetectSelfExtractorType(context, kCorpus + "rar4-sfx.exe", &viewerType), "RAR");
    EXPECT_EQ(viewerType, "RAR");
    EXPECT_EQ(DetectSelfExtractorType(context, kCorpus + "7z-copy.7z"), "7Z");
    // With 7-zip32 chosen for ZIP, UnZip32 is not asked and 7-zip32 does not read ZIP.
    context.settings().Write(keys::GeneralUse7Zip, 1);
    EXPECT_EQ(CheckForExtraction(context, kCorpus + "zip-sfx.exe"), kCheckUnknownSelfExtractor);
}

TEST_F(CorpusInspectionTest, OriginalSizesMatchTheEntries) {
    for (auto& [archive, size] : ExpectedSizes()) {
        // An archive no library accepts is not walked.
        bool accepted = CheckForExtraction(context, kCorpus + archive) == kCheckOk;
        EXPECT_EQ(GetArchiveOriginalSize(context, kCorpus + archive), accepted ? size : 0u) << archive;
    }
    EXPECT_EQ(GetArchiveOriginalSize(context, kCorpus + "7z-malformed.7z"), 0u);
}

TEST_F(CorpusInspectionTest, OwnFolderAndCount) {
    const std::vector<std::pair<std::string, bool>> ownFolder = {
        {"7z-copy.7z", false},            // a single file
        {"zip-utf8-names.zip", false},    // everything under one folder
        {"zip-blank-names.zip", false},
        {"cab-cp932-names.cab", false},
        {"cab-basic.cab", true},
        {"rar5-multiple.rar", true},
        {"rar4-sfx.exe", true},
        {"tar-gzip.tgz", true},           // two top-level files and a folder
        {"zip-malformed.zip", false},     // cannot be opened
    };
    for (auto& [file, expected] : ownFolder) EXPECT_EQ(NeedsOwnFolder(context, kCorpus + file), expected) << file;

    EXPECT_EQ(GetArchiveFileCount(context, kCorpus + "rar5-multiple.rar"), 4);
    EXPECT_EQ(GetArchiveFileCount(context, kCorpus + "7z-lzma2.7z"), 1);
    EXPECT_EQ(GetArchiveFileCount(context, kCorpus + "7z-malformed.7z"), 0);
}

// The pre-scan's single visit gives the answers the separate questions give, for
// every archive of the corpus; a compressed tarball is not walked for its size: it
// gives what its stream records (gzip, xz) or says it has no size.
TEST_F(CorpusInspectionTest, OneVisitAnswersAsTheSeparateQuestions) {
    const FormatOptions options = InspectionOptions(context);
    for (const auto& file : std::filesystem::directory_iterator(kCorpus)) {
        const std::string path = file.path().string();
        const ArchiveFacts facts = InspectForExtraction(context, path, true, options);
        EXPECT_EQ(facts.check, CheckForExtraction(context, path)) << path;
        if (facts.check != kCheckOk) continue;
        if (IsCompressedTarball(context, path, options)) {
            EXPECT_FALSE(facts.needsOwnFolder) << path;
            EXPECT_EQ(facts.sizeUnknown, !RecordedStreamSize(path)) << path;
            continue;
        }
        EXPECT_FALSE(facts.sizeUnknown) << path;
        EXPECT_EQ(facts.originalSize, GetArchiveOriginalSize(context, path)) << path;
        if (facts.needsOwnFolder) {
            EXPECT_EQ(*facts.needsOwnFolder, NeedsOwnFolder(context, path)) << path;
        }
    }
    // Without a size wanted, only the check is made.
    const ArchiveFacts checkOnly = InspectForExtraction(context, kCorpus + "zip-basic.zip", false, options);
    EXPECT_EQ(checkOnly.check, kCheckOk);
    EXPECT_FALSE(checkOnly.needsOwnFolder);
}

}  // namespace
}  // namespace tarrabel
