#include "archivers/Inspection.h"

#include "config/TextEncoding.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <functional>

#include "archivers/ArchiverHost.h"
#include "archivers/ArchiverLibrary.h"
#include "archivers/ExternalPrograms.h"
#include "archivers/FormatTable.h"
#include "config/PathHelpers.h"

namespace tarrabel {

namespace {

constexpr int kUnZipSelfExtractorVersion = 89;  // must be above this to detect self-extractors

FormatOptions OptionsOf(const EngineContext& context) {
    FormatOptions options;
    options.use7Zip = context.settings().Flag(keys::GeneralUse7Zip);
    options.yz2UseDec = context.YZ2_UseDec;
    return options;
}

// What serves a lower-case type code for the inspection routines.
struct BackEnd {
    enum Kind { None, Library, Yz2Dec, Rk } kind = None;
    Lib lib = Lib::Unlha;
};

BackEnd BackEndOf(const std::string& code, const FormatOptions& options) {
    FormatOptions forInspection = options;
    forInspection.useUnace32 = forInspection.confirmOverwrite = true;  // UNACE32 walks ACE archives
    if (const ExtractionRow* row = FindExtractionRow(code, forInspection)) {
        switch (row->backend) {
            case Backend::Library: return {BackEnd::Library, *row->lib};
            case Backend::Yz2Dec: return {BackEnd::Yz2Dec};
            case Backend::RkExe: return {BackEnd::Rk};
            default: return {};
        }
    }
    // A code only self-extracting files are detected as ("bga") goes to the library that detects it.
    const std::string upper = AsciiUpper(code);
    for (const SelfExtractorRow& row : SelfExtractorTable())
        if (row.lib && upper == row.code) return {BackEnd::Library, *row.lib};
    return {};
}

// The library's check: kCheckOk when it answers 1, kCheckRejected otherwise;
// kCheckNoBackEnd when the library or its check entry is missing.
int CheckWithLibrary(ArchiverLibrary* library, const std::string& path, int mode) {
    if (!library) return kCheckNoBackEnd;
    std::optional<int> answer = library->CheckArchive(path, mode);
    if (!answer) return kCheckNoBackEnd;
    return *answer == 1 ? kCheckOk : kCheckRejected;
}

using EntryVisitor = std::function<bool(const std::string& name, std::uint64_t size)>;

// Walks the entries of the archive, calling `visit` until it answers false. False
// when the archive could not be opened.
bool WalkEntries(const EngineContext& context, const BackEnd& backEnd, const std::string& path, bool forOwnFolder,
                 const EntryVisitor& visit) {
    if (backEnd.kind == BackEnd::Yz2Dec || backEnd.kind == BackEnd::Rk) {
        ProgramListing listing(context,
                               backEnd.kind == BackEnd::Yz2Dec ? ListingProgram::Yz2Dec : ListingProgram::Rk, path);
        if (!listing.IsOpen()) return false;
        ListingEntry entry;
        while (listing.FindNext("*", entry) == 0)
            if (!visit(entry.name, entry.originalSize)) break;
        return true;
    }
    if (backEnd.kind != BackEnd::Library) return false;
    ArchiverLibrary* library = ArchiverLibraries(context).Get(backEnd.lib);
    if (!library) return false;
    const BackendRecord& info = BackendOf(backEnd.lib);
    ArchiverHost host(context.ui);
    OpenedArchive archive(*library, host.Owner(), path, forOwnFolder ? info.openModeOwnFolder : info.openMode);
    if (!archive.IsOpen()) return false;
    IndividualInfo record{};
    for (int answer = archive.FindFirst("*", record); answer == 0; answer = archive.FindNext(record)) {
        if (!visit(OpenedArchive::EntryName(record), archive.OriginalSize(record))) break;
        if (info.singleEntry) break;  // only FindFirst is asked
    }
    return true;
}

// The type whose rules a self-extracting file follows; empty when undetected.
std::string ResolveCode(const EngineContext& context, const std::string& path, bool& selfExtracting) {
    std::string code = AsciiLower(ArchiveTypeCode(path));
    selfExtracting = code == "exe";
    return selfExtracting ? AsciiLower(DetectSelfExtractorType(context, path)) : code;
}

}  // namespace

int CheckForExtraction(const EngineContext& context, const std::string& path) {
    const std::string code = AsciiLower(ArchiveTypeCode(path));
    if (code == "exe") return DetectSelfExtractorType(context, path).empty() ? kCheckUnknownSelfExtractor : kCheckOk;
    // ACE archives are checked by UNACE32 whatever extracts them.
    FormatOptions options = OptionsOf(context);
    options.useUnace32 = options.confirmOverwrite = true;
    const ExtractionRow* row = FindExtractionRow(code, options);
    if (!row) return kCheckNotArchive;
    const BackendRecord& record = *row->record;
    if (row->backend != Backend::Library || record.presenceIsCheck) {
        if (RowPresent(*row, context.presence)) return kCheckOk;
        return record.absentIsFailure ? kCheckOtherFailure : kCheckNoBackEnd;
    }
    ArchiverLibrary* library = ArchiverLibraries(context).Get(*row->lib);
    if (record.minimumCheckVersion > 0) {
        std::optional<int> version = library ? library->GetVersion() : std::nullopt;
        if (!version) return kCheckNoBackEnd;
        if (*version < record.minimumCheckVersion) return kCheckUnZipTooOld;
        const int check = CheckWithLibrary(library, path, record.checkMode);
        return check == kCheckRejected ? kCheckOtherFailure : check;
    }
    if (record.checkAnswersPassword) {
        std::optional<int> answer = library ? library->CheckArchive(path, record.checkMode) : std::nullopt;
        if (!answer) return kCheckNoBackEnd;
        if (*answer == 1) return kCheckOk;
        return *answer == 2 ? kCheckYz1Password : kCheckRejected;
    }
    return CheckWithLibrary(library, path, record.checkMode);
}

std::string DetectSelfExtractorType(const EngineContext& context, const std::string& path,
                                    std::string* viewerType) {
    const FormatOptions options = OptionsOf(context);
    const ArchiverPresence& presence = context.presence;
    ArchiverLibraries libraries(context);
    std::string answer;
    for (const SelfExtractorRow& row : SelfExtractorTable()) {
        if (row.backend == Backend::RkExe) {
            if (presence.IsRKEXE && RkCheckArchive(context, path) == 1) answer = row.code;
            continue;
        }
        ArchiverLibrary* library = libraries.Get(*row.lib);
        if (!library) continue;
        switch (row.condition) {
            case SelfExtractorCondition::Always: break;
            case SelfExtractorCondition::UnZipChosen: {
                std::optional<int> version = library->GetVersion();
                if (options.use7Zip || !version || *version <= kUnZipSelfExtractorVersion) continue;
                break;
            }
            case SelfExtractorCondition::Yz2UseLibrary:
                if (options.yz2UseDec) continue;
                break;
            case SelfExtractorCondition::BothAce:
                if (!(presence.IsUnACE32 && presence.IsUnACEV2)) continue;
                break;
        }
        std::optional<int> check = library->CheckArchive(path, row.checkMode);
        if (check && (*check == 1 || (row.acceptsPassword && *check == 2))) answer = row.code;
    }
    if (viewerType) *viewerType = MapViewerArchiveType(ViewerTypeDirection::CodeToName, answer);
    return answer;
}

int GetArchiveFileCount(const EngineContext& context, const std::string& path) {
    bool selfExtracting = false;
    const std::string code = ResolveCode(context, path, selfExtracting);
    const FormatOptions options = OptionsOf(context);
    const BackEnd backEnd = BackEndOf(code, options);

    if (backEnd.kind == BackEnd::Rk) return GetRkFileCount(context, path);
    if (backEnd.kind == BackEnd::Yz2Dec) {
        int count = 0;
        WalkEntries(context, backEnd, path, false, [&](const std::string&, std::uint64_t) { return ++count, true; });
        return count;
    }
    if (backEnd.kind != BackEnd::Library) return 0;
    ArchiverLibrary* library = ArchiverLibraries(context).Get(backEnd.lib);
    if (!library) return 0;
    const BackendRecord& record = BackendOf(backEnd.lib);
    bool checked = false;
    if (record.countWithoutCheckFromVersion > 0) {
        std::optional<int> version = library->GetVersion();
        checked = version && *version >= record.countWithoutCheckFromVersion;
    }
    if (!checked && library->CheckArchive(path, record.checkMode) != 1) return 0;
    return library->GetFileCount(path).value_or(0);
}

std::uint64_t GetArchiveOriginalSize(const EngineContext& context, const std::string& path,
                                     std::string* viewerType) {
    bool selfExtracting = false;
    const std::string code = ResolveCode(context, path, selfExtracting);
    // The viewer shows the type's name; for a self-extracting file the detected code.
    if (viewerType)
        *viewerType = selfExtracting ? AsciiUpper(code) : MapViewerArchiveType(ViewerTypeDirection::CodeToName, code);
    const FormatOptions options = OptionsOf(context);
    const BackEnd backEnd = BackEndOf(code, options);

    if (backEnd.kind == BackEnd::Library) {
        ArchiverLibrary* library = ArchiverLibraries(context).Get(backEnd.lib);
        if (!library) return 0;
        const BackendRecord& record = BackendOf(backEnd.lib);
        bool skipCheck = false;
        if (record.minimumCheckVersion > 0) {
            std::optional<int> version = library->GetVersion();
            skipCheck = version && *version < record.minimumCheckVersion;
        }
        for (const ExtractionUse& use : record.extraction)
            for (auto needed : use.alsoNeeds)
                if (!(context.presence.*needed)) return 0;
        if (!skipCheck && library->CheckArchive(path, record.checkMode) != 1) return 0;
    }
    std::uint64_t total = 0;
    WalkEntries(context, backEnd, path, false, [&](const std::string&, std::uint64_t size) {
        total += size;
        return true;
    });
    return total;
}

bool NeedsOwnFolder(const EngineContext& context, const std::string& path) {
    const FormatOptions options = OptionsOf(context);
    bool selfExtracting = false;
    const std::string code = ResolveCode(context, path, selfExtracting);
    if (selfExtracting && code.empty()) return false;
    const BackEnd backEnd = BackEndOf(code, options);
    if (backEnd.kind == BackEnd::Yz2Dec) return true;
    if (backEnd.kind == BackEnd::Library && BackendOf(backEnd.lib).singleEntry) return false;
    // Outside the format table: scattered files are the safe assumption.
    if (backEnd.kind == BackEnd::None) return true;

    std::string firstFolder;
    bool haveFolder = false;
    int topLevelFiles = 0;
    bool scattered = false;
    WalkEntries(context, backEnd, path, true, [&](const std::string& name, std::uint64_t) {
        size_t slash = name.find('/');
        if (slash != std::string::npos) {
            std::string top = name.substr(0, slash);
            if (!haveFolder) {
                firstFolder = top;
                haveFolder = true;
            } else if (top != firstFolder) {
                scattered = true;
            }
        } else if (++topLevelFiles == 2) {
            scattered = true;
        }
        return !scattered;
    });
    if (scattered) return true;
    return haveFolder && topLevelFiles == 1;
}

std::optional<std::uint64_t> GetDriveFreeSpace(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::string folder = path;
    if (folder.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return std::nullopt;
        folder = std::string(cwd) + "/" + folder;
    }
    // The destination may not exist yet: its nearest existing folder decides.
    while (!FolderExists(folder)) {
        size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos) return std::nullopt;
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace tarrabel
