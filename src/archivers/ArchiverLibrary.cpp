/*
 * Loads archiver components with dlopen, finds their entry points by the record's prefix plus a
 * suffix, and wraps each call so that a missing library or symbol answers std::nullopt or
 * kArchiverUnavailable instead of calling through null. ArchiverLibraries::Get checks the presence
 * flag and settles the path, either configured or found on the search path. It then fetches or
 * creates the matching ArchiverLibrary in a process-wide map under a mutex. Call and ExtractAce2
 * build one ArchiverHost per command and pass its owner pointer. OpenedArchive resolves its four
 * entry points once, closes its handle when destroyed, and holds a reference to its library, so
 * that library must outlive it.
 */
#include "archivers/ArchiverLibrary.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "archivers/ArchiverHost.h"
#include "config/PathHelpers.h"

namespace tarrabel {

// A TZ the user set is left alone; only an unset TZ is pinned to the system zone file, and the
// zero overwrite flag of setenv repeats that rule.
void ReadTimeZoneOnce() {
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
}

namespace {

// Turns a dlsym result into a typed function pointer; a null symbol stays null, and every caller
// tests it before calling.
template <typename Fn>
Fn As(void* symbol) {
    return reinterpret_cast<Fn>(symbol);
}

// Loaded components of the whole process, by library and path. Components stay
// loaded: a command may have left state in them that later calls rely on.
std::mutex gLoadedMutex;
// The map is a function-local static, so it is built on first use. Its key holds the path as well
// as the Lib, so one Lib loaded from two folders gets two objects. Entries leave only through
// UnloadAll.
std::map<std::pair<Lib, std::string>, std::unique_ptr<ArchiverLibrary>>& Loaded() {
    static std::map<std::pair<Lib, std::string>, std::unique_ptr<ArchiverLibrary>> loaded;
    return loaded;
}

}  // namespace

// A non-empty BinPath always wins. For example, an empty BinPath with MyPath "/opt/app/" gives
// "/opt/app/".
std::string ComponentFolderOf(const EngineContext& context) { return context.BinPath.empty() ? context.MyPath : context.BinPath; }

// ---------------------------------------------------------------------------

ArchiverLibrary::ArchiverLibrary(Lib lib, const std::string& path) : lib_(lib), path_(path) {
    // An empty path leaves handle_ null, so Loaded() is false and every Entry lookup answers null.
    // RTLD_NOW resolves all symbols at load time, so unresolved imports fail here rather than
    // during a call. RTLD_LOCAL keeps this component's symbols out of later lookups by other
    // libraries.
    if (!path.empty()) handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

ArchiverLibrary::~ArchiverLibrary() {
    if (handle_) ::dlclose(handle_);
}

void* ArchiverLibrary::Entry(const std::string& suffix) const {
    if (!handle_) return nullptr;
    // For example, prefix "Unlha" and suffix "OpenArchive" give "UnlhaOpenArchive". The empty
    // suffix used by Command gives the bare prefix, which is the command entry itself.
    std::string name = std::string(BackendOf(lib_).prefix) + suffix;
    return ::dlsym(handle_, name.c_str());
}

bool ArchiverLibrary::Has(const std::string& suffix) const { return Entry(suffix) != nullptr; }

std::optional<int> ArchiverLibrary::Command(void* owner, const std::string& command, std::string* output) {
    auto fn = As<TarrabelCommandFn>(Entry(""));
    if (!fn) return std::nullopt;
    // The buffer is zero-filled so it reads as empty if the component writes nothing. strnlen
    // below keeps the copy inside the buffer even when the component fills it without a NUL.
    char buffer[TARRABEL_OUTPUT_SIZE] = {};
    int answer = fn(owner, command.c_str(), buffer, TARRABEL_OUTPUT_SIZE);
    if (output) output->assign(buffer, ::strnlen(buffer, sizeof buffer));
    return answer;
}

std::optional<int> ArchiverLibrary::GetVersion() {
    auto fn = As<TarrabelGetVersionFn>(Entry("GetVersion"));
    return fn ? std::optional<int>(fn()) : std::nullopt;
}

std::optional<int> ArchiverLibrary::GetSubVersion() {
    auto fn = As<TarrabelGetVersionFn>(Entry("GetSubVersion"));
    return fn ? std::optional<int>(fn()) : std::nullopt;
}

std::optional<int> ArchiverLibrary::CheckArchive(const std::string& path, int mode) {
    auto fn = As<TarrabelCheckArchiveFn>(Entry("CheckArchive"));
    return fn ? std::optional<int>(fn(path.c_str(), mode)) : std::nullopt;
}

std::optional<int> ArchiverLibrary::GetFileCount(const std::string& path) {
    auto fn = As<TarrabelGetFileCountFn>(Entry("GetFileCount"));
    return fn ? std::optional<int>(fn(path.c_str())) : std::nullopt;
}

std::optional<int> ArchiverLibrary::AceExtract(const std::string& archive, const std::string& pattern,
                                               const std::string& destination, void* owner, bool replaceExisting,
                                               std::string* output) {
    // ACEExtract is looked up by its full name through dlsym rather than through Entry.
    auto fn = As<TarrabelAceExtractFn>(handle_ ? ::dlsym(handle_, "ACEExtract") : nullptr);
    if (!fn) return std::nullopt;
    // The record is value-initialised, so any field not set below is zero. The string fields get
    // "" rather than staying null.
    TarrabelAceExtract record{};
    record.sourceFolder = "";
    record.fileList = pattern.c_str();
    record.excludeList = "";
    record.fullMatch = 0;
    record.destinationFolder = destination.c_str();
    record.excludePath = 0;
    record.password = "";
    char buffer[TARRABEL_OUTPUT_SIZE] = {};
    record.owner = owner;
    // ExtractAce2 passes !confirm here, so confirm true gives 0 and the owner is asked before a
    // file is replaced.
    record.replaceExisting = replaceExisting ? 1 : 0;
    record.output = buffer;
    record.outputSize = TARRABEL_OUTPUT_SIZE;
    int answer = fn(archive.c_str(), &record);
    if (output) output->assign(buffer, ::strnlen(buffer, sizeof buffer));
    return answer;
}

// ---------------------------------------------------------------------------

OpenedArchive::OpenedArchive(ArchiverLibrary& library, void* owner, const std::string& path, unsigned mode)
    : library_(library) {
    auto open = As<TarrabelOpenArchiveFn>(library.Entry("OpenArchive"));
    findFirst_ = As<TarrabelFindFirstFn>(library.Entry("FindFirst"));
    // FindNext is optional: without it the walk stops after the first entry, because FindNext then
    // answers -1.
    findNext_ = As<TarrabelFindNextFn>(library.Entry("FindNext"));
    close_ = As<TarrabelCloseArchiveFn>(library.Entry("CloseArchive"));
    // Without FindFirst or CloseArchive the archive could not be walked or released.
    if (open && findFirst_ && close_) archive_ = open(owner, path.c_str(), mode);
}

OpenedArchive::~OpenedArchive() {
    // close_ is non-null whenever archive_ is, since open only ran after close_ resolved.
    if (archive_) close_(archive_);
}

int OpenedArchive::FindFirst(const std::string& pattern, IndividualInfo& info) {
    if (!archive_) return -1;
    // The record is cleared before each call, so fields the component leaves unfilled read as
    // zero; OriginalSize falls back on one of them.
    std::memset(&info, 0, sizeof info);
    return findFirst_(archive_, pattern.c_str(), &info);
}

int OpenedArchive::FindNext(IndividualInfo& info) {
    if (!archive_ || !findNext_) return -1;
    std::memset(&info, 0, sizeof info);
    return findNext_(archive_, &info);
}

std::uint64_t OpenedArchive::OriginalSize(const IndividualInfo& info) {
    // An answer of 0 from the 64-bit entry counts as success. Any other answer falls through to
    // the backend's own size suffix (GetArcOriginalSize for Bh), then to dwOriginalSize.
    if (auto size64 = As<TarrabelGetSize64Fn>(library_.Entry("GetOriginalSize64"))) {
        std::uint64_t size = 0;
        if (size64(archive_, &size) == 0) return size;
    }
    if (const char* suffix = BackendOf(library_.Id()).entrySizeSuffix) {
        if (auto entrySize = As<TarrabelGetEntrySizeFn>(library_.Entry(suffix))) return entrySize(archive_);
    }
    return info.dwOriginalSize;
}

std::string OpenedArchive::EntryName(const IndividualInfo& info) {
    // strnlen caps the length at the array size, so a name that fills szFileName without a NUL is
    // still read only inside the record.
    return std::string(info.szFileName, ::strnlen(info.szFileName, sizeof info.szFileName));
}

// ---------------------------------------------------------------------------

ArchiverLibrary* ArchiverLibraries::Get(Lib lib) const {
    const BackendRecord& info = BackendOf(lib);
    // flag is a pointer-to-member of ArchiverPresence chosen by the record, so one test covers
    // every backend.
    if (!(context_.presence.*info.flag)) return nullptr;
    std::string path = context_.presence.LibraryPaths[Index(lib)];
    // A configured path wins. Otherwise the file name is searched for starting at the component
    // folder and appended to the folder as returned.
    if (path.empty()) {
        std::string folder;
        if (!FindOnSearchPath(info.fileName, folder, ComponentFolderOf(context_))) return nullptr;
        path = folder + info.fileName;
    }
    std::lock_guard lock(gLoadedMutex);
    // operator[] inserts an empty slot the first time a pair is seen. A failed load stays cached,
    // so later calls with that path answer null without calling dlopen again.
    auto& slot = Loaded()[{lib, path}];
    if (!slot) slot = std::make_unique<ArchiverLibrary>(lib, path);
    return slot->Loaded() ? slot.get() : nullptr;
}

int ArchiverLibraries::Call(Lib lib, const std::string& command, std::string* output, bool replaceWithoutAsking,
                            std::vector<FileIdentity> filesToKeep) const {
    ArchiverLibrary* library = Get(lib);
    if (!library) return kArchiverUnavailable;
    // The host lives only for this call, so "yes to all" and "no to all" answers never carry over
    // to the next command.
    ArchiverHost host(context_.ui, replaceWithoutAsking, std::move(filesToKeep));
    return library->Command(host.Owner(), command, output).value_or(kArchiverUnavailable);
}

int ArchiverLibraries::ExtractAce2(const std::string& archive, const std::string& pattern,
                                   const std::string& destination, bool confirm, std::string* output) const {
    ArchiverLibrary* library = Get(Lib::UnAceV2);
    if (!library) return kArchiverUnavailable;
    ArchiverHost host(context_.ui);
    return library->AceExtract(archive, pattern, destination, host.Owner(), !confirm, output)
        .value_or(kArchiverUnavailable);
}

// Clearing the map destroys each ArchiverLibrary and so dlcloses its handle. Pointers returned
// earlier by Get no longer point to live objects after this.
void ArchiverLibraries::UnloadAll() {
    std::lock_guard lock(gLoadedMutex);
    Loaded().clear();
}

}  // namespace tarrabel
