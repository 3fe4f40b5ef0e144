/*
 * Stateless wrappers over POSIX calls for path text, facts about files, whole-file reads and
 * writes, creating and removing folders, and finding programs and user folders. Functions that
 * look at the disk use stat, which follows links, or lstat, which does not, and that choice
 * decides how each one treats a link.
 */
#include "config/PathHelpers.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <vector>

#include "config/UserInterface.h"

namespace tarrabel {

std::string GetFolderPart(const std::string& path) {
    // For "/a" the slash is at index 0, so the result is empty rather than "/".
    size_t pos = path.rfind('/');
    if (pos == std::string::npos) return "/";
    return path.substr(0, pos);
}

std::string GetFileNamePart(const std::string& path) {
    size_t pos = path.rfind('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string GetExtension(const std::string& path) {
    // The search covers the whole path, not only the name: "a.d/file" gives "d/file".
    size_t pos = path.rfind('.');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string StripExtension(const std::string& path) {
    size_t pos = path.rfind('.');
    return pos == std::string::npos ? path : path.substr(0, pos);
}

std::string TrimAtNul(const std::string& text) {
    size_t pos = text.find('\0');
    return pos == std::string::npos ? std::string() : text.substr(0, pos);
}

bool IsValidFileName(const std::string& name, UserInterface& ui) {
    if (name.find_first_of("\\/:,;*?\"<>|") == std::string::npos) return true;
    ui.MessageBox("ファイル名に次の文字は使えません。\n\\ / : , * ? \" < > |", MessageIcon::Error);
    return false;
}

std::uint64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    // A missing file, a folder and an empty file all give 0.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

FileLook LookAtFile(const std::string& path) {
    FileLook facts;
    struct stat st {};
    // lstat first gives the identity of a link itself, and stat is called to reach the target only
    // for a link, so a dangling link has an identity, throughLink true and isFile false.
    if (::lstat(path.c_str(), &st) != 0) return facts;
    facts.identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    facts.throughLink = S_ISLNK(st.st_mode);
    if (facts.throughLink && ::stat(path.c_str(), &st) != 0) return facts;
    facts.isFile = S_ISREG(st.st_mode);
    if (facts.isFile) facts.size = static_cast<std::uint64_t>(st.st_size);
    return facts;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<FileIdentity> FileIdentityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // content is cleared only after the file opened, so a failed open leaves it unchanged; a read
    // error returns false with the bytes read so far kept.
    content.clear();
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        content.append(buf, static_cast<size_t>(n));
    }
}

bool WriteFileAtomically(const std::string& path, const std::string& content) {
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    // The temporary file sits beside the target, so the rename stays within one file system, where
    // it replaces the name in one step.
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    ::fchmod(fd, existed ? (st.st_mode & 07777) : 0644);
    bool ok = true;
    for (size_t done = 0; ok && done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // fsync and close run even after a failed write, so the descriptor is always closed; the data
    // reaches the disk before the rename makes the name point at it.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool MakeFolderPath(const std::string& path) {
    if (path.empty()) return false;
    // The whole path is asked for first: the folders above it are looked at only when
    // one of them is missing.
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    // Example: for "/x/y/z" with "/x" missing, the recursion creates "/x", then "/x/y", and the
    // retry creates "/x/y/z". A parent that would be the root, or a relative single name, gives
    // false.
    if (errno == ENOENT) {
        std::string parent = path;
        while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
        const size_t slash = parent.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        parent.resize(slash);
        if (!MakeFolderPath(parent)) return false;
        if (::mkdir(path.c_str(), 0777) == 0) return true;
    }
    // A folder that already exists counts as success; an existing file or any other failure gives
    // false.
    return FolderExists(path);
}

bool DeleteFolderChain(const std::string& base, const std::string& relative) {
    std::string current = base;
    if (current.empty() || current.back() != '/') current += '/';
    current += relative;
    while (!current.empty() && current.back() == '/') current.pop_back();
    if (DIR* dir = ::opendir(current.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string full = current + "/" + name;
            struct stat st {};
            // Only entries that are not folders are deleted, and links are removed rather than
            // followed; subfolders stay.
            if (::lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(full.c_str());
        }
        ::closedir(dir);
    }
    // rmdir fails on a folder that is not empty, which then stays with those above it, and the
    // result is true whatever happens. Base "/out/" with relative "a/b" removes "/out/a/b", then
    // "/out/a", and stops at "/out". With relative empty, the files of base itself are deleted and
    // no folder is removed.
    std::string stop = base;
    while (stop.size() > 1 && stop.back() == '/') stop.pop_back();
    // Never climb above base: each step removes one folder of the chain.
    while (current != stop && current.size() > stop.size()) {
        ::rmdir(current.c_str());
        current = GetFolderPart(current);
    }
    return true;
}

std::string ExpandToLongPath(const std::string& input) {
    const std::string result = NormalAbsolutePath(input);
    // The last name can only be looked at through every folder before it, so one look
    // tells that the whole chain exists.
    if (result.empty() || !PathExists(result)) return {};
    return result;
}

std::string NormalAbsolutePath(const std::string& input) {
    std::string path = input;
    auto notBlank = [](char c) { return c != ' ' && c != '\t'; };
    while (!path.empty() && !notBlank(path.back())) path.pop_back();
    size_t first = 0;
    while (first < path.size() && !notBlank(path[first])) ++first;
    path = path.substr(first);
    if (path.empty()) return {};
    // ".." is resolved by name, not through links, and is dropped at the root: with "/home/u" as
    // current folder, " x/../y/./z " gives "/home/u/y/z", and "/.." gives "/".
    if (path.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return {};
        path = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        std::string part = path.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

bool FindOnSearchPath(const std::string& fileName, std::string& folder, const std::string& programFolder) {
    folder.clear();
    // A name holding "/" is refused: only bare names are looked up.
    if (fileName.empty() || fileName.find('/') != std::string::npos) return false;
    std::vector<std::string> dirs;
    if (!programFolder.empty()) dirs.push_back(programFolder);
    // The current folder is not searched: a component or program lying in whatever
    // folder the user works in (an unpacked download, say) would run as one of ours.
    for (const char* d : {"/usr/local/lib", "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib", "/usr/lib"})
        dirs.emplace_back(d);
    if (const char* env = std::getenv("PATH")) {
        std::string p = env;
        size_t start = 0;
        while (start <= p.size()) {
            size_t colon = p.find(':', start);
            if (colon == std::string::npos) colon = p.size();
            // Empty PATH entries, which would stand for the current folder, are skipped; the loop
            // runs until start passes the end, so a last entry with no colon after it is still
            // read.
            if (colon > start) dirs.push_back(p.substr(start, colon - start));
            start = colon + 1;
        }
    }
    // The first folder holding a regular file of that name wins, in the order program folder,
    // library folders, PATH; dir is a copy, so the added "/" leaves the list unchanged.
    for (std::string dir : dirs) {
        if (dir.back() != '/') dir += '/';
        if (FileExists(dir + fileName) && dir.size() + fileName.size() < PATH_MAX) {
            folder = dir;
            return true;
        }
    }
    return false;
}

namespace {

// A folder of the XDG user folders (user-dirs.dirs), or $HOME/<fallback>.
std::string XdgUserFolder(const std::string& name, const std::string& fallback) {
    const char* homeEnv = std::getenv("HOME");
    std::string home = homeEnv ? homeEnv : "";
    if (home.empty()) return {};
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    std::string configHome = (cfg && *cfg) ? cfg : home + "/.config";
    std::ifstream in(configHome + "/user-dirs.dirs");
    std::string line, prefix = "XDG_" + name + "_DIR=";
    while (std::getline(in, line)) {
        // Only lines starting with the prefix count, and the first whose value is absolute after
        // expansion wins. XDG_DESKTOP_DIR="$HOME/Work/" with HOME=/home/u gives "/home/u/Work".
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        if (!value.empty() && value.front() == '/') return value;
    }
    // A missing or unreadable file ends the loop at once and gives this fallback, as does a file
    // without a usable line.
    return home + "/" + fallback;
}

}  // namespace

std::string GetSpecialFolder(int id) {
    switch (id) {
        case 0: return XdgUserFolder("DESKTOP", "Desktop");
        case 5: return XdgUserFolder("DOCUMENTS", "Documents");
        default: return {};
    }
}


}  // namespace tarrabel
