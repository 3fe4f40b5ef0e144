/*
 * Writes LZH archives entry by entry to a file descriptor, and lists the entries of existing
 * archives. Each added file first gets a level-2 header with zero sizes, and its data is
 * compressed straight after it. Once the sizes and CRC are known, a header of the same length is
 * rewritten in place with pwrite. A failed entry is truncated away, so the archive always ends
 * after its last whole entry. ListStoredEntries walks level-0 to level-3 headers to find each
 * entry's byte range, which CopyEntriesFrom copies unchanged into the archive being written, and
 * Finish writes the zero byte that ends it.
 */
#include "lzh/LzhWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "EntryNames.h"
#include "config/TextEncoding.h"
#include "lzh/LzhEncoder.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component::lzh {

namespace {

// Ends each part of the folder name; JoinStoredName turns it back into '/' when reading.
constexpr std::uint8_t kDirectorySeparator = 0xFF;  // in the level-2 folder header
// Upper bound of each read and of the buffers used when storing or copying data.
constexpr std::size_t kIoChunk = 256 * 1024;

// Little-endian, as every numeric field of an LZH header is.
void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
unsigned Get16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | (static_cast<std::uint32_t>(Get16(p + 2)) << 16); }

std::string SystemError(int error) { return std::strerror(error); }

// The stored name split into CP932 folder and file parts, each checked on its own.
struct EncodedName {
    std::string folder;  // parts each followed by 0xFF; empty at the top
    std::string file;    // empty for a folder entry
};

// Fields of the fixed part of a header. The defaults describe a stored, empty entry, which serves
// as the placeholder written before a file's data.
struct HeaderFields {
    const char* method = "-lh0-";
    std::uint32_t packedSize = 0;
    std::uint32_t originalSize = 0;
    std::uint32_t mtime = 0;
    std::uint16_t crc = 0;
    std::uint16_t mode = 0;
};

// A level-2 header: the fixed part, then extended headers (header CRC, file name, folder
// name, code page, Unix mode, Unix time), each preceded by its size.
std::vector<std::uint8_t> BuildLevel2Header(const HeaderFields& f, const EncodedName& name) {
    std::vector<std::uint8_t> h;
    Put16(h, 0);  // total size, filled in below
    // The method id is exactly five characters, e.g. "-lh5-", with no terminating zero.
    for (int i = 0; i < 5; ++i) h.push_back(static_cast<std::uint8_t>(f.method[i]));
    Put32(h, f.packedSize);
    Put32(h, f.originalSize);
    Put32(h, f.mtime);
    h.push_back(0x20);  // reserved in level 2; LZH tools write the archive attribute
    h.push_back(2);     // header level
    Put16(h, f.crc);
    h.push_back('U');   // made on Unix: the mode header below applies
    // Each extended header's size counts its 2-byte size field and its type byte as well as the
    // data, hence data size + 3. For example, the 2-byte CRC header has size 5.
    auto extended = [&h](std::uint8_t type, const std::string& data) {
        Put16(h, static_cast<unsigned>(data.size() + 3));
        h.push_back(type);
        h.insert(h.end(), data.begin(), data.end());
    };
    // Offset of the CRC header's data, which lies past that header's 2-byte size and 1-byte type.
    std::size_t crcAt = h.size() + 3;
    // The CRC stays zero while the CRC of the whole header is computed, and is filled in
    // afterwards. ListStoredEntries zeroes the same two bytes to check it.
    extended(0x00, std::string(2, '\0'));
    // The file-name header is written even when empty, as it is for a folder entry.
    extended(0x01, name.file);
    if (!name.folder.empty()) extended(0x02, name.folder);
    // Code page 932, as LZH tools on Japanese Windows mark their names: readers that
    // convert names (libarchive) then know the encoding without being told.
    extended(0x46, std::string{static_cast<char>(932 & 0xFF), static_cast<char>(932 >> 8), 0, 0});
    extended(0x50, std::string{static_cast<char>(f.mode & 0xFF), static_cast<char>(f.mode >> 8)});
    // Same 32-bit Unix time as in the fixed part, little-endian.
    std::string time(4, '\0');
    for (int i = 0; i < 4; ++i) time[i] = static_cast<char>(f.mtime >> (8 * i));
    extended(0x54, time);
    Put16(h, 0);  // no further extended header
    // A first byte of 0 would read as the end of the archive: LZH tools pad such a header.
    if ((h.size() & 0xFF) == 0) h.push_back(0);
    // The total size covers the whole header, including its own two bytes. It is set before the
    // CRC is computed, so the CRC covers it.
    h[0] = static_cast<std::uint8_t>(h.size());
    h[1] = static_cast<std::uint8_t>(h.size() >> 8);
    std::uint16_t crc = UpdateCrc16(0, h.data(), h.size());
    h[crcAt] = static_cast<std::uint8_t>(crc);
    h[crcAt + 1] = static_cast<std::uint8_t>(crc >> 8);
    return h;
}

