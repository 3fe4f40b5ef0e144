#include "extract/ExtractionCommands.h"

#include "config/PathHelpers.h"

namespace tarrabel {
namespace {

std::string Q(const std::string& text) {
    return "\"" + text + "\"";
}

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

std::string RkCommandLine(const std::string& head, const std::string& w, const std::string& o, const std::string& arc,
                          const std::string& dest) {
    return head + w + o + "-D" + Q(dest) + " " + Q(arc);
}

}  // namespace

std::optional<ExtractionCommand> BuildExtractionCommand(const std::string& code, const std::string& archive,
                                                        const std::string& destination, ExtractionSwitches sw,
                                                        const FormatOptions& options,
                                                        const ArchiverPresence& presence) {
    const ExtractionRow* row = FindExtractionRow(code, options);
    if (!row || !RowPresent(*row, presence)) return std::nullopt;
    const std::string confirmY = sw.confirm ? "" : "-y ";
    switch (row->backend) {
        case Backend::Library:
            return LibraryCommand(*row->lib, row->record->extractionText(archive, destination, sw.flat, sw.confirm));
        case Backend::Ace2: return AceCommand(*row->lib, archive, destination, sw.confirm);
        case Backend::Yz2Dec: {
            ExtractionCommand c;
            c.backend = Backend::Yz2Dec;
            c.text = QuoteIfSpaces(presence.YZ2DECPath + "yz2dec") + " " + confirmY + "-d" + destination + " " +
                     archive + " -j";
            return c;
        }
        case Backend::RkExe: {
            ExtractionCommand c;
            c.backend = Backend::RkExe;
            c.text = RkCommandLine(QuoteIfSpaces(presence.RKEXEPath + "rk"), sw.flat ? " -e -y " : " -x -y ",
                                   sw.confirm ? "" : "-O ", archive, destination);
            return c;
        }
        case Backend::Yz2Enc: break;
    }
    return std::nullopt;
}

std::optional<ExtractionCommand> BuildSelfExtractorCommand(const std::string& detectedCode, const std::string& archive,
                                                           const std::string& destination, ExtractionSwitches sw,
                                                           const ArchiverPresence& presence) {
    const SelfExtractorExtraction* how = FindSelfExtractorExtraction(detectedCode);
    if (!how || !IsPresent(*how->record, presence)) return std::nullopt;
    switch (how->backend) {
        case Backend::Library: {
            const BackendRecord& record = *how->record;
            const ExtractionTextBuilder text = record.selfExtractorText ? record.selfExtractorText : record.extractionText;
            return LibraryCommand(*how->lib, text(archive, destination, sw.flat, sw.confirm));
        }
        case Backend::Ace2: return AceCommand(*how->lib, archive, destination, sw.confirm);
        case Backend::RkExe: {
            ExtractionCommand c;
            c.backend = Backend::RkExe;
            c.text = RkCommandLine(presence.RKEXEPath, sw.flat ? "rk -e -y " : "rk -x -y ", sw.confirm ? "" : "-O ",
                                   archive, destination);
            return c;
        }
        default: break;
    }
    return std::nullopt;
}

}  // namespace tarrabel
