/*
 * Gathers the files, folders and links a write request names into a list of items to store, and
 * stages a new archive beside the old one before swapping it in. CollectSources runs a SourceWalk
 * over each source: paths are examined without following links, anything whose device and inode
 * match an excluded identity is skipped, folders are read in sorted order, and only the last item
 * for each stored name is kept. A StagingFolder makes a hidden temporary folder in the archive's
 * own folder, so Create must succeed before CopyExistingArchive or CommitArchive are used;
 * CommitArchive renames the new file over the archive, and the destructor removes the folder when
 * no commit cleared it. WriteProgress limits how often the host hears of progress, and
 * DeletionTakes decides whether a name given for deletion covers an entry.
 */
#include "ArchiveWriting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "EntryNames.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

std::string ErrnoText(int error) { return std::strerror(error); }

// Returns "" when there is no slash and "/" for a name at the root: "dir/a.zip" gives "dir",
// "/a.zip" gives "/", "a.zip" gives "".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Trailing slashes are dropped first, except a lone "/", so "a/b/" gives "b" and "/" stays "/".
std::string FileNameOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// stat follows links, so a link to the archive has the same identity as the archive itself.
bool IdentityOf(const std::string& path, std::pair<dev_t, ino_t>& identity) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = {st.st_dev, st.st_ino};
    return true;
}

// The archive is excluded only when it already exists; the staging folder always is, so a walk
// over the archive's own folder never stores the work in progress.
void CollectSourcesForNewArchive(const WriteRequest& request, const StagingFolder& staging, SourceSet& sources,
                                 OutputText& output) {
    std::vector<std::pair<dev_t, ino_t>> excluded{staging.Identity()};
    std::pair<dev_t, ino_t> archive;
    if (IdentityOf(request.archivePath, archive)) excluded.push_back(archive);
    CollectSources(request, excluded, sources, output);
}

int StagingFolder::Create(const std::string& archivePath, OutputText& output) {
    std::string error;
    if (Create(archivePath, error)) return 0;
    output.AddLine(error);
    return TARRABEL_ERROR_WRITE;
}

// Setting done to the total always reaches the host, because SetDone only holds back reports while
// done is below the total.
int CommitNewArchive(StagingFolder& staging, WriteProgress& progress, OutputText& output) {
    std::string error;
    if (!staging.CommitArchive(error)) {
        output.AddLine(error);
        return TARRABEL_ERROR_WRITE;
    }
    progress.SetDone(progress.Total(), "");
    return 0;
}

