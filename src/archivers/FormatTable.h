#pragma once
// The archive formats as the engine looks them up: which back end extracts, checks
// and creates each type code, read from the back-end records (Backends.h). A file's type code is its extension (GetExtension), upper-cased;
// only "EXE" looks at the content (DetectSelfExtractorType).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/Backends.h"

namespace tarrabel {

// The upper-case type code of a path: its extension ("a.tar.gz" gives "GZ"); a
// volume of a set gives the set's code ("a.7z.002" gives "7Z", "a.r00" gives "RAR").
std::string ArchiveTypeCode(const std::string& path);

struct ExtractionRow {
    std::vector<std::string_view> codes;  // upper case
    const char* format;
    Backend backend;
    std::optional<Lib> lib;  // set for Backend::Library and Backend::Ace2
    RowCondition condition;
    std::vector<bool ArchiverPresence::*> presence;  // all must be set
    const BackendRecord* record;
};

// "EXE" is not a row: its type is detected (SelfExtractorTable).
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
    const BackendRecord* record;
};
const SelfExtractorExtraction* FindSelfExtractorExtraction(std::string_view detectedCode);

// Archive mode: the back end that creates each type of cmbArcType (lower case).
struct CreationRow {
    const char* code;
    Backend backend;
    std::optional<Lib> lib;  // set for Backend::Library
    RowCondition condition;  // Always, Use7ZipOff or Use7ZipOn ([GENERAL_ARC] Use7Zip)
    const BackendRecord* record;
    const CreationUse* use;
};
// The row that creates one file alone as `code` (either case) under `options`.
const CreationRow* FindCreationRow(std::string_view code, const FormatOptions& options);
// The row whose back end writes the files of a list into one archive of `code`;
// nullptr when the type has no such command.
const CreationRow* FindAllInOneCreationRow(std::string_view code);
// The types archive mode creates, lower case, in the order cmbArcType lists them.
const std::vector<std::string>& ArchiveTypes();

// The viewer names a type by its library.
enum class ViewerTypeDirection { CodeToName, NameToCode };
std::string MapViewerArchiveType(ViewerTypeDirection direction, const std::string& text);

}  // namespace tarrabel
