#pragma once
// One record per back end (archiver component or external program): how it is
// found and loaded, which type codes it extracts, detects and creates, and the
// command strings it gets. Adding a format is one record here plus its component.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/LibraryId.h"
#include "archivers/Presence.h"
#include "config/Settings.h"

namespace tarrabel {

enum class Backend {
    Library,  // an archiver library (Lib)
    Ace2,     // UNACEV2's own interface (ExtractAce2)
    Yz2Dec,   // the program yz2dec
    Yz2Enc,   // the program yz2enc
    RkExe,    // the program rk
};

// When a use of a back end applies, besides its type code.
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

// Self-extracting files: when a library is asked whether it accepts one.
enum class SelfExtractorCondition {
    Always,
    UnZipChosen,    // [GENERAL] Use7Zip = 0 and the UnZip32 version above 89
    Yz2UseLibrary,  // YZ2_UseDec false
    BothAce,        // both ACE libraries present
};

// The command string that extracts a whole archive into `destination` (without its
// trailing "/"). `flat`: ignore stored folders; `confirm`: ask before overwriting.
using ExtractionTextBuilder = std::string (*)(const std::string& archive, const std::string& destination, bool flat,
                                              bool confirm);

// The argument vector of a program that extracts a whole archive, `program` first.
using ExtractionArgumentsBuilder = std::vector<std::string> (*)(const std::string& program, const std::string& archive,
                                                                const std::string& destination, bool flat, bool confirm);

// A command for an archiver library, or the argument vector of a program (yz2enc, rk).
struct ArchiveCommand {
    Backend backend = Backend::Library;
    std::optional<Lib> lib;              // Backend::Library
    std::string text;                    // the library's command string
    std::vector<std::string> arguments;  // Backend::Yz2Enc, Backend::RkExe: program path first
};

// What an archive-creating command is built from. `source` for a file archived
// alone; `listFile` (addlist.tmp) and `nameListFile` (addlist2.tmp) for all in one.
struct CreationInput {
    std::string type;  // lower case, "gz"
    std::string archive;
    std::string source = {};
    std::string listFile = {}, nameListFile = {};
    const Settings& settings;
    const ArchiverPresence& presence;
};
using CreationBuilder = ArchiveCommand (*)(const CreationInput& input);

// Type codes a back end extracts (upper case) and when.
struct ExtractionUse {
    std::vector<std::string_view> codes;
    const char* format;  // the format's name, "Cabinet"
    RowCondition condition = RowCondition::Always;
    std::vector<bool ArchiverPresence::*> alsoNeeds = {};  // other back ends that must be present
};

// A library asked whether a self-extracting file is of its type.
struct SelfExtractorDetection {
    const char* code;
    int checkMode = 0;
    SelfExtractorCondition condition = SelfExtractorCondition::Always;
    bool acceptsPassword = false;  // an answer of 2 (password-protected) accepts as well
};

// A type of cmbArcType (lower case) a back end creates.
struct CreationUse {
    const char* type;
    int choicePosition;  // its place in cmbArcType
    RowCondition condition = RowCondition::Always;  // for one file alone: Always, Use7ZipOff or Use7ZipOn
    std::vector<bool ArchiverPresence::*> alsoNeeds = {};
    CreationBuilder eachFile = nullptr;            // one file alone
    CreationBuilder allInOne = nullptr;  // the files of a list; nullptr when the type has no such command
};

// The name the viewer shows for some type codes, and the code it gives back for it.
struct ViewerName {
    const char* name;
    std::vector<std::string_view> codes;  // upper case
    const char* codeOfName;
};

struct BackendRecord {
    const char* statusKey;    // key in "DllStatus.ini", "UNLHA32"
    const char* fileName;     // component file in the program folder ("unlha32.so") or program ("rk")
    Backend kind = Backend::Library;
    std::optional<Lib> lib = std::nullopt;  // archiver libraries
    const char* prefix = "";       // entry points are prefix + suffix; empty for UNACEV2
    const char* libraryName = "";  // the name users know, "UnLHA32.DLL"
    bool ArchiverPresence::*flag = nullptr;
    // External programs: where the folder is kept and its key in the status file.
    std::string ArchiverPresence::*folder = nullptr;
    const char* folderKey = nullptr;
    bool programFolderOnly = false;  // looked for only in the program folder

    unsigned openMode = 0;           // OpenArchive when listing or summing sizes
    unsigned openModeOwnFolder = 0;  // OpenArchive when walking for the own-folder test
    int checkMode = 0;               // CheckArchive before extraction
    const char* entrySizeSuffix = nullptr;  // per-entry size entry point (BhGetArcOriginalSize ...)
    bool singleEntry = false;        // holds one entry: only FindFirst is asked, never an own folder
    bool checkAnswersPassword = false;  // CheckArchive answers 2 for a password-protected archive
    // The pre-extraction check asks no component: being present is the answer. `absentIsFailure`:
    // an absent one counts as a failed check rather than a missing back end.
    bool presenceIsCheck = false;
    bool absentIsFailure = false;
    // Versions below this cannot be trusted with the check (0: any version).
    int minimumCheckVersion = 0;
    // From this version GetFileCount needs no check first (0: always checked).
    int countWithoutCheckFromVersion = 0;

    std::vector<ExtractionUse> extraction = {};
    ExtractionTextBuilder extractionText = nullptr;
    ExtractionArgumentsBuilder extractionArguments = nullptr;  // programs
    std::optional<SelfExtractorDetection> selfExtractor = std::nullopt;
    const char* extractsSelfExtractorsOf = nullptr;  // detected code this back end extracts
    ExtractionTextBuilder selfExtractorText = nullptr;  // when it differs from extractionText
    std::optional<ViewerName> viewer = std::nullopt;
    std::vector<CreationUse> creation = {};
};

// Every back end, in the order they are detected and written to "DllStatus.ini"
// (also the order in which self-extracting files are tested).
std::span<const BackendRecord> BackendTable();
const BackendRecord& BackendOf(Lib lib);
// The record of a program (Yz2Dec, Yz2Enc, RkExe).
const BackendRecord& ProgramBackend(Backend kind);

bool IsPresent(const BackendRecord& record, const ArchiverPresence& presence);
// The full path of a program back end as it was found ("/opt/rk/rk").
std::string ProgramPath(const BackendRecord& record, const ArchiverPresence& presence);

// Switch tables of the creating commands. A value outside the table gives an empty switch.
std::string LzhMethodSwitch(const std::string& level);                  // "lh5" -> "-jm2"
std::string CabMethodSwitch(const std::string& method, int lzxLevel);  // "LZX" -> "-ml:15"
std::string BhLevelSwitch(const std::string& level);                   // "store" -> "/s"

}  // namespace tarrabel
