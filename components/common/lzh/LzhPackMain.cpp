// lzh-pack: writes an LZH archive of the files and folders given, stored under the names
// given (folders with everything in them). Used by the LZH benchmark and tests.
//   lzh-pack [-m lh0|lh1|lh5|lh6|lh7|auto] [-b codes-per-block] ARCHIVE PATH...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "lzh/LzhWriter.h"

namespace fs = std::filesystem;
using namespace tarrabel::component::lzh;

namespace {

// Adds one path as an entry named by its normalized generic path, then recurses into folders. It
// returns the number of paths that failed, so one bad path does not stop the rest. lstat describes
// a symbolic link itself, so a link to a folder is not recursed into.
int Add(LzhWriter& writer, Method method, const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "lzh-pack: %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    EntryToAdd entry;
    entry.storedName = path.lexically_normal().generic_string();
    entry.mtime = st.st_mtime;
    // Only the permission, setuid, setgid and sticky bits are passed on; the writer adds the file
    // type bits itself.
    entry.mode = st.st_mode & 07777;
    entry.isFolder = S_ISDIR(st.st_mode);
    // Folders have no data, so only files get a source path for the writer to open.
    if (!entry.isFolder) entry.sourcePath = path.string();
    if (int rc = writer.AddEntry(entry, method)) {
        std::fprintf(stderr, "lzh-pack: %s (%d)\n", writer.error().c_str(), rc);
        return 1;
    }
    int failures = 0;
    // The folder's header is written before its children, and if the folder itself fails its
    // children are skipped.
    if (entry.isFolder)
        for (const auto& child : fs::directory_iterator(path)) failures += Add(writer, method, child.path());
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    static const std::map<std::string, Method> kMethods = {{"lh0", Method::Lh0}, {"lh1", Method::Lh1},
                                                           {"lh5", Method::Lh5}, {"lh6", Method::Lh6},
                                                           {"lh7", Method::Lh7}, {"auto", Method::Auto}};
    // Without -m, -lh5- is used; blockCodes 0 leaves the writer's own block size in place.
    Method method = Method::Lh5;
    std::uint32_t blockCodes = 0;
    int i = 1;
    // Options come in flag and value pairs and must come before the archive name. An unknown flag,
    // or -m with an unknown method, ends option parsing, and that argument is then taken as the
    // archive name.
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (std::strcmp(argv[i], "-m") == 0 && kMethods.count(argv[i + 1])) {
            method = kMethods.at(argv[i + 1]);
        } else if (std::strcmp(argv[i], "-b") == 0) {
            blockCodes = static_cast<std::uint32_t>(std::stoul(argv[i + 1]));
        } else {
            break;
        }
    }
    // At least the archive and one path must remain; exit status 2 means misuse.
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: lzh-pack [-m lh0|lh1|lh5|lh6|lh7|auto] [-b codes] ARCHIVE PATH...\n");
        return 2;
    }
    int fd = ::open(argv[i], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(argv[i]);
        return 1;
    }
    LzhWriter writer(fd);
    if (blockCodes) writer.SetHuffmanBufferSize(blockCodes);
    int failures = 0;
    for (int k = i + 1; k < argc; ++k) failures += Add(writer, method, argv[k]);
    // Finish writes the end marker even when some paths failed; those failures only make the exit
    // status 1.
    if (writer.Finish() != 0 || ::close(fd) != 0) {
        std::fprintf(stderr, "lzh-pack: %s\n", writer.error().c_str());
        return 1;
    }
    return failures ? 1 : 0;
}
