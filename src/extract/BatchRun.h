#pragma once
#include "app/MainState.h"

namespace tarrabel {

// What pressing Start does: works out the destination, runs the extraction or
// archiving engine over List1 and performs the end actions. Returns when the batch
// ends, with the number of archives extracted (or created) without error.
int Btn_Start_Click(MainState& state);

}  // namespace tarrabel
