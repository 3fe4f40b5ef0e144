/*
 * Builds the LHA component from three tables: the switches accepted when extracting, the add,
 * update and delete operations with their writing switches (run by RunLzhWrite), and a descriptor
 * that links both. The entry-point macro exports it under "Unlha".
 */
#include "unlha32.h"

#include "CommandLine.h"
#include "EntryPoints.h"
#include "LzhWriting.h"

namespace {

using namespace tarrabel::component;

// -c0 maps to Confirm while -c1, -y and -y1 all map to Overwrite. The -m and -jf0 switches map to
// Ignore, so they are accepted without changing anything.
const SwitchLanguage kLanguage = {true,
                                  true,
                                  {{"-c0", SwitchAction::Confirm},
                                   {"-c1", SwitchAction::Overwrite},
                                   {"-y", SwitchAction::Overwrite},
                                   {"-y1", SwitchAction::Overwrite},
                                   {"-m0", SwitchAction::Ignore},
                                   {"-m1", SwitchAction::Ignore},
                                   {"-jf0", SwitchAction::Ignore}}};

// Each -jm switch names a method, from "lh0" through "lh7", and -jma passes "auto". Among these
// entries only -je and -jb carry the true flag. -x, -x1 and -jyd are accepted and ignored.
const WriteLanguage kWriting = {{{"a", WriteOperation::Add}, {"u", WriteOperation::Update}, {"d", WriteOperation::Delete}},
                                false,
                                {{"-jm0", WriteSwitch::Method, false, "lh0"},
                                 {"-jm1", WriteSwitch::Method, false, "lh1"},
                                 {"-jm2", WriteSwitch::Method, false, "lh5"},
                                 {"-jm3", WriteSwitch::Method, false, "lh6"},
                                 {"-jm4", WriteSwitch::Method, false, "lh7"},
                                 {"-jma", WriteSwitch::Method, false, "auto"},
                                 {"-x", WriteSwitch::Ignore},
                                 {"-x1", WriteSwitch::Ignore},
                                 {"-jyd", WriteSwitch::Ignore},
                                 {"-r", WriteSwitch::Recurse},
                                 {"-je", WriteSwitch::BufferSize, true},
                                 {"-jb", WriteSwitch::TargetFolder, true}}};

const WriteEngine kEngine = {&kWriting, RunLzhWrite};

// Uses the same descriptor layout as tar32, with the LHA format and both tables.
const ComponentDescriptor kUnlha = {"unlha32", 100, 0, kFormatLha, true, &kLanguage, &kEngine};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Unlha, kUnlha)