// Feeds the file being compressed to an encoder. It keeps the CRC-16 and byte count of the current
// pass and reports progress across all passes; a progress callback that returns true cancels.
class FileSource : public ByteSource {
public:
    FileSource(int fd, const ProgressFn& progress, std::uint64_t total) : fd_(fd), progress_(progress), total_(total) {}
    // Retries on EINTR and reads at most kIoChunk, so progress is reported at least every 256 KiB.
    bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
        got = 0;
        ssize_t n;
        do {
            n = ::read(fd_, buffer, std::min(capacity, kIoChunk));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            readError_ = errno;
            return false;
        }
        got = static_cast<std::size_t>(n);
        crc_ = UpdateCrc16(crc_, buffer, got);
        bytes_ += got;
        // Progress is the bytes of earlier passes plus this pass, capped at the total because the
        // file may grow while it is read. Example: a 1000-byte file in Auto mode has a total of
        // 3000, and 200 bytes into the second pass, done is 1200.
        if (progress_ && progress_(std::min(passBase_ + bytes_, total_), total_)) {
            cancelled_ = true;
            return false;
        }
        return true;
    }
    // Back to the start for one more pass; `done` goes on from where the last pass ended.
    bool Rewind() {
        // Folding the finished pass into passBase_ keeps progress rising. The CRC and byte count
        // start again because each pass must see the whole file.
        passBase_ = std::min(passBase_ + bytes_, total_);
        bytes_ = 0;
        crc_ = 0;
        return ::lseek(fd_, 0, SEEK_SET) == 0;
    }
    std::uint16_t crc() const { return crc_; }
    std::uint64_t bytes() const { return bytes_; }
    bool cancelled() const { return cancelled_; }
    int readError() const { return readError_; }

private:
    int fd_;
    // Held by reference, so the callback given to WriteFile must outlive this source.
    const ProgressFn& progress_;
    std::uint64_t total_;
    std::uint64_t passBase_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint16_t crc_ = 0;
    bool cancelled_ = false;
    int readError_ = 0;
};

// Discards the data and only counts it, to measure a trial method's compressed size without
// writing.
class CountingSink : public ByteSink {
public:
    bool Write(const std::uint8_t*, std::size_t size) override {
        count_ += size;
        return true;
    }
    std::uint64_t count() const { return count_; }

private:
    std::uint64_t count_ = 0;
};

// Loops over partial writes. A write of zero bytes is reported as ENOSPC, so the loop cannot spin.
bool WriteFully(int fd, const void* data, std::size_t size, int& error) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Counts only bytes fully written, which gives the packed size of the entry's data.
class FileSink : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (!WriteFully(fd_, data, size, error_)) return false;
        count_ += size;
        return true;
    }
    std::uint64_t count() const { return count_; }
    int error() const { return error_; }

private:
    int fd_;
    std::uint64_t count_ = 0;
    int error_ = 0;
};

// Auto and Lh0 both map to stored. WriteFile replaces Auto with a concrete method before the id is
// taken.
const char* MethodId(Method m) {
    switch (m) {
        case Method::Lh1: return "-lh1-";
        case Method::Lh5: return "-lh5-";
        case Method::Lh6: return "-lh6-";
        case Method::Lh7: return "-lh7-";
        default: return "-lh0-";
    }
}

// Passes each method's dictionary bits to its encoder; any other method copies the data as it is.
EncodeStatus Encode(Method m, ByteSource& source, ByteSink& sink, std::size_t blockCodes) {
    switch (m) {
        case Method::Lh1: return EncodeLh1(source, sink);
        case Method::Lh5: return EncodeStaticHuffman(13, source, sink, blockCodes);
        case Method::Lh6: return EncodeStaticHuffman(15, source, sink, blockCodes);
        case Method::Lh7: return EncodeStaticHuffman(16, source, sink, blockCodes);
        default: break;
    }
    // Stored: the bytes as they are.
    std::vector<std::uint8_t> buffer(kIoChunk);
    for (;;) {
        std::size_t got = 0;
        if (!source.Read(buffer.data(), buffer.size(), got)) return EncodeStatus::SourceFailed;
        if (got == 0) return EncodeStatus::Ok;
        if (!sink.Write(buffer.data(), got)) return EncodeStatus::SinkFailed;
    }
}

