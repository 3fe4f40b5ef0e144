#pragma once
// Packed sizes for listings. libarchive does not report them, so they are read
// from the archive's own headers where each entry has one: the ZIP central
// directory, LHA and RAR file headers. Elsewhere (solid 7z, CAB folders, tar
// streams) an entry has no packed size of its own and 0 is given.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarrabel::component {

class CompressedSizes {
public:
    explicit CompressedSizes(std::string path) : path_(std::move(path)) {}
    ~CompressedSizes();
    CompressedSizes(const CompressedSizes&) = delete;
    CompressedSizes& operator=(const CompressedSizes&) = delete;
    // The packed size of the entry just read, or 0 when unknown.
    uint64_t Of(struct archive* archive, archive_entry* entry);

private:
    void LoadZipDirectory();
    uint64_t FromLhaHeader(int64_t position) const;
    uint64_t FromRarHeaders(int64_t position) const;
    int64_t FindRarSignature() const;
    bool EnsureOpen() const;
    bool ReadAt(int64_t position, void* buffer, size_t size) const;

    std::string path_;
    mutable int fd_ = -1;
    bool zipLoaded_ = false;
    std::multimap<std::string, uint64_t> zipSizes_;  // by stored name
    static constexpr int64_t kUnknown = -2;
    mutable int64_t rarStart_ = kUnknown;
};

}  // namespace tarrabel::component
