#pragma once
// The archiver libraries the program can load, one per component file.
#include <cstddef>

namespace tarrabel {

enum class Lib {
    Unlha,
    UnZip,
    Zip,
    Cab,
    UnGCA,
    Unrar,
    SevenZip,
    Yz1,
    Yz2,
    Unarj,
    Tar,
    Bga,
    Unbel,
    UnImp,
    Kty,
    Unace,
    UnAceV2,
    Bh,
    Paqar,
    UnHki,
};

inline constexpr std::size_t kLibCount = static_cast<std::size_t>(Lib::UnHki) + 1;

constexpr std::size_t Index(Lib lib) { return static_cast<std::size_t>(lib); }

}  // namespace tarrabel
