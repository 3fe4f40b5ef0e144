#include "ZipHeaders.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "archivers/VolumeSets.h"

namespace tarrabel::component {

namespace {

constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr size_t kZip64LocatorSize = 20, kZip64EndSize = 56;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr uint16_t kEncryptionFlags = 0x0001 | 0x0040;  // encrypted, strong encryption
constexpr uint16_t kSizesAfterDataFlag = 0x0008;         // sizes and CRC-32 in a descriptor after the data
constexpr unsigned kUnixHost = 3;

uint16_t Le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | static_cast<uint32_t>(Le16(b, at + 2)) << 16; }
uint64_t Le64(const std::string& b, size_t at) { return Le32(b, at) | static_cast<uint64_t>(Le32(b, at + 4)) << 32; }

// Names are compared as libarchive gives them: up to a NUL byte, "\" as "/", folders
// without their final "/".
std::string NameKey(std::string_view name) {
    std::string key(name.substr(0, name.find('\0')));
    std::replace(key.begin(), key.end(), '\\', '/');
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// A header's sizes and local header offset, where 0xFFFFFFFF in a field means "see
// the ZIP64 record of the extra field area", which holds the real values in this
// order, each only for a field so marked. A marked field the record does not give
// keeps 0xFFFFFFFF, which then disagrees with any real value.
struct EntryNumbers {
    uint64_t size, packed, offset;
};
EntryNumbers ResolveZip64(const std::string& extra, uint32_t size, uint32_t packed, uint32_t offset) {
    EntryNumbers n{size, packed, offset};
    for (size_t at = 0; at + 4 <= extra.size(); at += 4 + Le16(extra, at + 2)) {
        if (Le16(extra, at) != 0x0001) continue;
        const size_t end = std::min(extra.size(), at + 4 + Le16(extra, at + 2));
        size_t field = at + 4;
        for (uint64_t* value : {&n.size, &n.packed, &n.offset}) {
            if (*value != kZip64Marker) continue;
            if (field + 8 > end) break;
            *value = Le64(extra, field);
            field += 8;
        }
        break;
    }
    return n;
}

// A Unix mode's file type: none (then a plain file), FIFO, character device, folder,
// block device, plain file, link or socket. Any other value is no file type.
bool IsValidUnixType(unsigned typeNibble) {
    switch (typeNibble) {
        case 0: case 1: case 2: case 4: case 6: case 8: case 10: case 12: return true;
        default: return false;
    }
}

// The compression methods the format names (reserved numbers included): any other
// number is damage, even on a folder or an empty file, which have no data to decompress.
bool IsNamedMethod(uint16_t method) { return method <= 20 || (method >= 93 && method <= 99); }

// Reads through a window of the file, so headers close together cost one read.
class WindowReader {
public:
    explicit WindowReader(const ZipHeaderCheck::ReadAt& readAt) : readAt_(readAt) {}
    // `size` bytes at `offset`; false when the file ends before.
    bool Get(uint64_t offset, size_t size, std::string& out) {
        if (offset < start_ || offset + size > start_ + window_.size()) {
            window_.resize(std::max<size_t>(size, kWindow));
            window_.resize(readAt_(offset, window_.data(), window_.size()));
            start_ = offset;
            if (window_.size() < size) return false;
        }
        out.assign(window_, static_cast<size_t>(offset - start_), size);
        return true;
    }

private:
    // Enough for a local header with its name and extra field; headers a few entries
    // apart share one read, and entries far apart cost little more than their header.
    static constexpr size_t kWindow = 4096;
    const ZipHeaderCheck::ReadAt& readAt_;
    uint64_t start_ = 0;
    std::string window_;
};

}  // namespace

void ZipHeaderCheck::Read(uint64_t fileSize, const ReadAt& readAt) {
    if (fileSize < kEndSize) return;
    const uint64_t tailStart = fileSize - std::min<uint64_t>(fileSize, kZipTailBytes);
    std::string tail(static_cast<size_t>(fileSize - tailStart), '\0');
    tail.resize(readAt(tailStart, tail.data(), tail.size()));
    const size_t end = FindZipEndRecord(tail);
    if (end == std::string::npos) return;
    uint64_t directorySize = Le32(tail, end + 12), directoryOffset = Le32(tail, end + 16);
    // Where the central directory ends: at the end record, or at the ZIP64 end record.
    uint64_t directoryEnd = tailStart + end;
    WindowReader file(readAt);
    if (end >= kZip64LocatorSize && Le32(tail, end - kZip64LocatorSize) == kZip64LocatorSignature) {
        // ZIP64: the locator points to the record with the real size and offset. It
        // counts from the start of the ZIP; a stub in front moves the record on, right
        // before the locator when it carries no data of its own.
        const uint64_t locator = tailStart + end - kZip64LocatorSize;
        const uint64_t recorded = Le64(tail, end - kZip64LocatorSize + 8);
        std::string record;
        uint64_t at = recorded;
        if (!file.Get(at, kZip64EndSize, record) || Le32(record, 0) != kZip64EndSignature) {
            if (locator < kZip64EndSize) return;
            at = locator - kZip64EndSize;
            if (!file.Get(at, kZip64EndSize, record) || Le32(record, 0) != kZip64EndSignature) return;
        }
        directorySize = Le64(record, 40);
        directoryOffset = Le64(record, 48);
        directoryEnd = at;
    } else if (directorySize == kZip64Marker || directoryOffset == kZip64Marker) {
        return;  // marked as ZIP64 without the records that say more
    }
    // The count of entries is not needed: the directory's records are read to its end.
    // Offsets count from the start of the ZIP, which a self-extracting program's stub
    // puts further on in the file.
    if (directorySize > directoryEnd || directoryEnd - directorySize < directoryOffset) return;
    const uint64_t base = directoryEnd - directorySize - directoryOffset;
    // A directory larger than this would not be held to check; libarchive reads it.
    if (directorySize > (uint64_t{1} << 30)) return;

    std::string directory;
    if (!file.Get(base + directoryOffset, directorySize, directory)) return;
    for (size_t at = 0; at + kCentralSize <= directory.size() && Le32(directory, at) == kCentralSignature;) {
        const unsigned host = static_cast<unsigned char>(directory[at + 5]);
        const uint16_t flags = Le16(directory, at + 8), method = Le16(directory, at + 10);
        const uint32_t crc = Le32(directory, at + 16);
        const size_t nameLength = Le16(directory, at + 28), extraLength = Le16(directory, at + 30);
        const size_t recordSize = kCentralSize + nameLength + extraLength + Le16(directory, at + 32);
        if (at + recordSize > directory.size()) break;
        const std::string name = directory.substr(at + kCentralSize, nameLength);
        const EntryNumbers central = ResolveZip64(directory.substr(at + kCentralSize + nameLength, extraLength),
                                                  Le32(directory, at + 24), Le32(directory, at + 20),
                                                  Le32(directory, at + 42));

        // The high byte of the mode is the last byte of the external attributes.
        const size_t modeHigh = at + 41;
        const unsigned char modeByte = static_cast<unsigned char>(directory[modeHigh]);
        const bool link = host == kUnixHost && (modeByte >> 4) == 10;
        if (host == kUnixHost && !IsValidUnixType(modeByte >> 4))
            patches_.push_back({base + directoryOffset + modeHigh, static_cast<unsigned char>((modeByte & 0x0F) | 0x80)});
        at += recordSize;

        std::string local, localName, localExtra;
        if (central.offset == kZip64Marker || !file.Get(base + central.offset, kLocalSize, local) ||
            Le32(local, 0) != kLocalSignature)
            continue;  // libarchive finds no entry there and says so
        const uint64_t localOffset = central.offset;
        const uint16_t localFlags = Le16(local, 6), localMethod = Le16(local, 8);
        const size_t localNameLength = Le16(local, 26), localExtraLength = Le16(local, 28);
        if (!file.Get(base + localOffset + kLocalSize, localNameLength, localName) ||
            !file.Get(base + localOffset + kLocalSize + localNameLength, localExtraLength, localExtra))
            continue;
        const EntryNumbers inLocal = ResolveZip64(localExtra, Le32(local, 22), Le32(local, 18), 0);
        auto differs = [](uint64_t a, uint64_t b) { return a != b; };
        std::string problem;
        if (localName != name && !SameIgnoringAsciiCase(NameKey(localName), NameKey(name)))
            problem = "its local header and the central directory give different names";
        else if (localMethod != method)
            problem = "its local header and the central directory give different compression methods";
        else if ((localFlags ^ flags) & kEncryptionFlags)
            problem = "its local header and the central directory disagree on its encryption";
        else if ((localFlags ^ flags) & kSizesAfterDataFlag)
            problem = "its local header and the central directory disagree on whether a data descriptor follows its data";
        else if (!(localFlags & kSizesAfterDataFlag) &&
                 (Le32(local, 14) != crc || differs(central.packed, inLocal.packed) ||
                  differs(central.size, inLocal.size)))
            problem = "its local header and the central directory give different sizes or CRC-32";
        else if (!IsNamedMethod(method))
            problem = "its compression method " + std::to_string(method) + " is none the ZIP format knows";
        else if (method == 0 && !(flags & kEncryptionFlags) && differs(central.packed, central.size))
            problem = "it is stored uncompressed, yet its stored and extracted sizes differ";
        if (problem.empty()) continue;
        // libarchive has read an entry's local header when its data starts; a link's
        // target, kept as the data, is read with the header.
        uint64_t headerEnd = base + localOffset + kLocalSize + localNameLength + localExtraLength;
        if (link) headerEnd += inLocal.packed != kZip64Marker && inLocal.packed ? inLocal.packed : central.packed;
        problems_[headerEnd] = problem;
    }
    std::sort(patches_.begin(), patches_.end(), [](const BytePatch& a, const BytePatch& b) { return a.offset < b.offset; });
}

void ZipHeaderCheck::Patch(uint64_t offset, unsigned char* data, size_t size) const {
    auto it = std::lower_bound(patches_.begin(), patches_.end(), offset,
                               [](const BytePatch& p, uint64_t at) { return p.offset < at; });
    for (; it != patches_.end() && it->offset < offset + size; ++it) data[it->offset - offset] = it->value;
}

std::string ZipHeaderCheck::ProblemAt(uint64_t headerEnd) const {
    auto it = problems_.find(headerEnd);
    return it == problems_.end() ? std::string() : it->second;
}

}  // namespace tarrabel::component
