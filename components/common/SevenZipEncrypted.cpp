// Encrypted 7z archives, which libarchive cannot read, read through 7zz with
// the password the host gives: the listing (also of archives whose names are
// encrypted) and the extraction. Names are checked before anything is
// written; 7zz extracts into a private folder inside the destination, from
// which only the selected entries are moved to their places.
#include "SevenZipEncrypted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>

#include "ArchiveWriting.h"
#include "Destination.h"
#include "EntryNames.h"
#include "SevenZipProgram.h"

namespace tarrabel::component {

namespace {

// NeedPassword: the listing failed without a password and 7zz asked for or refused one;
// WrongPassword: a given password was refused; Failed: anything else.
enum class ListOutcome { Ok, NeedPassword, WrongPassword, Failed };

// Passwords proven right, by archive, for the life of the process: the count and
// a later extraction need not ask again.
std::mutex passwordMutex;
// A function-local static, built on first use; every access takes passwordMutex.
std::map<std::string, std::string>& KnownPasswords() {
    static std::map<std::string, std::string> known;
    return known;
}

// The key joins path, size and modification time in nanoseconds, so a file changed or replaced at
// the same path no longer finds the old password; when stat fails the key is the path alone.
std::string PasswordKey(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return path;
    return path + "\n" + std::to_string(st.st_size) + "\n" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

bool KnownPassword(const std::string& path, std::string& password) {
    std::lock_guard<std::mutex> lock(passwordMutex);
    auto it = KnownPasswords().find(PasswordKey(path));
    if (it == KnownPasswords().end()) return false;
    password = it->second;
    return true;
}

void RememberPassword(const std::string& path, const std::string& password) {
    std::lock_guard<std::mutex> lock(passwordMutex);
    KnownPasswords()[PasswordKey(path)] = password;
}

// A file that cannot be opened or is shorter than six bytes fails the comparison.
bool HasSevenZipSignature(const std::string& path) {
    unsigned char head[6] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t n = f ? std::fread(head, 1, sizeof head, f) : 0;
    if (f) std::fclose(f);
    static const unsigned char k7z[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    return n == 6 && std::equal(head, head + 6, k7z);
}

// Text not in "Y-M-D h:m:s" numeric form gives 0; tm_isdst -1 lets mktime decide daylight saving
// for that local time.
int64_t ParseTime(const std::string& text) {
    struct tm t = {};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                    &t.tm_sec) != 6)
        return 0;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));  // 7zz prints local time
}

// "7zz l -slt": blocks of "Key = value" lines after the "----------" line.
void ParseListing(const std::string& text, std::vector<ListedEntry>& entries, bool& anyEncrypted) {
    // Without the dashed separator line there is no body, and no entries are produced.
    size_t body = text.find("\n----------\n");
    if (body == std::string::npos) return;
    ListedEntry current;
    bool open = false;
    // A block is stored only if a Path line opened it with a non-empty name; folders gain a
    // trailing slash to match ListedEntry's convention.
    auto finish = [&] {
        if (open && !current.name.empty()) {
            if (current.folder && current.name.back() != '/') current.name += '/';
            entries.push_back(current);
        }
        current = {};
        open = false;
    };
    // 12 is the length of "\n----------\n", so reading starts at the first line after it.
    size_t start = body + 12;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t equals = line.find(" = ");
        if (equals == std::string::npos) {
            // A blank line closes the block; other lines without " = " are ignored.
            if (line.empty()) finish();
            continue;
        }
        std::string key = line.substr(0, equals), value = line.substr(equals + 3);
        if (key == "Path") {
            // A new Path also closes the previous block, in case no blank line separated them.
            finish();
            open = true;
            current.name = value;
        } else if (key == "Size") {
            current.size = std::strtoull(value.c_str(), nullptr, 10);
        } else if (key == "Packed Size") {
            current.packed = std::strtoull(value.c_str(), nullptr, 10);
        } else if (key == "Modified") {
            current.mtime = ParseTime(value);
        } else if (key == "Attributes") {
            // "D drwxr-xr-x", "A -rw-r--r--", "A lrwxrwxrwx"
            current.folder = value.find('D') != std::string::npos && value.find('D') < value.find(' ');
            size_t space = value.find(' ');
            if (space != std::string::npos && space + 1 < value.size()) {
                char kind = value[space + 1];
                if (kind == 'd') current.folder = true;
                if (kind == 'l') current.link = true;
                if (space + 3 < value.size()) current.ownerWrites = value[space + 3] == 'w';
            }
        } else if (key == "CRC") {
            current.crc = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
        } else if (key == "Encrypted") {
            // anyEncrypted stays true once any entry shows "+".
            if (value == "+") anyEncrypted = true;
        } else if (key == "Method") {
            // Only the first word of the method is kept.
            current.method = value.substr(0, value.find(' '));
        }
    }
    finish();
}

