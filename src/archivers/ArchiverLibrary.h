#pragma once
// Loading the archiver components and calling their entry points.
//
// A component is loaded from the program folder (or the search path) the first
// time it is used and stays loaded. An entry point the component does not
// export makes the component absent for that use: the call answers "missing"
// (std::nullopt, kArchiverUnavailable or a closed archive), never a crash.
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archivers/Backends.h"
#include "archivers/EngineContext.h"
#include "archivers/LibraryId.h"
#include "config/PathHelpers.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel {

// Called first thing in main, before any thread starts: the components turn
// every stored time into local time, and the C library looks at /etc/localtime
// again for each conversion unless TZ names the zone (eight system calls per
// small file of a ZIP). Pins the system's zone when TZ is not set.
void ReadTimeZoneOnce();

// Answer of a call whose library or entry point is missing. No component
// answers this, so callers can tell "not called" from a failure.
inline constexpr int kArchiverUnavailable = INT_MIN;

// Where components are looked for first: the executable's folder, or MyPath when
// the context does not name one.
std::string ComponentFolderOf(const EngineContext& context);

class ArchiverLibrary {
public:
    // Loads the component at `path`; Loaded() tells whether that worked.
    ArchiverLibrary(Lib lib, const std::string& path);
    ~ArchiverLibrary();
    ArchiverLibrary(const ArchiverLibrary&) = delete;
    ArchiverLibrary& operator=(const ArchiverLibrary&) = delete;

    Lib Id() const { return lib_; }
    const std::string& Path() const { return path_; }
    bool Loaded() const { return handle_ != nullptr; }
    // True when the component exports prefix + suffix ("OpenArchive").
    bool Has(const std::string& suffix) const;

    // Each answers std::nullopt when the component lacks the entry point.
    // Command: the component's answer (0 = success); its output text goes to
    // `output` when given.
    std::optional<int> Command(void* owner, const std::string& command, std::string* output = nullptr);
    std::optional<int> GetVersion();
    std::optional<int> GetSubVersion();
    std::optional<int> CheckArchive(const std::string& path, int mode);
    std::optional<int> GetFileCount(const std::string& path);
    // UNACEV2's ACEExtract with the record filled as the program always does.
    // `owner` is asked before a file is replaced unless `replaceExisting`; the
    // reason of a failure goes to `output` when given.
    std::optional<int> AceExtract(const std::string& archive, const std::string& pattern,
                                  const std::string& destination, void* owner = nullptr,
                                  bool replaceExisting = false, std::string* output = nullptr);

    // The raw entry point prefix + suffix, or nullptr.
    void* Entry(const std::string& suffix) const;

private:
    Lib lib_;
    std::string path_;
    void* handle_ = nullptr;
};

// One archive opened for walking its entries; closed when destroyed.
class OpenedArchive {
public:
    // Opens with OpenArchive; IsOpen() is false when the handle is 0 or the
    // component lacks OpenArchive, FindFirst or CloseArchive.
    OpenedArchive(ArchiverLibrary& library, void* owner, const std::string& path, unsigned mode);
    ~OpenedArchive();
    OpenedArchive(const OpenedArchive&) = delete;
    OpenedArchive& operator=(const OpenedArchive&) = delete;

    bool IsOpen() const { return archive_ != nullptr; }
    // 0 when an entry was written to `info`; anything else ends the walk.
    int FindFirst(const std::string& pattern, IndividualInfo& info);
    int FindNext(IndividualInfo& info);
    // Uncompressed size of the entry last found, in 64 bits: GetOriginalSize64 when the
    // component answers it, else the per-entry size entry (Bh, UnHki, UnImp), else the
    // record's 32-bit field.
    std::uint64_t OriginalSize(const IndividualInfo& info);
    // The record's name cut at its first NUL.
    static std::string EntryName(const IndividualInfo& info);

private:
    ArchiverLibrary& library_;
    void* archive_ = nullptr;
    TarrabelFindFirstFn findFirst_ = nullptr;
    TarrabelFindNextFn findNext_ = nullptr;
    TarrabelCloseArchiveFn close_ = nullptr;
};

// The libraries of one main window, keyed by Lib. Loaded libraries are shared by
// the whole process; this object only decides which one a call may use.
class ArchiverLibraries {
public:
    explicit ArchiverLibraries(const EngineContext& context) : context_(context) {}

    // The library when its presence flag is set and the component can be loaded;
    // nullptr otherwise.
    ArchiverLibrary* Get(Lib lib) const;

    // Runs one command string with the main window as owner (asks the user through
    // context.ui). The component's answer, 0 = success; kArchiverUnavailable when
    // the library or its command entry is missing. The component's text goes to
    // `output` when given. `replaceWithoutAsking`: the program's setting says
    // overwrite, so a component that asks anyway is answered yes. `filesToKeep`:
    // files the command must never replace.
    int Call(Lib lib, const std::string& command, std::string* output = nullptr, bool replaceWithoutAsking = false,
             std::vector<FileIdentity> filesToKeep = {}) const;

    // Extracts from an ACE archive through UNACEV2: entry name or pattern ("*.*"),
    // destination folder. 0 = success; kArchiverUnavailable when missing.
    // With `confirm` the user is asked before a file is replaced; the reason of a
    // failure goes to `output` when given.
    int ExtractAce2(const std::string& archive, const std::string& pattern, const std::string& destination,
                    bool confirm = true, std::string* output = nullptr) const;

    // Forgets every loaded component (tests that delete their program folder).
    static void UnloadAll();

private:
    const EngineContext& context_;
};

}  // namespace tarrabel
