#include "CompressedStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarrabel::component {

namespace {

constexpr size_t kInputBlockSize = 128 * 1024;
// The decoder runs at most this far ahead of the reader.
constexpr size_t kAheadBlockSize = 256 * 1024;
constexpr size_t kAheadBlocks = 4;

bool StartsWith(const unsigned char* data, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

}  // namespace

StreamKind DetectStreamKind(const unsigned char* head, size_t size) {
    if (StartsWith(head, size, "\x1f\x8b", 2)) return StreamKind::Gzip;
    if (StartsWith(head, size, "BZh", 3) && size >= 4 && head[3] >= '1' && head[3] <= '9') return StreamKind::Bzip2;
    if (StartsWith(head, size, "\xfd" "7zXZ\0", 6)) return StreamKind::Xz;
    return StreamKind::None;
}

// The copy of the caller's handle stays open until the decoding thread has ended,
// whenever the caller closes its own.
CompressedStream::CompressedStream(StreamKind kind, int fd)
    : kind_(kind), fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), input_(kInputBlockSize) {}

CompressedStream::~CompressedStream() {
    StopDecoding();
    EndMember();
    if (fd_ >= 0) ::close(fd_);
}

void CompressedStream::StopDecoding() {
    if (!decoder_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopDecoding_ = true;
    }
    changed_.notify_all();
    decoder_.join();
}

void CompressedStream::DecodeAhead() {
    for (;;) {
        std::vector<unsigned char> buffer;
        {
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [&] { return stopDecoding_ || !spare_.empty(); });
            if (stopDecoding_) return;
            buffer = std::move(spare_.back());
            spare_.pop_back();
        }
        const ssize_t n = Decode(buffer.data(), buffer.size());
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (n > 0) {
                ready_.push_back({std::move(buffer), static_cast<size_t>(n)});
            } else {
                decoderEnded_ = true;
                decoderResult_ = n;
            }
        }
        changed_.notify_all();
        if (n <= 0) return;
    }
}

ssize_t CompressedStream::Read(unsigned char* out, size_t size) {
    if (size == 0) return 0;
    if (!decoder_.joinable()) {
        if (fd_ < 0) return Fail(std::strerror(errno));
        for (size_t i = 0; i < kAheadBlocks; ++i) spare_.emplace_back(kAheadBlockSize);
        decoder_ = std::thread(&CompressedStream::DecodeAhead, this);
    }
    while (readingAt_ == reading_.length) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!reading_.data.empty()) {
            spare_.push_back(std::move(reading_.data));
            reading_ = {};
            readingAt_ = 0;
            changed_.notify_all();
        }
        changed_.wait(guard, [&] { return !ready_.empty() || decoderEnded_; });
        if (ready_.empty()) return decoderResult_;  // the error text was set before the end was posted
        reading_ = std::move(ready_.front());
        ready_.pop_front();
    }
    const size_t n = std::min(size, reading_.length - readingAt_);
    std::memcpy(out, reading_.data.data() + readingAt_, n);
    readingAt_ += n;
    return static_cast<ssize_t>(n);
}

const char* CompressedStream::Name() const {
    switch (kind_) {
        case StreamKind::Gzip:
            return "gzip";
        case StreamKind::Bzip2:
            return "bzip2";
        case StreamKind::Xz:
            return "xz";
        default:
            return "";
    }
}

ssize_t CompressedStream::Fail(const std::string& text) {
    failed_ = true;
    error_ = std::string(Name()) + " data is damaged: " + text;
    return -1;
}

bool CompressedStream::Fill() {
    if (available_ > 0 && next_ != input_.data()) std::memmove(input_.data(), next_, available_);
    next_ = input_.data();
    while (available_ < input_.size() && !endOfFile_) {
        ssize_t n = ::read(fd_, input_.data() + available_, input_.size() - available_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            endOfFile_ = true;
            break;
        }
        available_ += static_cast<size_t>(n);
        compressedRead_ += static_cast<uint64_t>(n);
        break;  // hand over what arrived; large reads keep the call count low
    }
    return true;
}

