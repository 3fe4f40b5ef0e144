/*
 * Extracts archives by running an external command-line archiver, and serves the same program's
 * listing through a handle-based find-first/find-next interface. An extraction lists the archive
 * and judges every entry before anything is written. The program then writes the whole archive
 * into a private staging folder inside the destination, and each selected regular file is moved
 * from there to its final name, with overwrite confirmation. A password-protected selection loops
 * through asking the host, running, and retrying on a wrong answer; the staging folder is removed
 * on every path after it is made. Listing handles carry a magic value that each exported call
 * checks; FindFirstListed sets the pattern and cursor that FindNextListed advances, and
 * CloseListed frees the handle.
 */
#include "ExternalArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>

#include "CommandLine.h"
#include "Destination.h"
#include "Host.h"
#include "ProgramRunner.h"
#include "config/TextEncoding.h"

namespace tarrabel::component {

namespace {

// AsListed accepts a pointer only when this value sits in its first field, and CloseListed clears
// it before freeing.
constexpr uint32_t kListingMagic = 0x5452424Cu;  // "TRBL": guards against stray handles
// A host that keeps answering with wrong passwords must not keep the command going.
constexpr int kMaxPasswordAttempts = 3;
// How often the bytes the program has written so far are counted for progress.
constexpr auto kStagingCountInterval = std::chrono::milliseconds(250);

// State behind one listing handle: the full listing, the index FindNextListed examines next, the
// active pattern, and the original size of the entry last returned, which ListedOriginalSize64
// reads.
struct ListedArchive {
    uint32_t magic = kListingMagic;
    std::vector<ListedEntry> entries;
    size_t next = 0;
    std::string pattern = "*";
    uint64_t lastSize = 0;
};

// A null pointer, or a block whose first field is not the magic, yields null, so the exported
// calls answer with an error.
ListedArchive* AsListed(void* archive) {
    auto* a = static_cast<ListedArchive*>(archive);
    return a && a->magic == kListingMagic ? a : nullptr;
}

// Only a regular file counts; a folder or a failed stat gives false.
bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A failed stat gives 0, and progress is then reported against a total of 0.
uint64_t FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Clamps to the largest 32-bit value, so a 5 GiB entry shows 0xFFFFFFFF in the 32-bit info fields.
uint32_t Saturate32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

// Copies UTF-8 text into a fixed field without cutting a character in two.
void CopyText(char* field, size_t fieldSize, const std::string& text) {
    // Keeps one byte for the terminating NUL, so fieldSize must be at least 1. When text is cut, n
    // steps back over UTF-8 continuation bytes (10xxxxxx), so the character that would be split is
    // dropped whole. For example, "abé" (4 bytes) in a 4-byte field gives n = 3; text[3] is a
    // continuation byte, so n becomes 2 and "ab" is copied.
    size_t n = std::min(text.size(), fieldSize - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// "*" matches without calling the helpers. Any other pattern matches on the parsed path or, by
// wildcard, on the display text.
bool Matches(const std::string& pattern, const ListedEntry& entry, bool caseInsensitive) {
    return pattern == "*" || MatchesEntryName(pattern, entry.path, caseInsensitive) ||
           WildcardMatch(pattern, entry.display, caseInsensitive);
}

// The parts of a staged path; empty when it could leave the staging folder.
std::vector<std::string> StagedParts(const std::string& stagedPath) {
    // Splits on '/' and drops empty and "." parts, so "a//./b" gives {a, b}. Any ".." part empties
    // the whole result, which MoveEntry treats as nothing to move. The loop runs once with start
    // equal to the size, to pick up the final part.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= stagedPath.size()) {
        size_t end = stagedPath.find('/', start);
        if (end == std::string::npos) end = stagedPath.size();
        std::string part = stagedPath.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return {};
        parts.push_back(part);
    }
    return parts;
}

// The program's last line that says something, its progress backspaces dropped.
std::string LastMessageLine(const std::string& output) {
    // Each line loses its '\b' and '\r' characters. The last line with a non-space character is
    // kept, without its leading spaces; the result is empty when every line is blank.
    std::string last;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\b' || c == '\r'; }), line.end());
        if (line.find_first_not_of(' ') != std::string::npos) last = line.substr(line.find_first_not_of(' '));
    }
    return last;
}

// Bytes of the regular files below a folder, never following a link.
uint64_t BytesBelow(int parent, const char* name) {
    // With O_NOFOLLOW a linked folder fails to open and counts 0. Recursion goes through the
    // opened descriptor, so child names resolve inside the folder actually opened.
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    // On success the DIR owns fd, so closedir closes it; on failure fd is closed here.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    uint64_t total = 0;
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        struct stat st;
        // fstatat without following links: a link is neither a folder nor a regular file and adds
        // nothing.
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode))
            total += BytesBelow(fd, d->d_name);
        else if (S_ISREG(st.st_mode))
            total += static_cast<uint64_t>(st.st_size);
    }
    closedir(dir);
    return total;
}

