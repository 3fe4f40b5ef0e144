#pragma once
// The caller's side of a command: the overwrite question, the password question,
// progress, and the output text.
#include <cstdint>
#include <string>

#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

// The owner argument, read defensively: NULL, a wrong magic or a size too small
// to hold a callback all mean "nobody to ask".
class Host {
public:
    explicit Host(void* owner);

    bool CanConfirm() const { return host_.confirmOverwrite || host_.confirmOverwriteEntry; }
    bool CanAskPassword() const { return host_.askPassword != nullptr; }

    // One of TARRABEL_ANSWER_YES, _NO, _YES_TO_ALL or _CANCEL. After a "no to all"
    // every later question of the command is answered no without asking.
    int ConfirmOverwrite(const std::string& path, uint64_t entrySize = TARRABEL_SIZE_UNKNOWN,
                         int64_t entryTime = TARRABEL_TIME_UNKNOWN) const;
    // False when the host gives up (or cannot be asked).
    bool AskPassword(const std::string& archivePath, const std::string& entryName, int attempt,
                     std::string& password) const;
    // False when the host still reads the file at `path`, which must then stay.
    bool MayReplace(const std::string& path) const {
        return !host_.mayReplace || host_.mayReplace(host_.context, path.c_str()) != 0;
    }
    // False when the host wants the command cancelled.
    bool Progress(uint64_t done, uint64_t total, const std::string& entryName) const;

private:
    TarrabelHost host_{};
    mutable bool noToAll_ = false;
};

// The command's output buffer: messages are appended line by line and the text
// always stays NUL-terminated; what does not fit is dropped.
class OutputText {
public:
    OutputText(char* buffer, unsigned int size);
    void AddLine(const std::string& line);

private:
    char* buffer_;
    unsigned int size_;
    unsigned int used_ = 0;
};

}  // namespace tarrabel::component
