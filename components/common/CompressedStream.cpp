#include "CompressedStream.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace tarrabel::component {

namespace {

constexpr size_t kInputBlockSize = 128 * 1024;
// The decoder runs at most this far ahead of the reader.
constexpr size_t kAheadBlockSize = 256 * 1024;
constexpr size_t kAheadBlocks = 4;

bool StartsWith(const unsigned char* data, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// bzip2: every block and the end of every stream start with a 48-bit magic number,
// at any bit offset (the bits run from the high bit of each byte down).
constexpr uint64_t kBlockMagic = 0x314159265359ULL;
constexpr uint64_t kEndMagic = 0x177245385090ULL;
constexpr uint64_t kMagicMask = (uint64_t{1} << 48) - 1;
constexpr unsigned kMagicBits = 48;
constexpr unsigned kMagicAndCrcBits = kMagicBits + 32;
// A block of 900 kB compresses to about 2.3 MB at worst: a longer one is no block.
constexpr uint64_t kMaxBlockBits = uint64_t{3} << 23;
constexpr size_t kBzip2ReadSize = 1 << 20;
// A block may decompress to 45 MB (long runs of one byte): past this much its
// decoder is kept and the rest decoded while it is handed over, in small pieces.
constexpr size_t kBlockOutputCap = 4 << 20;
constexpr unsigned kMaxBlockWorkers = 4;
constexpr unsigned kBlocksPerWorker = 2;  // decoded or waiting, per worker

// The magic numbers' byte before the byte they end in, for each of the 8 ways
// they can lie across bytes: a byte that is in neither needs no closer look.
struct MagicShifts {
    uint16_t byShift[256] = {};  // bit k: block magic ending k bits before a byte's end; bit 8 + k: end magic
    MagicShifts() {
        for (unsigned k = 0; k < 8; ++k) {
            byShift[(kBlockMagic >> (8 - k)) & 0xff] |= static_cast<uint16_t>(1u << k);
            byShift[(kEndMagic >> (8 - k)) & 0xff] |= static_cast<uint16_t>(1u << (8 + k));
        }
    }
};
const MagicShifts kMagicShifts;

enum class Bzip2Mark { None, Block, End };

// The compressed file read ahead through pread and looked at bit by bit. Bytes
// from the last Release on stay held; everything else is let go.
class Bzip2Input {
public:
    Bzip2Input(int fd, std::atomic<uint64_t>& counter) : fd_(fd), counter_(counter) {}

    // True when the bytes up to `end` are held; false at the end of the file or on an error.
    bool Hold(uint64_t end) {
        while (end_ < end)
            if (!ReadMore()) return false;
        return true;
    }
    void Release(uint64_t byte) { keepFrom_ = std::max(keepFrom_, byte > 8 ? byte - 8 : 0); }
    const unsigned char* At(uint64_t byte) const { return buffer_.data() + (byte - base_); }

    // `count` (at most 32) bits from bit `bit` on, which must be held.
    uint32_t Bits(uint64_t bit, unsigned count) const {
        uint64_t value = 0;
        const unsigned char* p = At(bit / 8);
        const unsigned bytes = static_cast<unsigned>((bit % 8 + count + 7) / 8);
        for (unsigned i = 0; i < bytes; ++i) value = value << 8 | p[i];
        value >>= bytes * 8 - bit % 8 - count;
        return static_cast<uint32_t>(value & ((uint64_t{1} << count) - 1));
    }

    // The first magic number starting at or after `from`, if one starts before `limit`.
    Bzip2Mark Find(uint64_t from, uint64_t limit, uint64_t& at) {
        for (;;) {
            // i is the byte a magic ends in; the byte before lies wholly inside it.
            for (uint64_t i = std::max((from + kMagicBits - 1) / 8, scanned_); i < end_; ++i) {
                if (8 * i > limit + kMagicBits) return Bzip2Mark::None;
                const unsigned shifts = kMagicShifts.byShift[*At(i - 1)];
                if (shifts == 0) continue;
                uint64_t window = 0;  // the 7 bytes ending at i
                for (uint64_t b = i - 6; b <= i; ++b) window = window << 8 | *At(b);
                for (unsigned k = 8; k-- > 0;) {  // the earliest start first
                    const uint64_t start = 8 * (i + 1) - k - kMagicBits;
                    if (start < from) continue;
                    const uint64_t bits = (window >> k) & kMagicMask;
                    if ((shifts >> k & 1) && bits == kBlockMagic) {
                        at = start;
                        return Bzip2Mark::Block;
                    }
                    if ((shifts >> (8 + k) & 1) && bits == kEndMagic) {
                        at = start;
                        return Bzip2Mark::End;
                    }
                }
            }
            scanned_ = end_;
            if (8 * end_ > limit + kMagicBits + 8 || !ReadMore()) return Bzip2Mark::None;
        }
    }

private:
    bool ReadMore() {
        if (endOfFile_) return false;
        if (keepFrom_ > base_ && keepFrom_ - base_ >= kBzip2ReadSize) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(keepFrom_ - base_));
            base_ = keepFrom_;
        }
        const size_t held = static_cast<size_t>(end_ - base_);
        buffer_.resize(held + kBzip2ReadSize);
        ssize_t n;
        do {
            n = ::pread(fd_, buffer_.data() + held, kBzip2ReadSize, static_cast<off_t>(end_));
        } while (n < 0 && errno == EINTR);
        buffer_.resize(held + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n <= 0) {
            endOfFile_ = true;  // an error too: the decoder in one piece reads again and says what it is
            return false;
        }
        end_ += static_cast<uint64_t>(n);
        if (counter_.load() < end_) counter_.store(end_);
        return true;
    }

