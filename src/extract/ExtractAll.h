#pragma once
#include <map>
#include <string>
#include <vector>

#include "config/BatchChoices.h"
#include "extract/ArchiveFailure.h"

#include "archivers/EngineContext.h"
#include "config/PathHelpers.h"

namespace tarrabel {

// Extracts every archive of `archives`, next to itself or into DestinationFolder,
// with a folder of its own where needed, following the settings of `profile`;
// empties the list at the end, or, when the user cancels, leaves in it the archives
// not extracted (the one stopped half-way and those never tried). Returns the number of archives extracted without error;
// each archive that failed or was skipped is added to `failures` when given.
// `knownOwnFolder`: own-folder answers already learned (by the pre-scan), by archive.
// What a look at the disk learned of an archive before its extraction: every volume
// with its identity, and the size of the file named.
struct ArchiveOnDisk {
    std::vector<std::pair<std::string, FileIdentity>> volumes;
    std::uint64_t size = 0;
};

int ExtractAll(const EngineContext& context, std::vector<std::string>& archives, SettingsProfile profile,
               bool UseFixedDestination, const std::string& DestinationFolder,
               std::vector<ArchiveFailure>* failures = nullptr,
               const std::map<std::string, bool>* knownOwnFolder = nullptr,
               const std::map<std::string, ArchiveOnDisk>* knownOnDisk = nullptr);

// The end text of a batch the user cancelled after `extracted` archives.
std::string ExtractionCancelledText(int extracted);

// "hh:nn:ss" of a duration, the hours restarting after 24 as on a clock.
std::string FormatElapsed(Clock::duration elapsed);

}  // namespace tarrabel
