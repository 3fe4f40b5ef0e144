/*
 * Declares the RAR reader's switch table and descriptor, then exports the Unrar-prefixed entry
 * points that the shared macro builds from them.
 */
#include "unrar32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

// Both -o and -y map to Overwrite, so either one replaces existing files without asking.
const SwitchLanguage kLanguage = {false,
                                  true,
                                  {{"-x", SwitchAction::Extract},
                                   {"-e", SwitchAction::ExtractFlat},
                                   {"-o", SwitchAction::Overwrite},
                                   {"-y", SwitchAction::Overwrite}}};

const ComponentDescriptor kUnrar = {"unrar32", 100, 0, kFormatRar, true, &kLanguage};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(Unrar, kUnrar)
