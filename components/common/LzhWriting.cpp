// LZH archives written with the LZH encoder: new archives, entries added to a
// copy of the old ones, entries left out of a copy to delete them. The copy is
// made in a private folder beside the archive and replaces it when complete.
#include "LzhWriting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "ArchiveWriting.h"
#include "lzh/LzhWriter.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

namespace {

// Any unrecognised name, including an empty one, falls back to Lh5.
lzh::Method MethodOf(const std::string& name) {
    if (name == "lh0") return lzh::Method::Lh0;
    if (name == "lh1") return lzh::Method::Lh1;
    if (name == "lh6") return lzh::Method::Lh6;
    if (name == "lh7") return lzh::Method::Lh7;
    if (name == "auto") return lzh::Method::Auto;
    return lzh::Method::Lh5;
}

// An entry is taken when any deletion name takes it; an empty list takes nothing.
bool Takes(const std::vector<std::string>& names, const std::string& entry) {
    for (const std::string& n : names)
        if (DeletionTakes(n, entry)) return true;
    return false;
}

// Backslashes become slashes and trailing slashes are stripped, so "dir\" and "dir/" both compare
// as "dir" against stored source names and deletion names.
std::string Normalized(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

}  // namespace

// Steps run in this order: the old entries are listed, a delete is checked for matches, the
// staging folder is made, sources are collected, the new archive is written in staging (copied old
// entries first, then additions), closed and committed. Every return before CommitNewArchive
// reports the archive as unchanged.
int RunLzhWrite(const WriteRequest& request, const Host& host, OutputText& output) {
    struct stat existing;
    bool exists = ::stat(request.archivePath.c_str(), &existing) == 0;
    std::vector<lzh::StoredEntry> oldEntries;
    // Create ignores any existing archive, Add or Update on a missing archive start from no
    // entries, and Delete of a missing archive fails with the ENOENT text.
    if (exists && request.operation != WriteOperation::Create) {
        std::string error;
        if (lzh::ListStoredEntries(request.archivePath, oldEntries, error) != 0) {
            output.AddLine(request.archivePath + ": " + error);
            return TARRABEL_ERROR_OPEN;
        }
    } else if (request.operation == WriteOperation::Delete) {
        output.AddLine(request.archivePath + ": " + ErrnoText(ENOENT));
        return TARRABEL_ERROR_OPEN;
    }
    // A delete that takes no stored entry fails before any staging folder is made.
    if (request.operation == WriteOperation::Delete) {
        bool any = false;
        for (const lzh::StoredEntry& e : oldEntries) any = any || Takes(request.sources, Normalized(e.name));
        if (!any) {
            output.AddLine("no entry of that name");
            return TARRABEL_ERROR_NO_MATCH;
        }
    }

    StagingFolder staging;
    std::string error;
    if (int r = staging.Create(request.archivePath, output)) return r;
    SourceSet sources;
    if (request.operation != WriteOperation::Delete) {
        // The staging folder and the archive itself are excluded by device and inode, so the
        // archive never packs itself or its copy in progress.
        std::vector<std::pair<dev_t, ino_t>> excluded{staging.Identity()};
        if (exists) excluded.push_back({existing.st_dev, existing.st_ino});
        CollectSources(request, excluded, sources, output);
        if (sources.items.empty()) {
            if (sources.result == 0) output.AddLine("nothing to add");
            // An error reported while collecting wins; otherwise an empty set counts as no match.
            return sources.result ? sources.result : TARRABEL_ERROR_NO_MATCH;
        }
    }
    // O_EXCL with mode 0600 creates a new file in the fresh staging folder and refuses one that is
    // already there.
    int fd = ::open(staging.NewArchive().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        output.AddLine("cannot write the archive: " + ErrnoText(errno));
        return TARRABEL_ERROR_WRITE;
    }
    auto failed = [&](int code, const std::string& text) {
        ::close(fd);
        output.AddLine(text);
        output.AddLine("the archive was not changed");
        return code;
    };
    lzh::LzhWriter writer(fd);
    if (request.bufferSize > 0) writer.SetHuffmanBufferSize(request.bufferSize);
    // An update keeps the archive's entry when the file is not newer.
    std::map<std::string, int64_t> storedTimes;
    // Example for an update: a stored time of 1000 and a file time of 1000 skip the file and keep
    // the old entry; a file time of 1001 adds it and puts its name in replaced, so the copy omits
    // the old entry.
    for (const lzh::StoredEntry& e : oldEntries) storedTimes[Normalized(e.name)] = e.mtime;
    std::set<std::string> replaced;
    std::vector<const SourceItem*> toAdd;
    for (const SourceItem& item : sources.items) {
        auto old = storedTimes.find(item.stored);
        if (request.operation == WriteOperation::Update && old != storedTimes.end() && item.mtime <= old->second)
            continue;
        replaced.insert(item.stored);
        toAdd.push_back(&item);
    }
    if (exists && request.operation != WriteOperation::Create) {
        // For a delete the copy keeps entries no deletion name takes; otherwise it keeps entries
        // not being replaced.
        auto keep = [&](const std::string& name) {
            std::string n = Normalized(name);
            return request.operation == WriteOperation::Delete ? !Takes(request.sources, n) : !replaced.count(n);
        };
        // Old entries are copied before any new entry is appended.
        if (int r = writer.CopyEntriesFrom(request.archivePath, keep)) return failed(r, writer.error());
    }
    WriteProgress progress(host, sources.totalBytes);
    uint64_t doneBefore = 0;
    for (const SourceItem* added : toAdd) {
        const SourceItem& item = *added;
        // A link is skipped, and the run goes on; the unsupported code is recorded only when no
        // earlier error was.
        if (item.kind == SourceItem::Kind::Symlink) {
            output.AddLine(item.diskPath + ": an LZH archive here cannot hold a link; not added");
            if (sources.result == 0) sources.result = TARRABEL_ERROR_UNSUPPORTED;
            continue;
        }
        lzh::EntryToAdd entry;
        entry.storedName = item.stored;
        entry.isFolder = item.kind == SourceItem::Kind::Folder;
        entry.sourcePath = item.diskPath;
        entry.mtime = item.mtime;
        entry.mode = item.mode;
        // The writer reports bytes within this entry; adding doneBefore makes the count cumulative
        // across entries. The callback answers the negation of SetDone's answer.
        int r = writer.AddEntry(entry, MethodOf(request.method), [&](uint64_t done, uint64_t) {
            return !progress.SetDone(doneBefore + done, item.stored);
        });
        // Cancellation is checked after each entry, whatever AddEntry returned.
        if (progress.Cancelled()) return failed(TARRABEL_ERROR_CANCELLED, "cancelled");
        // Open and unsupported failures affect one file and the loop continues; any other error
        // abandons the whole archive.
        if (r == TARRABEL_ERROR_OPEN || r == TARRABEL_ERROR_UNSUPPORTED) {
            // That file alone fails (unreadable, or a name CP932 cannot hold).
            output.AddLine(item.diskPath + ": " + writer.error());
            if (sources.result == 0) sources.result = r;
        } else if (r != 0) {
            return failed(r, item.diskPath + ": " + writer.error());
        }
        // Folders add nothing to the running byte count.
        if (item.kind == SourceItem::Kind::File) doneBefore += item.size;
    }
    // Finish and the close are both checked, since either can be where written data fails.
    if (int r = writer.Finish()) return failed(r, writer.error());
    if (::close(fd) != 0) {
        output.AddLine("cannot write the archive: " + ErrnoText(errno));
        return TARRABEL_ERROR_WRITE;
    }
    if (int r = CommitNewArchive(staging, progress, output)) return r;
    // After a successful commit the first per-file error, or 0, is returned.
    return sources.result;
}

}  // namespace tarrabel::component
