#pragma once
#include "app/MainState.h"

namespace tarrabel {

// Decides which components and programs are present, fills state.presence and
// keeps "DllStatus.ini" up to date. Called once at start, before any flag is used.
void LoadArchiverDLLStatus(MainState& state);

}  // namespace tarrabel