bool SaysWrongPassword(const std::string& text) { return text.find("Wrong password") != std::string::npos; }

ListOutcome ListArchive(const std::string& path, const std::string* password, std::vector<ListedEntry>& entries,
                        bool& anyEncrypted) {
    std::string text;
    // Without a password 7zz's question meets the end of its input and it stops.
    SevenZipRun run = RunSevenZip({"l", "-slt", "-t7z", "-sccUTF-8", "-scsUTF-8", "--", path}, "",
                                  [](int) { return true; }, password ? *password + "\n" : "", &text);
    entries.clear();
    anyEncrypted = false;
    // Exit code 0 alone means the listing text is trusted and parsed.
    if (run.exitCode == 0) {
        ParseListing(text, entries, anyEncrypted);
        return ListOutcome::Ok;
    }
    // With a password, "Wrong password" means it was refused; without one, a prompt or that
    // message means one is needed.
    if (password && SaysWrongPassword(text)) return ListOutcome::WrongPassword;
    if (!password && (text.find("Enter password") != std::string::npos || SaysWrongPassword(text)))
        return ListOutcome::NeedPassword;
    return ListOutcome::Failed;
}

// Lists with the known password, or without one, or with what the host gives.
int ListAsking(const std::string& path, const Host& host, std::vector<ListedEntry>& entries, bool& anyEncrypted,
               std::string& password, bool& havePassword) {
    // A password remembered for this exact file is tried first; otherwise the first listing runs
    // without one.
    havePassword = KnownPassword(path, password);
    ListOutcome outcome = ListArchive(path, havePassword ? &password : nullptr, entries, anyEncrypted);
    // Attempts are numbered 1, 2, ... and go on until the listing succeeds, fails otherwise, or
    // the host declines to give a password.
    for (int attempt = 1; outcome == ListOutcome::NeedPassword || outcome == ListOutcome::WrongPassword; ++attempt) {
        if (!host.AskPassword(path, "", attempt, password)) return TARRABEL_ERROR_PASSWORD;
        havePassword = true;
        outcome = ListArchive(path, &password, entries, anyEncrypted);
    }
    if (outcome != ListOutcome::Ok) return TARRABEL_ERROR_OPEN;
    // A password is remembered only after a listing with it has succeeded.
    if (havePassword) RememberPassword(path, password);
    return 0;
}

// Only 7z files that need a password to list, or that hold an encrypted entry, are claimed; a 7z
// with nothing encrypted is left to the shared engine. The listing runs only after the signature
// matches.
bool Claims(const std::string& path) {
    if (!HasSevenZipSignature(path) || !SevenZipAvailable()) return false;
    std::vector<ListedEntry> entries;
    bool anyEncrypted = false;
    ListOutcome outcome = ListArchive(path, nullptr, entries, anyEncrypted);
    return outcome == ListOutcome::NeedPassword || (outcome == ListOutcome::Ok && anyEncrypted);
}

// Count never asks the host: without a remembered password, an archive whose names are encrypted
// gives -1.
int Count(const std::string& path) {
    std::string password;
    bool known = KnownPassword(path, password);
    std::vector<ListedEntry> entries;
    bool anyEncrypted = false;
    if (ListArchive(path, known ? &password : nullptr, entries, anyEncrypted) != ListOutcome::Ok) return -1;
    return static_cast<int>(entries.size());
}

