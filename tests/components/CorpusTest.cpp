// Every component against the archives made by other programs: full extraction
// to exactly what expected.tsv lists, flat extraction, the viewer's one-entry
// commands, listing, and which files each component accepts.
#include <gtest/gtest.h>

#include <clocale>
#include <set>

#include "ComponentTestSupport.h"

namespace tarrabel::testing {
namespace {

namespace fs = std::filesystem;

// Compares only the tail of `text`; the size test comes first so the start position handed to
// compare never falls below zero. An empty suffix matches any text.
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The components that read a corpus file, by its name.
std::vector<std::string> ComponentsFor(const std::string& archive) {
    // Checked in this order and the first match wins. The two self-extracting files are matched by
    // their whole names, since ".exe" alone does not tell which format they hold. A name that
    // matches nothing gives an empty list, so AllCorpusCases makes no case for it.
    if (EndsWith(archive, ".lzh")) return {"unlha32"};
    if (EndsWith(archive, ".zip")) return {"unzip32", "7-zip32"};
    if (EndsWith(archive, ".cab")) return {"cab32"};
    if (EndsWith(archive, ".rar")) return {"unrar32"};
    if (EndsWith(archive, ".7z")) return {"7-zip32"};
    if (EndsWith(archive, ".tgz") || EndsWith(archive, ".tbz") || EndsWith(archive, ".tar.Z")) return {"tar32"};
    if (archive == "zip-sfx.exe") return {"unzip32"};
    if (archive == "rar4-sfx.exe") return {"unrar32"};
    return {};
}

// Sets the process locale for one test and puts the old one back.
class LocaleOverride {
public:
    // The old locale name is copied into a string before the change, because the text setlocale
    // returns may be overwritten by the next call. A name the system lacks only records a test
    // failure; the test still runs in the old locale.
    explicit LocaleOverride(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        EXPECT_NE(std::setlocale(LC_ALL, name), nullptr) << name;
    }
    // Runs when the test body ends, even after a failed expectation, so later tests start from the
    // locale that was set before.
    ~LocaleOverride() { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};

struct CorpusCase {
    std::string archive;
    std::string component;
    std::string locale;
};

// Every archive times every component that reads it times two locales: a ".zip" gives 2 × 2 = 4
// cases. Archives marked "(fails)" are included too, to check that they fail cleanly.
std::vector<CorpusCase> AllCorpusCases() {
    std::vector<CorpusCase> cases;
    for (const auto& [archive, expected] : ExpectedCorpus())
        for (const std::string& component : ComponentsFor(archive))
            for (const char* locale : {"C", "C.UTF-8"}) cases.push_back({archive, component, locale});
    return cases;
}

// Lets gtest print a parameter in failure messages as "archive by component in locale".
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.archive << " by " << c.component << " in " << c.locale; }

class CorpusExtraction : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusExtraction, ExtractsExactlyTheExpectedEntries) {
    const CorpusCase& c = GetParam();
    LocaleOverride locale(c.locale.c_str());
    const ExpectedArchive& expected = ExpectedCorpus().at(c.archive);
    TempFolder temp;
    fs::path destination = temp.Path() / "out";
    ScriptedHost host;
    // The host hands out one queued password per request; three copies cover up to three asks.
    // After that the empty queue makes it give up.
    for (int i = 0; i < 3; ++i) host.passwords.push_back("12345678");

    std::string output;
    int result =
        LoadComponent(c.component)
            .Run(ExtractCommand(c.component, CorpusPath(c.archive), destination.string()), host.Owner(), &output);

