#include "archivers/VolumeSets.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

#include "config/TextEncoding.h"

namespace tarrabel {
namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Volume names that differ only in a number: prefix + number (zero-padded to width) + suffix.
struct Numbering {
    std::string prefix, suffix;
    size_t width = 1;
    int start = 1;

    std::string Name(int k) const {
        std::string digits = std::to_string(k);
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
        return prefix + digits + suffix;
    }
    // The number of an existing name of this numbering.
    std::optional<int> NumberOf(const std::string& path) const {
        if (path.size() <= prefix.size() + suffix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
            return std::nullopt;
        std::string digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
        if (!AllDigits(digits) || digits.size() > 6) return std::nullopt;
        return std::stoi(digits);
    }
};

// What the name of a path says about it.
struct Parsed {
    VolumeRole role = VolumeRole::Single;
    std::string first;         // the first volume's path
    Numbering numbering;       // the numbered volumes
    std::string trailing;      // spanned ZIP: the ".zip" read after the numbered volumes
    std::string leading;       // old RAR: the ".rar" read before them
    std::string code;          // the set's type code
    bool cabinets = false;     // a cabinet set: the volumes follow the headers' links
};

// The last bytes of files read one after the other (the volumes of a set, or one
// file): enough for a ZIP's end record and the longest comment after it. Nothing when
// one of them cannot be read.
std::optional<std::string> ZipTail(const std::vector<std::string>& volumes) {
    std::string tail;
    for (auto v = volumes.rbegin(); v != volumes.rend() && tail.size() < kZipTailBytes; ++v) {
        FILE* f = std::fopen(v->c_str(), "rb");
        if (!f) return std::nullopt;
        long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
        const size_t wanted = std::min<size_t>(kZipTailBytes - tail.size(), size > 0 ? static_cast<size_t>(size) : 0);
        std::string part(wanted, '\0');
        const bool read = size >= 0 && std::fseek(f, size - static_cast<long>(wanted), SEEK_SET) == 0 &&
                          std::fread(part.data(), 1, wanted, f) == wanted;
        std::fclose(f);
        if (!read) return std::nullopt;
        tail.insert(0, part);
    }
    return tail;
}

unsigned ZipEndField(std::string_view tail, size_t end, size_t offset) {
    return static_cast<unsigned char>(tail[end + offset]) | static_cast<unsigned char>(tail[end + offset + 1]) << 8;
}

// Spanned ZIP: the number of the disk holding the end record, which is the count of
// ".zNN" volumes before the ".zip"; 0 when it cannot be read.
int SpannedZipDiskNumber(const std::string& path) {
    const std::string tail = ZipTail({path}).value_or("");
    const size_t end = FindZipEndRecord(tail);
    return end == std::string::npos ? 0 : static_cast<int>(ZipEndField(tail, end, 4));
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

uint32_t LittleEndian(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The cabinets a cabinet's header names before and after it (empty when none); false
// when the file is no cabinet of a set.
struct CabinetLinks {
    std::string previous, next;
};
std::optional<CabinetLinks> ReadCabinetLinks(const std::string& path) {
    constexpr unsigned kHasPrevious = 1, kHasNext = 2, kHasReserve = 4;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    unsigned char head[40] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    const unsigned flags = n >= 36 ? LittleEndian(head + 30, 2) : 0;
    if (n < 36 || std::string(reinterpret_cast<char*>(head), 4) != "MSCF" || !(flags & (kHasPrevious | kHasNext))) {
        std::fclose(f);
        return std::nullopt;
    }
    // The names follow the fixed header and its reserved area: four strings of at most 255 bytes.
    long at = 36;
    if (flags & kHasReserve) at = n >= 40 ? 40 + static_cast<long>(LittleEndian(head + 36, 2)) : 1 << 20;
    std::string names(4 * 256, '\0');
    names.resize(std::fseek(f, at, SEEK_SET) == 0 ? std::fread(names.data(), 1, names.size(), f) : 0);
    std::fclose(f);
    size_t pos = 0;
    auto take = [&]() {
        size_t end = names.find('\0', pos);
        if (end == std::string::npos) end = names.size();
        std::string text = names.substr(pos, end - pos);
        pos = std::min(end + 1, names.size());
        return text;
    };
    CabinetLinks links;
    if (flags & kHasPrevious) {
        links.previous = take();
        take();  // the disk's label
    }
    if (flags & kHasNext) links.next = take();
    // Only a plain file name beside this cabinet: a header cannot send us elsewhere.
    for (std::string* name : {&links.previous, &links.next}) {
        size_t cut = name->find_last_of("/\\");
        if (cut != std::string::npos) name->erase(0, cut + 1);
        if (*name == "." || *name == "..") *name = "_";
    }
    if (((flags & kHasPrevious) && links.previous.empty()) || ((flags & kHasNext) && links.next.empty()))
        return std::nullopt;
    return links;
}

// A cabinet named in a header, in the folder of the cabinet naming it: names come
// from Windows, where case does not count.
std::string LinkedCabinet(const std::string& folder, const std::string& name) {
    if (IsFile(folder + name)) return folder + name;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        const std::string wanted = AsciiLower(name);
        std::string found;
        while (dirent* entry = ::readdir(dir))
            if (AsciiLower(entry->d_name) == wanted && IsFile(folder + entry->d_name)) {
                found = folder + entry->d_name;
                break;
            }
        ::closedir(dir);
        if (!found.empty()) return found;
    }
    return {};
}

bool IsCabinetName(const std::string& path) { return EndsWithIgnoringCase(path, ".cab"); }

// A set of cabinets from any of them: the first is found by following the names
// of earlier cabinets, then the set runs along the names of later ones.
constexpr int kMostCabinets = 1000;

VolumeSet CabinetSetFrom(const std::string& first) {
    VolumeSet set;
    set.first = first;
    set.cabinets = true;
    if (!IsFile(first)) {
        set.missing = first;
        return set;
    }
    const std::string folder = FolderOf(first);
    std::set<std::string> seen;
    for (std::string at = first; !at.empty() && seen.insert(at).second && set.volumes.size() < kMostCabinets;) {
        set.volumes.push_back(at);
        const auto links = ReadCabinetLinks(at);
        if (!links || links->next.empty()) break;
        at = LinkedCabinet(folder, links->next);
        if (at.empty()) set.missing = folder + links->next;
    }
    return set;
}

// Whether the last RAR volume found says another follows it: its end header (RAR 4
// type 0x7B, RAR 5 type 5) carries the flag 1 "not the last volume". The headers are
// walked from the start, stepping over each one's data.
bool RarVolumeSaysMoreFollow(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    auto readAt = [f](uint64_t at, unsigned char* out, size_t size) {
        return std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && std::fread(out, 1, size, f) == size;
    };
    unsigned char h[64];
    bool more = false;
    if (readAt(0, h, 8) && std::memcmp(h, "Rar!\x1a\x07\x00", 7) == 0) {
        uint64_t at = 7;
        for (int k = 0; k < 100000 && readAt(at, h, 7); ++k) {
            const unsigned type = h[2], flags = LittleEndian(h + 3, 2), size = LittleEndian(h + 5, 2);
            if (size < 7) break;
            if (type == 0x7B) {
                more = flags & 1;
                break;
            }
            uint64_t data = 0;
            if ((flags & 0x8000) && readAt(at + 7, h + 7, 4)) data = LittleEndian(h + 7, 4);
            if (type == 0x74 && (flags & 0x100) && readAt(at + 32, h + 32, 4)) data |= uint64_t{LittleEndian(h + 32, 4)} << 32;
            at += size + data;
        }
    } else if (readAt(0, h, 8) && std::memcmp(h, "Rar!\x1a\x07\x01\x00", 8) == 0) {
        uint64_t at = 8;
        for (int k = 0; k < 100000; ++k) {
            size_t got = std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 ? std::fread(h, 1, sizeof h, f) : 0;
            size_t pos = 4;
            auto vint = [&](uint64_t& v) {
                v = 0;
                for (int shift = 0; pos < got && shift < 64; shift += 7) {
                    v |= uint64_t{h[pos] & 0x7Fu} << shift;
                    if (!(h[pos++] & 0x80)) return true;
                }
                return false;
            };
            uint64_t size, type, flags, extra = 0, data = 0, endFlags = 0;
            if (!vint(size)) break;
            const size_t headerStart = pos;
            if (!vint(type) || !vint(flags) || type == 4) break;  // 4: encrypted headers, unreadable here
            if ((flags & 1) && !vint(extra)) break;
            if ((flags & 2) && !vint(data)) break;
            if (type == 5) {
                more = vint(endFlags) && (endFlags & 1);
                break;
            }
            if (size == 0) break;
            at += headerStart + size + data;
        }
    }
    std::fclose(f);
    return more;
}

// A ZIP split byte by byte ("name.zip.001", ...) has its end record within the
// last bytes of its last volume (or, when that one is tiny, of those before it): a
// set whose volumes found end without one lacks the volume after them.
bool ByteSplitZipEndsEarly(const std::vector<std::string>& volumes) {
    const std::optional<std::string> tail = ZipTail(volumes);
    return tail && FindZipEndRecord(*tail) == std::string::npos;
}

// 7z keeps its header at the end and says in its start header how far that is: a
// split whose volumes end before it lacks the volume after the last one found.
bool SevenZipEndsBeyond(const std::vector<std::string>& volumes) {
    unsigned char head[32] = {};
    FILE* f = std::fopen(volumes.front().c_str(), "rb");
    size_t n = f ? std::fread(head, 1, sizeof head, f) : 0;
    if (f) std::fclose(f);
    if (n != sizeof head || std::string(reinterpret_cast<char*>(head), 6) != "7z\xbc\xaf\x27\x1c") return false;
    uint64_t end = 32;
    for (int field : {12, 20}) end += LittleEndian(head + field, 4) | uint64_t{LittleEndian(head + field + 4, 4)} << 32;
    uint64_t total = 0;
    for (const std::string& v : volumes) {
        struct stat st {};
        if (::stat(v.c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size);
    }
    return total < end;
}

// "name.part3.rar" -> stem "name", digits "3"; case of the fixed parts as in the name.
// Without `probeFiles` the disk is not asked which volumes exist: the role and first
// volume of "name.zip", "name.rar", their numbered volumes and cabinets are left
// unsettled, the type code is right.
Parsed Parse(const std::string& path, bool probeFiles = true) {
    Parsed p;
    const std::string folder = FolderOf(path);
    const std::string name = path.substr(folder.size());
    const std::string lower = AsciiLower(name);
    if (IsCabinetName(name)) {
        if (!probeFiles) {
            p.code = "CAB";
            p.role = VolumeRole::Later;  // whether it belongs to a set is not settled
            return p;
        }
        auto links = ReadCabinetLinks(path);
        if (!links) return p;
        p.cabinets = true;
        p.code = "CAB";
        p.role = links->previous.empty() ? VolumeRole::First : VolumeRole::Later;
        p.first = path;
        // Back to the cabinet that names none before it (or to the first one missing).
        std::set<std::string> seen{path};
        for (int k = 0; k < kMostCabinets && links && !links->previous.empty(); ++k) {
            std::string previous = LinkedCabinet(folder, links->previous);
            if (previous.empty()) {
                p.first = folder + links->previous;
                break;
            }
            if (!seen.insert(previous).second) break;  // a loop: the set starts nowhere
            p.first = previous;
            links = ReadCabinetLinks(previous);
        }
        return p;
    }
    auto endsWith = [&](const std::string& s) {
        return lower.size() > s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    };

    // RAR: name.partN.rar
    if (endsWith(".rar")) {
        const std::string body = name.substr(0, name.size() - 4);
        const size_t dot = AsciiLower(body).rfind(".part");
        if (dot != std::string::npos && AllDigits(body.substr(dot + 5))) {
            const std::string digits = body.substr(dot + 5);
            p.numbering = {folder + body.substr(0, dot + 5), name.substr(name.size() - 4), digits.size(), 1};
            p.first = p.numbering.Name(1);
            p.role = std::stoi(digits) <= 1 ? VolumeRole::First : VolumeRole::Later;
            p.code = "RAR";
            return p;
        }
    }
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return p;
    const std::string stem = name.substr(0, dot);
    const std::string ext = name.substr(dot + 1);
    const std::string lowerExt = AsciiLower(ext);

    // Byte-split archives: name.7z.001, name.zip.001, name.tar.gz.001 ...
    if (AllDigits(ext) && ext.size() >= 3 && stem.find('.') != std::string::npos && stem.back() != '.') {
        p.numbering = {folder + stem + ".", "", ext.size(), 1};
        p.first = p.numbering.Name(1);
        p.role = std::stoi(ext) <= 1 ? VolumeRole::First : VolumeRole::Later;
        p.code = AsciiUpper(stem.substr(stem.rfind('.') + 1));
        return p;
    }
    // Old RAR numbering: name.rar, name.r00, name.r01 ...; spanned ZIP: name.z01 ... name.zip.
    const bool oldRar = lowerExt.size() >= 3 && lowerExt[0] == 'r' && AllDigits(ext.substr(1));
    const bool spannedZip = lowerExt.size() >= 3 && lowerExt[0] == 'z' && AllDigits(ext.substr(1));
    if (oldRar || spannedZip || lowerExt == "rar" || lowerExt == "zip") {
        const bool rar = oldRar || lowerExt == "rar";
        const bool numbered = oldRar || spannedZip;
        if (!probeFiles) {
            p.code = rar ? "RAR" : "ZIP";
            if (numbered) p.role = VolumeRole::Later;  // whose first volume is not settled
            return p;
        }
        const bool upper = ext[0] == 'R' || ext[0] == 'Z';
        const std::string letter = rar ? (upper ? "R" : "r") : (upper ? "Z" : "z");
        p.numbering = {folder + stem + "." + letter, "", numbered ? ext.size() - 1 : 2, rar ? 0 : 1};
        if (numbered) {
            // The main file, "name.rar" or "name.zip", in whichever case it is spelt.
            const std::string lowerMain = folder + stem + (rar ? ".rar" : ".zip");
            const std::string upperMain = folder + stem + (rar ? ".RAR" : ".ZIP");
            const std::string& preferred = upper ? upperMain : lowerMain;
            const std::string& other = upper ? lowerMain : upperMain;
            p.first = IsFile(preferred) || !IsFile(other) ? preferred : other;
            p.role = VolumeRole::Later;
        } else {
            // The set's first numbered volume, or the one after it when that is lost.
            if (!IsFile(p.numbering.Name(p.numbering.start)) && !IsFile(p.numbering.Name(p.numbering.start + 1)))
                return p;  // an archive of its own
            // A ".zip" whose end record says it is the whole archive stays one, whatever
            // ".z01" lies beside it: the component reads it alone, and a delete after
            // its extraction must not take the stranger with it.
            if (!rar && ZipEndSaysSingleDisk(ZipTail({path}).value_or(""))) return p;
            p.first = path;
            p.role = VolumeRole::First;
        }
        (rar ? p.leading : p.trailing) = p.first;
        p.code = rar ? "RAR" : "ZIP";
        return p;
    }
    return p;
}

}  // namespace

size_t FindZipEndRecord(std::string_view tail) {
    // The last signature with a whole record after it: the comment may hold the bytes too.
    if (tail.size() < kZipEndRecordBytes) return std::string_view::npos;
    return tail.rfind(std::string_view("PK\x05\x06", 4), tail.size() - kZipEndRecordBytes);
}

bool ZipEndSaysSingleDisk(std::string_view tail) {
    const size_t end = FindZipEndRecord(tail);
    // Disk 0, with its central directory on disk 0; ZIP64's 0xFFFF says nothing here.
    return end != std::string_view::npos && ZipEndField(tail, end, 4) == 0 && ZipEndField(tail, end, 6) == 0;
}

VolumeRole VolumeRoleOf(const std::string& path) { return Parse(path).role; }

VolumeSet VolumeSetOf(const std::string& path) {
    Parsed p = Parse(path);
    VolumeSet set;
    if (p.role == VolumeRole::Single) {
        set.first = path;
        set.volumes = {path};
        return set;
    }
    if (p.cabinets) return CabinetSetFrom(p.first);
    if (p.role == VolumeRole::Later) p = Parse(p.first);  // the first volume knows the layout
    if (p.role == VolumeRole::Single) {
        // A later volume whose first is gone (or whose first has no sibling).
        Parsed later = Parse(path);
        set.first = later.first;
        set.missing = later.first;
        set.volumes = {};
        return set;
    }
    set.first = p.first;
    if (!p.leading.empty()) set.volumes.push_back(p.leading);
    int last = p.numbering.start - 1;
    for (int k = p.numbering.start; k < 1000000 && IsFile(p.numbering.Name(k)); ++k) {
        set.volumes.push_back(p.numbering.Name(k));
        last = k;
    }
    if (!p.trailing.empty()) set.volumes.push_back(p.trailing);
    set.next = p.numbering.Name(last + 1);
    if (!IsFile(set.first)) set.missing = set.first;
    // A higher number on disk means a volume in between is missing.
    if (set.missing.empty()) {
        const std::string folder = FolderOf(p.first);
        if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
            int highest = last;
            if (!p.trailing.empty()) highest = std::max(highest, SpannedZipDiskNumber(p.trailing));
            while (dirent* entry = ::readdir(dir))
                if (auto k = p.numbering.NumberOf(folder + entry->d_name)) highest = std::max(highest, *k);
            ::closedir(dir);
            if (highest > last) set.missing = set.next;
        }
    }
    // The end of what was found tells when volumes after it are missing.
    if (set.missing.empty() && p.code == "7Z" && SevenZipEndsBeyond(set.volumes)) set.missing = set.next;
    if (set.missing.empty() && p.code == "ZIP" && p.trailing.empty() && ByteSplitZipEndsEarly(set.volumes))
        set.missing = set.next;
    if (set.missing.empty() && p.code == "RAR" && RarVolumeSaysMoreFollow(set.volumes.back())) set.missing = set.next;
    return set;
}

std::string VolumeSetTypeCode(const std::string& path) {
    // The name alone gives the code: asked for every archive several times a batch,
    // it costs no look at the disk.
    Parsed p = Parse(path, false);
    if (p.role != VolumeRole::Single || !p.code.empty()) return p.code;
    const std::string name = path.substr(FolderOf(path).size());
    const size_t dot = name.rfind('.');
    return AsciiUpper(dot == std::string::npos ? name : name.substr(dot + 1));
}

std::vector<std::string> OneEntryPerSet(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    std::vector<std::string> sets;  // first volumes already taken
    std::unordered_set<std::string> named;  // "name.zip" and "name.rar" taken by their name alone
    auto taken = [&](const std::string& first) {
        return named.count(first) > 0 || std::find(sets.begin(), sets.end(), first) != sets.end();
    };
    for (const std::string& path : paths) {
        // "name.zip" and "name.rar" head their set whenever they have one: met the
        // first time, they are taken without asking the disk which volumes exist.
        if (const Parsed byName = Parse(path, false);
            byName.role == VolumeRole::Single && !byName.code.empty() && !taken(path)) {
            named.insert(path);
            out.push_back(path);
            continue;
        }
        const Parsed p = Parse(path);
        if (p.role == VolumeRole::Single) {
            out.push_back(path);
            continue;
        }
        if (taken(p.first)) continue;
        sets.push_back(p.first);
        out.push_back(p.first);
    }
    return out;
}

}  // namespace tarrabel
