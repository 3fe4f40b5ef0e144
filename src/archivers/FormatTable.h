#pragma once
// The archive formats: which back end extracts, checks and creates each type code,
// in one place. A file's type code is its extension (GetExtension), upper-cased;
// only "EXE" looks at the content (DetectSelfExtractorType).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/LibraryId.h"
#include "archivers/Presence.h"

namespace tarrabel {

// The upper-case type code of a path: its extension ("a.tar.gz" gives "GZ"); a
// volume of a set gives the set's code ("a.7z.002" gives "7Z", "a.r00" gives "RAR").
std::string ArchiveTypeCode(const std::string& path);

enum class Backend {
    Library,  // an archiver library (Lib)
    Ace2,     // UNACEV2's own interface (ExtractAce2)
    Yz2Dec,   // the program yz2dec
    Yz2Enc,   // the program yz2enc
    RkExe,    // the program rk
};

// When a row applies, besides its type code.
enum class RowCondition {
    Always,
    Use7ZipOff,     // [GENERAL] Use7Zip = 0 (extraction) / [GENERAL_ARC] Use7Zip = 0 (creation)
    Use7ZipOn,      // ... ≠ 0
    Yz2UseDec,      // YZ2_UseDec true
    Yz2UseLibrary,  // YZ2_UseDec false
    AceUnace32,     // [GENERAL] UseUNACE32 ≠ 0 and overwrite confirmation on
    AceOtherwise,   // the opposite of AceUnace32
};

// The settings the conditions depend on.
struct FormatOptions {
    bool use7Zip = false;            // [GENERAL] Use7Zip (extraction) or [GENERAL_ARC] Use7Zip (creation)
    bool yz2UseDec = false;          // YZ2_UseDec
    bool useUnace32 = false;         // [GENERAL] UseUNACE32
    bool confirmOverwrite = false;   // the extraction setting OverWrite
};

bool ConditionHolds(RowCondition condition, const FormatOptions& options);

struct ExtractionRow {
    std::vector<std::string_view> codes;  // upper case
    const char* format;
    Backend backend;
    std::optional<Lib> lib;  // set for Backend::Library and Backend::Ace2
    RowCondition condition;
    std::vector<bool ArchiverPresence::*> presence;  // all must be set
};

// Rows in the order the extraction engine tests the codes. "EXE" is not a row:
// its type is detected (SelfExtractorTable).
std::span<const ExtractionRow> ExtractionTable();

// The row that extracts `code` (either case) under `options`; nullptr for a code
// outside the table (and for "EXE").
const ExtractionRow* FindExtractionRow(std::string_view code, const FormatOptions& options);

// True for every code of the extraction table, whatever the conditions of its rows.
bool IsExtractionCode(std::string_view code);

// True when every presence flag of the row is set.
bool RowPresent(const ExtractionRow& row, const ArchiverPresence& presence);

// The library that checks, counts and walks archives of `code` (either case) for
// the inspection routines: the extraction row's library, UNACE32 for ACE. None for
// codes served by a program or outside the table.
std::optional<Lib> InspectionLibrary(std::string_view code, const FormatOptions& options);

// Self-extracting files: the libraries are asked in this order and the last one that
// accepts decides the type.
enum class SelfExtractorCondition {
    Always,
    UnZipChosen,    // [GENERAL] Use7Zip = 0 and the UnZip32 version above 89
    Yz2UseLibrary,  // YZ2_UseDec false
    BothAce,        // both ACE libraries present
};

struct SelfExtractorRow {
    const char* code;
    Backend backend;  // Library, or RkExe (the rk check)
    std::optional<Lib> lib;
    int checkMode;
    SelfExtractorCondition condition;
    bool acceptsPassword;  // an answer of 2 (password-protected) accepts as well
};

std::span<const SelfExtractorRow> SelfExtractorTable();

// What extracts a self-extracting file of a detected type; the types not listed
// are not extracted.
struct SelfExtractorExtraction {
    const char* code;
    Backend backend;
    std::optional<Lib> lib;  // set for Backend::Library and Backend::Ace2
};
std::span<const SelfExtractorExtraction> SelfExtractorExtractionTable();
const SelfExtractorExtraction* FindSelfExtractorExtraction(std::string_view detectedCode);

// Archive mode: the back end that creates each type of cmbArcType (lower case).
struct CreationRow {
    const char* code;
    Backend backend;
    std::optional<Lib> lib;  // set for Backend::Library
    RowCondition condition;  // Always, Use7ZipOff or Use7ZipOn ([GENERAL_ARC] Use7Zip)
};
std::span<const CreationRow> CreationTable();
const CreationRow* FindCreationRow(std::string_view code, const FormatOptions& options);

// The viewer names a type by its library.
enum class ViewerTypeDirection { CodeToName, NameToCode };
std::string MapViewerArchiveType(ViewerTypeDirection direction, const std::string& text);

}  // namespace tarrabel
