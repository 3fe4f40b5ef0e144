#pragma once
// The words of a component's command string. A name is put in double quotes; inside
// them "\" escapes `"` and itself ("/" separates folders here, so "\" is free), which
// the components' tokenizer (TokenizeCommand) and SplitWords undo. Every command string the program
// hands a component is built from these two.
#include <string>
#include <vector>

namespace tarrabel {

// `text` in double quotes, its `"` and "\" escaped: a.txt gives "a.txt", say "hi" gives "say \"hi\"".
std::string QuotedWord(const std::string& text);

// `text` as it stands when it is one word that needs no quotes (not empty, no leading
// "-" that would make it a switch, no blank, tab, line break or `"`), else QuotedWord(text).
std::string WordOf(const std::string& text);

// The words of a line built from QuotedWord and WordOf, their quotes removed and
// escapes undone: blanks and tabs separate words outside quotes, "" is an empty word,
// and outside quotes "\" is an ordinary character (the components' tokenizer does the same).
std::vector<std::string> SplitWords(const std::string& line);

}  // namespace tarrabel
