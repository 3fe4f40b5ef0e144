#pragma once
// The unace program as the ACE components use it: its listing, its extraction
// and the ACE 1.x layout, shared by unace32.so and unacev2.so.
#include "ExternalArchive.h"

namespace tarrabel::component {

const ExternalArchiver& UnaceProgram();

}  // namespace tarrabel::component
