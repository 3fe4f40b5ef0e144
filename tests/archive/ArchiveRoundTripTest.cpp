// Archive mode with the real components: every type the program creates, each file
// alone and all in one, next to the files and into a fixed folder, with Japanese names
// and blanks; what was made reads back equal through independent readers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "archive/ArchivingRequest.h"
#include "archivers/ArchiverLibrary.h"
#include "archivers/DllStatus.h"
#include "config/TextEncoding.h"
#include "extract/BatchRun.h"
#include "support/FakeUserInterface.h"
#include "support/TempDir.h"

using namespace tarrabel;
using tarrabel::testing::FakeUserInterface;
using tarrabel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Folder holding the built components; SetUp skips the fixture's tests when any of its six
// components is not there, and BinPath is this folder with a trailing slash.
const std::string kBin = TARRABEL_BIN_DIR;

// What a shell command prints on its standard output; nullopt when it failed.
std::optional<std::string> Output(const std::string& command) {
    // Standard output is collected whole, in 4096-byte reads, until the reader closes it.
    std::string out;
    // The command goes through the shell, and its standard error is dropped so only the reader's
    // output is compared.
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose gives the wait status: a reader killed by a signal or ending with a nonzero status
    // yields nullopt, so a partial output never compares equal to the expected content.
    int status = ::pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Single quotes keep the blanks and Japanese characters of the test names inside one shell word.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The content of `entry` in `archive` as an independent reader sees it. A .gz or .bz2
// made from one file is that file compressed alone.
std::optional<std::string> ReadBack(const std::string& archive, const std::string& entry, bool single) {
    // The reader is chosen by the archive's extension alone; the flag only matters for .gz and
    // .bz2.
    const std::string ext = fs::path(archive).extension().string();
    // A single-file .gz is one compressed stream, so the entry name is not used; a .gz or .bz2
    // from all-in-one falls through to bsdtar.
    if (single && ext == ".gz") return Output("gzip -dc " + Quote(archive));
    if (single && ext == ".bz2") return Output("bzip2 -dc " + Quote(archive));
    // -p prints the entry to standard output and -F picks it by name.
    if (ext == ".cab") return Output("cabextract -q -p -F " + Quote(entry) + " " + Quote(archive));
    // e -so writes the named entry to standard output instead of to disk.
    if (ext == ".7z") return Output("7zz e -so " + Quote(archive) + " " + Quote(entry));
    // Everything else (zip, tar, lzh and grouped gz or bz2) is read by bsdtar, which prints the
    // entry with -O.
    return Output("bsdtar -xOf " + Quote(archive) + " " + Quote(entry));
}

// One setting written before a run, its value given as the text stored.
struct Setting {
    SettingKey key;
    const char* value;
};

// A type code as the type combo box lists it, with the settings that differ from the defaults; an
// empty list means defaults only.
struct RoundTrip {
    const char* type;
    std::vector<Setting> settings;
};

// One type may appear several times with different settings; each of the 13 entries runs with both
// groupings and both destinations, 52 runs in all.
const std::vector<RoundTrip>& Types() {
    static const std::vector<RoundTrip> types = {
        {"ZIP", {}},
        {"ZIP", {{keys::ZipArchiveLevel, "0"}}},
        {"ZIP", {{keys::GeneralArcUse7Zip, "1"}, {keys::ZipArchiveMethod7z, "BZip2"}}},  // each alone: 7-zip32
        {"7Z", {}},
        {"7Z", {{keys::SevenZArchiveLevel, "9"}, {keys::SevenZSolidMode, "0"}, {keys::SevenZHeaderComp, "0"}}},
        {"CAB", {}},
        {"CAB", {{keys::CabArchiveType, "NoCompress"}}},
        {"TAR", {}},
        {"GZ", {{keys::GzArchiveLevel, "1"}}},
        {"BZ2", {}},
        {"LZH", {}},
        {"LZH", {{keys::LzhArchiveLevel, "lh7"}}},
        {"LZH", {{keys::LzhArchiveLevel, "Auto"}}},
    };
    // Built once, on the first call.
    return types;
}

class ArchiveRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        // Any one missing component skips the test instead of failing it.
        for (const char* component : {"zip32j.so", "zip32.so", "7-zip32.so", "cab32.so", "tar32.so", "unlha32.so"})
            if (!fs::exists(kBin + "/" + component)) GTEST_SKIP() << component << " is not built";
        // The home folder is the program folder, where the settings file lives; the test removes
        // that file between runs.
        context.MyPath = home.slash();
        context.BinPath = kBin + "/";
        context.ui = &ui;
        LoadArchiverDLLStatus(context);
        // With the end notice at "1" no completion message is shown, so the runs leave no message
        // behind.
        context.settings().Write(keys::GeneralEndNotice, "1");
    }
    // Libraries are unloaded after each test so the next one loads them anew.
    void TearDown() override { ArchiverLibraries::UnloadAll(); }

    TempDir home, work;
    FakeUserInterface ui;
    EngineContext context;
};

