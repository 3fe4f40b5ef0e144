#include "unlha32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

const SwitchLanguage kLanguage = {true,
                                  true,
                                  {{"-c0", SwitchAction::Confirm},
                                   {"-c1", SwitchAction::Overwrite},
                                   {"-y", SwitchAction::Overwrite},
                                   {"-y1", SwitchAction::Overwrite},
                                   {"-m0", SwitchAction::Ignore},
                                   {"-m1", SwitchAction::Ignore},
                                   {"-jf0", SwitchAction::Ignore}}};

const ComponentDescriptor kUnlha = {"unlha32", 100, 0, kFormatLha, true, &kLanguage};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Unlha, kUnlha)