bool CompressedStream::StartMember() {
    switch (kind_) {
        case StreamKind::Gzip:
            zlib_ = z_stream{};
            inMember_ = inflateInit2(&zlib_, 15 + 16) == Z_OK;  // gzip wrapper: zlib checks CRC-32 and size
            break;
        case StreamKind::Bzip2:
            bzip2_ = bz_stream{};
            inMember_ = BZ2_bzDecompressInit(&bzip2_, 0, 0) == BZ_OK;
            break;
        case StreamKind::Xz:
            xz_ = LZMA_STREAM_INIT;
            // Concatenated streams and their padding are one stream to the decoder.
            inMember_ = lzma_stream_decoder(&xz_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
            break;
        case StreamKind::None:
            break;
    }
    return inMember_;
}

void CompressedStream::EndMember() {
    if (!inMember_) return;
    switch (kind_) {
        case StreamKind::Gzip:
            inflateEnd(&zlib_);
            break;
        case StreamKind::Bzip2:
            BZ2_bzDecompressEnd(&bzip2_);
            break;
        case StreamKind::Xz:
            lzma_end(&xz_);
            break;
        case StreamKind::None:
            break;
    }
    inMember_ = false;
}

// After a gzip member or bzip2 stream another may follow (parallel compressors
// write many); anything else after the last one is ignored, as gzip and bzip2 do.
bool CompressedStream::NextMemberFollows() {
    while (available_ < 4 && !endOfFile_)
        if (!Fill()) return false;
    if (kind_ == StreamKind::Gzip) return StartsWith(next_, available_, "\x1f\x8b", 2);
    if (kind_ == StreamKind::Bzip2) return DetectStreamKind(next_, available_) == StreamKind::Bzip2;
    return false;
}

ssize_t CompressedStream::Decode(unsigned char* out, size_t size) {
    if (failed_) return -1;
    size_t produced = 0;
    while (produced == 0 && !finished_ && size > 0) {
        if (!inMember_) {
            if (compressedRead_ > 0 && !NextMemberFollows()) {
                finished_ = true;
                break;
            }
            if (!StartMember()) return Fail("cannot start the decoder");
        }
        if (available_ == 0 && !endOfFile_ && !Fill()) return Fail(std::strerror(errno));
        size_t consumed = 0;
        bool memberEnd = false;
        switch (kind_) {
            case StreamKind::Gzip: {
                zlib_.next_in = const_cast<Bytef*>(next_);
                zlib_.avail_in = static_cast<uInt>(available_);
                zlib_.next_out = out;
                zlib_.avail_out = static_cast<uInt>(size);
                int r = inflate(&zlib_, Z_NO_FLUSH);
                consumed = available_ - zlib_.avail_in;
                produced = size - zlib_.avail_out;
                if (r == Z_STREAM_END)
                    memberEnd = true;
                else if (r != Z_OK && r != Z_BUF_ERROR)
                    return Fail(zlib_.msg ? zlib_.msg : "inflate error");
                break;
            }
            case StreamKind::Bzip2: {
                bzip2_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(next_));
                bzip2_.avail_in = static_cast<unsigned>(available_);
                bzip2_.next_out = reinterpret_cast<char*>(out);
                bzip2_.avail_out = static_cast<unsigned>(size);
                int r = BZ2_bzDecompress(&bzip2_);
                consumed = available_ - bzip2_.avail_in;
                produced = size - bzip2_.avail_out;
                if (r == BZ_STREAM_END)
                    memberEnd = true;
                else if (r == BZ_DATA_ERROR)
                    return Fail("checksum mismatch");
                else if (r != BZ_OK)
                    return Fail("not valid bzip2 data");
                break;
            }
            case StreamKind::Xz: {
                xz_.next_in = next_;
                xz_.avail_in = available_;
                xz_.next_out = out;
                xz_.avail_out = size;
                lzma_ret r = lzma_code(&xz_, endOfFile_ ? LZMA_FINISH : LZMA_RUN);
                consumed = available_ - xz_.avail_in;
                produced = size - xz_.avail_out;
                if (r == LZMA_STREAM_END)
                    memberEnd = true;
                else if (r == LZMA_DATA_ERROR)
                    return Fail("checksum mismatch or corrupt data");
                else if (r != LZMA_OK && r != LZMA_BUF_ERROR)
                    return Fail("not valid xz data");
                break;
            }
            case StreamKind::None:
                return Fail("no decoder");
        }
        next_ += consumed;
        available_ -= consumed;
        if (memberEnd) {
            EndMember();
            continue;
        }
        if (consumed == 0 && produced == 0 && available_ == 0 && endOfFile_) return Fail("the data ends early");
        if (consumed == 0 && produced == 0 && available_ > 0) {
            // The decoder wants more than the buffer holds at once.
            if (endOfFile_ || available_ == input_.size()) return Fail("the data ends early");
            if (!Fill()) return Fail(std::strerror(errno));
        }
    }
    return static_cast<ssize_t>(produced);
}

bool CompressedStream::Drain() {
    std::vector<unsigned char> scratch(64 * 1024);
    ssize_t n;
    while ((n = Read(scratch.data(), scratch.size())) > 0) {
    }
    return n == 0;
}

}  // namespace tarrabel::component
