#include "Extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <zlib.h>

#include <cstring>

#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

namespace {

// Progress is reported at each file and then after every this many bytes read.
constexpr uint64_t kProgressStep = 1024 * 1024;
// A host that never gives up must not keep a command going for ever.
constexpr int kMaxPasswordAttempts = 20;

bool WriteAll(int fd, const void* data, size_t size, int64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

std::string ErrnoText() { return std::strerror(errno); }

std::string Append(const std::vector<std::string>& folders, const std::string& name) {
    std::string path;
    for (const auto& f : folders) path += f + "/";
    return path + name;
}

}  // namespace

const char* Extractor::Passwords::Supply(struct archive*, void* data) {
    auto* self = static_cast<Passwords*>(data);
    if (self->gaveUp || !self->host->CanAskPassword() || self->attempt >= kMaxPasswordAttempts) {
        self->gaveUp = true;
        return nullptr;
    }
    std::string answer;
    if (!self->host->AskPassword(self->archivePath, self->entryName, ++self->attempt, answer)) {
        self->gaveUp = true;
        return nullptr;
    }
    self->askedThisRound = true;
    self->lastGiven = answer;
    if (std::find(self->known.begin(), self->known.end(), answer) == self->known.end()) self->known.push_back(answer);
    self->inReader.push_back(answer);
    self->current = answer;
    return self->current.c_str();
}

Extractor::Extractor(const ComponentDescriptor& component, const ExtractRequest& request, const Host& host,
                     OutputText& output)
    : component_(component), request_(request), host_(host), output_(output), storedFacts_(request.archivePath) {
    passwords_.host = &host_;
    passwords_.archivePath = request_.archivePath;
}

void Extractor::Fail(int code, const std::string& message) {
    if (result_ == 0 || code == TARRABEL_ERROR_CANCELLED) result_ = code;
    output_.AddLine(message);
}

std::unique_ptr<ArchiveReader> Extractor::OpenReader() {
    auto reader = std::make_unique<ArchiveReader>(component_, request_.archivePath);
    reader->CheckZipHeaders();
    passwords_.inReader.clear();
    reader->SetPassphraseCallback(&Passwords::Supply, &passwords_);
    return reader;
}

int Extractor::Run() {
    reader_ = OpenReader();
    switch (reader_->Open()) {
        case OpenStatus::Ok:
            break;
        case OpenStatus::Missing:
            if (!reader_->MissingVolume().empty())
                Fail(TARRABEL_ERROR_OPEN, "a volume of the set is missing: " + reader_->MissingVolume());
            else
                Fail(TARRABEL_ERROR_OPEN, "archive not found: " + request_.archivePath);
            return result_;
        case OpenStatus::NotArchive:
            Fail(TARRABEL_ERROR_OPEN,
                 std::string("not an archive ") + component_.name + " reads: " + request_.archivePath);
            return result_;
        case OpenStatus::Damaged:
            Fail(TARRABEL_ERROR_DAMAGED, request_.archivePath + ": " + reader_->ErrorText());
            return result_;
    }
    // Only a readable archive gets its destination made.
    if (!destination_.Open(request_.destination)) {
        Fail(TARRABEL_ERROR_WRITE, "cannot open the destination " + request_.destination + ": " + ErrnoText());
        return result_;
    }

    int index = -1;
    while (!stop_) {
        archive_entry* entry = nullptr;
        Step step = reader_->Next(entry);
        if (step == Step::End) break;
        if (step == Step::Error) {
            Fail(TARRABEL_ERROR_DAMAGED, request_.archivePath + ": " + reader_->ErrorText());
            break;
        }
        ++index;
        destination_.Trim();
        if (ProcessEntry(entry, index) == Outcome::RetryWithPassword) {
            if (!ReopenAt(index)) break;
            --index;
            continue;
        }
        if (index == retryIndex_) {
            // The entry asked about again is done: later entries may use every known password.
            for (const auto& p : passwords_.known)
                if (std::find(passwords_.inReader.begin(), passwords_.inReader.end(), p) == passwords_.inReader.end())
                    reader_->AddPassphrase(p);
            retryIndex_ = -1;
        }
        if (fatal_) break;
    }
    RestoreFolderTimes();
    if (index < 0 && result_ == 0)
        Fail(TARRABEL_ERROR_NO_MATCH, "the archive holds no entries");  // nothing extracted is no success
    else if (!request_.patterns.empty() && !matchedAny_ && result_ == 0)
        Fail(TARRABEL_ERROR_NO_MATCH, "no entry matches the names given");
    return result_;
}

bool Extractor::ReopenAt(int index) {
    // A stream cannot go back: read the archive again up to the entry. Passwords
    // known so far are held back until this entry has been answered for.
    reader_ = OpenReader();
    fatal_ = false;
    if (reader_->Open() != OpenStatus::Ok) {
        Fail(TARRABEL_ERROR_DAMAGED, request_.archivePath + ": " + reader_->ErrorText());
        return false;
    }
    for (int i = 0; i < index; ++i) {
        archive_entry* entry = nullptr;
        if (reader_->Next(entry) != Step::Entry) {
            Fail(TARRABEL_ERROR_DAMAGED, request_.archivePath + ": " + reader_->ErrorText());
            return false;
        }
    }
    retryIndex_ = index;
    return true;
}

Extractor::Outcome Extractor::ProcessEntry(archive_entry* entry, int index) {
    EntryName name = reader_->NameOf(entry);
    if (!request_.patterns.empty()) {
        bool selected = std::any_of(request_.patterns.begin(), request_.patterns.end(), [&](const std::string& p) {
            return MatchesEntryName(p, name.path, request_.caseInsensitivePatterns);
        });
        if (!selected) return Outcome::Done;
    }
    matchedAny_ = true;
    if (!reader_->EntryProblem().empty()) {
        Fail(TARRABEL_ERROR_DAMAGED, "not extracted, damaged: " + name.display + ": " + reader_->EntryProblem());
        return Outcome::Done;
    }
    if (name.path.unsafe) {
        Fail(TARRABEL_ERROR_UNSAFE, "refused, it would land outside the destination: " + name.display);
        return Outcome::Done;
    }
    bool hardLink = archive_entry_hardlink(entry) != nullptr;
    auto type = archive_entry_filetype(entry);
    if (name.path.Empty()) {
        // "./" is the archive's own top folder; data under no name cannot be written.
        if (type != AE_IFDIR || hardLink)
            Fail(TARRABEL_ERROR_DAMAGED, "not extracted, the entry has no name: \"" + name.display + "\"");
        return Outcome::Done;
    }
    if (index != passwordEntryIndex_) {
        passwords_.attempt = 0;
        passwordRetries_ = 0;
        passwordEntryIndex_ = index;
    }
    passwords_.entryName = name.display;

    if (type == AE_IFDIR && !hardLink) {
        if (!request_.flat) MakeFolder(entry, name.path);
        return Outcome::Done;
    }
    if (!hardLink && (type == AE_IFCHR || type == AE_IFBLK || type == AE_IFIFO || type == AE_IFSOCK)) {
        Fail(TARRABEL_ERROR_UNSUPPORTED, "not extracted, a device, pipe or socket: " + name.display);
        return Outcome::Done;
    }
    // A mode with no valid file type still carries data: written as a file.
    if (!hardLink && type != AE_IFLNK) type = AE_IFREG;

    // Links are judged before anything is made for them.
    std::string linkText;
    EntryPath hardLinkTarget;
    if (hardLink) {
        linkText = reader_->DecodeLinkText(archive_entry_hardlink(entry));
        hardLinkTarget = SplitEntryPath(linkText);
        if (hardLinkTarget.unsafe || hardLinkTarget.Empty()) {
            Fail(TARRABEL_ERROR_UNSAFE,
                 "refused a hard link to outside the destination: " + name.display + " => " + linkText);
            return Outcome::Done;
        }
    } else if (type == AE_IFLNK) {
        const char* raw = archive_entry_symlink(entry);
        linkText = reader_->DecodeLinkText(raw ? raw : archive_entry_symlink_utf8(entry));
        std::vector<std::string> linkFolder(name.path.components.begin(), name.path.components.end() - 1);
        auto resolved = ResolveLinkTarget(linkFolder, linkText);
        if (!resolved) {
            Fail(TARRABEL_ERROR_UNSAFE,
                 "refused a link leading outside the destination: " + name.display + " -> " + linkText);
            return Outcome::Done;
        }
        // Flat, every file sits in one folder: the link follows its target there.
        if (request_.flat) linkText = resolved->empty() ? "." : resolved->back();
    }

    std::vector<std::string> folders;
    if (!request_.flat) folders.assign(name.path.components.begin(), name.path.components.end() - 1);
    const std::string& fileName = name.path.components.back();
    std::string shown = Append(folders, fileName);
    PathStatus status;
    int folder = destination_.Folder(folders, true, status);
    if (folder < 0) {
        if (status == PathStatus::Unsafe)
            Fail(TARRABEL_ERROR_UNSAFE, "refused, a link is in the way: " + shown);
        else
            Fail(TARRABEL_ERROR_WRITE, "cannot make the folder for " + shown + ": " + ErrnoText());
        return Outcome::Done;
    }
    if (hardLink) {
        WriteHardLink(entry, hardLinkTarget, linkText, folder, fileName, shown, index);
        return Outcome::Done;
    }
    if (type == AE_IFLNK) {
        WriteSymlink(entry, linkText, folder, fileName, shown, index);
        return Outcome::Done;
    }
    return WriteFile(entry, folder, fileName, shown, index);
}

void Extractor::MakeFolder(archive_entry* entry, const EntryPath& path) {
    PathStatus status;
    if (destination_.Folder(path.components, true, status, archive_entry_perm(entry)) < 0) {
        if (status == PathStatus::Unsafe)
            Fail(TARRABEL_ERROR_UNSAFE, "refused, a link is in the way: " + path.Joined());
        else
            Fail(TARRABEL_ERROR_WRITE, "cannot make the folder " + path.Joined() + ": " + ErrnoText());
        return;
    }
    // Writing inside a folder changes its time, so folders get theirs at the end.
    if (archive_entry_mtime_is_set(entry))
        folderTimes_.push_back({path.components, archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)});
}

