/*
 * Connects the archiver library's C callback table to the UserInterface. The constructor fills
 * host_ with its size, the magic value, this object as context and static functions; each callback
 * casts the context back and forwards to the interface. yesToAll_ and noToAll_ carry an answer to
 * all across every overwrite question of one host, and filesToKeep_ lets MayReplace refuse to
 * replace given files. Because host_.context holds this, the object must stay at its address while
 * the library may call back.
 */
#include "archivers/ArchiverHost.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>

namespace tarrabel {

ArchiverHost::ArchiverHost(UserInterface* ui, bool replaceWithoutAsking, std::vector<FileIdentity> filesToKeep)
    : ui_(ui), yesToAll_(replaceWithoutAsking), filesToKeep_(std::move(filesToKeep)) {
    host_.size = sizeof(TarrabelHost);
    host_.magic = TARRABEL_HOST_MAGIC;
    host_.context = this;
    host_.confirmOverwrite = &ArchiverHost::ConfirmOverwrite;
    host_.confirmOverwriteEntry = &ArchiverHost::ConfirmOverwriteEntry;
    host_.askPassword = &ArchiverHost::AskPassword;
    host_.progress = &ArchiverHost::Progress;
    host_.mayReplace = &ArchiverHost::MayReplace;
}

namespace {

// What the file system says of the existing file.
FileFacts ExistingFacts(const char* path) {
    // Left at its defaults when the path is null or stat fails.
    FileFacts facts;
    struct stat st {};
    if (path && ::stat(path, &st) == 0) {
        facts.size = static_cast<std::uint64_t>(st.st_size);
        facts.modified = Clock::from_time_t(st.st_mtime);
    }
    return facts;
}

}  // namespace

int ArchiverHost::Ask(const OverwriteQuestion& question) {
    // A stored "yes to all" is checked first and wins over "no to all"; Cancel, and any answer the
    // switch does not list, becomes TARRABEL_ANSWER_CANCEL.
    if (yesToAll_) return TARRABEL_ANSWER_YES_TO_ALL;
    if (noToAll_) return TARRABEL_ANSWER_NO;
    switch (ui_->AskOverwrite(question)) {
        case OverwriteAnswer::Yes: return TARRABEL_ANSWER_YES;
        case OverwriteAnswer::No: return TARRABEL_ANSWER_NO;
        case OverwriteAnswer::YesToAll: yesToAll_ = true; return TARRABEL_ANSWER_YES_TO_ALL;
        case OverwriteAnswer::NoToAll: noToAll_ = true; return TARRABEL_ANSWER_NO_TO_ALL;
        case OverwriteAnswer::Cancel: break;
    }
    return TARRABEL_ANSWER_CANCEL;
}

int ArchiverHost::ConfirmOverwrite(void* context, const char* path) {
    auto* self = static_cast<ArchiverHost*>(context);
    OverwriteQuestion question{path ? path : "", ExistingFacts(path), {}};
    const int answer = self->Ask(question);
    // The old question knows no "no to all": it is remembered here and answered no.
    return answer == TARRABEL_ANSWER_NO_TO_ALL ? TARRABEL_ANSWER_NO : answer;
}

int ArchiverHost::ConfirmOverwriteEntry(void* context, const char* path, uint64_t entrySize, int64_t entryTime) {
    auto* self = static_cast<ArchiverHost*>(context);
    OverwriteQuestion question{path ? path : "", ExistingFacts(path), {}};
    // The sentinel values leave the incoming facts at their defaults.
    if (entrySize != TARRABEL_SIZE_UNKNOWN) question.incoming.size = entrySize;
    if (entryTime != TARRABEL_TIME_UNKNOWN) question.incoming.modified = Clock::from_time_t(static_cast<std::time_t>(entryTime));
    return self->Ask(question);
}

int ArchiverHost::AskPassword(void* context, const char* archivePath, const char* entryName, int attempt,
                              char* buffer, unsigned int bufferSize) {
    auto* self = static_cast<ArchiverHost*>(context);
    // Once attempt exceeds kPasswordAttempts, 0 is returned without asking, as it is for a missing
    // or empty buffer.
    if (attempt > kPasswordAttempts || !buffer || bufferSize == 0) return 0;
    std::optional<std::string> answer =
        self->ui_->AskPassword({archivePath ? archivePath : "", entryName ? entryName : "", attempt});
    // The answer must fit with its terminator: a buffer of 8 bytes takes at most 7 characters, and
    // all 8 bytes are copied.
    if (!answer || answer->size() >= bufferSize) return 0;
    std::memcpy(buffer, answer->c_str(), answer->size() + 1);
    return 1;
}

int ArchiverHost::MayReplace(void* context, const char* path) {
    auto* self = static_cast<ArchiverHost*>(context);
    // Identity, not the path string, is compared, so another spelling of a kept file is still
    // refused; a null path, or one with no identity, may be replaced.
    std::optional<FileIdentity> occupant = path ? FileIdentityOf(path) : std::nullopt;
    if (!occupant) return 1;
    for (const FileIdentity& kept : self->filesToKeep_)
        if (kept == *occupant) return 0;
    return 1;
}

int ArchiverHost::Progress(void* context, uint64_t done, uint64_t total, const char* entryName) {
    auto* self = static_cast<ArchiverHost*>(context);
    self->ui_->ShowProgress(done, total, entryName ? entryName : "");
    // A nonzero return asks the library to stop once the user has requested a cancel.
    return self->ui_->CancelRequested() ? 1 : 0;
}

}  // namespace tarrabel
