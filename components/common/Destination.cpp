#include "Destination.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>

namespace tarrabel::component {

namespace {

constexpr size_t kCachedFolderLimit = 128;
// A walk down a deep name keeps only this many of its lowest folders open, and
// looks this far up for a folder already open: handles and memory stay bounded
// however deep the names go.
constexpr size_t kCachedLevelsPerWalk = 8;
constexpr size_t kSearchedLevels = 64;

// The process id in a temporary name of ours (".tarrabel-PID-N.part"), or 0.
pid_t OwnerOfTemporaryName(const char* name) {
    static const char kPrefix[] = ".tarrabel-";
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return 0;
    const char* p = name + sizeof kPrefix - 1;
    char* end = nullptr;
    long pid = std::strtol(p, &end, 10);
    if (end == p || *end != '-' || pid <= 0) return 0;
    p = end + 1;
    std::strtoul(p, &end, 10);
    if (end == p || std::strcmp(end, ".part") != 0) return 0;
    return static_cast<pid_t>(pid);
}

std::string JoinFolders(const std::vector<std::string>& folders, size_t count) {
    std::string key;
    for (size_t i = 0; i < count; ++i) {
        if (i) key += '/';
        key += folders[i];
    }
    return key;
}

// True the first time this process asks about the folder behind `fd`: a batch
// extracting many archives into one folder looks for stale partial files there once.
// A folder is known by its device, inode and birth time, so a new folder that reuses
// a deleted one's inode counts as new; without a birth time every visit counts.
bool FirstVisitThisProcess(int fd) {
    static std::mutex lock;
    static std::set<std::tuple<dev_t, ino_t, int64_t, uint32_t>> visited;
    struct statx st;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME)) return true;
    std::lock_guard<std::mutex> guard(lock);
    return visited
        .emplace(makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, st.stx_btime.tv_sec, st.stx_btime.tv_nsec)
        .second;
}

// This process's id, asked once: it names every partial file (a child made by fork
// asks again).
pid_t OwnProcessId() {
    static pid_t pid = [] {
        pthread_atfork(nullptr, nullptr, [] { pid = getpid(); });
        return getpid();
    }();
    return pid;
}

int OpenFolderAt(int parent, const std::string& name) {
    return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

Destination::~Destination() {
    for (auto& [key, fd] : folders_) close(fd);
    if (root_ >= 0) close(root_);
}

void Destination::RemoveStaleTemporaries(int folder) {
    int copy = dup(folder);
    if (copy < 0) return;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return;
    }
    while (struct dirent* e = readdir(dir)) {
        pid_t owner = OwnerOfTemporaryName(e->d_name);
        // Only files of a process that is gone: a running extraction keeps its own.
        if (owner == 0 || owner == OwnProcessId() || kill(owner, 0) == 0 || errno != ESRCH) continue;
        unlinkat(folder, e->d_name, 0);
    }
    closedir(dir);
}

bool Destination::Open(const std::string& path) {
    path_ = path;
    root_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ >= 0) {
        // An extraction killed before it could clean up left its partial files.
        if (FirstVisitThisProcess(root_)) RemoveStaleTemporaries(root_);
        return true;
    }
    if (errno != ENOENT) return false;
    // Create the missing chain; the destination itself is the caller's choice,
    // so links above it are followed like any path the user names.
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    root_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ >= 0) freshFolders_.insert(root_);
    return root_ >= 0;
}

