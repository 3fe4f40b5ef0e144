/*
 * Answers the engine's questions about an archive before extraction: whether it can be checked,
 * what a self-extracting file really is, how many entries and bytes it holds, whether it needs a
 * folder of its own, and how much room the destination has. Each routine turns the path into a
 * type code (detecting the real type for "exe"), maps it through the format table to a library,
 * yz2dec or rk, and then calls the library's check and count entries or walks the entries through
 * WalkEntries, which hides whether a library or a program listing supplies them.
 * InspectForExtraction gets the check, the size and the folder answer from one walk when the
 * library allows it, and for a compressed tarball reads the size its gzip trailer or xz index
 * records instead of decompressing.
 */
#include "archivers/Inspection.h"

#include "config/TextEncoding.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "archivers/ArchiverHost.h"
#include "archivers/ArchiverLibrary.h"
#include "archivers/ExternalPrograms.h"
#include "archivers/FormatTable.h"
#include "config/PathHelpers.h"

namespace tarrabel {

namespace {

// Compared with GetVersion: a version of 90 lets the UnZip row try the file, while 89 skips it.
constexpr int kUnZipSelfExtractorVersion = 89;  // must be above this to detect self-extractors

FormatOptions OptionsOf(const EngineContext& context) {
    // Only use7Zip and yz2UseDec come from the settings; the other options keep their defaults
    // unless a caller overrides them, as BackEndOf does.
    FormatOptions options;
    options.use7Zip = context.settings().Flag(keys::GeneralUse7Zip);
    options.yz2UseDec = context.YZ2_UseDec;
    return options;
}

// What serves a lower-case type code for the inspection routines.
struct BackEnd {
    // lib means something only when kind is Library; for the other kinds it stays at its default.
    enum Kind { None, Library, Yz2Dec, Rk } kind = None;
    Lib lib = Lib::Unlha;
};

BackEnd BackEndOf(const std::string& code, const FormatOptions& options) {
    FormatOptions forInspection = options;
    // A copy is changed so the caller's options stay as they were.
    forInspection.useUnace32 = forInspection.confirmOverwrite = true;  // UNACE32 walks ACE archives
    if (const ExtractionRow* row = FindExtractionRow(code, forInspection)) {
        switch (row->backend) {
            case Backend::Library: return {BackEnd::Library, *row->lib};
            case Backend::Yz2Dec: return {BackEnd::Yz2Dec};
            case Backend::RkExe: return {BackEnd::Rk};
            // Any other back end (for instance ACE2) gives None, so the routines treat such a code
            // like one outside the table.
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
    // A missing library and a missing check entry both give kCheckNoBackEnd; any answer other than
    // 1, including 2, counts as rejected.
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
    // Program listings always read every entry with "*"; an archive that lists nothing still
    // counts as opened.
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
    // A walk that decides the own-folder question may need a different open mode from a plain
    // walk, so the record supplies both.
    OpenedArchive archive(*library, host.Owner(), path, forOwnFolder ? info.openModeOwnFolder : info.openMode);
    if (!archive.IsOpen()) return false;
    IndividualInfo record{};
    for (int answer = archive.FindFirst("*", record); answer == 0; answer = archive.FindNext(record)) {
        if (!visit(OpenedArchive::EntryName(record), archive.OriginalSize(record))) break;
        // For a single-entry format only the first entry is reported, so counts and sizes cover
        // that one entry.
        if (info.singleEntry) break;  // only FindFirst is asked
    }
    return true;
}

// The type whose rules a self-extracting file follows; empty when undetected.
std::string ResolveCode(const EngineContext& context, const std::string& path, bool& selfExtracting) {
    // For "exe" the detected type is returned, or an empty string when no library accepts the
    // file; callers test selfExtracting together with empty().
    std::string code = AsciiLower(ArchiveTypeCode(path));
    selfExtracting = code == "exe";
    return selfExtracting ? AsciiLower(DetectSelfExtractorType(context, path)) : code;
}

// The top-level items of an archive, seen name by name: several of them scatter.
class TopLevelShape {
public:
    // False once the answer is known.
    bool See(const std::string& name) {
        // Only the part before the first slash matters: "a/x", "a/y", "b/z" scatter at "b", and
        // two loose files scatter at the second one.
        size_t slash = name.find('/');
        if (slash != std::string::npos) {
            std::string top = name.substr(0, slash);
            if (!haveFolder_) {
                firstFolder_ = top;
                haveFolder_ = true;
            } else if (top != firstFolder_) {
                scattered_ = true;
            }
        } else if (++topLevelFiles_ == 2) {
            scattered_ = true;
        }
        return !scattered_;
    }
    // One folder with nothing else needs no own folder; one folder plus one loose file does, and
    // so do scattered items; one loose file, or an empty archive, does not.
    bool NeedsOwnFolder() const { return scattered_ || (haveFolder_ && topLevelFiles_ == 1); }

private:
    std::string firstFolder_;
    bool haveFolder_ = false;
    int topLevelFiles_ = 0;
    bool scattered_ = false;
};

// Other marks a compression that libarchive reads but whose size this code never reads from the
// file.
enum class StreamMagic { None, Gzip, Bzip2, Xz, Other };

// The compression a file starts with, by its first bytes.
StreamMagic StreamMagicOf(const unsigned char* head, size_t n) {
    // Each test first checks n, so a short or empty file never compares bytes that were not read.
    if (n >= 2 && head[0] == 0x1f && head[1] == 0x8b) return StreamMagic::Gzip;
    if (n >= 3 && std::memcmp(head, "BZh", 3) == 0) return StreamMagic::Bzip2;
    if (n >= 6 && std::memcmp(head, "\xFD" "7zXZ\0", 6) == 0) return StreamMagic::Xz;
    // compress (.Z), lzip, zstd, lzma alone: read through libarchive's filters.
    if (n >= 2 && head[0] == 0x1f && head[1] == 0x9d) return StreamMagic::Other;
    if (n >= 4 && std::memcmp(head, "LZIP", 4) == 0) return StreamMagic::Other;
    if (n >= 4 && std::memcmp(head, "\x28\xB5\x2F\xFD", 4) == 0) return StreamMagic::Other;
    if (n >= 3 && head[0] == 0x5d && head[1] == 0x00 && head[2] == 0x00) return StreamMagic::Other;
    return StreamMagic::None;
}

// An open file, closed when this goes.
struct ReadOnlyFile {
    int fd;
    // O_CLOEXEC keeps the descriptor from being inherited by programs started through exec while
    // it is open.
    explicit ReadOnlyFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (fd >= 0) ::close(fd);
    }
    bool ReadAt(std::uint64_t position, void* out, size_t size) const {
        // A short read counts as failure, so partial data is never used.
        return fd >= 0 && ::pread(fd, out, size, static_cast<off_t>(position)) == static_cast<ssize_t>(size);
    }
};

StreamMagic StreamMagicOfFile(const ReadOnlyFile& file) {
    unsigned char head[6] = {};
    // A read error gives 0 bytes, which StreamMagicOf reports as None.
    ssize_t n = file.fd >= 0 ? ::pread(file.fd, head, sizeof head, 0) : -1;
    return StreamMagicOf(head, n > 0 ? static_cast<size_t>(n) : 0);
}

std::uint32_t Le32(const unsigned char* p) {
    // Little-endian; the top byte is widened to 32 bits before the shift by 24, since as an int a
    // byte of 0x80 or more would overflow.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The xz index of a file made of one stream: the sum of its blocks' sizes.
std::optional<std::uint64_t> XzIndexSize(const ReadOnlyFile& file, std::uint64_t fileSize) {
    unsigned char footer[LZMA_STREAM_HEADER_SIZE];
    // The stream footer is the last LZMA_STREAM_HEADER_SIZE bytes; a file too small for a header
    // and a footer is refused.
    if (fileSize < 2 * LZMA_STREAM_HEADER_SIZE || !file.ReadAt(fileSize - sizeof footer, footer, sizeof footer))
        return std::nullopt;
    lzma_stream_flags flags;
    if (lzma_stream_footer_decode(&flags, footer) != LZMA_OK) return std::nullopt;  // padding or damage
    // The index and a header plus footer must fit in the file, and an index above 64 MiB is not
    // read, matching the decoder's memory limit.
    if (flags.backward_size > (64u << 20) || flags.backward_size + 2 * sizeof footer > fileSize) return std::nullopt;
    std::vector<std::uint8_t> index(static_cast<size_t>(flags.backward_size));
    if (!file.ReadAt(fileSize - sizeof footer - index.size(), index.data(), index.size())) return std::nullopt;
    lzma_index* decoded = nullptr;
    std::uint64_t memoryLimit = 64u << 20;
    size_t position = 0;
    if (lzma_index_buffer_decode(&decoded, &memoryLimit, nullptr, index.data(), &position, index.size()) != LZMA_OK)
        return std::nullopt;
    // Only when this one stream is the whole file: earlier streams would be left out.
    const bool whole = lzma_index_file_size(decoded) == fileSize;
    const std::uint64_t size = lzma_index_uncompressed_size(decoded);
    lzma_index_end(decoded, nullptr);
    if (!whole) return std::nullopt;
    return size;
}

int CheckWithOptions(const EngineContext& context, const std::string& path, const std::string& code,
                     FormatOptions options) {
    // A self-extracting file passes as soon as its type is detected; its contents are not checked
    // here.
    if (code == "exe") return DetectSelfExtractorType(context, path).empty() ? kCheckUnknownSelfExtractor : kCheckOk;
    // ACE archives are checked by UNACE32 whatever extracts them.
    options.useUnace32 = options.confirmOverwrite = true;
    const ExtractionRow* row = FindExtractionRow(code, options);
    if (!row) return kCheckNotArchive;
    const BackendRecord& record = *row->record;
    // For programs and for records whose check is presence alone, only the presence flags are
    // looked at; absentIsFailure decides whether a missing program is a failure or just no back
    // end.
    if (row->backend != Backend::Library || record.presenceIsCheck) {
        if (RowPresent(*row, context.presence)) return kCheckOk;
        return record.absentIsFailure ? kCheckOtherFailure : kCheckNoBackEnd;
    }
    ArchiverLibrary* library = ArchiverLibraries(context).Get(*row->lib);
    // Such a library must report its version before checking: no version means no back end, a
    // version below the minimum gives kCheckUnZipTooOld, and a rejection is reported as
    // kCheckOtherFailure.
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
        // For these libraries an answer of 2 marks a password-protected archive rather than a bad
        // one.
        return *answer == 2 ? kCheckYz1Password : kCheckRejected;
    }
    return CheckWithLibrary(library, path, record.checkMode);
}

}  // namespace

int CheckForExtraction(const EngineContext& context, const std::string& path) {
    return CheckWithOptions(context, path, AsciiLower(ArchiveTypeCode(path)), OptionsOf(context));
}

std::string DetectSelfExtractorType(const EngineContext& context, const std::string& path,
                                    std::string* viewerType) {
    const FormatOptions options = OptionsOf(context);
    const ArchiverPresence& presence = context.presence;
    ArchiverLibraries libraries(context);
    std::string answer;
    // Every row is tried and a later acceptance overwrites an earlier one, so the last accepting
    // row decides; the answer stays empty when none accepts.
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
                // The UnZip row is skipped when 7-Zip is chosen or the version is unknown or not
                // above kUnZipSelfExtractorVersion.
                if (options.use7Zip || !version || *version <= kUnZipSelfExtractorVersion) continue;
                break;
            }
            case SelfExtractorCondition::Yz2UseLibrary:
                if (options.yz2UseDec) continue;
                break;
            case SelfExtractorCondition::BothAce:
                // This row needs both UNACE32 and UNACEV2 present.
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
    // An undetected self-extracting file gives an empty code, which BackEndOf maps to None, so the
    // count is 0.
    const std::string code = ResolveCode(context, path, selfExtracting);
    const FormatOptions options = OptionsOf(context);
    const BackEnd backEnd = BackEndOf(code, options);

