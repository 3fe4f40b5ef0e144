// The recording component: answers every entry point from the script and logs
// each call (see recorder.h).
#include "recorder.h"

#include <fnmatch.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "tarrabel/archiver_api.h"

namespace recorder {
namespace {

// One scripted "entry" line. size is what GetOriginalSize64 and the per-entry size entries report;
// recordSize is what goes into the record's dwOriginalSize, so a test can make the two disagree.
struct Entry {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t recordSize = 0;
};

// The handle OpenArchive returns. entries is read once at open and never changed afterwards, so
// `last` can point into it safely and edits to the script do not disturb a walk in progress. next
// is the index of the next entry to test against pattern.
struct Archive {
    std::string prefix;
    std::vector<Entry> entries;
    std::string pattern = "*";
    size_t next = 0;
    const Entry* last = nullptr;
};

// Base 0 accepts hex such as 0x8006 as well as decimal; text without leading digits gives 0.
long long ToNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 0); }

// The scripted answer of prefix/entry for a call about `subject`; `fallback` when none applies.
long long Answer(const std::string& prefix, const std::string& entry, const std::string& subject, long long fallback) {
    // Every applicable line overwrites answer, so the last one wins: with "answer Unlha command
    // 0x8002" followed by "answer Unlha command 0 x", a command containing "x" gets 0 and any
    // other command gets 0x8002.
    long long answer = fallback;
    for (const auto& f : ReadScript()) {
        if (f.size() < 4 || f[0] != "answer" || f[1] != prefix || f[2] != entry) continue;
        // An empty fifth field filters nothing, as if it were absent.
        if (f.size() >= 5 && !f[4].empty() && subject.find(f[4]) == std::string::npos) continue;
        answer = ToNumber(f[3]);
    }
    return answer;
}

// Ignores the text field: any answer line for this prefix and entry counts, whatever its filter.
bool HasAnswer(const std::string& prefix, const std::string& entry) {
    for (const auto& f : ReadScript())
        if (f.size() >= 4 && f[0] == "answer" && f[1] == prefix && f[2] == entry) return true;
    return false;
}

// Entries come in script order. Without a record-size field, recordSize is the low 32 bits of
// size, so a size of 5000000000 gives 705032704.
std::vector<Entry> Entries(const std::string& prefix) {
    std::vector<Entry> entries;
    for (const auto& f : ReadScript()) {
        if (f.size() < 4 || f[0] != "entry" || f[1] != prefix) continue;
        Entry e;
        e.name = f[2];
        e.size = std::strtoull(f[3].c_str(), nullptr, 0);
        e.recordSize = f.size() >= 5 ? static_cast<std::uint32_t>(std::strtoull(f[4].c_str(), nullptr, 0))
                                     : static_cast<std::uint32_t>(e.size);
        entries.push_back(e);
    }
    return entries;
}

// Only the first two fields are checked against size. The callbacks read here all lie before
// confirmOverwriteEntry, which this file never reads, as it never reads mayReplace.
const TarrabelHost* HostOf(void* owner) {
    auto* host = static_cast<const TarrabelHost*>(owner);
    if (!host || host->size < sizeof(uint32_t) * 2 || host->magic != TARRABEL_HOST_MAGIC) return nullptr;
    return host;
}

// Plays the script's questions to the owner; the command's answer when one ends it.
std::optional<int> AskOwner(const std::string& prefix, void* owner) {
    // Questions are played in script order. Without a valid host, "host none" is logged once and
    // every ask line is skipped. A line with too few fields or a null callback is skipped
    // silently.
    const TarrabelHost* host = HostOf(owner);
    bool asked = false;
    for (const auto& f : ReadScript()) {
        if (f.size() < 3 || f[0] != "ask" || f[1] != prefix) continue;
        if (!host) {
            if (!asked) AppendLog({prefix, "host", "none"});
            asked = true;
            continue;
        }
        asked = true;
        if (f[2] == "overwrite" && f.size() >= 4 && host->confirmOverwrite) {
            int answer = host->confirmOverwrite(host->context, f[3].c_str());
            AppendLog({prefix, "host", "overwrite", f[3], std::to_string(answer)});
            if (answer == TARRABEL_ANSWER_CANCEL) return kCancelledAnswer;
        } else if (f[2] == "password" && f.size() >= 5 && host->askPassword) {
            // Asks again with the next attempt number until the buffer equals the scripted
            // password or the owner returns 0. Each attempt starts from a zeroed buffer.
            for (int attempt = 1;; ++attempt) {
                char buffer[256] = {};
                int given = host->askPassword(host->context, "", f[3].c_str(), attempt, buffer, sizeof buffer);
                AppendLog({prefix, "host", "password", f[3], std::to_string(attempt), given ? buffer : "(gave up)"});
                if (!given) return kPasswordAnswer;
                if (f[4] == buffer) break;
            }
        } else if (f[2] == "progress" && f.size() >= 6 && host->progress) {
            int answer = host->progress(host->context, std::strtoull(f[3].c_str(), nullptr, 0),
                                        std::strtoull(f[4].c_str(), nullptr, 0), f[5].c_str());
            AppendLog({prefix, "host", "progress", f[3], f[4], std::to_string(answer)});
            // Any non-zero progress answer counts as a cancel and ends the questions, so later ask
            // lines are not played.
            if (answer != 0) return kCancelledAnswer;
        }
    }
    return std::nullopt;
}

}  // namespace

