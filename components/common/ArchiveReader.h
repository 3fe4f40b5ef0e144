#pragma once
// One pass over an archive with libarchive, limited to a component's formats,
// with names decoded the same way for extraction and listing.
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CompressedStream.h"
#include "Component.h"
#include "EntryNames.h"
#include "ZipHeaders.h"

namespace tarrabel::component {


// libarchive converts names through the calling thread's locale; a UTF-8 locale
// keeps UTF-8 names intact and leaves unmarked bytes raw for us to decode,
// whatever locale the program or a test runs in. Held by every entry point.
class Utf8LocaleScope {
public:
    Utf8LocaleScope();
    ~Utf8LocaleScope();
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    locale_t previous_ = nullptr;
};

enum class OpenStatus { Ok, Missing, NotArchive, Damaged };
enum class Step { Entry, End, Error };

// An entry's name as shown and as written.
struct EntryName {
    std::string display;  // UTF-8, "/" separators, folders end with "/"
    EntryPath path;
};

class ArchiveReader {
public:
    using PassphraseCallback = const char* (*)(struct archive*, void*);

    ArchiveReader(const ComponentDescriptor& component, std::string path);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Before Open: called with the bytes of the file read so far each time a block
    // is read; returning false stops the reading, which then fails. Lets a walk
    // through a compressed stream report progress and be cancelled.
    using ReadObserver = bool (*)(void* data, uint64_t bytesRead, uint64_t fileSize);
    void SetReadObserver(ReadObserver observer, void* data) {
        observer_ = observer;
        observerData_ = data;
    }

    // Before Open: hold each ZIP entry's local header against the central directory
    // (see EntryProblem). Extraction asks for it; walks that only list do not.
    void CheckZipHeaders() { checkZipHeaders_ = true; }

    // Before Open: where passwords for encrypted entries come from.
    void SetPassphraseCallback(PassphraseCallback callback, void* data);
    void AddPassphrase(const std::string& passphrase);

    // Opens the file and reads the first header: only a readable archive of
    // the component's formats is Ok. Walks that only read headers pass a small
    // block: a seeking reader then reads little more than each header.
    static constexpr size_t kExtractBlockSize = 128 * 1024;
    static constexpr size_t kHeaderBlockSize = 8 * 1024;
    OpenStatus Open(size_t blockSize = kExtractBlockSize);
    // The next header (the first call gives the one Open read).
    Step Next(archive_entry*& entry);

    EntryName NameOf(archive_entry* entry) const;
    // A stored name or link text decoded as names are (see DecodeEntryName).
    std::string DecodeStoredText(const char* raw) const;
    // A link's stored text, decoded and composed as the names it points to are.
    std::string DecodeLinkText(const char* raw) const;
    // Whether the format can decrypt what it reads.
    bool CanDecrypt() const;
    // A compressed single file (".gz" and friends) rather than an archive.
    bool IsSingleCompressedFile() const;
    // Method text of the entry just read, for listings ("-lh5-", "deflate").
    std::string MethodText() const;
    // Bytes of the archive file consumed so far.
    uint64_t BytesRead() const;
    std::string ErrorText() const;
    // Whether header positions count from the start of the file: false once reading
    // went on in a later volume of a set with a reader of its own.
    bool PositionsFromFileStart() const { return restartedAt_ == 0; }
    // Why the entry Next just gave is damaged though libarchive reads it (a ZIP whose
    // local header and central directory disagree); empty when nothing is known against it.
    const std::string& EntryProblem() const { return entryProblem_; }
    // When Open answered Missing for a set of volumes: the volume that is not there.
    const std::string& MissingVolume() const { return missingVolume_; }

    struct archive* Handle() {
        return archive_;
    }
    const std::string& Path() const { return path_; }
    uint64_t FileSize() const { return fileSize_; }
    // The whole file while one block read holds all of it (a small archive); else empty.
    std::string_view WholeFile() const {
        if (stream_ || !volumes_.empty() || fileSize_ == 0 || blockStart_ != 0 || blockLength_ != fileSize_) return {};
        return {reinterpret_cast<const char*>(block_.data()), static_cast<size_t>(blockLength_)};
    }
    int64_t FileModified() const { return fileModified_; }

private:
    static la_ssize_t ReadBlock(struct archive*, void* self, const void** buffer);
    static la_int64_t SkipBytes(struct archive*, void* self, la_int64_t request);
    static la_int64_t SeekTo(struct archive*, void* self, la_int64_t offset, int whence);
    static int CloseFile(struct archive*, void* self);