    if (backEnd.kind == BackEnd::Rk) return GetRkFileCount(context, path);
    if (backEnd.kind == BackEnd::Yz2Dec) {
        int count = 0;
        // The comma operator counts the entry and then answers true, so the walk goes on to the
        // end.
        WalkEntries(context, backEnd, path, false, [&](const std::string&, std::uint64_t) { return ++count, true; });
        return count;
    }
    if (backEnd.kind != BackEnd::Library) return 0;
    ArchiverLibrary* library = ArchiverLibraries(context).Get(backEnd.lib);
    if (!library) return 0;
    const BackendRecord& record = BackendOf(backEnd.lib);
    bool checked = false;
    // From countWithoutCheckFromVersion on, the library counts without a preceding check; older or
    // unversioned libraries must pass the check first.
    if (record.countWithoutCheckFromVersion > 0) {
        std::optional<int> version = library->GetVersion();
        checked = version && *version >= record.countWithoutCheckFromVersion;
    }
    // A missing check answer (nullopt) also differs from 1, so it gives 0 as well.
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
        // A version below minimumCheckVersion skips the check here, and the walk alone decides the
        // size.
        if (record.minimumCheckVersion > 0) {
            std::optional<int> version = library->GetVersion();
            skipCheck = version && *version < record.minimumCheckVersion;
        }
        // When any extraction use of the record needs a program that is missing, no size is given
        // at all.
        for (const ExtractionUse& use : record.extraction)
            for (auto needed : use.alsoNeeds)
                if (!(context.presence.*needed)) return 0;
        if (!skipCheck && library->CheckArchive(path, record.checkMode) != 1) return 0;
    }
    std::uint64_t total = 0;
    // A walk that cannot open the archive adds nothing, so the size is 0; a backend of None gives
    // 0 the same way.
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
    // An undetected self-extracting file is not extracted, so no folder is asked for.
    if (selfExtracting && code.empty()) return false;
    const BackEnd backEnd = BackEndOf(code, options);
    if (backEnd.kind == BackEnd::Yz2Dec) return true;
    if (backEnd.kind == BackEnd::Library && BackendOf(backEnd.lib).singleEntry) return false;
    // Outside the format table: scattered files are the safe assumption.
    if (backEnd.kind == BackEnd::None) return true;

