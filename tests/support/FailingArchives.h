#pragma once
// Archives that fail on purpose: a tar archive of one file under any name, "../"
// included, which tar writers refuse to make (the shape of an archive that tries to
// write outside its destination), and a damaged copy of a good one.
#include <cstdio>
#include <cstring>
#include <string>

namespace tarrabel::testing {

inline std::string TarWithOneFile(const std::string& name, const std::string& content) {
    char header[512] = {};
    std::memcpy(header, name.data(), std::min<size_t>(name.size(), 99));
    std::snprintf(header + 100, 8, "%07o", 0644);
    std::snprintf(header + 108, 8, "%07o", 0);
    std::snprintf(header + 116, 8, "%07o", 0);
    std::snprintf(header + 124, 12, "%011o", static_cast<unsigned>(content.size()));
    std::snprintf(header + 136, 12, "%011o", 0);
    header[156] = '0';
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    std::snprintf(header + 148, 8, "%06o", sum);
    std::string tar(header, sizeof header);
    tar += content;
    tar.append((512 - content.size() % 512) % 512, '\0');
    tar.append(1024, '\0');
    return tar;
}

// Flips two bytes in the middle of a file: an archive whose data no longer checks out.
inline void DamageMiddle(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return;
    std::fseek(f, 0, SEEK_END);
    const long middle = std::ftell(f) / 2;
    unsigned char bytes[2] = {};
    std::fseek(f, middle, SEEK_SET);
    if (std::fread(bytes, 1, 2, f) == 2) {
        bytes[0] ^= 0xFF, bytes[1] ^= 0xFF;
        std::fseek(f, middle, SEEK_SET);
        std::fwrite(bytes, 1, 2, f);
    }
    std::fclose(f);
}

}  // namespace tarrabel::testing
