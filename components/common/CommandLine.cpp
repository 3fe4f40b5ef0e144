/*
 * Splits command text into words and fills an ExtractRequest according to a SwitchLanguage. An
 * optional leading e or x word chooses flat or full extraction. Switches are looked up in the
 * language's table and change the request's flags. Of the remaining words, the first two are the
 * archive and the destination, and the rest are name patterns.
 */
#include "CommandLine.h"

#include "archivers/CommandWords.h"

namespace tarrabel::component {

std::vector<CommandWord> TokenizeCommand(std::string_view command) {
    std::vector<CommandWord> words;
    // Keeps each word's text and whether it was quoted, so that a quoted word is never taken as a
    // switch or a command.
    for (tarrabel::SplitWord& word : tarrabel::SplitCommandWords(command)) words.push_back({std::move(word.text), word.quoted});
    return words;
}

bool TakeArchiveDestinationAndNames(const std::vector<CommandWord>& arguments, ExtractRequest& request,
                                    std::string& reason) {
    // Both the archive and the destination must be present and non-empty.
    if (arguments.size() < 2 || arguments[0].text.empty() || arguments[1].text.empty()) {
        reason = "an archive and a destination folder are required";
        return false;
    }
    request.archivePath = arguments[0].text;
    std::string destination = arguments[1].text;
    while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
    request.destination = destination;
    // Empty words are left out, so they never become patterns.
    for (size_t i = 2; i < arguments.size(); ++i)
        if (!arguments[i].text.empty()) request.patterns.push_back(arguments[i].text);
    return true;
}

// Only ASCII letters are folded.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool ParseCommandWords(const SwitchLanguage& language, const std::vector<CommandWord>& words, ExtractRequest& request,
                       std::string& reason) {
    size_t first = 0;
    int commands = 0;
    if (language.leadingCommandWord) {
        // A quoted "e" is not accepted as the command.
        if (words.empty() || words[0].quoted ||
            (!EqualsIgnoringCase(words[0].text, "e") && !EqualsIgnoringCase(words[0].text, "x"))) {
            reason = "expected the command e or x";
            return false;
        }
        request.flat = EqualsIgnoringCase(words[0].text, "e");
        first = 1;
        commands = 1;
    }
    bool confirm = language.confirmByDefault, forcedConfirm = false;
    std::vector<CommandWord> arguments;
    for (size_t i = first; i < words.size(); ++i) {
        const CommandWord& word = words[i];
        if (!word.IsSwitch()) {
            arguments.push_back(word);
            continue;
        }
        const SwitchRule* rule = nullptr;
        // Switches match exactly, case included. When two rules share the same text, the later one
        // is used.
        for (const SwitchRule& r : language.switches)
            if (word.text == r.text) rule = &r;
        if (!rule) {
            reason = "unknown switch " + word.text;
            return false;
        }
        switch (rule->action) {
            case SwitchAction::Extract: ++commands; break;
            case SwitchAction::ExtractFlat: ++commands, request.flat = true; break;
            case SwitchAction::Flat: request.flat = true; break;
            case SwitchAction::Overwrite: confirm = false; break;
            case SwitchAction::Confirm: forcedConfirm = true; break;
            case SwitchAction::CaseInsensitive: request.caseInsensitivePatterns = true; break;
            case SwitchAction::Ignore: break;
        }
    }
    // A leading command word already counts as one command, so adding an extract switch to it
    // fails, and so does giving no command at all.
    if (commands != 1) {
        reason = "expected exactly one extraction command";
        return false;
    }
    // A confirm switch wins over an overwrite switch, whatever their order.
    request.confirmOverwrite = confirm || forcedConfirm;
    return TakeArchiveDestinationAndNames(arguments, request, reason);
}

}  // namespace tarrabel::component
