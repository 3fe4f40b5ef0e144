#pragma once
#include <string>

#include "app/MainState.h"

namespace tarrabel {

// Extracts every archive of state.List1, next to itself or into DestinationFolder,
// with a folder of its own where needed; empties the list at the end. Returns the
// number of archives extracted without error.
int ExtractAll(MainState& state, bool UseFixedDestination, const std::string& DestinationFolder);

// "hh:nn:ss" of a duration, the hours restarting after 24 as on a clock.
std::string FormatElapsed(Clock::duration elapsed);

}  // namespace tarrabel
