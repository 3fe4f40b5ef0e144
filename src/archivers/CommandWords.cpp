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

std::vector<SplitWord> SplitCommandWords(std::string_view line) {
    std::vector<SplitWord> words;
    SplitWord current;
    bool inWord = false, inQuotes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes "\" escapes a quote or itself; before anything else it is itself.
        if (inQuotes && c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
            current.text += line[++i];
        } else if (c == '"') {
            // A word is quoted when it starts with a quote: -jb"docs" stays a switch.
            if (!inWord) current.quoted = true;
            inQuotes = !inQuotes;
            inWord = true;
        } else if (!inQuotes && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inWord) words.push_back(std::move(current));
            current = {};
            inWord = false;
        } else {
            current.text += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(current));
    return words;
}

}  // namespace tarrabel
