#include "notify/NoticeMail.h"

namespace tarrabel {

// The mail component is never present yet (IsBASP21 stays false), so no run gets here.
void SendNoticeMail(const EngineContext&, const std::string&, const std::string&) {}

}  // namespace tarrabel
