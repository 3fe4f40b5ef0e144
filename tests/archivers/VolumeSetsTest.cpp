// Sets of volumes told by their names and the files beside them.
#include "archivers/VolumeSets.h"

#include <gtest/gtest.h>

#include "archivers/FormatTable.h"
#include "tests/support/TempDir.h"

namespace tarrabel {
namespace {

using testing::TempDir;

TEST(VolumeSets, NamesTellRoleFirstVolumeAndTypeCode) {
    TempDir dir;
    for (const char* name : {"a.part1.rar", "a.part2.rar", "a.part3.rar", "b.part01.rar", "b.part02.rar", "c.rar",
                             "c.r00", "c.r01", "d.7z.001", "d.7z.002", "e.z01", "e.z02", "e.zip", "f.zip", "g.rar",
                             "h.tar.gz.001", "h.tar.gz.002", "data.001"})
        dir.Write(name, "x");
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
        {"g.rar", VolumeRole::Single, "g.rar", "RAR", {"g.rar"}},
        {"data.001", VolumeRole::Single, "data.001", "001", {"data.001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        EXPECT_EQ(VolumeRoleOf(path), c.role);
        EXPECT_EQ(ArchiveTypeCode(path), c.code);
        const VolumeSet set = VolumeSetOf(path);
        EXPECT_EQ(set.first, dir / c.first);
        std::vector<std::string> volumes;
        for (const std::string& v : c.volumes) volumes.push_back(dir / v);
        EXPECT_EQ(set.volumes, volumes);
        EXPECT_EQ(set.missing, "");
    }
    // A dropped folder lists every volume: each set is worked on once, where it is first met.
    EXPECT_EQ(OneEntryPerSet({dir / "a.part2.rar", dir / "f.zip", dir / "a.part1.rar", dir / "e.z01", dir / "e.zip",
                              dir / "f.zip", dir / "a.part3.rar"}),
              (std::vector<std::string>{dir / "a.part1.rar", dir / "f.zip", dir / "e.zip", dir / "f.zip"}));
}

TEST(VolumeSets, AGapInTheNumberingNamesTheMissingVolume) {
    TempDir dir;
    for (const char* name : {"a.part1.rar", "a.part3.rar", "d.7z.001", "d.7z.002", "d.7z.004", "e.z02", "e.zip",
                             "x.part2.rar"})
        dir.Write(name, "x");
    EXPECT_EQ(VolumeSetOf(dir / "a.part3.rar").missing, dir / "a.part2.rar");
    EXPECT_EQ(VolumeSetOf(dir / "d.7z.001").missing, dir / "d.7z.003");
    EXPECT_EQ(VolumeSetOf(dir / "e.zip").missing, dir / "e.z01");
    EXPECT_EQ(VolumeSetOf(dir / "x.part2.rar").missing, dir / "x.part1.rar");  // the first is gone
    EXPECT_EQ(VolumeSetOf(dir / "d.7z.001").next, dir / "d.7z.003");
}

}  // namespace
}  // namespace tarrabel
