// The stream decoder that runs ahead on a thread of its own: what it hands over,
// how it reports damage, and that it may be dropped at any point, after its
// caller closed the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "CompressedStream.h"
#include "ComponentTestSupport.h"

namespace tarrabel::testing {
namespace {

using component::CompressedStream;
using component::DetectStreamKind;
using component::StreamKind;

// 3 MB: text and random bytes, so the decoder fills several blocks ahead.
std::string Content() {
    std::string content;
    std::mt19937 random(5);
    for (int i = 0; i < (3 << 20); ++i) content.push_back(i % 3 ? static_cast<char>('a' + i % 26) : static_cast<char>(random()));
    return content;
}

StreamKind KindOf(int fd) {
    unsigned char head[6] = {};
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    return DetectStreamKind(head, n > 0 ? static_cast<size_t>(n) : 0);
}

struct WholeRead {
    std::string out;
    ssize_t last = 0;  // 0 at the verified end, -1 on damage
    std::string error;
};

WholeRead ReadWhole(const std::string& path) {
    WholeRead result;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return {"", -2, "cannot open"};
    {
        CompressedStream stream(KindOf(fd), fd);
        std::vector<unsigned char> buffer(100000);
        while ((result.last = stream.Read(buffer.data(), buffer.size())) > 0)
            result.out.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(result.last));
        result.error = stream.ErrorText();
    }
    ::close(fd);
    return result;
}

void RunShell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Bit offsets at which the bzip2 block magic number lies in `bytes`.
size_t Bzip2BlockMagics(const std::string& bytes) {
    size_t found = 0;
    uint64_t window = 0;
    for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
        window = (window << 1 | (static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8) & 1)) & 0xffffffffffffULL;
        if (bit >= 47 && window == 0x314159265359ULL) ++found;
    }
    return found;
}

// Bytes that make bzip2 write its block magic number inside every block's data:
// the map of the byte values a block uses is stored as 16-bit masks, one per range
// of 16 values, and these values make the masks of 0x00-0x2f read 3141 5926 5359.
std::string BytesWithFalseBlockMagic(size_t size) {
    std::string values;
    const unsigned masks[3] = {0x3141, 0x5926, 0x5359};
    for (unsigned range = 0; range < 3; ++range)
        for (unsigned j = 0; j < 16; ++j)
            if (masks[range] >> (15 - j) & 1) values.push_back(static_cast<char>(range * 16 + j));
    std::mt19937 random(9);
    std::string content;
    // No byte twice in a row: runs of 4 would add their length bytes to the map.
    for (size_t i = 0; i < size; ++i) {
        char next;
        do next = values[random() % values.size()];
        while (!content.empty() && next == content.back());
        content.push_back(next);
    }
    return content;
}

