#pragma once
#include <string>

#include "app/MainState.h"

namespace tarrabel {

// Sends the end-of-run mail: `kind` "Extract" or "Archive", `outcome` "SUCCESS" or
// "FAIL". Callers send only when [E-Mail] Use is 1 and the mail component is present.
void SendNoticeMail(MainState& state, const std::string& kind, const std::string& outcome);

}  // namespace tarrabel