// The output is emptied before anything else. Questions are played before the answer is looked up,
// and a cancel or give-up decides the result only when the script has no answer line for this
// prefix's command.
int Command(const char* prefix, void* owner, const char* command, char* output, unsigned int size) {
    std::string text = command ? command : "";
    AppendLog({prefix, "command", text});
    if (output && size) output[0] = '\0';
    std::optional<int> ended = AskOwner(prefix, owner);
    if (ended && !HasAnswer(prefix, "command")) return *ended;
    return static_cast<int>(Answer(prefix, "command", text, 0));
}

// The subject is empty, so an answer line that carries a text never applies to GetVersion or
// GetSubVersion.
int Simple(const char* prefix, const char* entry, long long fallback) {
    AppendLog({prefix, entry});
    return static_cast<int>(Answer(prefix, entry, "", fallback));
}

int CheckArchive(const char* prefix, const char* path, int mode) {
    std::string p = path ? path : "";
    AppendLog({prefix, "CheckArchive", p, std::to_string(mode)});
    return static_cast<int>(Answer(prefix, "CheckArchive", p, 1));
}

int GetFileCount(const char* prefix, const char* path) {
    std::string p = path ? path : "";
    AppendLog({prefix, "GetFileCount", p});
    // The default counts every entry line of the prefix; no pattern applies here.
    return static_cast<int>(Answer(prefix, "GetFileCount", p, static_cast<long long>(Entries(prefix).size())));
}

// The owner is not used. An answer of 0 gives a null handle; otherwise the caller owns a new
// Archive and must release it through CloseArchive.
void* OpenArchive(const char* prefix, void*, const char* path, unsigned int mode) {
    std::string p = path ? path : "";
    AppendLog({prefix, "OpenArchive", p, std::to_string(mode)});
    if (Answer(prefix, "OpenArchive", p, 1) == 0) return nullptr;
    auto* archive = new Archive;
    archive->prefix = prefix;
    archive->entries = Entries(prefix);
    return archive;
}

// Resumes at next and skips names fnmatch rejects with no flags, so "*" also matches across "/".
// The record is zeroed first, so a name cut at 512 bytes still ends in NUL. Running out clears
// last, so size queries fail until FindFirst rewinds.
static int Deliver(Archive* archive, IndividualInfo* info) {
    while (archive->next < archive->entries.size()) {
        const Entry& e = archive->entries[archive->next++];
        if (::fnmatch(archive->pattern.c_str(), e.name.c_str(), 0) != 0) continue;
        archive->last = &e;
        if (info) {
            std::memset(info, 0, sizeof *info);
            info->dwOriginalSize = e.recordSize;
            std::strncpy(info->szFileName, e.name.c_str(), sizeof info->szFileName - 1);
        }
        return 0;
    }
    archive->last = nullptr;
    return kFindEnd;
}

int FindFirst(const char* prefix, void* handle, const char* pattern, IndividualInfo* info) {
    AppendLog({prefix, "FindFirst", pattern ? pattern : ""});
    auto* archive = static_cast<Archive*>(handle);
    if (!archive) return kFindEnd;
    // A null or empty pattern means "*". Resetting next lets FindFirst restart a walk on the same
    // handle.
    archive->pattern = pattern && *pattern ? pattern : "*";
    archive->next = 0;
    return Deliver(archive, info);
}

int FindNext(const char* prefix, void* handle, IndividualInfo* info) {
    AppendLog({prefix, "FindNext"});
    auto* archive = static_cast<Archive*>(handle);
    return archive ? Deliver(archive, info) : kFindEnd;
}

int CloseArchive(const char* prefix, void* handle) {
    AppendLog({prefix, "CloseArchive"});
    // The handle is freed before the answer is looked up, so a scripted failure still releases it;
    // a null handle deletes nothing.
    delete static_cast<Archive*>(handle);
    return static_cast<int>(Answer(prefix, "CloseArchive", "", 0));
}

int GetOriginalSize64(const char* prefix, void* handle, uint64_t* size) {
    AppendLog({prefix, "GetOriginalSize64"});
    auto* archive = static_cast<Archive*>(handle);
    int answer = static_cast<int>(Answer(prefix, "GetOriginalSize64", "", 0));
    // The size is written only on answer 0 with a current entry. Without a current entry the
    // result is -1, whatever the script says.
    if (answer == 0 && archive && archive->last && size) *size = archive->last->size;
    return archive && archive->last ? answer : -1;
}