    int fd_;
    std::atomic<uint64_t>& counter_;
    std::vector<unsigned char> buffer_;
    uint64_t base_ = 0;  // file offset of buffer_[0]
    uint64_t end_ = 0;   // file offset after the last byte held
    uint64_t keepFrom_ = 0;
    uint64_t scanned_ = 0;  // bytes before it hold no magic number after the last one found
    bool endOfFile_ = false;
};

}  // namespace

// One unit of the bzip2 decoding in order: a block to decode (made a stream of its
// own), the end of a stream, the end of the file, or a place the splitting failed.
struct CompressedStream::Bzip2Job {
    enum class Kind { Block, StreamEnd, Finished, Unsplittable };
    Kind kind = Kind::Block;
    std::vector<unsigned char> input;
    uint32_t crc = 0;         // the block's CRC, or the stream's combined CRC at its end
    uint64_t nextStream = 0;  // StreamEnd: where another stream may start
    // Filled in by a worker.
    bool done = false;  // under lock_
    bool ok = false;
    bool unfinished = false;  // the output cap was reached: bzip2 holds the rest
    std::vector<unsigned char> output;
    size_t length = 0;
    unsigned long outputCrc = 0;  // CRC-32 of output[0, length)
    bz_stream bzip2{};
    bool bzip2Open = false;

    ~Bzip2Job() {
        if (bzip2Open) BZ2_bzDecompressEnd(&bzip2);
    }
};

namespace {

using Bzip2Job = CompressedStream::Bzip2Job;

std::unique_ptr<Bzip2Job> MarkJob(Bzip2Job::Kind kind) {
    auto job = std::make_unique<Bzip2Job>();
    job->kind = kind;
    job->done = true;
    return job;
}

// Cuts the bzip2 streams of a file into blocks, each a stream of its own: "BZh" and
// the level, the block's bits from its magic number on, the end magic and the
// block's CRC as the combined one (for one block they are equal), so bzip2 checks
// the block's CRC itself.
class Bzip2Splitter {
public:
    explicit Bzip2Splitter(Bzip2Input& input) : input_(input) {}

