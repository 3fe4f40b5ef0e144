#pragma once
// The destination folder, reached only through directory handles opened without
// following links, so no entry can reach outside it whatever the names, links or
// folders met on the way. New files appear under a temporary name and get their
// final name only when complete.
#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tarrabel::component {

enum class PathStatus { Ok, Unsafe, Failed };

// What an entry's final name already holds.
enum class Occupant { Nothing, Folder, Other };

class Destination {
public:
    Destination() = default;
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    ~Destination();

    // Opens the folder, creating it (and missing parents) when needed.
    bool Open(const std::string& path);
    const std::string& Path() const { return path_; }

    // Handle of `folders` below the destination; with `create`, missing folders
    // are made (the last one with `mode`). -1 with Unsafe when a link is in the
    // way, Failed for anything else (errno tells).
    int Folder(const std::vector<std::string>& folders, bool create, PathStatus& status, mode_t mode = 0777);
    // Closes cached folder handles when many have piled up; call between entries.
    void Trim();

    static Occupant Inspect(int folder, const std::string& name);
    // Whether this extraction made the folder: it holds only what it wrote, so
    // looking for an existing file there can be skipped.
    bool IsFresh(int folder) const { return freshFolders_.count(folder) > 0; }

    // Temporary objects next to their final name. Each returns false with errno set.
    bool CreateTemporaryFile(int folder, mode_t mode, int& fd, std::string& temporaryName);
    bool CreateTemporarySymlink(int folder, const std::string& target, std::string& temporaryName);
    bool CreateTemporaryHardLink(int fromFolder, const std::string& fromName, int folder, std::string& temporaryName);
    // Gives a temporary object its final name, replacing what was there (a link
    // there is replaced, never followed).
    static bool Commit(int folder, const std::string& temporaryName, const std::string& finalName);
    static void Discard(int folder, const std::string& temporaryName);

private:
    std::string NextTemporaryName();
    // Deletes partial files of ours in `folder` whose extraction process is gone.
    static void RemoveStaleTemporaries(int folder);

    std::string path_;
    int root_ = -1;
    std::map<std::string, int> folders_;
    std::unordered_set<int> freshFolders_;  // handles of folders this extraction made
    std::unordered_set<size_t> scanned_;  // folders already rid of stale partial files, by hashed path
    std::string prefix_;
    unsigned long counter_ = 0;
};

}  // namespace tarrabel::component
