#pragma once
// The entry walk behind OpenArchive / FindFirst / FindNext.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "ArchiveReader.h"
#include "Component.h"
#include "CompressedSize.h"
#include "Host.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

class Enumerator {
public:
    // `owner` hears how far a walk through the file has got and may cancel it.
    Enumerator(const ComponentDescriptor& component, std::string path, void* owner = nullptr);

    // False when the file is not a readable archive of the component's formats.
    bool Open();
    // 0 with `info` filled, TARRABEL_FIND_END after the last match, or an error code.
    int FindFirst(const char* pattern, IndividualInfo* info);
    int FindNext(IndividualInfo* info);
    // Uncompressed size of the entry last found.
    uint64_t LastSize() const { return lastSize_; }

    static constexpr uint32_t kMagic = 0x54524245u;  // "TRBE": guards against stray handles
    uint32_t magic = kMagic;

private:
    void Fill(archive_entry* entry, const EntryName& name, IndividualInfo* info);
    static bool ReportRead(void* self, uint64_t bytesRead, uint64_t fileSize);

    const ComponentDescriptor& component_;
    std::string path_;
    std::unique_ptr<ArchiveReader> reader_;
    std::unique_ptr<CompressedSizes> packed_;
    std::string pattern_ = "*";
    bool walked_ = false;  // FindFirst after a walk starts over
    uint64_t lastSize_ = 0;
    Host host_;
    uint64_t lastReported_ = 0;
};

// Helpers for filling IndividualInfo, shared by every walk.
void ToDosDateTime(time_t moment, uint16_t& date, uint16_t& time);
uint32_t Saturate32(uint64_t value);
// Copies UTF-8 text into a fixed field without cutting a character in two.
void CopyText(char* field, size_t fieldSize, const std::string& text);

// Counts the entries; -1 when the file cannot be opened as an archive.
int CountEntries(const ComponentDescriptor& component, const std::string& path);

}  // namespace tarrabel::component
