#include "ArchiveReader.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <cstdio>
#include <cstring>

#include "archivers/VolumeSets.h"
#include "config/TextEncoding.h"

namespace tarrabel::component {

namespace {

locale_t Utf8Locale() {
    static locale_t locale = [] {
        // Only the character type matters to name conversion.
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return locale;
}

void EnableFormats(struct archive* a, unsigned formats) {
    if (formats & kFormatLha) archive_read_support_format_lha(a);
    if (formats & kFormatZip) archive_read_support_format_zip_seekable(a);
    if (formats & kFormatCab) archive_read_support_format_cab(a);
    if (formats & kFormatRar) {
        archive_read_support_format_rar(a);
        archive_read_support_format_rar5(a);
    }
    if (formats & kFormat7z) archive_read_support_format_7zip(a);
    if (formats & kFormatTar) {
        archive_read_support_format_tar(a);
        archive_read_support_format_raw(a);
        archive_read_support_filter_gzip(a);
        archive_read_support_filter_bzip2(a);
        archive_read_support_filter_compress(a);
        archive_read_support_filter_xz(a);
        archive_read_support_filter_lzma(a);
        archive_read_support_filter_lzip(a);
        archive_read_support_filter_zstd(a);
    }
}

// A ZIP that does not start the file has something in front of it: a
// self-extracting program's stub.
bool ZipStartsTheFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char head[2] = {};
    bool atStart = std::fread(head, 1, 2, f) == 2 && head[0] == 'P' && head[1] == 'K';
    std::fclose(f);
    return atStart;
}

// Small archives read whole in this process, kept for the next time they are opened:
// a batch's pre-scan reads every archive, and its extraction reads it again moments
// later. A file is served from here only while its device, inode, size and change
// times are those seen when it was read; and only a file that had not changed for a
// second before is kept, so a write in the same clock tick as the read cannot pass
// unseen.
class RecentSmallArchives {
public:
    bool Find(const std::string& path, std::vector<unsigned char>& bytes, struct stat& st) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (kept_.find(path) == kept_.end()) return false;
        }
        if (::stat(path.c_str(), &st) != 0) return false;
        std::lock_guard<std::mutex> guard(lock_);
        auto it = kept_.find(path);
        if (it == kept_.end()) return false;
        if (!SameFile(it->second.seen, st)) {
            total_ -= it->second.bytes.size();
            kept_.erase(it);
            return false;
        }
        bytes = it->second.bytes;
        return true;
    }

    // `fd`: the file, open.
    void Keep(const std::string& path, int fd, const struct stat& st, const unsigned char* data, uint64_t size) {
        if (size > kLargestKept || size == 0) return;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const auto nanoseconds = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
        if (nanoseconds(now) - nanoseconds(st.st_ctim) <= 1000000000) return;
        std::lock_guard<std::mutex> guard(lock_);
        auto known = fineTimes_.find(st.st_dev);
        if (known == fineTimes_.end()) known = fineTimes_.emplace(st.st_dev, HasFineChangeTimes(fd)).first;
        if (!known->second) return;
        auto [it, added] = kept_.try_emplace(path);
        if (!added) total_ -= it->second.bytes.size();
        else order_.push_back(path);
        it->second.seen = st;
        it->second.bytes.assign(data, data + size);
        total_ += size;
        while (total_ > kMostKept && !order_.empty()) {
            auto oldest = kept_.find(order_.front());
            order_.pop_front();
            if (oldest == kept_.end()) continue;
            total_ -= oldest->second.bytes.size();
            kept_.erase(oldest);
        }
    }

private:
    // Local file systems whose change time moves, in fine steps, with every write.
    // Elsewhere (FAT keeps the creation time there and modification times in steps
    // of two seconds; a network file system may answer from a cache) nothing is kept.
    static bool HasFineChangeTimes(int fd) {
        struct statfs fs {};
        if (fstatfs(fd, &fs) != 0) return false;
        switch (static_cast<unsigned long>(fs.f_type)) {
            case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
            case XFS_SUPER_MAGIC:
            case BTRFS_SUPER_MAGIC:
            case TMPFS_MAGIC:
            case F2FS_SUPER_MAGIC:
            case OVERLAYFS_SUPER_MAGIC:
                return true;
            default:
                return false;
        }
    }
    static constexpr uint64_t kLargestKept = ArchiveReader::kExtractBlockSize;
    static constexpr uint64_t kMostKept = 32u << 20;
    static bool SameFile(const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && S_ISREG(b.st_mode) &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }
    struct Kept {
        struct stat seen {};
        std::vector<unsigned char> bytes;
    };
    std::mutex lock_;
    std::unordered_map<std::string, Kept> kept_;
    std::deque<std::string> order_;  // names in the order they were kept, the oldest first
    std::unordered_map<dev_t, bool> fineTimes_;  // by device: whether files there are kept
    uint64_t total_ = 0;
};

