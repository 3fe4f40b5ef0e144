/*
 * Declares the ZIP reader's switch table and descriptor, then exports the UnZip-prefixed entry
 * points that the shared macro builds from them.
 */
#include "unzip32.h"

#include "CommandLine.h"
#include "EntryPoints.h"

namespace {

using namespace tarrabel::component;

// The switches -s, -V, -i, -q and -qq map to Ignore, so they are accepted and change nothing. -j
// is Flat here, while the RAR reader's -e uses ExtractFlat.
const SwitchLanguage kLanguage = {false,
                                  true,
                                  {{"-x", SwitchAction::Extract},
                                   {"-j", SwitchAction::Flat},
                                   {"-o", SwitchAction::Overwrite},
                                   {"-C", SwitchAction::CaseInsensitive},
                                   {"-s", SwitchAction::Ignore},
                                   {"-V", SwitchAction::Ignore},
                                   {"-i", SwitchAction::Ignore},
                                   {"-q", SwitchAction::Ignore},
                                   {"-qq", SwitchAction::Ignore}}};

const ComponentDescriptor kUnZip = {"unzip32", 100, 0, kFormatZip, true, &kLanguage};

}  // namespace

TARRABEL_DEFINE_ENTRY_POINTS(UnZip, kUnZip)
