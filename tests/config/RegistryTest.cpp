/*
 * Checks the registry-style value store from the caller's side. A read before any write returns
 * the caller's default. Written DWORD and string values read back. Key paths match whatever the
 * separator or letter case. Hives stay separate. An over-long string reads as the default, and a
 * write with an unsupported value type is refused.
 */
#include <gtest/gtest.h>

#include "config/Registry.h"
#include "support/TempDir.h"

using namespace tarrabel;
using tarrabel::testing::TempDir;

TEST(Registry, ReadsWritesAndFallsBack) {
    TempDir dir;
    // The test relies on XDG_CONFIG_HOME pointing at the fresh temporary folder, so values left by
    // earlier runs cannot be read back here.
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const std::string key = "Software\\ArchiverDll\\UNZIP32\\Settings";
    // Nothing has been written yet, so the read falls back to the default given, -1.
    EXPECT_EQ(std::get<std::int32_t>(RegReadValue(RegistryHive::CurrentUser, key, "ShowResult", kRegDword, -1)), -1);

    EXPECT_TRUE(RegWriteValue(RegistryHive::CurrentUser, key, "ShowResult", kRegDword, std::int32_t{0}));
    EXPECT_EQ(std::get<std::int32_t>(RegReadValue(RegistryHive::CurrentUser, key, "ShowResult", kRegDword, -1)), 0);
    // The same key written with "/" and another letter case is the same key.
    EXPECT_EQ(std::get<std::int32_t>(RegReadValue(RegistryHive::CurrentUser, "software/archiverdll/unzip32/settings",
                                                  "showresult", kRegDword, -1)),
              0);
    // Hives are apart.
    EXPECT_EQ(std::get<std::int32_t>(RegReadValue(RegistryHive::ClassesRoot, key, "ShowResult", kRegDword, 7)), 7);

    EXPECT_TRUE(RegWriteValue(RegistryHive::ClassesRoot, ".lzh", "", kRegString, std::string("TarrabelEx_LZH")));
    EXPECT_EQ(std::get<std::string>(RegReadValue(RegistryHive::ClassesRoot, ".lzh", "", kRegString, std::string("d"))),
              "TarrabelEx_LZH");

    // A string longer than the reader's buffer reads as the default.
    EXPECT_TRUE(RegWriteValue(RegistryHive::CurrentUser, "K", "long", kRegString, std::string(300, 'x')));
    // The 300-character write above succeeds; only reading it back gives the default.
    EXPECT_EQ(std::get<std::string>(RegReadValue(RegistryHive::CurrentUser, "K", "long", kRegString, std::string("d"))),
              "d");

    // Type 3 is neither kRegDword nor kRegString, and the write reports failure.
    EXPECT_FALSE(RegWriteValue(RegistryHive::CurrentUser, "K2", "v", 3, std::string("binary")));
    // Each check here is an EXPECT, so a failed check does not stop the test and this cleanup
    // always runs.
    unsetenv("XDG_CONFIG_HOME");
}