// Wraps a name in corner brackets for the error texts.
std::string Quote(const std::string& name) { return "「" + name + "」"; }

// Splits and checks a stored name; 0 or an error code with its text.
int EncodeStoredName(const std::string& storedName, bool isFolder, EncodedName& encoded, std::string& error) {
    std::vector<std::string> parts;
    // Empty names and absolute paths are refused before splitting.
    bool unsafe = storedName.empty() || storedName.front() == '/';
    std::size_t start = 0;
    // Splits at '/' and also takes the part after the last slash; start may reach size so that a
    // trailing empty part is examined. Example: file "a/" gives "a", then an empty part, and is
    // refused. Folder "docs/" stops after "docs" because of its trailing slash.
    while (!unsafe && start <= storedName.size()) {
        std::size_t end = storedName.find('/', start);
        if (end == std::string::npos) end = storedName.size();
        std::string part = storedName.substr(start, end - start);
        // A folder may be named with its trailing "/".
        bool trailing = end == storedName.size() - 1 && isFolder && end + 1 == storedName.size();
        // Empty parts (as in "a//b"), "." and ".." are refused, so the stored names cannot point
        // outside the archive's own folder.
        if (part.empty() || part == "." || part == "..") unsafe = true;
        parts.push_back(std::move(part));
        start = end + 1;
        if (trailing) break;
    }
    if (unsafe) {
        error = Quote(storedName) + " は書庫の中の名前に使えません（絶対パスや「..」「.」、空の部分を含みます）。";
        return TARRABEL_ERROR_UNSAFE;
    }
    encoded = {};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string cp932;
        // "\" is a folder separator to LZH tools on Windows; kept, it would split the name.
        if (parts[i].find('\\') != std::string::npos || !Utf8ToCp932Exactly(parts[i], cp932)) {
            error = Quote(storedName) +
                    " の名前には CP932（Shift_JIS）で表せない文字があるため、LZH 書庫に入れられません。"
                    "名前を変えてから入れてください。";
            return TARRABEL_ERROR_UNSUPPORTED;
        }
        // Every part but the last goes into the folder name, and a folder entry puts its last part
        // there too, leaving the file name empty. Each part is followed by 0xFF; for example,
        // "a/b/c.txt" becomes folder "a", 0xFF, "b", 0xFF and file "c.txt".
        if (i + 1 < parts.size() || isFolder)
            encoded.folder += cp932 + static_cast<char>(kDirectorySeparator);
        else
            encoded.file = cp932;
    }
    // Keeps the whole level-2 header, whose size field is 16 bits, below 65535 bytes with room
    // left for the other fields.
    if (encoded.folder.size() + encoded.file.size() > 60000) {
        error = Quote(storedName) + " の名前が長すぎるため、LZH 書庫に入れられません。";
        return TARRABEL_ERROR_UNSUPPORTED;
    }
    return 0;
}

// The header holds an unsigned 32-bit time: times before 1970 become 0, and later times beyond
// that range become its maximum.
std::uint32_t ClampTime(std::int64_t t) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(t, 0, 0xFFFFFFFFll));
}

}  // namespace

LzhWriter::LzhWriter(int fd) : fd_(fd) {}

// Keeps the text for error() and passes the code through, so callers can write return Fail(...).
int LzhWriter::Fail(int code, std::string text) {
    error_ = std::move(text);
    return code;
}

// Removes what a failed entry left behind, so the archive ends after the last whole entry.
int LzhWriter::CutBack(std::int64_t offset, int code, std::string text) {
    // If truncating fails, the archive's end is unknown, so broken_ refuses every later AddEntry,
    // CopyEntriesFrom and Finish.
    if (::ftruncate(fd_, offset) != 0 || ::lseek(fd_, offset, SEEK_SET) != offset) {
        broken_ = true;
        int e = errno;
        return Fail(TARRABEL_ERROR_WRITE, text + "（書きかけの部分を取り除けません: " + SystemError(e) + "）");
    }
    return Fail(code, std::move(text));
}