RecentSmallArchives& KeptArchives() {
    static RecentSmallArchives kept;
    return kept;
}

}  // namespace

Utf8LocaleScope::Utf8LocaleScope() {
    if (locale_t l = Utf8Locale()) previous_ = uselocale(l);
}

Utf8LocaleScope::~Utf8LocaleScope() {
    if (previous_) uselocale(previous_);
}

ArchiveReader::ArchiveReader(const ComponentDescriptor& component, std::string path)
    : component_(component), path_(std::move(path)) {
    archive_ = archive_read_new();
    EnableFormats(archive_, component_.formats);
}

ArchiveReader::~ArchiveReader() {
    if (archive_) archive_read_free(archive_);
    for (auto& v : volumes_)
        if (v->fd >= 0) ::close(v->fd);
    if (fd_ >= 0) ::close(fd_);
}

la_ssize_t ArchiveReader::ReadBlock(struct archive* a, void* self, const void** buffer) {
    auto* r = static_cast<ArchiveReader*>(self);
    ssize_t n;
    if (r->stream_) {
        n = r->stream_->Read(r->block_.data(), r->block_.size());
        if (n < 0) {
            r->streamError_ = r->stream_->ErrorText();
            archive_set_error(a, EILSEQ, "%s", r->streamError_.c_str());
            return -1;
        }
        r->consumed_ = r->stream_->CompressedBytesRead();
        *buffer = r->block_.data();
    } else if (r->fd_ < 0 && r->blockLength_ == r->fileSize_) {
        // The whole file came from memory: what the block does not hold is past its end.
        const uint64_t at = std::min(r->position_, r->blockLength_);
        *buffer = r->block_.data() + at;
        n = static_cast<ssize_t>(r->blockLength_ - at);
    } else if (r->position_ >= r->blockStart_ && r->position_ < r->blockStart_ + r->blockLength_) {
        // Reads go by position: a seek back into the block already read (a small
        // archive is one block) costs no system call.
        size_t skipped = static_cast<size_t>(r->position_ - r->blockStart_);
        *buffer = r->block_.data() + skipped;
        n = static_cast<ssize_t>(r->blockLength_ - skipped);
    } else {
        do {
            n = ::pread(r->fd_, r->block_.data(), r->block_.size(), static_cast<off_t>(r->position_));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            archive_set_error(a, errno, "read error");
            return -1;
        }
        r->blockStart_ = r->position_;
        r->blockLength_ = static_cast<uint64_t>(n);
        if (r->zipHeaders_) r->zipHeaders_->Patch(r->blockStart_, r->block_.data(), static_cast<size_t>(n));
        *buffer = r->block_.data();
    }
    if (!r->stream_) {
        r->position_ += static_cast<uint64_t>(n);
        r->consumed_ = r->position_;
    }
    if (r->observer_ && !r->observer_(r->observerData_, r->consumed_, r->fileSize_)) {
        archive_set_error(a, ECANCELED, "cancelled");
        return -1;
    }
    return n;
}

la_int64_t ArchiveReader::SkipBytes(struct archive*, void* self, la_int64_t request) {
    auto* r = static_cast<ArchiveReader*>(self);
    if (r->stream_) return 0;  // a decompressed stream is read through
    // Never past the end of the file: a skip reported as done there would hide
    // that the archive is cut short; the reader reads the rest and finds it out.
    if (request <= 0 || r->position_ >= r->fileSize_) return 0;
    request = std::min<la_int64_t>(request, static_cast<la_int64_t>(r->fileSize_ - r->position_));
    r->position_ += static_cast<uint64_t>(request);
    r->consumed_ = r->position_;
    return request;
}

