#pragma once
// Questions about one archive, answered without extracting it. The back end is
// chosen by the format table; a component whose presence flag is false is never
// called. Problems turn into the answers below, never into errors.
#include <cstdint>
#include <optional>
#include <string>

#include "archivers/EngineContext.h"

namespace tarrabel {

// Check codes of CheckForExtraction.
enum CheckCode : int {
    kCheckOk = 0,
    kCheckNoBackEnd = 1,
    kCheckRejected = 2,
    kCheckUnZipTooOld = 3,
    kCheckYz1Password = 4,
    kCheckNotArchive = 5,
    kCheckUnknownSelfExtractor = 6,
    kCheckOtherFailure = 999,
};

// Whether the archive can be extracted: one of the check codes.
int CheckForExtraction(const EngineContext& context, const std::string& path);

// The type code of a self-extracting file ("LZH", "RAR", ...): the last library in
// the table's order that accepts it; empty when none does. `viewerType`, when given,
// receives the viewer name of the answer.
std::string DetectSelfExtractorType(const EngineContext& context, const std::string& path,
                                    std::string* viewerType = nullptr);

// The number of entries; 0 when no library can answer, -1 when the library says so.
int GetArchiveFileCount(const EngineContext& context, const std::string& path);

// The sum of the entries' uncompressed sizes in bytes; 0 when the archive cannot be
// walked (a walk that fails half-way gives what was summed). `viewerType`, when given,
// receives the viewer name of the type (for a self-extracting file, the detected code).
std::uint64_t GetArchiveOriginalSize(const EngineContext& context, const std::string& path,
                                     std::string* viewerType = nullptr);

// True when extracting the archive next to itself would scatter several top-level
// items, so it gets a folder named after it.
bool NeedsOwnFolder(const EngineContext& context, const std::string& path);

// Bytes available to the user on the file system that holds the path (its nearest
// existing folder); nullopt when that cannot be found, so a disk check is skipped.
std::optional<std::uint64_t> GetDriveFreeSpace(const std::string& path);

}  // namespace tarrabel
