/*
 * Handles start-up and exit chores outside the window. These are switching UNZIP32's result window
 * off and back on through the registry layer, matching combo box texts, reading stored window
 * coordinates and emptying a folder. EmptyFolderKeepingIt opens the folder without following a
 * link and hands the descriptor to EmptyOpenFolder, which recurses through descriptors.
 */
#include "app/Lifecycle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "config/Registry.h"
#include "config/TextEncoding.h"

namespace tarrabel {
namespace {

// Empties the folder open as `dirFd` (which it takes over), deleting through the
// folder handle so that a link swapped in meanwhile is never followed.
void EmptyOpenFolder(int dirFd) {
    // fdopendir takes over dirFd, so the closedir below closes it; only on failure is it closed
    // here.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::string_view(name) == "." || std::string_view(name) == "..") continue;
        struct stat st {};
        // With AT_SYMLINK_NOFOLLOW a link reports as a link, so it is unlinked below rather than
        // descended into.
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                // A write-protected folder is opened up first, as read-only entries are.
                if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(child, st.st_mode | S_IRWXU);
                // The recursive call owns child and closes it. The folder itself is removed only
                // after it has been emptied.
                EmptyOpenFolder(child);
            }
            ::unlinkat(dirFd, name, AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

void SuppressUnzip32ResultWindow(MainState& state) {
    if (!state.engine.presence.IsUnZip32) return;
    RegistryValue read =
        RegReadValue(RegistryHive::CurrentUser, kUnzip32SettingsKey, kUnzip32ShowResult, kRegDword, std::int32_t{-1});
    // A missing value or one of another type counts as -1: it is remembered and 0 is written, but
    // it is never written back. Example: 1 is stored, 0 is written, and 1 is restored at exit.
    std::int32_t value = std::holds_alternative<std::int32_t>(read) ? std::get<std::int32_t>(read) : -1;
    if (value == 0) return;
    state.UNZIP32_Status = value;
    RegWriteValue(RegistryHive::CurrentUser, kUnzip32SettingsKey, kUnzip32ShowResult, kRegDword, std::int32_t{0});
}

void RestoreUnzip32ResultWindow(const MainState& state) {
    if (!state.engine.presence.IsUnZip32 || !state.UNZIP32_Status) return;
    std::int32_t value = *state.UNZIP32_Status;
    if (value == -1 || value == 0) return;
    RegWriteValue(RegistryHive::CurrentUser, kUnzip32SettingsKey, kUnzip32ShowResult, kRegDword, value);
}

int ComboIndexForText(const std::vector<std::string>& items, const std::string& text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<int>(i);
    return 0;
}

bool IsStorableWindowCoordinate(long twips) { return twips >= -32768 && twips <= 32767; }

std::optional<int> WindowCoordinateFromText(const std::string& text) {
    std::string trimmed = TrimSpaces(text);
    if (trimmed.empty()) return 0;  // a missing key reads as 0
    // Leading digits count, like any integer setting; no digits read as 0.
    long value = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // Example: "120px" gives 120 and "abc" gives 0. "40000", or a number too big for long, gives
    // nullopt.
    if (error == std::errc::invalid_argument) return 0;
    if (error != std::errc() || !IsStorableWindowCoordinate(value)) return std::nullopt;
    return static_cast<int>(value);
}

void EmptyFolderKeepingIt(const std::string& folder) {
    // O_NOFOLLOW makes open fail when the folder itself is a link, so nothing is emptied then.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) EmptyOpenFolder(fd);
}

}  // namespace tarrabel