    TopLevelShape shape;
    // The walk stops at the first scattering item; an archive that cannot be opened leaves the
    // shape empty, which gives false.
    WalkEntries(context, backEnd, path, true, [&](const std::string& name, std::uint64_t) { return shape.See(name); });
    return shape.NeedsOwnFolder();
}

FormatOptions InspectionOptions(const EngineContext& context) { return OptionsOf(context); }

namespace {

// The size a compressed stream records, of which `magic` is the kind.
std::optional<std::uint64_t> RecordedStreamSize(const ReadOnlyFile& file, StreamMagic magic) {
    struct stat st {};
    // Only a regular file is read, since a trailer at the end of a pipe or device cannot be
    // reached with pread.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    switch (magic) {
        case StreamMagic::Gzip: {
            unsigned char trailer[4];
            // 18 bytes is the smallest gzip file: a 10-byte header plus the 8-byte trailer whose
            // last 4 bytes hold the size.
            if (fileSize < 18 || !file.ReadAt(fileSize - 4, trailer, 4)) return std::nullopt;
            // The size is kept modulo 4 GiB: a file larger than what it claims to hold
            // must hold 4 GiB more (a stream never shrinks that much the other way).
            std::uint64_t size = Le32(trailer);
            while (size < fileSize / 2) size += std::uint64_t{1} << 32;
            // For a 6 GiB file whose trailer says 1 GiB, 1 is below 3, so 4 GiB is added, giving 5
            // GiB, which is no longer below 3.
            return size;
        }
        case StreamMagic::Xz: return XzIndexSize(file, fileSize);
        // bzip2 and the Other kinds record no size, so nullopt tells the caller the size is
        // unknown.
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::uint64_t> RecordedStreamSize(const std::string& path) {
    const ReadOnlyFile file(path);
    return RecordedStreamSize(file, StreamMagicOfFile(file));
}

bool IsCompressedTarball(const EngineContext& context, const std::string& path, const FormatOptions& options) {
    // True only when the type maps to the Tar library, that library loads, and the file starts
    // with any known compression, Other included.
    const BackEnd backEnd = BackEndOf(AsciiLower(ArchiveTypeCode(path)), options);
    if (backEnd.kind != BackEnd::Library || backEnd.lib != Lib::Tar) return false;
    if (!ArchiverLibraries(context).Get(Lib::Tar)) return false;
    const ReadOnlyFile file(path);
    return StreamMagicOfFile(file) != StreamMagic::None;
}

ArchiveFacts InspectForExtraction(const EngineContext& context, const std::string& path, bool wantSize,
                                  const FormatOptions& options) {
    ArchiveFacts facts;
    const std::string code = AsciiLower(ArchiveTypeCode(path));
    const BackEnd backEnd = BackEndOf(code, options);
    // A library whose check is its own call on the file, whose size walk needs nothing
    // more and whose own-folder answer comes from a walk: asked once for all three.
    bool plainLibrary = code != "exe" && backEnd.kind == BackEnd::Library;
    if (plainLibrary) {
        const BackendRecord& record = BackendOf(backEnd.lib);
        plainLibrary = !record.presenceIsCheck && !record.checkAnswersPassword && !record.singleEntry;
        for (const ExtractionUse& use : record.extraction) plainLibrary = plainLibrary && use.alsoNeeds.empty();
    }
    ArchiverLibrary* library = plainLibrary ? ArchiverLibraries(context).Get(backEnd.lib) : nullptr;
    // This branch needs a plain library to be available, so it only runs when the Tar library
    // loaded.
    if (wantSize && library && backEnd.lib == Lib::Tar) {
        // Summing the entries would decompress the whole stream before the extraction
        // does it again: the size the stream records is taken, when it records one.
        const ReadOnlyFile file(path);
        if (const StreamMagic magic = StreamMagicOfFile(file); magic != StreamMagic::None) {
            facts.check = CheckWithOptions(context, path, code, options);
            if (facts.check != kCheckOk) return facts;
            std::optional<std::uint64_t> recorded = RecordedStreamSize(file, magic);
            facts.originalSize = recorded.value_or(0);
            // sizeUnknown is set for bzip2, for the Other kinds and for xz files the index cannot
            // size.
            facts.sizeUnknown = !recorded;
            return facts;
        }
    }
    if (!wantSize || !library) {
        facts.check = CheckWithOptions(context, path, code, options);
        // Here the size walk runs after a separate check, and GetArchiveOriginalSize may check
        // again for libraries that need it.
        if (facts.check == kCheckOk && wantSize) facts.originalSize = GetArchiveOriginalSize(context, path);
        return facts;
    }
    const BackendRecord& record = BackendOf(backEnd.lib);
    // The basic check (mode 0) only opens the archive, as the walk does: a walk that
    // opens answers it. Other modes check more, and a version the check needs is asked first.
    bool walkChecks = record.checkMode == 0;
    if (record.minimumCheckVersion > 0) {
        std::optional<int> version = library->GetVersion();
        // A library that needs a version for its check is walked in place of checking only when
        // the version is known and high enough.
        walkChecks = walkChecks && version && *version >= record.minimumCheckVersion;
    }
    if (!walkChecks) {
        facts.check = CheckWithOptions(context, path, code, options);
        if (facts.check != kCheckOk) return facts;
    }
    TopLevelShape shape;
    bool shapeKnown = false;
    const bool sameMode = record.openMode == record.openModeOwnFolder;
    // Passing sameMode opens the walk in the own-folder mode only when that mode equals the plain
    // one, so one walk serves both questions.
    const bool opened = WalkEntries(context, backEnd, path, sameMode, [&](const std::string& name, std::uint64_t size) {
        facts.originalSize += size;
        // Once the shape is known it stops being fed, but the walk goes on so the size covers
        // every entry.
        if (!shapeKnown) shapeKnown = !shape.See(name);
        return true;
    });
    if (walkChecks && !opened) {
        // The partial size is dropped, and the full check is run so the result says why the
        // archive did not open.
        facts.originalSize = 0;
        facts.check = CheckWithOptions(context, path, code, options);
        return facts;
    }
    // The own-folder walk opens with the same mode: its answer is the one just seen.
    if (sameMode) facts.needsOwnFolder = shape.NeedsOwnFolder();
    return facts;
}

std::optional<std::uint64_t> GetDriveFreeSpace(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::string folder = path;
    if (folder.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return std::nullopt;
        // A relative path is joined to the current folder so the climb below ends at "/"; without
        // a current folder the answer is nullopt.
        folder = std::string(cwd) + "/" + folder;
    }
    // The destination may not exist yet: its nearest existing folder decides.
    while (!FolderExists(folder)) {
        size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos) return std::nullopt;
        // "/data/new/sub" climbs to "/data/new", then "/data"; "/x" climbs to "/", since a slash
        // at index 0 leaves the root.
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts the blocks free to unprivileged users, multiplied by the fragment size to
    // give bytes.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace tarrabel
