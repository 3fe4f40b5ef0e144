#include "unzip32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

bool ParseCommand(const std::vector<CommandWord>& words, ExtractRequest& request, std::string& reason) {
    bool extract = false;
    std::vector<CommandWord> arguments;
    for (const CommandWord& word : words) {
        if (!word.IsSwitch())
            arguments.push_back(word);
        else if (word.text == "-x")
            extract = true;
        else if (word.text == "-j")
            request.flat = true;
        else if (word.text == "-o")
            request.confirmOverwrite = false;
        else if (word.text == "-C")
            request.caseInsensitivePatterns = true;
        else if (word.text != "-s" && word.text != "-V" && word.text != "-i" && word.text != "-q" &&
                 word.text != "-qq") {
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

const ComponentDescriptor kUnZip = {"unzip32", 100, 0, kFormatZip, true, &ParseCommand};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(UnZip, kUnZip)
