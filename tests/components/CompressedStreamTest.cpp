// The stream decoder that runs ahead on a thread of its own: what it hands over,
// how it reports damage, and that it may be dropped at any point, after its
// caller closed the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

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
