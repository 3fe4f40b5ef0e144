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

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string current;
    bool inWord = false, inQuotes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes && c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
            current += line[++i];
        } else if (c == '"') {
            inQuotes = !inQuotes;
            inWord = true;
        } else if (!inQuotes && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inWord) words.push_back(std::move(current));
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(current));
    return words;
}

}  // namespace tarrabel
