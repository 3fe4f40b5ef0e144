// A name put into a component's command string by the program comes out of the
// component's tokenizer as it went in, whatever characters it holds.
#include <gtest/gtest.h>

#include "CommandLine.h"
#include "archivers/CommandWords.h"

namespace tarrabel {
namespace {

TEST(CommandWordsTest, NamesRoundTripThroughQuotingAndTheComponentTokenizer) {
    const std::vector<std::string> names = {
        "/in/plain.zip",
        "/in/a b.zip",
        "/in/say \"hi\".zip",
        "\"",
        "\"\"",
        "/in/back\\slash.zip",
        "/in/ends with a backslash\\",
        "\\\"",
        "\\\\\"\\",
        "/in/写真 2024「旅」.lzh",
        "-x",
        "-rf \"/\"",
        "tab\there",
        "",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        for (auto quote : {&QuotedWord, &WordOf}) {
            const std::string command = "-x -o " + quote(name) + " " + QuotedWord("/out \"dir\"/");
            const std::vector<component::CommandWord> words = component::TokenizeCommand(command);
            ASSERT_EQ(words.size(), 4u) << command;
            EXPECT_EQ(words[2].text, name) << command;
            EXPECT_FALSE(words[2].IsSwitch()) << command;  // a name starting with "-" stays a name
            EXPECT_EQ(words[3].text, "/out \"dir\"/") << command;
        }
    }
}

// Names without a quote or a backslash give the strings the components always got.
TEST(CommandWordsTest, PlainNamesKeepTheirFormerSpelling) {
    EXPECT_EQ(QuotedWord("/in/a b.zip"), "\"/in/a b.zip\"");
    EXPECT_EQ(QuotedWord("/in/日本語.lzh"), "\"/in/日本語.lzh\"");
    EXPECT_EQ(WordOf("/in/a.7z"), "/in/a.7z");
    EXPECT_EQ(WordOf("/in/a b.7z"), "\"/in/a b.7z\"");
    // A backslash outside quotes is an ordinary character, as before.
    const auto words = component::TokenizeCommand("-x a\\b \"c\\d\"");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1].text, "a\\b");
    EXPECT_EQ(words[2].text, "c\\d");
}

}  // namespace
}  // namespace tarrabel