    // An archive marked "(fails)" must give a nonzero result and leave nothing in the destination
    // that Snapshot would list.
    if (expected.fails) {
        EXPECT_NE(result, 0);
        EXPECT_TRUE(Snapshot(destination).empty());
    } else {
        EXPECT_EQ(result, 0) << output;
        EXPECT_EQ(Snapshot(destination), expected.entries);
    }
    // Looks through the whole temporary folder, not only "out", so partial files written beside
    // the destination are caught too.
    EXPECT_TRUE(TemporaryLeftovers(temp.Path()).empty());
}

// Every character that is not a letter or digit becomes "_". For example "zip-basic.zip",
// "unzip32" and "C.UTF-8" give "zip_basic_zip_unzip32_C_UTF_8".
std::string CaseName(const ::testing::TestParamInfo<CorpusCase>& info) {
    std::string name = info.param.archive + "_" + info.param.component + "_" + info.param.locale;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusExtraction, ::testing::ValuesIn(AllCorpusCases()), CaseName);

// An archive that ComponentsFor does not know would make no parameterized case at all; this test
// makes that gap fail instead.
TEST(CorpusTable, EveryArchiveHasAComponent) {
    for (const auto& [archive, expected] : ExpectedCorpus())
        EXPECT_FALSE(ComponentsFor(archive).empty()) << archive << " is read by no component";
}

// Flat: files by their own names in the destination, no stored folders, and
// links following their targets into the one folder.
TEST(FlatExtraction, DropsStoredFolders) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"lha-header0.lzh", "unlha32"}, {"zip-cp932-names.zip", "unzip32"}, {"cab-cp932-names.cab", "cab32"},
        {"rar4-basic.rar", "unrar32"},  {"7z-lzma2.7z", "7-zip32"},         {"tar-gzip.tgz", "tar32"}};
    for (const auto& [archive, component] : cases) {
        SCOPED_TRACE(archive);
        std::map<std::string, std::string> expected;
        // Builds what flat extraction should leave behind. Folders are dropped, each key becomes
        // the last part of its path, and a link keeps only the last part of its target: "link
        // dir/file1" becomes "link file1". When two entries share a file name, the map walks full
        // paths in sorted order, so the later path's value stays.
        for (const auto& [name, value] : ExpectedCorpus().at(archive).entries) {
            if (value == "dir") continue;
            std::string flatValue = value;
            if (value.rfind("link ", 0) == 0) flatValue = "link " + fs::path(value.substr(5)).filename().string();
            expected[fs::path(name).filename().string()] = flatValue;
        }
        TempFolder temp;
        std::string output;
        // tar's command has no overwrite switch: its question about the second file of
        // a name is answered yes, as the program answers for its setting.
        ScriptedHost host;
        // A single queued answer; by the header's rule an empty queue afterwards answers no.
        host.overwriteAnswers = {TARRABEL_ANSWER_YES_TO_ALL};
        int result = LoadComponent(component).Run(
            ExtractCommand(component, CorpusPath(archive), temp.Str() + "/out", true), host.Owner(), &output);
        EXPECT_EQ(result, 0) << output;
        EXPECT_EQ(Snapshot(temp.Path() / "out"), expected);
    }
}

