#include "archive/ListFiles.h"

#include <unistd.h>

#include "config/PathHelpers.h"

namespace tarrabel {

std::string ListFileText(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += "\"" + path + "\"\r\n";
    return text;
}

std::string NameListFileText(const std::string& listFileText, const std::string& type) {
    const bool fullPaths = type == "rk" || type == "bh";
    std::string text;
    size_t start = 0;
    while (start < listFileText.size()) {
        size_t end = listFileText.find("\r\n", start);
        if (end == std::string::npos) end = listFileText.size();
        std::string line = listFileText.substr(start, end - start);
        start = end + 2;
        // Only the quotes around the path go: a quote inside a name is part of it.
        std::string path = line;
        if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
        text += fullPaths ? path + "\r\n" : "\"" + GetFileNamePart(path) + "\"\r\n";
    }
    return text;
}

bool WriteListFiles(const std::string& programFolder, const std::vector<std::string>& paths, const std::string& type) {
    const std::string list = ListFileText(paths);
    const std::string listPath = programFolder + kListFile;
    const std::string nameListPath = programFolder + kNameListFile;
    if (WriteFileAtomically(listPath, list) && WriteFileAtomically(nameListPath, NameListFileText(list, type)))
        return true;
    // A list left from an earlier archive must not be taken for this one's.
    ::unlink(listPath.c_str());
    ::unlink(nameListPath.c_str());
    return false;
}

}  // namespace tarrabel
