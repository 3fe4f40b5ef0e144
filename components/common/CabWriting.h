#pragma once
// The cabinet writing engine (libgcab): MSZIP or stored; LZX is refused.
#include "Host.h"
#include "WriteRequest.h"

namespace tarrabel::component {

int RunCabWrite(const WriteRequest& request, const Host& host, OutputText& output);

}  // namespace tarrabel::component
