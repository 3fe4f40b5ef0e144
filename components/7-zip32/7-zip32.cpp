#include "7-zip32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

const SwitchLanguage kLanguage = {true, true, {{"-y", SwitchAction::Overwrite}}};

const ComponentDescriptor kSevenZip = {"7-zip32", 100, 0, kFormat7z | kFormatZip, false, &kLanguage};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(SevenZip, kSevenZip)
