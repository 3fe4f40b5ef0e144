#include "app/CommandLine.h"

#include "app/MainState.h"
#include "config/TextEncoding.h"

namespace tarrabel {
namespace {

constexpr const char* kDDModeSwitch = "/DDMODE";
constexpr size_t kDDModeSwitchLength = 7;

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

size_t CountCharacters(const std::string& text) {
    size_t count = 0;
    for (char c : text)
        if (!IsContinuationByte(c)) ++count;
    return count;
}

std::string RebuildCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ' ';
        if (args[i].find(' ') != std::string::npos)
            line += '"' + args[i] + '"';
        else
            line += args[i];
    }
    return line;
}

std::vector<std::string> MakeArgumentsAbsolute(const std::vector<std::string>& args,
                                               const std::string& currentFolder) {
    std::vector<std::string> result;
    result.reserve(args.size());
    std::string base = currentFolder;
    if (base.empty() || base.back() != '/') base += '/';
    for (const std::string& arg : args) {
        if (arg.empty() || arg.front() == '/')
            result.push_back(arg);
        else
            result.push_back(base + arg);
    }
    return result;
}

LaunchRequest ParseCommandLine(const std::string& rawLine) {
    const std::string line = TrimSpaces(rawLine);
    if (line.empty()) return {kLaunchNormal, ""};
    if (line.compare(0, kDDModeSwitchLength, kDDModeSwitch) == 0) {
        if (line.size() == kDDModeSwitchLength) return {kLaunchDDModeSetting, line};
        // The switch and the character after it (normally the blank) go.
        return {kLaunchDDMode, line.substr(OffsetOfCharacter(line, kDDModeSwitchLength + 1))};
    }
    return {kLaunchNormal, line};
}

}  // namespace tarrabel