bool LzhWriter::WriteAll(const void* data, std::size_t size) {
    int error = 0;
    if (WriteFully(fd_, data, size, error)) return true;
    error_ = "書庫に書き込めません（" + SystemError(error) + "）。";
    return false;
}

// Clears the error and last method first, so after the call they describe only this call.
int LzhWriter::AddEntry(const EntryToAdd& entry, Method method, const ProgressFn& progress) {
    error_.clear();
    lastMethod_.clear();
    if (broken_) return Fail(TARRABEL_ERROR_WRITE, "書庫への書き込みは、前の失敗のため続けられません。");
    EncodedName name;
    int code = EncodeStoredName(entry.storedName, entry.isFolder, name, error_);
    if (code != 0) return code;
    if (!entry.isFolder) return WriteFile(entry, name.folder, name.file, method, progress);

    // Where the folder header starts, so CutBack can remove it.
    off_t start = ::lseek(fd_, 0, SEEK_CUR);
    if (start < 0) return Fail(TARRABEL_ERROR_WRITE, "書庫に書き込めません（" + SystemError(errno) + "）。");
    HeaderFields fields;
    fields.method = "-lhd-";
    fields.mtime = ClampTime(entry.mtime);
    // A folder that can be read can be entered.
    std::uint32_t perms = entry.mode & 07777;
    // Each read bit gains the matching execute bit, since 0444 >> 2 is 0111. Example: mode 0640
    // becomes 0750.
    perms |= (perms & 0444) >> 2;
    fields.mode = static_cast<std::uint16_t>(S_IFDIR | perms);
    auto header = BuildLevel2Header(fields, name);
    if (!WriteAll(header.data(), header.size())) return CutBack(start, TARRABEL_ERROR_WRITE, error_);
    // lastMethod_ is set only once the entry is wholly written.
    lastMethod_ = fields.method;
    return 0;
}