    std::unique_ptr<Bzip2Job> Next() {
        if (atStreamStart_) {
            // After the first stream anything but another one is ignored, as bzip2 does.
            const Bzip2Job::Kind notStream = streamStart_ == 0 ? Bzip2Job::Kind::Unsplittable : Bzip2Job::Kind::Finished;
            if (!input_.Hold(streamStart_ + 4)) return MarkJob(notStream);
            if (DetectStreamKind(input_.At(streamStart_), 4) != StreamKind::Bzip2) return MarkJob(notStream);
            level_ = *input_.At(streamStart_ + 3);
            const uint64_t first = streamStart_ * 8 + 32;
            mark_ = input_.Find(first, first, markAt_);
            if (mark_ == Bzip2Mark::None || markAt_ != first) return MarkJob(Bzip2Job::Kind::Unsplittable);
            atStreamStart_ = false;
        }
        if (!input_.Hold((markAt_ + kMagicAndCrcBits + 7) / 8)) return MarkJob(Bzip2Job::Kind::Unsplittable);
        const uint32_t crc = input_.Bits(markAt_ + kMagicBits, 32);
        if (mark_ == Bzip2Mark::End) {
            auto job = MarkJob(Bzip2Job::Kind::StreamEnd);
            job->crc = crc;
            job->nextStream = (markAt_ + kMagicAndCrcBits + 7) / 8;
            streamStart_ = job->nextStream;
            atStreamStart_ = true;
            input_.Release(streamStart_);
            return job;
        }
        uint64_t next = 0;
        const Bzip2Mark nextMark = input_.Find(markAt_ + kMagicAndCrcBits, markAt_ + kMaxBlockBits, next);
        if (nextMark == Bzip2Mark::None || !input_.Hold(next / 8 + 8)) return MarkJob(Bzip2Job::Kind::Unsplittable);
        auto job = std::make_unique<Bzip2Job>();
        job->crc = crc;
        job->input = OneBlockStream(markAt_, next, crc);
        markAt_ = next;
        mark_ = nextMark;
        input_.Release(markAt_ / 8);
        return job;
    }

private:
    std::vector<unsigned char> OneBlockStream(uint64_t from, uint64_t to, uint32_t crc) const {
        const uint64_t bits = to - from;
        std::vector<unsigned char> out(4 + static_cast<size_t>((bits + kMagicAndCrcBits + 7) / 8), 0);
        out[0] = 'B';
        out[1] = 'Z';
        out[2] = 'h';
        out[3] = level_;
        // After the 4 header bytes the block starts on a byte: shift its bits there.
        const unsigned char* in = input_.At(from / 8);
        const unsigned shift = static_cast<unsigned>(from % 8);
        const size_t bytes = static_cast<size_t>((bits + 7) / 8);
        unsigned char* o = out.data() + 4;
        if (shift == 0) {
            std::memcpy(o, in, bytes);
        } else {
            for (size_t j = 0; j < bytes; ++j)
                o[j] = static_cast<unsigned char>(in[j] << shift | in[j + 1] >> (8 - shift));
        }
        if (bits % 8) o[bytes - 1] &= static_cast<unsigned char>(0xff << (8 - bits % 8));
        uint64_t at = 32 + bits;
        auto put = [&](uint64_t value, unsigned count) {
            for (unsigned i = count; i-- > 0; ++at)
                if (value >> i & 1) out[at / 8] |= static_cast<unsigned char>(0x80 >> (at % 8));
        };
        put(kEndMagic, kMagicBits);
        put(crc, 32);
        return out;
    }

    Bzip2Input& input_;
    bool atStreamStart_ = true;
    uint64_t streamStart_ = 0;
    unsigned char level_ = '9';
    Bzip2Mark mark_ = Bzip2Mark::None;
    uint64_t markAt_ = 0;
};

// Decodes one block made a stream of its own; stops early when abandoned.
void DecodeBlock(Bzip2Job& job, const std::atomic<bool>& abandoned) {
    job.ok = false;
    if (BZ2_bzDecompressInit(&job.bzip2, 0, 0) != BZ_OK) return;
    job.bzip2Open = true;
    job.bzip2.next_in = reinterpret_cast<char*>(job.input.data());
    job.bzip2.avail_in = static_cast<unsigned>(job.input.size());
    if (job.output.size() < (1 << 20)) job.output.resize(1 << 20);
    job.length = 0;
    for (;;) {
        if (abandoned) return;
        if (job.length == job.output.size()) {
            if (job.output.size() >= kBlockOutputCap) {
                job.unfinished = true;
                break;
            }
            job.output.resize(std::min(kBlockOutputCap, job.output.size() * 2));
        }
        const size_t room = job.output.size() - job.length;
        job.bzip2.next_out = reinterpret_cast<char*>(job.output.data() + job.length);
        job.bzip2.avail_out = static_cast<unsigned>(room);
        const int r = BZ2_bzDecompress(&job.bzip2);
        const size_t produced = room - job.bzip2.avail_out;
        job.length += produced;
        if (r == BZ_STREAM_END) {
            BZ2_bzDecompressEnd(&job.bzip2);
            job.bzip2Open = false;
            break;
        }
        if (r != BZ_OK || (produced == 0 && job.bzip2.avail_in == 0)) return;
    }
    job.outputCrc = libdeflate_crc32(0, job.output.data(), job.length);
    job.ok = true;
}

unsigned BlockWorkerCount() {
    return std::min(std::thread::hardware_concurrency(), kMaxBlockWorkers);  // 0 when unknown
}

}  // namespace

