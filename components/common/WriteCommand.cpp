/*
 * Turns a component's command words into a WriteRequest, driven by the component's WriteLanguage
 * table. ParseWriteCommand first decides whether the words are a writing command at all: a leading
 * command word, any operation switch, or a default operation makes them one. It then walks the
 * rest of the words. Each switch is matched by FindRule and applied to the request, and the other
 * words are kept in order as arguments. The first argument becomes the archive, a second one
 * ending in a slash becomes the base folder, and the rest become sources, with "@file" words
 * expanded by ReadResponseFile. On Error the request may already be partly filled.
 */
#include <fstream>
#include <iterator>

#include "CommandLine.h"
#include "WriteRequest.h"

namespace tarrabel::component {

namespace {

// Empty text is not digits, so a prefix switch given with nothing after it fails every numeric
// check below. Signs and spaces are rejected too.
bool IsDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A response file: UTF-8, one path a line, each in quotation marks or bare;
// blank lines are skipped.
bool ReadResponseFile(const std::string& path, std::vector<std::string>& items, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "cannot read the list file " + path;
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A UTF-8 byte order mark is dropped only at the very start. A file shorter than three bytes
    // compares unequal and is left as it is.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t start = 0;
    // Using "<=" lets a last line with no final newline be read. For example, "a\nb" (size 3)
    // yields "a", then "b", and then start is 4 and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line.erase(0, first);
        // Quotes are removed only when they are at both ends, so inner spaces survive. A line of
        // just "" becomes empty and is skipped.
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
        if (!line.empty()) items.push_back(line);
    }
    return true;
}

// Whole-word rules are tried before prefix rules, so an exact switch beats a prefix that also
// matches it. Among prefix rules the first in table order wins. If "-m" came before "-mx", the
// word "-mx=6" would match "-m" with the value "x=6".
const WriteSwitchRule* FindRule(const WriteLanguage& language, const std::string& word, std::string& value) {
    for (const WriteSwitchRule& r : language.switches)
        if (!r.prefix && word == r.text) {
            value.clear();
            return &r;
        }
    for (const WriteSwitchRule& r : language.switches) {
        std::string_view text = r.text;
        if (r.prefix && word.size() >= text.size() && word.compare(0, text.size(), text) == 0) {
            value = word.substr(text.size());
            return &r;
        }
    }
    return nullptr;
}

// Update counts as an operation switch, so in a language without command words "-u" alone makes a
// writing command.
bool IsOperationSwitch(WriteSwitch action) {
    return action == WriteSwitch::Create || action == WriteSwitch::Add || action == WriteSwitch::Update ||
           action == WriteSwitch::Delete;
}

}  // namespace

