#pragma once
// Splitting command strings and the argument checks every switch language shares.
#include <string>
#include <string_view>
#include <vector>

#include "Component.h"

namespace tarrabel::component {

// Words separated by blanks or tabs; double quotes group blanks into a word and
// are removed ("" gives an empty word).
std::vector<CommandWord> TokenizeCommand(std::string_view command);

// Takes the archive, the destination folder and any entry names from the
// non-switch words in order. False with a reason when the archive or the
// destination is missing.
bool TakeArchiveDestinationAndNames(const std::vector<CommandWord>& arguments, ExtractRequest& request,
                                    std::string& reason);

// ASCII case-insensitive comparison, for command letters and switches.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tarrabel::component
