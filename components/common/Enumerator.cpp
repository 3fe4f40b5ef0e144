/*
 * Walks an archive's entries for the listing calls and turns each entry into the fixed
 * IndividualInfo record. Open builds a fresh ArchiveReader and packed-size lookup. FindFirst sets
 * the pattern and reopens when a walk has already run. FindNext steps the reader until an entry
 * matches, and Fill copies the size, packed size, ratio, DOS time, name and attribute text. The
 * reader reports bytes read through ReportRead, which forwards them to the owner's Host.
 */
#include "Enumerator.h"

#include <cstring>
#include <ctime>

namespace tarrabel::component {

// DOS date and time of a moment, in local time; outside 1980..2107 the nearest end.
void ToDosDateTime(time_t moment, uint16_t& date, uint16_t& time) {
    struct tm t;
    // A moment localtime cannot convert, or one before 1980, gives the earliest DOS value. A zero
    // time lands here too, because its year is before 1980.
    if (!localtime_r(&moment, &t) || t.tm_year < 80) {
        date = (1 << 5) | 1;  // 1980-01-01 00:00:00
        time = 0;
        return;
    }
    if (t.tm_year > 207) {
        date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        // Seconds are stored halved, so 29 means 58.
        time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    date = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    // Example: 14:30:45 gives (14 << 11) | (30 << 5) | 22, with the odd second dropped.
    time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

// A size of 5 GiB, beyond 32 bits, reads 0xFFFFFFFF.
uint32_t Saturate32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

// Copies UTF-8 text into a fixed field without cutting a character in two.
void CopyText(char* field, size_t fieldSize, const std::string& text) {
    // fieldSize must be at least 1 for the terminator. When the text is cut, n backs off over
    // continuation bytes so the cut lands on a character start. For example, "ab" plus a two-byte
    // character copied into a 4-byte field gives just "ab".
    size_t n = text.size() < fieldSize - 1 ? text.size() : fieldSize - 1;
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

Enumerator::Enumerator(const ComponentDescriptor& component, std::string path, void* owner)
    : component_(component), path_(std::move(path)), host_(owner) {}

// A walk through a large compressed stream takes as long as decompressing it:
// the owner sees its progress every megabyte and can cancel it.
bool Enumerator::ReportRead(void* self, uint64_t bytesRead, uint64_t fileSize) {
    auto* e = static_cast<Enumerator*>(self);
    // A report is made at most once per 1 MiB read, and the owner's answer is passed back
    // unchanged.
    if (bytesRead < e->lastReported_ + (1u << 20)) return true;
    e->lastReported_ = bytesRead;
    return e->host_.Progress(bytesRead, fileSize, "");
}

bool Enumerator::Open() {
    // Everything is rebuilt, so a reopened walk starts at the first entry with the progress count
    // reset.
    reader_ = std::make_unique<ArchiveReader>(component_, path_);
    reader_->SetReadObserver(&Enumerator::ReportRead, this);
    lastReported_ = 0;
    packed_ = std::make_unique<CompressedSizes>(path_);
    walked_ = false;
    if (reader_->Open(ArchiveReader::kHeaderBlockSize) != OpenStatus::Ok) return false;
    // A small archive is in memory already: packed sizes are read from there.
    packed_->UseContent(reader_->WholeFile());
    return true;
}

int Enumerator::FindFirst(const char* pattern, IndividualInfo* info) {
    // A second FindFirst reopens the file so the walk starts again from the first entry.
    if (walked_ && !Open()) return TARRABEL_ERROR_OPEN;
    walked_ = true;
    pattern_ = pattern && *pattern ? pattern : "*";
    return FindNext(info);
}

int Enumerator::FindNext(IndividualInfo* info) {
    if (!reader_ || !info) return TARRABEL_ERROR_OPEN;
    walked_ = true;
    for (;;) {
        archive_entry* entry = nullptr;
        Step step = reader_->Next(entry);
        if (step == Step::End) return TARRABEL_FIND_END;
        if (step == Step::Error) return TARRABEL_ERROR_DAMAGED;
        EntryName name = reader_->NameOf(entry);
        // Matching ignores case and is tried against the path with its folders and against the
        // display name.
        bool matches = pattern_ == "*" || MatchesEntryName(pattern_, name.path, true) ||
                       WildcardMatch(pattern_, name.display, true);
        if (!matches) continue;
        Fill(entry, name, info);
        return 0;
    }
}

void Enumerator::Fill(archive_entry* entry, const EntryName& name, IndividualInfo* info) {
    std::memset(info, 0, sizeof *info);
    auto type = archive_entry_filetype(entry);
    // Only regular files with a set, positive size report one; folders, links and unknown sizes
    // give 0.
    uint64_t size = type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
                        ? static_cast<uint64_t>(archive_entry_size(entry))
                        : 0;
    // Packed sizes are looked up only when the reader's positions count from the start of the
    // file.
    uint64_t packed = type == AE_IFREG && reader_->PositionsFromFileStart() ? packed_->Of(reader_->Handle(), entry) : 0;
    lastSize_ = size;
    info->dwOriginalSize = Saturate32(size);
    info->dwCompressedSize = Saturate32(packed);
    if (size > 0) {
        // The ratio is per mille: 250 packed bytes out of 1000 give 250. A packed size far above
        // the original is capped at 0xFFFF.
        uint64_t ratio = packed * 1000 / size;
        info->wRatio = static_cast<uint16_t>(ratio > 0xFFFF ? 0xFFFF : ratio);
    }
    time_t modified = archive_entry_mtime_is_set(entry)   ? archive_entry_mtime(entry)
                      : reader_->IsSingleCompressedFile() ? reader_->FileModified()
                                                          : 0;
    ToDosDateTime(modified, info->wDate, info->wTime);
    CopyText(info->szFileName, sizeof info->szFileName, name.display);

    // Attribute text: kind, then four unused flags, then "w" while the owner may write.
    char attribute[7] = "------";
    if (type == AE_IFDIR) attribute[0] = 'd';
    if (type == AE_IFLNK) attribute[0] = 'l';
    // 0200 is the owner's write permission bit.
    if (archive_entry_perm(entry) & 0200) attribute[5] = 'w';
    CopyText(info->szAttribute, sizeof info->szAttribute, attribute);
    CopyText(info->szMode, sizeof info->szMode, reader_->MethodText());
}

int CountEntries(const ComponentDescriptor& component, const std::string& path) {
    ArchiveReader reader(component, path);
    // Unlike Enumerator::Open, this opens without the header-block limit.
    if (reader.Open() != OpenStatus::Ok) return -1;
    int count = 0;
    archive_entry* entry = nullptr;
    while (reader.Next(entry) == Step::Entry) ++count;
    return count;
}

}  // namespace tarrabel::component