// Three files: a Japanese name with a blank, an ASCII name with a blank, and an empty file, so
// zero-length content is round-tripped too.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"報告 書.txt", "四半期の報告\n売上は前年比 12% 増。\n"},
    {"data file.csv", "a,b\n1,2\n"},
    {"空.txt", ""},
};

TEST_F(ArchiveRoundTrip, EveryTypeEachMethodBothDestinations) {
    for (const RoundTrip& t : Types()) {
        for (ArchiveGrouping grouping : {ArchiveGrouping::EachFileAlone, ArchiveGrouping::AllInOne}) {
            for (bool fixed : {false, true}) {
                const bool each = grouping == ArchiveGrouping::EachFileAlone;
                // The trace names type, grouping, destination and settings count, because one test
                // body covers all 52 runs.
                SCOPED_TRACE(std::string(t.type) + (each ? " 個別" : " 一括") + (fixed ? " fixed folder" : " same folder") +
                             " settings " + std::to_string(t.settings.size()));
                // Fresh folders for each run, so an archive from an earlier run cannot be mistaken
                // for this one's.
                TempDir files, fixedFolder;
                // Removing the settings file drops the previous run's settings; the end notice is
                // written again because it went with them.
                fs::remove(home.slash() + kSettingsFile);
                context.settings().Write(keys::GeneralEndNotice, "1");
                for (const Setting& s : t.settings) context.settings().Write(s.key, s.value);
                // The source folder's own name holds a blank and Japanese text, and it is the
                // destination when no fixed folder is given.
                const std::string folder = files.Folder("入力 フォルダ");
                ArchivingRequest request;
                for (const auto& [name, content] : kFiles) request.files.push_back(files.Write("入力 フォルダ/" + name, content));
                request.typeCode = t.type;
                request.grouping = grouping;
                // The archive name only matters for all-in-one; each-alone archives are named
                // after their source.
                request.archiveName = "まとめ pack";
                if (fixed) {
                    request.destination = DestinationChoice::GivenFolder;
                    request.folder = fixedFolder.path();
                }
                const std::string dest = fixed ? fixedFolder.path() : folder;
                // The extension is the lower-cased type code, for example "BZ2" gives ".bz2".
                const std::string ext = "." + AsciiLower(t.type);

                ArchivingOutcome outcome = RunArchivingBatch(context, request);
                for (const ArchivingFailure& f : outcome.failures) ADD_FAILURE() << f.path << ": " << f.reason;
                // In both groupings the count is of files archived, 3 here, not of archives made.
                EXPECT_EQ(outcome.created, static_cast<int>(kFiles.size()));
                if (each) {
                    EXPECT_TRUE(outcome.filesLeft.empty());
                    for (const auto& [name, content] : kFiles) {
                        // Each archive takes its source's stem, for example "空.txt" as GZ gives
                        // "空.gz" in the destination.
                        const std::string archive = dest + "/" + fs::path(name).stem().string() + ext;
                        ASSERT_TRUE(fs::exists(archive)) << archive;
                        EXPECT_EQ(ReadBack(archive, name, true), content) << archive;
                    }
                } else {
                    const std::string archive = dest + "/まとめ pack" + ext;
                    // All-in-one replaces the list with the one archive made.
                    EXPECT_EQ(outcome.filesLeft, std::vector<std::string>{archive});
                    ASSERT_TRUE(fs::exists(archive)) << archive;
                    // Passing false sends grouped gz and bz2 through bsdtar as archives of several
                    // entries.
                    for (const auto& [name, content] : kFiles) EXPECT_EQ(ReadBack(archive, name, false), content) << name;
                }
            }
        }
    }
}

