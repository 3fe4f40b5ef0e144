#include "app/StartButton.h"

namespace tarrabel {

ExtractionRequest ExtractionRequestOf(const MainState& state) {
    if (state.LaunchMode == kLaunchDDMode) return DragAndDropRequest(state.settings(), state.List1);
    ExtractionRequest request;
    request.archives = state.List1;
    request.destination = DestinationOfTargetPlace(state.cmbTargetPlace);
    return request;
}

ArchivingRequest ArchivingRequestOf(const MainState& state) {
    auto item = [](const std::vector<std::string>& items, int index) {
        return index >= 0 && static_cast<size_t>(index) < items.size() ? items[static_cast<size_t>(index)]
                                                                       : std::string();
    };
    ArchivingRequest request;
    request.files = state.List1;
    request.typeCode = item(kArcTypeItems, state.cmbArcType);
    request.grouping = item(kArcMethodItems, state.cmbArcMethod) == "個別" ? ArchiveGrouping::EachFileAlone
                                                                            : ArchiveGrouping::AllInOne;
    request.destination = DestinationOfTargetPlace(state.cmbTargetPlace);
    return request;
}

int Btn_Start_Click(MainState& state) {
    if (state.Kesp_MODE != kModeExtract) {
        ArchivingOutcome outcome = RunArchivingBatch(state.engine, ArchivingRequestOf(state));
        state.List1 = std::move(outcome.filesLeft);
        return outcome.created;
    }
    ExtractionOutcome outcome = RunExtractionBatch(state.engine, ExtractionRequestOf(state));
    state.List1 = std::move(outcome.archivesLeft);
    state.IsListViewer = false;
    return outcome.extracted;
}

}  // namespace tarrabel