// Removes a folder and everything in it, never following a link.
void RemoveTree(int parent, const std::string& name) {
    int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        DIR* dir = fdopendir(fd);
        if (!dir) {
            close(fd);
        } else {
            // All names are read before any is removed, so deleting does not disturb the directory
            // stream being read.
            std::vector<std::string> names;
            while (dirent* d = readdir(dir)) {
                std::string child = d->d_name;
                if (child != "." && child != "..") names.push_back(child);
            }
            for (const auto& child : names) {
                struct stat st;
                // Folders recurse; everything else, links included, is unlinked in place, never
                // through the link.
                if (fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                    RemoveTree(fd, child);
                else
                    unlinkat(fd, child.c_str(), 0);
            }
            closedir(dir);
        }
    }
    // Runs even when the folder could not be opened; errors here are ignored.
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// One extraction through the program.
class ProgramExtraction {
public:
    // Keeps references to the archiver, the request and the output, which must outlive this
    // object; owner goes to Host.
    ProgramExtraction(const ExternalArchiver& archiver, const ExtractRequest& request, void* owner, OutputText& out)
        : archiver_(archiver), request_(request), host_(owner), out_(out) {}

    // Meant to be called once per object: the staging names, flags and counters are never reset.
    int Run();

private:
    enum class Decision { Replace, Skip, Stop };

    // The first failure code is kept, except that a cancellation always replaces it. For example,
    // DAMAGED then CANCELLED returns CANCELLED. Every message is added to the output either way.
    void Fail(int code, const std::string& text) {
        if (result_ == 0 || code == TARRABEL_ERROR_CANCELLED) result_ = code;
        out_.AddLine(text);
    }
    bool MakeStaging();
    // Runs the program into a fresh staging folder, asking for a password while
    // it finds the one given wrong. False when there is nothing to move.
    bool RunProgramWithPassword(const std::string& archive, bool encryptedSelected, bool anyUnsafe,
                                const ListedEntry* firstEncrypted);
    bool ProgressWhileRunning();
    bool CopyArchive(const std::string& from, const std::string& to);
    bool DefuseCopy(const std::string& copy);
    void RemoveStaging();
    void MoveEntry(const ListedEntry& entry);
    Decision DecideAboutExisting(int folder, const std::string& name, const std::string& shown,
                                 const struct stat& incoming);
    bool ReportProgress(const std::string& shown);

    const ExternalArchiver& archiver_;
    const ExtractRequest& request_;
    Host host_;
    OutputText& out_;
    // Opened on the request's destination; the staging folder is made under its root.
    Destination destination_;
    // Opened on the files folder inside staging; MoveEntry takes its source folders from it.
    Destination staging_;
    // Empty whenever no staging folder exists; RemoveStaging relies on this.
    std::string stagingName_;
    std::string stagingPath_;
    std::string filesPath_;  // where the program writes, inside the staging folder
    int result_ = 0;
    bool stop_ = false;
    bool yesToAll_ = false;
    bool partialRun_ = false;  // the program stopped early at a refused name
    bool passwordMissing_ = false;  // no password was given: encrypted entries were skipped
    bool refusedEncrypted_ = false;  // the program cannot decrypt: it stops at an encrypted entry
    // The total that progress is reported against, scaled from staged or moved bytes.
    uint64_t archiveSize_ = 0;
    // Sum of the listed sizes of the selected entries, the denominator for both progress counts.
    uint64_t selectedBytes_ = 0;
    uint64_t movedBytes_ = 0;
    uint64_t reported_ = 0;  // progress never goes back
    std::chrono::steady_clock::time_point lastCount_{};
    // Staged paths already placed, so a name the listing repeats is moved only once.
    std::set<std::string> moved_;
};

int ProgramExtraction::Run() {
    archiveSize_ = FileSize(request_.archivePath);
    std::vector<ListedEntry> entries;
    ProgramFailure failure;
    if (!ListArchive(archiver_, request_.archivePath, entries, failure)) {
        Fail(failure.code, failure.text);
        return result_;
    }
    // Every name is judged before anything is written.
    std::vector<const ListedEntry*> selected;
    const ListedEntry* firstEncrypted = nullptr;
    bool matchedAny = false, anyUnsafe = false;
    // anyUnsafe covers every entry, matched or not, because extractArguments receives no patterns
    // and the program works through the whole archive.
    for (const ListedEntry& entry : entries) {
        anyUnsafe = anyUnsafe || entry.path.unsafe;
        if (!request_.patterns.empty() &&
            std::none_of(request_.patterns.begin(), request_.patterns.end(), [&](const std::string& p) {
                return MatchesEntryName(p, entry.path, request_.caseInsensitivePatterns);
            }))
            continue;
        matchedAny = true;
        // A matched unsafe name records a failure but does not end the selection, so the other
        // entries can still come out.
        if (entry.path.unsafe) {
            Fail(TARRABEL_ERROR_UNSAFE, "解凍先の外を指す名前のため解凍しません: " + entry.display);
            continue;
        }
        // An entry with an empty path is skipped without any message.
        if (entry.path.Empty()) continue;
        // Without a password option for the program, encrypted entries are refused here, and
        // refusedEncrypted_ later explains a run that stopped early.
        if (entry.encrypted && !archiver_.passwordFromInput) {
            refusedEncrypted_ = true;
            Fail(TARRABEL_ERROR_UNSUPPORTED, "パスワード付きのファイルには対応していません (" +
                                                 std::string(archiver_.program) + " はパスワードを受け取れません): " +
                                                 entry.display);
            continue;
        }
        if (entry.encrypted && !firstEncrypted) firstEncrypted = &entry;
        selected.push_back(&entry);
        selectedBytes_ += entry.size;
    }
    // Checked after the loop, which does nothing on an empty listing.
    if (entries.empty()) {
        Fail(TARRABEL_ERROR_NO_MATCH, "書庫にファイルがありません: " + request_.archivePath);
        return result_;
    }
    if (!matchedAny) {
        Fail(TARRABEL_ERROR_NO_MATCH, "指定された名前のファイルは書庫にありません");
        return result_;
    }
    // Every matched entry was refused or empty: result_ already holds a failure code, or 0 when
    // only empty paths matched.
    if (selected.empty()) return result_;

    if (!destination_.Open(request_.destination)) {
        Fail(TARRABEL_ERROR_WRITE, "解凍先を開けません: " + request_.destination + ": " + std::strerror(errno));
        return result_;
    }
    if (!MakeStaging()) {
        Fail(TARRABEL_ERROR_WRITE, "解凍先に作業用フォルダを作れません: " + request_.destination + ": " +
                                       std::strerror(errno));
        return result_;
    }
    // The program runs inside the staging folder: a relative archive path would miss.
    std::string archive = request_.archivePath;
    // If getcwd fails, the path stays relative.
    if (archive[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (cwd) archive = std::string(cwd) + "/" + archive;
        free(cwd);
    }
    if (anyUnsafe && archiver_.renameUnsafeNames) {
        // The program gets a copy whose refused names are harmless, so it extracts
        // every other entry and never puts a refused one under another's name.
        // Under the original's extension: the programs add theirs to a name without one.
        std::string base = archive.substr(archive.rfind('/') + 1);
        // For example, "/x/data.lzh" gives a copy named "archive.lzh" in staging, and "/x/data"
        // gives "archive.arc".
        size_t dot = base.rfind('.');
        std::string copy = stagingPath_ + "/archive" + (dot == std::string::npos ? ".arc" : base.substr(dot));
        if (!CopyArchive(archive, copy) || !DefuseCopy(copy)) {
            Fail(TARRABEL_ERROR_WRITE, "作業用の書庫の写しを作れません: " + request_.archivePath);
            RemoveStaging();
            return result_;
        }
        archive = copy;
        // The copy has no refused names left, so a nonzero exit is no longer excused by them.
        anyUnsafe = false;
    }
    // firstEncrypted is non-null exactly when an encrypted entry was selected.
    if (!RunProgramWithPassword(archive, firstEncrypted != nullptr, anyUnsafe, firstEncrypted)) {
        RemoveStaging();
        return result_;
    }
    // Entries are moved in listing order, and a cancel during any move ends the loop.
    for (const ListedEntry* entry : selected) {
        if (stop_) break;
        if (entry->encrypted && passwordMissing_) {
            Fail(TARRABEL_ERROR_PASSWORD, "パスワードがないため解凍しません: " + entry->display);
            continue;
        }
        MoveEntry(*entry);
    }
    RemoveStaging();
    return result_;
}

// forms holds the byte encodings of the current answer that are still untried, and each run
// consumes one. A wrong-password result tries the next form before the host is asked again, and
// attempt counts only the questions asked.
bool ProgramExtraction::RunProgramWithPassword(const std::string& archive, bool encryptedSelected, bool anyUnsafe,
                                               const ListedEntry* firstEncrypted) {
    const std::string program = FindProgram(archiver_.program);
    std::string password;
    std::vector<std::string> forms;  // byte forms of the current answer still to try
    for (int attempt = 0;;) {
        std::vector<std::string> arguments = archiver_.extractArguments(archive, filesPath_);
        passwordMissing_ = false;
        if (encryptedSelected && forms.empty()) {
            // Asked for again after each wrong answer, a bounded number of times.
            if (attempt >= kMaxPasswordAttempts || !host_.CanAskPassword() ||
                !host_.AskPassword(request_.archivePath, firstEncrypted->display, ++attempt, password)) {
                // After three questions the attempts are used up; three wrong answers lead here
                // with attempt = 3. Any earlier refusal, or a host that cannot ask, goes on
                // without a password.
                if (attempt > 0 && attempt >= kMaxPasswordAttempts) {
                    // A program cannot always tell a wrong password from damaged data.
                    Fail(TARRABEL_ERROR_PASSWORD, "パスワードが違うか、書庫が壊れています (" + std::to_string(attempt) +
                                                      " 回試しました): " + firstEncrypted->display);
                    return false;
                }
                // Nobody gives one: the program skips the encrypted entries, the rest comes out.
                passwordMissing_ = true;
            } else {
                // The answer comes as UTF-8; an archive made on Japanese Windows took
                // the same characters as CP932 bytes, tried next.
                forms = {password};
                std::string cp932;
                // The CP932 form is added only when the conversion is exact and differs from the
                // UTF-8 bytes, so an ASCII password yields a single form.
                if (tarrabel::Utf8ToCp932Exactly(password, cp932) && cp932 != password) forms.push_back(cp932);
                // An empty password line makes the program skip the entries: an empty answer is a wrong one.
                if (password.empty()) {
                    // Asks again right away, and the empty answer has used up one attempt.
                    forms.clear();
                    continue;
                }
            }
        }
        ProgramSettings settings;
        if (!forms.empty()) {
            // The password option goes right after the first argument, and the answer is fed on
            // standard input, ended by a newline.
            arguments.insert(arguments.begin() + 1, archiver_.passwordFromInput);
            settings.input = forms.front() + "\n";
            forms.erase(forms.begin());
        }
        // RunProgram polls this while the program runs; a false answer from the host's progress
        // call cancels the run.
        settings.keepGoing = [this] { return ProgressWhileRunning(); };
        ProgramRun run = RunProgram(program, arguments, filesPath_, settings);
        if (run.cancelled) {
            Fail(TARRABEL_ERROR_CANCELLED, "キャンセルしました");
            return false;
        }
        if (!run.started) {
            Fail(TARRABEL_ERROR_UNSUPPORTED, std::string(archiver_.program) + " を起動できません: " + run.errorText);
            return false;
        }
        // Judged only when a form was actually sent. The archiver's wrongPassword hook is
        // optional, and without it a failed run is never treated as a wrong password.
        const bool wrongPassword = encryptedSelected && !passwordMissing_ && run.exitCode != 0 &&
                                   archiver_.wrongPassword && archiver_.wrongPassword(run.output);
        if (wrongPassword) {
            // Nothing of this run is kept: the next answer gets a clean staging folder.
            RemoveStaging();
            if (!MakeStaging()) {
                Fail(TARRABEL_ERROR_WRITE, "解凍先に作業用フォルダを作れません: " + request_.destination + ": " +
                                               std::strerror(errno));
                return false;
            }
            continue;
        }
        // A nonzero exit is excused when refused names, a missing password or a refused encrypted
        // entry can explain it; any other failure moves nothing.
        if (run.exitCode != 0 && !anyUnsafe && !passwordMissing_ && !refusedEncrypted_) {
            // Which files came out whole is not known: none gets its final name.
            Fail(TARRABEL_ERROR_DAMAGED, "書庫が壊れています (" + std::string(archiver_.program) + " の終了コード " +
                                             std::to_string(run.exitCode) + "): " + request_.archivePath);
            if (std::string last = LastMessageLine(run.output); !last.empty())
                out_.AddLine(std::string(archiver_.program) + ": " + last);
            return false;
        }
        // A program that stopped at a refused name or an entry it cannot decrypt, or
        // skipped the entries it had no password for, leaves the others; a file counts only when it is there with
        // the size the listing gives.
        partialRun_ = run.exitCode != 0;
        return true;
    }
}

bool ProgramExtraction::ProgressWhileRunning() {
    // The program reports nothing we can read while it runs: what it has written
    // so far against what the listing says the selection holds.
    const auto now = std::chrono::steady_clock::now();
    // Counts at most once per interval. lastCount_ starts at the clock's epoch, so the first call
    // counts. For example, with 30 of 60 selected bytes staged and an archive of 1000 bytes, 500
    // is reported. reported_ never decreases.
    if (now - lastCount_ >= kStagingCountInterval && selectedBytes_ > 0) {
        lastCount_ = now;
        PathStatus status;
        const uint64_t staged = BytesBelow(destination_.Folder({}, false, status), (stagingName_ + "/files").c_str());
        const double share = std::min(1.0, static_cast<double>(staged) / static_cast<double>(selectedBytes_));
        reported_ = std::max(reported_, static_cast<uint64_t>(share * static_cast<double>(archiveSize_)));
    }
    return host_.Progress(reported_, archiveSize_, "");
}

bool ProgramExtraction::MakeStaging() {
    PathStatus status;
    int root = destination_.Folder({}, false, status);
    // The name combines the process id with an attempt number from 0 to 99. EEXIST tries the next
    // number, and any other error stops with errno set for the caller's message.
    for (int attempt = 0; attempt < 100; ++attempt) {
        stagingName_ = ".tarrabel-staging-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        if (mkdirat(root, stagingName_.c_str(), 0700) == 0) {
            stagingPath_ = destination_.Path() + "/" + stagingName_;
            filesPath_ = stagingPath_ + "/files";
            // If the files folder cannot be made or opened, the half-made staging folder is
            // removed.
            if (mkdir(filesPath_.c_str(), 0700) == 0 && staging_.Open(filesPath_)) return true;
            RemoveStaging();
            return false;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool ProgramExtraction::CopyArchive(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL makes an existing file at the target a failure; the staging folder starts empty.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 20);
    // Copies in 1 MiB chunks. EINTR is retried, and short writes continue from where they stopped;
    // a zero-byte write is a failure.
    while (ok) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    close(in);
    // A failing close of the copy also fails the copy.
    if (out >= 0 && close(out) != 0) ok = false;
    return ok;
}

bool ProgramExtraction::DefuseCopy(const std::string& copy) {
    int fd = open(copy.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    // The archiver's hook rewrites the refused names inside the copy in place, through a
    // read-write descriptor.
    bool ok = archiver_.renameUnsafeNames(fd);
    if (close(fd) != 0) ok = false;
    return ok;
}

void ProgramExtraction::RemoveStaging() {
    // Clearing the name makes repeated calls do nothing and lets MakeStaging set a new one.
    if (stagingName_.empty()) return;
    PathStatus status;
    RemoveTree(destination_.Folder({}, false, status), stagingName_);
    stagingName_.clear();
}

ProgramExtraction::Decision ProgramExtraction::DecideAboutExisting(int folder, const std::string& name,
                                                                   const std::string& shown,
                                                                   const struct stat& incoming) {
    // An empty slot is replaced at once. A folder is never replaced. Any other occupant goes
    // through confirmation.
    switch (Destination::Inspect(folder, name)) {
        case Occupant::Nothing: return Decision::Replace;
        case Occupant::Folder:
            Fail(TARRABEL_ERROR_WRITE, "同じ名前のフォルダがあるため書き込めません: " + shown);
            return Decision::Skip;
        case Occupant::Other: break;
    }
    // Without the request's confirmation, or after a yes-to-all, an occupant is replaced without
    // asking.
    if (!request_.confirmOverwrite || yesToAll_) return Decision::Replace;
    if (!host_.CanConfirm()) {
        Fail(TARRABEL_ERROR_NOT_REPLACED, "確認できないため既存のファイルを残しました: " + shown);
        return Decision::Skip;
    }
    switch (host_.ConfirmOverwrite(destination_.Path() + "/" + shown, static_cast<uint64_t>(incoming.st_size),
                                   static_cast<int64_t>(incoming.st_mtime))) {
        case TARRABEL_ANSWER_YES: return Decision::Replace;
        // Applies to every later file of this extraction.
        case TARRABEL_ANSWER_YES_TO_ALL: yesToAll_ = true; return Decision::Replace;
        case TARRABEL_ANSWER_CANCEL:
            Fail(TARRABEL_ERROR_CANCELLED, "キャンセルしました: " + shown);
            stop_ = true;
            return Decision::Stop;
        // Any other answer keeps the existing file without recording a failure.
        default: return Decision::Skip;
    }
}

void ProgramExtraction::MoveEntry(const ListedEntry& entry) {
    const std::vector<std::string>& parts = entry.path.components;
    std::vector<std::string> folders;
    // A folder entry keeps all its components and a file drops its own name. In flat mode no
    // folders are kept, so every file lands at the destination root.
    if (!request_.flat) folders.assign(parts.begin(), parts.end() - (entry.folder ? 0 : 1));
    PathStatus status;
    if (entry.folder) {
        if (!request_.flat && destination_.Folder(folders, true, status) < 0)
            Fail(status == PathStatus::Unsafe ? TARRABEL_ERROR_UNSAFE : TARRABEL_ERROR_WRITE,
                 "フォルダを作れません: " + entry.display);
        return;
    }
    // The relative name at the destination, used in messages and for progress.
    std::string shown;
    for (const auto& f : folders) shown += f + "/";
    shown += parts.back();

    // The file is found under the name the program wrote, which may differ from the decoded
    // display name.
    std::vector<std::string> staged = StagedParts(entry.stagedPath);
    if (staged.empty() || moved_.count(entry.stagedPath)) return;  // a later copy of a name already placed
    std::string stagedName = staged.back();
    staged.pop_back();
    int from = staging_.Folder(staged, false, status);
    struct stat st;
    // The message gives the reason a staged file is missing. A run without early stop means
    // damage. A partial run blames an encrypted entry when one was refused, and otherwise a
    // refused name.
    if (from < 0 || fstatat(from, stagedName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(!partialRun_ ? TARRABEL_ERROR_DAMAGED : refusedEncrypted_ ? TARRABEL_ERROR_UNSUPPORTED : TARRABEL_ERROR_UNSAFE,
             std::string(refusedEncrypted_ && partialRun_ ? "パスワード付きのファイルで解凍が止まったため解凍されませんでした: "
                         : partialRun_ ? "解凍を中断した名前の後にあるため解凍されませんでした: "
                                     : "解凍されませんでした: ") + entry.display);
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        Fail(TARRABEL_ERROR_UNSUPPORTED, "リンクは解凍しません: " + entry.display);
        return;
    }
    // The folder is made at the destination, and its staged contents come out through their own
    // entries.
    if (S_ISDIR(st.st_mode)) {  // a folder the listing does not mark as one
        if (!request_.flat && destination_.Folder(std::vector<std::string>(parts.begin(), parts.end()), true, status) < 0)
            Fail(status == PathStatus::Unsafe ? TARRABEL_ERROR_UNSAFE : TARRABEL_ERROR_WRITE,
                 "フォルダを作れません: " + entry.display);
        return;
    }
    if (!S_ISREG(st.st_mode)) return;  // devices, pipes: never placed
    // Only a partial run is checked. Any other run reaching here exited with 0, so its files are
    // taken as whole.
    if (partialRun_ && static_cast<uint64_t>(st.st_size) != entry.size) {
        Fail(TARRABEL_ERROR_DAMAGED, "解凍が途中で終わりました: " + entry.display);
        return;
    }
    int to = destination_.Folder(folders, true, status);
    if (to < 0) {
        Fail(status == PathStatus::Unsafe ? TARRABEL_ERROR_UNSAFE : TARRABEL_ERROR_WRITE,
             "フォルダを作れません: " + shown);
        return;
    }
    // renameat replaces an existing file at the target name; staging lies under the destination
    // folder.
    if (DecideAboutExisting(to, parts.back(), shown, st) != Decision::Replace) return;
    if (renameat(from, stagedName.c_str(), to, parts.back().c_str()) != 0) {
        Fail(TARRABEL_ERROR_WRITE, "書き込めません: " + shown + ": " + std::strerror(errno));
        return;
    }
    // Recorded only after a successful rename, so a failed move can be retried by a repeated
    // entry.
    moved_.insert(entry.stagedPath);
    movedBytes_ += entry.size;
    if (!ReportProgress(shown)) {
        Fail(TARRABEL_ERROR_CANCELLED, "キャンセルしました: " + shown);
        stop_ = true;
    }
}

bool ProgramExtraction::ReportProgress(const std::string& shown) {
    // The program has written everything by now: moving it adds what is left.
    uint64_t done = selectedBytes_ ? archiveSize_ * (static_cast<double>(movedBytes_) / selectedBytes_) : archiveSize_;
    reported_ = std::max(reported_, std::min(done, archiveSize_));
    return host_.Progress(reported_, archiveSize_, shown);
}

}  // namespace

// Only spaces and tabs separate words, and runs of them give no empty words; "  a\tb " gives {a,
// b}.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// ASCII digits only; an empty word is false.
bool IsDigits(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Starts from all ones and folds in each byte one bit at a time. The register is returned without
// a final inversion.
uint32_t Crc32Register(const void* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// Loops until every byte has arrived, retrying EINTR. End of file before size bytes returns false.
bool ReadAt(int fd, void* data, size_t size, uint64_t offset) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, size -= static_cast<size_t>(n), offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Loops until every byte is written, retrying EINTR. A write of zero bytes returns false.
bool WriteAt(int fd, const void* data, size_t size, uint64_t offset) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, size -= static_cast<size_t>(n), offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Works in place over all size bytes, not stopping at a NUL. When leadingSeparators is set,
// leading '/' and '\\' become '_'. Each component that is exactly ".." becomes "__". For example,
// "/../x" with leadingSeparators becomes "___/x".
void DefuseStoredName(char* name, size_t size, bool leadingSeparators) {
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    size_t start = 0;
    while (leadingSeparators && start < size && separator(name[start])) name[start++] = '_';
    for (size_t i = start; i < size;) {
        size_t end = i;
        while (end < size && !separator(name[end])) ++end;
        if (end - i == 2 && name[i] == '.' && name[i + 1] == '.') name[i] = name[i + 1] = '_';
        i = end + 1;
    }
}

// stagedPath keeps the raw listed name as the program writes it. The path is split before a
// folder's display text gets its trailing '/'.
void SetListedName(ListedEntry& entry, const std::string& listedName) {
    entry.stagedPath = listedName;
    entry.display = DecodeEntryName(listedName, true);
    entry.path = SplitEntryPath(entry.display);
    if (entry.folder && !entry.display.empty() && entry.display.back() != '/') entry.display += '/';
}

bool ListArchive(const ExternalArchiver& archiver, const std::string& archive, std::vector<ListedEntry>& entries,
                 ProgramFailure& failure) {
    // entries is empty on every failure: cleared here, and again after a failed parse that left
    // some behind.
    entries.clear();
    if (!FileExists(archive)) {
        failure = {TARRABEL_ERROR_OPEN, "書庫が見つかりません: " + archive};
        return false;
    }
    // Optional archiver hook that can reject the archive before the program runs, filling failure
    // itself.
    if (archiver.supported && !archiver.supported(archive, failure)) return false;
    std::string program = FindProgram(archiver.program);
    if (program.empty()) {
        failure = {TARRABEL_ERROR_UNSUPPORTED,
                   std::string("プログラム ") + archiver.program + " が見つかりません (パッケージ " + archiver.program +
                       " を入れてください)"};
        return false;
    }
    // Run without a working folder, since the archive path is passed as given.
    ProgramRun run = RunProgram(program, archiver.listArguments(archive), "");
    if (!run.started) {
        failure = {TARRABEL_ERROR_UNSUPPORTED, std::string(archiver.program) + " を起動できません: " + run.errorText};
        return false;
    }
    if (run.exitCode != 0 || !archiver.parseListing(run.output, entries)) {
        entries.clear();
        failure = {TARRABEL_ERROR_OPEN, std::string(archiver.name) + " で読める書庫ではないか、壊れています: " + archive};
        return false;
    }
    return true;
}

// Exceptions never leave: memory exhaustion becomes a write error, and anything else a
// damaged-archive error, each with a line of output.
int ExtractWithProgram(const ExternalArchiver& archiver, const ExtractRequest& request, void* owner, char* output,
                       unsigned int outputSize) {
    OutputText out(output, outputSize);
    try {
        return ProgramExtraction(archiver, request, owner, out).Run();
    } catch (const std::bad_alloc&) {
        out.AddLine("メモリが足りません");
        return TARRABEL_ERROR_WRITE;
    } catch (...) {
        out.AddLine("内部エラー");
        return TARRABEL_ERROR_DAMAGED;
    }
}

int RunExternalCommand(const ExternalArchiver& archiver, void* owner, const char* command, char* output,
                       unsigned int outputSize) {
    // A null command is answered with a message; an exception while parsing returns the command
    // error with no message.
    if (!command) {
        OutputText(output, outputSize).AddLine("コマンドがありません");
        return TARRABEL_ERROR_COMMAND;
    }
    ExtractRequest request;
    std::string reason;
    try {
        if (!ParseCommandWords(*archiver.language, TokenizeCommand(command), request, reason)) {
            OutputText(output, outputSize).AddLine("コマンドを解釈できません: " + reason);
            return TARRABEL_ERROR_COMMAND;
        }
    } catch (...) {
        return TARRABEL_ERROR_COMMAND;
    }
    return ExtractWithProgram(archiver, request, owner, output, outputSize);
}

// 1 when the program lists the archive, 0 otherwise, including for a null path or any exception.
int CheckWithProgram(const ExternalArchiver& archiver, const char* path) {
    if (!path) return 0;
    try {
        std::vector<ListedEntry> entries;
        ProgramFailure failure;
        return ListArchive(archiver, path, entries, failure) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The number of listed entries, or -1 on any failure.
int CountWithProgram(const ExternalArchiver& archiver, const char* path) {
    if (!path) return -1;
    try {
        std::vector<ListedEntry> entries;
        ProgramFailure failure;
        return ListArchive(archiver, path, entries, failure) ? static_cast<int>(entries.size()) : -1;
    } catch (...) {
        return -1;
    }
}

// The handle owns the listing until CloseListed. On failure the unique_ptr frees it, and null is
// returned.
void* OpenWithProgram(const ExternalArchiver& archiver, const char* path) {
    if (!path) return nullptr;
    try {
        auto archive = std::make_unique<ListedArchive>();
        ProgramFailure failure;
        if (!ListArchive(archiver, path, archive->entries, failure)) return nullptr;
        return archive.release();
    } catch (...) {
        return nullptr;
    }
}

int FindFirstListed(void* handle, const char* pattern, IndividualInfo* info) {
    ListedArchive* archive = AsListed(handle);
    if (!archive || !info) return TARRABEL_ERROR_OPEN;
    // A null or empty pattern means "*", and the cursor restarts at the first entry.
    archive->pattern = pattern && *pattern ? pattern : "*";
    archive->next = 0;
    return FindNextListed(handle, info);
}

// Matching is always case-insensitive. Entries that do not match are passed over, and the cursor
// stays after the returned entry.
int FindNextListed(void* handle, IndividualInfo* info) {
    ListedArchive* archive = AsListed(handle);
    if (!archive || !info) return TARRABEL_ERROR_OPEN;
    while (archive->next < archive->entries.size()) {
        const ListedEntry& entry = archive->entries[archive->next++];
        if (!Matches(archive->pattern, entry, true)) continue;
        std::memset(info, 0, sizeof *info);
        archive->lastSize = entry.size;
        info->dwOriginalSize = Saturate32(entry.size);
        info->dwCompressedSize = Saturate32(entry.packedSize);
        info->dwCRC = entry.crc;
        // The ratio is in thousandths: 250 packed bytes of 1000 give 250. A zero size leaves 0,
        // and the ratio is capped at 0xFFFF.
        if (entry.size > 0) {
            uint64_t ratio = entry.packedSize * 1000 / entry.size;
            info->wRatio = static_cast<uint16_t>(std::min<uint64_t>(ratio, 0xFFFF));
        }
        info->wDate = entry.dosDate;
        info->wTime = entry.dosTime;
        CopyText(info->szFileName, sizeof info->szFileName, entry.display);
        CopyText(info->szAttribute, sizeof info->szAttribute, entry.attribute);
        CopyText(info->szMode, sizeof info->szMode, entry.method);
        return 0;
    }
    return TARRABEL_FIND_END;
}

// A handle AsListed rejects gives the open error. Otherwise the handle and its listing are freed
// and must not be used again.
int CloseListed(void* handle) {
    ListedArchive* archive = AsListed(handle);
    if (!archive) return TARRABEL_ERROR_OPEN;
    archive->magic = 0;
    delete archive;
    return 0;
}

// The full 64-bit size of the entry last returned, which dwOriginalSize may clamp; 0 before any
// entry is found.
int ListedOriginalSize64(void* handle, uint64_t* size) {
    ListedArchive* archive = AsListed(handle);
    if (!archive || !size) return TARRABEL_ERROR_OPEN;
    *size = archive->lastSize;
    return 0;
}

}  // namespace tarrabel::component