la_int64_t ArchiveReader::SeekTo(struct archive*, void* self, la_int64_t offset, int whence) {
    auto* r = static_cast<ArchiveReader*>(self);
    if (r->stream_) return ARCHIVE_FATAL;
    la_int64_t at = offset;
    if (whence == SEEK_CUR) at += static_cast<la_int64_t>(r->position_);
    if (whence == SEEK_END) at += static_cast<la_int64_t>(r->fileSize_);
    if (at < 0) return ARCHIVE_FATAL;
    r->position_ = static_cast<uint64_t>(at);
    r->consumed_ = r->position_;
    return at;
}

int ArchiveReader::CloseFile(struct archive*, void* self) {
    auto* r = static_cast<ArchiveReader*>(self);
    if (r->fd_ >= 0) ::close(r->fd_);
    r->fd_ = -1;
    return ARCHIVE_OK;
}

void ArchiveReader::SetPassphraseCallback(PassphraseCallback callback, void* data) {
    passphraseCallback_ = callback;
    passphraseData_ = data;
    archive_read_set_passphrase_callback(archive_, data, callback);
}

void ArchiveReader::AddPassphrase(const std::string& passphrase) {
    passphrases_.push_back(passphrase);
    archive_read_add_passphrase(archive_, passphrase.c_str());
}

OpenStatus ArchiveReader::Open(size_t blockSize) {
    // A ".zip" is read first: when its end record says it is the whole archive, no
    // look for volumes beside it (".z01", ".z02") is needed.
    bool loaded = false;
    if (EndsWithIgnoringCase(path_, ".zip")) {
        const OpenStatus status = LoadFile(blockSize);
        if (status == OpenStatus::NotArchive) return status;
        loaded = status == OpenStatus::Ok;  // a missing one is named by its set below
    }
    if (!loaded || !ZipEndSaysSingleDisk(ReadTail())) {
        const VolumeSet set = VolumeSetOf(path_);
        if (!set.missing.empty()) {
            missingVolume_ = set.missing;
            return OpenStatus::Missing;
        }
        // Cabinets of a set are linked cabinets, never one stream: each reads as itself.
        if (set.volumes.size() > 1 && !set.cabinets) {
            UnloadFile();
            nextVolume_ = set.next;
            return OpenVolumes(set.volumes, blockSize);
        }
        if (!loaded) {
            const OpenStatus status = LoadFile(blockSize);
            if (status != OpenStatus::Ok) return status;
        }
    }
    if (checkZipHeaders_ && (component_.formats & kFormatZip) && !stream_) ReadZipHeaders();
    archive_read_set_callback_data(archive_, this);
    archive_read_set_read_callback(archive_, &ArchiveReader::ReadBlock);
    archive_read_set_skip_callback(archive_, &ArchiveReader::SkipBytes);
    archive_read_set_seek_callback(archive_, &ArchiveReader::SeekTo);
    archive_read_set_close_callback(archive_, &ArchiveReader::CloseFile);
    return ReadFirstHeader();
}

OpenStatus ArchiveReader::LoadFile(size_t blockSize) {
    struct stat st;
    std::vector<unsigned char> kept;
    const bool wasKept = KeptArchives().Find(path_, kept, st);
    if (!wasKept) {
        // Not blocking on a pipe that bears an archive's name: it is refused below.
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return OpenStatus::Missing;
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            UnloadFile();
            return OpenStatus::NotArchive;
        }
    }
    fileSize_ = static_cast<uint64_t>(st.st_size);
    fileModified_ = st.st_mtime;
    if (component_.formats & kFormatTar) {
        unsigned char head[6] = {};
        const size_t n = wasKept ? std::min(kept.size(), sizeof head) : ReadAt(0, head, sizeof head);
        if (wasKept) std::memcpy(head, kept.data(), n);
        StreamKind kind = DetectStreamKind(head, n);
        if (kind != StreamKind::None) {
            // Only plain files are kept, so a stream always has its file open here.
            stream_ = std::make_unique<CompressedStream>(kind, fd_);
            blockSize = std::max(blockSize, kExtractBlockSize);  // no header seeking in a stream
        }
    }
    // A small archive is read whole at once, whatever the walk.
    blockSize = std::max<size_t>(blockSize, std::min<uint64_t>(fileSize_, kExtractBlockSize));
    block_.resize(blockSize);
    if (wasKept) {
        std::copy(kept.begin(), kept.end(), block_.begin());
        blockStart_ = 0;
        blockLength_ = kept.size();
    } else if (!stream_ && fileSize_ <= block_.size()) {
        ssize_t n;
        do {
            n = ::pread(fd_, block_.data(), static_cast<size_t>(fileSize_), 0);
        } while (n < 0 && errno == EINTR);
        if (n >= 0) {
            blockStart_ = 0;
            blockLength_ = static_cast<uint64_t>(n);
            if (blockLength_ == fileSize_) KeptArchives().Keep(path_, fd_, st, block_.data(), blockLength_);
        }
    }
    return OpenStatus::Ok;
}

