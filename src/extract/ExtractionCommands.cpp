/*
 * Builds the command that extracts a whole archive, picking the back end from a lookup table.
 * BuildExtractionCommand finds the row for a type code under the format options and checks its
 * back end is present. It then hands off to one of three builders: a library command string from
 * the record's text template, the pattern and destination fields for UNACEV2, or an external
 * program's argument vector. BuildSelfExtractorCommand does the same from the self-extractor
 * table. Both return nullopt when no entry serves or its back end is absent.
 */
#include "extract/ExtractionCommands.h"


namespace tarrabel {
namespace {

// Only `lib` and `text` are filled; the other fields keep their defaults.
ExtractionCommand LibraryCommand(Lib lib, std::string text) {
    ExtractionCommand c;
    c.backend = Backend::Library;
    c.lib = lib;
    c.text = std::move(text);
    return c;
}

// UNACEV2 extracts every entry ("*.*") through its own interface.
ExtractionCommand AceCommand(Lib lib, const std::string& archive, const std::string& destination, bool confirm) {
    ExtractionCommand c;
    c.backend = Backend::Ace2;
    c.lib = lib;
    c.aceArchive = archive;
    c.acePattern = "*.*";
    c.aceDestination = destination;
    c.aceConfirm = confirm;
    return c;
}

// The program path is found through `presence`, and the flat and confirm switches go into the
// record's own argument template.
ExtractionCommand ProgramCommand(const BackendRecord& record, const std::string& archive,
                                 const std::string& destination, ExtractionSwitches sw,
                                 const ArchiverPresence& presence) {
    ExtractionCommand c;
    c.backend = record.kind;
    c.arguments = record.extractionArguments(ProgramPath(record, presence), archive, destination, sw.flat, sw.confirm);
    return c;
}

}  // namespace

std::optional<ExtractionCommand> BuildExtractionCommand(const std::string& code, const std::string& archive,
                                                        const std::string& destination, ExtractionSwitches sw,
                                                        const FormatOptions& options,
                                                        const ArchiverPresence& presence) {
    const ExtractionRow* row = FindExtractionRow(code, options);
    // An unknown code and a back end that is not present give the same nullopt.
    if (!row || !RowPresent(*row, presence)) return std::nullopt;
    switch (row->backend) {
        case Backend::Library:
            return LibraryCommand(*row->lib, row->record->extractionText(archive, destination, sw.flat, sw.confirm));
        case Backend::Ace2: return AceCommand(*row->lib, archive, destination, sw.confirm);
        // Both of these back ends run an external program, so they share one builder.
        case Backend::Yz2Dec:
        case Backend::RkExe: return ProgramCommand(*row->record, archive, destination, sw, presence);
        // Yz2Enc builds no extraction command and falls through to the nullopt below.
        case Backend::Yz2Enc: break;
    }
    return std::nullopt;
}

std::optional<ExtractionCommand> BuildSelfExtractorCommand(const std::string& detectedCode, const std::string& archive,
                                                           const std::string& destination, ExtractionSwitches sw,
                                                           const ArchiverPresence& presence) {
    const SelfExtractorExtraction* how = FindSelfExtractorExtraction(detectedCode);
    // Presence is checked on the record, before the back end is chosen.
    if (!how || !IsPresent(*how->record, presence)) return std::nullopt;
    switch (how->backend) {
        case Backend::Library: {
            const BackendRecord& record = *how->record;
            // A record with its own self-extractor template uses that; otherwise its usual
            // extraction template is used with the same arguments.
            const ExtractionTextBuilder text = record.selfExtractorText ? record.selfExtractorText : record.extractionText;
            return LibraryCommand(*how->lib, text(archive, destination, sw.flat, sw.confirm));
        }
        case Backend::Ace2: return AceCommand(*how->lib, archive, destination, sw.confirm);
        case Backend::RkExe: return ProgramCommand(*how->record, archive, destination, sw, presence);
        // Any other back end, Yz2Dec among them, gives nullopt.
        default: break;
    }
    return std::nullopt;
}

}  // namespace tarrabel
