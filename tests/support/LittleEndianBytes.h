// Little-endian integers appended to, or stored into, the bytes of an archive a test lays
// out by hand (every archive format the tests build that way is little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarrabel::testing {

inline void PutLe16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void PutLe32(std::string& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

inline void SetLe32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace tarrabel::testing
