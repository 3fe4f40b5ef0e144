#pragma once
// The compressors of the LZH methods: -lh1- (4 KiB window, adaptive Huffman codes) and
// -lh5-, -lh6-, -lh7- (8, 32 and 64 KiB windows, blocks of static Huffman codes).
// Input arrives through a ByteSource in pieces, output leaves through a ByteSink, so a
// file of any size is compressed in a fixed amount of memory.
#include <cstddef>
#include <cstdint>

namespace tarrabel::component::lzh {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `capacity` bytes into `buffer`; 0 at the end. False on a read error or a cancel.
    virtual bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
};

enum class EncodeStatus { Ok, SourceFailed, SinkFailed };

// Codes per Huffman block of the -lh5- family: the range an LZH tool accepts for its
// "Huffman buffer size".
constexpr std::size_t kMinBlockCodes = 4096;
constexpr std::size_t kMaxBlockCodes = 65535;
constexpr std::size_t kDefaultBlockCodes = 16384;

// dictionaryBits: 13 (-lh5-), 15 (-lh6-) or 16 (-lh7-).
EncodeStatus EncodeStaticHuffman(int dictionaryBits, ByteSource& source, ByteSink& sink,
                                 std::size_t blockCodes = kDefaultBlockCodes);
EncodeStatus EncodeLh1(ByteSource& source, ByteSink& sink);

// CRC-16 (polynomial 0x8005, reflected, start 0) of the data and the headers of LZH archives.
std::uint16_t UpdateCrc16(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace tarrabel::component::lzh
