#include "extract/ExtractAllStaging.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tarrabel {
namespace {

constexpr char kStagingPrefix[] = ".tarrabel-staging-";

// The process id in a staging folder's name of ours, or 0.
pid_t OwnerOfStagingName(const char* name) {
    if (std::strncmp(name, kStagingPrefix, sizeof kStagingPrefix - 1) != 0) return 0;
    const char* p = name + sizeof kStagingPrefix - 1;
    char* end = nullptr;
    long pid = std::strtol(p, &end, 10);
    if (end == p || *end != '-' || pid <= 0) return 0;
    return static_cast<pid_t>(pid);
}

// The names inside an open folder, "." and ".." left out.
std::vector<std::string> NamesIn(int folder) {
    std::vector<std::string> names;
    int copy = ::dup(folder);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // links inside are removed, never followed
}

// Staging folders of extractions killed before they could clean up.
void RemoveStaleStagingFolders(const std::string& destination) {
    int folder = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    for (const std::string& name : NamesIn(folder)) {
        pid_t owner = OwnerOfStagingName(name.c_str());
        if (owner == 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        RemoveTree(destination + "/" + name);
    }
    ::close(folder);
}

int OpenFolderAt(int parent, const std::string& name) {
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

FileFacts FactsOf(const struct stat& st) {
    FileFacts facts;
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.modified = Clock::from_time_t(st.st_mtime);
    return facts;
}

// Moves staged items into place through folder handles opened without following
// links, so a link in the destination is never walked through.
class Merger {
public:
    Merger(UserInterface& ui, const PlacementRules& rules) : ui_(ui), rules_(rules) {}

    // Moves `name` of folder `from` to the same name in folder `to`; `shown` is the
    // full path of the place, for questions and problems.
    void Move(int from, int to, const std::string& name, const std::string& shown) {
        if (cancelled_) return;
        struct stat incoming {};
        if (::fstatat(from, name.c_str(), &incoming, AT_SYMLINK_NOFOLLOW) != 0) return Fail("cannot read " + shown);
        if (::renameat2(from, name.c_str(), to, name.c_str(), RENAME_NOREPLACE) == 0) return;
        if (errno != EEXIST) return Fail("cannot move into place: " + shown + ": " + std::strerror(errno));
        struct stat existing {};
        if (::fstatat(to, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
            return Fail("cannot read " + shown + ": " + std::strerror(errno));
        if (S_ISDIR(incoming.st_mode)) {
            if (S_ISLNK(existing.st_mode)) return Fail("refused, a link is in the way: " + shown);
            if (!S_ISDIR(existing.st_mode)) return Fail("a file is in the way: " + shown);
            return MergeFolders(from, to, name, shown);
        }
        if (S_ISDIR(existing.st_mode)) return Fail("a folder is in the way: " + shown);
        // Never over a file the batch still reads, such as an archive holding its own name.
        const FileIdentity occupant{static_cast<std::uint64_t>(existing.st_dev),
                                    static_cast<std::uint64_t>(existing.st_ino)};
        if (std::find(rules_.filesToKeep.begin(), rules_.filesToKeep.end(), occupant) != rules_.filesToKeep.end())
            return Fail("kept, an archive still to be read has this name: " + shown);
        if (!MayReplace(shown, existing, incoming)) return;
        // One step: the place holds the old file or the new one, never a part.
        if (::renameat(from, name.c_str(), to, name.c_str()) != 0)
            Fail("cannot replace " + shown + ": " + std::strerror(errno));
    }

    bool Failed() const { return failed_; }
    bool Cancelled() const { return cancelled_; }
    const std::string& Problem() const { return problem_; }

private:
    void Fail(const std::string& text) {
        if (!failed_) problem_ = text;
        failed_ = true;
    }

    void MergeFolders(int from, int to, const std::string& name, const std::string& shown) {
        int source = OpenFolderAt(from, name);
        int target = source >= 0 ? OpenFolderAt(to, name) : -1;
        if (source < 0 || target < 0) {
            if (source >= 0) ::close(source);
            return Fail("cannot open the folder " + shown + ": " + std::strerror(errno));
        }
        for (const std::string& inner : NamesIn(source)) Move(source, target, inner, shown + "/" + inner);
        ::close(source);
        ::close(target);
    }

    bool MayReplace(const std::string& shown, const struct stat& existing, const struct stat& incoming) {
        if (!rules_.confirm || yesToAll_) return true;
        if (noToAll_) return false;
        OverwriteQuestion question{shown, FactsOf(existing), FactsOf(incoming)};
        switch (ui_.AskOverwrite(question)) {
            case OverwriteAnswer::Yes: return true;
            case OverwriteAnswer::YesToAll: yesToAll_ = true; return true;
            case OverwriteAnswer::No: return false;
            case OverwriteAnswer::NoToAll: noToAll_ = true; return false;
            case OverwriteAnswer::Cancel: break;
        }
        cancelled_ = true;
        if (!failed_) problem_ = "cancelled at " + shown;
        return false;
    }

    UserInterface& ui_;
    const PlacementRules& rules_;
    bool yesToAll_ = false, noToAll_ = false, cancelled_ = false, failed_ = false;
    std::string problem_;
};

}  // namespace

StagingFolder::StagingFolder(const std::string& destination) {
    if (!FolderExists(destination) && !MakeFolderPath(destination)) return;
    RemoveStaleStagingFolders(destination);
    const std::string prefix = kStagingPrefix + std::to_string(::getpid()) + "-";
    for (int n = 1; n < 1000; ++n) {
        std::string name = prefix + std::to_string(n);
        std::string path = destination + "/" + name;
        // The umask applies, as to any folder an extraction makes: this one may become
        // the archive's own folder.
        if (::mkdir(path.c_str(), 0777) == 0) {
            path_ = std::move(path);
            name_ = std::move(name);
            return;
        }
        if (errno != EEXIST) return;
    }
}

StagingFolder::~StagingFolder() {
    if (!path_.empty()) RemoveTree(path_);
}

StagedPlacement PlaceStagedItems(UserInterface& ui, const StagingFolder& staging, const std::string& destination,
                                 const std::string& ownFolderName, const PlacementRules& rules) {
    StagedPlacement placement;
    placement.folder = destination;
    // The destination is the user's choice: links above and at it are followed like
    // any path the user names; below it nothing is.
    int target = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int source = target >= 0 ? OpenFolderAt(target, staging.Name()) : -1;
    auto finish = [&](const Merger* merger) {
        if (source >= 0) ::close(source);
        if (target >= 0) ::close(target);
        if (merger) {
            placement.cancelled = merger->Cancelled();
            placement.ok = !merger->Failed() && !merger->Cancelled();
            placement.detail = merger->Problem();
        }
        return placement;
    };
    if (source < 0) {
        placement.ok = false;
        placement.detail = "cannot open the staging folder in " + destination + ": " + std::strerror(errno);
        return finish(nullptr);
    }
    const std::vector<std::string> items = NamesIn(source);
    Merger merger(ui, rules);
    if (items.size() == 1) {
        merger.Move(source, target, items.front(), destination + "/" + items.front());
        return finish(&merger);
    }
    if (items.empty()) return finish(&merger);
    // Several items: the staging folder itself becomes the own folder when the name is
    // free, else its items go into the folder of that name.
    placement.folder = destination + "/" + ownFolderName;
    if (::renameat2(target, staging.Name().c_str(), target, ownFolderName.c_str(), RENAME_NOREPLACE) == 0)
        return finish(&merger);
    if (errno != EEXIST) {
        placement.ok = false;
        placement.detail = "cannot make the folder " + placement.folder + ": " + std::strerror(errno);
        return finish(nullptr);
    }
    // Not a folder, or a link: in the way (the open refuses both).
    const int own = OpenFolderAt(target, ownFolderName);
    if (own < 0) {
        placement.ok = false;
        placement.detail = "a file is in the way: " + placement.folder;
        return finish(nullptr);
    }
    for (const std::string& item : items) merger.Move(source, own, item, placement.folder + "/" + item);
    ::close(own);
    return finish(&merger);
}

}  // namespace tarrabel
