#include "extract/BatchRun.h"

namespace tarrabel {

void Btn_Start_Click(MainState&) {}

}  // namespace tarrabel