StreamKind DetectStreamKind(const unsigned char* head, size_t size) {
    if (StartsWith(head, size, "\x1f\x8b", 2)) return StreamKind::Gzip;
    if (StartsWith(head, size, "BZh", 3) && size >= 4 && head[3] >= '1' && head[3] <= '9') return StreamKind::Bzip2;
    if (StartsWith(head, size, "\xfd" "7zXZ\0", 6)) return StreamKind::Xz;
    return StreamKind::None;
}

// The copy of the caller's handle stays open until the decoding thread has ended,
// whenever the caller closes its own; it is read with pread, from the file's start.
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
    if (kind_ == StreamKind::Bzip2 && BlockWorkerCount() > 1 && DecodeBzip2Blocks(BlockWorkerCount())) return;
    for (;;) {
        std::vector<unsigned char> buffer;
        {
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [&] { return stopDecoding_ || !spare_.empty(); });
            if (stopDecoding_) return;
            buffer = std::move(spare_.back());
            spare_.pop_back();
        }
        ssize_t n = Decode(buffer.data(), buffer.size());
        if (skipBytes_ > 0 && n >= 0) {
            // Read again after the blocks decoded apart went wrong: what they handed
            // over is passed by, and must be what the stream in one piece says.
            const size_t passed = static_cast<size_t>(std::min<uint64_t>(skipBytes_, static_cast<uint64_t>(n)));
            skippedCrc_ = libdeflate_crc32(static_cast<uint32_t>(skippedCrc_), buffer.data(), passed);
            skipBytes_ -= passed;
            if (n == 0 || (skipBytes_ == 0 && skippedCrc_ != skipCrc_)) {
                n = Fail("its blocks decoded apart differ from the stream read in one piece");
            } else {
                std::memmove(buffer.data(), buffer.data() + passed, static_cast<size_t>(n) - passed);
                n -= static_cast<ssize_t>(passed);
                if (n == 0) {
                    std::lock_guard<std::mutex> guard(lock_);
                    spare_.push_back(std::move(buffer));
                    continue;
                }
            }
        }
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

bool CompressedStream::Post(std::vector<unsigned char> data, size_t length) {
    if (length == 0) return true;
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return stopDecoding_ || ready_.size() < kAheadBlocks; });
        if (stopDecoding_) return false;
        ready_.push_back({std::move(data), length});
    }
    changed_.notify_all();
    return true;
}

std::vector<unsigned char> CompressedStream::TakeSpare() {
    std::lock_guard<std::mutex> guard(lock_);
    if (spare_.empty()) return std::vector<unsigned char>(kAheadBlockSize);
    std::vector<unsigned char> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void CompressedStream::RunBlockWorker() {
    for (;;) {
        Bzip2Job* job = nullptr;
        {
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [&] { return stopBlockWorkers_ || !blocksToDecode_.empty(); });
            if (stopBlockWorkers_) return;
            job = blocksToDecode_.front();
            blocksToDecode_.pop_front();
        }
        DecodeBlock(*job, abandonBlocks_);
        {
            std::lock_guard<std::mutex> guard(lock_);
            job->done = true;
        }
        changed_.notify_all();
    }
}