int LzhWriter::WriteFile(const EntryToAdd& entry, const std::string& folderCp932, const std::string& fileCp932,
                         Method method, const ProgressFn& progress) {
    const EncodedName name{folderCp932, fileCp932};
    int source = ::open(entry.sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return Fail(TARRABEL_ERROR_OPEN, Quote(entry.sourcePath) + " を開けません（" + SystemError(errno) + "）。");
    // Closes the source descriptor on every return path.
    std::unique_ptr<int, void (*)(int*)> closer(&source, [](int* fd) { ::close(*fd); });
    struct stat st{};
    // Anything but a regular file is refused, checked on the descriptor that was opened.
    if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode))
        return Fail(TARRABEL_ERROR_OPEN, Quote(entry.sourcePath) + " は通常のファイルではないため読めません。");
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // The header's size fields are 32 bits.
    if (size > 0xFFFFFFFFull)
        return Fail(TARRABEL_ERROR_UNSUPPORTED, Quote(entry.storedName) + " は 4 GiB 以上あるため、LZH 書庫に入れられません。");

    off_t start = ::lseek(fd_, 0, SEEK_CUR);
    if (start < 0) return Fail(TARRABEL_ERROR_WRITE, "書庫に書き込めません（" + SystemError(errno) + "）。");
    HeaderFields fields;
    fields.mtime = ClampTime(entry.mtime);
    fields.mode = static_cast<std::uint16_t>(S_IFREG | (entry.mode & 07777));
    // The header's length depends on the name only: a placeholder now, the real one after the data.
    auto header = BuildLevel2Header(fields, name);
    if (!WriteAll(header.data(), header.size())) return CutBack(start, TARRABEL_ERROR_WRITE, error_);
    const off_t dataStart = start + static_cast<off_t>(header.size());

    std::vector<Method> trials;  // measured only; the last candidate is written at once
    Method chosen = method;
    // In Auto mode, -lh7- is written straight away and -lh5- and -lh6- are only measured, so at
    // most one extra write of the data follows.
    if (method == Method::Auto) {
        // -lh1- is left out: libarchive, the reader of this program's own LZH component,
        // cannot decompress it, and it is never far below -lh5-.
        trials = {Method::Lh5, Method::Lh6};
        chosen = Method::Lh7;
    }
    // The progress total counts one pass for each trial plus the written pass. Example: Auto on a
    // 10 MiB file reports progress out of 30 MiB; a later fallback pass is held at the total by
    // the cap.
    FileSource input(source, progress, size * (trials.size() + 1));
    // Tells a cancel apart from a read error; both remove the partial entry.
    auto sourceFailure = [&]() {
        if (input.cancelled()) return CutBack(start, TARRABEL_ERROR_CANCELLED, "キャンセルされました。");
        return CutBack(start, TARRABEL_ERROR_OPEN,
                       Quote(entry.sourcePath) + " を読めません（" + SystemError(input.readError()) + "）。");
    };
    std::uint64_t bestTrialSize = UINT64_MAX;
    Method bestTrial = Method::Lh0;
    for (Method m : trials) {
        CountingSink counter;
        if (Encode(m, input, counter, blockCodes_) != EncodeStatus::Ok) return sourceFailure();
        // Only a strictly smaller size wins, so on a tie the earlier trial, -lh5-, is kept.
        if (counter.count() < bestTrialSize) {
            bestTrialSize = counter.count();
            bestTrial = m;
        }
        if (!input.Rewind()) return sourceFailure();
    }

    auto writeData = [&](Method m, FileSink& sink) {
        EncodeStatus status = Encode(m, input, sink, blockCodes_);
        if (status == EncodeStatus::SourceFailed) return sourceFailure();
        if (status == EncodeStatus::SinkFailed)
            return CutBack(start, TARRABEL_ERROR_WRITE, "書庫に書き込めません（" + SystemError(sink.error()) + "）。");
        return 0;
    };
    // Rewinds the input and truncates the archive back to the end of the placeholder header, so
    // the next attempt at the data starts from there while the header stays.
    auto restart = [&]() {
        return input.Rewind() && ::ftruncate(fd_, dataStart) == 0 && ::lseek(fd_, dataStart, SEEK_SET) == dataStart;
    };
    // A new FileSink for each attempt, so its count is the size of that attempt alone.
    auto sink = std::make_unique<FileSink>(fd_);
    if (int rc = writeData(chosen, *sink)) return rc;
    // When a measured trial came out smaller than what was written, the data is encoded again with
    // that method in place of the first attempt.
    if (bestTrialSize < sink->count()) {
        if (!restart()) return CutBack(start, TARRABEL_ERROR_WRITE, "書庫に書き込めません（" + SystemError(errno) + "）。");
        chosen = bestTrial;
        sink = std::make_unique<FileSink>(fd_);
        if (int rc = writeData(chosen, *sink)) return rc;
    }
    // Compression that does not shrink the file is dropped for storing it as it is, as LZH
    // tools do: the archive never grows past its contents, and readers copy stored data fastest.
    if (chosen != Method::Lh0 && sink->count() >= input.bytes()) {
        if (!restart()) return CutBack(start, TARRABEL_ERROR_WRITE, "書庫に書き込めません（" + SystemError(errno) + "）。");
        chosen = Method::Lh0;
        sink = std::make_unique<FileSink>(fd_);
        if (int rc = writeData(chosen, *sink)) return rc;
    }
    if (input.bytes() > 0xFFFFFFFFull)  // grew while being read
        return CutBack(start, TARRABEL_ERROR_UNSUPPORTED,
                       Quote(entry.storedName) + " は 4 GiB 以上あるため、LZH 書庫に入れられません。");

    // The header is rebuilt with the same name, so its length equals the placeholder's and the
    // data after it is not disturbed.
    fields.method = MethodId(chosen);
    fields.packedSize = static_cast<std::uint32_t>(sink->count());
    fields.originalSize = static_cast<std::uint32_t>(input.bytes());
    fields.crc = input.crc();
    header = BuildLevel2Header(fields, name);
    // pwrite leaves the file position after the data, so the next entry follows it.
    if (::pwrite(fd_, header.data(), header.size(), start) != static_cast<ssize_t>(header.size()))
        return CutBack(start, TARRABEL_ERROR_WRITE, "書庫に書き込めません（" + SystemError(errno) + "）。");
    lastMethod_ = fields.method;
    return 0;
}