namespace {

// "\" written by Windows-minded callers separates folders as "/" does.
std::string Slashed(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

class SourceWalk {
public:
    SourceWalk(const WriteRequest& request, const std::vector<std::pair<dev_t, ino_t>>& excluded, SourceSet& set,
               OutputText& output)
        : request_(request), excluded_(excluded), set_(set), output_(output) {}

    void Run() {
        for (const std::string& source : request_.sources) {
            if (source == "*" || source == "*.*") {
                // "*" and "*.*" take the base folder's contents, or "." without one, recursing
                // only as the request says.
                AddFolderContents(request_.baseFolder.empty() ? "." : request_.baseFolder,
                                  request_.baseFolder.empty() ? "." : request_.baseFolder, "", request_.recurse);
                continue;
            }
            std::string path = source;
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            if (path.empty()) continue;
            std::string disk, root, stored;
            // Example: "/home/x/docs" is read from disk as given, with root "/home/x", and stored
            // as "docs".
            if (path[0] == '/' || request_.baseFolder.empty()) {
                // A path of its own is stored under its own name.
                disk = path;
                root = FolderOf(path);
                stored = FileNameOf(path);
            } else {
                // A relative source under a base folder keeps its relative path as the stored
                // name; SplitEntryPath also decides whether it is refused.
                EntryPath relative = SplitEntryPath(Slashed(path));
                if (relative.unsafe || relative.Empty()) {
                    Problem(TARRABEL_ERROR_UNSAFE, path, "a name outside the base folder is not added");
                    continue;
                }
                disk = request_.baseFolder + "/" + path;
                root = request_.baseFolder;
                stored = relative.Joined();
            }
            // With no base folder, a source of "." or ".." gets that same name from FileNameOf and
            // is refused here.
            if (stored.empty() || stored == "." || stored == "..") {
                Problem(TARRABEL_ERROR_OPEN, path, "not a file or folder that can be stored");
                continue;
            }
            // Only sources named directly report being the archive itself; files met inside
            // folders are skipped silently.
            AddPath(disk, root, stored, true);
        }
        // Later sources of the same stored name replace earlier ones.
        std::vector<SourceItem> unique;
        // Duplicates keep the place of the first occurrence but the content of the last: items a,
        // b, a' become a', b.
        std::map<std::string, size_t> position;
        for (SourceItem& item : items_) {
            auto found = position.find(item.stored);
            if (found != position.end()) {
                unique[found->second] = std::move(item);
            } else {
                position.emplace(item.stored, unique.size());
                unique.push_back(std::move(item));
            }
        }
        // Only files count toward totalBytes, and only after duplicates are gone, so progress
        // totals match what is written.
        for (const SourceItem& item : unique)
            if (item.kind == SourceItem::Kind::File) set_.totalBytes += item.size;
        set_.items = std::move(unique);
    }

private:
    void Problem(int code, const std::string& path, const std::string& why) {
        // The first problem sets the result code; later ones are still printed.
        if (set_.result == 0) set_.result = code;
        output_.AddLine(path + ": " + why);
    }

    bool Excluded(const struct stat& st) const {
        for (const auto& e : excluded_)
            if (e.first == st.st_dev && e.second == st.st_ino) return true;
        return false;
    }

    void Push(SourceItem item) {
        // junkPaths drops folder entries and keeps only the last name part, applied before the
        // target folder prefix so that prefix survives.
        if (request_.junkPaths) {
            if (item.kind == SourceItem::Kind::Folder) return;
            item.stored = FileNameOf(item.stored);
        }
        if (item.kind == SourceItem::Kind::Folder && request_.noFolderEntries) return;
        if (!request_.targetFolder.empty()) {
            // Example: targetFolder "out\sub" and item "a.txt" give "out/sub/a.txt"; a target
            // SplitEntryPath marks unsafe, or an empty one, adds no prefix.
            EntryPath target = SplitEntryPath(Slashed(request_.targetFolder));
            if (!target.unsafe && !target.Empty()) item.stored = target.Joined() + "/" + item.stored;
        }
        items_.push_back(std::move(item));
    }

    void AddPath(const std::string& disk, const std::string& root, const std::string& stored, bool named) {
        struct stat st;
        // lstat does not follow links, so a link is stored as a link rather than as what it points
        // to.
        if (::lstat(disk.c_str(), &st) != 0) {
            Problem(TARRABEL_ERROR_OPEN, disk, ErrnoText(errno));
            return;
        }
        if (Excluded(st)) {
            if (named) output_.AddLine(disk + ": the archive itself is not added");
            return;
        }
        SourceItem item;
        item.diskPath = disk;
        item.root = root;
        item.stored = stored;
        item.mtime = st.st_mtim.tv_sec;
        item.mtimeNanoseconds = st.st_mtim.tv_nsec;
        item.mode = st.st_mode & 07777;
        if (S_ISREG(st.st_mode)) {
            // The file is opened once only to learn it is readable now; O_NOFOLLOW makes the open
            // fail if the path has become a link since lstat.
            int fd = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) {
                Problem(TARRABEL_ERROR_OPEN, disk, ErrnoText(errno));
                return;
            }
            ::close(fd);
            item.kind = SourceItem::Kind::File;
            item.size = static_cast<uint64_t>(st.st_size);
            Push(std::move(item));
        } else if (S_ISLNK(st.st_mode)) {
            // A link's st_size is the length of its text; when it reports 0, 255 bytes are
            // allowed. readlink writes no terminator, so only n bytes are kept.
            std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
            ssize_t n = ::readlink(disk.c_str(), target.data(), target.size());
            if (n < 0) {
                Problem(TARRABEL_ERROR_OPEN, disk, ErrnoText(errno));
                return;
            }
            item.kind = SourceItem::Kind::Symlink;
            item.linkTarget.assign(target.data(), static_cast<size_t>(n));
            Push(std::move(item));
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = SourceItem::Kind::Folder;
            // The folder entry goes in before its contents, and a folder named or met here is
            // always read to the bottom, whatever request_.recurse says.
            Push(item);
            AddFolderContents(disk, root, stored, true);
        } else {
            Problem(TARRABEL_ERROR_OPEN, disk, "not a file, folder or link");
        }
    }

    // Everything in `folder`, stored below `stored` ("" for the top); subfolders only with `recurse`.
    void AddFolderContents(const std::string& folder, const std::string& root, const std::string& stored,
                           bool recurse) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            Problem(TARRABEL_ERROR_OPEN, folder, ErrnoText(errno));
            return;
        }
        std::vector<std::string> names;
        while (struct dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        // Sorting makes the order of stored items the same on every run, whatever order the file
        // system returns.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::string disk = folder + "/" + name;
            std::string child = stored.empty() ? name : stored + "/" + name;
            // Without recurse, subfolders are skipped entirely, folder entry included; a name that
            // cannot be examined here is left for AddPath to report.
            if (!recurse) {
                struct stat st;
                if (::lstat(disk.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            }
            AddPath(disk, root, child, false);
        }
    }

    const WriteRequest& request_;
    const std::vector<std::pair<dev_t, ino_t>>& excluded_;
    SourceSet& set_;
    OutputText& output_;
    std::vector<SourceItem> items_;
};

void RemoveTree(const std::string& path) {
    std::error_code ec;
    // The error_code overload does not throw; a failed removal is ignored.
    std::filesystem::remove_all(path, ec);
}

}  // namespace

