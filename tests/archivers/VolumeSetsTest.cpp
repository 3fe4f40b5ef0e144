// Sets of volumes told by their names and the files beside them.
#include "archivers/VolumeSets.h"

#include <gtest/gtest.h>

#include "archivers/FormatTable.h"
#include "tests/support/CabinetSetWriter.h"
#include "tests/support/RarVolumeWriter.h"
#include "tests/support/TempDir.h"

namespace tarrabel {
namespace {

using testing::TempDir;

// Every name below is written with the single byte "x", so no volume here has a real header. The
// roles, first volumes and type codes in the table are expected from the names and the files
// beside them, except for s.zip and t.zip, which carry an end record.
TEST(VolumeSets, NamesTellRoleFirstVolumeAndTypeCode) {
    TempDir dir;
    for (const char* name : {"a.part1.rar", "a.part2.rar", "a.part3.rar", "b.part01.rar", "b.part02.rar", "c.rar",
                             "c.r00", "c.r01", "d.7z.001", "d.7z.002", "e.z01", "e.z02", "e.zip", "f.zip", "g.rar",
                             "h.tar.gz.001", "h.tar.gz.002", "data.001"})
        dir.Write(name, "x");
    // A ".zip" whose end record says it is the whole archive, with a stranger ".z01"
    // beside it; and the last disk of a real spanned set, which says it is disk 1.
    auto zipEnd = [](char disk) { return std::string("PK\x05\x06", 4) + disk + std::string(17, '\0'); };
    // zipEnd gives 22 bytes: the four signature bytes, one disk byte and seventeen zeros. The
    // leading "PK" makes each file 24 bytes. With disk 0, s.zip is expected to stay Single even
    // though s.z01 sits beside it. With disk 1, t.zip is expected to head the set {t.z01, t.zip}.
    dir.Write("s.zip", "PK" + zipEnd(0));
    dir.Write("s.z01", "x");
    dir.Write("t.zip", "PK" + zipEnd(1));
    dir.Write("t.z01", "x");
    // Each case holds the path asked about, its expected role, first volume, type code and full
    // volume list in order. ZIP spans list their .zNN parts before the .zip, while old-style RAR
    // lists the .rar before .r00.
    struct Case {
        const char* name;
        VolumeRole role;
        const char* first;
        const char* code;
        std::vector<std::string> volumes;
    } cases[] = {
        {"a.part1.rar", VolumeRole::First, "a.part1.rar", "RAR", {"a.part1.rar", "a.part2.rar", "a.part3.rar"}},
        {"a.part3.rar", VolumeRole::Later, "a.part1.rar", "RAR", {"a.part1.rar", "a.part2.rar", "a.part3.rar"}},
        {"b.part02.rar", VolumeRole::Later, "b.part01.rar", "RAR", {"b.part01.rar", "b.part02.rar"}},
        {"c.rar", VolumeRole::First, "c.rar", "RAR", {"c.rar", "c.r00", "c.r01"}},
        {"c.r01", VolumeRole::Later, "c.rar", "RAR", {"c.rar", "c.r00", "c.r01"}},
        {"d.7z.002", VolumeRole::Later, "d.7z.001", "7Z", {"d.7z.001", "d.7z.002"}},
        {"e.zip", VolumeRole::First, "e.zip", "ZIP", {"e.z01", "e.z02", "e.zip"}},
        {"e.z02", VolumeRole::Later, "e.zip", "ZIP", {"e.z01", "e.z02", "e.zip"}},
        {"h.tar.gz.002", VolumeRole::Later, "h.tar.gz.001", "GZ", {"h.tar.gz.001", "h.tar.gz.002"}},
        {"f.zip", VolumeRole::Single, "f.zip", "ZIP", {"f.zip"}},
        {"s.zip", VolumeRole::Single, "s.zip", "ZIP", {"s.zip"}},
        {"t.zip", VolumeRole::First, "t.zip", "ZIP", {"t.z01", "t.zip"}},
        {"g.rar", VolumeRole::Single, "g.rar", "RAR", {"g.rar"}},
        {"data.001", VolumeRole::Single, "data.001", "001", {"data.001"}},
    };
    // Every listed volume was written, so each case also expects nothing to be reported missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        EXPECT_EQ(VolumeRoleOf(path), c.role);
        EXPECT_EQ(ArchiveTypeCode(path), c.code);
        // "data.001" has no "data.002" beside it, and the table expects it to be Single with the
        // type code "001" rather than part of a split set.
        const VolumeSet set = VolumeSetOf(path);
        EXPECT_EQ(set.first, dir / c.first);
        std::vector<std::string> volumes;
        // The expected volumes are made into full paths under dir, the same form that VolumeSetOf
        // returns them in.
        for (const std::string& v : c.volumes) volumes.push_back(dir / v);
        EXPECT_EQ(set.volumes, volumes);
        EXPECT_EQ(set.missing, "");
    }
    // A dropped folder lists every volume: each set is worked on once, where it is first met.
    EXPECT_EQ(OneEntryPerSet({dir / "a.part2.rar", dir / "f.zip", dir / "a.part1.rar", dir / "e.z01", dir / "e.zip",
                              dir / "f.zip", dir / "a.part3.rar"}),
              (std::vector<std::string>{dir / "a.part1.rar", dir / "f.zip", dir / "e.zip", dir / "f.zip"}));
    // The set's head met first, or twice: still once.
    EXPECT_EQ(OneEntryPerSet({dir / "e.zip", dir / "f.zip", dir / "e.z01", dir / "e.zip", dir / "f.zip"}),
              (std::vector<std::string>{dir / "e.zip", dir / "f.zip", dir / "f.zip"}));
}

TEST(VolumeSets, AGapInTheNumberingNamesTheMissingVolume) {
    TempDir dir;
    for (const char* name : {"a.part1.rar", "a.part3.rar", "d.7z.001", "d.7z.002", "d.7z.004", "e.z02", "e.zip",
                             "x.part2.rar"})
        dir.Write(name, "x");
    // Only part1 and part3 exist, so the gap between them is expected to be reported as part2.
    EXPECT_EQ(VolumeSetOf(dir / "a.part3.rar").missing, dir / "a.part2.rar");
    // 001, 002 and 004 exist, so the first hole in the numbering, 003, is expected as missing even
    // when asking from 001.
    EXPECT_EQ(VolumeSetOf(dir / "d.7z.001").missing, dir / "d.7z.003");
    // e.z02 and e.zip are present but the lowest span part, e.z01, is absent.
    EXPECT_EQ(VolumeSetOf(dir / "e.zip").missing, dir / "e.z01");
    EXPECT_EQ(VolumeSetOf(dir / "x.part2.rar").missing, dir / "x.part1.rar");  // the first is gone
    // next is expected to be the same hole, d.7z.003, not d.7z.004, which is present.
    EXPECT_EQ(VolumeSetOf(dir / "d.7z.001").next, dir / "d.7z.003");
}

TEST(VolumeSets, CabinetsOfASetAreToldByTheNamesInTheirHeaders) {
    TempDir dir;
    // The headers name "DISK2.CAB": names from Windows match whatever their case on disk.
    const auto cabinets = testing::MakeStoredCabinetSet({{"big.bin", std::string(200000, 'x')}},
                                                        {"disk1.cab", "DISK2.CAB", "disk3.cab"});
    // The middle cabinet is written as lower-case "disk2.cab" although the neighbouring headers
    // spell "DISK2.CAB", so finding it depends on matching the name without regard to case.
    dir.Write("disk1.cab", cabinets[0]);
    dir.Write("disk2.cab", cabinets[1]);
    dir.Write("disk3.cab", cabinets[2]);
    // This is a one-cabinet set holding one tiny file, and it is expected to be Single.
    dir.Write("single.cab", testing::MakeStoredCabinetSet({{"a.txt", "a"}}, {"single.cab"})[0]);
    const std::vector<std::string> all = {dir / "disk1.cab", dir / "disk2.cab", dir / "disk3.cab"};
    for (const std::string& path : all) {
        SCOPED_TRACE(path);
        const VolumeSet set = VolumeSetOf(path);
        EXPECT_EQ(set.first, dir / "disk1.cab");
        EXPECT_EQ(set.volumes, all);
        EXPECT_TRUE(set.cabinets);
        EXPECT_EQ(set.missing, "");
        EXPECT_EQ(ArchiveTypeCode(path), "CAB");
    }
    EXPECT_EQ(VolumeRoleOf(dir / "disk1.cab"), VolumeRole::First);
    EXPECT_EQ(VolumeRoleOf(dir / "disk3.cab"), VolumeRole::Later);
    EXPECT_EQ(VolumeRoleOf(dir / "single.cab"), VolumeRole::Single);
    // disk3.cab is met first, yet the output puts disk1.cab in its place. The set's head stands
    // for the whole set at the position of its first member.
    EXPECT_EQ(OneEntryPerSet({dir / "disk3.cab", dir / "single.cab", dir / "disk2.cab", dir / "disk1.cab"}),
              (std::vector<std::string>{dir / "disk1.cab", dir / "single.cab"}));

    // Without the middle cabinet: named as the header spells it, from either side.
    std::filesystem::remove(dir / "disk2.cab");
    // After removal, both neighbours are expected to report the header's upper-case spelling
    // joined to dir, not the lower-case name that was on disk.
    EXPECT_EQ(VolumeSetOf(dir / "disk1.cab").missing, dir / "DISK2.CAB");
    EXPECT_EQ(VolumeSetOf(dir / "disk3.cab").missing, dir / "DISK2.CAB");
}

// The last volume found says whether another follows: its end header's flag.
TEST(VolumeSets, ARarSetWithoutItsLastVolumeNamesIt) {
    TempDir dir;
    // The 250000 bytes split at 100000 per volume give three volumes, which the next line asserts
    // before the loop relies on it.
    const auto volumes = testing::MakeStoredRarVolumes({{"big.bin", std::string(250000, 'r')}}, 100000, true);
    ASSERT_EQ(volumes.size(), 3u);
    for (size_t i = 0; i < volumes.size(); ++i) {
        // Each volume is written twice. New-style names are n.part1.rar to n.part3.rar, and
        // old-style names run from i=0 to o.rar, i=1 to o.r00 and i=2 to o.r01.
        dir.Write("n.part" + std::to_string(i + 1) + ".rar", volumes[i]);
        dir.Write(i == 0 ? std::string("o.rar") : "o.r0" + std::to_string(i - 1), volumes[i]);
    }
    EXPECT_EQ(VolumeSetOf(dir / "n.part1.rar").missing, "");
    EXPECT_EQ(VolumeSetOf(dir / "o.rar").missing, "");
    std::filesystem::remove(dir / "n.part3.rar");
    std::filesystem::remove(dir / "o.r01");
    // Removing the last volume leaves no gap in either numbering, so only the headers of
    // n.part2.rar and o.r00 can show that a third volume is expected.
    EXPECT_EQ(VolumeSetOf(dir / "n.part2.rar").missing, dir / "n.part3.rar");
    EXPECT_EQ(VolumeSetOf(dir / "o.rar").missing, dir / "o.r01");
}

// A 7z records its size in its start header, a ZIP ends with its end record: either
// tells that a byte-split set lacks its last volume.
TEST(VolumeSets, AByteSplitArchiveWithoutItsLastVolumeNamesIt) {
    // The test needs the 7zz command on the shell's path and /dev/urandom. Random data stays near
    // 250000 bytes after compression, so -v100k (102400 bytes) cuts it into three volumes: .001,
    // .002 and .003.
    for (const std::string type : {"7z", "zip"}) {
        SCOPED_TRACE(type);
        TempDir dir;
        dir.Write("src/data.bin", std::string(1, 'a'));
        ASSERT_EQ(std::system(("cd '" + dir.path() + "' && head -c 250000 /dev/urandom > src/data.bin && 7zz a -t" +
                               type + " -v100k -bd -bso0 s." + type + " ./src/*")
                                  .c_str()),
                  0);
        const std::string first = dir / ("s." + type + ".001"), second = dir / ("s." + type + ".002"),
                          last = dir / ("s." + type + ".003");
        // With all three volumes present, nothing is missing when asking from the middle volume.
        EXPECT_EQ(VolumeSetOf(second).missing, "");
        std::filesystem::remove(last);
        const VolumeSet set = VolumeSetOf(second);
        // Only the volumes still on disk are listed, while the absent third one is named as
        // missing.
        EXPECT_EQ(set.volumes, (std::vector<std::string>{first, second}));
        EXPECT_EQ(set.missing, last);
    }
}

}  // namespace
}  // namespace tarrabel
