/*
 * Builds the request that the Start button runs from the window's MainState, then hands it to the
 * engine. PrepareBatch copies the request into a closure by value, so the batch later reads
 * nothing from the window. Every mode other than extraction runs an archiving batch.
 * Btn_Start_Click runs that closure at once on state.engine, and the list the batch leaves
 * replaces List1.
 */
#include "app/StartButton.h"

namespace tarrabel {

ExtractionRequest ExtractionRequestOf(const MainState& state) {
    // A drag-and-drop launch builds its request from the settings and the list, and ignores the
    // target-place combo box.
    if (state.LaunchMode == kLaunchDDMode) return DragAndDropRequest(state.settings(), state.List1);
    ExtractionRequest request;
    request.archives = state.List1;
    request.destination = DestinationOfTargetPlace(state.cmbTargetPlace);
    return request;
}

ArchivingRequest ArchivingRequestOf(const MainState& state) {
    // An index outside the item list, such as -1 for no selection, gives an empty string.
    auto item = [](const std::vector<std::string>& items, int index) {
        return index >= 0 && static_cast<size_t>(index) < items.size() ? items[static_cast<size_t>(index)]
                                                                       : std::string();
    };
    ArchivingRequest request;
    request.files = state.List1;
    request.typeCode = item(kArcTypeItems, state.cmbArcType);
    // Only the method item equal to "個別" makes one archive per file. Any other item, or none at
    // all, puts everything in one archive.
    request.grouping = item(kArcMethodItems, state.cmbArcMethod) == "個別" ? ArchiveGrouping::EachFileAlone
                                                                            : ArchiveGrouping::AllInOne;
    request.destination = DestinationOfTargetPlace(state.cmbTargetPlace);
    return request;
}

std::function<BatchResult(const EngineContext&)> PrepareBatch(const MainState& state) {
    // Any mode that is not exactly kModeExtract, an empty one included, archives.
    if (state.Kesp_MODE != kModeExtract) {
        return [request = ArchivingRequestOf(state)](const EngineContext& context) {
            ArchivingOutcome outcome = RunArchivingBatch(context, request);
            return BatchResult{outcome.created, std::move(outcome.filesLeft)};
        };
    }
    return [request = ExtractionRequestOf(state)](const EngineContext& context) {
        ExtractionOutcome outcome = RunExtractionBatch(context, request);
        return BatchResult{outcome.extracted, std::move(outcome.archivesLeft)};
    };
}

// List1 is replaced whole, so items the batch removed disappear from the window's list.
void ApplyBatchResult(MainState& state, BatchResult result) {
    state.List1 = std::move(result.listLeft);
}

int Btn_Start_Click(MainState& state) {
    BatchResult result = PrepareBatch(state)(state.engine);
    const int done = result.done;
    ApplyBatchResult(state, std::move(result));
    return done;
}

}  // namespace tarrabel
