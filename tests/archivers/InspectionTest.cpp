// Questions about one archive, answered through recording components and programs.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "archivers/FormatTable.h"
#include "archivers/Inspection.h"
#include "config/PathHelpers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TempDir.h"

namespace tarrabel {
namespace {

using testing::ProgramFolder;
using testing::ScriptLine;

// This describes one scripted program folder: the libraries and programs to install, the script
// lines, and the two switches. Every field has a default, so a case can stop after its last
// non-default field.
struct Given {
    std::vector<Lib> components = {};
    std::vector<std::string> programs = {};
    std::vector<ScriptLine> script = {};
    bool use7Zip = false;
    bool yz2UseDec = false;
};

// Libraries and programs are installed first. The script is then emptied and refilled, so no line
// from an earlier setup survives. use7Zip goes through the settings store, while yz2UseDec is
// written into the context directly.
void Apply(ProgramFolder& fx, const Given& given) {
    for (Lib lib : given.components) fx.AddComponent(lib);
    for (const std::string& program : given.programs) fx.AddProgram(program);
    fx.Script({});
    for (const ScriptLine& line : given.script) fx.AddScript(line);
    if (given.use7Zip) fx.context.settings().Write(keys::GeneralUse7Zip, 1);
    fx.context.YZ2_UseDec = given.yz2UseDec;
}

// The CheckArchive calls of the log as "prefix mode".
std::vector<std::string> Checks(const ProgramFolder& fx) {
    std::vector<std::string> checks;
    for (const ScriptLine& f : fx.Log())
        if (f.size() == 4 && f[1] == "CheckArchive") checks.push_back(f[0] + " " + f[3]);
    return checks;
}

struct CheckCase {
    const char* name;
    std::string file;
    Given given;
    int code;
    std::vector<std::string> checks;  // the library checks made, "prefix mode"
};
// Makes GoogleTest print the case name rather than the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }


class CheckForExtractionTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckForExtractionTest, CodeByType) {
    const CheckCase& c = GetParam();
    ProgramFolder fx;
    Apply(fx, c.given);
    EXPECT_EQ(CheckForExtraction(fx.context, fx.File(c.file)), c.code);
    EXPECT_EQ(Checks(fx), c.checks);
}

// An "answer" line sets what a library call returns. A CheckArchive answer of 0 is a rejection,
// and GetVersion 80 or 90 sets the UnZip version seen.
const ScriptLine kUnlhaRejects{"answer", "Unlha", "CheckArchive", "0"};
const ScriptLine kUnZipVersion80{"answer", "UnZip", "GetVersion", "80"};
const ScriptLine kUnZipVersion90{"answer", "UnZip", "GetVersion", "90"};
const ScriptLine kUnZipRejects{"answer", "UnZip", "CheckArchive", "0"};

// UnZip at version 80 yields kCheckUnZipTooOld without any check, while at 90 it is checked, and a
// rejection then yields kCheckOtherFailure, not kCheckRejected. GCA and Yz1 are checked in mode 16
// and Bga in mode 1. A Yz1 answer of 2 means a password and 3 means rejected. yz2 with yz2dec, ACE
// with both libraries, and rk need no library check. HKI without its library yields
// kCheckOtherFailure, not kCheckNoBackEnd.
INSTANTIATE_TEST_SUITE_P(
    Types, CheckForExtractionTest,
    ::testing::Values(
        CheckCase{"LzhWithoutLibrary", "a.lzh", {}, kCheckNoBackEnd, {}},
        CheckCase{"LzhAccepted", "a.lzh", {{Lib::Unlha}}, kCheckOk, {"Unlha 0"}},
        CheckCase{"LzhRejected", "a.LZH", {{Lib::Unlha}, {}, {kUnlhaRejects}}, kCheckRejected, {"Unlha 0"}},
        CheckCase{"GcaMode16", "a.gca", {{Lib::UnGCA}}, kCheckOk, {"UnGCA 16"}},
        CheckCase{"GzaByBgaMode1", "a.gza", {{Lib::Bga}}, kCheckOk, {"Bga 1"}},
        CheckCase{"Bz2ByTar", "a.tar.bz2", {{Lib::Tar}}, kCheckOk, {"Tar 0"}},
        CheckCase{"PqaByPaqar", "a.pqa", {{Lib::Paqar}}, kCheckOk, {"Paqar 0"}},
        CheckCase{"ZipUnZipTooOld", "a.zip", {{Lib::UnZip}, {}, {kUnZipVersion80}}, kCheckUnZipTooOld, {}},
        CheckCase{"ZipUnZipRejects", "a.zip", {{Lib::UnZip}, {}, {kUnZipVersion90, kUnZipRejects}},
                  kCheckOtherFailure, {"UnZip 0"}},
        CheckCase{"ZipUnZipAccepts", "a.zip", {{Lib::UnZip}, {}, {kUnZipVersion90}}, kCheckOk, {"UnZip 0"}},
        CheckCase{"ZipBy7Zip", "a.zip", {{Lib::SevenZip, Lib::UnZip}, {}, {}, true}, kCheckOk, {"SevenZip 0"}},
        CheckCase{"ZipWithout7Zip", "a.zip", {{Lib::UnZip}, {}, {}, true}, kCheckNoBackEnd, {}},
        CheckCase{"Yz1Password", "a.yz1", {{Lib::Yz1}, {}, {{"answer", "Yz1", "CheckArchive", "2"}}},
                  kCheckYz1Password, {"Yz1 16"}},
        CheckCase{"Yz1Rejected", "a.yz1", {{Lib::Yz1}, {}, {{"answer", "Yz1", "CheckArchive", "3"}}},
                  kCheckRejected, {"Yz1 16"}},
        CheckCase{"Yz2ByProgram", "a.yz2", {{Lib::Yz2}, {"yz2dec"}, {}, false, true}, kCheckOk, {}},
        CheckCase{"Yz2ProgramMissing", "a.yz2", {{Lib::Yz2}, {}, {}, false, true}, kCheckNoBackEnd, {}},
        CheckCase{"Yz2a6ByLibrary", "a.yz2a6", {{Lib::Yz2}}, kCheckOk, {"Yz2 0"}},
        CheckCase{"AceOnlyUnacev2", "a.ace", {{Lib::UnAceV2}}, kCheckNoBackEnd, {}},
        CheckCase{"AceBothWithoutCheck", "a.ace", {{Lib::UnAceV2, Lib::Unace}}, kCheckOk, {}},
        CheckCase{"RkProgram", "a.rk", {{}, {"rk"}}, kCheckOk, {}},
        CheckCase{"HkiWithoutLibrary", "a.hki", {}, kCheckOtherFailure, {}},
        CheckCase{"ExeNotRecognised", "a.exe", {{Lib::Unlha}, {}, {kUnlhaRejects}}, kCheckUnknownSelfExtractor,
                  {"Unlha 0"}},
        CheckCase{"ExeRecognised", "a.exe", {{Lib::Unlha}}, kCheckOk, {"Unlha 0"}},
        CheckCase{"NotAnArchive", "a.txt", {{Lib::Unlha}}, kCheckNotArchive, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DetectCase {
    const char* name;
    Given given;
    std::string code;
    std::vector<std::string> checks;
};
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }


class DetectSelfExtractorTest : public ::testing::TestWithParam<DetectCase> {};

// viewerType starts as "stale", so the test proves it is always overwritten, even with "" when no
// type is detected.
TEST_P(DetectSelfExtractorTest, LastAcceptanceWins) {
    const DetectCase& c = GetParam();
    ProgramFolder fx;
    Apply(fx, c.given);
    std::string viewerType = "stale";
    EXPECT_EQ(DetectSelfExtractorType(fx.context, fx.File("setup.exe"), &viewerType), c.code);
    EXPECT_EQ(viewerType, MapViewerArchiveType(ViewerTypeDirection::CodeToName, c.code));
    EXPECT_EQ(Checks(fx), c.checks);
}

// Libraries are asked in table order, and a later acceptance replaces an earlier one, while a
// later rejection keeps it. UnZip is asked only above version 89 and never when 7-Zip is chosen.
// GCA is checked in mode 8 here, not 16 as in the extraction check. For Yz1, mode 0 and an answer
// of 2 both count as acceptance. ACE needs both libraries. RK is detected by its program's check
// output, and BH, which comes later, overrides it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectSelfExtractorTest,
    ::testing::Values(
        DetectCase{"LzhAndRarAcceptRarWins", {{Lib::Unrar, Lib::Unlha}}, "RAR", {"Unlha 0", "Unrar 0"}},
        DetectCase{"EarlierAcceptanceKeptWhenLaterRejects",
                   {{Lib::Unlha, Lib::Bh}, {}, {{"answer", "Bh", "CheckArchive", "0"}}},
                   "LZH",
                   {"Unlha 0", "Bh 0"}},
        DetectCase{"NoAcceptance", {{Lib::Cab}, {}, {{"answer", "Cab", "CheckArchive", "0"}}}, "", {"Cab 0"}},
        DetectCase{"UnZipOnlyAbove89", {{Lib::UnZip}, {}, {{"answer", "UnZip", "GetVersion", "89"}}}, "", {}},
        DetectCase{"UnZipVersion90", {{Lib::UnZip}, {}, {kUnZipVersion90}}, "ZIP", {"UnZip 0"}},
        DetectCase{"UnZipNotWith7Zip", {{Lib::UnZip}, {}, {}, true}, "", {}},
        DetectCase{"GcaMode8", {{Lib::UnGCA}}, "GCA", {"UnGCA 8"}},
        DetectCase{"Yz1PasswordAccepts", {{Lib::Yz1}, {}, {{"answer", "Yz1", "CheckArchive", "2"}}}, "YZ1",
                   {"Yz1 0"}},
        DetectCase{"Yz2NotWhenProgramChosen", {{Lib::Yz2}, {}, {}, false, true}, "", {}},
        DetectCase{"AceNeedsBoth", {{Lib::Unace}}, "", {}},
        DetectCase{"RkByItsCheckThenBhLater",
                   {{Lib::Bh}, {"rk"}, {{"output", "rk", "-i", "Integrity check OK."}}},
                   "BH",
                   {"Bh 0"}},
        DetectCase{"RkAlone", {{}, {"rk"}, {{"output", "rk", "-i", "Integrity check OK."}}}, "RK", {}},
        DetectCase{"BgaKeepsItsName", {{Lib::Bga}}, "BGA", {"Bga 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An rk listing: seven header lines, then per entry the size in the first ten
// characters and the name from the thirtieth on.
std::vector<ScriptLine> RkListing(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<ScriptLine> lines;
    for (int i = 1; i <= 6; ++i) lines.push_back({"output", "rk", "-va", "header " + std::to_string(i)});
    lines.push_back({"output", "rk", "-va", "---------- ---"});
    for (auto& [size, name] : entries) {
        std::string line = std::string(10 - size.size(), ' ') + size;
        lines.push_back({"output", "rk", "-va", line + std::string(29 - line.size(), ' ') + name});
    }
    lines.push_back({"output", "rk", "-va", "Finished.  " + std::to_string(entries.size()) + " files"});
    return lines;
}

// Entries of the scripted archive, all of library `prefix`.
std::vector<ScriptLine> Entries(const std::string& prefix, const std::vector<std::string>& names) {
    // Each name becomes one entry of size 1, so only the names matter to folder questions.
    std::vector<ScriptLine> lines;
    for (const std::string& name : names) lines.push_back({"entry", prefix, name, "1"});
    return lines;
}

// An archive needs its own folder when its entries have more than one top-level item. A folder
// entry "dir/" and the files under it count as one item, and an empty archive needs none.
TEST(NeedsOwnFolderTest, TopLevelItemsOfTheEntries) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"dir/a.txt", "dir/b/c.txt"}, false},  // everything under one folder
        {{"a.txt", "b.txt"}, true},
        {{"dir/a.txt", "readme.txt"}, true},
        {{"a.txt"}, false},  // one single file
        {{"dir/", "dir/a.txt"}, false},
        {{"one/a.txt", "two/b.txt"}, true},
        {{}, false},
    };
    for (const auto& [names, expected] : cases) {
        ProgramFolder fx;
        Apply(fx, {{Lib::Unlha}, {}, Entries("Unlha", names)});
        EXPECT_EQ(NeedsOwnFolder(fx.context, fx.File("a.lzh")), expected) << ::testing::PrintToString(names);
    }
}

// BEL never gets its own folder. yz2 through yz2dec and a type outside the table always do. When
// no library is present, or OpenArchive answers 0, nothing can be opened and the answer is false.
// An undetected .exe gives false, while a detected one follows its type's rule. ZIP through 7-Zip
// follows the same entry rule.
TEST(NeedsOwnFolderTest, RulesByType) {
    const std::vector<std::string> scattered = {"a.txt", "b.txt"};
    struct Case {
        const char* file;
        Given given;
        bool expected;
    };
    std::vector<ScriptLine> rarScattered = Entries("Unrar", scattered);
    std::vector<ScriptLine> bhScattered = Entries("Bh", scattered);
    const std::vector<Case> cases = {
        {"a.bel", {{Lib::Unbel}, {}, Entries("Unbel", scattered)}, false},  // never a folder
        {"a.yz2", {{}, {}, {}, false, true}, true},                          // yz2dec: always
        {"a.txt", {}, true},                                                  // outside the table
        {"a.lzh", {}, false},                                                 // no library: not opened
        {"a.lzh", {{Lib::Unlha}, {}, {{"answer", "Unlha", "OpenArchive", "0"}}}, false},
        {"a.exe", {{Lib::Unrar}, {}, {{"answer", "Unrar", "CheckArchive", "0"}}}, false},  // undetected
        {"a.exe", {{Lib::Unrar}, {}, rarScattered}, true},  // the detected type's rule
        {"a.bh", {{Lib::Bh}, {}, bhScattered}, true},
        {"a.zip", {{Lib::SevenZip}, {}, Entries("SevenZip", scattered), true}, true},
    };
    for (const Case& c : cases) {
        ProgramFolder fx;
        Apply(fx, c.given);
        EXPECT_EQ(NeedsOwnFolder(fx.context, fx.File(c.file)), c.expected) << c.file;
    }
}

// BH and a tar whose last extension is .tar are each opened once, with their own mode numbers. The
// rk listing has one folder and one file at the top level, which gives true.
TEST(NeedsOwnFolderTest, OpenModesAndRkListing) {
    ProgramFolder fx;
    Apply(fx, {{Lib::Bh, Lib::Tar}, {"rk"}, RkListing({{"1", "top/a.txt"}, {"2", "b.txt"}})});
    NeedsOwnFolder(fx.context, fx.File("a.bh"));
    NeedsOwnFolder(fx.context, fx.File("a.tgz.tar"));
    EXPECT_EQ(fx.Calls("Bh", "OpenArchive").size(), 1u);
    std::vector<ScriptLine> opens;
    for (const ScriptLine& f : fx.Log())
        if (f[1] == "OpenArchive") opens.push_back({f[0], f[3]});
    EXPECT_EQ(opens, (std::vector<ScriptLine>{{"Bh", "512"}, {"Tar", "4194304"}}));
    EXPECT_TRUE(NeedsOwnFolder(fx.context, fx.File("a.rk")));  // one folder and one file
}

// Three Unlha entries of 3 GiB sum to 9663676416, beyond 32 bits. For SevenZip, answering
// GetOriginalSize64 with 1 sends the sizes through per-entry records: two 3000000000 entries each
// fit in 32 bits, but 6000000000 does not.
TEST(OriginalSizeTest, SumsInSixtyFourBits) {
    const std::string threeGiB = "3221225472";
    ProgramFolder fx;
    Apply(fx, {{Lib::Unlha, Lib::SevenZip},
               {},
               {{"entry", "Unlha", "a", threeGiB}, {"entry", "Unlha", "b", threeGiB}, {"entry", "Unlha", "c", threeGiB},
                // A component without 64-bit sizes: each record below 4 GiB, the sum above.
                {"answer", "SevenZip", "GetOriginalSize64", "1"},
                {"entry", "SevenZip", "a", "3000000000"}, {"entry", "SevenZip", "b", "3000000000"}}});
    std::string viewerType;
    EXPECT_EQ(GetArchiveOriginalSize(fx.context, fx.File("a.lzh"), &viewerType), 3ull * 3221225472ull);
    EXPECT_EQ(viewerType, "LZH");
    EXPECT_EQ(GetArchiveOriginalSize(fx.context, fx.File("a.7z"), &viewerType), 6000000000ull);
    EXPECT_EQ(viewerType, "SevenZip");
}

// The size of each Bh entry comes from one GetArcOriginalSize call per entry, so two entries mean
// two calls, and 100 + 200 = 300. The archive is opened only once, as the second logged call, in
// mode 0.
TEST(OriginalSizeTest, PerEntrySizeEntriesReplaceTheRecordField) {
    ProgramFolder fx;
    Apply(fx, {{Lib::Bh, Lib::UnImp},
               {},
               {{"answer", "Bh", "GetOriginalSize64", "1"}, {"answer", "UnImp", "GetOriginalSize64", "1"},
                {"entry", "Bh", "a", "100", "7"}, {"entry", "Bh", "b", "200", "7"},
                {"entry", "UnImp", "a", "1000", "1"}}});
    std::string viewerType;
    EXPECT_EQ(GetArchiveOriginalSize(fx.context, fx.File("a.bh"), &viewerType), 300u);
    EXPECT_EQ(fx.Calls("Bh", "GetArcOriginalSize").size(), 2u);
    EXPECT_EQ(fx.Calls("Bh", "OpenArchive"), std::vector<std::string>{fx.File("a.bh")});
    EXPECT_EQ(fx.Log()[1], (ScriptLine{"Bh", "OpenArchive", fx.File("a.bh"), "0"}));
    EXPECT_EQ(viewerType, "BH");
    EXPECT_EQ(GetArchiveOriginalSize(fx.context, fx.File("a.imp")), 1000u);
}

// A rejected CAB gives 0 but still names its type. Unbel counts only its first entry, 5 and not
// 12. At version 80 UnZip is not checked, so its rejection does not matter and the result is 5. A
// self-extractor is walked by its detected type, here 7Z. rk gives 1234 + 5000000000 = 5000001234.
TEST(OriginalSizeTest, WhichArchivesAreWalked) {
    struct Case {
        const char* name;
        const char* file;
        Given given;
        std::uint64_t size;
        std::string viewerType;
    };
    const std::vector<ScriptLine> rkListing = RkListing({{"1234", "a.txt"}, {"5000000000", "b.txt"}});
    const std::vector<Case> cases = {
        {"Rejected", "a.cab", {{Lib::Cab}, {}, {{"answer", "Cab", "CheckArchive", "0"}, {"entry", "Cab", "a", "5"}}},
         0, "CAB"},
        {"UnbelFirstEntryOnly", "a.bel", {{Lib::Unbel}, {}, {{"entry", "Unbel", "a", "5"}, {"entry", "Unbel", "b", "7"}}},
         5, "BEL"},
        {"OldUnZipWithoutCheck", "a.zip",
         {{Lib::UnZip}, {}, {kUnZipVersion80, kUnZipRejects, {"entry", "UnZip", "a", "5"}}}, 5, "ZIP"},
        {"UnZipRejects", "a.zip", {{Lib::UnZip}, {}, {kUnZipVersion90, kUnZipRejects, {"entry", "UnZip", "a", "5"}}},
         0, "ZIP"},
        {"AceNeedsBothLibraries", "a.ace", {{Lib::Unace}, {}, {{"entry", "Unace", "a", "5"}}}, 0, "ACE"},
        {"AceWithBoth", "a.ace", {{Lib::Unace, Lib::UnAceV2}, {}, {{"entry", "Unace", "a", "5"}}}, 5, "ACE"},
        {"SelfExtractorByDetectedType", "a.exe",
         {{Lib::Cab, Lib::SevenZip}, {}, {{"answer", "Cab", "CheckArchive", "0"}, {"entry", "SevenZip", "a", "9"}}},
         9, "7Z"},
        {"SelfExtractorUndetected", "a.exe", {{Lib::Cab}, {}, {{"answer", "Cab", "CheckArchive", "0"}}}, 0, ""},
        {"RkListing", "a.rk", {{}, {"rk"}, rkListing}, 5000001234ull, "RK"},
        {"NotAnArchive", "a.doc", {{Lib::Unlha}}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder fx;
        Apply(fx, c.given);
        std::string viewerType;
        EXPECT_EQ(GetArchiveOriginalSize(fx.context, fx.File(c.file), &viewerType), c.size);
        EXPECT_EQ(viewerType, c.viewerType);
    }
}

TEST(FileCountTest, CountsByType) {
    struct Case {
        const char* name;
        const char* file;
        Given given;
        int count;
        std::vector<std::string> checks;
    };
    const std::vector<ScriptLine> twoZipEntries = {{"entry", "UnZip", "a", "1"}, {"entry", "UnZip", "b", "1"}};
    // The lambda takes the lines by value, so each case gets its own copy with one extra line.
    auto with = [](std::vector<ScriptLine> lines, const ScriptLine& extra) {
        lines.push_back(extra);
        return lines;
    };
    // UnZip at version 91 counts without a check, while at 90 it is checked. A library's -1 from
    // GetFileCount is passed through unchanged. A self-extractor is checked twice: once to detect
    // its type and once before counting.
    const std::vector<Case> cases = {
        {"NoLibrary", "a.lzh", {}, 0, {}},
        {"CheckedFirst", "a.lzh", {{Lib::Unlha}, {}, Entries("Unlha", {"a", "b", "c"})}, 3, {"Unlha 0"}},
        {"FailedCheck", "a.lzh", {{Lib::Unlha}, {}, {kUnlhaRejects}}, 0, {"Unlha 0"}},
        {"LibraryErrorPassedThrough", "a.lzh", {{Lib::Unlha}, {}, {{"answer", "Unlha", "GetFileCount", "-1"}}}, -1,
         {"Unlha 0"}},
        {"UnZip91WithoutCheck", "a.zip", {{Lib::UnZip}, {}, with(twoZipEntries, {"answer", "UnZip", "GetVersion", "91"})},
         2, {}},
        {"UnZip90Checked", "a.zip", {{Lib::UnZip}, {}, with(twoZipEntries, kUnZipVersion90)}, 2, {"UnZip 0"}},
        {"SelfExtractor", "a.exe", {{Lib::Unrar}, {}, Entries("Unrar", {"a", "b"})}, 2, {"Unrar 0", "Unrar 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder fx;
        Apply(fx, c.given);
        EXPECT_EQ(GetArchiveFileCount(fx.context, fx.File(c.file)), c.count);
        EXPECT_EQ(Checks(fx), c.checks);
    }
}

// The expected free space is f_bavail blocks times f_frsize bytes. A path that does not exist yet
// is measured at its nearest existing folder, and an empty path gives no value.
TEST(DriveFreeSpaceTest, NearestExistingFolderDecides) {
    ProgramFolder fx;
    struct statvfs info {};
    ASSERT_EQ(::statvfs(fx.folder.c_str(), &info), 0);
    auto free = GetDriveFreeSpace(fx.folder);
    ASSERT_TRUE(free.has_value());
    auto expected = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    // Other processes write meanwhile: allow some slack.
    EXPECT_NEAR(static_cast<double>(*free), static_cast<double>(expected), 64.0 * 1024 * 1024);
    auto notYet = GetDriveFreeSpace(fx.folder + "not/yet/made");
    ASSERT_TRUE(notYet.has_value());
    EXPECT_NEAR(static_cast<double>(*notYet), static_cast<double>(expected), 64.0 * 1024 * 1024);
    EXPECT_FALSE(GetDriveFreeSpace("").has_value());
}

// What a compressed stream records about its size, read from its end without
// decompressing it; streams that record nothing, or whose record cannot be trusted,
// answer nothing.
TEST(RecordedStreamSizeTest, FromTheStreamsOwnRecords) {
    testing::TempDir dir;
    std::string content(300000, 'a');
    // Every seventh byte is changed to 'a' + i % 23, for example i = 7 gives 'h', so the data
    // compresses but not to almost nothing.
    for (size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>('a' + i % 23);
    dir.Write("data", content);
    const std::string data = dir / "data";
    auto run = [](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
    run("gzip -c '" + data + "' > '" + dir / "one.gz'");
    run("xz -c '" + data + "' > '" + dir / "one.xz'");
    run("bzip2 -c '" + data + "' > '" + dir / "one.bz2'");
    // Two xz streams one after the other: the last index speaks for its own stream only.
    run("cat '" + dir / "one.xz' '" + dir / "one.xz' > '" + dir / "two.xz'");
    dir.Write("cut.xz", testing::ReadFile(dir / "one.xz").substr(0, 100));
    // gzip and xz record the 300000 bytes, while bzip2 records no size. Two xz streams back to
    // back, a stream cut to 100 bytes, plain data and a missing file all give no value.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"one.gz", content.size()}, {"one.xz", content.size()}, {"one.bz2", std::nullopt},
        {"two.xz", std::nullopt},   {"cut.xz", std::nullopt},   {"data", std::nullopt},
        {"missing.gz", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(RecordedStreamSize(dir / name), expected) << name;
}

}  // namespace
}  // namespace tarrabel
