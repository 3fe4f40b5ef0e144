#pragma once
// Components that stand on a command-line archiver (arj, unace): the program's
// listing gives the entries, the program extracts into a private staging folder
// inside the destination, and only entries whose names were checked beforehand
// are moved to their final names, asking before anything is replaced.
#include <cstdint>
#include <string>
#include <vector>

#include "Component.h"
#include "EntryNames.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

// One entry as the program's listing shows it.
struct ListedEntry {
    std::string stagedPath;  // where the program writes it, relative, "/" separators
    std::string display;     // decoded name, UTF-8, "/" separators
    EntryPath path;          // decoded name split for writing
    bool folder = false;
    bool encrypted = false;  // needs a password (asked through the host when the program takes one)
    uint64_t size = 0;
    uint64_t packedSize = 0;
    uint32_t crc = 0;
    uint16_t dosDate = (1 << 5) | 1;
    uint16_t dosTime = 0;
    std::string attribute;  // "------", "d-----", "-----w"
    std::string method;
};

// Why a listing or an extraction did not work, as a code and a Japanese text.
struct ProgramFailure {
    int code = 0;
    std::string text;
};

// What a program-backed component is made of.
struct ExternalArchiver {
    const char* name;     // component file name without ".so", for messages
    const char* program;  // the command-line archiver, looked up on PATH
    int version;          // 100 = 1.00
    int subVersion;
    const SwitchLanguage* language;
    // Arguments that list `archive`, and the parser of that listing (false when
    // the output is not a listing of an archive).
    std::vector<std::string> (*listArguments)(const std::string& archive);
    bool (*parseListing)(const std::string& output, std::vector<ListedEntry>& entries);
    // Arguments that extract every entry with its folders into `staging`, which
    // is also the program's working folder; it replaces files without asking.
    std::vector<std::string> (*extractArguments)(const std::string& archive, const std::string& staging);
    // Optional: a file the program cannot read whatever its listing says (false
    // with the reason); called before anything else.
    bool (*supported)(const std::string& archive, ProgramFailure& failure);
    // Rewrites, in a private copy of the archive open at `fd`, every stored name
    // that is absolute or holds ".." into a harmless one of the same length, so
    // the program neither skips nor strips it into another entry's name. False
    // when the headers cannot be walked.
    bool (*renameUnsafeNames)(int fd);
    // The switch that makes the program read a password line from its standard
    // input ("-g?" for arj), placed after the command word: the password never
    // shows among its arguments, which every user of the machine can read. Null
    // when the program takes none and encrypted entries are refused.
    const char* passwordFromInput = nullptr;
    // Optional: whether a run that failed did so on a wrong password, from its output.
    bool (*wrongPassword)(const std::string& output) = nullptr;
};

// For renameUnsafeNames: turns ".." parts (and, with `leadingSeparators`, the
// separators that make a name absolute) into "_" characters, in place; "/" and
// a backslash both separate.
void DefuseStoredName(char* name, size_t size, bool leadingSeparators = true);
// The CRC-32 register (initial all ones, no final inversion) over `size` bytes:
// ACE keeps it so, ARJ and most formats store its inversion.
uint32_t Crc32Register(const void* data, size_t size);
// Reads or writes exactly `size` bytes at `offset`.
bool ReadAt(int fd, void* data, size_t size, uint64_t offset);
bool WriteAt(int fd, const void* data, size_t size, uint64_t offset);

// The archive's entries from the program's listing; false with the reason.
bool ListArchive(const ExternalArchiver& archiver, const std::string& archive, std::vector<ListedEntry>& entries,
                 ProgramFailure& failure);

// Fills the decoded names of an entry from the name as the listing shows it.
void SetListedName(ListedEntry& entry, const std::string& listedName);

// Helpers for the listing parsers: words separated by blanks, and whether a word
// is a plain decimal number.
std::vector<std::string> SplitWords(const std::string& line);
bool IsDigits(const std::string& word);

// The entry points, as EntryPoints.h has them for the libarchive components.
int RunExternalCommand(const ExternalArchiver& archiver, void* owner, const char* command, char* output,
                       unsigned int outputSize);
// Extracts what `request` selects; 0 or a TARRABEL_ERROR_* code, text in `output`.
int ExtractWithProgram(const ExternalArchiver& archiver, const ExtractRequest& request, void* owner, char* output,
                       unsigned int outputSize);
int CheckWithProgram(const ExternalArchiver& archiver, const char* path);
int CountWithProgram(const ExternalArchiver& archiver, const char* path);
void* OpenWithProgram(const ExternalArchiver& archiver, const char* path);
int FindFirstListed(void* archive, const char* pattern, IndividualInfo* info);
int FindNextListed(void* archive, IndividualInfo* info);
int CloseListed(void* archive);
int ListedOriginalSize64(void* archive, uint64_t* size);

}  // namespace tarrabel::component

#define TARRABEL_EXTERNAL_EXPORT extern "C" __attribute__((visibility("default")))

#define TARRABEL_DEFINE_EXTERNAL_ENTRY_POINTS(P, archiver)                                                 \
    TARRABEL_EXTERNAL_EXPORT int P(void* owner, const char* command, char* output, unsigned int size) {    \
        return ::tarrabel::component::RunExternalCommand(archiver, owner, command, output, size);          \
    }                                                                                                      \
    TARRABEL_EXTERNAL_EXPORT int P##GetVersion(void) { return (archiver).version; }                        \
    TARRABEL_EXTERNAL_EXPORT int P##GetSubVersion(void) { return (archiver).subVersion; }                  \
    TARRABEL_EXTERNAL_EXPORT int P##CheckArchive(const char* path, int) {                                  \
        return ::tarrabel::component::CheckWithProgram(archiver, path);                                    \
    }                                                                                                      \
    TARRABEL_EXTERNAL_EXPORT int P##GetFileCount(const char* path) {                                       \
        return ::tarrabel::component::CountWithProgram(archiver, path);                                    \
    }                                                                                                      \
    TARRABEL_EXTERNAL_EXPORT void* P##OpenArchive(void*, const char* path, unsigned int) {                 \
        return ::tarrabel::component::OpenWithProgram(archiver, path);                                     \
    }                                                                                                      \
    TARRABEL_EXTERNAL_EXPORT int P##FindFirst(void* archive, const char* pattern, IndividualInfo* info) {  \
        return ::tarrabel::component::FindFirstListed(archive, pattern, info);                             \
    }                                                                                                      \
    TARRABEL_EXTERNAL_EXPORT int P##FindNext(void* archive, IndividualInfo* info) {                        \
        return ::tarrabel::component::FindNextListed(archive, info);                                       \
    }                                                                                                      \
    TARRABEL_EXTERNAL_EXPORT int P##CloseArchive(void* archive) {                                          \
        return ::tarrabel::component::CloseListed(archive);                                                \
    }                                                                                                      \
    TARRABEL_EXTERNAL_EXPORT int P##GetOriginalSize64(void* archive, uint64_t* size) {                     \
        return ::tarrabel::component::ListedOriginalSize64(archive, size);                                 \
    }