Extractor::Decision Extractor::DecideAboutExisting(archive_entry* entry, int folder, const std::string& name,
                                                   const std::string& relative, int index) {
    // A folder this extraction made holds only what it wrote: no need to look.
    if (!request_.flat && destination_.IsFresh(folder) && !written_.count(relative)) return Decision::Replace;
    switch (Destination::Inspect(folder, name)) {
        case Occupant::Nothing:
            return Decision::Replace;
        case Occupant::Folder:
            Fail(TARRABEL_ERROR_WRITE, "a folder is in the way: " + relative);
            return Decision::Skip;
        case Occupant::Other:
            break;
    }
    // Never over a file the caller still reads, such as an archive holding its own name.
    if (!host_.MayReplace(destination_.Path() + "/" + relative)) {
        Fail(TARRABEL_ERROR_NOT_REPLACED, "kept, an archive still to be read has this name: " + relative);
        return Decision::Skip;
    }
    // Two entries of this archive landing on one name is asked about even when
    // existing files are replaced without asking: the first would vanish unseen.
    // Dropping the folders makes such meetings the user's choice.
    bool sameArchive = !request_.flat && written_.count(relative) > 0;
    if (yesToAll_ || confirmedIndex_ == index || (!request_.confirmOverwrite && !sameArchive))
        return Decision::Replace;
    if (!host_.CanConfirm()) {
        Fail(TARRABEL_ERROR_NOT_REPLACED, sameArchive ? "kept the file of an earlier entry of the same name: " + relative
                                                      : "kept the existing file (nobody to ask): " + relative);
        return Decision::Skip;
    }
    const uint64_t entrySize = archive_entry_size_is_set(entry) ? static_cast<uint64_t>(archive_entry_size(entry))
                                                                : TARRABEL_SIZE_UNKNOWN;
    const int64_t entryTime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : TARRABEL_TIME_UNKNOWN;
    switch (host_.ConfirmOverwrite(destination_.Path() + "/" + relative, entrySize, entryTime)) {
        case TARRABEL_ANSWER_YES:
            confirmedIndex_ = index;
            return Decision::Replace;
        case TARRABEL_ANSWER_YES_TO_ALL:
            yesToAll_ = true;
            return Decision::Replace;
        case TARRABEL_ANSWER_CANCEL:
            Fail(TARRABEL_ERROR_CANCELLED, "cancelled at " + relative);
            stop_ = true;
            return Decision::Stop;
        default:
            return Decision::Skip;
    }
}

