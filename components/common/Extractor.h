#pragma once
// The extraction engine shared by every component: walks the archive once,
// writes what the request selects inside the destination, asks the host before
// replacing files and for passwords, reports progress.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "ArchiveReader.h"
#include "Component.h"
#include "CompressedSize.h"
#include "Destination.h"
#include "Host.h"

namespace tarrabel::component {

class Extractor {
public:
    Extractor(const ComponentDescriptor& component, const ExtractRequest& request, const Host& host,
              OutputText& output);
    // 0 when everything selected was extracted; else a TARRABEL_ERROR_* code.
    int Run();

private:
    enum class Outcome { Done, RetryWithPassword };
    enum class Decision { Replace, Skip, Stop };

    struct Passwords {
        const Host* host = nullptr;
        std::string archivePath;
        std::string entryName;
        int attempt = 0;      // questions asked for the current entry
        bool gaveUp = false;  // the host declined: no more questions this command
        bool askedThisRound = false;
        std::string lastGiven;
        std::vector<std::string> known;     // answers not proven wrong, reused for later entries
        std::vector<std::string> inReader;  // answers the current reader already holds
        std::string current;                // the answer being handed over
        static const char* Supply(struct archive*, void* data);
    };

    struct FolderTime {
        std::vector<std::string> folders;
        int64_t seconds;
        long nanoseconds;
    };

    std::unique_ptr<ArchiveReader> OpenReader();
    bool ReopenAt(int index);
    Outcome ProcessEntry(archive_entry* entry, int index);
    void MakeFolder(archive_entry* entry, const EntryPath& path);
    Outcome WriteFile(archive_entry* entry, int folder, const std::string& name, const std::string& shown, int index);
    void WriteSymlink(archive_entry* entry, const std::string& target, int folder, const std::string& name,
                      const std::string& shown, int index);
    void WriteHardLink(archive_entry* entry, const EntryPath& target, const std::string& text, int folder,
                       const std::string& name, const std::string& shown, int index);
    Decision DecideAboutExisting(archive_entry* entry, int folder, const std::string& name, const std::string& relative,
                                 int index);
    void ApplyTimes(int fd, archive_entry* entry);
    void RestoreFolderTimes();
    // Reports every kProgressStep bytes of the archive read or of output written.
    bool ReportProgress(const std::string& entryName, bool force, uint64_t newlyWritten = 0);
    void Fail(int code, const std::string& message);

    const ComponentDescriptor& component_;
    const ExtractRequest& request_;
    const Host& host_;
    OutputText& output_;
    Destination destination_;
    std::unique_ptr<ArchiveReader> reader_;
    CompressedSizes storedFacts_;  // header facts libarchive does not check (stored RAR CRC)
    Passwords passwords_;
    std::vector<FolderTime> folderTimes_;
    std::unordered_set<std::string> written_;  // names this archive has written so far
    int result_ = 0;
    bool stop_ = false;
    bool fatal_ = false;
    bool yesToAll_ = false;
    bool matchedAny_ = false;
    int confirmedIndex_ = -1;  // entry whose replacement was already agreed (kept across a password retry)
    int passwordEntryIndex_ = -1;
    int passwordRetries_ = 0;  // reopenings for the current entry
    int retryIndex_ = -1;
    uint64_t lastProgress_ = 0;
    uint64_t writtenSinceProgress_ = 0;
};

}  // namespace tarrabel::component
