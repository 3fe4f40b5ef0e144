/*
 * Declares the cab32 component as constant tables for cabinet archives. The extraction switches,
 * and the -a and method switches bound to RunCabWrite, go into one descriptor with the cabinet-set
 * reader. The entry-point macro exports it under the Cab prefix.
 */
#include "cab32.h"

#include "CommandLine.h"
#include "CabWriting.h"
#include "CabinetSet.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

const SwitchLanguage kLanguage = {
    false, true, {{"-x", SwitchAction::Extract}, {"-j", SwitchAction::Flat}, {"-o", SwitchAction::Overwrite}}};

// Writing has no command words, only switches. Each method switch names the method it selects, and
// only -ml: carries a value, as in -ml:21.
const WriteLanguage kWriting = {{},
                                false,
                                {{"-a", WriteSwitch::Create},
                                 {"-j", WriteSwitch::Ignore},
                                 {"-mz", WriteSwitch::Method, false, "mszip"},
                                 {"-ms", WriteSwitch::Method, false, "none"},
                                 {"-ml:", WriteSwitch::Method, true, "lzx"},
                                 {"-ml", WriteSwitch::Method, false, "lzx"}}};

const WriteEngine kEngine = {&kWriting, RunCabWrite};

const ComponentDescriptor kCab = {"cab32", 100, 0, kFormatCab, true, &kLanguage, &kEngine, CabinetSetReader()};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Cab, kCab)