// The viewer extracts one entry: the name follows the destination; a name
// without "/" matches a file name in any folder.
TEST(SingleEntryExtraction, WritesOnlyTheNamedEntries) {
    struct Case {
        std::string component, archive, command;                   // {A} archive, {D} destination
        std::vector<std::pair<std::string, std::string>> written;  // path written, entry it comes from
    };
    const std::vector<Case> cases = {
        {"unlha32", "lha-header0.lzh", "e -c1 -m1 -y1  \"{A}\" \"{D}/\" file2 -y -jf0", {{"file2", "file2"}}},
        {"unlha32",
         "lha-header0.lzh",
         "x -c1 -m1 -y1  \"{A}\" \"{D}/\" symlink1 -y -jf0",
         {{"dir2/symlink1", "dir2/symlink1"}}},
        {"unzip32",
         "zip-cp932-names.zip",
         "-x -j -o -s -V -i -C -qq \"{A}\" \"{D}/\" 表だよ/漢字.txt",
         {{"漢字.txt", "表だよ/漢字.txt"}}},
        {"unzip32",
         "zip-blank-names.zip",
         "-x -o -s -V -i -C -qq \"{A}\" \"{D}/\" \"New Folder/New Folder/New Text Document.txt\"",
         {{"New Folder/New Folder/New Text Document.txt", "New Folder/New Folder/New Text Document.txt"}}},
        {"unzip32", "zip-sfx.exe", "-x -j -o -s -V -i -C -qq \"{A}\" \"{D}/\" build.sh", {{"build.sh", "build.sh"}}},
        {"7-zip32", "zip-utf8-names.zip", "e -y \"{A}\" \"{D}/\" 一覧表.txt", {{"一覧表.txt", "表だよ/一覧表.txt"}}},
        {"cab32", "cab-basic.cab", "-x -o \"{A}\" \"{D}/\" dir2/file2", {{"dir2/file2", "dir2/file2"}}},
        {"unrar32", "rar5-multiple.rar", "-e -y -o \"{A}\" \"{D}/\" test3.bin", {{"test3.bin", "test3.bin"}}},
        {"tar32", "tar-gzip.tgz", "-x --use-directory=1 \"{A}\" \"{D}/\" f2", {{"f2", "f2"}, {"d1/f2", "d1/f2"}}},
        {"tar32", "tar-bzip2.tbz", "-x --use-directory=0 \"{A}\" \"{D}/\" d1/f3", {{"f3", "d1/f3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TempFolder temp;
        std::string command = c.command;
        // Only the first "{A}" and "{D}" are replaced; each template holds exactly one of each.
        command.replace(command.find("{A}"), 3, CorpusPath(c.archive));
        command.replace(command.find("{D}"), 3, temp.Str() + "/out");
        std::string output;
        // A null owner means no host, so these commands must finish without asking about
        // overwrites or passwords.
        EXPECT_EQ(LoadComponent(c.component).Run(command, nullptr, &output), 0) << output;
        std::map<std::string, std::string> expected;
        // The key is the path written and the value comes from the entry it was taken from. Under
        // "-j", "漢字.txt" gets the value of "表だよ/漢字.txt". The tar32 "f2" case expects two files,
        // because a name without "/" matches in every folder.
        for (const auto& [written, from] : c.written)
            expected[written] = ExpectedCorpus().at(c.archive).entries.at(from);
        EXPECT_EQ(Snapshot(temp.Path() / "out"), expected);
    }
}

TEST(SingleEntryExtraction, NameMatchingNothingFails) {
    TempFolder temp;
    std::string command =
        "x -y " + Quoted(CorpusPath("7z-copy.7z")) + " " + Quoted(temp.Str() + "/out/") + " nothing.txt";
    // A name that matches no entry must give TARRABEL_ERROR_NO_MATCH and write nothing under
    // "out".
    EXPECT_EQ(LoadComponent("7-zip32").Run(command), TARRABEL_ERROR_NO_MATCH);
    EXPECT_TRUE(Snapshot(temp.Path() / "out").empty());
}

struct Listed {
    std::string name;
    uint64_t size;
    uint32_t packed;
    uint16_t ratio, date, time;
    std::string attribute, method;
};

// Opens the archive with no owner window and returns an empty list when it cannot be opened.
// Entries are collected while findFirst or findNext returns 0, and the 64-bit original size is
// asked for the current entry after each step. closeArchive is reached only when the open
// succeeded.
std::vector<Listed> ListArchive(const Component& component, const std::string& archive, const char* pattern = "*") {
    std::vector<Listed> entries;
    void* handle = component.openArchive(nullptr, archive.c_str(), TARRABEL_OPEN_MODE_DEFAULT);
    if (!handle) return entries;
    IndividualInfo info;
    for (int r = component.findFirst(handle, pattern, &info); r == 0; r = component.findNext(handle, &info)) {
        uint64_t size = 0;
        EXPECT_EQ(component.getOriginalSize64(handle, &size), 0);
        entries.push_back({info.szFileName, size, info.dwCompressedSize, info.wRatio, info.wDate, info.wTime,
                           info.szAttribute, info.szMode});
    }
    component.closeArchive(handle);
    return entries;
}

TEST(Listing, GivesNamesSizesDatesAndMethods) {
    auto lha = ListArchive(LoadComponent("unlha32"), CorpusPath("lha-header0.lzh"));
    std::vector<std::string> names;
    for (const auto& e : lha) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"dir/", "dir2/", "dir2/symlink1", "dir2/symlink2", "file1", "file2"}));
    ASSERT_EQ(lha.size(), 6u);
    EXPECT_EQ(lha[0].attribute[0], 'd');
    EXPECT_EQ(lha[4].size, 60u);
    EXPECT_EQ(lha[4].method, "-lh5-");
    EXPECT_GT(lha[4].packed, 0u);
    EXPECT_LT(lha[4].packed, 60u);
    // The ratio is in thousandths, truncated: a packed size of 45 gives 45 * 1000 / 60 = 750.
    EXPECT_EQ(lha[4].ratio, lha[4].packed * 1000 / 60);

    // The RAR header holds a DOS stamp: 2011-06-26 14:53:46 comes back as it was stored.
    auto rar = ListArchive(LoadComponent("unrar32"), CorpusPath("rar4-basic.rar"));
    ASSERT_FALSE(rar.empty());
    EXPECT_EQ(rar[0].name, "test.txt");
    EXPECT_EQ(rar[0].size, 20u);
    // DOS date: years since 1980 in bits 9 and up (2011 gives 31), month in bits 5 to 8, day in
    // bits 0 to 4.
    EXPECT_EQ(rar[0].date, (31 << 9) | (6 << 5) | 26);
    // DOS time keeps seconds halved in the low five bits, so 46 seconds is stored as 23.
    EXPECT_EQ(rar[0].time, (14 << 11) | (53 << 5) | 23);
    EXPECT_GT(rar[0].packed, 0u);

    // CP932 names decode to UTF-8 before they are split.
    std::set<std::string> zipNames;
    for (const auto& e : ListArchive(LoadComponent("unzip32"), CorpusPath("zip-cp932-names.zip")))
        zipNames.insert(e.name);
    EXPECT_EQ(zipNames, (std::set<std::string>{"表だよ/一覧表.txt", "表だよ/漢字.txt"}));

    auto zip = ListArchive(LoadComponent("unzip32"), CorpusPath("zip-encrypted-12345678.zip"));
    ASSERT_EQ(zip.size(), 2u);
    EXPECT_EQ(zip[0].method, "deflate");
    EXPECT_GT(zip[0].packed, 0u);
}

