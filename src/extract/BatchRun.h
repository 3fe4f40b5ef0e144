#pragma once
// An extraction batch as every front end asks for it: these archives, to this
// destination, under these settings. The window, the console front end and the
// drag-and-drop start build a request and call RunExtractionBatch.
#include <map>
#include <string>
#include <vector>

#include "archivers/EngineContext.h"
#include "config/BatchChoices.h"
#include "config/PathHelpers.h"
#include "extract/ArchiveFailure.h"

namespace tarrabel {

struct ExtractionRequest {
    std::vector<std::string> archives;  // full paths in order; duplicates allowed
    DestinationChoice destination = DestinationChoice::NextToArchives;
    std::string folder;  // the destination of DestinationChoice::GivenFolder
    SettingsProfile profile = SettingsProfile::Normal;
    // What the caller saw of named files as it made the request (the console looks at
    // each name it is given): the pre-scan takes these instead of looking again.
    std::map<std::string, FileLook> looks;
};

struct ExtractionOutcome {
    int extracted = 0;  // archives extracted without error
    // The archives the batch leaves listed: all of them when the user cancelled the
    // folder picker, those the pre-scan kept when it stopped, none after extracting,
    // those not extracted when the user cancelled the extraction.
    std::vector<std::string> archivesLeft;
    // How many archives the batch was given, the volumes of a set counted as one.
    size_t archivesListed = 0;
    bool cancelled = false;  // the user stopped the extraction before its end
    // Each archive the extraction tried and failed or skipped, with its reason.
    std::vector<ArchiveFailure> failures;
};

// The destination choice of each item of the window's destination combo box
// ("書庫のある場所", "自分で決定", "いつものところ", "デスクトップ"); anything
// else extracts next to the archives.
DestinationChoice DestinationOfTargetPlace(int comboIndex);

// The request of a drag-and-drop start: its destination comes from [DDMODE] ExtractMode.
ExtractionRequest DragAndDropRequest(const Settings& settings, std::vector<std::string> archives);

// Works out the destination, runs the pre-scan and the extraction, and performs the
// end actions. Returns when the batch ends.
ExtractionOutcome RunExtractionBatch(const EngineContext& context, const ExtractionRequest& request);

}  // namespace tarrabel