WriteParse ParseWriteCommand(const WriteLanguage& language, const std::vector<CommandWord>& words,
                             WriteRequest& request, std::string& reason) {
    size_t first = 0;
    int operations = 0;
    if (!language.commandWords.empty()) {
        // A quoted first word is never a command word, so a quoted file name is never read as a
        // command.
        if (words.empty() || words[0].quoted) return WriteParse::NotWriting;
        const WriteCommandWord* command = nullptr;
        for (const WriteCommandWord& c : language.commandWords)
            if (EqualsIgnoringCase(words[0].text, c.text)) command = &c;
        if (!command) return WriteParse::NotWriting;
        request.operation = command->operation;
        first = 1;
        // The command word counts as the one operation. A later Create, Add or Delete switch
        // raises the count to 2, which is rejected below.
        operations = 1;
    } else {
        // Without a command word, an operation switch (or the default) makes it a writing command.
        bool writing = language.hasDefaultOperation;
        for (const CommandWord& w : words) {
            std::string value;
            // This pre-scan only detects operations. Unknown switches are passed over here and
            // reported in the main loop.
            const WriteSwitchRule* r = w.IsSwitch() ? FindRule(language, w.text, value) : nullptr;
            if (r && IsOperationSwitch(r->action)) writing = true;
        }
        if (!writing) return WriteParse::NotWriting;
    }

    std::vector<CommandWord> arguments;
    for (size_t i = first; i < words.size(); ++i) {
        const CommandWord& word = words[i];
        if (!word.IsSwitch()) {
            arguments.push_back(word);
            continue;
        }
        std::string value;
        const WriteSwitchRule* rule = FindRule(language, word.text, value);
        if (!rule) {
            reason = "unknown switch " + word.text;
            return WriteParse::Error;
        }
        switch (rule->action) {
            case WriteSwitch::Create: request.operation = WriteOperation::Create, ++operations; break;
            case WriteSwitch::Add: request.operation = WriteOperation::Add, ++operations; break;
            case WriteSwitch::Delete: request.operation = WriteOperation::Delete, ++operations; break;
            case WriteSwitch::Update:
                // "-u" alongside a command word narrows an add to newer files.
                if (request.operation == WriteOperation::Delete) {
                    reason = "update and delete together";
                    return WriteParse::Error;
                }
                // With a command word, "-u" narrows the operation without counting, so "a -u" is
                // valid.
                if (language.commandWords.empty()) ++operations;
                request.operation = WriteOperation::Update;
                break;
            case WriteSwitch::Recurse: request.recurse = true; break;
            case WriteSwitch::JunkPaths: request.junkPaths = true; break;
            case WriteSwitch::NoFolderEntries: request.noFolderEntries = true; break;
            case WriteSwitch::TargetFolder:
                if (value.empty()) {
                    reason = "no folder after " + std::string(rule->text);
                    return WriteParse::Error;
                }
                request.targetFolder = value;
                break;
            case WriteSwitch::Method:
                request.method = rule->value ? rule->value : "";
                // The rest of a prefix Method word is a level of one or two digits, so std::stoi
                // cannot overflow. For example, a rest of "9" sets level 9 and "123" is rejected.
                if (rule->prefix && !value.empty()) {
                    if (!IsDigits(value) || value.size() > 2) {
                        reason = "bad level in " + word.text;
                        return WriteParse::Error;
                    }
                    request.level = std::stoi(value);
                }
                break;
            case WriteSwitch::Level:
                // Exactly one digit is allowed: a rest of "6" gives level 6, while "66" is
                // reported as an unknown switch.
                if (!IsDigits(value) || value.size() != 1) {
                    reason = "unknown switch " + word.text;
                    return WriteParse::Error;
                }
                request.level = value[0] - '0';
                break;
            case WriteSwitch::Type:
                if (value.empty()) {
                    reason = "no type after " + std::string(rule->text);
                    return WriteParse::Error;
                }
                request.format = value;
                break;
            case WriteSwitch::BufferSize:
                // At most nine digits keeps the number below 10^9, so it fits uint32_t and
                // std::stoul cannot throw. A value of "0" means the engine's default.
                if (!IsDigits(value) || value.size() > 9) {
                    reason = "bad number in " + word.text;
                    return WriteParse::Error;
                }
                request.bufferSize = static_cast<uint32_t>(std::stoul(value));
                break;
            // The whole word, switch text included, is handed on.
            case WriteSwitch::EngineOption: request.engineOptions.push_back(word.text); break;
            case WriteSwitch::Ignore: break;
        }
    }
    if (operations > 1) {
        reason = "more than one command";
        return WriteParse::Error;
    }
    // These checks run after all the switches, so an operation switch may appear anywhere among
    // the words.
    if (operations == 0 && language.hasDefaultOperation) request.operation = WriteOperation::Add;
    if (operations == 0 && !language.hasDefaultOperation) {
        reason = "no command";
        return WriteParse::Error;
    }

    // A quoted empty first argument is reported as a missing archive.
    if (arguments.empty() || arguments[0].text.empty()) {
        reason = "no archive";
        return WriteParse::Error;
    }
    request.archivePath = arguments[0].text;
    size_t next = 1;
    // Delete never takes a base folder, because all its arguments are entry names.
    if (request.operation != WriteOperation::Delete && arguments.size() > 1) {
        const std::string& word = arguments[1].text;
        // A lone "/" stays a source. "src/" gives the base folder "src", and "src//" also gives
        // "src" through the loop. "//" gives "/", which the loop keeps.
        if (word.size() > 1 && (word.back() == '/' || word.back() == '\\')) {
            request.baseFolder = word.substr(0, word.size() - 1);
            while (request.baseFolder.size() > 1 && request.baseFolder.back() == '/') request.baseFolder.pop_back();
            next = 2;
        }
    }
    for (size_t i = next; i < arguments.size(); ++i) {
        const std::string& word = arguments[i].text;
        if (word.empty()) continue;
        // A bare "@" is an ordinary source. A response file's paths are inserted at its place in
        // the order.
        if (word.size() > 1 && word[0] == '@') {
            if (!ReadResponseFile(word.substr(1), request.sources, reason)) return WriteParse::Error;
            continue;
        }
        request.sources.push_back(word);
    }
    // Response files holding only blank lines also end up here.
    if (request.sources.empty()) {
        reason = request.operation == WriteOperation::Delete ? "no entry names" : "no files to add";
        return WriteParse::Error;
    }
    return WriteParse::Ok;
}

}  // namespace tarrabel::component
