#pragma once
// Questions about one archive, answered without extracting it. The back end is
// chosen by the format table; a component whose presence flag is false is never
// called. Problems turn into the answers below, never into errors.
#include <cstdint>
#include <optional>
#include <string>

#include "archivers/EngineContext.h"
#include "archivers/FormatTable.h"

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

// What one look at an archive before a batch learned, so the batch opens it once
// for all its questions.
struct ArchiveFacts {
    int check = kCheckOk;              // CheckForExtraction's answer
    std::uint64_t originalSize = 0;    // GetArchiveOriginalSize's answer, when asked for
    std::optional<bool> needsOwnFolder;  // NeedsOwnFolder's answer, when the same walk could give it
    // A compressed tarball is not decompressed to learn its size: `originalSize` is what
    // the stream records (gzip, xz) or 0 with `sizeUnknown` (bzip2 and others).
    bool sizeUnknown = false;
};

// The uncompressed size a compressed stream records about itself without being
// decompressed: the gzip trailer's size (taken as that of the whole file, as gzip
// and tar write one member) or the sizes of the xz index. nullopt for other streams,
// for files that are no such stream, and where the record cannot be trusted.
std::optional<std::uint64_t> RecordedStreamSize(const std::string& path);

// True for an archive the tar component reads through a compressed stream (.tar.gz,
// .tar.bz2, .tar.xz and the like): walking its entries costs a full decompression,
// so the extraction decides about its own folder once the entries are out.
bool IsCompressedTarball(const EngineContext& context, const std::string& path, const FormatOptions& options);

// CheckForExtraction; when it passes and `wantSize`, the sizes and the top-level
// names from one walk of the entries (the answers of GetArchiveOriginalSize and
// NeedsOwnFolder, without a second check or walk where the back end allows).
// `options`: InspectionOptions, read once for a whole batch.
ArchiveFacts InspectForExtraction(const EngineContext& context, const std::string& path, bool wantSize,
                                  const FormatOptions& options);
// The settings the inspection routines follow.
FormatOptions InspectionOptions(const EngineContext& context);

// Bytes available to the user on the file system that holds the path (its nearest
// existing folder); nullopt when that cannot be found, so a disk check is skipped.
std::optional<std::uint64_t> GetDriveFreeSpace(const std::string& path);

}  // namespace tarrabel
