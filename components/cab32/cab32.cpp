#include "cab32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

const SwitchLanguage kLanguage = {
    false, true, {{"-x", SwitchAction::Extract}, {"-j", SwitchAction::Flat}, {"-o", SwitchAction::Overwrite}}};

bool ParseCommand(const std::vector<CommandWord>& words, ExtractRequest& request, std::string& reason) {
    return ParseCommandWords(kLanguage, words, request, reason);
}

const ComponentDescriptor kCab = {"cab32", 100, 0, kFormatCab, true, &ParseCommand};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Cab, kCab)
