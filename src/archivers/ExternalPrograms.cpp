/*
 * Starts external programs with posix_spawn and reads what they print. cExecute starts a program,
 * optionally with stdin from /dev/null and stdout redirected to a file. When asked to wait, it
 * polls for the exit and kills the program on the user's cancel; otherwise a detached thread reaps
 * it. RunShellCommand sends output to a file in the program's tmp folder, and CapturedLines reads
 * that file and deletes it. ProgramListing runs yz2dec or rk, copies the listed entries to
 * FileList.tmp and keeps it open, so FindNext and CountLines share one read position.
 */
#include "archivers/ExternalPrograms.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <csignal>
#include <thread>

#include "archivers/Backends.h"
#include "config/PathHelpers.h"
#include "config/TextEncoding.h"

// The process environment, passed to every spawned program so it inherits the caller's variables.
extern char** environ;

namespace tarrabel {

namespace {

// How often Wait checks for the exit and for a cancel, so a cancel is acted on within about this
// delay.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

constexpr const char* kFileListName = "FileList.tmp";
constexpr const char* kYz2DecEndMarker = "--- Normal end ---";
constexpr const char* kRkEndMarker = "  -------                    -------";
// Entry lines start at index 7 of the captured output, after this many header lines.
constexpr int kListingHeaderLines = 7;

// A program not waited for is reaped when it ends, so it leaves no zombie behind.
void ReapLater(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        // waitpid is retried only when a signal interrupted it; any other error ends the thread.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// The program that opens folders and documents the way the desktop does.
std::string DesktopOpener() {
    const char* custom = std::getenv("TARRABEL_OPEN_WITH");
    // An empty TARRABEL_OPEN_WITH counts as unset and gives xdg-open.
    return custom && *custom ? custom : "xdg-open";
}

// Runs a program with its output captured, reads the output's lines and deletes the
// file; nullopt when the program left no output.
std::optional<std::vector<std::string>> CapturedLines(const EngineContext& context, const std::string& program,
                                                      const std::vector<std::string>& arguments,
                                                      const std::string& outputFileName) {
    std::string output = RunShellCommand(context, program, arguments, outputFileName);
    if (output.empty()) return std::nullopt;
    std::string content;
    ReadWholeFile(output, content);
    ::unlink(output.c_str());
    return SplitTextLines(content);
}

// The text after the next word (blanks before the word skipped) and `word` set to it.
std::string TakeWord(const std::string& text, std::string& word) {
    // Example: "  ab cd ef" sets word to "ab" and returns "cd ef"; only the one blank after the
    // word is dropped.
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        word.clear();
        return {};
    }
    size_t end = text.find(' ', start);
    word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again.
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

std::string WithoutBlanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

std::string ProgramPath(const EngineContext& context, ListingProgram program) {
    // Any value other than Yz2Dec maps to the rk record.
    return tarrabel::ProgramPath(ProgramBackend(program == ListingProgram::Yz2Dec ? Backend::Yz2Dec : Backend::RkExe),
                                 context.presence);
}

}  // namespace

// ---------------------------------------------------------------------------

bool cExecute::OpenWithDesktop(const std::string& path) {
    if (path.empty() || !PathExists(path)) return false;
    const std::string opener = DesktopOpener();
    // The opener is found on the search path and not waited for; false for an empty or missing
    // path or a failed start.
    return Start(opener, {opener, path}, true, false, {});
}

bool cExecute::Run(const std::vector<std::string>& argv, bool wait, const std::string& outputPath) {
    if (argv.empty() || argv.front().empty()) return false;
    // A bare name is looked up on the search path via posix_spawnp, while a name with "/" is run
    // as given.
    bool bareName = argv.front().find('/') == std::string::npos;
    return Start(argv.front(), argv, bareName, wait, outputPath);
}

bool cExecute::Start(const std::string& program, const std::vector<std::string>& argv, bool searchPath, bool wait,
                     const std::string& outputPath) {
    // Stays -1 when the start fails, when the program is not waited for, or when the wait ends
    // without a status.
    exitCode_ = -1;
    std::vector<char*> args;
    // The pointers refer into `argv`, which outlives the spawn call; the null entry ends the
    // vector as exec requires.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputPath.empty()) {
        // The redirection is set up only when an output file is asked for, and stdin then reads
        // /dev/null so a prompt gets end of input instead of waiting.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    pid_t pid = 0;
    // Both calls return an error number rather than setting errno; a nonzero one means nothing was
    // started.
    int error = searchPath ? ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, args.data(), environ)
                           : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    if (wait)
        Wait(pid);
    else
        ReapLater(pid);
    return true;
}

void cExecute::Wait(pid_t pid) {
    while (!terminating_) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the program still runs.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A normal exit gives its code; a signal gives 128 plus its number, so SIGTERM (15)
            // gives 143.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return;
        }
        // On an error other than EINTR, such as no such child, the loop returns with exitCode_
        // still -1.
        if (done < 0 && errno != EINTR) return;
        // The user's cancel ends the program too: its output would be incomplete anyway.
        if (ui_ && ui_->CancelRequested()) {
            ::kill(pid, SIGTERM);
            // After SIGTERM the loop breaks without reading a status, so exitCode_ stays -1 and
            // the program is reaped in the background.
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    ReapLater(pid);
}

// ---------------------------------------------------------------------------

std::string RunShellCommand(const EngineContext& context, const std::string& programPath,
                            const std::vector<std::string>& arguments, const std::string& outputFileName,
                            int* exitCode) {
    if (exitCode) *exitCode = -1;
    std::string folder = context.MyPath + "tmp";
    // The tmp folder is created on first use; if it cannot be made, the empty result means no
    // output.
    if (!FolderExists(folder) && !MakeFolderPath(folder)) return {};
    std::string outputPath = folder + "/" + outputFileName;
    ::unlink(outputPath.c_str());  // never read a previous run's output

    std::vector<std::string> argv{programPath};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    cExecute runner(context.ui);
    if (!runner.Run(argv, true, outputPath)) {
        ::unlink(outputPath.c_str());
        return {};
    }
    if (exitCode) *exitCode = runner.ExitCode();
    // The path is returned only when the output file exists; the empty string signals no output to
    // CapturedLines.
    return FileExists(outputPath) ? outputPath : std::string();
}

// ---------------------------------------------------------------------------

ProgramListing::ProgramListing(const EngineContext& context, ListingProgram program, const std::string& archivePath)
    : program_(program) {
    bool yz2 = program == ListingProgram::Yz2Dec;
    // With the program absent, the constructor returns before opening the list, and FindNext then
    // answers 1.
    if (!(yz2 ? context.presence.IsYZ2DEC : context.presence.IsRKEXE)) return;
    auto captured = CapturedLines(context, ProgramPath(context, program), {yz2 ? "-l" : "-va", archivePath},
                                  yz2 ? "yz2.list" : "rk.list");
    if (!captured) return;
    const std::vector<std::string>& lines = *captured;

    bool valid = false;
    for (const std::string& line : lines)
        if (yz2 ? line == kYz2DecEndMarker : (line.size() >= 11 && line.rfind("Finished.", 0) == 0)) valid = true;
    if (!valid) return;

    std::string listPath = context.MyPath + kFileListName;
    std::ofstream list(listPath, std::ios::binary | std::ios::trunc);
    // Without seven lines or with an empty seventh line, nothing is copied, but the empty list is
    // still opened below.
    if (lines.size() >= kListingHeaderLines && !lines[kListingHeaderLines - 1].empty()) {
        const char* endMarker = yz2 ? kYz2DecEndMarker : kRkEndMarker;
        for (size_t i = kListingHeaderLines; i < lines.size(); ++i) {
            if (lines[i] == endMarker) break;
            list << lines[i] << '\n';
            // Copying stops at the end marker, which is left out, or after the first empty line,
            // which is copied and later fails to parse.
            if (lines[i].empty()) break;
        }
    }
    list.close();
    // The list is read sequentially through file_, so each FindNext continues where the previous
    // call stopped.
    file_ = std::fopen(listPath.c_str(), "rb");
}

void ProgramListing::Close() {
    // Resets file_ after closing, so a second Close does nothing.
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

namespace {

bool ReadLine(std::FILE* file, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    // A trailing carriage return is dropped, so lines ending in CR LF read like LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // True when any character was read, so an empty line still counts and a last line without "\n"
    // is still returned.
    return any;
}

}  // namespace

int ProgramListing::FindNext(const std::string& pattern, ListingEntry& entry) {
    if (!file_) return 1;
    std::string line;
    while (ReadLine(file_, line)) {
        ListingEntry parsed;
        // Lines that do not parse are skipped rather than ending the search.
        bool ok = program_ == ListingProgram::Yz2Dec ? ParseYz2DecLine(line, parsed) : ParseRkLine(line, parsed);
        // With flags 0, "*" also matches "/" and a leading ".", so "*.txt" matches "dir/a.txt".
        if (ok && ::fnmatch(pattern.c_str(), parsed.name.c_str(), 0) == 0) {
            entry = parsed;
            return 0;
        }
    }
    // 1 means no further matching entry, or no list; 0 means `entry` was filled.
    return 1;
}

int ProgramListing::CountLines() {
    int count = 0;
    std::string line;
    while (file_ && ReadLine(file_, line)) ++count;
    return count;
}

bool ProgramListing::ParseYz2DecLine(const std::string& line, ListingEntry& entry) {
    // "<number> <date and a blank: 11 characters><time> <size, with ','> <name>"
    size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    std::string rest = line.substr(blank + 1);
    // Skips the 11-character date field after the first blank: for "1 " plus 11 characters then
    // "10:00 1,234 a b.txt", rest becomes "10:00 1,234 a b.txt".
    rest = TrimSpaces(rest.size() > 11 ? rest.substr(11) : std::string());
    std::string word;
    rest = TakeWord(rest, word);  // the time
    rest = TakeWord(rest, word);  // the size
    // With its commas removed, "1,234" gives 1234, and the name is "a b.txt"; a size that is not a
    // number gives 0.
    std::erase(word, ',');
    entry.name = TrimSpaces(rest);
    entry.originalSize = std::strtoull(word.c_str(), nullptr, 10);
    return !entry.name.empty();
}

bool ProgramListing::ParseRkLine(const std::string& line, ListingEntry& entry) {
    // Columns: size in the first 10 characters, the name from the 30th on.
    if (line.size() < 30) return false;
    entry.originalSize = std::strtoull(TrimSpaces(line.substr(0, 10)).c_str(), nullptr, 10);
    // The name keeps everything from index 29 on, including blanks; a 30-character line gives a
    // one-character name.
    entry.name = line.substr(29);
    return !entry.name.empty();
}

int GetRkFileCount(const EngineContext& context, const std::string& archivePath) {
    ProgramListing listing(context, ListingProgram::Rk, archivePath);
    // 0 when rk is absent or its output is not a valid listing.
    return listing.CountLines();
}

int RkCheckArchive(const EngineContext& context, const std::string& archivePath) {
    // 3: the archive file is missing; 2: rk is absent, gave no output, or printed no OK line; 1:
    // the check passed.
    if (!FileExists(archivePath)) return 3;
    if (!context.presence.IsRKEXE) return 2;
    auto lines = CapturedLines(context, ProgramPath(context, ListingProgram::Rk), {"-i", archivePath}, "rk.chk");
    if (!lines) return 2;
    for (const std::string& line : *lines)
        if (line == "Integrity check OK.") return 1;
    return 2;
}

std::string GetYz2DecVersion(const EngineContext& context) {
    auto lines = CapturedLines(context, ProgramPath(context, ListingProgram::Yz2Dec), {}, "yz2dec.ver");
    if (!lines || lines->size() < 3) return "Failed";
    // "yz2dec   1.23 alpha (build ...)": from the 10th character to the "(".
    const std::string& line = (*lines)[2];
    size_t paren = line.find('(');
    // From index 9 up to before "(", or to the end when there is no "(" or it comes earlier; the
    // example line gives "1.23 alpha ", then "1.23alpha" and finally "1.23a".
    std::string version = line.size() > 9 ? line.substr(9, paren == std::string::npos || paren < 9 ? std::string::npos
                                                                                                   : paren - 9)
                                          : std::string();
    version = WithoutBlanks(version);
    ReplaceAll(version, "alpha", "a");
    ReplaceAll(version, "beta", "b");
    return version;
}

std::string GetRkVersion(const EngineContext& context) {
    auto lines = CapturedLines(context, ProgramPath(context, ListingProgram::Rk), {}, "rk.ver");
    if (!lines || lines->empty()) return "Failed";
    // The first line from its 31st character, without its last character.
    const std::string& line = (*lines)[0];
    // From index 30 up to the last character, which is dropped; lines of 31 characters or fewer
    // give an empty version.
    std::string version = line.size() > 31 ? line.substr(30, line.size() - 31) : std::string();
    version = WithoutBlanks(version);
    // Blanks are removed first, so "1.0 (beta)" becomes "1.0(beta)" and then "1.0b".
    ReplaceAll(version, "(alpha)", "a");
    ReplaceAll(version, "(beta)", "b");
    return version;
}

}  // namespace tarrabel
