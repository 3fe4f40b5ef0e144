#pragma once
// Encrypted 7z archives (also with encrypted names) read through 7zz.
#include "ProgramReader.h"

namespace tarrabel::component {

const ProgramReader* EncryptedSevenZipReader();

}  // namespace tarrabel::component
