#pragma once
// Checks every listed archive before an extraction batch: it exists, a back end
// accepts it, and a fixed destination has room for it. Each problem becomes a line
// of "Log.txt" and the archive leaves the batch.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/TextEncoding.h"  // FormatThousands

#include "archivers/EngineContext.h"
#include "extract/ExtractAll.h"

namespace tarrabel {

inline constexpr const char* kErrorLogFile = "Log.txt";

struct PreScanResult {
    int errors = 0;
    bool proceed = true;
    // One "<name> : <reason>" line per problem, in the user's words, shown as the
    // details of the question and the error notice.
    std::vector<std::string> problems;
    // The own-folder answers the size walk learned on its way, by archive, so the
    // extraction does not walk those archives again.
    std::map<std::string, bool> needsOwnFolder;
    // The volumes, identities and sizes its look at the disk found, by archive kept.
    std::map<std::string, ArchiveOnDisk> onDisk;
};

// Removes the archives with a problem from `archives`.
// `seen`: files already looked at moments ago, not looked at again.
PreScanResult PreScanArchives(const EngineContext& context, std::vector<std::string>& archives,
                              bool UseFixedDestination, const std::string& DestinationFolder,
                              const std::map<std::string, FileLook>* seen = nullptr);


}  // namespace tarrabel
