#pragma once
// Splitting command strings and the argument checks every switch language shares.
#include <string>
#include <string_view>
#include <vector>

#include "Component.h"

namespace tarrabel::component {

// The words of a command string, read by the program's own SplitCommandWords: double
// quotes group blanks into a word and are removed; inside them \" and \\ are escapes.
std::vector<CommandWord> TokenizeCommand(std::string_view command);

// Takes the archive, the destination folder and any entry names from the
// non-switch words in order. False with a reason when the archive or the
// destination is missing.
bool TakeArchiveDestinationAndNames(const std::vector<CommandWord>& arguments, ExtractRequest& request,
                                    std::string& reason);

// What a switch of a component's command language does.
enum class SwitchAction {
    Extract,          // the extraction command ("-x")
    ExtractFlat,      // the extraction command without stored folders ("-e")
    Flat,             // drop stored folders ("-j")
    Overwrite,        // replace existing files without asking
    Confirm,          // ask before replacing, whatever else the command says
    CaseInsensitive,  // entry names match without regard to case
    Ignore,           // accepted, changes nothing here
};

struct SwitchRule {
    const char* text;
    SwitchAction action;
};

// A component's command language: either a leading command word ("e" flat, "x"
// with folders) or an extraction switch, then switches from the table and the
// archive, destination and entry names. Anything else is not understood.
struct SwitchLanguage {
    bool leadingCommandWord;
    bool confirmByDefault;
    std::vector<SwitchRule> switches;
};

bool ParseCommandWords(const SwitchLanguage& language, const std::vector<CommandWord>& words, ExtractRequest& request,
                       std::string& reason);

// ASCII case-insensitive comparison, for command letters and switches.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tarrabel::component