uint32_t EntrySize(const char* prefix, const char* entry, void* handle) {
    AppendLog({prefix, entry});
    auto* archive = static_cast<Archive*>(handle);
    // Returns 0 when no entry is current, the same as for an entry of size 0.
    return archive && archive->last ? static_cast<uint32_t>(archive->last->size) : 0;
}

// Only fileList and destinationFolder are read from the record; the owner and the other fields are
// ignored, so ACEExtract never asks anything.
int AceExtract(const char* archivePath, TarrabelAceExtract* record) {
    std::string path = archivePath ? archivePath : "";
    AppendLog({"ACE", "ACEExtract", path, record && record->fileList ? record->fileList : "",
               record && record->destinationFolder ? record->destinationFolder : ""});
    return static_cast<int>(Answer("ACE", "ACEExtract", path, 0));
}

}  // namespace recorder

// Default visibility keeps the symbols visible to dlsym even in a build whose symbols are hidden
// by default.
#define RECORDER_EXPORT extern "C" __attribute__((visibility("default")))

// The entry points every component of the calling convention could have.
#define RECORDER_BASIC(P)                                                                              \
    RECORDER_EXPORT int P(void* owner, const char* command, char* output, unsigned int size) {          \
        return recorder::Command(#P, owner, command, output, size);                                    \
    }                                                                                                  \
    RECORDER_EXPORT int P##GetVersion(void) { return recorder::Simple(#P, "GetVersion", 100); }        \
    RECORDER_EXPORT int P##GetSubVersion(void) { return recorder::Simple(#P, "GetSubVersion", 0); }    \
    RECORDER_EXPORT int P##CheckArchive(const char* path, int mode) {                                  \
        return recorder::CheckArchive(#P, path, mode);                                                 \
    }                                                                                                  \
    RECORDER_EXPORT int P##GetFileCount(const char* path) { return recorder::GetFileCount(#P, path); }

// #P turns the prefix into the string that log lines and script lookups use, e.g. "Unlha" for
// UnlhaOpenArchive.
#define RECORDER_WALK(P)                                                                               \
    RECORDER_EXPORT void* P##OpenArchive(void* owner, const char* path, unsigned int mode) {            \
        return recorder::OpenArchive(#P, owner, path, mode);                                           \
    }                                                                                                  \
    RECORDER_EXPORT int P##FindFirst(void* archive, const char* pattern, IndividualInfo* info) {        \
        return recorder::FindFirst(#P, archive, pattern, info);                                        \
    }                                                                                                  \
    RECORDER_EXPORT int P##FindNext(void* archive, IndividualInfo* info) {                              \
        return recorder::FindNext(#P, archive, info);                                                  \
    }                                                                                                  \
    RECORDER_EXPORT int P##CloseArchive(void* archive) { return recorder::CloseArchive(#P, archive); } \
    RECORDER_EXPORT int P##GetOriginalSize64(void* archive, uint64_t* size) {                           \
        return recorder::GetOriginalSize64(#P, archive, size);                                         \
    }

#ifdef RECORDER_PARTIAL
#define RECORDER_PREFIX(P) RECORDER_BASIC(P)
#else
#define RECORDER_PREFIX(P) RECORDER_BASIC(P) RECORDER_WALK(P)
#endif

// Each line expands to the exported functions of one prefix, such as Unlha, UnlhaGetVersion and
// UnlhaFindFirst.
RECORDER_PREFIX(Unlha)
RECORDER_PREFIX(UnZip)
RECORDER_PREFIX(Zip)
RECORDER_PREFIX(Cab)
RECORDER_PREFIX(UnGCA)
RECORDER_PREFIX(Unrar)
RECORDER_PREFIX(SevenZip)
RECORDER_PREFIX(Yz1)
RECORDER_PREFIX(Yz2)
RECORDER_PREFIX(Unarj)
RECORDER_PREFIX(Tar)
RECORDER_PREFIX(Bga)
RECORDER_PREFIX(Unbel)
RECORDER_PREFIX(UnImp)
RECORDER_PREFIX(Kty)
RECORDER_PREFIX(Unace)
RECORDER_PREFIX(Bh)
RECORDER_PREFIX(Paqar)
RECORDER_PREFIX(UnHki)

#ifndef RECORDER_PARTIAL
RECORDER_EXPORT uint32_t BhGetArcOriginalSize(void* archive) {
    // The size is the low 32 bits of the entry's 64-bit size, read from the entry FindFirst or
    // FindNext delivered last.
    return recorder::EntrySize("Bh", "GetArcOriginalSize", archive);
}
RECORDER_EXPORT uint32_t UnHkiGetArcOriginalSize(void* archive) {
    return recorder::EntrySize("UnHki", "GetArcOriginalSize", archive);
}
RECORDER_EXPORT uint32_t UnImpGetOriginalSize(void* archive) {
    return recorder::EntrySize("UnImp", "GetOriginalSize", archive);
}
// The only entry point without a prefix. Its log and script lines use "ACE" as the prefix.
RECORDER_EXPORT int ACEExtract(const char* archivePath, TarrabelAceExtract* record) {
    return recorder::AceExtract(archivePath, record);
}
#endif
