#pragma once
#include <string>

#include "archivers/EngineContext.h"

namespace tarrabel {

// Sends the end-of-run mail: `kind` "Extract" or "Archive", `outcome` "SUCCESS" or
// "FAIL". Callers send only when [E-Mail] Use is 1 and the mail component is present.
inline constexpr const char* kMailKindExtract = "Extract";
inline constexpr const char* kMailKindArchive = "Archive";

void SendNoticeMail(const EngineContext& context, const std::string& kind, const std::string& outcome);

}  // namespace tarrabel
