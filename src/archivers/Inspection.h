#pragma once
// Questions about one archive, answered without extracting it.
#include <string>

#include "app/MainState.h"

namespace tarrabel {

// Check codes of CheckForExtraction.
enum CheckCode : int {
    kCheckOk = 0,
    kCheckNoBackEnd = 1,
    kCheckRejected = 2,
    kCheckUnZipTooOld = 3,
    kCheckYz1Password = 4,
    kCheckNotArchive = 5,
    kCheckUnknownSelfExtractor = 6,
    kCheckOtherFailure = 999,
};

int CheckForExtraction(const MainState& state, const std::string& path);

}  // namespace tarrabel
