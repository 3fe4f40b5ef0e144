#include "unlha32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

bool ParseCommand(const std::vector<CommandWord>& words, ExtractRequest& request, std::string& reason) {
    if (words.empty() || words[0].quoted ||
        (!EqualsIgnoringCase(words[0].text, "e") && !EqualsIgnoringCase(words[0].text, "x"))) {
        reason = "expected the command e or x";
        return false;
    }
    request.flat = EqualsIgnoringCase(words[0].text, "e");
    bool askRequested = false, noQuestions = false;
    std::vector<CommandWord> arguments;
    for (size_t i = 1; i < words.size(); ++i) {
        const CommandWord& word = words[i];
        if (!word.IsSwitch()) {
            arguments.push_back(word);
        } else if (word.text == "-c0") {
            askRequested = true;
        } else if (word.text == "-c1" || word.text == "-y" || word.text == "-y1") {
            noQuestions = true;
        } else if (word.text != "-m0" && word.text != "-m1" && word.text != "-jf0") {
            reason = "unknown switch " + word.text;
            return false;
        }
    }
    request.confirmOverwrite = askRequested || !noQuestions;
    return TakeArchiveDestinationAndNames(arguments, request, reason);
}

const ComponentDescriptor kUnlha = {"unlha32", 100, 0, kFormatLha, true, &ParseCommand};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Unlha, kUnlha)
