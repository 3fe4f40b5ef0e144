#pragma once
// Archives the shared reading engine cannot read and a program or another library
// can: a component may name such a reader, which then answers the check, the count, the listing
// and the extraction for the archives it claims.
#include <cstdint>
#include <string>
#include <vector>

#include "Component.h"
#include "Host.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

struct ListedEntry {
    std::string name;  // "/" separated, folders end with "/"
    bool folder = false;
    bool link = false;
    uint64_t size = 0, packed = 0;
    uint32_t crc = 0;
    int64_t mtime = 0;
    bool ownerWrites = true;
    std::string method;
};

struct ProgramReader {
    // Whether the file is one of these archives (cheap when it is not).
    bool (*claims)(const std::string& path);
    // Number of entries, -1 when it cannot be told without a password nobody was asked for.
    int (*count)(const std::string& path);
    // The entries, asking the host for a password when needed; 0 or TARRABEL_ERROR_*.
    int (*list)(const std::string& path, const Host& host, std::vector<ListedEntry>& entries);
    int (*extract)(const ExtractRequest& request, const Host& host, OutputText& output);
    // Whether what it claims goes to it before the shared engine tries (which
    // would read such a file wrongly rather than fail).
    bool claimsFirst = false;
};

// The handle OpenArchive gives for such an archive.
struct ProgramListing {
    static constexpr uint32_t kMagic = 0x54524250u;  // "TRBP"
    uint32_t magic = kMagic;
    std::vector<ListedEntry> entries;
    size_t next = 0;
    std::string pattern = "*";
    uint64_t lastSize = 0;

    int FindNext(IndividualInfo* info);
};

}  // namespace tarrabel::component
