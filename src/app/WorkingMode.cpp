/*
 * Picks the working mode at start. Any special launch mode extracts. A normal launch takes the
 * configured start-up mode; if none is set, the list decides.
 */
#include "app/WorkingMode.h"

#include "archivers/Inspection.h"

namespace tarrabel {

void ModeChange(MainState& state, const std::string& mode) { state.Kesp_MODE = mode; }

void ChooseWorkingMode(MainState& state) {
    std::string mode;
    if (state.LaunchMode != kLaunchNormal) {
        mode = kModeExtract;
    } else {
        mode = state.settings().Text(keys::GeneralKespStartUpMode);
        // An empty list archives. Otherwise only the first listed file is checked: it extracts
        // when that file passes the extraction check, and archives when it does not.
        if (mode.empty()) {
            if (state.List1.empty())
                mode = kModeArchive;
            else
                mode = CheckForExtraction(state.engine, state.List1.front()) == kCheckOk ? kModeExtract : kModeArchive;
        }
    }
    ModeChange(state, mode);
}

}  // namespace tarrabel
