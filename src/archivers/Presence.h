#pragma once
// Which archiver components and programs are installed: one flag each, found at
// start and kept for the whole process. No component is called unless its flag is set.
#include <array>
#include <string>

#include "archivers/LibraryId.h"

namespace tarrabel {

struct ArchiverPresence {
    bool IsBASP21 = false;
    bool IsUnLha32 = false;
    bool IsUnZip32 = false;
    bool IsZip32J = false;
    bool IsZip32 = false;
    bool IsCab32 = false;
    bool IsUnGCA32 = false;
    bool IsUnRAR32 = false;
    bool Is7Zip32 = false;
    bool IsYz1 = false;
    bool IsYz2 = false;
    bool IsUnARJ32 = false;
    bool IsTAR32 = false;
    bool IsBGA32 = false;
    bool IsUnBEL32 = false;
    bool IsUnIMP32 = false;
    bool IsKTY32 = false;
    bool IsUnACEV2 = false;
    bool IsUnACE32 = false;
    bool IsYZ2DEC = false;
    bool IsYZ2ENC = false;
    bool IsRKEXE = false;
    bool IsBh32 = false;
    bool IsPaqar32 = false;
    bool IsUnHki32 = false;

    // Folders of the external programs, ending with "/" when set.
    std::string YZ2DECPath;
    std::string YZ2ENCPath;
    std::string RKEXEPath;

    // Full path of each library as found at start; empty when it was not looked up
    // in this run (its flag came from "DllStatus.ini"), so it is looked up on first use.
    std::array<std::string, kLibCount> LibraryPaths;
};

}  // namespace tarrabel
