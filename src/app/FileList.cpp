/*
 * Maintains List1, the main list of paths in MainState. It fills the list from dropped or named
 * paths, with folders scanned recursively and each path passed through ExpandToLongPath, and from
 * list files. It also trims entries by index, sorts the list and reports results in the UI's
 * status panels. Every status line goes through ShowStatus, which does nothing without a UI. A
 * drop deletes original.lst, the list saved before filtering, so RemoveFilter cannot bring back a
 * list from before the drop.
 */
#include "app/FileList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "app/WorkingMode.h"
#include "archivers/FormatTable.h"
#include "archivers/Inspection.h"
#include "config/PathHelpers.h"
#include "config/Settings.h"
#include "config/TextEncoding.h"
#include "extract/PreScan.h"

namespace tarrabel {

const std::vector<FileFilter> kListFileFilter = {
    {"List Files(*.txt,*.csv)", "*.txt;*.csv"},
    {"TXT Files(*.txt)", "*.txt"},
    {"CSV Files(*.csv)", "*.csv"},
    {"ALL Files(*.*)", "*.*"},
};

namespace {

void ShowStatus(const MainState& state, const std::string& text) {
    // Panel 1 carries every message of this file; only the double-click also writes panels 2 and
    // 3.
    if (state.engine.ui) state.engine.ui->SetStatusText(1, text);
}

std::string RegisteredCount(const MainState& state, int changed, const char* what) {
    // The total size of List1 comes first, then the changed count with the given word. For
    // example, 12 entries after adding 3 gives "12…(3…)".
    return std::to_string(state.List1.size()) + "ファイル登録済み(" + std::to_string(changed) + what + ")";
}

void AddOnePath(std::vector<std::string>& list, const std::string& path) {
    // A path that ExpandToLongPath returns as empty is left out. The counts that callers take from
    // the size difference can therefore be zero.
    std::string expanded = ExpandToLongPath(path);
    if (!expanded.empty()) list.push_back(std::move(expanded));
}

// Adds a folder or one file; returns the number of entries added.
int AddFolderOrFile(MainState& state, const std::string& path) {
    // A folder is replaced by the files under it. Anything else goes through AddOnePath, and the
    // result is how much List1 grew.
    if (FolderExists(path)) return ScanFolderIntoList(state.List1, path);
    size_t before = state.List1.size();
    AddOnePath(state.List1, path);
    return static_cast<int>(state.List1.size() - before);
}

using FolderId = std::pair<dev_t, ino_t>;

int ScanFolder(std::vector<std::string>& list, const std::string& folder, std::set<FolderId>& visited) {
    struct stat self {};
    // stat follows links, and each folder is recorded by device and inode. A folder reached twice,
    // through a link or a loop, is scanned once. A folder that cannot be stat'ed or opened adds
    // nothing.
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
        // Because stat follows links, a link to a folder is scanned as a folder.
        if (S_ISDIR(st.st_mode)) {
            added += ScanFolder(list, path, visited);
        } else {
            size_t before = list.size();
            AddOnePath(list, path);
            added += static_cast<int>(list.size() - before);
        }
    }
    ::closedir(dir);
    return added;
}

}  // namespace

// Each call starts a fresh visited set, so separate calls may add the same folder's files again.
int ScanFolderIntoList(std::vector<std::string>& list, const std::string& folder) {
    std::set<FolderId> visited;
    return ScanFolder(list, folder, visited);
}

void AddArchiveList(MainState& state, const std::vector<std::string>& files) {
    // Empty names are skipped. Unlike a drop, this changes neither the working mode nor the status
    // bar, nor original.lst.
    for (const std::string& file : files)
        if (!file.empty()) AddFolderOrFile(state, file);
}

int List1_OLEDragDrop(MainState& state, const std::vector<std::string>& paths) {
    int added = 0;
    for (const std::string& path : paths) added += AddFolderOrFile(state, path);
    // The working mode is chosen only after every dropped path is in, so it sees the whole new
    // list.
    ChooseWorkingMode(state);
    ::unlink((state.engine.MyPath + kOriginalListFile).c_str());
    ShowStatus(state, RegisteredCount(state, added, "追加"));
    return added;
}

int DeleteSelectedEntries(MainState& state, const std::vector<int>& selected) {
    // Indexes are marked first, so a repeated index counts once and negative or too-large ones are
    // ignored. For example, a list of 4 with {1, 1, 7} removes one entry and returns 1. One pass
    // then keeps the unmarked entries in order.
    std::vector<bool> remove(state.List1.size(), false);
    for (int index : selected)
        if (index >= 0 && static_cast<size_t>(index) < remove.size()) remove[static_cast<size_t>(index)] = true;
    int removed = 0;
    std::vector<std::string> kept;
    kept.reserve(state.List1.size());
    for (size_t i = 0; i < state.List1.size(); ++i) {
        if (remove[i])
            ++removed;
        else
            kept.push_back(std::move(state.List1[i]));
    }
    state.List1 = std::move(kept);
    ShowStatus(state, RegisteredCount(state, removed, "消去"));
    return removed;
}

std::vector<std::string> ReadListFile(const std::string& path, bool* readable) {
    std::string content;
    // A folder is never read as a list file. The readable flag separates a missing or unreadable
    // file from an empty one; both return no lines.
    bool ok = !FolderExists(path) && ReadWholeFile(path, content);
    if (readable) *readable = ok;
    return ok ? SplitTextLines(DecodeLegacyText(content)) : std::vector<std::string>{};
}

