#pragma once
// Archives split into volumes, recognised by their names: RAR sets
// ("name.part1.rar", "name.part2.rar", ... and the older "name.rar", "name.r00",
// "name.r01", ...), byte-split archives ("name.7z.001", "name.zip.001", ...) and
// spanned ZIP ("name.z01", ..., "name.zip"), and cabinet sets, whose ".cab" files
// name the cabinets before and after them in their headers. Shared by the program,
// which treats a set as one archive, and the components, which read a set as one
// stream (cabinets: as linked cabinets).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarrabel {

enum class VolumeRole {
    Single,  // an archive of its own
    First,   // the volume a set is opened by
    Later,   // any other volume: part of its set's work, never an archive of its own
};

struct VolumeSet {
    // The volume the set is opened by (the path itself for a single archive).
    std::string first;
    // Every volume found, in reading order (the first included; for spanned ZIP the
    // ".zip" comes last).
    std::vector<std::string> volumes;
    // The first volume the numbering asks for that is not on disk; empty when none.
    std::string missing;
    // The name a next volume would have after the last one found (for a reason when
    // the set ends early); empty when the format has no next name.
    std::string next;
    // A cabinet set: each volume is a cabinet of its own, linked by its header to the
    // ones before and after it, never one byte stream.
    bool cabinets = false;
};

VolumeRole VolumeRoleOf(const std::string& path);

// The set a path belongs to, from any of its volumes; a single archive gives itself.
VolumeSet VolumeSetOf(const std::string& path);

// Whether a ZIP's end record, found in the last bytes of its file, says the file is
// the whole archive (disk 0, central directory on disk 0): such a ".zip" needs no
// look for ".z01" volumes beside it. False for a later disk of a spanned set and when
// no end record is found. `kZipTailBytes` from the end always hold the record.
constexpr size_t kZipEndRecordBytes = 22;
constexpr size_t kZipTailBytes = kZipEndRecordBytes + 0xFFFF;  // the end record and the longest comment after it
bool ZipEndSaysSingleDisk(std::string_view tail);
// Where a ZIP's end record starts in the last bytes of its file, or npos.
size_t FindZipEndRecord(std::string_view tail);

// The type code the set is extracted as: "7Z" for "name.7z.001", "RAR" for a RAR
// set, "ZIP" for spanned ZIP; for other paths the extension upper-cased.
std::string VolumeSetTypeCode(const std::string& path);

// A batch's list with each set once: a later volume stands for its set and becomes
// the set's first volume, in the place where the set is first met; other entries
// (duplicates included) stay as they are.
std::vector<std::string> OneEntryPerSet(const std::vector<std::string>& paths);

}  // namespace tarrabel
