/*
 * Reads packed sizes, and the CRC of uncompressed RAR data, from the archive's own headers at the
 * place libarchive reports for the current entry. Of chooses by libarchive's format: for ZIP it
 * loads the whole central directory once into a multimap of name to size and removes each record
 * as it is used; for LHA and RAR it reads the header again at archive_read_header_position. Every
 * read goes through ReadAt, which serves from content_ when UseContent gave it, and otherwise
 * opens the path lazily and uses pread. The descriptor, file size and RAR start are cached in
 * mutable members so const readers can fill them. Any failure gives 0 or no CRC, never an error.
 */
#include "CompressedSize.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "archivers/VolumeSets.h"

namespace tarrabel::component {

namespace {

// Little-endian fields; the caller must hold 2, 4 or 8 readable bytes at p.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }
uint64_t Le64(const unsigned char* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// RAR 5 variable-length integer; false when it runs past the buffer.
bool ReadVarInt(const unsigned char* buffer, size_t size, size_t& pos, uint64_t& value) {
    value = 0;
    // Seven bits per byte, lowest group first, and a set high bit means another byte follows. For
    // example, 0x85 0x01 gives 5 | 1 << 7 = 133 and moves pos by 2. At most 10 bytes are taken,
    // and on false pos stays wherever the read stopped.
    for (int shift = 0; pos < size && shift < 64; shift += 7) {
        unsigned char b = buffer[pos++];
        value |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

}  // namespace

CompressedSizes::~CompressedSizes() {
    if (fd_ >= 0) close(fd_);
}

bool CompressedSizes::EnsureOpen() const {
    // A failed open leaves fd_ at -1, so the next call tries again.
    if (fd_ < 0) fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

// All or nothing: a position or size past the given content, or a short pread, is a failure.
bool CompressedSizes::ReadAt(int64_t position, void* buffer, size_t size) const {
    if (position < 0) return false;
    if (!content_.empty()) {  // the whole file, given
        if (static_cast<uint64_t>(position) + size > content_.size()) return false;
        std::memcpy(buffer, content_.data() + position, size);
        return true;
    }
    if (!EnsureOpen()) return false;
    return pread(fd_, buffer, size, position) == static_cast<ssize_t>(size);
}

std::optional<int64_t> CompressedSizes::FileSize() const {
    if (!content_.empty()) return static_cast<int64_t>(content_.size());
    // -1 means the disk has not been asked yet; a failed fstat is not cached, so it is tried again
    // later.
    if (fileSize_ < 0) {
        struct stat st;
        if (!EnsureOpen() || fstat(fd_, &st) != 0) return std::nullopt;
        fileSize_ = st.st_size;
    }
    return fileSize_;
}

uint64_t CompressedSizes::Of(struct archive* archive, archive_entry* entry) {
    switch (archive_format(archive) & ARCHIVE_FORMAT_BASE_MASK) {
        case ARCHIVE_FORMAT_ZIP: {
            // zipLoaded_ is set at the start of loading, so a failed load is never repeated and
            // each ZIP entry then gets 0.
            if (!zipLoaded_) LoadZipDirectory();
            const char* name = archive_entry_pathname(entry);
            auto it = zipSizes_.find(name ? name : "");
            if (it == zipSizes_.end()) return 0;
            uint64_t size = it->second;
            zipSizes_.erase(it);  // a repeated name takes the next record
            return size;
        }
        case ARCHIVE_FORMAT_LHA:
            return FromLhaHeader(archive_read_header_position(archive));
        case ARCHIVE_FORMAT_RAR:
        case ARCHIVE_FORMAT_RAR_V5:
            return FromRarHeaders(archive_read_header_position(archive)).packed;
        default:
            return 0;
    }
}

// Only for RAR entries that are not encrypted, and only when the header holds a CRC, the data is
// stored and it does not span volumes.
std::optional<uint32_t> CompressedSizes::StoredCrcOf(struct archive* archive, archive_entry* entry) {
    int format = archive_format(archive) & ARCHIVE_FORMAT_BASE_MASK;
    if ((format != ARCHIVE_FORMAT_RAR && format != ARCHIVE_FORMAT_RAR_V5) || archive_entry_is_encrypted(entry))
        return std::nullopt;
    RarFileFacts facts = FromRarHeaders(archive_read_header_position(archive));
    if (!facts.hasCrc || !facts.stored || facts.split) return std::nullopt;
    return facts.crc;
}

void CompressedSizes::LoadZipDirectory() {
    zipLoaded_ = true;
    const std::optional<int64_t> size = FileSize();
    if (!size) return;
    const int64_t fileSize = *size;
    // The end record sits within the last 64 KiB (its comment is at most that long).
    int64_t tailSize = std::min<int64_t>(fileSize, kZipTailBytes);
    std::vector<unsigned char> tail(static_cast<size_t>(tailSize));
    // 22 bytes is the smallest end record, so a shorter file has no directory to read.
    if (tailSize < 22 || !ReadAt(fileSize - tailSize, tail.data(), tail.size())) return;
    const size_t found = FindZipEndRecord(std::string_view(reinterpret_cast<const char*>(tail.data()), tail.size()));
    if (found == std::string_view::npos) return;
    const int64_t end = static_cast<int64_t>(found);
    const unsigned char* record = &tail[end];
    // The end record holds the total entry count at offset 10 and the directory size at offset 12.
    uint64_t count = Le16(record + 10);
    uint64_t directorySize = Le32(record + 12);
    int64_t endPosition = fileSize - tailSize + end;
    // Counted back from the end record, so a program stub in front does not matter.
    int64_t directoryStart = endPosition - static_cast<int64_t>(directorySize);
    // A ZIP64 end record, when present, sits between the directory and the end
    // record and holds the true values.
    unsigned char locator[20], zip64[56];
    // The ZIP64 locator is the 20 bytes just before the end record; it is copied from the tail
    // when there, otherwise read from the file.
    const bool locatorInTail = end >= 20;
    if (locatorInTail) std::memcpy(locator, &tail[end - 20], sizeof locator);
    if (endPosition >= 20 && (locatorInTail || ReadAt(endPosition - 20, locator, sizeof locator)) &&
        std::memcmp(locator, "PK\6\7", 4) == 0) {
        // The ZIP64 end record is read from the 56 bytes just before the locator, with its count
        // at 32 and its directory size at 40. A wrong signature there abandons the whole load.
        int64_t zip64Position = endPosition - 20 - static_cast<int64_t>(sizeof zip64);
        if (!ReadAt(zip64Position, zip64, sizeof zip64) || std::memcmp(zip64, "PK\6\6", 4) != 0) return;
        count = Le64(zip64 + 32);
        directorySize = Le64(zip64 + 40);
        directoryStart = zip64Position - static_cast<int64_t>(directorySize);
    }
    // The directory is read in one go when it is of a sensible size; a small archive's
    // tail read above holds it already.
    std::vector<unsigned char> directory;
    const int64_t tailStart = fileSize - tailSize;  // where `tail` begins in the file
    if (directoryStart >= tailStart && directoryStart + static_cast<int64_t>(directorySize) <= fileSize) {
        directory.assign(tail.begin() + (directoryStart - tailStart),
                         tail.begin() + (directoryStart - tailStart + static_cast<int64_t>(directorySize)));
    } else if (directorySize <= (64u << 20) && directoryStart >= 0 &&
               directoryStart + static_cast<int64_t>(directorySize) <= fileSize) {
        directory.resize(static_cast<size_t>(directorySize));
        if (!directory.empty() && !ReadAt(directoryStart, directory.data(), directory.size())) directory.clear();
    }
    auto readDirectory = [&](int64_t position, void* out, size_t size) {
        int64_t at = position - directoryStart;
        if (!directory.empty() && at >= 0 && static_cast<uint64_t>(at) + size <= directory.size()) {
            std::memcpy(out, &directory[static_cast<size_t>(at)], size);
            return true;
        }
        return ReadAt(position, out, size);
    };
    std::vector<unsigned char> buffer;
    int64_t position = directoryStart;
    // A record that cannot be read or has a bad signature ends the load, but the records already
    // stored stay.
    for (uint64_t n = 0; n < count; ++n) {
        unsigned char head[46];
        if (!readDirectory(position, head, sizeof head) || std::memcmp(head, "PK\1\2", 4) != 0) return;
        // Fixed 46-byte record: packed size at 20, unpacked at 24, then name, extra and comment
        // lengths at 28, 30 and 32.
        uint64_t packed = Le32(head + 20);
        uint32_t unpacked = Le32(head + 24);
        size_t nameLength = Le16(head + 28), extraLength = Le16(head + 30), commentLength = Le16(head + 32);
        buffer.resize(nameLength + extraLength);
        if (!buffer.empty() && !readDirectory(position + 46, buffer.data(), buffer.size())) return;
        std::string name(reinterpret_cast<const char*>(buffer.data()), nameLength);
        if (packed == 0xFFFFFFFFu) {
            // ZIP64 extra field: the large values in a fixed order, only those that overflowed.
            size_t p = nameLength;
            while (p + 4 <= buffer.size()) {
                uint16_t id = Le16(&buffer[p]), length = Le16(&buffer[p + 2]);
                size_t data = p + 4;
                if (data + length > buffer.size()) break;
                if (id == 1) {
                    size_t q = data;
                    // The ZIP64 field lists the unpacked size before the packed one, so when both
                    // overflowed the packed size starts 8 bytes into the data.
                    if (unpacked == 0xFFFFFFFFu) q += 8;
                    if (q + 8 <= data + length) packed = Le64(&buffer[q]);
                    break;
                }
                p = data + length;
            }
        }
        zipSizes_.emplace(std::move(name), packed);
        // The next record follows this one's fixed part, name, extra field and comment.
        position += 46 + static_cast<int64_t>(nameLength + extraLength + commentLength);
    }
}

uint64_t CompressedSizes::FromLhaHeader(int64_t position) const {
    unsigned char h[24];
    // The method id sits between dashes at bytes 2 and 6, the packed size at 7 and the level at
    // 20; anything else gives 0.
    if (!ReadAt(position, h, sizeof h) || h[2] != '-' || h[6] != '-') return 0;
    uint64_t packed = Le32(h + 7);
    if (h[20] != 1) return packed;
    // Level 1 counts its extended headers in the packed size.
    int64_t next = position + h[0] + 2 - 2;
    uint64_t extended = 0;
    for (int i = 0; i < 256; ++i) {
        unsigned char sizeField[2];
        if (!ReadAt(next, sizeField, 2)) return 0;
        uint16_t size = Le16(sizeField);
        if (size == 0) break;
        extended += size;
        next += size;
    }
    // Extended headers larger than the packed size give 0 rather than wrapping.
    return packed >= extended ? packed - extended : 0;
}

int64_t CompressedSizes::FindRarSignature() const {
    // kUnknown means not searched yet; -1 means searched and not found.
    if (rarStart_ != kUnknown) return rarStart_;
    rarStart_ = -1;
    // Program stubs stay well within the first megabytes.
    std::vector<unsigned char> block(64 * 1024 + 7);
    for (int64_t offset = 0; offset < 4 * 1024 * 1024; offset += 64 * 1024) {
        ssize_t n = EnsureOpen() ? pread(fd_, block.data(), block.size(), offset) : -1;
        if (n < 7) break;
        for (ssize_t i = 0; i + 7 <= n; ++i) {
            // The seventh byte is 0 for RAR 4 and 1 for RAR 5, the same distinction used when the
            // headers are read.
            if (std::memcmp(&block[i], "Rar!\x1a\x07", 6) == 0 && (block[i + 6] == 0x00 || block[i + 6] == 0x01)) {
                rarStart_ = offset + i;
                return rarStart_;
            }
        }
    }
    return rarStart_;
}

CompressedSizes::RarFileFacts CompressedSizes::FromRarHeaders(int64_t position) const {
    RarFileFacts facts;
    unsigned char h[64];
    std::memset(h, 0, sizeof h);
    // libarchive may report the signature itself as the header position; it is skipped so the walk
    // starts at the first block.
    if (!ReadAt(position, h, 8)) return facts;
    bool rar5 = false;
    if (std::memcmp(h, "Rar!\x1a\x07\x01\x00", 8) == 0) {
        rar5 = true;
        position += 8;
    } else if (std::memcmp(h, "Rar!\x1a\x07\x00", 7) == 0) {
        position += 7;
    } else if (position == 0) {
        // A self-extracting program: the archive starts after the program stub.
        int64_t start = FindRarSignature();
        if (start < 0 || !ReadAt(start, h, 8)) return facts;
        rar5 = h[6] == 0x01;
        position = start + (rar5 ? 8 : 7);
    } else {
        // Within the archive: tell the two versions apart by the file's own signature.
        int64_t start = FindRarSignature();
        unsigned char signature[8];
        rar5 = start >= 0 && ReadAt(start, signature, 8) && signature[6] == 0x01;
    }
    // Walk past service blocks to the file header.
    for (int block = 0; block < 32; ++block) {
        std::memset(h, 0, sizeof h);
        const std::optional<int64_t> fileSize = FileSize();
        if (!fileSize || position >= *fileSize) return facts;
        // Up to 64 bytes are read, fewer near the end of the file, and every field read is bounded
        // by available.
        size_t available = static_cast<size_t>(*fileSize - position < 64 ? *fileSize - position : 64);
        if (!ReadAt(position, h, available)) return facts;
        if (rar5) {
            // The first 4 bytes are the header CRC. The header size counts from headerStart, just
            // after its own field.
            size_t pos = 4;
            uint64_t headerSize, type, flags, extra = 0, data = 0;
            if (!ReadVarInt(h, available, pos, headerSize)) return facts;
            size_t headerStart = pos;
            if (!ReadVarInt(h, available, pos, type) || !ReadVarInt(h, available, pos, flags)) return facts;
            // Flag 1 announces an extra-area size, and flag 2 a data-area size, which is the
            // packed size of a file.
            if ((flags & 1) && !ReadVarInt(h, available, pos, extra)) return facts;
            if ((flags & 2) && !ReadVarInt(h, available, pos, data)) return facts;
            // Type 2 is a file header.
            if (type == 2) {
                facts.packed = data;
                uint64_t fileFlags, unpacked, attributes, compression;
                if (!ReadVarInt(h, available, pos, fileFlags) || !ReadVarInt(h, available, pos, unpacked) ||
                    !ReadVarInt(h, available, pos, attributes))
                    return facts;
                if (fileFlags & 2) pos += 4;  // modification time
                if ((fileFlags & 4) && pos + 4 <= available) {
                    facts.crc = Le32(h + pos);
                    facts.hasCrc = true;
                    pos += 4;
                }
                if (!ReadVarInt(h, available, pos, compression)) facts.hasCrc = false;
                // Bits 7 to 9 of the compression information are the method, and 0 means stored.
                facts.stored = ((compression >> 7) & 7) == 0;
                facts.split = (flags & 0x18) != 0;  // data continues from or into another volume
                return facts;
            }
            // The next block starts after this header and its data area.
            position += static_cast<int64_t>(headerStart + headerSize + data);
        } else {
            if (available < 7) return facts;
            // RAR 4 block: type at byte 2, flags at 3, header size at 5; a size under 7 cannot be
            // a block.
            uint8_t type = h[2];
            uint16_t flags = Le16(h + 3), size = Le16(h + 5);
            if (size < 7) return facts;
            // 0x74 is a file header. Its packed size is at 7, with the high half at 32 when flag
            // 0x100 is set, the CRC is at 16, and a method byte of 0x30 means stored.
            if (type == 0x74) {
                if (available < 32) return facts;
                facts.packed = Le32(h + 7);
                if ((flags & 0x100) && available >= 36) facts.packed |= static_cast<uint64_t>(Le32(h + 32)) << 32;
                facts.crc = Le32(h + 16);
                facts.hasCrc = true;
                facts.stored = h[25] == 0x30;
                // Flags 1 and 2 mark data continued from or into another volume.
                facts.split = (flags & 0x03) != 0;
                return facts;
            }
            // Flag 0x8000 adds a 32-bit data size at byte 7 that is skipped along with the header.
            uint64_t added = (flags & 0x8000) && available >= 11 ? Le32(h + 7) : 0;
            position += size + static_cast<int64_t>(added);
        }
    }
    return facts;
}

}  // namespace tarrabel::component