Extractor::Outcome Extractor::WriteFile(archive_entry* entry, int folder, const std::string& name,
                                        const std::string& shown, int index) {
    if (DecideAboutExisting(entry, folder, name, shown, index) != Decision::Replace) return Outcome::Done;
    bool encrypted = archive_entry_is_data_encrypted(entry);
    if (encrypted && !reader_->CanDecrypt()) {
        Fail(TARRABEL_ERROR_UNSUPPORTED, "encrypted with a method this component cannot read: " + shown);
        return Outcome::Done;
    }
    int fd = -1;
    std::string temporary;
    if (!destination_.CreateTemporaryFile(folder, archive_entry_perm(entry), fd, temporary)) {
        Fail(TARRABEL_ERROR_WRITE, "cannot create " + shown + ": " + ErrnoText());
        return Outcome::Done;
    }

    enum class Status { Ok, DataError, WriteError, Cancelled } status = Status::Ok;
    std::string writeError;
    passwords_.askedThisRound = false;
    if (!ReportProgress(shown, true)) status = Status::Cancelled;
    int64_t end = 0, written = 0;
    int64_t declaredSize =
        archive_entry_size_is_set(entry) && archive_entry_sparse_count(entry) == 0 ? archive_entry_size(entry) : -1;
    bool tooLarge = false;
    std::optional<uint32_t> expectedCrc =
        reader_->PositionsFromFileStart() ? storedFacts_.StoredCrcOf(reader_->Handle(), entry) : std::nullopt;
    uLong crc = crc32(0, nullptr, 0);
    int r = ARCHIVE_OK;
    while (status == Status::Ok) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        r = archive_read_data_block(reader_->Handle(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        // Checksum mismatches arrive as warnings: the data is wrong all the same.
        if (r != ARCHIVE_OK) {
            status = Status::DataError;
            break;
        }
        if (declaredSize >= 0 && offset + static_cast<int64_t>(size) > declaredSize) {
            // Stop at once: a lying header must not fill the disk before the end is seen.
            status = Status::DataError;
            tooLarge = true;
            break;
        }
        if (size > 0 && !WriteAll(fd, block, size, offset)) {
            writeError = ErrnoText();
            status = Status::WriteError;
            break;
        }
        if (expectedCrc) crc = crc32_z(crc, static_cast<const Bytef*>(block), size);
        end = std::max<int64_t>(end, offset + static_cast<int64_t>(size));
        written += static_cast<int64_t>(size);
        if (!ReportProgress(shown, false, size)) status = Status::Cancelled;
    }
    bool badCrc = status == Status::Ok && expectedCrc && crc != *expectedCrc;
    if (badCrc) status = Status::DataError;
    if (status == Status::Ok && archive_entry_size_is_set(entry)) {
        int64_t size = archive_entry_size(entry);
        if (archive_entry_sparse_count(entry) == 0 && written != size) {
            // Some readers end a cut-off entry quietly; the stored size tells.
            status = Status::DataError;
        } else if (size > end && ftruncate(fd, size) != 0) {  // a hole at the end of a sparse file
            writeError = ErrnoText();
            status = Status::WriteError;
        }
    }
    if (status == Status::Ok) ApplyTimes(fd, entry);
    if (close(fd) != 0 && status == Status::Ok) {
        writeError = ErrnoText();
        status = Status::WriteError;
    }
    if (status == Status::Ok) {
        if (!Destination::Commit(folder, temporary, name)) {
            Fail(TARRABEL_ERROR_WRITE, "cannot write " + shown + ": " + ErrnoText());
            Destination::Discard(folder, temporary);
        } else {
            if (!request_.flat) written_.insert(shown);
        }
        return Outcome::Done;
    }
    Destination::Discard(folder, temporary);
    switch (status) {
        case Status::Cancelled:
            Fail(TARRABEL_ERROR_CANCELLED, "cancelled at " + shown);
            stop_ = true;
            return Outcome::Done;
        case Status::WriteError:
            Fail(TARRABEL_ERROR_WRITE, "cannot write " + shown + ": " + writeError);
            return Outcome::Done;
        default:
            break;
    }
    if (r == ARCHIVE_FATAL) fatal_ = true;
    if (tooLarge || (badCrc && !encrypted)) {
        Fail(TARRABEL_ERROR_DAMAGED, shown + (tooLarge ? ": the data is larger than the size the archive gives"
                                                       : ": the data does not match its CRC-32"));
        return Outcome::Done;
    }
    // A reader that refused the entry without asking for a password the second
    // time round is not waiting for one: the entry is damaged.
    bool askAgain = passwords_.askedThisRound || passwords_.gaveUp || index != retryIndex_;
    if (encrypted && askAgain && ++passwordRetries_ > kMaxPasswordAttempts) askAgain = false;
    if (encrypted && askAgain) {
        if (passwords_.gaveUp) {
            Fail(TARRABEL_ERROR_PASSWORD, "no password for " + shown + ": " + reader_->ErrorText());
            return Outcome::Done;
        }
        // The check built into the format let a wrong password through and the
        // data came out wrong: forget that answer and ask again.
        if (passwords_.askedThisRound)
            passwords_.known.erase(std::remove(passwords_.known.begin(), passwords_.known.end(), passwords_.lastGiven),
                                   passwords_.known.end());
        confirmedIndex_ = index;
        return Outcome::RetryWithPassword;
    }
    Fail(TARRABEL_ERROR_DAMAGED,
         shown + ": " + (r == ARCHIVE_OK || r == ARCHIVE_EOF ? "data ends early" : reader_->ErrorText()));
    return Outcome::Done;
}

void Extractor::WriteSymlink(archive_entry* entry, const std::string& target, int folder, const std::string& name,
                             const std::string& shown, int index) {
    if (DecideAboutExisting(entry, folder, name, shown, index) != Decision::Replace) return;
    std::string temporary;
    if (!destination_.CreateTemporarySymlink(folder, target, temporary)) {
        Fail(TARRABEL_ERROR_WRITE, "cannot create the link " + shown + ": " + ErrnoText());
        return;
    }
    if (archive_entry_mtime_is_set(entry)) {
        struct timespec times[2] = {{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)},
                                    {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
        utimensat(folder, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    if (!Destination::Commit(folder, temporary, name)) {
        Fail(TARRABEL_ERROR_WRITE, "cannot create the link " + shown + ": " + ErrnoText());
        Destination::Discard(folder, temporary);
    } else {
        if (!request_.flat) written_.insert(shown);
    }
}

void Extractor::WriteHardLink(archive_entry* entry, const EntryPath& target, const std::string& text, int folder,
                              const std::string& name, const std::string& shown, int index) {
    std::vector<std::string> targetFolders;
    if (!request_.flat) targetFolders.assign(target.components.begin(), target.components.end() - 1);
    PathStatus status;
    int from = destination_.Folder(targetFolders, false, status);
    if (from < 0) {
        Fail(status == PathStatus::Unsafe ? TARRABEL_ERROR_UNSAFE : TARRABEL_ERROR_WRITE,
             "cannot link " + shown + " to " + text);
        return;
    }
    if (from == folder && target.components.back() == name) return;  // a link to itself
    if (DecideAboutExisting(entry, folder, name, shown, index) != Decision::Replace) return;
    std::string temporary;
    if (!destination_.CreateTemporaryHardLink(from, target.components.back(), folder, temporary)) {
        Fail(TARRABEL_ERROR_WRITE, "cannot link " + shown + " to " + text + ": " + ErrnoText());
        return;
    }
    if (!Destination::Commit(folder, temporary, name))
        Fail(TARRABEL_ERROR_WRITE, "cannot link " + shown + " to " + text + ": " + ErrnoText());
    else
        if (!request_.flat) written_.insert(shown);
    // Renaming onto a name of the same file leaves the temporary name behind.
    Destination::Discard(folder, temporary);
}

void Extractor::ApplyTimes(int fd, archive_entry* entry) {
    struct timespec times[2];
    if (archive_entry_mtime_is_set(entry)) {
        times[1] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    } else if (reader_->IsSingleCompressedFile()) {
        times[1] = {reader_->FileModified(), 0};
    } else {
        times[1] = {0, UTIME_OMIT};
    }
    // Some readers mark an access time that was never stored as set, with 0.
    if (archive_entry_atime_is_set(entry) && archive_entry_atime(entry) != 0)
        times[0] = {archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
    else
        times[0] = times[1];
    futimens(fd, times);
}

void Extractor::RestoreFolderTimes() {
    for (const auto& f : folderTimes_) {
        PathStatus status;
        int fd = destination_.Folder(f.folders, false, status);
        if (fd < 0) continue;
        struct timespec times[2] = {{f.seconds, f.nanoseconds}, {f.seconds, f.nanoseconds}};
        futimens(fd, times);
    }
}

bool Extractor::ReportProgress(const std::string& entryName, bool force, uint64_t newlyWritten) {
    uint64_t total = reader_->FileSize();
    uint64_t done = std::min(reader_->BytesRead(), total);
    // Reading a little can write a lot (a small .bz2 of zeros): what is written counts
    // too, so the owner keeps hearing from us and can cancel.
    writtenSinceProgress_ += newlyWritten;
    if (!force && done < lastProgress_ + kProgressStep && writtenSinceProgress_ < kProgressStep) return true;
    lastProgress_ = done;
    writtenSinceProgress_ = 0;
    return host_.Progress(done, total, entryName);
}

}  // namespace tarrabel::component