// Splits the streams into blocks ahead, has the workers decode them and hands their
// output over in order. Every block's CRC is checked by bzip2 and each stream's
// combined CRC here; a magic number that happened to lie inside compressed data
// makes a block fail, and anything that fails is read again in one piece from the
// start of its stream, which then says whether the data is damaged.
bool CompressedStream::DecodeBzip2Blocks(unsigned workerCount) {
    enum class Outcome { Ended, Stopped, ReadAgain };
    Outcome outcome = Outcome::ReadAgain;
    Bzip2Input input(fd_, compressedRead_);
    Bzip2Splitter splitter(input);
    std::deque<std::unique_ptr<Bzip2Job>> jobs;  // in stream order
    uint64_t streamStart = 0;                    // of the stream being handed over
    uint64_t handedOver = 0;                     // of its decompressed bytes, with their CRC-32
    unsigned long handedOverCrc = 0;
    uint32_t combinedCrc = 0;
    bool splitting = true;
    try {
        for (unsigned i = 0; i < workerCount; ++i) blockWorkers_.emplace_back(&CompressedStream::RunBlockWorker, this);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the workers that started do the work.
    }
    while (!blockWorkers_.empty()) {
        while (splitting && jobs.size() < kBlocksPerWorker * blockWorkers_.size()) {
            jobs.push_back(splitter.Next());
            Bzip2Job* job = jobs.back().get();
            if (job->kind == Bzip2Job::Kind::Block) {
                job->output = TakeSpare();
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    blocksToDecode_.push_back(job);
                }
                changed_.notify_all();
            } else if (job->kind != Bzip2Job::Kind::StreamEnd) {
                splitting = false;
            }
        }
        {
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [&] { return stopDecoding_ || jobs.front()->done; });
            if (stopDecoding_) {
                outcome = Outcome::Stopped;
                break;
            }
        }
        std::unique_ptr<Bzip2Job> job = std::move(jobs.front());
        jobs.pop_front();
        if (job->kind == Bzip2Job::Kind::Finished) {
            outcome = Outcome::Ended;
            break;
        }
        if (job->kind == Bzip2Job::Kind::Unsplittable) break;
        if (job->kind == Bzip2Job::Kind::StreamEnd) {
            if (combinedCrc != job->crc) break;
            streamStart = job->nextStream;
            handedOver = 0;
            handedOverCrc = 0;
            combinedCrc = 0;
            continue;
        }
        if (!job->ok) break;
        combinedCrc = (combinedCrc << 1 | combinedCrc >> 31) ^ job->crc;
        handedOver += job->length;
        handedOverCrc = crc32_combine(handedOverCrc, job->outputCrc, static_cast<z_off_t>(job->length));
        if (!Post(std::move(job->output), job->length)) {
            outcome = Outcome::Stopped;
            break;
        }
        // A block that decompresses to very much: the rest, in small pieces.
        bool blockEnded = !job->unfinished;
        while (!blockEnded) {
            std::vector<unsigned char> piece = TakeSpare();
            job->bzip2.next_out = reinterpret_cast<char*>(piece.data());
            job->bzip2.avail_out = static_cast<unsigned>(piece.size());
            const int r = BZ2_bzDecompress(&job->bzip2);
            const size_t produced = piece.size() - job->bzip2.avail_out;
            handedOverCrc = libdeflate_crc32(static_cast<uint32_t>(handedOverCrc), piece.data(), produced);
            handedOver += produced;
            if (!Post(std::move(piece), produced)) break;
            blockEnded = r == BZ_STREAM_END;
            if (!blockEnded && (r != BZ_OK || (produced == 0 && job->bzip2.avail_in == 0))) break;
        }
        if (!blockEnded) {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopDecoding_) outcome = Outcome::Stopped;
            break;
        }
    }
    // The workers stop before the jobs they may hold go.
    abandonBlocks_ = true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopBlockWorkers_ = true;
        blocksToDecode_.clear();
    }
    changed_.notify_all();
    for (std::thread& worker : blockWorkers_) worker.join();
    blockWorkers_.clear();
    jobs.clear();
    if (outcome == Outcome::Ended) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            decoderEnded_ = true;
            decoderResult_ = 0;
        }
        changed_.notify_all();
    }
    if (outcome != Outcome::ReadAgain) return true;
    {
        // The buffers went with the blocks: the decoder in one piece needs its own.
        std::lock_guard<std::mutex> guard(lock_);
        while (spare_.size() < kAheadBlocks) spare_.emplace_back(kAheadBlockSize);
    }
    readOffset_ = streamStart;
    skipBytes_ = handedOver;
    skipCrc_ = handedOverCrc;
    skippedCrc_ = 0;
    return false;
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
        ssize_t n = ::pread(fd_, input_.data() + available_, input_.size() - available_, static_cast<off_t>(readOffset_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            endOfFile_ = true;
            break;
        }
        available_ += static_cast<size_t>(n);
        readOffset_ += static_cast<uint64_t>(n);
        // Bytes read again after the blocks decoded apart failed are not counted twice.
        if (compressedRead_.load() < readOffset_) compressedRead_.store(readOffset_);
        break;  // hand over what arrived; large reads keep the call count low
    }
    return true;
}

