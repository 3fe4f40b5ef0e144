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

const ComponentDescriptor kTar = {"tar32", 100, 0, kFormatTar, true, &kLanguage};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Tar, kTar)
