#include "7-zip32.h"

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
    std::vector<CommandWord> arguments;
    for (size_t i = 1; i < words.size(); ++i) {
        const CommandWord& word = words[i];
        if (!word.IsSwitch()) {
            arguments.push_back(word);
        } else if (word.text == "-y") {
            request.confirmOverwrite = false;
        } else {
            reason = "unknown switch " + word.text;
            return false;
        }
    }
    return TakeArchiveDestinationAndNames(arguments, request, reason);
}

const ComponentDescriptor kSevenZip = {"7-zip32", 100, 0, kFormat7z | kFormatZip, false, &ParseCommand};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(SevenZip, kSevenZip)
