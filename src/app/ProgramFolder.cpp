/*
 * Finds where the program's folder lies and makes sure it exists. ResolveProgramFolder picks the
 * folder and EnsureProgramFolder creates it.
 */
#include "app/ProgramFolder.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "config/PathHelpers.h"

namespace tarrabel {
namespace {

std::string WithTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::string ExecutableFolder() {
    char buffer[PATH_MAX];
    // readlink does not terminate the text, so exactly n bytes are taken. On failure the current
    // folder is used.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "./";
    std::string path(buffer, static_cast<size_t>(n));
    return WithTrailingSlash(path.substr(0, path.rfind('/')));
}

std::string ResolveProgramFolder(const std::string& executableFolder) {
    // Order: TARRABEL_HOME, then the executable folder when it is writable, then XDG_DATA_HOME
    // when absolute or else HOME/.local/share, with a subfolder added.
    if (std::string home = FromEnvironment("TARRABEL_HOME"); !home.empty()) return WithTrailingSlash(home);
    if (!executableFolder.empty() && ::access(executableFolder.c_str(), W_OK) == 0)
        return WithTrailingSlash(executableFolder);
    std::string dataHome = FromEnvironment("XDG_DATA_HOME");
    if (dataHome.empty() || dataHome.front() != '/') dataHome = FromEnvironment("HOME") + "/.local/share";
    return WithTrailingSlash(dataHome) + "TarrabelExtractor/";
}

bool EnsureProgramFolder(const std::string& myPath) {
    std::string folder = myPath;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return FolderExists(folder) || MakeFolderPath(folder);
}

}  // namespace tarrabel
