/*
 * Defines the ZIP writer: an empty reading language, and a write switch table paired with
 * RunZipWrite in a WriteEngine. A descriptor ties both together. Zip32Command passes each command
 * to RunCommand with that descriptor.
 */
#include "zip32.h"

#include "CommandLine.h"
#include "EntryPoints.h"
#include "ZipWriting.h"

namespace {

using namespace tarrabel::component;

const SwitchLanguage kReading = {false, true, {}};

// The bare "-" row, marked true, maps to Level; in the command language these are -0 to -9.
const WriteLanguage kWriting = {{},
                                true,
                                {{"-u", WriteSwitch::Update},
                                 {"-d", WriteSwitch::Delete},
                                 {"-r", WriteSwitch::Recurse},
                                 {"-j", WriteSwitch::JunkPaths},
                                 {"-D", WriteSwitch::NoFolderEntries},
                                 {"-S", WriteSwitch::Ignore},
                                 {"-q", WriteSwitch::Ignore},
                                 {"-", WriteSwitch::Level, true}}};

const WriteEngine kEngine = {&kWriting, RunZipWrite};

const ComponentDescriptor kZip = {"zip32", 100, 0, kFormatZip, false, &kReading, &kEngine};

}  // namespace

// This is the only export, and zip32j.so finds it by this exact name through dlsym.
TARRABEL_COMPONENT_EXPORT int Zip32Command(void* owner, const char* command, char* output, unsigned int size) {
    return RunCommand(kZip, owner, command, output, size);
}
