#pragma once
// What pressing Start does in the window (and what a drag-and-drop start does
// without one): the request built from the window's list, combo boxes and launch
// mode, handed to the engine, and the list left as the batch leaves it.
#include <functional>

#include "app/MainState.h"
#include "archive/ArchivingRequest.h"
#include "extract/BatchRun.h"

namespace tarrabel {

// The extraction request of the window as it stands.
ExtractionRequest ExtractionRequestOf(const MainState& state);

// The archiving request of the window as it stands: its list, type, method and destination.
ArchivingRequest ArchivingRequestOf(const MainState& state);

// A batch of the working mode taken from the window as it stands, ready to run on
// any thread: it touches no window state. Its result goes back with ApplyBatchResult.
struct BatchResult {
    int done = 0;                        // archives extracted or created without error
    std::vector<std::string> listLeft;  // what the list holds afterwards
};
std::function<BatchResult(const EngineContext&)> PrepareBatch(const MainState& state);
void ApplyBatchResult(MainState& state, BatchResult result);

// Runs the batch of the working mode over List1. Returns when the batch ends, with
// the number of archives extracted (or created) without error.
int Btn_Start_Click(MainState& state);

}  // namespace tarrabel
