#include "cab32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

const SwitchLanguage kLanguage = {
    false, true, {{"-x", SwitchAction::Extract}, {"-j", SwitchAction::Flat}, {"-o", SwitchAction::Overwrite}}};

const ComponentDescriptor kCab = {"cab32", 100, 0, kFormatCab, true, &kLanguage};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Cab, kCab)
