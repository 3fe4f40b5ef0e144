#include "UnaceProgram.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "CommandLine.h"
#include "ExternalArchive.h"
#include "config/TextEncoding.h"

namespace {

using namespace tarrabel::component;

const SwitchLanguage kLanguage = {true,
                                  true,
                                  {{"-y0", SwitchAction::Confirm},
                                   {"-y1", SwitchAction::Overwrite},
                                   {"-o", SwitchAction::Overwrite}}};

std::vector<std::string> ListArguments(const std::string& archive) { return {"v", archive}; }

// unace writes into its working folder, which is the staging folder.
std::vector<std::string> ExtractArguments(const std::string& archive, const std::string&) {
    return {"x", "-y", archive};
}

// unace 1.x reads only what ACE 1.0 writes; an archive that needs version 2.0
// to extract would fail half way. The main header's "**ACE**" mark is followed
// by the version needed to extract (10 or 20).
bool IsAceOne(const std::string& archive, ProgramFailure& failure) {
    std::ifstream in(archive, std::ios::binary);
    std::string head(512 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    size_t mark = head.find("**ACE**");
    if (mark == std::string::npos || mark + 7 >= head.size()) return true;  // the listing decides
    if (static_cast<unsigned char>(head[mark + 7]) >= 20) {
        failure = {TARRABEL_ERROR_UNSUPPORTED,
                   "ACE 2.0 形式の書庫には対応していません (unace が読めるのは ACE 1.x だけです): " + archive};
        return false;
    }
    return true;
}

// "unace v" prints one line per entry,
// 01.06.26|00:00|          6|        6| 100%| dir/a.txt
// ("|*dir/a.txt" for an entry stored with a password) and closes with "   <packed>|   <size>| <ratio>%| <n> files". unace has
// already turned every "\" into "/"; the name decoder gives CP932 characters
// whose second byte was "\" their byte back.
bool ParseListing(const std::string& output, std::vector<ListedEntry>& entries) {
    long announced = -1;
    for (const std::string& line : tarrabel::SplitTextLines(output)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (int i = 0; i < 5; ++i) {
            size_t bar = line.find('|', start);
            if (bar == std::string::npos) break;
            fields.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        if (fields.size() == 3) {  // the closing line: packed | size | ratio% | n files
            size_t bar = line.find('|', start);
            std::vector<std::string> rest = SplitWords(line.substr(bar == std::string::npos ? start : bar + 1));
            if (rest.size() == 2 && IsDigits(rest[0]) && (rest[1] == "files" || rest[1] == "file"))
                announced = std::strtol(rest[0].c_str(), nullptr, 10);
            continue;
        }
        if (fields.size() != 5 || fields[0].size() != 8 || fields[0][2] != '.' || fields[1].size() != 5 ||
            fields[1][2] != ':' || start >= line.size() || (line[start] != ' ' && line[start] != '*'))
            continue;
        std::vector<std::string> packed = SplitWords(fields[2]), size = SplitWords(fields[3]);
        if (packed.size() != 1 || size.size() != 1 || !IsDigits(packed[0]) || !IsDigits(size[0])) continue;
        ListedEntry entry;
        entry.packedSize = std::strtoull(packed[0].c_str(), nullptr, 10);
        entry.size = std::strtoull(size[0].c_str(), nullptr, 10);
        int dd = std::atoi(fields[0].substr(0, 2).c_str()), mm = std::atoi(fields[0].substr(3, 2).c_str()),
            yy = std::atoi(fields[0].substr(6, 2).c_str());
        int year = yy < 80 ? 2000 + yy : 1900 + yy;
        int h = std::atoi(fields[1].substr(0, 2).c_str()), mi = std::atoi(fields[1].substr(3, 2).c_str());
        entry.dosDate = static_cast<uint16_t>(((year - 1980) << 9) | (mm << 5) | dd);
        entry.dosTime = static_cast<uint16_t>((h << 11) | (mi << 5));
        entry.attribute = "-----w";
        entry.method = "ace";
        // A "*" in place of the blank before the name marks an entry stored with a
        // password, which this unace cannot decrypt: it stops there.
        entry.encrypted = line[start] == '*';
        SetListedName(entry, line.substr(start + 1));
        entries.push_back(std::move(entry));
    }
    return announced == static_cast<long>(entries.size());
}

uint32_t Little(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// ACE's layout: the main header follows its "**ACE**" mark's 7 leading bytes;
// every header is a 16-bit check (low half of the CRC-32 register over the
// header), a 16-bit size and that many bytes: type (1 = file), 16-bit flags and,
// with flag 1, a 32-bit size of the data after the header. A file header has
// the 16-bit name size at offset 29 and the name at 31.
bool RenameUnsafeNames(int fd) {
    std::string head(512 * 1024, '\0');
    ssize_t got = pread(fd, head.data(), head.size(), 0);
    if (got <= 0) return false;
    head.resize(static_cast<size_t>(got));
    size_t mark = head.find("**ACE**");
    if (mark == std::string::npos || mark < 7) return false;
    uint64_t offset = mark - 7;
    for (;;) {
        unsigned char prefix[4];
        if (!ReadAt(fd, prefix, 4, offset)) return true;  // the end of the archive
        size_t size = Little(prefix + 2, 2);
        std::vector<unsigned char> header(size);
        if (size < 3 || !ReadAt(fd, header.data(), size, offset + 4)) return false;
        if ((Crc32Register(header.data(), size) & 0xFFFF) != Little(prefix, 2)) return false;
        unsigned flags = Little(header.data() + 1, 2);
        if (header[0] == 1 && size >= 31) {
            size_t nameSize = std::min<size_t>(Little(header.data() + 29, 2), size - 31);
            // unace drops a leading "\\" and lists the name without it, so only ".." parts change.
            DefuseStoredName(reinterpret_cast<char*>(header.data() + 31), nameSize, false);
            uint32_t check = Crc32Register(header.data(), size) & 0xFFFF;
            prefix[0] = static_cast<unsigned char>(check & 0xFF);
            prefix[1] = static_cast<unsigned char>(check >> 8);
            if (!WriteAt(fd, prefix, 2, offset) || !WriteAt(fd, header.data(), size, offset + 4)) return false;
        }
        offset += 4 + size;
        if ((flags & 1) && size >= 7) offset += Little(header.data() + 3, 4);
    }
}

}  // namespace

namespace tarrabel::component {

const ExternalArchiver& UnaceProgram() {
    static const ExternalArchiver archiver = {"unace32",         "unace",   100,       0,
                                              &kLanguage,        &ListArguments,      &ParseListing,
                                              &ExtractArguments, &IsAceOne,           &RenameUnsafeNames};
    return archiver;
}

}  // namespace tarrabel::component
