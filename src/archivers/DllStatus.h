#pragma once
#include "archivers/EngineContext.h"

namespace tarrabel {

// Decides which components and programs are present, fills context.presence and
// keeps "DllStatus.ini" up to date. Called once at start, before any flag is used.
void LoadArchiverDLLStatus(EngineContext& context);

}  // namespace tarrabel
