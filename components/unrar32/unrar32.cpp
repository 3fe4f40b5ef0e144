#include "unrar32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

bool ParseCommand(const std::vector<CommandWord>& words, ExtractRequest& request, std::string& reason) {
    int commands = 0;
    std::vector<CommandWord> arguments;
    for (const CommandWord& word : words) {
        if (!word.IsSwitch()) {
            arguments.push_back(word);
        } else if (word.text == "-x" || word.text == "-e") {
            request.flat = word.text == "-e";
            ++commands;
        } else if (word.text == "-o" || word.text == "-y") {
            request.confirmOverwrite = false;
        } else {
            reason = "unknown switch " + word.text;
            return false;
        }
    }
    if (commands != 1) {
        reason = "expected exactly one of -x and -e";
        return false;
    }
    return TakeArchiveDestinationAndNames(arguments, request, reason);
}

const ComponentDescriptor kUnrar = {"unrar32", 100, 0, kFormatRar, true, &ParseCommand};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Unrar, kUnrar)
