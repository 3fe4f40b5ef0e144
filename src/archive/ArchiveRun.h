#pragma once
// Archive mode's two engines: every listed file into an archive of its own, or all
// listed files into one archive. Both read the options from KespArc.ini, show their
// progress and end texts in the status bar and leave the list empty (each file alone)
// or holding the new archive (all in one).
#include <string>
#include <vector>

#include "archive/ArchivingRequest.h"

namespace tarrabel {

// Each file of outcome.filesLeft into an archive of its own of `type` (lower case),
// into `targetFolder` when `useTargetFolder`, else next to the file. The list is
// emptied at the end; when the user cancels, it keeps the files not archived.
void ArchiveEachFile(const EngineContext& context, const std::string& type, bool useTargetFolder,
                     const std::string& targetFolder, ArchivingOutcome& outcome);

// All files and folders of outcome.filesLeft into one archive named `archiveName` (the
// first item's base name when empty) in `targetFolder`, or in the first item's folder.
// On success the list holds only the new archive and the count is the number of
// items; when nothing was made the count is 0 and the list stays as it was.
void ArchiveAllInOne(const EngineContext& context, const std::string& type, bool useTargetFolder,
                     const std::string& targetFolder, const std::string& archiveName, ArchivingOutcome& outcome);

// The end text of an each-file batch the user cancelled after `created` archives.
std::string ArchivingCancelledText(int created);

// The status text for a type whose back end is not installed.
std::string TypeNotAvailableText(const std::string& type, const std::string& backendName);

}  // namespace tarrabel
