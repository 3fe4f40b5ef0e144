#include "7-zip32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

const SwitchLanguage kLanguage = {true, true, {{"-y", SwitchAction::Overwrite}}};

bool ParseCommand(const std::vector<CommandWord>& words, ExtractRequest& request, std::string& reason) {
    return ParseCommandWords(kLanguage, words, request, reason);
}

const ComponentDescriptor kSevenZip = {"7-zip32", 100, 0, kFormat7z | kFormatZip, false, &ParseCommand};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(SevenZip, kSevenZip)
