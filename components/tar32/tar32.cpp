/*
 * Builds the tar component from three tables: the switches accepted when reading, the switches
 * accepted when writing (handled by RunTarWrite), and a descriptor that joins them. The
 * entry-point macro at the end exports that descriptor under the "Tar" prefix.
 */
#include "tar32.h"

#include "CommandLine.h"
#include "EntryPoints.h"
#include "TarWriting.h"

namespace {

using namespace tarrabel::component;

// The tar command has no overwrite switch: the component asks its host, which answers
// for the program's setting.
const SwitchLanguage kLanguage = {false,
                                  true,
                                  {{"-x", SwitchAction::Extract},
                                   {"--use-directory=0", SwitchAction::Flat},
                                   {"--use-directory=1", SwitchAction::Ignore}}};

// The same "--use-directory=0" word means flat extraction on reading but is ignored on writing.
// The -z and -B entries pick the "gzip" and "bzip2" methods.
const WriteLanguage kWriting = {{},
                                false,
                                {{"-c", WriteSwitch::Create},
                                 {"--use-directory=0", WriteSwitch::Ignore},
                                 {"--use-directory=1", WriteSwitch::Ignore},
                                 {"-z", WriteSwitch::Method, true, "gzip"},
                                 {"-B", WriteSwitch::Method, true, "bzip2"}}};

const WriteEngine kEngine = {&kWriting, RunTarWrite};

const ComponentDescriptor kTar = {"tar32", 100, 0, kFormatTar, true, &kLanguage, &kEngine};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Tar, kTar)