// A double quote or a backslash in a folder or file name travels inside the command
// string: the files archive, each alone and all in one, and the archives made extract
// their entries of the same names into a folder whose name holds a quote too.
TEST_F(ArchiveRoundTrip, NamesWithQuotesArchiveAndExtract) {
    // One name holds quotes among other text, the other is nothing but a double quote.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"say \"hi\".txt", "quoted\n"},
        {"\"", "only a quote\n"},
    };
    context.settings().Write(keys::ExtractNormalFileNameFolder, "2");  // straight into the destination
    // GZ and BZ2 are left out of this loop.
    for (const char* type : {"ZIP", "7Z", "CAB", "TAR", "LZH"}) {
        for (ArchiveGrouping grouping : {ArchiveGrouping::EachFileAlone, ArchiveGrouping::AllInOne}) {
            const bool each = grouping == ArchiveGrouping::EachFileAlone;
            SCOPED_TRACE(std::string(type) + (each ? " 個別" : " 一括"));
            TempDir in, out;
            ArchivingRequest request;
            // The folder literal is `in "dir\"`, so each path carries a quote and a backslash
            // before the file's own name.
            for (const auto& [name, content] : files) request.files.push_back(in.Write("in \"dir\\\"/" + name, content));
            request.typeCode = type;
            request.grouping = grouping;
            request.archiveName = "pack \"q\"";
            ArchivingOutcome made = RunArchivingBatch(context, request);
            for (const ArchivingFailure& f : made.failures) ADD_FAILURE() << f.path << ": " << f.reason;
            // An ASSERT here returns from the whole test, so the remaining types and groupings are
            // not run.
            ASSERT_EQ(made.created, static_cast<int>(files.size()));

            ExtractionRequest extraction;
            const std::string ext = "." + AsciiLower(type);
            if (each) {
                // The name made only of a quote has no extension, so its archive is `"` followed
                // by the type's extension.
                for (const auto& [name, content] : files)
                    extraction.archives.push_back(in.slash() + "in \"dir\\\"/" + fs::path(name).stem().string() + ext);
            } else {
                extraction.archives = {in.slash() + "in \"dir\\\"/pack \"q\"" + ext};
            }
            for (const std::string& archive : extraction.archives) ASSERT_TRUE(fs::exists(archive)) << archive;
            extraction.destination = DestinationChoice::GivenFolder;
            // The extraction folder's name holds a quote as well, so both directions pass quotes
            // through commands.
            extraction.folder = out.Folder("out \"x\"");
            ExtractionOutcome extracted = RunExtractionBatch(context, extraction);
            for (const ArchiveFailure& f : extracted.failures) ADD_FAILURE() << f.archive << ": " << f.Reason() << " " << f.detail;
            // The extraction count is of archives, 2 for each-alone and 1 for all-in-one.
            EXPECT_EQ(extracted.extracted, static_cast<int>(extraction.archives.size()));
            for (const auto& [name, content] : files) {
                std::string got;
                // The entries are looked for directly in the destination because of the
                // straight-in setting above.
                ReadWholeFile(extraction.folder + "/" + name, got);
                EXPECT_EQ(got, content) << name;
            }
        }
    }
}

}  // namespace
