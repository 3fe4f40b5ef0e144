#include "archivers/CommandWords.h"

namespace tarrabel {

std::string QuotedWord(const std::string& text) {
    std::string word = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') word += '\\';
        word += c;
    }
    return word + "\"";
}

std::string WordOf(const std::string& text) {
    const bool bare = !text.empty() && text.front() != '-' && text.find_first_of(" \t\r\n\"") == std::string::npos;
    return bare ? text : QuotedWord(text);
}

}  // namespace tarrabel
