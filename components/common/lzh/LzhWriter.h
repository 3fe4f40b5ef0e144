#pragma once
// Writes LZH archives: level-2 headers with CRC, names in CP932 (the encoding LZH tools
// on Japanese Windows read), folders as "-lhd-" entries, the Unix mode and time, and the
// data stored (-lh0-) or compressed with -lh1-, -lh5-, -lh6- or -lh7-.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarrabel::component::lzh {

// Auto: -lh5-, -lh6- and -lh7- are tried for each file and the smallest result kept (-lh1-
// only when asked for: libarchive cannot decompress it).
enum class Method { Lh0, Lh1, Lh5, Lh6, Lh7, Auto };

struct EntryToAdd {
    std::string storedName;  // UTF-8, folders separated by "/", relative, never absolute or ".."
    bool isFolder = false;
    std::string sourcePath;  // file on disk to read (empty for folders)
    std::int64_t mtime = 0;  // seconds since the epoch
    std::uint32_t mode = 0644;
};

// Called with bytes of source read so far against the total of this entry; returning true cancels.
// Auto reads the source once per method tried; `done` then runs once over the total.
using ProgressFn = std::function<bool(std::uint64_t done, std::uint64_t total)>;

class LzhWriter {
public:
    // Writes from the file's current offset to an open, seekable file the caller owns (a
    // failed entry is cut off again, and each entry's header is completed after its data).
    explicit LzhWriter(int fd);

    // 0, or a TARRABEL_ERROR_* code with a Japanese text in error(). On failure nothing of
    // this entry stays in the file, so further entries and Finish() still make a sound archive:
    //   TARRABEL_ERROR_OPEN         the source cannot be opened or read
    //   TARRABEL_ERROR_UNSUPPORTED  a name CP932 cannot hold exactly, or a file of 4 GiB or more
    //   TARRABEL_ERROR_UNSAFE       an absolute stored name, or one with "..", "." or empty parts
    //   TARRABEL_ERROR_WRITE        the archive cannot be written (full disk, ...)
    //   TARRABEL_ERROR_CANCELLED    progress returned true
    int AddEntry(const EntryToAdd& entry, Method method, const ProgressFn& progress = {});

    // Copies entries of an existing LZH archive byte for byte (headers and compressed data, no
    // recompression) for which keep(storedName) is true; returns the stored names copied.
    // Names are as ListStoredNames gives them. TARRABEL_ERROR_OPEN or _DAMAGED for an
    // unreadable or damaged archive (then nothing of it stays in the file), _WRITE.
    int CopyEntriesFrom(const std::string& archivePath, const std::function<bool(const std::string&)>& keep,
                        std::vector<std::string>* copied = nullptr);

    int Finish();  // writes the end marker
    const std::string& error() const { return error_; }

    // Codes per Huffman block of -lh5-/-lh6-/-lh7- (an LZH tool's "Huffman buffer size",
    // 16384 unless set); clamped to 4096..65535.
    void SetHuffmanBufferSize(std::uint32_t codes) { blockCodes_ = codes; }

    // The method of the last entry written ("-lh5-", ...): compression that does not
    // shrink a file, and Auto, end up with another method than asked.
    const std::string& lastMethod() const { return lastMethod_; }

private:
    int Fail(int code, std::string text);
    int CutBack(std::int64_t offset, int code, std::string text);
    int WriteFile(const EntryToAdd& entry, const std::string& folderCp932, const std::string& fileCp932, Method method,
                  const ProgressFn& progress);
    bool WriteAll(const void* data, std::size_t size);

    int fd_;
    std::string error_;
    std::string lastMethod_;
    std::uint32_t blockCodes_ = 16384;
    bool broken_ = false;
};

// One entry of an existing LZH archive (levels 0 to 3).
struct StoredEntry {
    std::string name;  // UTF-8, "/"-separated, folders without a trailing "/"
    bool isFolder = false;
    std::string method;  // "-lh5-", ...
    std::int64_t mtime = 0;
    std::uint64_t originalSize = 0;
    std::uint64_t offset = 0;  // where its header starts
    std::uint64_t length = 0;  // header and data
};

// The entries of an existing archive, in order. 0, or TARRABEL_ERROR_OPEN / _DAMAGED with a text.
int ListStoredEntries(const std::string& archivePath, std::vector<StoredEntry>& entries, std::string& error);
// The stored names of an existing archive, in order (for update/delete decisions).
int ListStoredNames(const std::string& archivePath, std::vector<std::string>& names, std::string& error);

}  // namespace tarrabel::component::lzh
