#include "app/StartButton.h"

namespace tarrabel {

ExtractionRequest ExtractionRequestOf(const MainState& state) {
    if (state.LaunchMode == kLaunchDDMode) return DragAndDropRequest(state.settings(), state.List1);
    ExtractionRequest request;
    request.archives = state.List1;
    request.destination = DestinationOfTargetPlace(state.cmbTargetPlace);
    return request;
}

int Btn_Start_Click(MainState& state) {
    if (state.Kesp_MODE != kModeExtract) return 0;  // archive mode arrives with the archiving engine
    ExtractionOutcome outcome = RunExtractionBatch(state.engine, ExtractionRequestOf(state));
    state.List1 = std::move(outcome.archivesLeft);
    state.IsListViewer = false;
    return outcome.extracted;
}

}  // namespace tarrabel
