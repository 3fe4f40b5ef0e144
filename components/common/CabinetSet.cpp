/*
 * Extracts and lists sets of cabinets through libmspack, with the library's file access routed
 * through POSIX descriptors by CabinetSystem. OpenedSet opens every volume of the set and joins
 * each one onto the one before it, then decodes and composes the entry names. SetExtraction picks
 * the entries that match the patterns and refuses unsafe or empty names before anything is
 * written. It extracts each chosen entry into a temporary file inside the destination, which is
 * renamed into place only when the whole entry was written. Progress is scaled from the bytes
 * written to the size of the set on disk. CabinetSetReader puts the claim, count, list and extract
 * functions into one ProgramReader.
 */
#include "CabinetSet.h"

#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <unordered_set>

#include "Destination.h"
#include "EntryNames.h"
#include "archivers/VolumeSets.h"

namespace tarrabel::component {

namespace {

// libmspack is handed this name when it opens an entry's output: it stands for the
// temporary file already made inside the destination, so the library never opens a
// path of its own choosing for writing.
constexpr const char* kOutputName = "\x01tarrabel-output";
// The wrote callback reports progress to the host only after each further 1 MiB of output.
constexpr uint64_t kProgressStep = 1024 * 1024;

// The file access libmspack works through.
struct CabinetSystem {
    // The reinterpret_casts from mspack_system* rely on this field staying first.
    mspack_system base;  // first: libmspack hands back a pointer to it
    // Holds the destination descriptor only during a single extract call; at any other time it is
    // -1.
    int output = -1;
    // Called with each run of bytes written; false stops the extraction.
    std::function<bool(uint64_t)> wrote;
    // Set once wrote refuses. From then on WriteBytes fails every call, and Write treats the entry
    // as cancelled.
    bool stopped = false;
    std::string message;  // the library's last warning
};

// Exactly one is made for each handle libmspack opens. `output` marks the borrowed destination
// descriptor, which this handle must not close.
struct CabinetFile {
    CabinetSystem* system;
    int fd;
    bool output;
};

// Read mode opens any path the library asks for. Write mode is granted only for kOutputName while
// an output descriptor is set; anything else returns null, which libmspack sees as an open
// failure.
mspack_file* OpenBytes(mspack_system* self, const char* name, int mode) {
    auto* system = reinterpret_cast<CabinetSystem*>(self);
    int fd = -1;
    bool output = false;
    if (mode == MSPACK_SYS_OPEN_READ) {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
    } else if (mode == MSPACK_SYS_OPEN_WRITE && std::strcmp(name, kOutputName) == 0 && system->output >= 0) {
        fd = system->output;
        output = true;
    }
    if (fd < 0) return nullptr;
    return reinterpret_cast<mspack_file*>(new (std::nothrow) CabinetFile{system, fd, output});
}

void CloseBytes(mspack_file* file) {
    auto* f = reinterpret_cast<CabinetFile*>(file);
    if (!f) return;
    if (!f->output) ::close(f->fd);  // the output belongs to the extraction
    delete f;
}

// Loops until the full count is read or the file ends. A short count means end of file, and -1
// means a read error; EINTR is retried.
int ReadBytes(mspack_file* file, void* buffer, int bytes) {
    auto* f = reinterpret_cast<CabinetFile*>(file);
    int done = 0;
    while (done < bytes) {
        ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, static_cast<size_t>(bytes - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

// Either the whole run is written or -1 is returned. The progress callback sees the run only after
// all of it has reached the file.
int WriteBytes(mspack_file* file, void* buffer, int bytes) {
    auto* f = reinterpret_cast<CabinetFile*>(file);
    if (!f->output || f->system->stopped) return -1;
    int done = 0;
    while (done < bytes) {
        ssize_t n = ::write(f->fd, static_cast<char*>(buffer) + done, static_cast<size_t>(bytes - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<int>(n);
    }
    if (f->system->wrote && !f->system->wrote(static_cast<uint64_t>(bytes))) {
        f->system->stopped = true;
        return -1;
    }
    return done;
}

int SeekBytes(mspack_file* file, off_t offset, int mode) {
    auto* f = reinterpret_cast<CabinetFile*>(file);
    // Any mode other than start or current is taken as seeking from the end.
    int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    return ::lseek(f->fd, offset, whence) < 0 ? -1 : 0;
}

off_t TellBytes(mspack_file* file) { return ::lseek(reinterpret_cast<CabinetFile*>(file)->fd, 0, SEEK_CUR); }

// Only the library's most recent message is kept, cut to 512 bytes. Messages with no file attached
// are dropped.
void Message(mspack_file* file, const char* format, ...) {
    if (!file) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    reinterpret_cast<CabinetFile*>(file)->system->message = text;
}

void* Allocate(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void Free(void* p) { std::free(p); }
void Copy(void* from, void* to, size_t bytes) { std::memcpy(to, from, bytes); }

// Turns libmspack error codes into the reasons shown in messages. Unknown codes keep their number.
std::string ErrorText(int code) {
    switch (code) {
        case MSPACK_ERR_OPEN: return "cannot be opened";
        case MSPACK_ERR_READ: return "cannot be read, or ends early";
        case MSPACK_ERR_WRITE: return "cannot be written";
        case MSPACK_ERR_SEEK: return "cannot be read (seek)";
        case MSPACK_ERR_NOMEMORY: return "out of memory";
        case MSPACK_ERR_SIGNATURE: return "not a cabinet";
        case MSPACK_ERR_DATAFORMAT: return "damaged, or a cabinet of another set";
        case MSPACK_ERR_CHECKSUM: return "a data block does not match its checksum";
        case MSPACK_ERR_DECRUNCH: return "the data cannot be decompressed";
        default: return "cannot be read (error " + std::to_string(code) + ")";
    }
}

// One entry of the set as it will be written.
struct CabinetEntry {
    mscabd_file* file;
    std::string display;
    EntryPath path;
};

// The set opened from its first cabinet with every later one joined on.
class OpenedSet {
public:
    // The function pointers follow the field order of mspack_system. A null decompressor is
    // reported later by Open as out of memory.
    OpenedSet() {
        system_.base = {&OpenBytes, &CloseBytes, &ReadBytes, &WriteBytes, &SeekBytes, &TellBytes, &Message,
                        &Allocate, &Free,      &Copy,      nullptr};
        decompressor_ = mspack_create_cab_decompressor(&system_.base);
    }
    ~OpenedSet() {
        if (decompressor_) {
            if (first_) decompressor_->close(decompressor_, first_);
            mspack_destroy_cab_decompressor(decompressor_);
        }
    }
    OpenedSet(const OpenedSet&) = delete;
    OpenedSet& operator=(const OpenedSet&) = delete;

    // False with the reason, which names the cabinet concerned.
    bool Open(const std::string& path, std::string& reason, int& code) {
        // The volumes are listed first. A missing volume fails the open before any cabinet is
        // read.
        set_ = VolumeSetOf(path);
        code = TARRABEL_ERROR_OPEN;
        if (!set_.missing.empty()) {
            reason = "a volume of the set is missing: " + set_.missing;
            return false;
        }
        if (!decompressor_) {
            reason = "out of memory";
            return false;
        }
        mscabd_cabinet* last = nullptr;
        for (const std::string& volume : set_.volumes) {
            mscabd_cabinet* cabinet = decompressor_->open(decompressor_, volume.c_str());
            if (!cabinet) {
                code = TARRABEL_ERROR_DAMAGED;
                reason = volume + ": " + ErrorText(decompressor_->last_error(decompressor_));
                return false;
            }
            if (!last) {
                first_ = cabinet;
            } else if (int error = decompressor_->append(decompressor_, last, cabinet); error != MSPACK_ERR_OK) {
                decompressor_->close(decompressor_, cabinet);
                code = TARRABEL_ERROR_DAMAGED;
                reason = volume + ": does not continue the cabinet before it (" + ErrorText(error) + ")";
                return false;
            }
            last = cabinet;
        }
        // An empty volume list leaves first_ null.
        if (!first_) {
            reason = "not a cabinet: " + path;
            return false;
        }
        // Names are decoded (UTF-8 when marked or valid, else CP932) and composed
        // unless another entry already has the composed name.
        std::unordered_set<std::string> stored;
        // In the first pass every decoded name is recorded in joined form. The second pass uses a
        // composed name only when no entry already has it, so two entries never end up with one
        // name.
        for (mscabd_file* f = first_->files; f; f = f->next) {
            entries_.push_back({f, DecodeEntryName(f->filename ? f->filename : "", true), {}});
            stored.insert(SplitEntryPath(entries_.back().display).Joined());
        }
        for (CabinetEntry& e : entries_) {
            std::string composed = ComposedForm(e.display);
            if (composed != e.display && !stored.count(SplitEntryPath(composed).Joined())) e.display = composed;
            e.path = SplitEntryPath(e.display);
            // Only safe, non-empty names are replaced by their joined form. Unsafe names keep the
            // decoded text for the refusal message.
            if (!e.path.unsafe && !e.path.Empty()) e.display = e.path.Joined();
        }
        return true;
    }

    const std::vector<CabinetEntry>& Entries() const { return entries_; }
    const VolumeSet& Set() const { return set_; }
    CabinetSystem& System() { return system_; }
    mscab_decompressor* Decompressor() { return decompressor_; }

private:
    CabinetSystem system_{};
    mscab_decompressor* decompressor_ = nullptr;
    mscabd_cabinet* first_ = nullptr;
    VolumeSet set_;
    std::vector<CabinetEntry> entries_;
};

// Setting tm_isdst to -1 lets mktime decide whether daylight saving applies on that date.
int64_t ModifiedTime(const mscabd_file& f) {
    struct tm t = {};
    t.tm_year = f.date_y - 1900;
    t.tm_mon = f.date_m - 1;
    t.tm_mday = f.date_d;
    t.tm_hour = f.time_h;
    t.tm_min = f.time_m;
    t.tm_sec = f.time_s;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));  // stored as the maker's local time
}

std::string MethodOf(const mscabd_file& f) {
    // An entry with no folder gives -1, which is shown as an empty method.
    switch (f.folder ? MSCABD_COMP_METHOD(f.folder->comp_type) : -1) {
        case MSCAB_COMP_NONE: return "store";
        case MSCAB_COMP_MSZIP: return "MSZIP";
        case MSCAB_COMP_QUANTUM: return "Quantum";
        case MSCAB_COMP_LZX: return "LZX";
        default: return "";
    }
}

// A volume that cannot be examined adds 0 to the progress total.
uint64_t FileSizeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// One extraction of a set.
class SetExtraction {
public:
    SetExtraction(const ExtractRequest& request, const Host& host, OutputText& out)
        : request_(request), host_(host), out_(out) {}

    int Run() {
        std::string reason;
        int code = 0;
        if (!set_.Open(request_.archivePath, reason, code)) {
            Fail(code, reason);
            return result_;
        }
        // Every name is judged before anything is written.
        std::vector<const CabinetEntry*> selected;
        bool matchedAny = false;
        // When there are no patterns, every entry is taken.
        for (const CabinetEntry& e : set_.Entries()) {
            if (!request_.patterns.empty() &&
                std::none_of(request_.patterns.begin(), request_.patterns.end(), [&](const std::string& p) {
                    return MatchesEntryName(p, e.path, request_.caseInsensitivePatterns);
                }))
                continue;
            matchedAny = true;
            // Unsafe and nameless entries are still counted as matches. Each one sets the result,
            // and the remaining entries go on.
            if (e.path.unsafe) {
                Fail(TARRABEL_ERROR_UNSAFE, "refused, it would land outside the destination: " + e.display);
                continue;
            }
            if (e.path.Empty()) {
                Fail(TARRABEL_ERROR_DAMAGED, "not extracted, the entry has no name: \"" + e.display + "\"");
                continue;
            }
            selected.push_back(&e);
            selectedBytes_ += e.file->length;
        }
        // An empty archive is reported only after the loop, and its message replaces the no-match
        // message.
        if (set_.Entries().empty()) {
            Fail(TARRABEL_ERROR_NO_MATCH, "the archive holds no entries");
            return result_;
        }
        if (!matchedAny) {
            Fail(TARRABEL_ERROR_NO_MATCH, "no entry matches the names given");
            return result_;
        }
        // When every matched entry was refused, the result was already set by Fail, so nothing
        // more is reported.
        if (selected.empty()) return result_;
        if (!destination_.Open(request_.destination)) {
            Fail(TARRABEL_ERROR_WRITE, "cannot open the destination " + request_.destination + ": " + std::strerror(errno));
            return result_;
        }
        // Progress is measured against the size of all volumes, not against the selected bytes.
        for (const std::string& v : set_.Set().volumes) setBytes_ += FileSizeOf(v);
        set_.System().wrote = [this](uint64_t bytes) {
            writtenBytes_ += bytes;
            sinceProgress_ += bytes;
            if (sinceProgress_ < kProgressStep) return true;
            sinceProgress_ = 0;
            return Progress();
        };
        for (const CabinetEntry* e : selected) {
            if (stop_) break;
            destination_.Trim();
            Write(*e);
        }
        return result_;
    }

private:
    enum class Decision { Replace, Skip, Stop };

    // The first failure code is kept, but a cancel always replaces it.
    void Fail(int code, const std::string& text) {
        if (result_ == 0 || code == TARRABEL_ERROR_CANCELLED) result_ = code;
        out_.AddLine(text);
    }

    // Maps written bytes onto the set size. With a 100 MB set, 40 MB selected and 10 MB written,
    // the host sees 25 MB. The result is capped at the set size. When no bytes are selected, the
    // whole set is reported.
    bool Progress() {
        uint64_t done = selectedBytes_ ? static_cast<uint64_t>(static_cast<double>(setBytes_) * writtenBytes_ / selectedBytes_)
                                       : setBytes_;
        return host_.Progress(std::min(done, setBytes_), setBytes_, shown_);
    }

    Decision DecideAboutExisting(int folder, const std::string& name, const mscabd_file& file) {
        // A folder this run made fresh cannot hold an older file. So unless an entry of this
        // archive already wrote the name, no inspection is needed.
        if (!request_.flat && destination_.IsFresh(folder) && !written_.count(shown_)) return Decision::Replace;
        switch (Destination::Inspect(folder, name)) {
            case Occupant::Nothing: return Decision::Replace;
            case Occupant::Folder:
                Fail(TARRABEL_ERROR_WRITE, "a folder is in the way: " + shown_);
                return Decision::Skip;
            case Occupant::Other: break;
        }
        // The host may forbid replacing a file, because an archive still to be read has that name.
        if (!host_.MayReplace(destination_.Path() + "/" + shown_)) {
            Fail(TARRABEL_ERROR_NOT_REPLACED, "kept, an archive still to be read has this name: " + shown_);
            return Decision::Skip;
        }
        // Two entries landing on one name are asked about even when replacing without asking.
        const bool sameArchive = !request_.flat && written_.count(shown_) > 0;
        // yesToAll_ covers every later question. Without confirmation, only a collision between
        // two entries of this archive is still asked about.
        if (yesToAll_ || (!request_.confirmOverwrite && !sameArchive)) return Decision::Replace;
        if (!host_.CanConfirm()) {
            Fail(TARRABEL_ERROR_NOT_REPLACED, sameArchive ? "kept the file of an earlier entry of the same name: " + shown_
                                                          : "kept the existing file (nobody to ask): " + shown_);
            return Decision::Skip;
        }
        // Any answer other than yes, yes to all or cancel skips the entry.
        switch (host_.ConfirmOverwrite(destination_.Path() + "/" + shown_, file.length, ModifiedTime(file))) {
            case TARRABEL_ANSWER_YES: return Decision::Replace;
            case TARRABEL_ANSWER_YES_TO_ALL: yesToAll_ = true; return Decision::Replace;
            case TARRABEL_ANSWER_CANCEL:
                Fail(TARRABEL_ERROR_CANCELLED, "cancelled at " + shown_);
                stop_ = true;
                return Decision::Stop;
            default: return Decision::Skip;
        }
    }

    // shown_ is the path relative to the destination. For components ["a", "b.txt"] it is
    // "a/b.txt", or just "b.txt" when extracting flat.
    void Write(const CabinetEntry& e) {
        const std::vector<std::string>& parts = e.path.components;
        std::vector<std::string> folders;
        if (!request_.flat) folders.assign(parts.begin(), parts.end() - 1);
        shown_.clear();
        for (const auto& f : folders) shown_ += f + "/";
        shown_ += parts.back();
        PathStatus status;
        int folder = destination_.Folder(folders, true, status);
        if (folder < 0) {
            Fail(status == PathStatus::Unsafe ? TARRABEL_ERROR_UNSAFE : TARRABEL_ERROR_WRITE,
                 status == PathStatus::Unsafe ? "refused, a link is in the way: " + shown_
                                              : "cannot make the folder for " + shown_ + ": " + std::strerror(errno));
            return;
        }
        if (DecideAboutExisting(folder, parts.back(), *e.file) != Decision::Replace) return;
        // A read-only cabinet attribute gives mode 0444; otherwise the mode is 0666.
        const mode_t mode = (e.file->attribs & MSCAB_ATTRIB_RDONLY) ? 0444 : 0666;
        int fd = -1;
        std::string temporary;
        if (!destination_.CreateTemporaryFile(folder, mode, fd, temporary)) {
            Fail(TARRABEL_ERROR_WRITE, "cannot create " + shown_ + ": " + std::strerror(errno));
            return;
        }
        // Checks for a cancel before every entry, including entries smaller than a progress step.
        if (!Progress()) {
            ::close(fd);
            Destination::Discard(folder, temporary);
            Fail(TARRABEL_ERROR_CANCELLED, "cancelled at " + shown_);
            stop_ = true;
            return;
        }
        CabinetSystem& system = set_.System();
        // The descriptor is lent for exactly one extract call and withdrawn afterwards, so any
        // later open of kOutputName fails.
        system.output = fd;
        system.message.clear();
        const uint64_t before = writtenBytes_;
        int error = set_.Decompressor()->extract(set_.Decompressor(), e.file, kOutputName);
        system.output = -1;
        // An entry counts as complete only if the bytes written equal its declared length. A short
        // result with no error is reported as a read failure.
        const bool whole = error == MSPACK_ERR_OK && writtenBytes_ - before == e.file->length;
        if (whole) {
            const int64_t modified = ModifiedTime(*e.file);
            struct timespec times[2] = {{modified, 0}, {modified, 0}};
            // Times are set only on complete files, and before the close.
            futimens(fd, times);
        }
        const bool closed = ::close(fd) == 0;
        // A cancel is checked before other failures so that it is reported as a cancel.
        if (system.stopped) {
            Destination::Discard(folder, temporary);
            Fail(TARRABEL_ERROR_CANCELLED, "cancelled at " + shown_);
            stop_ = true;
            return;
        }
        if (!whole || !closed) {
            Destination::Discard(folder, temporary);
            if (error == MSPACK_ERR_WRITE || !closed)
                Fail(TARRABEL_ERROR_WRITE, "cannot write " + shown_ + ": " + std::strerror(errno));
            else
                Fail(TARRABEL_ERROR_DAMAGED, shown_ + ": " + ErrorText(error == MSPACK_ERR_OK ? MSPACK_ERR_READ : error) +
                                                 (system.message.empty() ? "" : " (" + system.message + ")"));
            return;
        }
        // The temporary file gets the entry's name only after the whole entry was written and
        // closed.
        if (!Destination::Commit(folder, temporary, parts.back())) {
            Fail(TARRABEL_ERROR_WRITE, "cannot write " + shown_ + ": " + std::strerror(errno));
            Destination::Discard(folder, temporary);
            return;
        }
        // The names written here are what DecideAboutExisting uses to spot two entries with the
        // same path. Flat extraction does not record them.
        if (!request_.flat) written_.insert(shown_);
    }

    const ExtractRequest& request_;
    const Host& host_;
    OutputText& out_;
    OpenedSet set_;
    Destination destination_;
    std::unordered_set<std::string> written_;
    std::string shown_;
    int result_ = 0;
    bool stop_ = false;
    bool yesToAll_ = false;
    uint64_t selectedBytes_ = 0, writtenBytes_ = 0, sinceProgress_ = 0, setBytes_ = 0;
};

bool ClaimsSet(const std::string& path) {
    // Claims only paths whose volume role is not Single and whose set is made of cabinets.
    return VolumeRoleOf(path) != VolumeRole::Single && VolumeSetOf(path).cabinets;
}

int CountSet(const std::string& path) {
    OpenedSet set;
    std::string reason;
    int code = 0;
    // -1 means the set could not be opened.
    return set.Open(path, reason, code) ? static_cast<int>(set.Entries().size()) : -1;
}

int ListSet(const std::string& path, const Host&, std::vector<ListedEntry>& entries) {
    OpenedSet set;
    std::string reason;
    int code = 0;
    if (!set.Open(path, reason, code)) return code;
    for (const CabinetEntry& e : set.Entries()) {
        ListedEntry listed;
        listed.name = e.display;
        listed.size = e.file->length;
        // Only stored entries have a packed size of their own.
        listed.packed = MSCABD_COMP_METHOD(e.file->folder ? e.file->folder->comp_type : 0) == MSCAB_COMP_NONE
                            ? e.file->length
                            : 0;  // a folder's compressed bytes are shared by its files
        listed.mtime = ModifiedTime(*e.file);
        listed.ownerWrites = !(e.file->attribs & MSCAB_ATTRIB_RDONLY);
        listed.method = MethodOf(*e.file);
        entries.push_back(listed);
    }
    return 0;
}

int ExtractSet(const ExtractRequest& request, const Host& host, OutputText& output) {
    return SetExtraction(request, host, output).Run();
}

}  // namespace

const ProgramReader* CabinetSetReader() {
    static const ProgramReader reader = {&ClaimsSet, &CountSet, &ListSet, &ExtractSet, true};
    return &reader;
}

}  // namespace tarrabel::component
