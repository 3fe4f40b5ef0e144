// Name handling inside the components, where the stored bytes decide: CP932
// characters ending in the byte of "\", links judged by their text, and the
// command words the switch languages are read from.
#include <gtest/gtest.h>

#include "CommandLine.h"
#include "EntryNames.h"

namespace tarrabel::component {
namespace {

TEST(DecodeEntryName, DecidesTheEncodingBeforeSplitting) {
    struct Case {
        const char* raw;
        bool backslashSeparates;
        const char* decoded;
    };
    const Case cases[] = {
        // 表 is 0x95 0x5C: its second byte must not become a separator.
        {"\x95\x5C\\\x8A\xBF\x8E\x9A.txt", true, "表/漢字.txt"},
        // A reader that already turned every 0x5C into "/" broke the character: it is mended.
        {"\x95/\x82\xBE\x82\xE6/x", true, "表だよ/x"},
        {"表だよ\\一覧表.txt", true, "表だよ/一覧表.txt"},
        // In tar a backslash is part of the name.
        {"a\\b", false, "a\\b"},
        {"\x83\x5C\x83\x74\x83\x67", false, "ソフト"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeEntryName(c.raw, c.backslashSeparates), c.decoded) << c.decoded;
}

TEST(SplitEntryPath, DropsEmptyPartsAndFlagsEscapes) {
    EXPECT_EQ(SplitEntryPath("./a//b/").components, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(SplitEntryPath("a/b..c").unsafe);
    EXPECT_TRUE(SplitEntryPath("/etc/passwd").unsafe);
    EXPECT_TRUE(SplitEntryPath("a/../../b").unsafe);
    EXPECT_TRUE(SplitEntryPath("a/../b").unsafe);
}

TEST(ResolveLinkTarget, KeepsLinksInsideTheDestination) {
    using Folders = std::vector<std::string>;
    EXPECT_EQ(ResolveLinkTarget({"dir2"}, "../file1"), Folders{"file1"});
    EXPECT_EQ(ResolveLinkTarget({}, "sub/./x"), (Folders{"sub", "x"}));
    EXPECT_EQ(ResolveLinkTarget({"a"}, ".."), Folders{});
    EXPECT_FALSE(ResolveLinkTarget({}, "../x"));
    EXPECT_FALSE(ResolveLinkTarget({"a"}, "/etc"));
    EXPECT_FALSE(ResolveLinkTarget({"a", "b"}, "x/../../.."));
    EXPECT_FALSE(ResolveLinkTarget({}, ""));
}

TEST(MatchesEntryName, WholePathFolderOrFileName) {
    EntryPath path = SplitEntryPath("doc/sub/Read Me.txt");
    EXPECT_TRUE(MatchesEntryName("doc/sub/Read Me.txt", path, false));
    EXPECT_TRUE(MatchesEntryName("doc/", path, false));
    EXPECT_TRUE(MatchesEntryName("Read Me.txt", path, false));
    EXPECT_TRUE(MatchesEntryName("*.txt", path, false));
    EXPECT_TRUE(MatchesEntryName("doc/s?b/*", path, false));
    EXPECT_TRUE(MatchesEntryName("read me.TXT", path, true));
    EXPECT_FALSE(MatchesEntryName("read me.TXT", path, false));
    EXPECT_FALSE(MatchesEntryName("sub/Read Me.txt", path, false));
    EXPECT_FALSE(MatchesEntryName("do", path, false));
}

TEST(TokenizeCommand, QuotesGroupBlanksAndAreNeverSwitches) {
    auto words = TokenizeCommand("x  -y \"/in/my file.zip\" \"/out dir/\" \"-odd\" \"\"");
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[0].text, "x");
    EXPECT_TRUE(words[1].IsSwitch());
    EXPECT_EQ(words[2].text, "/in/my file.zip");
    EXPECT_EQ(words[3].text, "/out dir/");
    EXPECT_FALSE(words[4].IsSwitch());
    EXPECT_EQ(words[5].text, "");
}

}  // namespace
}  // namespace tarrabel::component