// Appends entries of another archive byte for byte, header and data. It keeps the entries that
// keep accepts, or all of them when keep is empty, and gives their names through copied on
// success.
int LzhWriter::CopyEntriesFrom(const std::string& archivePath, const std::function<bool(const std::string&)>& keep,
                               std::vector<std::string>* copied) {
    error_.clear();
    if (broken_) return Fail(TARRABEL_ERROR_WRITE, "書庫への書き込みは、前の失敗のため続けられません。");
    std::vector<StoredEntry> entries;
    // The whole list is read and checked first, so a damaged source archive is refused before
    // anything is written.
    if (int rc = ListStoredEntries(archivePath, entries, error_)) return rc;
    // On a failed read or write, everything this call copied is removed, not only the current
    // entry.
    off_t start = ::lseek(fd_, 0, SEEK_CUR);
    if (start < 0) return Fail(TARRABEL_ERROR_WRITE, "書庫に書き込めません（" + SystemError(errno) + "）。");
    int in = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(TARRABEL_ERROR_OPEN, Quote(archivePath) + " を開けません（" + SystemError(errno) + "）。");
    std::unique_ptr<int, void (*)(int*)> closer(&in, [](int* fd) { ::close(*fd); });
    std::vector<std::uint8_t> buffer(kIoChunk);
    std::vector<std::string> names;
    for (const auto& e : entries) {
        if (keep && !keep(e.name)) continue;
        std::uint64_t done = 0;
        while (done < e.length) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), e.length - done));
            // pread reads at absolute offsets without moving a file position. A result of 0 means
            // the source is shorter than its headers said.
            ssize_t n = ::pread(in, buffer.data(), want, static_cast<off_t>(e.offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                return CutBack(start, TARRABEL_ERROR_DAMAGED, Quote(archivePath) + " を読めません（途中で終わっています）。");
            if (!WriteAll(buffer.data(), static_cast<std::size_t>(n))) return CutBack(start, TARRABEL_ERROR_WRITE, error_);
            done += static_cast<std::uint64_t>(n);
        }
        names.push_back(e.name);
    }
    if (copied) *copied = std::move(names);
    return 0;
}

// The end marker is a single zero byte; the descriptor is left open.
int LzhWriter::Finish() {
    error_.clear();
    if (broken_) return Fail(TARRABEL_ERROR_WRITE, "書庫への書き込みは、前の失敗のため続けられません。");
    const std::uint8_t end = 0;
    return WriteAll(&end, 1) ? 0 : TARRABEL_ERROR_WRITE;
}

