#pragma once
// The working mode Kesp_MODE: "Extract" or "Archive". Only these two functions write it;
// the window mirrors the result (button caption, enabled combo boxes, menu checks).
#include <string>

#include "app/MainState.h"

namespace tarrabel {

// Stores the mode. The window shows "Extract" and "Archive"; any other value is only stored.
void ModeChange(MainState& state, const std::string& mode);

// A start other than "NORMAL" extracts; otherwise [GENERAL] KespStartUpMode when set;
// otherwise "Extract" when the first listed file is an archive that can be
// extracted, else "Archive". Ends with ModeChange.
void ChooseWorkingMode(MainState& state);

}  // namespace tarrabel
