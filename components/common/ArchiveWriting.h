#pragma once
// What every writing engine shares: the files a command names, the private
// folder beside the archive where the new archive is made, progress over the
// bytes read from the sources, and which entries a delete command names.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Host.h"
#include "WriteRequest.h"

namespace tarrabel::component {

struct SourceItem {
    enum class Kind { File, Folder, Symlink };
    Kind kind = Kind::File;
    std::string diskPath;    // where it is read from
    std::string root;        // folder the stored name is relative to (before junk paths and a target folder)
    std::string stored;      // name in the archive: relative, "/" separated, no "." or ".."
    uint64_t size = 0;
    int64_t mtime = 0;       // seconds since 1970
    long mtimeNanoseconds = 0;
    unsigned mode = 0644;    // permission bits
    std::string linkTarget;  // Symlink: the link's text, never followed
};

struct SourceSet {
    std::vector<SourceItem> items;  // folders before what they hold
    uint64_t totalBytes = 0;        // of the files
    int result = 0;                 // first problem with a source (TARRABEL_ERROR_*), 0 none
};

// Expands the request's sources: folders named are taken with everything
// below them, "*" / "*.*" is the base folder's files (with its subfolders when
// recursing). Links are kept as links. A source that is missing, unreadable or
// not a file, folder or link is reported to `output` and left out; so is
// anything whose device and inode are in `excluded` (the archive itself and
// the folder the new archive is made in).
void CollectSources(const WriteRequest& request, const std::vector<std::pair<dev_t, ino_t>>& excluded,
                    SourceSet& sources, OutputText& output);

// A private folder beside the archive in which the new archive is written;
// CommitArchive renames it over the archive's name, so the name holds the old
// archive or the new one, whole, whatever happens. Anything left uncommitted
// is removed when the object goes.
class StagingFolder {
public:
    StagingFolder() = default;
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool Create(const std::string& archivePath, std::string& error);
    // The same, answering 0 or TARRABEL_ERROR_WRITE with the reason in `output`.
    int Create(const std::string& archivePath, OutputText& output);
    const std::string& Path() const { return path_; }
    // Where the new archive is written (the archive's own file name inside the folder).
    const std::string& NewArchive() const { return newArchive_; }
    std::pair<dev_t, ino_t> Identity() const { return identity_; }
    // Copies the existing archive to NewArchive, for engines that edit a file in place.
    bool CopyExistingArchive(std::string& error);
    bool CommitArchive(std::string& error);

private:
    std::string archivePath_;
    std::string path_;
    std::string newArchive_;
    std::pair<dev_t, ino_t> identity_{};
};

// Progress in bytes of the sources read against their total; false from Add
// once the host has cancelled.
class WriteProgress {
public:
    WriteProgress(const Host& host, uint64_t total) : host_(host), total_(total) {}
    bool Add(uint64_t bytes, const std::string& entryName);
    // For engines that report a fraction of the whole.
    bool SetDone(uint64_t done, const std::string& entryName);
    bool Cancelled() const { return cancelled_; }
    uint64_t Total() const { return total_; }

private:
    const Host& host_;
    uint64_t total_;
    uint64_t done_ = 0;
    uint64_t lastReported_ = 0;
    bool reportedOnce_ = false;
    bool cancelled_ = false;
};

// CollectSources for a new archive made in `staging`: leaves out the staging
// folder and the archive being replaced, so an archive never holds itself.
void CollectSourcesForNewArchive(const WriteRequest& request, const StagingFolder& staging, SourceSet& sources,
                                 OutputText& output);

// Puts the finished new archive in place and completes the progress: 0, or
// TARRABEL_ERROR_WRITE with the reason in `output`.
int CommitNewArchive(StagingFolder& staging, WriteProgress& progress, OutputText& output);

// Whether a delete command's name takes an entry: the same name, a folder
// above it, or a wildcard pattern ("*", "?") matching the whole name.
bool DeletionTakes(const std::string& name, const std::string& entryName);

// Identity of a path when it exists.
bool IdentityOf(const std::string& path, std::pair<dev_t, ino_t>& identity);

// The folder and file name parts of a path ("" folder means the current one).
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

// Reads a whole file in blocks, handing each to `sink`; false with a reason
// (read error, or the sink refused, e.g. a cancel).
template <typename Sink>
bool ReadFileBlocks(int fd, std::vector<unsigned char>& buffer, Sink&& sink, std::string& error);

std::string ErrnoText(int error);

}  // namespace tarrabel::component

#include <unistd.h>

#include <cerrno>

namespace tarrabel::component {

template <typename Sink>
bool ReadFileBlocks(int fd, std::vector<unsigned char>& buffer, Sink&& sink, std::string& error) {
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = ErrnoText(errno);
            return false;
        }
        if (n == 0) return true;
        if (!sink(buffer.data(), static_cast<size_t>(n))) {
            error = "stopped";
            return false;
        }
    }
}

}  // namespace tarrabel::component
