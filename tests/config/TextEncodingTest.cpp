/*
 * Checks that text is read as CP932 only when it is not valid UTF-8, that UTF-8 converts back to
 * the same CP932 bytes, and that common malformed UTF-8 forms are rejected.
 */
#include <gtest/gtest.h>

#include "config/TextEncoding.h"

using namespace tarrabel;

TEST(TextEncoding, DecodesCp932OnlyWhenNotUtf8) {
    // 表 in CP932 is 0x95 0x5C: the second byte is a backslash.
    const std::string cp932 = "\x95\x5c\x82\xbe\x82\xe6/\x88\xea\x97\x97\x95\x5c.txt";
    EXPECT_FALSE(IsValidUtf8(cp932));
    EXPECT_EQ(DecodeLegacyText(cp932), "表だよ/一覧表.txt");
    // Text that is already valid UTF-8 passes through unchanged.
    EXPECT_EQ(DecodeLegacyText("表だよ/一覧表.txt"), "表だよ/一覧表.txt");
    // Converting back must give the exact bytes, including the backslash second bytes.
    EXPECT_EQ(Utf8ToCp932("表だよ/一覧表.txt"), cp932);
    EXPECT_EQ(DecodeLegacyText("plain ascii"), "plain ascii");
}

TEST(TextEncoding, RejectsMalformedUtf8) {
    // In order: an overlong form, a UTF-16 surrogate, a cut-off sequence, a five-byte lead byte,
    // and a lone continuation byte.
    for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xe3\x81", "\xf8\x88\x80\x80\x80", "\x80"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
    // A valid four-byte sequence is accepted.
    EXPECT_TRUE(IsValidUtf8("\xf0\x9f\x98\x80"));
}
