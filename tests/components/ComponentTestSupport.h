#pragma once
// Loading the real components, a scripted host, and reading back what an
// extraction left on disk.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tarrabel/archiver_api.h"

#include "support/Corpus.h"

namespace tarrabel::testing {

// One component library, loaded from the program folder with dlopen.
struct Component {
    std::string file;    // "unzip32"
    std::string prefix;  // "UnZip"
    TarrabelCommandFn command = nullptr;
    TarrabelGetVersionFn getVersion = nullptr;
    TarrabelGetVersionFn getSubVersion = nullptr;
    TarrabelCheckArchiveFn checkArchive = nullptr;
    TarrabelGetFileCountFn getFileCount = nullptr;
    TarrabelOpenArchiveFn openArchive = nullptr;
    TarrabelFindFirstFn findFirst = nullptr;
    TarrabelFindNextFn findNext = nullptr;
    TarrabelCloseArchiveFn closeArchive = nullptr;
    TarrabelGetSize64Fn getOriginalSize64 = nullptr;

    // Runs a command; the output text goes to `output` when given.
    int Run(const std::string& commandText, void* owner = nullptr, std::string* output = nullptr) const;
};

// Loaded once per process; fails the test when missing.
const Component& LoadComponent(const std::string& file);

// Answers the components' questions from a script and records what was asked.
class ScriptedHost {
public:
    ScriptedHost();
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;
    void* Owner() { return &host_; }

    std::deque<int> overwriteAnswers;  // default when empty: TARRABEL_ANSWER_NO
    std::vector<std::string> overwriteQuestions;
    std::deque<std::optional<std::string>> passwords;  // nullopt: give up; empty queue: give up
    std::vector<int> passwordAttempts;
    int cancelProgressAtCall = 0;  // 1-based call that answers "cancel"; 0 never
    std::vector<std::tuple<uint64_t, uint64_t, std::string>> progress;

private:
    static int Confirm(void* context, const char* path);
    static int Password(void* context, const char* archive, const char* entry, int attempt, char* buffer,
                        unsigned int size);
    static int Progress(void* context, uint64_t done, uint64_t total, const char* entry);
    TarrabelHost host_{};
};

// A fresh folder removed at the end of the test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

std::string Sha256Hex(const std::string& data);
// The CRC-32 of `data`, and `data` deflated with no header or trailer (as ZIP and gzip
// store it), for archives a test lays out by hand.
uint32_t Crc32(const std::string& data);
std::string RawDeflate(const std::string& data);
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

// What a folder holds, as expected.tsv describes it: files as "<size> <sha256>",
// links as "link <target>", empty folders as "dir". Keys are "/"-separated paths.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);
// Leftover temporary files of an interrupted entry, anywhere below root.
std::vector<std::string> TemporaryLeftovers(const std::filesystem::path& root);

// expected.tsv: archive name -> entries in Snapshot's form; "(fails)" archives map to nothing.
struct ExpectedArchive {
    bool fails = false;
    std::map<std::string, std::string> entries;
};
const std::map<std::string, ExpectedArchive>& ExpectedCorpus();

// A small archive written with libarchive's writer.
struct TestEntry {
    std::string name;
    char kind = 'f';      // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link
    std::string content;  // file data, or the link target
    unsigned mode = 0;    // permission bits; 0 gives the usual ones
};
// format: "zip", "7z", "ustar"; filter: "", "gzip", "xz"; "raw" writes a single compressed file.
// `options` are libarchive writer options ("zip:encryption=aes256"), used with `passphrase`.
void WriteTestArchive(const std::filesystem::path& path, const std::string& format, const std::string& filter,
                      const std::vector<TestEntry>& entries, const std::string& options = "",
                      const std::string& passphrase = "");

// Quotes as the program does for the command templates.
inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The batch's command for a whole archive in each component's switches:
// replace without asking, keep folders unless flat.
std::string ExtractCommand(const std::string& component, const std::string& archive, const std::string& destination,
                           bool flat = false);

}  // namespace tarrabel::testing
