#pragma once
// What every engine call needs to know about the running program: where it lives,
// where its components are, which back ends are present, its settings and how to
// reach the user. No window state: the window, the console front end and the
// tests each fill one and pass it to the engine.
#include <string>

#include "archivers/Presence.h"
#include "config/Settings.h"
#include "config/UserInterface.h"

namespace tarrabel {

struct EngineContext {
    std::string MyPath;   // the program folder (settings, logs, tmp/), ending with "/"
    std::string BinPath;  // the executable's folder (where the components lie), ending with "/"
    ArchiverPresence presence;
    bool YZ2_UseDec = false;  // yz2 archives go through the yz2dec program, not the library
    UserInterface* ui = nullptr;

    Settings settings() const { return Settings(MyPath); }
};

}  // namespace tarrabel
