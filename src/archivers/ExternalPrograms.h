#pragma once
// Starting programs (yz2dec, yz2enc, rk and anything the user opens) and reading
// their console output.
//
// Programs are started without a shell, from an argument vector, so nothing in a
// file name (";", "$( )", quotes) can ever run a command. Folders and documents are
// handed to the desktop with xdg-open (or the program named by the environment
// variable TARRABEL_OPEN_WITH). Captured output goes to MyPath + "tmp/".
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include "archivers/EngineContext.h"

namespace tarrabel {

// The program runner: one object per use, released right after the call.
class cExecute {
public:
    // `ui`, when given, can cancel a wait: the program is then stopped.
    explicit cExecute(UserInterface* ui = nullptr) : ui_(ui) {}
    // Ends a wait that is still running; the program itself goes on.
    ~cExecute() { Terminate(); }
    cExecute(const cExecute&) = delete;
    cExecute& operator=(const cExecute&) = delete;

    // Hands a folder or document to the desktop (xdg-open, or TARRABEL_OPEN_WITH) without
    // waiting. False when nothing is at the path or the opener could not be started.
    bool OpenWithDesktop(const std::string& path);

    // Starts argv[0] (a path, or a name looked up in PATH) with exactly these
    // arguments. When `outputPath` is given, the program's standard output is written
    // there and its input is empty. True when it was started.
    bool Run(const std::vector<std::string>& argv, bool wait, const std::string& outputPath = {});

    // The exit code of the program last waited for to its end; -1 when it was not
    // waited for, or the wait was ended early. A program killed by a signal gives
    // 128 + the signal number.
    int ExitCode() const { return exitCode_; }

    // Makes a running wait return at its next poll.
    void Terminate() { terminating_ = true; }

private:
    bool Start(const std::string& program, const std::vector<std::string>& argv, bool searchPath, bool wait,
               const std::string& outputPath);
    void Wait(pid_t pid);

    UserInterface* ui_;
    std::atomic<bool> terminating_{false};
    int exitCode_ = -1;
};

// Runs a program with its console output captured into MyPath + "tmp/" + outputFileName
// (the folder is created when missing). Each argument stays one word. Returns the
// full path of the output file, or "" when it does not exist afterwards. `exitCode`
// receives the program's exit code (-1 when it could not be started).
std::string RunShellCommand(const EngineContext& context, const std::string& programPath,
                            const std::vector<std::string>& arguments, const std::string& outputFileName,
                            int* exitCode = nullptr);

// The programs that list archives.
enum class ListingProgram { Yz2Dec, Rk };

struct ListingEntry {
    std::string name;
    std::uint64_t originalSize = 0;
};

// An archive listed by yz2dec ("-l") or rk ("-va"): the entry lines are kept in
// MyPath + "FileList.tmp" and read one by one. Closed when destroyed.
class ProgramListing {
public:
    // Runs the listing. IsOpen() is false when the program is not present, produced
    // no output or the output lacks its end marker.
    ProgramListing(const EngineContext& context, ListingProgram program, const std::string& archivePath);
    ~ProgramListing() { Close(); }
    ProgramListing(const ProgramListing&) = delete;
    ProgramListing& operator=(const ProgramListing&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // 0 when an entry whose name matches `pattern` ("*" matches every name) was read;
    // 1 at the end.
    int FindNext(const std::string& pattern, ListingEntry& entry);
    // The number of lines of the listing left to read.
    int CountLines();
    void Close();

    // One line of each program's listing; false when it holds no entry name.
    static bool ParseYz2DecLine(const std::string& line, ListingEntry& entry);
    static bool ParseRkLine(const std::string& line, ListingEntry& entry);

private:
    ListingProgram program_;
    std::FILE* file_ = nullptr;
};

// The number of entry lines of the rk listing; 0 when it fails.
int GetRkFileCount(const EngineContext& context, const std::string& archivePath);

// rk's integrity test: 1 when the archive passes, 2 when it does not, 3 when there is
// no file at the path.
int RkCheckArchive(const EngineContext& context, const std::string& archivePath);

// The versions the programs report, as the about dialog shows them; "Failed" when
// the program gave no output.
std::string GetYz2DecVersion(const EngineContext& context);
std::string GetRkVersion(const EngineContext& context);

}  // namespace tarrabel
