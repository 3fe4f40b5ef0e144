#pragma once
// The tar writing engine (libarchive): tar (pax where names need it), gzip and
// bzip2; one file given to a .gz or .bz2 is compressed alone.
#include "Host.h"
#include "WriteRequest.h"

namespace tarrabel::component {

int RunTarWrite(const WriteRequest& request, const Host& host, OutputText& output);

}  // namespace tarrabel::component
