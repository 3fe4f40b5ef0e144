#pragma once
// A ZIP's central directory read on its own, beside libarchive's reader, which takes
// each entry's name, method and sizes from its local header and lets a disagreeing
// central directory pass with a warning. Each local header is held against its central
// record, so an entry whose two headers disagree fails as damaged instead of being
// written from whichever header libarchive believed; so does an entry, even a folder,
// whose compression method the format does not name. A Unix mode with no valid file
// type, which libarchive reads as "no data", is handed to it as a plain file's.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarrabel::component {

class ZipHeaderCheck {
public:
    // Reads up to `size` bytes at `offset` into `buffer`; answers the count read.
    using ReadAt = std::function<size_t(uint64_t offset, void* buffer, size_t size)>;
    // Reads the central directory (ZIP64's too) and the local headers it points to. A
    // file whose directory cannot be found gets no checks: libarchive reports a broken
    // structure itself.
    void Read(uint64_t fileSize, const ReadAt& readAt);

    // Writes the corrected bytes over the part of the file that `data` holds, read from `offset`.
    void Patch(uint64_t offset, unsigned char* data, size_t size) const;

    // Why the entry whose local header libarchive has read up to `headerEnd` (a file
    // offset, where its data starts) is damaged; empty when its headers agree.
    std::string ProblemAt(uint64_t headerEnd) const;

    bool Empty() const { return patches_.empty() && problems_.empty(); }

private:
    struct BytePatch {
        uint64_t offset;
        unsigned char value;
    };
    std::vector<BytePatch> patches_;  // in file order
    // Where the local header of each entry whose headers disagree ends, and how they disagree.
    std::unordered_map<uint64_t, std::string> problems_;
};

}  // namespace tarrabel::component
