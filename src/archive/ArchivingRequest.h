#pragma once
// An archiving batch as every front end asks for it: these files, as this type,
// each into its own archive or all into one, written to this destination.
#include <string>
#include <vector>

#include "archivers/EngineContext.h"
#include "config/BatchChoices.h"

namespace tarrabel {

// How the files are grouped ("個別" / "一括" of the archive-method combo box).
enum class ArchiveGrouping { EachFileAlone, AllInOne };

struct ArchivingRequest {
    std::vector<std::string> files;  // full paths of files and folders, in order
    std::string typeCode;            // the archive type as the type combo box lists it: "LZH", "ZIP", "7Z" ...
    ArchiveGrouping grouping = ArchiveGrouping::EachFileAlone;
    DestinationChoice destination = DestinationChoice::NextToArchives;  // next to the files
    std::string folder;       // the destination of DestinationChoice::GivenFolder
    std::string archiveName;  // AllInOne: the archive's file name; empty: the user is asked
    SettingsProfile profile = SettingsProfile::Normal;
};

// A file (or the one archive of a batch) that was not made, and why, in the user's words.
struct ArchivingFailure {
    std::string path;
    std::string reason;
};

struct ArchivingOutcome {
    // Each file alone: archives created without error. All in one: the number of files
    // put into the archive, 0 when it was not made.
    int created = 0;
    // The files the batch leaves listed: none after each file alone, the new archive
    // after all in one, all of them when nothing was made; when the user cancelled,
    // those not archived.
    std::vector<std::string> filesLeft;
    std::vector<ArchivingFailure> failures;
    bool cancelled = false;  // the user stopped the batch before its end
};

// Creates the archives of the request and performs the end actions.
ArchivingOutcome RunArchivingBatch(const EngineContext& context, const ArchivingRequest& request);

}  // namespace tarrabel