TEST(Listing, PatternSelectsAndCountsAgree) {
    const Component& unrar = LoadComponent("unrar32");
    std::vector<std::string> names;
    for (const auto& e : ListArchive(unrar, CorpusPath("rar4-basic.rar"), "*.txt")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"test.txt", "testdir/test.txt"}));
    // The count covers all five entries, whatever the pattern above selected. A file of another
    // format gives -1 from the count and a null handle from openArchive.
    EXPECT_EQ(unrar.getFileCount(CorpusPath("rar4-basic.rar").c_str()), 5);
    EXPECT_EQ(unrar.getFileCount(CorpusPath("zip-basic.zip").c_str()), -1);
    EXPECT_EQ(unrar.openArchive(nullptr, CorpusPath("zip-basic.zip").c_str(), TARRABEL_OPEN_MODE_DEFAULT), nullptr);
}

// Each component takes its own formats (and its self-extracting files) and nothing else.
TEST(CheckArchive, AcceptsOnlyItsOwnFormats) {
    TempFolder temp;
    // A file with a ".zip" name but 4096 copies of one byte: every component must reject it, so
    // none may accept a file by its name alone. "missing.zip" is never created.
    WriteFile(temp.Path() / "garbage.zip", std::string(4096, '\x5a'));
    for (const char* component : {"unlha32", "unzip32", "cab32", "unrar32", "7-zip32", "tar32"}) {
        const Component& c = LoadComponent(component);
        for (const auto& [archive, expected] : ExpectedCorpus()) {
            if (expected.fails) continue;
            auto readers = ComponentsFor(archive);
            // A component should accept an archive exactly when ComponentsFor lists it as a reader
            // of that archive.
            int wanted = std::find(readers.begin(), readers.end(), component) != readers.end() ? 1 : 0;
            EXPECT_EQ(c.checkArchive(CorpusPath(archive).c_str(), 0), wanted) << component << " " << archive;
        }
        EXPECT_EQ(c.checkArchive((temp.Str() + "/garbage.zip").c_str(), 0), 0) << component;
        EXPECT_EQ(c.checkArchive((temp.Str() + "/missing.zip").c_str(), 0), 0) << component;
    }
}

TEST(Versions, AreSensibleAndUnZipIsRecentEnough) {
    for (const char* component : {"unlha32", "unzip32", "cab32", "unrar32", "7-zip32", "tar32"})
        EXPECT_GE(LoadComponent(component).getVersion(), 100) << component;
    EXPECT_GE(LoadComponent("unzip32").getVersion(), 91);
}

}  // namespace
}  // namespace tarrabel::testing
