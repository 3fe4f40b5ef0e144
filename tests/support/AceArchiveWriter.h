#pragma once
// Stored (uncompressed) ACE 1.x archives laid out byte by byte, for tests: no
// program on Debian writes ACE. Layout: a main header, then per file a header
// followed by the file's bytes. Every header starts with a 16-bit check (the low
// half of the ACE CRC-32 of the header bytes after the size field), the header
// size, the type (0 main, 1 file) and 16-bit flags. ACE's CRC-32 is the usual
// polynomial without the final inversion; the file header's check covers the
// data with the same CRC.
#include <cstdint>
#include <string>
#include <vector>

#include "support/LittleEndianBytes.h"

namespace tarrabel::testing {

struct AceFile {
    std::string name;  // stored bytes, "\" separates folders as on Windows
    std::string data;
    uint32_t attributes = 0x20;  // 0x10: a folder
    bool badChecksum = false;    // store a wrong data CRC
    bool encrypted = false;      // flag 0x4000: stored with a password (the data stays as given)
};

inline uint32_t AceCrc32(const std::string& bytes, uint32_t crc = 0xFFFFFFFFu) {
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

namespace ace_detail {
// Check, size and the header bytes.
inline std::string Header(const std::string& body) {
    std::string out;
    PutLe16(out, AceCrc32(body) & 0xFFFF);
    PutLe16(out, static_cast<uint32_t>(body.size()));
    return out + body;
}
}  // namespace ace_detail

// `versionToExtract` 10 is ACE 1.0; 20 marks an archive that needs ACE 2.0.
inline std::string MakeStoredAce(const std::vector<AceFile>& files, int versionToExtract = 10) {
    using namespace ace_detail;
    const uint32_t dosTime = (46u << 25) | (6u << 21) | (1u << 16) | (12u << 11);  // 2026-06-01 12:00
    std::string main;
    main += '\0';      // type: main header
    PutLe16(main, 0);    // flags
    main += "**ACE**";
    main += static_cast<char>(versionToExtract);
    main += static_cast<char>(versionToExtract);  // version that made it
    main += '\0';      // host: MS-DOS
    main += '\0';      // volume number
    PutLe32(main, dosTime);
    main += std::string(8, '\0');  // reserved
    main += '\0';                  // no advert
    std::string out = Header(main);
    for (const AceFile& f : files) {
        std::string body;
        body += '\x01';      // type: file
        PutLe16(body, 0x0001 | (f.encrypted ? 0x4000 : 0));  // flags: the data size follows the header
        PutLe32(body, static_cast<uint32_t>(f.data.size()));  // packed size
        PutLe32(body, static_cast<uint32_t>(f.data.size()));  // original size
        PutLe32(body, dosTime);
        PutLe32(body, f.attributes);
        PutLe32(body, AceCrc32(f.data) ^ (f.badChecksum ? 0x5A5A5A5Au : 0u));
        body += '\0';        // method: stored
        body += '\0';        // quality
        PutLe16(body, 0);      // parameters
        PutLe16(body, 0);      // reserved
        PutLe16(body, static_cast<uint32_t>(f.name.size()));
        body += f.name;
        body += std::string(4, '\0');  // reserved
        out += Header(body) + f.data;
    }
    return out;
}

}  // namespace tarrabel::testing
