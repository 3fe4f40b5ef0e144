/*
 * Walks ProgramListing's entries from `next`, skipping those the pattern does not take, and fills
 * one IndividualInfo per call; each call resumes where the last stopped and TARRABEL_FIND_END
 * marks the end.
 */
#include "ProgramReader.h"

#include <cstring>

#include "EntryNames.h"
#include "Enumerator.h"

namespace tarrabel::component {

int ProgramListing::FindNext(IndividualInfo* info) {
    while (next < entries.size()) {
        const ListedEntry& e = entries[next++];
        EntryPath path = SplitEntryPath(e.name);
        // The pattern may match as an entry name or as a plain wildcard over the full name; "*"
        // skips both tests.
        if (pattern != "*" && !MatchesEntryName(pattern, path, true) && !WildcardMatch(pattern, e.name, true))
            continue;
        std::memset(info, 0, sizeof *info);
        lastSize = e.folder ? 0 : e.size;
        info->dwOriginalSize = Saturate32(lastSize);
        info->dwCompressedSize = Saturate32(e.packed);
        info->dwCRC = e.crc;
        if (lastSize > 0) {
            // Thousandths of the original: 250 packed of 1000 gives 250, capped at 0xFFFF; size 0
            // leaves the ratio zero.
            uint64_t ratio = e.packed * 1000 / lastSize;
            info->wRatio = static_cast<uint16_t>(ratio > 0xFFFF ? 0xFFFF : ratio);
        }
        ToDosDateTime(static_cast<time_t>(e.mtime), info->wDate, info->wTime);
        CopyText(info->szFileName, sizeof info->szFileName, e.name);
        char attribute[7] = "------";
        if (e.folder) attribute[0] = 'd';
        if (e.link) attribute[0] = 'l';
        if (e.ownerWrites) attribute[5] = 'w';
        CopyText(info->szAttribute, sizeof info->szAttribute, attribute);
        CopyText(info->szMode, sizeof info->szMode, e.method);
        return 0;
    }
    return TARRABEL_FIND_END;
}

}  // namespace tarrabel::component
