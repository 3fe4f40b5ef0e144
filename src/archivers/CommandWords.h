#pragma once
// The words of a component's command string. A name is put in double quotes; inside
// them "\" escapes `"` and itself ("/" separates folders here, so "\" is free), which
// SplitCommandWords undoes. Every command string the program
// hands a component is built from these two.
#include <string>
#include <string_view>
#include <vector>

namespace tarrabel {

// `text` in double quotes, its `"` and "\" escaped: a.txt gives "a.txt", say "hi" gives "say \"hi\"".
std::string QuotedWord(const std::string& text);

// `text` as it stands when it is one word that needs no quotes (not empty, no leading
// "-" that would make it a switch, no blank, tab, line break or `"`), else QuotedWord(text).
std::string WordOf(const std::string& text);

// One word of a command string, its quotes removed and escapes undone. `quoted`: the
// word started with a quote, so "-x" in quotes is a name and never a switch.
struct SplitWord {
    std::string text;
    bool quoted = false;
};

// The words of a line built from QuotedWord and WordOf: blanks, tabs and line breaks
// separate words outside quotes, "" is an empty word, and outside quotes "\" is an
// ordinary character. The program and the components' command languages both read
// command strings with it.
std::vector<SplitWord> SplitCommandWords(std::string_view line);

}  // namespace tarrabel