bool CompressedStream::StartMember() {
    switch (kind_) {
        case StreamKind::Gzip:
            if (!ReadGzipHeader()) return false;
            zlib_ = z_stream{};
            inMember_ = inflateInit2(&zlib_, -15) == Z_OK;
            gzipCrc_ = 0;
            gzipSize_ = 0;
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

// At least `bytes` bytes at next_, unless the file ends before.
bool CompressedStream::Need(size_t bytes) {
    while (available_ < bytes && !endOfFile_ && available_ < input_.size())
        if (!Fill()) return false;
    return available_ >= bytes;
}

// A gzip member's header, as zlib would check it, passed by.
bool CompressedStream::ReadGzipHeader() {
    const auto Damaged = [this](const char* text) {
        Fail(text);
        return false;
    };
    constexpr unsigned kHeaderCrc = 2, kExtra = 4, kName = 8, kComment = 16, kReserved = 0xE0;
    if (!Need(10)) return Damaged("the data ends early");
    if (next_[0] != 0x1f || next_[1] != 0x8b) return Damaged("incorrect header check");
    if (next_[2] != 8) return Damaged("unknown compression method");
    const unsigned flags = next_[3];
    if (flags & kReserved) return Damaged("unknown header flags set");
    size_t at = 10;
    if (flags & kExtra) {
        if (!Need(at + 2)) return Damaged("the data ends early");
        at += 2 + (next_[at] | next_[at + 1] << 8);
        if (!Need(at)) return Damaged("the data ends early");
    }
    for (unsigned field : {kName, kComment}) {
        if (!(flags & field)) continue;
        // A zero byte ends the name and the comment.
        for (;; ++at) {
            if (!Need(at + 1)) return Damaged("the data ends early");
            if (next_[at] == 0) break;
        }
        ++at;
    }
    if (flags & kHeaderCrc) {
        if (!Need(at + 2)) return Damaged("the data ends early");
        const uint32_t crc = libdeflate_crc32(0, next_, at);
        if ((crc & 0xFFFF) != static_cast<uint32_t>(next_[at] | next_[at + 1] << 8)) return Damaged("header crc mismatch");
        at += 2;
    }
    next_ += at;
    available_ -= at;
    return true;
}

// The trailer after a member's data: the CRC-32 and the size (modulo 2^32) of what came out.
bool CompressedStream::CheckGzipTrailer() {
    const auto Damaged = [this](const char* text) {
        Fail(text);
        return false;
    };
    if (!Need(8)) return Damaged("the data ends early");
    const auto le32 = [](const unsigned char* p) {
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    };
    if (le32(next_) != gzipCrc_) return Damaged("incorrect data check");
    if (le32(next_ + 4) != static_cast<uint32_t>(gzipSize_)) return Damaged("incorrect length check");
    next_ += 8;
    available_ -= 8;
    return true;
}

// After a gzip member or bzip2 stream another may follow (parallel compressors
// write many); anything else after the last one is ignored, as gzip and bzip2 do.
bool CompressedStream::NextMemberFollows() {
    if (!Need(4) && !endOfFile_) return false;
    if (kind_ == StreamKind::Gzip) return StartsWith(next_, available_, "\x1f\x8b", 2);
    if (kind_ == StreamKind::Bzip2) return DetectStreamKind(next_, available_) == StreamKind::Bzip2;
    return false;
}

ssize_t CompressedStream::Decode(unsigned char* out, size_t size) {
    if (failed_) return -1;
    size_t produced = 0;
    while (produced == 0 && !finished_ && size > 0) {
        if (!inMember_) {
            if (readOffset_ > 0 && !NextMemberFollows()) {
                finished_ = true;
                break;
            }
            if (!StartMember()) return failed_ ? -1 : Fail("cannot start the decoder");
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
                gzipCrc_ = libdeflate_crc32(gzipCrc_, out, produced);
                gzipSize_ += produced;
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
            if (kind_ == StreamKind::Gzip && !CheckGzipTrailer()) return -1;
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
