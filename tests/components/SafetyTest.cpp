// Archives that try to write outside the destination, built with libarchive's
// writer. The destination sits next to a folder "outside" that must not change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "ComponentTestSupport.h"

namespace tarrabel::testing {
namespace {

namespace fs = std::filesystem;

std::string Hashed(const std::string& content) { return std::to_string(content.size()) + " " + Sha256Hex(content); }

struct SafetyCase {
    const char* name;
    const char* format;  // writer format
    const char* component;
    std::vector<TestEntry> entries;  // "{OUTSIDE}" in a name or target is the outside folder's path
    int result;
    std::map<std::string, std::string> inside;  // what the destination holds afterwards
};

void PrintTo(const SafetyCase& c, std::ostream* os) { *os << c.name; }

class Safety : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(Safety, NothingOutsideTheDestinationChanges) {
    const SafetyCase& c = GetParam();
    TempFolder temp;
    fs::path outside = temp.Path() / "outside";
    fs::create_directories(outside);
    WriteFile(outside / "secret", "keep");
    std::vector<TestEntry> entries = c.entries;
    for (TestEntry& e : entries)
        for (std::string* text : {&e.name, &e.content})
            if (auto at = text->find("{OUTSIDE}"); at != std::string::npos) text->replace(at, 9, outside.string());
    fs::path archive = temp.Path() / (std::string("evil.") + c.format);
    WriteTestArchive(archive, c.format, "", entries);

    std::string out = temp.Str() + "/out";
    std::string output;
    EXPECT_EQ(LoadComponent(c.component).Run(ExtractCommand(c.component, archive.string(), out), nullptr, &output),
              c.result)
        << output;

    EXPECT_EQ(Snapshot(outside), (std::map<std::string, std::string>{{"secret", Hashed("keep")}}));
    struct stat st;
    ASSERT_EQ(stat((outside / "secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);  // no hard link made to it
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(temp.Path())) top.insert(e.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"outside", "out", archive.filename().string()}));
    EXPECT_EQ(Snapshot(out), c.inside);
}

const SafetyCase kSafetyCases[] = {
    {"DotDotName",
     "zip",
     "unzip32",
     {{"good.txt", 'f', "good"}, {"../escaped.txt", 'f', "bad"}},
     TARRABEL_ERROR_UNSAFE,
     {{"good.txt", Hashed("good")}}},
    {"AbsoluteName", "zip", "unzip32", {{"{OUTSIDE}/planted.txt", 'f', "bad"}}, TARRABEL_ERROR_UNSAFE, {}},
    {"DotDotIn7z", "7zip", "7-zip32", {{"sub/../../escaped.txt", 'f', "bad"}}, TARRABEL_ERROR_UNSAFE, {}},
    // The link pointing out is refused; the file meant to go through it stays inside.
    {"LinkOutThenFileThroughIt",
     "ustar",
     "tar32",
     {{"link", 'l', "../outside"}, {"link/planted.txt", 'f', "bad"}},
     TARRABEL_ERROR_UNSAFE,
     {{"link/planted.txt", Hashed("bad")}}},
    {"AbsoluteLink", "ustar", "tar32", {{"abs", 'l', "{OUTSIDE}/secret"}}, TARRABEL_ERROR_UNSAFE, {}},
    // A link that stays inside is made, but nothing is written through it.
    {"FileThroughInsideLink",
     "ustar",
     "tar32",
     {{"real", 'd', ""}, {"alias", 'l', "real"}, {"alias/through.txt", 'f', "bad"}},
     TARRABEL_ERROR_UNSAFE,
     {{"real/", "dir"}, {"alias", "link real"}}},
    // ".." after a name proves nothing: that name may be a link itself.
    {"LinkClimbingThroughName", "ustar", "tar32", {{"d/up", 'l', "x/../../.."}}, TARRABEL_ERROR_UNSAFE, {}},
    {"HardLinkOut", "ustar", "tar32", {{"h", 'h', "../outside/secret"}}, TARRABEL_ERROR_UNSAFE, {}},
    {"InsideLinksAreMade",
     "ustar",
     "tar32",
     {{"a.txt", 'f', "data"}, {"b.txt", 'h', "a.txt"}, {"d/rel", 'l', "../a.txt"}},
     0,
     {{"a.txt", Hashed("data")}, {"b.txt", Hashed("data")}, {"d/rel", "link ../a.txt"}}},
};

INSTANTIATE_TEST_SUITE_P(Archives, Safety, ::testing::ValuesIn(kSafetyCases),
                         [](const ::testing::TestParamInfo<SafetyCase>& info) { return std::string(info.param.name); });

// A link already in the destination is replaced by the entry, never followed.
TEST(SafetyExisting, LinkInTheDestinationIsReplacedNotFollowed) {
    TempFolder temp;
    fs::path outside = temp.Path() / "outside";
    fs::create_directories(outside);
    WriteFile(outside / "secret", "keep");
    fs::path out = temp.Path() / "out";
    fs::create_directories(out);
    fs::create_symlink("../outside/secret", out / "victim");
    fs::create_directory_symlink("../outside", out / "folder");
    WriteTestArchive(temp.Path() / "a.zip", "zip", "", {{"victim", 'f', "new"}, {"folder/x.txt", 'f', "bad"}});
    EXPECT_EQ(LoadComponent("unzip32").Run("-x -o " + Quoted(temp.Str() + "/a.zip") + " " + Quoted(out.string() + "/")),
              TARRABEL_ERROR_UNSAFE);
    EXPECT_EQ(ReadFile(outside / "secret"), "keep");
    EXPECT_FALSE(fs::exists(outside / "x.txt"));
    EXPECT_EQ(Snapshot(out),
              (std::map<std::string, std::string>{{"victim", Hashed("new")}, {"folder", "link ../outside"}}));
}

}  // namespace
}  // namespace tarrabel::testing
