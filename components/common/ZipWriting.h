#pragma once
// The ZIP writing engine (libzip): deflate levels 0-9 (0 stores), UTF-8 names
// flagged as such, Zip64 when sizes need it, modification times in the DOS
// field and as whole seconds in the "UT" extra field, links stored as links.
#include "Host.h"
#include "WriteRequest.h"

namespace tarrabel::component {

int RunZipWrite(const WriteRequest& request, const Host& host, OutputText& output);

}  // namespace tarrabel::component
