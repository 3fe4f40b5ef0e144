#pragma once
// The command each back end gets to extract a whole archive: a command string for
// an archiver library, the arguments of UNACEV2's extraction, or the argument vector
// of an external program.
#include <optional>
#include <string>
#include <vector>

#include "archivers/FormatTable.h"
#include "archivers/Presence.h"

namespace tarrabel {

struct ExtractionCommand {
    Backend backend = Backend::Library;
    std::optional<Lib> lib;  // Backend::Library and Backend::Ace2
    std::string text;        // library command string
    std::vector<std::string> arguments;  // programs: the path of the program first
    // Backend::Ace2: archive, pattern and destination of ExtractAce2.
    std::string aceArchive, acePattern, aceDestination;
    bool aceConfirm = true;  // ask before replacing a file
};

struct ExtractionSwitches {
    bool flat = false;     // ignore the folders stored in the archive
    bool confirm = false;  // ask before overwriting
};

// The command for an archive of type `code` extracted into `destination` (without
// its trailing "/"; the templates add it). nullopt when no row serves the code under
// `options` or its back end is not present. Self-extracting files go through
// BuildSelfExtractorCommand.
std::optional<ExtractionCommand> BuildExtractionCommand(const std::string& code, const std::string& archive,
                                                        const std::string& destination, ExtractionSwitches sw,
                                                        const FormatOptions& options,
                                                        const ArchiverPresence& presence);

// The command for a self-extracting file whose detected type is `detectedCode`;
// nullopt for a type that is not extracted this way (or RK / BH not present).
std::optional<ExtractionCommand> BuildSelfExtractorCommand(const std::string& detectedCode,
                                                           const std::string& archive,
                                                           const std::string& destination, ExtractionSwitches sw,
                                                           const ArchiverPresence& presence);

}  // namespace tarrabel