void ArchiveReader::UnloadFile() {
    stream_.reset();
    tail_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    blockStart_ = blockLength_ = 0;
}

size_t ArchiveReader::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    if (blockStart_ == 0 && blockLength_ == fileSize_ && fileSize_ > 0) {  // the whole file is in the block
        if (offset >= blockLength_) return 0;
        size = static_cast<size_t>(std::min<uint64_t>(size, blockLength_ - offset));
        std::memcpy(buffer, block_.data() + offset, size);
        return size;
    }
    if (!tail_.empty() && offset >= tailStart_ && offset < tailStart_ + tail_.size()) {
        size = static_cast<size_t>(std::min<uint64_t>(size, tailStart_ + tail_.size() - offset));
        std::memcpy(buffer, tail_.data() + (offset - tailStart_), size);
        return size;
    }
    if (fd_ < 0) return 0;
    ssize_t n;
    do {
        n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

std::string_view ArchiveReader::ReadTail() {
    // Kept: the ZIP header check reads the same bytes for the end record.
    const uint64_t from = fileSize_ > kZipTailBytes ? fileSize_ - kZipTailBytes : 0;
    std::string tail(static_cast<size_t>(fileSize_ - from), '\0');
    tail.resize(ReadAt(from, tail.data(), tail.size()));
    tail_ = std::move(tail);
    tailStart_ = from;
    return tail_;
}

void ArchiveReader::ReadZipHeaders() {
    const bool whole = blockStart_ == 0 && blockLength_ == fileSize_;
    auto readAt = [&](uint64_t offset, void* buffer, size_t size) { return ReadAt(offset, buffer, size); };
    // A ZIP behind other bytes (a self-extracting program's stub) waits until libarchive
    // has taken the file for a ZIP (ReadZipHeadersBehindStub): in another archive, an end
    // record found near the end may belong to a stored file, whose bytes must stay as they are.
    unsigned char head[4] = {};
    if (readAt(0, head, sizeof head) != sizeof head || std::memcmp(head, "PK\x03\x04", 4) != 0) return;
    zipHeadersRead_ = true;
    auto check = std::make_unique<ZipHeaderCheck>();
    check->Read(fileSize_, readAt);
    if (check->Empty()) return;
    if (whole) check->Patch(0, block_.data(), static_cast<size_t>(blockLength_));
    zipHeaders_ = std::move(check);
}

void ArchiveReader::ReadZipHeadersBehindStub() {
    zipHeadersRead_ = true;
    if (!volumes_.empty() || stream_ || (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP)
        return;
    // libarchive has read the central directory already: each entry is still held
    // against it, but a mode with no file type is no longer patched.
    auto check = std::make_unique<ZipHeaderCheck>();
    check->Read(fileSize_, [this](uint64_t offset, void* buffer, size_t size) { return ReadAt(offset, buffer, size); });
    if (!check->Empty()) zipHeaders_ = std::move(check);
}

void ArchiveReader::NoteEntryProblem(int headerStatus) {
    // The reader's position: the end of the local header it has just read.
    entryProblem_ = zipHeaders_ ? zipHeaders_->ProblemAt(static_cast<uint64_t>(archive_filter_bytes(archive_, 0)))
                                : std::string();
    // Where the check could not run (a central directory it could not find or hold),
    // libarchive's own warning that the two headers give different sizes or CRC-32 still counts.
    if (entryProblem_.empty() && checkZipHeaders_ && headerStatus == ARCHIVE_WARN &&
        (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP) {
        const char* warning = archive_error_string(archive_);
        if (warning && std::strncmp(warning, "Inconsistent ", 13) == 0) entryProblem_ = warning;
    }
}

OpenStatus ArchiveReader::ReadFirstHeader() {
    if (archive_read_open1(archive_) != ARCHIVE_OK) return OpenStatus::NotArchive;
    int r = archive_read_next_header(archive_, &pendingEntry_);
    if (r == ARCHIVE_OK || r == ARCHIVE_WARN) {
        pendingStep_ = Step::Entry;
        if (checkZipHeaders_ && !zipHeadersRead_) ReadZipHeadersBehindStub();
        NoteEntryProblem(r);
        pendingProblem_ = entryProblem_;
    } else if (r == ARCHIVE_EOF) {
        pendingStep_ = Step::End;
    } else {
        return OpenStatus::Damaged;
    }
    hasPending_ = true;
    if (!Accepts()) return OpenStatus::NotArchive;
    if (!StartHeaderIntact()) return OpenStatus::Damaged;
    // A ".tar.Z" whose content is no tar is a tar cut short (the old compress
    // format has no end mark), not a single compressed file.
    if (IsSingleCompressedFile() && EndsWithIgnoringCase(SingleFileName(), ".tar")) return OpenStatus::Damaged;
    return OpenStatus::Ok;
}

bool ArchiveReader::StartHeaderIntact() {
    // libarchive reads a 7z's start header without checking its CRC-32.
    if ((archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_7ZIP) return true;
    unsigned char head[32];
    if (ReadAt(0, head, sizeof head) != sizeof head ||
        std::memcmp(head, "7z\xbc\xaf\x27\x1c", 6) != 0)
        return true;  // a self-extracting program: the header sits further on
    uint32_t stored = head[8] | (head[9] << 8) | (head[10] << 16) | (static_cast<uint32_t>(head[11]) << 24);
    if (static_cast<uint32_t>(crc32(0, head + 12, 20)) == stored) return true;
    streamError_ = "the 7z start header does not match its CRC-32";
    return false;
}

OpenStatus ArchiveReader::OpenVolumes(const std::vector<std::string>& paths, size_t blockSize) {
    uint64_t total = 0;
    for (const std::string& path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            missingVolume_ = path;
            return OpenStatus::Missing;
        }
        if (!S_ISREG(st.st_mode)) return OpenStatus::NotArchive;
        volumes_.push_back(std::make_unique<Volume>(Volume{this, path, total, volumes_.size()}));
        total += static_cast<uint64_t>(st.st_size);
        fileModified_ = std::max<int64_t>(fileModified_, st.st_mtime);
    }
    fileSize_ = total;
    // Spanned ZIP records its entries by disk, which the seeking reader refuses; the
    // volumes in a row read as one stream from local header to local header.
    if (component_.formats & kFormatZip) archive_read_support_format_zip_streamable(archive_);
    if (!OpenVolume(*volumes_.front())) return OpenStatus::Missing;
    block_.resize(blockSize);
    archive_read_set_callback_data(archive_, volumes_.front().get());
    for (size_t i = 1; i < volumes_.size(); ++i) archive_read_append_callback_data(archive_, volumes_[i].get());
    SetVolumeCallbacks();
    return ReadFirstHeader();
}

void ArchiveReader::SetVolumeCallbacks() {
    archive_read_set_read_callback(archive_, &ArchiveReader::ReadVolume);
    archive_read_set_skip_callback(archive_, &ArchiveReader::SkipInVolume);
    archive_read_set_seek_callback(archive_, &ArchiveReader::SeekInVolume);
    archive_read_set_switch_callback(archive_, &ArchiveReader::SwitchVolume);
    archive_read_set_close_callback(archive_, &ArchiveReader::CloseVolumes);
}

namespace {

// Whether a RAR 4 volume begins with an entry of its own rather than the rest of
// one from the volume before: its first header after the archive header is not a
// file header continued from the previous volume.
bool RarVolumeStartsAnew(const std::string& path) {
    unsigned char head[64] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n < 20 || std::memcmp(head, "Rar!\x1a\x07\x00", 7) != 0 || head[9] != 0x73) return false;
    const size_t next = 7 + (head[12] | head[13] << 8);
    if (next + 5 > n) return false;
    const bool continued = head[next + 2] == 0x74 && (head[next + 3] & 0x01);
    return !continued;
}

}  // namespace

bool ArchiveReader::ReadOnInNextVolume() {
    // libarchive's RAR 4 reader stops at the end mark of a volume whose last entry
    // is whole; when the next volume starts an entry of its own, reading goes on
    // there with a reader of its own.
    if (volumes_.empty() || volumesReached_ >= volumes_.size() ||
        (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_RAR ||
        !RarVolumeStartsAnew(volumes_[volumesReached_]->path))
        return false;
    const size_t from = volumesReached_;
    archive_read_free(archive_);  // closes the volumes
    archive_ = archive_read_new();
    EnableFormats(archive_, component_.formats);
    if (passphraseCallback_) archive_read_set_passphrase_callback(archive_, passphraseData_, passphraseCallback_);
    for (const std::string& p : passphrases_) archive_read_add_passphrase(archive_, p.c_str());
    restartedAt_ = from;
    archive_read_set_callback_data(archive_, volumes_[from].get());
    for (size_t i = from + 1; i < volumes_.size(); ++i) archive_read_append_callback_data(archive_, volumes_[i].get());
    SetVolumeCallbacks();
    if (ReadFirstHeader() != OpenStatus::Ok) {
        streamError_ = volumes_[from]->path + ": " + (archive_error_string(archive_) ? archive_error_string(archive_)
                                                                                    : "not a volume of this set");
        hasPending_ = false;
    }
    return true;
}

bool ArchiveReader::OpenVolume(Volume& v) {
    if (v.fd < 0) v.fd = ::open(v.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (v.reader->volumes_.back().get() == &v) v.reader->readLastVolume_ = true;
    v.reader->volumesReached_ = std::max(v.reader->volumesReached_, v.index + 1);
    return v.fd >= 0;
}

la_ssize_t ArchiveReader::ReadVolume(struct archive* a, void* volume, const void** buffer) {
    auto& v = *static_cast<Volume*>(volume);
    ArchiveReader& r = *v.reader;
    if (!OpenVolume(v)) {
        archive_set_error(a, errno, "cannot open the volume %s", v.path.c_str());
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(v.fd, r.block_.data(), r.block_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        archive_set_error(a, errno, "read error in %s", v.path.c_str());
        return -1;
    }
    off_t at = ::lseek(v.fd, 0, SEEK_CUR);
    r.consumed_ = v.start + static_cast<uint64_t>(at < 0 ? 0 : at);
    if (r.observer_ && !r.observer_(r.observerData_, r.consumed_, r.fileSize_)) {
        archive_set_error(a, ECANCELED, "cancelled");
        return -1;
    }
    *buffer = r.block_.data();
    return n;
}

la_int64_t ArchiveReader::SkipInVolume(struct archive*, void* volume, la_int64_t request) {
    auto& v = *static_cast<Volume*>(volume);
    if (!OpenVolume(v) || request <= 0) return 0;
    struct stat st;
    off_t here = ::lseek(v.fd, 0, SEEK_CUR);
    if (here < 0 || ::fstat(v.fd, &st) != 0 || here >= st.st_size) return 0;
    // Never past the end of the volume: the reader reads on into the next one.
    request = std::min<la_int64_t>(request, st.st_size - here);
    off_t there = ::lseek(v.fd, request, SEEK_CUR);
    if (there < 0) return 0;
    v.reader->consumed_ = v.start + static_cast<uint64_t>(there);
    return there - here;
}

la_int64_t ArchiveReader::SeekInVolume(struct archive*, void* volume, la_int64_t offset, int whence) {
    auto& v = *static_cast<Volume*>(volume);
    if (!OpenVolume(v)) return ARCHIVE_FATAL;
    off_t at = ::lseek(v.fd, offset, whence);
    if (at < 0) return ARCHIVE_FATAL;
    v.reader->consumed_ = v.start + static_cast<uint64_t>(at);
    return at;
}

int ArchiveReader::SwitchVolume(struct archive*, void* from, void* to) {
    // Only the volume being read stays open, however many the set has.
    auto* left = static_cast<Volume*>(from);
    auto* next = static_cast<Volume*>(to);
    if (left && left != next && left->fd >= 0) {
        ::close(left->fd);
        left->fd = -1;
    }
    if (!next) return ARCHIVE_OK;
    if (!OpenVolume(*next)) return ARCHIVE_FATAL;
    // A volume is read from its start when the reader moves on to it.
    ::lseek(next->fd, 0, SEEK_SET);
    return ARCHIVE_OK;
}

int ArchiveReader::CloseVolumes(struct archive*, void* volume) {
    for (auto& v : static_cast<Volume*>(volume)->reader->volumes_) {
        if (v->fd >= 0) ::close(v->fd);
        v->fd = -1;
    }
    return ARCHIVE_OK;
}

bool ArchiveReader::Accepts() const {
    int format = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
    // The raw reader takes any file; only a compressed one is ours.
    if (format == ARCHIVE_FORMAT_RAW && archive_filter_code(archive_, 0) == ARCHIVE_FILTER_NONE && !stream_)
        return false;
    if (format == ARCHIVE_FORMAT_ZIP && !component_.acceptsZipSelfExtractor) {
        char head[2] = {};
        const bool atStart = volumes_.empty() ? ReadAt(0, head, sizeof head) == sizeof head && head[0] == 'P' &&
                                                    head[1] == 'K'
                                              : ZipStartsTheFile(volumes_.front()->path);
        if (!atStart) return false;
    }
    return true;
}

Step ArchiveReader::Next(archive_entry*& entry) {
    for (;;) {
        Step step;
        if (hasPending_) {
            hasPending_ = false;
            entry = pendingEntry_;
            step = pendingStep_;
            entryProblem_ = pendingProblem_;
        } else {
            int r = archive_read_next_header(archive_, &entry);
            step = r == ARCHIVE_OK || r == ARCHIVE_WARN ? Step::Entry : r == ARCHIVE_EOF ? Step::End : Step::Error;
            if (step == Step::Entry) NoteEntryProblem(r);
        }
        if (step != Step::End) return step;
        if (!FinishStream()) return Step::Error;
        if (!ReadOnInNextVolume()) return AllVolumesRead() ? Step::End : Step::Error;
        if (!streamError_.empty()) return Step::Error;
    }
}

bool ArchiveReader::AllVolumesRead() {
    // libarchive ends a RAR set at the end mark of a volume whose last file is whole:
    // the files of the volumes after it would be lost without a word. (A tar split
    // may end with a volume of compressed padding nobody needs to read.)
    const int format = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
    if (format != ARCHIVE_FORMAT_RAR && format != ARCHIVE_FORMAT_RAR_V5) return true;
    if (volumes_.empty() || volumesReached_ >= volumes_.size()) return true;
    streamError_ = "the archive ends before its volume " + volumes_[volumesReached_]->path +
                   " is read: the files from there on cannot be extracted";
    return false;
}

bool ArchiveReader::FinishStream() {
    // The tar end marker comes before the end of the compressed stream: read on
    // to the stream's real end so its last checksums are verified.
    if (!stream_ || !streamError_.empty()) return streamError_.empty();
    if (stream_->Drain()) return true;
    streamError_ = stream_->ErrorText();
    return false;
}

bool ArchiveReader::IsSingleCompressedFile() const {
    return (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
}

std::string ArchiveReader::SingleFileName() const {
    std::string name = path_.substr(path_.rfind('/') + 1);
    static const struct {
        const char* suffix;
        const char* replacement;
    } kSuffixes[] = {{".tgz", ".tar"}, {".taz", ".tar"}, {".tbz2", ".tar"}, {".tbz", ".tar"},
                     {".txz", ".tar"}, {".gz", ""},      {".bz2", ""},      {".xz", ""},
                     {".lzma", ""},    {".zst", ""},     {".lz", ""},       {".z", ""}};
    for (const auto& s : kSuffixes) {
        if (EndsWithIgnoringCase(name, s.suffix) && name.size() > std::strlen(s.suffix))
            return name.substr(0, name.size() - std::strlen(s.suffix)) + s.replacement;
    }
    return name + ".out";
}

EntryName ArchiveReader::NameOf(archive_entry* entry) const {
    std::string decoded;
    if (IsSingleCompressedFile()) {
        decoded = DecodeEntryName(SingleFileName(), false);
    } else {
        const char* raw = archive_entry_pathname(entry);
        decoded = DecodeStoredText(raw ? raw : archive_entry_pathname_utf8(entry));
    }
    decoded = ComposedUnlessTaken(decoded);
    EntryName name;
    name.path = SplitEntryPath(decoded);
    bool folder = archive_entry_filetype(entry) == AE_IFDIR;
    if (name.path.unsafe || name.path.Empty()) {
        name.display = decoded;
    } else {
        name.display = name.path.Joined();
        if (folder) name.display += '/';
    }
    return name;
}

std::string ArchiveReader::ComposedUnlessTaken(const std::string& decoded) const {
    std::string composed = ComposedForm(decoded);
    if (composed == decoded || !composeNames_) return decoded;
    // A decomposed name is composed unless another entry already has that very
    // name: both must stay. The names are read once, only when first needed.
    if (!storedNames_) {
        storedNames_ = std::make_unique<std::unordered_set<std::string>>();
        ArchiveReader names(component_, path_);
        names.composeNames_ = false;
        if (names.Open(kHeaderBlockSize) == OpenStatus::Ok) {
            archive_entry* entry = nullptr;
            while (names.Next(entry) == Step::Entry) storedNames_->insert(names.NameOf(entry).path.Joined());
        }
    }
    return storedNames_->count(SplitEntryPath(composed).Joined()) ? decoded : composed;
}

std::string ArchiveReader::DecodeLinkText(const char* raw) const { return ComposedUnlessTaken(DecodeStoredText(raw)); }

std::string ArchiveReader::DecodeStoredText(const char* raw) const {
    int format = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
    // Windows archivers put "\" between folders; in tar it is an ordinary character.
    return DecodeEntryName(raw ? raw : "", format != ARCHIVE_FORMAT_TAR);
}

bool ArchiveReader::CanDecrypt() const {
    return (archive_read_format_capabilities(archive_) & ARCHIVE_READ_FORMAT_CAPS_ENCRYPT_DATA) != 0;
}

std::string ArchiveReader::MethodText() const {
    std::string format = archive_format_name(archive_) ? archive_format_name(archive_) : "";
    int code = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
    std::string method;
    auto inParentheses = [&format]() {
        size_t open = format.find('('), close = format.rfind(')');
        return open != std::string::npos && close != std::string::npos && close > open
                   ? format.substr(open + 1, close - open - 1)
                   : std::string();
    };
    switch (code) {
        case ARCHIVE_FORMAT_LHA: {
            size_t dash = format.find('-');
            method = dash != std::string::npos ? format.substr(dash) : "lha";
            break;
        }
        case ARCHIVE_FORMAT_ZIP: {
            std::string inner = inParentheses();
            if (inner == "uncompressed")
                method = "store";
            else if (inner == "deflation")
                method = "deflate";
            else
                method = inner.empty() ? "zip" : inner;
            break;
        }
        case ARCHIVE_FORMAT_CAB: {
            method = inParentheses();
            if (method == "NONE") method = "store";
            break;
        }
        case ARCHIVE_FORMAT_RAR:
            method = "rar";
            break;
        case ARCHIVE_FORMAT_RAR_V5:
            method = "rar5";
            break;
        case ARCHIVE_FORMAT_7ZIP:
            method = "7z";
            break;
        default: {
            const char* filter = stream_ ? stream_->Name() : archive_filter_name(archive_, 0);
            method = filter && (stream_ || archive_filter_code(archive_, 0) != ARCHIVE_FILTER_NONE) ? filter : "tar";
            break;
        }
    }
    if (method.size() > 7) method.resize(7);
    return method;
}

uint64_t ArchiveReader::BytesRead() const {
    if (stream_) return consumed_;
    la_int64_t n = archive_filter_bytes(archive_, -1);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

std::string ArchiveReader::ErrorText() const {
    if (!streamError_.empty()) return streamError_;
    const char* text = archive_error_string(archive_);
    std::string error = text ? text : "unknown error";
    // A set that breaks off in its last volume most likely lacks the ones after it.
    if (!volumes_.empty() && readLastVolume_ && !nextVolume_.empty())
        error += " (volume " + nextVolume_ + " may be missing from the set)";
    return error;
}

}  // namespace tarrabel::component
