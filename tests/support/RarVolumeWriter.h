#pragma once
// Stored (method 0x30) RAR 4 multi-volume sets laid out byte by byte, for tests:
// no program on Debian writes RAR. Each volume: the 7-byte marker, the archive
// header (flags 0x0001 a volume, 0x0010 "name.partN.rar" numbering, 0x0100 the
// first volume), file headers each followed by the part of the file's data this
// volume holds (flags 0x0001 continued from the previous volume, 0x0002 continued
// in the next, 0x8000 data follows), then the end header (flag 0x0001: a next
// volume follows). Every header begins with the low 16 bits of the CRC-32 of the
// bytes after that field; a file header's CRC-32 is that of the part it carries,
// and on the last part that of the whole file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/LittleEndianBytes.h"

namespace tarrabel::testing {

struct RarVolumeFile {
    std::string name;  // stored bytes, "\" separates folders as on Windows
    std::string data;
};

namespace rar_detail {
inline uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
// A header from its type on: the check and the size go in front.
inline std::string Header(uint8_t type, uint16_t flags, const std::string& fields) {
    std::string body;
    body += static_cast<char>(type);
    PutLe16(body, flags);
    PutLe16(body, static_cast<uint32_t>(7 + fields.size()));
    body += fields;
    std::string out;
    PutLe16(out, Crc32(body) & 0xFFFF);
    return out + body;
}
}  // namespace rar_detail

// The volumes, each holding at most `volumeData` bytes of file data (at least one
// volume; more when the data needs them). `newNumbering` marks "name.partN.rar" sets.
inline std::vector<std::string> MakeStoredRarVolumes(const std::vector<RarVolumeFile>& files, size_t volumeData,
                                                     bool newNumbering) {
    using namespace rar_detail;
    // The parts of each file, in order: (file, offset, size).
    struct Part {
        size_t file;
        size_t offset, size;
        size_t volume;
    };
    std::vector<Part> parts;
    size_t volume = 0, room = volumeData;
    for (size_t i = 0; i < files.size(); ++i) {
        size_t offset = 0;
        do {
            if (room == 0) {
                ++volume;
                room = volumeData;
            }
            const size_t size = std::min(room, files[i].data.size() - offset);
            parts.push_back({i, offset, size, volume});
            offset += size;
            room -= size;
        } while (offset < files[i].data.size());
    }
    const size_t volumes = volume + 1;
    std::vector<std::string> out(volumes);
    for (size_t v = 0; v < volumes; ++v) {
        std::string& arc = out[v];
        arc = std::string("Rar!\x1a\x07\x00", 7);
        std::string main;
        PutLe16(main, 0);
        PutLe32(main, 0);
        arc += Header(0x73, 0x0001 | (newNumbering ? 0x0010 : 0) | (v == 0 ? 0x0100 : 0), main);
        for (const Part& p : parts) {
            if (p.volume != v) continue;
            const RarVolumeFile& f = files[p.file];
            const bool before = p.offset > 0, after = p.offset + p.size < f.data.size();
            const std::string data = f.data.substr(p.offset, p.size);
            std::string fields;
            PutLe32(fields, static_cast<uint32_t>(p.size));
            PutLe32(fields, static_cast<uint32_t>(f.data.size()));
            fields += '\2';  // made on Windows
            PutLe32(fields, after ? rar_detail::Crc32(data) : rar_detail::Crc32(f.data));
            PutLe32(fields, (46u << 25) | (6u << 21) | (1u << 16) | (12u << 11));  // 2026-06-01 12:00
            fields += static_cast<char>(20);                                     // version 2.0 extracts it
            fields += '\x30';                                                    // stored
            PutLe16(fields, static_cast<uint32_t>(f.name.size()));
            PutLe32(fields, 0x20);  // archive attribute
            fields += f.name;
            arc += Header(0x74, 0x8000 | (before ? 0x0001 : 0) | (after ? 0x0002 : 0), fields);
            arc += data;
        }
        arc += Header(0x7B, v + 1 < volumes ? 0x0001 : 0, "");
    }
    return out;
}

}  // namespace tarrabel::testing