int List(const std::string& path, const Host& host, std::vector<ListedEntry>& entries) {
    std::string password;
    bool anyEncrypted = false, havePassword = false;
    return ListAsking(path, host, entries, anyEncrypted, password, havePassword);
}

// Moves one staged entry to its place, asking before replacing a file.
class StagedMove {
public:
    StagedMove(const ExtractRequest& request, const Host& host, OutputText& output, Destination& destination)
        : request_(request), host_(host), output_(output), destination_(destination) {}

    int result = 0;
    bool stop = false;

    // The last path component is the entry's name; flat extraction drops the folders and skips
    // folder entries entirely.
    void Place(const std::string& staged, const ListedEntry& entry, const EntryPath& path) {
        std::vector<std::string> folders = path.components;
        std::string name = folders.back();
        folders.pop_back();
        if (request_.flat) folders.clear();
        PathStatus status;
        if (entry.folder) {
            if (request_.flat) return;
            folders.push_back(name);
            // A folder entry only makes its folder exist; nothing is moved for it.
            if (destination_.Folder(folders, true, status) < 0) Fail(status, entry.name);
            return;
        }
        int folder = destination_.Folder(folders, true, status);
        if (folder < 0) {
            Fail(status, entry.name);
            return;
        }
        struct stat st;
        // A staged file that is absent means 7zz did not produce this entry.
        if (::lstat(staged.c_str(), &st) != 0) {
            Note(TARRABEL_ERROR_DAMAGED, entry.name + ": not extracted by 7zz");
            return;
        }
        Occupant occupant = Destination::Inspect(folder, name);
        if (occupant == Occupant::Folder) {
            Note(TARRABEL_ERROR_WRITE, entry.name + ": a folder is in the way");
            return;
        }
        // The full shown path is used in messages and in the overwrite question.
        std::string shown = destination_.Path() + "/" + (folders.empty() ? "" : EntryPath{folders}.Joined() + "/") + name;
        // An existing non-folder entry triggers a question unless confirmation is off or
        // yes-to-all was given; with no host to ask, the file is kept and the run notes it.
        if (occupant == Occupant::Other && request_.confirmOverwrite && !yesToAll_) {
            if (!host_.CanConfirm()) {
                Note(TARRABEL_ERROR_NOT_REPLACED, shown + ": exists; kept");
                return;
            }
            int answer = host_.ConfirmOverwrite(shown);
            if (answer == TARRABEL_ANSWER_CANCEL) {
                result = TARRABEL_ERROR_CANCELLED;
                stop = true;
                return;
            }
            // No skips this entry silently, leaving result unchanged.
            if (answer == TARRABEL_ANSWER_NO) return;
            if (answer == TARRABEL_ANSWER_YES_TO_ALL) yesToAll_ = true;
        }
        // Staging lies inside the destination, so renameat moves the file without copying, and it
        // replaces an existing file of that name.
        if (::renameat(AT_FDCWD, staged.c_str(), folder, name.c_str()) != 0)
            Note(TARRABEL_ERROR_WRITE, shown + ": " + ErrnoText(errno));
    }

private:
    void Fail(PathStatus status, const std::string& name) {
        Note(status == PathStatus::Unsafe ? TARRABEL_ERROR_UNSAFE : TARRABEL_ERROR_WRITE,
             name + ": cannot make its folder");
    }
    void Note(int code, const std::string& text) {
        // Only the first error code is kept; every message is still written.
        if (result == 0) result = code;
        output_.AddLine(text);
    }

    const ExtractRequest& request_;
    const Host& host_;
    OutputText& output_;
    Destination& destination_;
    bool yesToAll_ = false;
};