bool WriteListFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    // Every line, the last one included, ends in '\n'.
    for (const std::string& line : lines) text += line + '\n';
    return WriteFileAtomically(path, text);
}

bool LoadFileList(MainState& state, const std::string& FilePath, const std::string& NewOrAdd) {
    bool readable = false;
    std::vector<std::string> lines = ReadListFile(FilePath, &readable);
    if (!readable) return false;
    // Any value other than "New" appends to the list.
    if (NewOrAdd == "New") state.List1.clear();
    state.List1.insert(state.List1.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    return true;
}

bool SaveFileList(const MainState& state, const std::string& FilePath) { return WriteListFile(FilePath, state.List1); }

void MnuFileLoadFileList(MainState& state) {
    if (!state.engine.ui) return;
    // The dialog starts in MyPath; an empty answer means the user cancelled.
    const std::string path = state.engine.ui->ShowOpenFileDialog(kListFileFilter, state.engine.MyPath);
    if (path.empty()) {
        ShowStatus(state, "キャンセルしました。");
        return;
    }
    if (!LoadFileList(state, path, "New")) {
        ShowStatus(state, "ファイルリストを読み込めませんでした。");
        return;
    }
    ShowStatus(state, "ファイルリストを読み込みました。");
}

void MnuFileSaveFileList(MainState& state) {
    if (!state.engine.ui) return;
    // An empty list is refused before any dialog opens, so no file is written.
    if (state.List1.empty()) {
        state.engine.ui->MessageBox("登録されているファイルがありません。\n中止します。", MessageIcon::Information);
        ShowStatus(state, "中止しました。");
        return;
    }
    std::string path = state.engine.ui->ShowSaveFileDialog(kListFileFilter, state.engine.MyPath);
    if (path.empty()) {
        ShowStatus(state, "キャンセルしました。");
        return;
    }
    // The last four bytes are compared in lowercase. "LIST.CSV" is kept and "list" becomes
    // "list.txt". A name shorter than four bytes always gets ".txt".
    const std::string suffix = AsciiLower(path.substr(path.size() >= 4 ? path.size() - 4 : 0));
    if (suffix != ".csv" && suffix != ".txt") path += ".txt";
    if (!SaveFileList(state, path)) {
        state.engine.ui->MessageBox("ファイルリストを保存できませんでした。\n" + path, MessageIcon::Error);
        ShowStatus(state, "中止しました。");
        return;
    }
    ShowStatus(state, "ファイルリストを保存しました。");
}

void MnuSort(MainState& state) {
    // A non-capturing lambda converts to this plain function pointer, so the three keys share one
    // type.
    std::string (*key)(const std::string&) = nullptr;
    switch (state.settings().Int(keys::GeneralSORT)) {
    case 0: key = [](const std::string& path) { return path; }; break;
    case 1: key = GetFolderPart; break;
    case 2: key = GetFileNamePart; break;
    // Any other SORT value returns before List1 is touched.
    default: return;
    }
    std::vector<std::pair<std::string, std::string>> table;  // key, full path
    table.reserve(state.List1.size());
    // Each path is moved into the table beside its key. List1 is rebuilt from the table right
    // after the sort.
    for (std::string& path : state.List1) table.emplace_back(key(path), std::move(path));
    // Byte order of UTF-8 is the order of the characters' codes.
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    state.List1.clear();
    for (auto& row : table) state.List1.push_back(std::move(row.second));
}

void List1_DblClick(MainState& state, const std::string& path) {
    // The type shown is the one this archive gives, never one left from an earlier look.
    state.ViewerArchiveType.clear();
    std::string count, size, message;
    const std::string code = ArchiveTypeCode(path);
    // Every code of the format table counts, the tarball names (tgz, txz, ...) included.
    if (!path.empty() && (IsExtractionCode(code) || code == "EXE")) {
        // A failed check other than a missing back end, or a count of -1 after a passing check, is
        // reported as not an archive or broken.
        const int check = CheckForExtraction(state.engine, path);
        const int entries = check == kCheckOk ? GetArchiveFileCount(state.engine, path) : -1;
        if (entries != -1) {
            count = std::to_string(entries) + "個";
            // GetArchiveOriginalSize also fills ViewerArchiveType, which panel 1 shows further
            // down.
            const std::uint64_t total = GetArchiveOriginalSize(state.engine, path, &state.ViewerArchiveType);
            // An archive of empty files says 0 rather than nothing.
            size = (total == 0 ? std::string("0") : FormatThousands(total)) + "Bytes";
        } else if (check == kCheckNoBackEnd) {
            message = "この形式を扱うコンポーネントがありません。";
        } else {
            message = "書庫ではないか、壊れています。";
        }
    } else if (!path.empty()) {
        // For an empty path no message is set, and panels 2 and 3 are cleared because count and
        // size stay empty.
        message = "対応していない形式のファイルです";
    }
    if (state.engine.ui) {
        state.engine.ui->SetStatusText(2, count);
        state.engine.ui->SetStatusText(3, size);
    }
    // With no message, panel 1 shows the type with the archive word after it. It is cleared when
    // the type stayed empty.
    if (message.empty())
        ShowStatus(state, state.ViewerArchiveType.empty() ? std::string() : state.ViewerArchiveType + "書庫");
    else
        ShowStatus(state, message);
}

}  // namespace tarrabel