    // A set of volumes ("name.part1.rar", "name.7z.001", ...) read as one stream:
    // each volume is one of libarchive's client data blocks, opened when reached.
    struct Volume {
        ArchiveReader* reader;
        std::string path;
        uint64_t start;  // bytes of the volumes before this one
        size_t index;
        int fd = -1;
    };
    OpenStatus OpenVolumes(const std::vector<std::string>& paths, size_t blockSize);
    OpenStatus ReadFirstHeader();
    static bool OpenVolume(Volume& v);
    static la_ssize_t ReadVolume(struct archive*, void* volume, const void** buffer);
    static la_int64_t SkipInVolume(struct archive*, void* volume, la_int64_t request);
    static la_int64_t SeekInVolume(struct archive*, void* volume, la_int64_t offset, int whence);
    static int SwitchVolume(struct archive*, void* from, void* to);
    static int CloseVolumes(struct archive*, void* volume);
    std::vector<std::unique_ptr<Volume>> volumes_;
    std::string missingVolume_;
    std::string nextVolume_;   // the name a volume after the last would have
    bool readLastVolume_ = false;
    size_t volumesReached_ = 0;  // volumes opened so far, counted from the first
    size_t restartedAt_ = 0;     // the volume a reader of its own began at (0: the first)
    bool AllVolumesRead();
    bool ReadOnInNextVolume();
    void SetVolumeCallbacks();
    PassphraseCallback passphraseCallback_ = nullptr;
    void* passphraseData_ = nullptr;
    std::vector<std::string> passphrases_;

    ReadObserver observer_ = nullptr;
    void* observerData_ = nullptr;
    int fd_ = -1;
    std::vector<unsigned char> block_;
    uint64_t consumed_ = 0;  // file bytes handed to the reader
    uint64_t position_ = 0;  // where the next read starts
    uint64_t blockStart_ = 0, blockLength_ = 0;  // the part of the file block_ holds
    // gzip, bzip2 and xz streams of the tar component are decompressed here.
    std::unique_ptr<CompressedStream> stream_;
    std::string streamError_;

    // Opens the file (or takes it from the small archives kept in memory) and reads a
    // small one whole; Ok, Missing or NotArchive.
    OpenStatus LoadFile(size_t blockSize);
    void UnloadFile();
    // Bytes of the file at `offset`, from the block when it holds the whole file.
    size_t ReadAt(uint64_t offset, void* buffer, size_t size) const;
    // The file's last bytes, where a ZIP keeps its end record; later reads there come from them.
    std::string_view ReadTail();
    std::string tail_;
    uint64_t tailStart_ = 0;

    // ZIP: the central directory held against the local headers (ZipHeaders.h).
    void ReadZipHeaders();
    void ReadZipHeadersBehindStub();
    void NoteEntryProblem(int headerStatus);
    bool checkZipHeaders_ = false;
    bool zipHeadersRead_ = false;  // the check has run, or has no ZIP of the file's own to run on
    std::unique_ptr<ZipHeaderCheck> zipHeaders_;
    std::string entryProblem_, pendingProblem_;

    bool Accepts() const;
    std::string ComposedUnlessTaken(const std::string& decoded) const;
    bool FinishStream();
    bool StartHeaderIntact();
    std::string SingleFileName() const;

    const ComponentDescriptor& component_;
    std::string path_;
    struct archive* archive_ = nullptr;
    archive_entry* pendingEntry_ = nullptr;
    Step pendingStep_ = Step::End;
    bool hasPending_ = false;
    bool composeNames_ = true;
    mutable std::unique_ptr<std::unordered_set<std::string>> storedNames_;  // decoded names, as stored
    uint64_t fileSize_ = 0;
    int64_t fileModified_ = 0;
};

}  // namespace tarrabel::component