namespace {

// DOS date and time (local time) of level-0 and level-1 headers.
std::int64_t DosTimeToUnix(std::uint32_t dos) {
    std::tm tm{};
    // DOS time holds seconds in 2-second units in bits 0–4, minutes in bits 5–10 and hours in bits
    // 11–15. The high half holds the day, the month 1–12 and the years since 1980; tm_year counts
    // from 1900, hence +80. Example: 0x00210000 is 1 January 1980, 00:00:00.
    tm.tm_sec = static_cast<int>((dos & 0x1F) * 2);
    tm.tm_min = static_cast<int>((dos >> 5) & 0x3F);
    tm.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
    tm.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
    tm.tm_mon = static_cast<int>(((dos >> 21) & 0x0F)) - 1;
    tm.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
    // Lets mktime decide whether daylight saving applies to the local time.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

// Reads whole byte ranges at given offsets; the size is measured once, when the file is opened.
class ArchiveFile {
public:
    explicit ArchiveFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
        if (file_ && std::fseek(file_, 0, SEEK_END) == 0) size_ = static_cast<std::uint64_t>(ftello(file_));
    }
    ~ArchiveFile() {
        if (file_) std::fclose(file_);
    }
    bool ok() const { return file_ != nullptr; }
    std::uint64_t size() const { return size_; }
    bool ReadAt(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& out) {
        out.resize(count);
        // A range past the measured end fails without reading, so a truncated archive shows up as
        // damaged.
        if (offset + count > size_ || fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
        return std::fread(out.data(), 1, count, file_) == count;
    }

private:
    std::FILE* file_;
    std::uint64_t size_ = 0;
};

// Values taken from extended headers. -1 and haveFile false mean absent, so the base header's
// values stay in use.
struct ExtendedNames {
    std::string file;
    std::string folder;
    bool haveFile = false;
    std::int64_t mtime = -1;
    int unixMode = -1;
    std::size_t crcAt = 0;  // where the header CRC is, 0 when there is none
};

// Unknown types, and time or mode headers that are too short, are ignored. A later header of the
// same type overwrites an earlier one.
void ApplyExtendedHeader(std::uint8_t type, const std::uint8_t* data, std::size_t size, ExtendedNames& names) {
    if (type == 0x01) {
        names.file.assign(reinterpret_cast<const char*>(data), size);
        names.haveFile = true;
    } else if (type == 0x02) {
        names.folder.assign(reinterpret_cast<const char*>(data), size);
    } else if (type == 0x54 && size >= 4) {
        names.mtime = Get32(data);
    } else if (type == 0x50 && size >= 2) {
        names.unixMode = static_cast<int>(Get16(data));
    }
}

// Reads the chain of extended headers of a level-2 or level-3 header `h` from `at` (the first
// size field); sizes are `sizeBytes` wide. False when the chain runs past `limit`.
bool ReadExtendedHeaders(const std::uint8_t* h, std::size_t at, std::size_t limit, int sizeBytes,
                         ExtendedNames& names) {
    auto sizeAt = [&](std::size_t p) -> std::size_t { return sizeBytes == 2 ? Get16(h + p) : Get32(h + p); };
    std::size_t next = sizeAt(at);
    std::size_t pos = at + sizeBytes;
    while (next != 0) {
        // Each header is read as its type byte, its data and then the size of the next header, so
        // a size must cover at least the type byte and that size field.
        if (next < static_cast<std::size_t>(1 + sizeBytes) || pos + next > limit) return false;
        std::size_t dataSize = next - 1 - sizeBytes;
        // Records where the header CRC's data starts when a CRC header is present.
        if (h[pos] == 0x00 && dataSize >= 2) names.crcAt = pos + 1;
        ApplyExtendedHeader(h[pos], h + pos + 1, dataSize, names);
        pos += next;
        next = sizeAt(pos - sizeBytes);
    }
    return true;
}

// 0xFF, '\\' and '/' all count as a folder separator at the end of the folder name; one is added
// only when none is there. 0xFF then becomes '/', and trailing slashes are dropped, so folder
// names read like file names.
std::string JoinStoredName(std::string folder, const std::string& file) {
    if (!folder.empty() && static_cast<std::uint8_t>(folder.back()) != kDirectorySeparator && folder.back() != '\\' &&
        folder.back() != '/')
        folder += '/';
    std::string raw = folder + file;
    for (char& c : raw)
        if (static_cast<std::uint8_t>(c) == kDirectorySeparator) c = '/';
    std::string name = DecodeEntryName(raw, true);
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

}  // namespace

// Walks the headers from offset 0, taking each entry's range as its header plus its data, until
// the zero end byte or the end of the file. Any bad header empties the list and the error names
// its offset.
int ListStoredEntries(const std::string& archivePath, std::vector<StoredEntry>& entries, std::string& error) {
    entries.clear();
    ArchiveFile file(archivePath);
    if (!file.ok()) {
        error = Quote(archivePath) + " を開けません（" + SystemError(errno) + "）。";
        return TARRABEL_ERROR_OPEN;
    }
    auto damaged = [&](std::uint64_t offset) {
        error = Quote(archivePath) + " は壊れています（" + std::to_string(offset) + " バイト目の見出しを読めません）。";
        entries.clear();
        return TARRABEL_ERROR_DAMAGED;
    };
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> h;
    while (offset < file.size()) {
        if (!file.ReadAt(offset, 1, h)) return damaged(offset);
        if (h[0] == 0) break;  // end marker
        // 24 bytes cover the common fields: header size at 0, method at 2–6, packed size at 7,
        // original size at 11, time at 15 and level at 20.
        if (!file.ReadAt(offset, 24, h)) return damaged(offset);
        // A method id has '-' at both of its ends.
        if (h[2] != '-' || h[6] != '-') return damaged(offset);
        StoredEntry e;
        e.method.assign(reinterpret_cast<const char*>(h.data() + 2), 5);
        e.isFolder = e.method == "-lhd-";
        e.offset = offset;
        std::uint64_t packed = Get32(h.data() + 7);
        e.originalSize = Get32(h.data() + 11);
        int level = h[20];
        ExtendedNames names;
        std::uint64_t headerLength = 0;
        std::uint64_t dataLength = packed;
        std::string rawName;
        if (level == 0 || level == 1) {
            // Levels 0 and 1 keep the size of the rest of the header in byte 0; 2 more bytes count
            // bytes 0 and 1 themselves.
            headerLength = static_cast<std::uint64_t>(h[0]) + 2;
            if (headerLength < 24 || !file.ReadAt(offset, static_cast<std::size_t>(headerLength), h)) return damaged(offset);
            std::size_t nameLength = h[21];
            // The name's length is at byte 21, and the name follows from byte 22.
            if (22 + nameLength > headerLength) return damaged(offset);
            rawName.assign(reinterpret_cast<const char*>(h.data() + 22), nameLength);
            e.mtime = DosTimeToUnix(Get32(h.data() + 15));
            if (level == 1) {
                // The extended headers follow the base header and count in the packed size.
                std::uint64_t extAt = offset + headerLength;
                // The base header ends with the 16-bit size of the first extended header.
                unsigned next = Get16(h.data() + headerLength - 2);
                std::vector<std::uint8_t> ext;
                std::uint64_t extTotal = 0;
                while (next != 0) {
                    if (next < 3 || !file.ReadAt(extAt, next, ext)) return damaged(offset);
                    ApplyExtendedHeader(ext[0], ext.data() + 1, next - 3, names);
                    extAt += next;
                    extTotal += next;
                    next = Get16(ext.data() + next - 2);
                }
                // A level-1 packed size includes its extended headers, so the data is what remains
                // after them.
                if (extTotal > packed) return damaged(offset);
                headerLength += extTotal;
                dataLength = packed - extTotal;
            }
        } else if (level == 2) {
            // Level 2 keeps the total size of the header in its first two bytes; its extended
            // headers begin at 24.
            headerLength = Get16(h.data());
            if (headerLength < 26 || !file.ReadAt(offset, static_cast<std::size_t>(headerLength), h)) return damaged(offset);
            if (!ReadExtendedHeaders(h.data(), 24, static_cast<std::size_t>(headerLength), 2, names))
                return damaged(offset);
            if (names.crcAt != 0) {
                unsigned stored = Get16(h.data() + names.crcAt);
                // The CRC is computed with its own field zeroed, as BuildLevel2Header computed it.
                h[names.crcAt] = h[names.crcAt + 1] = 0;
                if (UpdateCrc16(0, h.data(), h.size()) != stored) return damaged(offset);
            }
            // Levels 2 and 3 hold Unix time directly in the fixed part.
            e.mtime = Get32(h.data() + 15);
        } else if (level == 3) {
            if (!file.ReadAt(offset, 32, h)) return damaged(offset);
            headerLength = Get32(h.data() + 24);
            // Level 3 keeps a 32-bit header size at offset 24 and uses 32-bit extended-header
            // sizes. Headers larger than 16 MiB are refused rather than read.
            if (headerLength < 32 || headerLength > (1u << 24) ||
                !file.ReadAt(offset, static_cast<std::size_t>(headerLength), h))
                return damaged(offset);
            if (!ReadExtendedHeaders(h.data(), 28, static_cast<std::size_t>(headerLength), 4, names))
                return damaged(offset);
            e.mtime = Get32(h.data() + 15);
        } else {
            return damaged(offset);
        }
        // The Unix-time extended header replaces only the DOS time of levels 0 and 1.
        if (names.mtime >= 0 && level < 2) e.mtime = names.mtime;
        // A file-name extended header takes precedence over the name in the base header.
        e.name = JoinStoredName(names.folder, names.haveFile ? names.file : rawName);
        // Unix LZH tools store a link as a "-lhd-" entry named "name|target".
        if (e.isFolder && e.name.find('|') != std::string::npos) {
            e.name.erase(e.name.find('|'));
            e.isFolder = false;
        }
        // An entry whose Unix mode marks a symbolic link is never a folder.
        if (names.unixMode >= 0 && (names.unixMode & S_IFMT) == S_IFLNK) e.isFolder = false;
        e.length = headerLength + dataLength;
        // An entry that reaches past the end of the file makes the whole archive damaged.
        if (e.offset + e.length > file.size()) return damaged(offset);
        entries.push_back(std::move(e));
        offset += headerLength + dataLength;
    }
    return 0;
}

// On failure the list of names is empty, since ListStoredEntries clears its entries on each error.
int ListStoredNames(const std::string& archivePath, std::vector<std::string>& names, std::string& error) {
    std::vector<StoredEntry> entries;
    names.clear();
    int rc = ListStoredEntries(archivePath, entries, error);
    for (auto& e : entries) names.push_back(std::move(e.name));
    return rc;
}

}  // namespace tarrabel::component::lzh