void CollectSources(const WriteRequest& request, const std::vector<std::pair<dev_t, ino_t>>& excluded,
                    SourceSet& sources, OutputText& output) {
    SourceWalk(request, excluded, sources, output).Run();
}

StagingFolder::~StagingFolder() {
    // path_ is cleared by a successful CommitArchive, so only an uncommitted staging folder and
    // its contents are removed.
    if (!path_.empty()) RemoveTree(path_);
}

bool StagingFolder::Create(const std::string& archivePath, std::string& error) {
    archivePath_ = archivePath;
    std::string folder = FolderOf(archivePath);
    std::string name = FileNameOf(archivePath);
    // Example: "dir/a.zip" gives "dir/.a.zip.tarrabel-XXXXXX"; mkdtemp replaces the X's in place,
    // hence the writable buffer, and staying in the archive's folder keeps the later rename on one
    // file system.
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/." + name + ".tarrabel-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = "cannot write in the archive's folder: " + ErrnoText(errno);
        return false;
    }
    path_ = pattern;
    newArchive_ = path_ + "/" + name;
    IdentityOf(path_, identity_);
    return true;
}

bool StagingFolder::CopyExistingArchive(std::string& error) {
    // The copy is created with O_EXCL and mode 0600, so newArchive_ must not exist yet;
    // CommitArchive sets the final mode.
    int in = ::open(archivePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = archivePath_ + ": " + ErrnoText(errno);
        return false;
    }
    int out = ::open(newArchive_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        error = newArchive_ + ": " + ErrnoText(errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    for (;;) {
        // copy_file_range with null offsets moves both file positions, so the fallback below
        // carries on from where the kernel copy stopped; a return of 0 means the end of the input.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL) {
                std::vector<unsigned char> buffer(1 << 20);
                ok = ReadFileBlocks(
                    in, buffer,
                    [&](const unsigned char* data, size_t size) {
                        while (size > 0) {
                            ssize_t w = ::write(out, data, size);
                            if (w < 0) {
                                if (errno == EINTR) continue;
                                return false;
                            }
                            data += w, size -= static_cast<size_t>(w);
                        }
                        return true;
                    },
                    error);
                // A "stopped" error, coming from the writer refusing, is replaced by the errno
                // text the failed write left.
                if (!ok && error == "stopped") error = ErrnoText(errno);
                break;
            }
            error = ErrnoText(errno);
            ok = false;
            break;
        }
    }
    ::close(in);
    // A failed close of the written file counts, but only when nothing failed before, so the first
    // error is the one reported.
    if (::close(out) != 0 && ok) {
        error = ErrnoText(errno);
        ok = false;
    }
    return ok;
}

bool StagingFolder::CommitArchive(std::string& error) {
    struct stat old;
    mode_t mode;
    // An existing archive keeps its permission bits; a new one gets 0666 less the umask, read by
    // setting and restoring it: umask 022 gives 0644.
    if (::stat(archivePath_.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(newArchive_.c_str(), mode);
    // On failure path_ is kept, so the destructor later removes the staging folder and the
    // unplaced new archive.
    if (::rename(newArchive_.c_str(), archivePath_.c_str()) != 0) {
        error = "cannot put the new archive in place: " + ErrnoText(errno);
        return false;
    }
    RemoveTree(path_);
    path_.clear();
    return true;
}

bool WriteProgress::Add(uint64_t bytes, const std::string& entryName) { return SetDone(done_ + bytes, entryName); }

// done_ is updated even after cancelling, and once cancelled every call returns false without
// reaching the host.
bool WriteProgress::SetDone(uint64_t done, const std::string& entryName) {
    done_ = done;
    if (cancelled_) return false;
    // A call per megabyte at most keeps the host cheap on large files.
    if (reportedOnce_ && done_ < total_ && done_ - lastReported_ < (1u << 20)) return true;
    reportedOnce_ = true;
    lastReported_ = done_;
    if (!host_.Progress(done_, total_, entryName)) cancelled_ = true;
    return !cancelled_;
}

// Backslashes, trailing slashes and leading "./" are removed from both names before comparing, so
// "././a" means "a". An empty name takes nothing; "docs" takes "docs/a.txt" but not "docs2/a";
// wildcards are tried only when "*" or "?" appears.
bool DeletionTakes(const std::string& name, const std::string& entryName) {
    std::string wanted = Slashed(name), entry = Slashed(entryName);
    while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    while (wanted.compare(0, 2, "./") == 0) wanted.erase(0, 2);
    while (entry.compare(0, 2, "./") == 0) entry.erase(0, 2);
    if (wanted.empty()) return false;
    if (entry == wanted) return true;
    if (entry.size() > wanted.size() && entry.compare(0, wanted.size(), wanted) == 0 && entry[wanted.size()] == '/')
        return true;
    if (wanted.find_first_of("*?") != std::string::npos) return WildcardMatch(wanted, entry, false);
    return false;
}

}  // namespace tarrabel::component
