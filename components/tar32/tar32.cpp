#include "tar32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

bool ParseCommand(const std::vector<CommandWord>& words, ExtractRequest& request, std::string& reason) {
    bool extract = false;
    request.confirmOverwrite = false;
    std::vector<CommandWord> arguments;
    for (const CommandWord& word : words) {
        if (!word.IsSwitch())
            arguments.push_back(word);
        else if (word.text == "-x")
            extract = true;
        else if (word.text == "--use-directory=0" || word.text == "--use-directory=1")
            request.flat = word.text.back() == '0';
        else {
            reason = "unknown switch " + word.text;
            return false;
        }
    }
    if (!extract) {
        reason = "only extraction (-x) is supported";
        return false;
    }
    return TakeArchiveDestinationAndNames(arguments, request, reason);
}

const ComponentDescriptor kTar = {"tar32", 100, 0, kFormatTar, true, &ParseCommand};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Tar, kTar)
