#pragma once
// Packed sizes for listings. libarchive does not report them, so they are read
// from the archive's own headers where each entry has one: the ZIP central
// directory, LHA and RAR file headers. Elsewhere (solid 7z, CAB folders, tar
// streams) an entry has no packed size of its own and 0 is given.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarrabel::component {

class CompressedSizes {
public:
    explicit CompressedSizes(std::string path) : path_(std::move(path)) {}
    ~CompressedSizes();
    CompressedSizes(const CompressedSizes&) = delete;
    CompressedSizes& operator=(const CompressedSizes&) = delete;
    // The file's content when the caller holds all of it already (a small archive
    // read in one block): headers are then read from it instead of the file.
    void UseContent(std::string_view whole) { content_.assign(whole.data(), whole.size()); }
    // The packed size of the entry just read, or 0 when unknown.
    uint64_t Of(struct archive* archive, archive_entry* entry);
    // The CRC-32 a RAR file header gives for data stored without compression,
    // which libarchive does not check itself; nothing for anything else.
    std::optional<uint32_t> StoredCrcOf(struct archive* archive, archive_entry* entry);

private:
    void LoadZipDirectory();
    uint64_t FromLhaHeader(int64_t position) const;
    struct RarFileFacts {
        uint64_t packed = 0;
        uint32_t crc = 0;
        bool hasCrc = false;
        bool stored = false;
        bool split = false;
    };
    RarFileFacts FromRarHeaders(int64_t position) const;
    int64_t FindRarSignature() const;
    bool EnsureOpen() const;
    bool ReadAt(int64_t position, void* buffer, size_t size) const;
    // The file's size, asked of the disk once.
    std::optional<int64_t> FileSize() const;
    mutable int64_t fileSize_ = -1;

    std::string path_;
    std::string content_;  // the whole file, when given
    mutable int fd_ = -1;
    bool zipLoaded_ = false;
    std::multimap<std::string, uint64_t> zipSizes_;  // by stored name
    static constexpr int64_t kUnknown = -2;
    mutable int64_t rarStart_ = kUnknown;
};

}  // namespace tarrabel::component
