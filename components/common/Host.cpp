/*
 * Wraps the caller's host structure and output buffer. The constructor reads the owner's leading
 * size and magic fields, then copies only as many bytes as the caller declared, so fields the
 * caller lacks stay zero and absent callbacks read as null. ConfirmOverwrite, AskPassword and
 * Progress each forward to their callback when one is present and give a default answer otherwise.
 * ConfirmOverwrite keeps a "no to all" across later calls on the same Host. OutputText appends
 * lines into a fixed caller buffer.
 */
#include "Host.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace tarrabel::component {

Host::Host(void* owner) {
    if (!owner) return;
    uint32_t size = 0, magic = 0;
    std::memcpy(&size, owner, sizeof size);
    // The size must cover the magic field before magic is read; otherwise host_ stays all zero and
    // every Can... query answers false.
    if (size < offsetof(TarrabelHost, magic) + sizeof magic) return;
    std::memcpy(&magic, static_cast<const char*>(owner) + offsetof(TarrabelHost, magic), sizeof magic);
    if (magic != TARRABEL_HOST_MAGIC) return;
    // Only the fields the caller's structure holds are read.
    std::memcpy(&host_, owner, size < sizeof host_ ? size : sizeof host_);
}

// The entry-aware callback (path, size, time) is preferred over the path-only one; with neither,
// the answer is no.
int Host::ConfirmOverwrite(const std::string& path, uint64_t entrySize, int64_t entryTime) const {
    if (noToAll_) return TARRABEL_ANSWER_NO;
    int answer = TARRABEL_ANSWER_NO;
    if (host_.confirmOverwriteEntry)
        answer = host_.confirmOverwriteEntry(host_.context, path.c_str(), entrySize, entryTime);
    else if (host_.confirmOverwrite)
        answer = host_.confirmOverwrite(host_.context, path.c_str());
    // "No to all" becomes a plain no here and is stored in the mutable noToAll_, so the check at
    // the top answers every later question without calling the host.
    if (answer == TARRABEL_ANSWER_NO_TO_ALL) {
        noToAll_ = true;
        return TARRABEL_ANSWER_NO;
    }
    return answer;
}

bool Host::AskPassword(const std::string& archivePath, const std::string& entryName, int attempt,
                       std::string& password) const {
    if (!host_.askPassword) return false;
    // The buffer is zero-filled and its last byte is forced to NUL after the call, so a host that
    // fills all 1024 bytes still yields at most 1023 characters.
    std::vector<char> buffer(1024, '\0');
    if (!host_.askPassword(host_.context, archivePath.c_str(), entryName.c_str(), attempt, buffer.data(),
                           static_cast<unsigned int>(buffer.size())))
        return false;
    buffer.back() = '\0';
    password = buffer.data();
    return true;
}

bool Host::Progress(uint64_t done, uint64_t total, const std::string& entryName) const {
    // No progress callback means keep going; a nonzero return from the callback means cancel.
    return !host_.progress || host_.progress(host_.context, done, total, entryName.c_str()) == 0;
}

// A null buffer counts as size 0, which makes every AddLine a no-op.
OutputText::OutputText(char* buffer, unsigned int size) : buffer_(buffer), size_(buffer ? size : 0) {
    if (size_ > 0) buffer_[0] = '\0';
}

void OutputText::AddLine(const std::string& line) {
    if (size_ == 0) return;
    std::string text = line + "\n";
    // One byte is reserved for the NUL. For example, size 10 and used 7 give room 2: "abc\n"
    // copies "ab", used becomes 9 and buffer[9] is NUL; the next call finds room 0 and returns.
    unsigned int room = size_ - 1 - used_;
    if (room == 0) return;
    size_t n = text.size() < room ? text.size() : room;
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += static_cast<unsigned int>(n);
    buffer_[used_] = '\0';
}

}  // namespace tarrabel::component
