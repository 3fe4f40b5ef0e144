#pragma once
// The LZH writing engine on the LZH encoder: new archives, adding (a copy of the
// old entries plus the new ones), update by time, delete.
#include "Host.h"
#include "WriteRequest.h"

namespace tarrabel::component {

int RunLzhWrite(const WriteRequest& request, const Host& host, OutputText& output);

}  // namespace tarrabel::component
