#pragma once
// Stored (uncompressed) cabinet sets laid out byte by byte, for tests: no program on
// Debian writes a set of cabinets. A file that straddles a cabinet boundary is
// listed in each cabinet it touches with the continuation folder index:
// 0xFFFD continued from the previous cabinet, 0xFFFE continued in the next one,
// 0xFFFF both. Each cabinet's header carries the set flags (1: a previous cabinet,
// 2: a next one) followed by the names of those cabinets and their disks. Data
// blocks carry checksum 0, which readers take as "not checked".
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/LittleEndianBytes.h"

namespace tarrabel::testing {

struct CabinetSetFile {
    std::string name;  // stored bytes, "\" separates folders as on Windows
    std::string data;
    uint16_t attributes = 0x20;  // 0x80: the name is UTF-8
};

// The cabinets' contents, one per name in `cabinetNames`: the files' bytes are cut
// into equal shares, one per cabinet. A file crossing a cut keeps its folder into the
// next cabinet (the data block there is split in two, the first part marked by an
// uncompressed size of 0) and the files after it start a new folder, as cabinet
// makers do.
inline std::vector<std::string> MakeStoredCabinetSet(const std::vector<CabinetSetFile>& files,
                                                     const std::vector<std::string>& cabinetNames,
                                                     uint64_t blockSize = 32768) {
    std::string stream;
    std::vector<uint64_t> offsets;
    for (const auto& f : files) {
        offsets.push_back(stream.size());
        stream += f.data;
    }
    const uint64_t total = stream.size();
    const size_t cabinets = cabinetNames.size();
    std::vector<uint64_t> cuts;
    for (size_t c = 0; c <= cabinets; ++c) cuts.push_back(c * total / cabinets);
    // Folders end after each file crossing a cut, or at a cut no file crosses.
    std::vector<uint64_t> folderEnds;
    for (size_t c = 1; c < cabinets; ++c) {
        uint64_t end = cuts[c];
        for (size_t i = 0; i < files.size(); ++i)
            if (offsets[i] < cuts[c] && offsets[i] + files[i].data.size() > cuts[c]) end = offsets[i] + files[i].data.size();
        if (folderEnds.empty() || folderEnds.back() < end) folderEnds.push_back(end);
    }
    if (folderEnds.empty() || folderEnds.back() < total) folderEnds.push_back(total);
    auto folderStart = [&](size_t k) { return k == 0 ? uint64_t{0} : folderEnds[k - 1]; };
    auto folderOf = [&](uint64_t at) {
        size_t k = 0;
        while (k + 1 < folderEnds.size() && at >= folderEnds[k]) ++k;
        return k;
    };

    std::vector<std::string> out;
    for (size_t c = 0; c < cabinets; ++c) {
        const uint64_t start = cuts[c], end = cuts[c + 1];
        const bool hasPrevious = c > 0, hasNext = c + 1 < cabinets;
        std::string names;
        if (hasPrevious) names += cabinetNames[c - 1] + '\0' + "disk" + std::to_string(c) + '\0';
        if (hasNext) names += cabinetNames[c + 1] + '\0' + "disk" + std::to_string(c + 2) + '\0';

        // This cabinet's folders and the parts of their blocks it holds.
        std::vector<size_t> folders;
        std::vector<std::string> folderData;
        std::vector<int> folderBlocks;
        for (size_t k = 0; k < folderEnds.size(); ++k) {
            const uint64_t fs = folderStart(k), fe = folderEnds[k];
            if (fe <= start || fs >= end) continue;
            folders.push_back(k);
            std::string data;
            int count = 0;
            for (uint64_t b = fs; b < fe; b += blockSize) {
                const uint64_t be = std::min(b + blockSize, fe);
                const uint64_t from = std::max(b, start), to = std::min(be, end);
                if (from >= to) continue;
                PutLe32(data, 0);  // checksum: not checked
                PutLe16(data, static_cast<uint32_t>(to - from));
                PutLe16(data, be > end ? 0u : static_cast<uint32_t>(be - b));  // 0: continues in the next cabinet
                data += stream.substr(from, to - from);
                ++count;
            }
            folderData.push_back(data);
            folderBlocks.push_back(count);
        }
        std::string entries;
        int fileCount = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            const uint64_t from = offsets[i], to = from + files[i].data.size();
            const bool here = files[i].data.empty() ? (from >= start && (from < end || !hasNext))
                                                    : from < end && to > start;
            if (!here) continue;
            const bool before = from < start, after = to > end;
            const size_t k = folderOf(from);
            const size_t index = std::find(folders.begin(), folders.end(), k) - folders.begin();
            const uint16_t folder = before && after ? 0xFFFF : before ? 0xFFFD : after ? 0xFFFE : index;
            PutLe32(entries, static_cast<uint32_t>(files[i].data.size()));
            PutLe32(entries, static_cast<uint32_t>(from - folderStart(k)));
            PutLe16(entries, folder);
            PutLe16(entries, (46u << 9) | (6u << 5) | 1u);  // 2026-06-01
            PutLe16(entries, 12u << 11);                    // 12:00:00
            PutLe16(entries, files[i].attributes);
            entries += files[i].name + '\0';
            ++fileCount;
        }
        const uint32_t headerSize = 36 + static_cast<uint32_t>(names.size());
        const uint32_t folderTable = 8 * static_cast<uint32_t>(folders.size());
        std::string cab = "MSCF";
        PutLe32(cab, 0);
        PutLe32(cab, 0);  // the cabinet's size, set below
        PutLe32(cab, 0);
        PutLe32(cab, headerSize + folderTable);  // the first file entry
        PutLe32(cab, 0);
        cab += '\3';  // format version 1.3
        cab += '\1';
        PutLe16(cab, static_cast<uint32_t>(folders.size()));
        PutLe16(cab, static_cast<uint32_t>(fileCount));
        PutLe16(cab, (hasPrevious ? 1u : 0u) | (hasNext ? 2u : 0u));
        PutLe16(cab, 0x4A17);  // the set's id
        PutLe16(cab, static_cast<uint32_t>(c));
        cab += names;
        uint32_t dataAt = headerSize + folderTable + static_cast<uint32_t>(entries.size());
        for (size_t f = 0; f < folders.size(); ++f) {
            PutLe32(cab, dataAt);
            PutLe16(cab, static_cast<uint32_t>(folderBlocks[f]));
            PutLe16(cab, 0);  // stored
            dataAt += static_cast<uint32_t>(folderData[f].size());
        }
        cab += entries;
        for (const auto& data : folderData) cab += data;
        SetLe32(cab, 8, static_cast<uint32_t>(cab.size()));
        out.push_back(cab);
    }
    return out;
}

}  // namespace tarrabel::testing
