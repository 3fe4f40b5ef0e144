/*
 * Declares the 7-zip32 component as constant tables. The reading switches and the write commands
 * and switches are bound to RunSevenZipWrite, and the result is one descriptor for 7z and ZIP. The
 * entry-point macro exports that descriptor under the SevenZip prefix.
 */
#include "7-zip32.h"

#include "CommandLine.h"
#include "EntryPoints.h"
#include "SevenZipEncrypted.h"
#include "SevenZipProgram.h"

namespace {

using namespace tarrabel::component;

// When extracting, only -y is recognised; it replaces existing files without asking.
const SwitchLanguage kLanguage = {true, true, {{"-y", SwitchAction::Overwrite}}};

// The -t and -m switches are marked true because their words carry a value, as in -t7z or -mx=5.
const WriteLanguage kWriting = {{{"a", WriteOperation::Add}, {"u", WriteOperation::Update}, {"d", WriteOperation::Delete}},
                                false,
                                {{"-t", WriteSwitch::Type, true},
                                 {"-m", WriteSwitch::EngineOption, true},
                                 {"-r", WriteSwitch::Recurse},
                                 {"-y", WriteSwitch::Ignore}}};

const WriteEngine kEngine = {&kWriting, RunSevenZipWrite};

const ComponentDescriptor kSevenZip = {"7-zip32", 100, 0, kFormat7z | kFormatZip, false, &kLanguage, &kEngine,
                                       EncryptedSevenZipReader()};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(SevenZip, kSevenZip)
