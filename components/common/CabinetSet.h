#pragma once
// Sets of cabinets (a folder of data running on from one ".cab" into the next),
// which libarchive cannot follow, read with libmspack: the set is opened from its
// first cabinet, every later cabinet joined in the order the headers name them.
#include "ProgramReader.h"

namespace tarrabel::component {

const ProgramReader* CabinetSetReader();

}  // namespace tarrabel::component
