/*
 * Turns the program's arguments into a launch mode and a file list, and makes relative paths
 * absolute. It also packs files into one quoted line for a running instance and unpacks them
 * again. Joining uses QuotedWord, and splitting uses SplitCommandWords on the same line.
 */
#include "app/CommandLine.h"

#include "app/MainState.h"
#include "archivers/CommandWords.h"

namespace tarrabel {
namespace {

constexpr const char* kDDModeSwitch = "/DDMODE";
constexpr size_t kDDModeSwitchLength = 7;

// UTF-8 continuation bytes have the pattern 10xxxxxx, so they start no character and are not
// counted.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offset of the character with index `characters`; the text's size when it is shorter.
size_t OffsetOfCharacter(const std::string& text, size_t characters) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsContinuationByte(text[i])) continue;
        if (seen == characters) return i;
        ++seen;
    }
    return text.size();
}

}  // namespace

std::vector<std::string> MakeArgumentsAbsolute(const std::vector<std::string>& args,
                                               const std::string& currentFolder) {
    std::vector<std::string> result;
    result.reserve(args.size());
    std::string base = currentFolder;
    // With folder "/home/u", "a.zip" becomes "/home/u/a.zip". An empty argument, or one starting
    // with "/", is kept as it is. An empty folder becomes "/".
    if (base.empty() || base.back() != '/') base += '/';
    for (const std::string& arg : args) {
        if (arg.empty() || arg.front() == '/')
            result.push_back(arg);
        else
            result.push_back(base + arg);
    }
    return result;
}

LaunchRequest ParseArguments(const std::vector<std::string>& args) {
    // Only the first seven bytes are compared, byte for byte. "/ddmode" or a shorter word
    // therefore gives a normal start with every argument a file.
    if (args.empty() || args.front().compare(0, kDDModeSwitchLength, kDDModeSwitch) != 0)
        return {kLaunchNormal, args};
    const std::string& first = args.front();
    // Exactly "/DDMODE" with more arguments falls through to the drop mode. OffsetOfCharacter then
    // returns 7, so no file comes from the first word.
    if (first.size() == kDDModeSwitchLength && args.size() == 1) return {kLaunchDDModeSetting, {}};
    std::vector<std::string> files;
    // The switch and the character after it go whole; what is left of the word is a file.
    const std::string rest = first.substr(OffsetOfCharacter(first, kDDModeSwitchLength + 1));
    if (!rest.empty()) files.push_back(rest);
    files.insert(files.end(), args.begin() + 1, args.end());
    return {kLaunchDDMode, std::move(files)};
}

std::string JoinForwardedFiles(const std::vector<std::string>& files) {
    std::string line;
    for (const std::string& file : files) {
        if (!line.empty()) line += ' ';
        line += QuotedWord(file);
    }
    return line;
}

std::vector<std::string> SplitForwardedFiles(const std::string& line) {
    std::vector<std::string> files;
    for (SplitWord& word : SplitCommandWords(line)) files.push_back(std::move(word.text));
    return files;
}

}  // namespace tarrabel