// bzip2 is decoded block by block on several threads: whatever the real tool wrote,
// the output is the same as decoding in one piece.
TEST(CompressedStream, Bzip2DecodedInBlocksGivesTheWholeStream) {
    TempFolder temp;
    const std::string folder = temp.Path().string();
    auto in = [&](const std::string& name) { return folder + "/" + name; };
    const std::string mixed = Content();
    std::string random;
    std::mt19937 generator(3);
    for (int i = 0; i < (2 << 20); ++i) random.push_back(static_cast<char>(generator()));
    WriteFile(in("mixed"), mixed);
    WriteFile(in("random"), random);
    WriteFile(in("ones"), std::string(30 << 20, '\1'));  // 5 MB and more out of each block
    WriteFile(in("empty"), "");
    const std::string falseMagic = std::string(mixed, 0, 450000) + BytesWithFalseBlockMagic(450000);
    WriteFile(in("false-magic"), falseMagic);
    struct Case {
        const char* name;
        std::string command;  // writes "packed"
        std::string content;
    };
    const std::string packed = in("packed");
    const std::vector<Case> cases = {
        {"level 9", "bzip2 -9 -c mixed > packed", mixed},
        {"level 1, many blocks", "bzip2 -1 -c mixed > packed", mixed},
        {"incompressible", "bzip2 -1 -c random > packed", random},
        {"runs of one byte", "bzip2 -1 -c ones > packed", std::string(30 << 20, '\1')},
        {"runs of one byte, one block", "bzip2 -9 -c ones > packed", std::string(30 << 20, '\1')},
        {"empty", "bzip2 -c empty > packed", ""},
        {"concatenated streams of several levels",
         "bzip2 -1 -c mixed > packed && bzip2 -c empty >> packed && bzip2 -9 -c random >> packed", mixed + random},
        {"bytes after the last stream", "bzip2 -1 -c random > packed && printf 'not bzip2' >> packed", random},
        {"block magic inside the data", "bzip2 -1 -c false-magic > packed", falseMagic},
        {"block magic inside the data of a later stream",
         "bzip2 -1 -c random > packed && bzip2 -1 -c false-magic >> packed", random + falseMagic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunShell("cd '" + folder + "' && " + c.command);
        if (c.content == falseMagic) {
            // The case is real: the blocks of the second half (100 kB each) hold a magic number more.
            const size_t blocks = falseMagic.size() / 99981 + 1;
            EXPECT_GE(Bzip2BlockMagics(ReadFile(packed)), blocks + 4);
        }
        const WholeRead read = ReadWhole(packed);
        EXPECT_EQ(read.last, 0) << read.error;
        EXPECT_EQ(read.out.size(), c.content.size());
        EXPECT_TRUE(read.out == c.content);
    }
}

// Damage anywhere fails the stream, whichever block it is in.
TEST(CompressedStream, DamagedBzip2FailsWhereverItIs) {
    TempFolder temp;
    const std::string folder = temp.Path().string();
    const std::string content = Content();
    WriteFile(folder + "/data", content);
    RunShell("cd '" + folder + "' && bzip2 -1 -c data > one && bzip2 -1 -c data > two && bzip2 -9 -c data >> two");
    const std::string one = ReadFile(folder + "/one");
    const std::string two = ReadFile(folder + "/two");
    auto flipped = [](std::string bytes, size_t at) {
        bytes[at] ^= 0x10;
        return bytes;
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a byte in a middle block", flipped(one, one.size() / 2)},
        {"a byte in the first block", flipped(one, 40)},
        {"the combined CRC at the end", flipped(one, one.size() - 2)},
        {"the end magic", flipped(one, one.size() - 8)},
        {"cut in the middle", one.substr(0, one.size() / 2)},
        {"cut before the combined CRC", one.substr(0, one.size() - 4)},
        {"cut by one byte", one.substr(0, one.size() - 1)},
        {"a byte in the second stream", flipped(two, one.size() + (two.size() - one.size()) / 2)},
        {"the first stream's combined CRC", flipped(two, one.size() - 2)},
        {"the second stream cut", two.substr(0, two.size() - 3)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteFile(folder + "/damaged", bytes);
        const WholeRead read = ReadWhole(folder + "/damaged");
        EXPECT_EQ(read.last, -1);
        EXPECT_NE(read.error.find("damaged"), std::string::npos) << read.error;
    }
}

// gzip members as any writer may lay them out: the optional header fields are passed
// by, every member's CRC-32 and size are held against what came out, and each kind of
// damage to the header or the trailer fails the stream.
TEST(CompressedStream, GzipHeaderFieldsAndTrailersAreChecked) {
    const std::string text = Content().substr(0, 200000);
    auto member = [](const std::string& data, unsigned flags, const std::string& fields) {
        std::string out = std::string("\x1f\x8b\x08", 3) + static_cast<char>(flags) + std::string(6, '\0') + fields;
        if (flags & 2) {  // the header's own CRC-32, low half
            const uint32_t crc = Crc32(out);
            out += static_cast<char>(crc & 0xFF);
            out += static_cast<char>((crc >> 8) & 0xFF);
        }
        out += RawDeflate(data);
        for (uint32_t v : {Crc32(data), static_cast<uint32_t>(data.size())})
            for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    const std::string extra = std::string("\x06\x00", 2) + "AB\x02\x00xy";  // XLEN 6: one subfield
    const std::string all = member(text, 2 | 4 | 8 | 16, extra + std::string("name.tar\0", 9) + std::string("a comment\0", 10));
    auto changed = [](std::string bytes, long at, char value) {
        bytes[at < 0 ? bytes.size() + at : at] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string out;  // what comes out whole; empty when it must fail
    };
    const std::vector<Case> cases = {
        {"no optional field", member(text, 0, ""), text},
        {"extra field, name, comment and header CRC", all, text},
        {"two members", member(text, 8, std::string("a\0", 2)) + member("second", 0, ""), text + "second"},
        {"a member with nothing in it", member("", 0, "") + member(text, 0, ""), text},
        {"trailer CRC-32 wrong", changed(all, -8, all[all.size() - 8] ^ 1), ""},
        {"trailer size wrong", changed(all, -4, all[all.size() - 4] ^ 1), ""},
        {"header CRC wrong", changed(all, 10 + extra.size() + 9 + 10, 0), ""},
        {"reserved flag set", changed(member(text, 0, ""), 3, static_cast<char>(0x20)), ""},
        {"unknown method", changed(member(text, 0, ""), 2, 7), ""},
        {"cut inside the name", all.substr(0, 10 + extra.size() + 4), ""},
        {"cut inside the trailer", all.substr(0, all.size() - 3), ""},
    };
    TempFolder temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp.Path().string() + "/x.gz";
        WriteFile(path, c.bytes);
        const WholeRead read = ReadWhole(path);
        if (c.out.empty()) {
            EXPECT_EQ(read.last, -1);
            EXPECT_NE(read.error.find("damaged"), std::string::npos) << read.error;
        } else {
            EXPECT_EQ(read.last, 0) << read.error;
            EXPECT_TRUE(read.out == c.out);
        }
    }
}

TEST(CompressedStream, HandsOverEverythingVerifiesItAndCanBeDroppedAnytime) {
    TempFolder temp;
    const std::string folder = temp.Path().string();
    auto in = [&](const std::string& name) { return folder + "/" + name; };
    const std::string content = Content();
    WriteFile(in("data"), content);
    for (const char* program : {"gzip", "bzip2", "xz"}) {
        SCOPED_TRACE(program);
        const std::string packed = in(std::string("data.") + program);
        ASSERT_EQ(std::system((std::string(program) + " -c '" + in("data") + "' > '" + packed + "'").c_str()), 0);

        // Read whole, in odd sizes: the content, then the verified end.
        int fd = ::open(packed.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        {
            CompressedStream stream(KindOf(fd), fd);
            std::string out;
            unsigned char buffer[7777];
            ssize_t n;
            while ((n = stream.Read(buffer, sizeof buffer)) > 0) out.append(reinterpret_cast<char*>(buffer), n);
            EXPECT_EQ(n, 0) << stream.ErrorText();
            EXPECT_EQ(out.size(), content.size());
            EXPECT_TRUE(out == content);
            EXPECT_GT(stream.CompressedBytesRead(), 0u);
        }
        ::close(fd);

        // Dropped after one read, its caller's handle already closed: the decoder
        // stops without touching a handle that may have been reused.
        fd = ::open(packed.c_str(), O_RDONLY);
        {
            CompressedStream stream(KindOf(fd), fd);
            unsigned char one[1];
            EXPECT_EQ(stream.Read(one, 1), 1);
            ::close(fd);
            const int reused = ::open(in("data").c_str(), O_RDONLY);  // likely the same number
            EXPECT_EQ(stream.Read(one, 1), 1);
            if (reused >= 0) ::close(reused);
        }

        // Damage in the middle: the reader gets the bytes before it, then -1 and a reason.
        std::string bytes = ReadFile(packed);
        bytes[bytes.size() / 2] ^= 0x55;
        bytes[bytes.size() / 2 + 1] ^= 0x55;
        const std::string damaged = in(std::string("damaged.") + program);
        WriteFile(damaged, bytes);
        fd = ::open(damaged.c_str(), O_RDONLY);
        {
            CompressedStream stream(KindOf(fd), fd);
            EXPECT_FALSE(stream.Drain());
            EXPECT_NE(stream.ErrorText().find("damaged"), std::string::npos) << stream.ErrorText();
        }
        ::close(fd);
    }
}

}  // namespace
}  // namespace tarrabel::testing
