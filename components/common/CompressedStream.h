#pragma once
// A gzip, bzip2 or xz stream decompressed here instead of by libarchive's filters:
// every checksum the stream carries is verified (libarchive leaves the gzip
// trailer unchecked), and after a tar's end marker the rest of the stream is read
// to its real end so its last checksums are checked too. The decompression runs
// ahead on a thread of its own, so it goes on while the caller writes what came out.
// bzip2 is decoded block by block on every core (up to a few): the blocks of a
// stream are independent, and whatever cannot be split surely is read again in one
// piece, so the parallel decoding never changes what comes out or what fails.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace tarrabel::component {

enum class StreamKind { None, Gzip, Bzip2, Xz };

// The kind a file starting with `head` is compressed with.
StreamKind DetectStreamKind(const unsigned char* head, size_t size);

class CompressedStream {
public:
    // Reads the file from its start through a copy of `fd` (which stays the caller's).
    CompressedStream(StreamKind kind, int fd);
    ~CompressedStream();
    CompressedStream(const CompressedStream&) = delete;
    CompressedStream& operator=(const CompressedStream&) = delete;

    // Decompressed bytes into `out`: 0 at the verified end, -1 on damage (ErrorText).
    ssize_t Read(unsigned char* out, size_t size);
    // Reads and verifies whatever is left; false on damage.
    bool Drain();

    const std::string& ErrorText() const { return error_; }
    uint64_t CompressedBytesRead() const { return compressedRead_; }
    const char* Name() const;

    // A block of bzip2 decoded apart, or a mark between them (defined where used).
    struct Bzip2Job;

private:
    // Decompresses into `out` on the decoding thread: what Read gives, in order.
    ssize_t Decode(unsigned char* out, size_t size);
    void DecodeAhead();
    void StopDecoding();
    // Hands decompressed bytes to Read; false when the reader stopped the decoding.
    bool Post(std::vector<unsigned char> data, size_t length);
    std::vector<unsigned char> TakeSpare();

    // bzip2 blocks decoded on several threads. False: the stream at fallbackOffset_
    // is to be read again in one piece, after the skipBytes_ already handed over.
    bool DecodeBzip2Blocks(unsigned workerCount);
    void RunBlockWorker();
    std::vector<std::thread> blockWorkers_;
    std::deque<Bzip2Job*> blocksToDecode_;  // under lock_
    bool stopBlockWorkers_ = false;         // under lock_
    std::atomic<bool> abandonBlocks_{false};
    uint64_t skipBytes_ = 0;   // decompressed bytes already handed over, with their CRC-32
    unsigned long skipCrc_ = 0;
    unsigned long skippedCrc_ = 0;

    // Decompressed blocks handed from the decoding thread to Read.
    struct Block {
        std::vector<unsigned char> data;
        size_t length = 0;
    };
    std::thread decoder_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Block> ready_;                     // decompressed, not yet read
    std::vector<std::vector<unsigned char>> spare_;  // buffers free for the decoder
    Block reading_;                               // the block Read takes from
    size_t readingAt_ = 0;
    bool decoderEnded_ = false;  // the decoder's last answer is in decoderResult_
    ssize_t decoderResult_ = 0;  // 0 at the verified end, -1 on damage
    bool stopDecoding_ = false;

    bool Fill();
    bool StartMember();
    void EndMember();
    bool NextMemberFollows();
    ssize_t Fail(const std::string& text);

    StreamKind kind_;
    int fd_;
    uint64_t readOffset_ = 0;  // where the next read of the file starts
    std::vector<unsigned char> input_;
    const unsigned char* next_ = nullptr;
    size_t available_ = 0;
    bool endOfFile_ = false;
    bool inMember_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::atomic<uint64_t> compressedRead_{0};
    std::string error_;
    z_stream zlib_{};
    // gzip: the member's header is read here and its data inflated raw, so the CRC-32
    // of what comes out is taken with libdeflate's (several times zlib's speed) and
    // held against the trailer with the size.
    bool ReadGzipHeader();
    bool CheckGzipTrailer();
    bool Need(size_t bytes);
    uint32_t gzipCrc_ = 0;
    uint64_t gzipSize_ = 0;
    bz_stream bzip2_{};
    lzma_stream xz_ = LZMA_STREAM_INIT;
};

}  // namespace tarrabel::component
