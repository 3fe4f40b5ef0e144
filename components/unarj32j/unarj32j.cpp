#include "unarj32j.h"

#include <cstdlib>
#include <cstring>
#include <vector>
#include <cstdio>

#include "CommandLine.h"
#include "ExternalArchive.h"
#include "config/TextEncoding.h"

namespace {

using namespace tarrabel::component;

const SwitchLanguage kLanguage = {true, true, {{"-y-", SwitchAction::Overwrite}}};

std::vector<std::string> ListArguments(const std::string& archive) { return {"v", "-y", archive}; }

std::vector<std::string> ExtractArguments(const std::string& archive, const std::string& staging) {
    return {"x", "-y", archive, staging + "/"};
}

// "arj v" prints each entry as "001) name" and, a few lines on, its details:
//  11 UNIX      6      6 1.000 26-12-13 02:41:19 -rw-r--r-- ---   0
// then closes with "     2 files ...". Comment lines may stand between.
bool ParseListing(const std::string& output, std::vector<ListedEntry>& entries) {
    std::vector<std::string> lines = tarrabel::SplitTextLines(output);
    size_t expected = 1;
    std::string pendingName;
    bool pending = false, summary = false;
    long announced = -1;
    for (const std::string& line : lines) {
        char number[8];
        std::snprintf(number, sizeof number, "%03zu) ", expected);
        if (!pending && line.rfind(number, 0) == 0) {
            pendingName = line.substr(std::string(number).size());
            pending = true;
            continue;
        }
        std::vector<std::string> t = SplitWords(line);
        if (pending && t.size() >= 8 && IsDigits(t[0]) && IsDigits(t[2]) && IsDigits(t[3]) && t[5].size() == 8 &&
            t[5][2] == '-' && t[6].size() == 8 && t[6][2] == ':') {
            ListedEntry entry;
            entry.folder = !t[7].empty() && t[7][0] == 'd';
            entry.size = std::strtoull(t[2].c_str(), nullptr, 10);
            entry.packedSize = std::strtoull(t[3].c_str(), nullptr, 10);
            int yy = std::atoi(t[5].substr(0, 2).c_str()), mm = std::atoi(t[5].substr(3, 2).c_str()),
                dd = std::atoi(t[5].substr(6, 2).c_str());
            int year = yy < 80 ? 2000 + yy : 1900 + yy;
            int h = std::atoi(t[6].substr(0, 2).c_str()), mi = std::atoi(t[6].substr(3, 2).c_str()),
                s = std::atoi(t[6].substr(6, 2).c_str());
            entry.dosDate = static_cast<uint16_t>(((year - 1980) << 9) | (mm << 5) | dd);
            entry.dosTime = static_cast<uint16_t>((h << 11) | (mi << 5) | (s / 2));
            // After the attributes and the GUA flags come five flag columns,
            // BPMGS; G (garbled) marks an entry stored with a password.
            size_t at = t.size() > 8 ? line.find(t[7]) : std::string::npos;
            at = at == std::string::npos ? at : line.find(t[8], at + t[7].size());
            if (at != std::string::npos && at + t[8].size() + 4 < line.size())
                entry.encrypted = line[at + t[8].size() + 4] != ' ';
            entry.attribute = entry.folder ? "d-----" : "-----w";
            entry.method = "arj";
            SetListedName(entry, pendingName);
            entries.push_back(std::move(entry));
            pending = false;
            ++expected;
            continue;
        }
        if (!pending && t.size() >= 2 && IsDigits(t[0]) && (t[1] == "files" || t[1] == "file")) {
            announced = std::strtol(t[0].c_str(), nullptr, 10);
            summary = true;
        }
    }
    // An archive without entries has no summary line.
    if (!summary) return entries.empty() && output.find("Processing archive") != std::string::npos;
    return !pending && announced == static_cast<long>(entries.size());
}

uint32_t Little(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// ARJ's layout: each header is 0x60 0xEA, a 16-bit size (0 ends the archive),
// the basic header (its first byte is the size of the fixed part; the name
// follows that part, NUL-terminated), its CRC-32, then extended headers (16-bit
// size, data, CRC-32; size 0 ends them), then the entry's data (compressed size
// at offset 12 of the basic header). The first header describes the archive.
bool RenameUnsafeNames(int fd) {
    uint64_t offset = 0;
    for (bool first = true;; first = false) {
        unsigned char head[4];
        if (!ReadAt(fd, head, 4, offset) || head[0] != 0x60 || head[1] != 0xEA) return false;
        size_t size = Little(head + 2, 2);
        if (size == 0) return true;
        if (size > 2600) return false;
        std::vector<unsigned char> header(size + 4);
        if (!ReadAt(fd, header.data(), header.size(), offset + 4)) return false;
        if ((Crc32Register(header.data(), size) ^ 0xFFFFFFFFu) != Little(header.data() + size, 4)) return false;
        size_t fixed = header[0];
        if (!first && fixed < size) {
            char* name = reinterpret_cast<char*>(header.data() + fixed);
            DefuseStoredName(name, strnlen(name, size - fixed));
            uint32_t crc = Crc32Register(header.data(), size) ^ 0xFFFFFFFFu;
            for (int i = 0; i < 4; ++i) header[size + i] = static_cast<unsigned char>(crc >> (8 * i));
            if (!WriteAt(fd, header.data(), header.size(), offset + 4)) return false;
        }
        offset += 4 + size + 4;
        for (;;) {
            unsigned char extended[2];
            if (!ReadAt(fd, extended, 2, offset)) return false;
            offset += 2;
            size_t extendedSize = Little(extended, 2);
            if (extendedSize == 0) break;
            offset += extendedSize + 4;
        }
        if (!first && size >= 16) offset += Little(header.data() + 12, 4);
    }
}

// arj decodes a garbled entry with whatever password it is given and then finds
// the data bad ("Bad file data or bad password") or, depending on how the garbage
// happens to decode, only its CRC wrong ("CRC error!").
bool WrongPassword(const std::string& output) {
    return output.find("bad password") != std::string::npos || output.find("CRC error") != std::string::npos;
}

const ExternalArchiver kUnarj = {"unarj32j",        "arj",   100, 0, &kLanguage, &ListArguments, &ParseListing,
                                 &ExtractArguments, nullptr, &RenameUnsafeNames, "-g?", &WrongPassword};

}  // namespace

TARRABEL_DEFINE_EXTERNAL_ENTRY_POINTS(Unarj, kUnarj)