int Extract(const ExtractRequest& request, const Host& host, OutputText& output) {
    std::vector<ListedEntry> entries;
    std::string password;
    bool anyEncrypted = false, havePassword = false;
    // The listing supplies both the names to check and any password for the extraction.
    int listed = ListAsking(request.archivePath, host, entries, anyEncrypted, password, havePassword);
    if (listed != 0) {
        output.AddLine(request.archivePath + (listed == TARRABEL_ERROR_PASSWORD ? ": no password" : ": cannot be read"));
        return listed;
    }
    // Every selected name is checked before anything is written.
    std::vector<std::pair<const ListedEntry*, EntryPath>> selected;
    for (const ListedEntry& e : entries) {
        EntryPath path = SplitEntryPath(e.name);
        // No patterns selects every entry; otherwise any matching pattern selects it.
        bool wanted = request.patterns.empty();
        for (const std::string& p : request.patterns)
            wanted = wanted || MatchesEntryName(p, path, request.caseInsensitivePatterns);
        if (!wanted) continue;
        // One unsafe or empty selected name stops everything before a folder is made.
        if (path.unsafe || path.Empty()) {
            output.AddLine(e.name + ": would land outside the destination; nothing extracted");
            return TARRABEL_ERROR_UNSAFE;
        }
        selected.push_back({&e, path});
    }
    if (selected.empty()) {
        output.AddLine("no entry matched");
        return TARRABEL_ERROR_NO_MATCH;
    }
    Destination destination;
    if (!destination.Open(request.destination)) {
        output.AddLine(request.destination + ": " + ErrnoText(errno));
        return TARRABEL_ERROR_WRITE;
    }
    // mkdtemp replaces the X's with a unique name; the guard below removes the folder on every
    // return.
    std::string staging = destination.Path() + "/.tarrabel-7z-XXXXXX";
    if (!::mkdtemp(staging.data())) {
        output.AddLine(request.destination + ": " + ErrnoText(errno));
        return TARRABEL_ERROR_WRITE;
    }
    struct RemoveStaging {
        std::string path;
        ~RemoveStaging() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } cleanup{staging};

    struct stat st;
    // The archive's size turns 7zz's percent into byte counts for the host; a failed stat gives 0
    // for both.
    uint64_t archiveSize = ::stat(request.archivePath.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    for (int attempt = 1;; ++attempt) {
        std::vector<std::string> args{"x",        "-t7z",      "-y",    "-sccUTF-8", "-scsUTF-8", "-bso0",
                                      "-bse1",    "-bsp1",     "-o" + staging, "--", request.archivePath};
        std::string text;
        SevenZipRun run = RunSevenZip(
            args, "",
            [&](int percent) { return host.Progress(archiveSize * static_cast<uint64_t>(percent) / 100, archiveSize, ""); },
            havePassword ? password + "\n" : "\n", &text);
        if (run.cancelled) return TARRABEL_ERROR_CANCELLED;
        if (run.exitCode == 0) break;
        // Any failure other than a refused password is reported as damage, with 7zz's messages
        // when there are any.
        if (!SaysWrongPassword(text)) {
            output.AddLine(run.messages.empty() ? "7zz failed" : run.messages);
            return TARRABEL_ERROR_DAMAGED;
        }
        // Only the data was encrypted: the password is tried here first.
        std::error_code ec;
        // What the failed attempt left in staging is cleared before the next try.
        for (auto& e : std::filesystem::directory_iterator(staging, ec)) std::filesystem::remove_all(e.path(), ec);
        if (!host.AskPassword(request.archivePath, "", attempt, password)) {
            output.AddLine(request.archivePath + ": no password");
            return TARRABEL_ERROR_PASSWORD;
        }
        havePassword = true;
    }
    if (havePassword) RememberPassword(request.archivePath, password);

    StagedMove move(request, host, output, destination);
    // Entries are placed in listing order; a cancel in Place sets stop and ends the loop.
    for (const auto& [entry, path] : selected) {
        if (move.stop) break;
        move.Place(staging + "/" + path.Joined(), *entry, path);
        destination.Trim();
    }
    // The first error met while placing, or 0.
    return move.result;
}

// claimsFirst keeps its default false, so the shared engine tries such files first.
const ProgramReader kReader = {Claims, Count, List, Extract};

}  // namespace

const ProgramReader* EncryptedSevenZipReader() { return &kReader; }

}  // namespace tarrabel::component
