#include "extract/ExtractionCommands.h"

#include "config/PathHelpers.h"

namespace tarrabel {
namespace {

std::string Q(const std::string& text) {
    return "\"" + text + "\"";
}

// `{W}{O}"{ARC}" "{DEST}/"`: the template most libraries share.
std::string Common(const std::string& w, const std::string& o, const std::string& arc, const std::string& dest) {
    return w + o + Q(arc) + " " + Q(dest + "/");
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

// Command string of a library row of the main table.
std::string LibraryText(Lib lib, const std::string& a, const std::string& d, bool flat, bool confirm) {
    auto pick = [&](const char* f, const char* nf) { return std::string(flat ? f : nf); };
    auto conf = [&](const char* c, const char* nc) { return std::string(confirm ? c : nc); };
    switch (lib) {
        case Lib::Unlha: return pick("e ", "x ") + conf("-c0 -m0 ", "-c1 -m1 -y1 ") + "-jf0 " + Q(a) + " " + Q(d + "/");
        case Lib::UnZip: return pick("-x -j ", "-x ") + conf("", "-o ") + "-s -V -i -C -qq " + Q(a) + " " + Q(d + "/");
        case Lib::SevenZip: return Common(pick("e ", "x "), conf("", "-y "), a, d);
        case Lib::Cab: return Common(pick("-x -j ", "-x "), conf("", "-o "), a, d);
        case Lib::UnGCA: return pick("e -xx0 ", "e -xx1 ") + conf("-yx1 ", "-yx0 ") + "-sx1 " + Q(a) + " " + Q(d + "/");
        case Lib::Unrar: return Common(pick("-e ", "-x "), conf("", "-y -o "), a, d);
        case Lib::Yz1: return Common(pick("x -x0 ", "x -x1 "), conf("-y2 ", "-y1 "), a, d);
        case Lib::Yz2: return "m -m -c -j " + conf(" ", "-y ") + "-- " + Q(a) + " " + Q(d);
        case Lib::Unarj: return Common(pick("e ", "x "), conf("", "-y- "), a, d);
        case Lib::Tar: return "-x --use-directory=" + pick("0", "1") + " " + Q(a) + " " + Q(d + "/");
        case Lib::Bga: return Common(pick("x -a -j ", "x -a "), conf("", "-o "), a, d);
        case Lib::Unbel: return " " + Q(a) + " " + Q(d + "/");
        case Lib::UnImp: return Common(pick("e -a -r ", "x -a -r "), conf("-c2 ", "-c0 -y "), a, d) + " *";
        case Lib::Kty: return pick("e ", "x ") + conf("c0 q ", "c3 ") + pick("r ", "r  ") + Q(a) + " " + Q(d + "/");
        case Lib::Unace: return pick("e ", "x ") + "-y0 " + Q(a) + " " + Q(d + "/");
        case Lib::Bh: return Common(pick("e ", "x "), conf("/o2 ", "/o1 "), a, d);
        case Lib::Paqar: return pick("e ", "x ") + conf("", "-q2") + " -b" + Q(d) + " " + Q(a);
        case Lib::UnHki: return Common(pick("e ", "x "), conf("-ga1 ", "-ga0 "), a, d) + " *.*";
        case Lib::Zip:
        case Lib::UnAceV2: break;
    }
    return {};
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
            return LibraryCommand(*row->lib, LibraryText(*row->lib, archive, destination, sw.flat, sw.confirm));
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
    if (!how) return std::nullopt;
    switch (how->backend) {
        case Backend::Library: {
            Lib lib = *how->lib;
            if (lib == Lib::Bh && !presence.IsBh32) return std::nullopt;
            if (lib == Lib::Unlha) {
                // A self-extracting LZH overwrites with "-y" instead of the usual switches.
                return LibraryCommand(lib, std::string(sw.flat ? "e " : "x ") + (sw.confirm ? "" : "-y ") + "-jf0 " +
                                               Q(archive) + " " + Q(destination + "/"));
            }
            return LibraryCommand(lib, LibraryText(lib, archive, destination, sw.flat, sw.confirm));
        }
        case Backend::Ace2: return AceCommand(*how->lib, archive, destination, sw.confirm);
        case Backend::RkExe: {
            if (!presence.IsRKEXE) return std::nullopt;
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
