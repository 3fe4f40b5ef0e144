#include "archivers/Inspection.h"

namespace tarrabel {

// Until the components arrive no archive can be extracted.
int CheckForExtraction(const MainState&, const std::string&) { return kCheckNoBackEnd; }

}  // namespace tarrabel
