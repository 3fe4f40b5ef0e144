#include "Destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarrabel::component {

namespace {

constexpr size_t kCachedFolderLimit = 128;

std::string JoinFolders(const std::vector<std::string>& folders, size_t count) {
    std::string key;
    for (size_t i = 0; i < count; ++i) {
        if (i) key += '/';
        key += folders[i];
    }
    return key;
}

int OpenFolderAt(int parent, const std::string& name) {
    return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

Destination::~Destination() {
    for (auto& [key, fd] : folders_) close(fd);
    if (root_ >= 0) close(root_);
}

bool Destination::Open(const std::string& path) {
    path_ = path;
    root_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ >= 0) return true;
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
    return root_ >= 0;
}

int Destination::Folder(const std::vector<std::string>& folders, bool create, PathStatus& status, mode_t mode) {
    status = PathStatus::Ok;
    if (folders.empty()) return root_;
    auto cached = folders_.find(JoinFolders(folders, folders.size()));
    if (cached != folders_.end()) return cached->second;

    // Start from the deepest folder already open.
    int fd = root_;
    size_t start = 0;
    for (size_t k = folders.size() - 1; k > 0; --k) {
        auto it = folders_.find(JoinFolders(folders, k));
        if (it != folders_.end()) {
            fd = it->second;
            start = k;
            break;
        }
    }
    for (size_t i = start; i < folders.size(); ++i) {
        const std::string& name = folders[i];
        int next = OpenFolderAt(fd, name);
        if (next < 0 && errno == ENOENT && create) {
            mode_t folderMode = i + 1 == folders.size() ? ((mode & 0777) | 0700) : 0777;
            if (mkdirat(fd, name.c_str(), folderMode) != 0 && errno != EEXIST) {
                status = PathStatus::Failed;
                return -1;
            }
            next = OpenFolderAt(fd, name);
        }
        if (next < 0) {
            int saved = errno;
            struct stat st;
            status = fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)
                         ? PathStatus::Unsafe
                         : PathStatus::Failed;
            errno = saved;
            return -1;
        }
        folders_.emplace(JoinFolders(folders, i + 1), next);
        fd = next;
    }
    return fd;
}

void Destination::Trim() {
    if (folders_.size() < kCachedFolderLimit) return;
    for (auto& [key, fd] : folders_) close(fd);
    folders_.clear();
}

Occupant Destination::Inspect(int folder, const std::string& name) {
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Occupant::Nothing;
    return S_ISDIR(st.st_mode) ? Occupant::Folder : Occupant::Other;
}

std::string Destination::NextTemporaryName() {
    if (prefix_.empty()) prefix_ = ".tarrabel-" + std::to_string(getpid()) + "-";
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
