#include "app/FileList.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "app/CommandLine.h"
#include "app/WorkingMode.h"
#include "config/PathHelpers.h"

namespace tarrabel {
namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void AddOnePath(MainState& state, const std::string& path) {
    std::string expanded = ExpandToLongPath(path);
    if (!expanded.empty()) state.List1.push_back(std::move(expanded));
}

// Adds a folder or one file; returns the number of entries added.
int AddFolderOrFile(MainState& state, const std::string& path) {
    if (IsFolder(path)) return ScanFolderIntoList(state, path);
    size_t before = state.List1.size();
    AddOnePath(state, path);
    return static_cast<int>(state.List1.size() - before);
}

using FolderId = std::pair<dev_t, ino_t>;

int ScanFolder(MainState& state, const std::string& folder, std::set<FolderId>& visited) {
    struct stat self {};
    if (::stat(folder.c_str(), &self) != 0 || !visited.insert({self.st_dev, self.st_ino}).second) return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    int added = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = prefix + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;  // a dangling link is no file
        if (S_ISDIR(st.st_mode)) {
            added += ScanFolder(state, path, visited);
        } else {
            size_t before = state.List1.size();
            AddOnePath(state, path);
            added += static_cast<int>(state.List1.size() - before);
        }
    }
    ::closedir(dir);
    return added;
}

}  // namespace

int ScanFolderIntoList(MainState& state, const std::string& folder) {
    std::set<FolderId> visited;
    return ScanFolder(state, folder, visited);
}

void AddArchiveList(MainState& state, const std::string& strCommand) {
    std::string rest = strCommand;
    while (CountCharacters(rest) >= 3) {
        std::string item;
        bool last = false;
        if (rest.front() == '"') {
            size_t q = rest.find('"', 1);
            if (q == std::string::npos) break;  // an unclosed quote names nothing usable
            item = rest.substr(1, q - 1);
            if (q == rest.size() - 1)
                last = true;
            else
                rest = rest.substr(std::min(rest.size(), q + 2));  // the blank after the quote goes too
        } else {
            size_t b = rest.find(' ');
            if (b == std::string::npos) {
                item = rest;
                last = true;
            } else {
                item = rest.substr(0, b + 1);
                rest = rest.substr(b + 1);
            }
        }
        item = TrimBlanks(item);
        if (!item.empty()) AddFolderOrFile(state, item);
        if (last) break;
    }
}

int List1_OLEDragDrop(MainState& state, const std::vector<std::string>& paths) {
    int added = 0;
    for (const std::string& path : paths) added += AddFolderOrFile(state, path);
    ChooseWorkingMode(state);
    ::unlink((state.MyPath + kOriginalListFile).c_str());
    if (state.ui)
        state.ui->SetStatusText(1, std::to_string(state.List1.size()) + "ファイル登録済み(" + std::to_string(added) +
                                       "追加)");
    return added;
}

}  // namespace tarrabel