int Destination::Folder(const std::vector<std::string>& folders, bool create, PathStatus& status, mode_t mode) {
    status = PathStatus::Ok;
    if (folders.empty()) return root_;
    const size_t depth = folders.size();
    std::string key = JoinFolders(folders, depth);
    auto cached = folders_.find(key);
    if (cached != folders_.end()) return cached->second;
    // Where each level's key ends within the whole key.
    std::vector<size_t> keyEnd(depth);
    for (size_t i = 0, at = 0; i < depth; ++i) {
        at += folders[i].size();
        keyEnd[i] = at;
        ++at;
    }

    // Start from the deepest folder already open, searching a bounded way up.
    int fd = root_;
    size_t start = 0;
    for (size_t k = depth - 1; k > 0 && k + kSearchedLevels >= depth; --k) {
        auto it = folders_.find(key.substr(0, keyEnd[k - 1]));
        if (it != folders_.end()) {
            fd = it->second;
            start = k;
            break;
        }
    }
    bool fdCached = true;  // the root and cached handles stay open
    auto release = [&](int handle, bool cachedHandle) {
        if (!cachedHandle) close(handle);
    };
    for (size_t i = start; i < depth; ++i) {
        const std::string& name = folders[i];
        // A folder to create is made first and opened after: a new folder costs no
        // failed open, an existing one a refused make.
        bool made = false;
        if (create) {
            mode_t folderMode = i + 1 == depth ? ((mode & 0777) | 0700) : 0777;
            made = mkdirat(fd, name.c_str(), folderMode) == 0;
            if (!made && errno != EEXIST) {
                status = PathStatus::Failed;
                release(fd, fdCached);
                return -1;
            }
        }
        int next = OpenFolderAt(fd, name);
        const bool existed = next >= 0 && !made;
        if (next < 0) {
            int saved = errno;
            struct stat st;
            status = fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)
                         ? PathStatus::Unsafe
                         : PathStatus::Failed;
            release(fd, fdCached);
            errno = saved;
            return -1;
        }
        // Folders that were there before are rid of stale partial files once.
        if (existed && i < kSearchedLevels &&
            scanned_.insert(std::hash<std::string_view>()(std::string_view(key).substr(0, keyEnd[i]))).second)
            RemoveStaleTemporaries(next);
        release(fd, fdCached);
        fdCached = i + kCachedLevelsPerWalk >= depth;
        if (fdCached) {
            folders_.emplace(key.substr(0, keyEnd[i]), next);
            if (made) freshFolders_.insert(next);
        }
        fd = next;
    }
    return fd;
}

void Destination::Trim() {
    if (folders_.size() < kCachedFolderLimit) return;
    for (auto& [key, fd] : folders_) {
        freshFolders_.erase(fd);
        close(fd);
    }
    folders_.clear();
}

Occupant Destination::Inspect(int folder, const std::string& name) {
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Occupant::Nothing;
    return S_ISDIR(st.st_mode) ? Occupant::Folder : Occupant::Other;
}

std::string Destination::NextTemporaryName() {
    if (prefix_.empty()) prefix_ = ".tarrabel-" + std::to_string(OwnProcessId()) + "-";
    return prefix_ + std::to_string(++counter_) + ".part";
}

bool Destination::CreateTemporaryFile(int folder, mode_t mode, int& fd, std::string& temporaryName) {
    for (int tries = 0; tries < 100; ++tries) {
        temporaryName = NextTemporaryName();
        // The process umask applies to `mode`, as for any new file.
        fd = openat(folder, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
        if (fd >= 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool Destination::CreateTemporarySymlink(int folder, const std::string& target, std::string& temporaryName) {
    for (int tries = 0; tries < 100; ++tries) {
        temporaryName = NextTemporaryName();
        if (symlinkat(target.c_str(), folder, temporaryName.c_str()) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool Destination::CreateTemporaryHardLink(int fromFolder, const std::string& fromName, int folder,
                                          std::string& temporaryName) {
    for (int tries = 0; tries < 100; ++tries) {
        temporaryName = NextTemporaryName();
        // Without AT_SYMLINK_FOLLOW a link at the source is linked itself, not followed.
        if (linkat(fromFolder, fromName.c_str(), folder, temporaryName.c_str(), 0) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool Destination::Commit(int folder, const std::string& temporaryName, const std::string& finalName) {
    if (renameat(folder, temporaryName.c_str(), folder, finalName.c_str()) != 0) return false;
    return true;
}

void Destination::Discard(int folder, const std::string& temporaryName) { unlinkat(folder, temporaryName.c_str(), 0); }

}  // namespace tarrabel::component
