#pragma once
// Checks every listed archive before an extraction batch: it exists, a back end
// accepts it, and a fixed destination has room for it. Each problem becomes a line
// of "Log.txt" and the entry leaves the list.
#include <string>

#include "app/MainState.h"

namespace tarrabel {

inline constexpr const char* kErrorLogFile = "Log.txt";

struct PreScanResult {
    int errors = 0;
    bool proceed = true;
};

PreScanResult PreScanArchives(MainState& state, bool UseFixedDestination, const std::string& DestinationFolder);

// "#,#": thousands grouped with ","; 0 gives an empty text.
std::string FormatThousands(std::uint64_t value);

}  // namespace tarrabel
