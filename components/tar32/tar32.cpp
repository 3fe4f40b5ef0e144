#include "tar32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

const SwitchLanguage kLanguage = {false,
                                  false,
                                  {{"-x", SwitchAction::Extract},
                                   {"--use-directory=0", SwitchAction::Flat},
                                   {"--use-directory=1", SwitchAction::Ignore}}};

bool ParseCommand(const std::vector<CommandWord>& words, ExtractRequest& request, std::string& reason) {
    return ParseCommandWords(kLanguage, words, request, reason);
}

const ComponentDescriptor kTar = {"tar32", 100, 0, kFormatTar, true, &ParseCommand};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Tar, kTar)
