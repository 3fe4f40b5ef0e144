// The components that stand on command-line archivers: unarj32j.so on arj and
// unace32.so on unace. ARJ archives are made here with the arj program; ACE
// archives are laid out byte by byte (support/AceArchiveWriter.h) and checked
// with unace itself first.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <set>

#include "ComponentTestSupport.h"
#include "ProgramRunner.h"
#include "support/AceArchiveWriter.h"

namespace tarrabel::testing {
namespace {

namespace fs = std::filesystem;
using component::RunProgram;

// Tests the unarj32j and unace32 components, which extract by running the arj and unace programs.
// ARJ archives are built by arj, and ACE archives by MakeStoredAce. Each archive then goes through
// a component's Run, through openArchive, findFirst and findNext, or through checkArchive and
// getFileCount. Extracted trees are compared through Snapshot against maps from relative path to
// the Hashed form, which is the byte count, a space and the SHA-256 hex (for "hello\n", "6 " then
// the digest). ScriptedHost supplies passwords, overwrite answers and progress cancelling.
// RenameInArj forges names arj would refuse, and StagingLeftovers looks for any ".tarrabel-" entry
// left behind.
std::string Hashed(const std::string& content) { return std::to_string(content.size()) + " " + Sha256Hex(content); }

// Archives store this name as raw CP932 bytes, while the expected snapshots and listings spell it
// in UTF-8, so each test using it checks that the component converts names.
const std::string kJapaneseCp932 = "\x93\xfa\x96\x7b\x8c\xea.txt";  // 日本語.txt
// Where ACE names use a backslash as separator, splitting byte by byte on it would cut this
// character in two; the expected "ソ/c.txt" shows it kept whole.
const std::string kSoFolderCp932 = "\x83\x5c";                      // ソ: its second byte is "\"

// Runs a program to its end; fails the test when it does not succeed.
std::string RunToEnd(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder = "") {
    // EXPECT rather than ASSERT lets the caller still get the output after a failed run; a program
    // that never started is reported with errorText.
    component::ProgramRun run = RunProgram(component::FindProgram(program), arguments, folder);
    EXPECT_TRUE(run.started) << program << ": " << run.errorText;
    EXPECT_EQ(run.exitCode, 0) << program << " output:\n" << run.output;
    return run.output;
}

// An ARJ archive of `files` (stored names as given, with "/"), made by arj
// itself. `store` keeps the data uncompressed, so a test can find and damage it.
fs::path MakeArj(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& files,
                 bool store = false) {
    // Files are written under arj-source and named relative to it, and arj runs with that folder
    // as its working directory, so the stored names are exactly the given strings.
    fs::path source = folder / "arj-source";
    fs::create_directories(source);
    std::vector<std::string> arguments = {"a", "-y"};
    // -m0 is added only when `store` is set; without it arj chooses the compression.
    if (store) arguments.push_back("-m0");
    fs::path archive = folder / "test.arj";
    arguments.push_back(archive.string());
    for (const auto& [name, content] : files) {
        // Nested names such as "sub/b.txt" need their folders before the file can be written.
        fs::create_directories((source / name).parent_path());
        WriteFile(source / name, content);
        arguments.push_back(name);
    }
    RunToEnd("arj", arguments, source.string());
    // Removing the sources leaves only the archive behind, so later snapshots and leftover scans
    // of `folder` do not see the copies.
    fs::remove_all(source);
    return archive;
}

// Replaces a stored name by another of the same length and fixes the header's
// CRC-32, making names arj itself would never store.
void RenameInArj(const fs::path& archive, const std::string& from, const std::string& to) {
    // Equal lengths keep the header size and every later offset unchanged, so only the CRC needs
    // rewriting.
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = ReadFile(archive);
    // The stored name is followed by a NUL, so searching for name plus NUL avoids matching the
    // same text inside file data.
    size_t at = bytes.find(from + '\0');
    ASSERT_NE(at, std::string::npos);
    // The header holding the name is the nearest header mark found searching backward from the
    // name.
    size_t header = bytes.rfind("\x60\xea", at);
    ASSERT_NE(header, std::string::npos);
    bytes.replace(at, from.size(), to);
    // The basic header size is read as a 16-bit little-endian value from the two bytes after the
    // mark.
    size_t size = static_cast<unsigned char>(bytes[header + 2]) | static_cast<unsigned char>(bytes[header + 3]) << 8;
    // The CRC covers the `size` bytes starting just after the size field; inverting AceCrc32's
    // result gives the CRC-32 that ARJ stores.
    uint32_t crc = AceCrc32(bytes.substr(header + 4, size)) ^ 0xFFFFFFFFu;  // ARJ's is the usual CRC-32
    // The CRC is written little-endian right after the covered bytes: for a size of 40 it fills
    // header+44 through header+47.
    for (int i = 0; i < 4; ++i) bytes[header + 4 + size + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    WriteFile(archive, bytes);
}

// Writes a stored ACE archive named test.ace into `folder`, creating the folder first; `version`
// is passed to MakeStoredAce, and 20 gives the archive that AceTwoArchiveFailsWithItsReason
// expects to be refused as ACE 2.0.
fs::path WriteAce(const fs::path& folder, const std::vector<AceFile>& files, int version = 10) {
    fs::path archive = folder / "test.ace";
    fs::create_directories(folder);
    WriteFile(archive, MakeStoredAce(files, version));
    return archive;
}

// Builds the command line that Run takes: `head`, the quoted archive path, then the quoted
// destination with a "/" appended to mark it as a folder; names added after this string select
// entries.
std::string Command(const std::string& component, const std::string& head, const fs::path& archive,
                    const fs::path& destination) {
    (void)component;
    return head + " " + Quoted(archive.string()) + " " + Quoted(destination.string() + "/");
}

// Lists entries as "name size" in the order findFirst and findNext return them, while each returns
// 0. An archive that will not open yields the single entry "(cannot open)", so a comparison fails
// visibly instead of using a null handle.
std::vector<std::string> Listed(const Component& c, const fs::path& archive, const char* pattern = "*") {
    std::vector<std::string> names;
    void* handle = c.openArchive(nullptr, archive.c_str(), 0);
    if (!handle) return {"(cannot open)"};
    IndividualInfo info;
    for (int r = c.findFirst(handle, pattern, &info); r == 0; r = c.findNext(handle, &info)) {
        uint64_t size = 0;
        // `size` is reset to 0 for each entry, so an entry whose size cannot be read shows as 0
        // instead of the previous entry's size.
        c.getOriginalSize64(handle, &size);
        names.push_back(std::string(info.szFileName) + " " + std::to_string(size));
    }
    c.closeArchive(handle);
    return names;
}

// The destination's parent holds only what the test put there: no staging
// folder, nothing written beside the destination.
void ExpectNothingBeside(const fs::path& folder, const std::set<std::string>& expected) {
    // Only the folder's direct children are compared, not their contents.
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.insert(e.path().filename().string());
    EXPECT_EQ(found, expected);
}

// Collects every path under `root`, at any depth, whose file name begins with ".tarrabel-"; rfind
// with position 0 is a prefix test.
std::vector<std::string> StagingLeftovers(const fs::path& root) {
    std::vector<std::string> left;
    // A destination that was never created counts as having no leftovers.
    if (!fs::exists(root)) return left;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (it->path().filename().string().rfind(".tarrabel-", 0) == 0) left.push_back(it->path().string());
    return left;
}

// ---------------------------------------------------------------------------

TEST(ArjComponent, RoundTripThroughTheArjProgram) {
    TempFolder temp;
    // The entries cover a plain name, a nested folder, a large file, two CP932 names (one of them
    // a folder), a name already in UTF-8 and an empty file.
    fs::path archive = MakeArj(temp.Path(), {{"a.txt", "hello\n"},
                                             {"sub/b.txt", std::string(100000, 'b')},
                                             {kJapaneseCp932, "cp932\n"},
                                             {kSoFolderCp932 + "/f.txt", "so\n"},
                                             {"utf8-名前.txt", "utf8\n"},
                                             {"empty.txt", ""}});
    const Component& arj = LoadComponent("unarj32j");
    std::string output;
    ASSERT_EQ(arj.Run(Command("unarj32j", "x", archive, temp.Path() / "out"), nullptr, &output), 0) << output;
    // Both CP932 names arrive in UTF-8, and the UTF-8 name arrives unchanged.
    EXPECT_EQ(Snapshot(temp.Path() / "out"), (std::map<std::string, std::string>{
                                                 {"a.txt", Hashed("hello\n")},
                                                 {"sub/b.txt", Hashed(std::string(100000, 'b'))},
                                                 {"日本語.txt", Hashed("cp932\n")},
                                                 {"ソ/f.txt", Hashed("so\n")},
                                                 {"utf8-名前.txt", Hashed("utf8\n")},
                                                 {"empty.txt", Hashed("")},
                                             }));
    // Flat: every file in the destination itself.
    ASSERT_EQ(arj.Run(Command("unarj32j", "e -y-", archive, temp.Path() / "flat"), nullptr, &output), 0) << output;
    // Six files in "flat" means no two entries collapsed onto the same base name once their
    // folders were dropped.
    EXPECT_EQ(Snapshot(temp.Path() / "flat").size(), 6u);
    EXPECT_TRUE(fs::exists(temp.Path() / "flat" / "b.txt"));
    EXPECT_TRUE(fs::exists(temp.Path() / "flat" / "f.txt"));
    // Names after the destination select entries.
    ASSERT_EQ(arj.Run(Command("unarj32j", "x", archive, temp.Path() / "one") + " b.txt", nullptr, &output), 0);
    EXPECT_EQ(Snapshot(temp.Path() / "one").size(), 1u);
    // The scan covers all three destinations under temp at once.
    EXPECT_TRUE(StagingLeftovers(temp.Path()).empty());
}

TEST(ArjComponent, CheckCountAndEnumeration) {
    TempFolder temp;
    fs::path archive = MakeArj(temp.Path(), {{"a.txt", "hello\n"}, {kJapaneseCp932, "cp932\n"}, {"sub/b.txt", "bb"}});
    // 300 bytes of 'x' form a file that exists but is no archive, unlike missing.arj, which does
    // not exist.
    WriteFile(temp.Path() / "junk.arj", std::string(300, 'x'));
    const Component& arj = LoadComponent("unarj32j");
    // checkArchive answers 1 for a valid archive and 0 both for junk and for a missing file.
    EXPECT_EQ(arj.checkArchive(archive.c_str(), 0), 1);
    EXPECT_EQ(arj.checkArchive((temp.Path() / "junk.arj").c_str(), 0), 0);
    EXPECT_EQ(arj.checkArchive((temp.Path() / "missing.arj").c_str(), 0), 0);
    EXPECT_EQ(arj.getFileCount(archive.c_str()), 3);
    // getFileCount returns -1 for junk, which keeps it apart from a real count such as 3.
    EXPECT_EQ(arj.getFileCount((temp.Path() / "junk.arj").c_str()), -1);
    // Entries come back in archive order, with the CP932 name already in UTF-8.
    EXPECT_EQ(Listed(arj, archive), (std::vector<std::string>{"a.txt 6", "日本語.txt 6", "sub/b.txt 2"}));
    // The pattern "sub" selects the entry inside that folder.
    EXPECT_EQ(Listed(arj, archive, "sub"), (std::vector<std::string>{"sub/b.txt 2"}));
    EXPECT_EQ(arj.openArchive(nullptr, (temp.Path() / "junk.arj").c_str(), 0), nullptr);
    // The version is reported as the integer 100.
    EXPECT_EQ(arj.getVersion(), 100);
}

// plain.txt stored without a password, secret.txt with "right": arj gets the
// host's answer as its -g switch.
TEST(ArjComponent, PasswordsAreAskedForAndWrongOnesAskedAgainABoundedNumberOfTimes) {
    TempFolder temp;
    fs::path source = temp.Path() / "src";
    fs::create_directories(source);
    WriteFile(source / "plain.txt", "plain text\n");
    WriteFile(source / "secret.txt", "secret text\n");
    WriteFile(source / "kanji.txt", "kanji\n");
    fs::path archive = temp.Path() / "locked.arj";
    // Both runs add to the same archive, and only the second passes -gright, so only secret.txt
    // needs a password.
    RunToEnd("arj", {"a", "-y", archive.string(), "plain.txt"}, source.string());
    RunToEnd("arj", {"a", "-y", "-gright", archive.string(), "secret.txt"}, source.string());
    const Component& arj = LoadComponent("unarj32j");
    // Listing reads headers only, so it succeeds without any password.
    EXPECT_EQ(Listed(arj, archive), (std::vector<std::string>{"plain.txt 11", "secret.txt 12"}));
    const std::optional<std::string> none;
    // `answers` feeds the host one reply per question, with an empty optional meaning the host
    // gives up; `attempts` are the attempt numbers the host saw. In "always wrong", four answers
    // are queued but only three are asked for, and after that not even plain.txt is kept. With no
    // host at all, the result is a password error, yet plain.txt is still written.
    struct Case {
        const char* name;
        bool withHost;
        std::deque<std::optional<std::string>> answers;
        int result;
        std::vector<int> attempts;
        bool secretWritten, plainWritten;
    } cases[] = {
        {"right at once", true, {"right"}, 0, {1}, true, true},
        {"wrong then right", true, {"wrong", "right"}, 0, {1, 2}, true, true},
        {"empty then right", true, {"", "right"}, 0, {1, 2}, true, true},
        {"gives up", true, {none}, TARRABEL_ERROR_PASSWORD, {1}, false, true},
        {"wrong then gives up", true, {"wrong", none}, TARRABEL_ERROR_PASSWORD, {1, 2}, false, true},
        {"always wrong", true, {"a", "b", "c", "d"}, TARRABEL_ERROR_PASSWORD, {1, 2, 3}, false, false},
        {"nobody to ask", false, {}, TARRABEL_ERROR_PASSWORD, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path out = temp.Path() / ("out-" + std::string(c.name));
        ScriptedHost host;
        host.passwords = c.answers;
        std::string output;
        // The host is passed only in cases that have one; nullptr means there is nobody to ask.
        EXPECT_EQ(arj.Run(Command("unarj32j", "x", archive, out), c.withHost ? host.Owner() : nullptr, &output), c.result)
            << output;
        EXPECT_EQ(host.passwordAttempts, c.attempts);
        std::map<std::string, std::string> expected;
        if (c.plainWritten) expected["plain.txt"] = Hashed("plain text\n");
        if (c.secretWritten) expected["secret.txt"] = Hashed("secret text\n");
        EXPECT_EQ(Snapshot(out), expected);
        // On every failure, the output must name the entry that could not be extracted.
        if (c.result != 0) {
            EXPECT_NE(output.find("secret.txt"), std::string::npos) << output;
        }
        EXPECT_TRUE(StagingLeftovers(out).empty());
    }

    // 秘密 as arj on Japanese Windows took it, CP932 bytes: the answer typed here
    // (UTF-8) is tried in that form too before asking again.
    fs::path kanji = temp.Path() / "kanji.arj";
    // The password is passed to arj as raw CP932 bytes, not UTF-8.
    RunToEnd("arj", {"a", "-y", "-g\x94\xe9\x96\xa7", kanji.string(), "kanji.txt"}, source.string());
    ScriptedHost host;
    host.passwords = {"秘密"};
    std::string output;
    EXPECT_EQ(arj.Run(Command("unarj32j", "x", kanji, temp.Path() / "kanji"), host.Owner(), &output), 0) << output;
    // A single attempt shows that the UTF-8 answer was retried in CP932 form without asking the
    // host again.
    EXPECT_EQ(host.passwordAttempts, std::vector<int>{1});
    EXPECT_EQ(ReadFile(temp.Path() / "kanji/kanji.txt"), "kanji\n");

    // The password never shows among arj's arguments, which any user can read
    // while it runs: an "arj" first on PATH writes down its arguments and runs the real one.
    fs::path wrapper = temp.Path() / "bin";
    fs::create_directories(wrapper);
    // The wrapper appends each argument on its own line to the "arguments" file and then hands the
    // same arguments to the real arj; FindProgram is called before PATH changes, so the exec names
    // the real program, not the wrapper.
    WriteFile(wrapper / "arj", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (temp.Path() / "arguments").string() +
                                   "\"\nexec " + component::FindProgram("arj") + " \"$@\"\n");
    // The wrapper must be executable to be found on PATH.
    fs::permissions(wrapper / "arj", fs::perms::owner_all);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (wrapper.string() + ":" + path).c_str(), 1);
    ScriptedHost watched;
    watched.passwords = {"wrong", "right"};
    EXPECT_EQ(arj.Run(Command("unarj32j", "x", archive, temp.Path() / "watched"), watched.Owner(), &output), 0)
        << output;
    // PATH is restored straight after the run, so later tests do not go through the wrapper.
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(ReadFile(temp.Path() / "watched/secret.txt"), "secret text\n");
    const std::string arguments = ReadFile(temp.Path() / "arguments");
    // The password switch goes to arj only as "-g?", and neither answer the host gave appears in
    // any argument.
    EXPECT_NE(arguments.find("-g?"), std::string::npos) << arguments;
    EXPECT_EQ(arguments.find("right"), std::string::npos) << arguments;
    EXPECT_EQ(arguments.find("wrong"), std::string::npos) << arguments;
}

// While arj runs, progress counts what it has written; it never goes back and ends at the whole.
TEST(ArjComponent, ProgressGrowsWhileTheProgramRunsAndEndsComplete) {
    TempFolder temp;
    // An 8 MiB buffer makes the extraction long enough that the host receives progress calls while
    // it runs.
    std::string big(8 << 20, '\0');
    // Each byte is derived from its index, so the data is not one repeated value.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    fs::path archive = MakeArj(temp.Path(), {{"big.bin", big}, {"small.txt", "small"}});
    ScriptedHost host;
    std::string output;
    EXPECT_EQ(LoadComponent("unarj32j").Run(Command("unarj32j", "x", archive, temp.Path() / "out"), host.Owner(), &output),
              0)
        << output;
    ASSERT_FALSE(host.progress.empty());
    uint64_t previous = 0;
    // Each progress record is (done, total, name); `done` must never fall and never pass `total`.
    for (const auto& [done, total, name] : host.progress) {
        EXPECT_GE(done, previous);
        EXPECT_LE(done, total);
        previous = done;
    }
    // The last `done` equals the archive's file size, so progress is measured in archive bytes,
    // not extracted bytes.
    EXPECT_EQ(std::get<0>(host.progress.back()), fs::file_size(archive));
    EXPECT_EQ(fs::file_size(temp.Path() / "out/big.bin"), big.size());
}

TEST(AceComponent, FixturesAreWhatUnaceReads) {
    TempFolder temp;
    // ACE fixtures store folder separators as backslashes.
    fs::path archive = WriteAce(temp.Path(), {{"a.txt", "hello\n"}, {"dir\\b.txt", "world\n"}});
    std::string listing = RunToEnd("unace", {"v", archive.string()});
    // unace itself shows the stored backslash as "/", and its listing counts both entries.
    EXPECT_NE(listing.find("dir/b.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("2 files"), std::string::npos) << listing;
    RunToEnd("unace", {"t", archive.string()});
    fs::create_directories(temp.Path() / "by-unace");
    // unace extracts into its working directory, so that folder is created first and the program
    // is run inside it.
    RunToEnd("unace", {"x", "-y", archive.string()}, (temp.Path() / "by-unace").string());
    EXPECT_EQ(Snapshot(temp.Path() / "by-unace"),
              (std::map<std::string, std::string>{{"a.txt", Hashed("hello\n")}, {"dir/b.txt", Hashed("world\n")}}));
    // A wrong data checksum is what unace reports as damage.
    fs::path bad = WriteAce(temp.Path() / "bad", {{"a.txt", "hello\n", 0x20, true}});
    // RunProgram is called directly, because a nonzero exit is expected here and RunToEnd would
    // fail the test.
    component::ProgramRun run = RunProgram(component::FindProgram("unace"), {"t", bad.string()}, "");
    EXPECT_NE(run.exitCode, 0) << run.output;
}

TEST(AceComponent, ExtractsNamesAsWindowsStoredThem) {
    TempFolder temp;
    fs::path archive = WriteAce(temp.Path(), {{"a.txt", "hello\n"},
                                              {"dir\\b.txt", "world\n"},
                                              {kSoFolderCp932 + "\\c.txt", "so\n"},
                                              {kJapaneseCp932, "cp932\n"}});
    const Component& ace = LoadComponent("unace32");
    EXPECT_EQ(ace.checkArchive(archive.c_str(), 0), 1);
    EXPECT_EQ(ace.getFileCount(archive.c_str()), 4);
    // Listing already converts names: the backslash becomes "/", CP932 becomes UTF-8, and the
    // trailing byte of ソ is not taken as a separator.
    EXPECT_EQ(Listed(ace, archive),
              (std::vector<std::string>{"a.txt 6", "dir/b.txt 6", "ソ/c.txt 3", "日本語.txt 6"}));
    std::string output;
    ASSERT_EQ(ace.Run(Command("unace32", "x -y0", archive, temp.Path() / "out"), nullptr, &output), 0) << output;
    std::map<std::string, std::string> expected = {{"a.txt", Hashed("hello\n")},
                                                   {"dir/b.txt", Hashed("world\n")},
                                                   {"ソ/c.txt", Hashed("so\n")},
                                                   {"日本語.txt", Hashed("cp932\n")}};
    EXPECT_EQ(Snapshot(temp.Path() / "out"), expected);
    ASSERT_EQ(ace.Run(Command("unace32", "e -y0", archive, temp.Path() / "flat"), nullptr, &output), 0) << output;
    // With "e", the nested c.txt lands at the top of the destination.
    EXPECT_EQ(Snapshot(temp.Path() / "flat").count("c.txt"), 1u);
    EXPECT_TRUE(StagingLeftovers(temp.Path()).empty());
}

TEST(AceComponent, AceTwoArchiveFailsWithItsReason) {
    TempFolder temp;
    // The version 20 fixture holds an ordinary stored entry, so the refusal comes from the version
    // alone.
    fs::path archive = WriteAce(temp.Path(), {{"a.txt", "hello\n"}}, 20);
    const Component& ace = LoadComponent("unace32");
    std::string output;
    EXPECT_EQ(ace.Run(Command("unace32", "x -y0", archive, temp.Path() / "out"), nullptr, &output),
              TARRABEL_ERROR_UNSUPPORTED);
    EXPECT_NE(output.find("ACE 2.0"), std::string::npos) << output;
    // The refusal comes before anything is written: not even the destination folder is created.
    EXPECT_FALSE(fs::exists(temp.Path() / "out"));
    // checkArchive also answers 0 for this archive.
    EXPECT_EQ(ace.checkArchive(archive.c_str(), 0), 0);
}

// unace 1.2 cannot decrypt and takes no password: such an entry is refused with
// that reason, what comes before it is extracted, and unace stops there.
TEST(AceComponent, PasswordEntriesAreRefusedWithTheirReasonAndTheRestBeforeThemKept) {
    TempFolder temp;
    AceFile secret{"secret.txt", "secret\n"};
    secret.encrypted = true;
    fs::path archive = WriteAce(temp.Path(), {{"plain.txt", "plain\n"}, secret, {"after.txt", "after\n"}});
    const Component& ace = LoadComponent("unace32");
    // Listing shows the encrypted entry with its size, since its header needs no decryption.
    EXPECT_EQ(Listed(ace, archive), (std::vector<std::string>{"plain.txt 6", "secret.txt 7", "after.txt 6"}));
    std::string output;
    EXPECT_EQ(ace.Run(Command("unace32", "x -y0", archive, temp.Path() / "out"), nullptr, &output),
              TARRABEL_ERROR_UNSUPPORTED);
    EXPECT_NE(output.find("secret.txt"), std::string::npos) << output;
    EXPECT_NE(output.find("unace"), std::string::npos) << output;
    // The output also names after.txt, the entry after the refused one, which never gets written.
    EXPECT_NE(output.find("after.txt"), std::string::npos) << output;
    // Only the entry before the encrypted one reaches the destination.
    EXPECT_EQ(Snapshot(temp.Path() / "out"), (std::map<std::string, std::string>{{"plain.txt", Hashed("plain\n")}}));
    EXPECT_TRUE(StagingLeftovers(temp.Path() / "out").empty());
}

// unacev2.so's own entry: the record names the entries and the destination.
TEST(AceComponent, AceExtractOfTheSecondLibrary) {
    TempFolder temp;
    fs::path archive = WriteAce(temp.Path(), {{"a.txt", "hello\n"}, {"dir\\b.txt", "world\n"}});
    // The library is loaded by path from the build's binary folder, with RTLD_LOCAL so its symbols
    // stay private to this handle.
    std::string path = std::string(TARRABEL_BIN_DIR) + "/unacev2.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto extract = reinterpret_cast<TarrabelAceExtractFn>(dlsym(handle, "ACEExtract"));
    ASSERT_NE(extract, nullptr);
    // The record holds pointers only: `folder` is a local of the lambda and outlives the extract
    // call that reads destinationFolder.
    auto run = [&](const char* list, const fs::path& destination, void* owner = nullptr, int replace = 0) {
        TarrabelAceExtract record{};
        record.owner = owner;
        record.replaceExisting = replace;
        // The source folder, exclude list and password are all set to empty strings, never left
        // null.
        record.sourceFolder = record.excludeList = record.password = "";
        record.fileList = list;
        std::string folder = destination.string();
        record.destinationFolder = folder.c_str();
        return extract(archive.c_str(), &record);
    };
    // "*.*" selects every entry, including the one inside dir.
    EXPECT_EQ(run("*.*", temp.Path() / "all"), 0);
    EXPECT_EQ(Snapshot(temp.Path() / "all"),
              (std::map<std::string, std::string>{{"a.txt", Hashed("hello\n")}, {"dir/b.txt", Hashed("world\n")}}));
    // A list naming one stored path, written with "/", extracts only that entry.
    EXPECT_EQ(run("dir/b.txt", temp.Path() / "one"), 0);
    EXPECT_EQ(Snapshot(temp.Path() / "one"), (std::map<std::string, std::string>{{"dir/b.txt", Hashed("world\n")}}));
    // With nobody to ask an existing file is kept; the owner is asked; or it is replaced as told.
    WriteFile(temp.Path() / "one" / "dir" / "b.txt", "mine");
    // With no owner and no replace flag, the existing file is kept and the call reports
    // NOT_REPLACED; the missing a.txt is still written.
    EXPECT_EQ(run("*.*", temp.Path() / "one"), TARRABEL_ERROR_NOT_REPLACED);
    EXPECT_EQ(ReadFile(temp.Path() / "one" / "dir" / "b.txt"), "mine");
    ScriptedHost host;
    host.overwriteAnswers = {TARRABEL_ANSWER_NO, TARRABEL_ANSWER_NO};
    EXPECT_EQ(run("*.*", temp.Path() / "one", host.Owner()), 0);
    // Both files now exist, so both are asked about, and declining them still returns 0.
    EXPECT_EQ(host.overwriteQuestions.size(), 2u);  // a.txt came with the previous call
    EXPECT_EQ(ReadFile(temp.Path() / "one" / "dir" / "b.txt"), "mine");
    // replaceExisting set to 1 overwrites without asking any owner.
    EXPECT_EQ(run("*.*", temp.Path() / "one", nullptr, 1), 0);
    EXPECT_EQ(ReadFile(temp.Path() / "one" / "dir" / "b.txt"), "world\n");
    dlclose(handle);
}

// ---------------------------------------------------------------------------
// Names that would leave the destination are refused before anything is
// written; what the program extracts of them never gets a final name.

struct ProgramSafetyCase {
    const char* name;
    const char* component;
    // `make` builds the hostile archive inside the given folder and returns its path; `inside` is
    // the exact snapshot the destination must end with.
    std::function<fs::path(const fs::path&)> make;
    std::map<std::string, std::string> inside;
};

// gtest prints a failing parameter through this overload, so a failure shows the case name instead
// of raw bytes.
void PrintTo(const ProgramSafetyCase& c, std::ostream* os) { *os << c.name; }

class ProgramSafety : public ::testing::TestWithParam<ProgramSafetyCase> {};

TEST_P(ProgramSafety, RefusedNamesAreNeverWritten) {
    const ProgramSafetyCase& c = GetParam();
    TempFolder temp;
    fs::path work = temp.Path() / "work";
    fs::create_directories(work);
    // escaped.txt sits beside the destination, where "../escaped.txt" from work/out would land, so
    // its unchanged "keep" shows nothing escaped.
    WriteFile(work / "escaped.txt", "keep");
    fs::path archive = c.make(temp.Path());
    std::string output;
    fs::path out = work / "out";
    // Each head replaces files without asking (-y- for arj, -y1 -o for ace), so the UNSAFE result
    // cannot come from an overwrite question.
    std::string head = std::string(c.component) == "unarj32j" ? "x -y-" : "x -y1 -o";
    EXPECT_EQ(LoadComponent(c.component).Run(Command(c.component, head, archive, out), nullptr, &output),
              TARRABEL_ERROR_UNSAFE)
        << output;
    EXPECT_EQ(ReadFile(work / "escaped.txt"), "keep");
    // Besides escaped.txt, only the destination may exist in work: no staging folder and no stray
    // file beside it.
    ExpectNothingBeside(work, {"escaped.txt", "out"});
    EXPECT_EQ(Snapshot(out), c.inside);
}

const ProgramSafetyCase kProgramSafetyCases[] = {
    {"ArjDotDot", "unarj32j",
     [](const fs::path& folder) {
         // "aa/escaped.txt" and "../escaped.txt" are both 14 bytes, as RenameInArj requires.
         fs::path a = MakeArj(folder, {{"good.txt", "good"}, {"aa/escaped.txt", "bad"}});
         RenameInArj(a, "aa/escaped.txt", "../escaped.txt");
         return a;
     },
     {{"good.txt", Hashed("good")}}},
    // arj itself turns this name into "escaped.txt"; it must not replace the safe entry of that name.
    {"ArjDotDotShadowingASafeName", "unarj32j",
     [](const fs::path& folder) {
         // The safe escaped.txt comes first, so the later hostile entry would overwrite it if
         // arj's rewritten name were accepted.
         fs::path a = MakeArj(folder, {{"escaped.txt", "good"}, {"aa/escaped.txt", "bad"}});
         RenameInArj(a, "aa/escaped.txt", "../escaped.txt");
         return a;
     },
     {{"escaped.txt", Hashed("good")}}},
    {"ArjAbsolute", "unarj32j",
     [](const fs::path& folder) {
         // "aaaa/b.txt" and "/tmp/b.txt" are both 10 bytes; the absolute name comes before the
         // good entry.
         fs::path a = MakeArj(folder, {{"aaaa/b.txt", "bad"}, {"good.txt", "good"}});
         RenameInArj(a, "aaaa/b.txt", "/tmp/b.txt");
         return a;
     },
     {{"good.txt", Hashed("good")}}},
    {"AceDotDot", "unace32",
     [](const fs::path& folder) {
         // ACE names are written directly by WriteAce, so no renaming is needed.
         return WriteAce(folder, {{"good.txt", "good"}, {"..\\escaped.txt", "bad"}});
     },
     {{"good.txt", Hashed("good")}}},
    {"AceDotDotDeeper", "unace32",
     [](const fs::path& folder) {
         // Inside the destination, "sub" then ".." returns to it, and the second ".." climbs to
         // work, one level above.
         return WriteAce(folder, {{"good.txt", "good"}, {"sub\\..\\..\\escaped.txt", "bad"}});
     },
     {{"good.txt", Hashed("good")}}},
};

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramSafety, ::testing::ValuesIn(kProgramSafetyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(ProgramComponents, DamagedArchiveWritesNothingUnderFinalNames) {
    TempFolder temp;
    // The data is stored uncompressed, so the text "second file" can be found in the archive bytes
    // and damaged.
    fs::path arj = MakeArj(temp.Path() / "arj", {{"a.txt", "first file\n"}, {"b.txt", "second file with text\n"}},
                           true);
    std::string bytes = ReadFile(arj);
    size_t at = bytes.find("second file");
    ASSERT_NE(at, std::string::npos);
    // Changing one data byte leaves b.txt's stored checksum wrong.
    bytes[at] = 'X';
    WriteFile(arj, bytes);
    // The fourth field set to true makes b.txt the damaged ACE entry, as in
    // FixturesAreWhatUnaceReads.
    fs::path ace = WriteAce(temp.Path() / "ace", {{"a.txt", "first\n"}, {"b.txt", "second\n", 0x20, true}});

    for (const auto& [component, archive, head] :
         {std::tuple{"unarj32j", arj, "x"}, std::tuple{"unace32", ace, "x -y0"}}) {
        SCOPED_TRACE(component);
        fs::path out = temp.Path() / (std::string(component) + "-out");
        std::string output;
        EXPECT_EQ(LoadComponent(component).Run(Command(component, head, archive, out), nullptr, &output),
                  TARRABEL_ERROR_DAMAGED)
            << output;
        // In both archives a.txt comes before the damage and is intact, yet it must not appear
        // either: nothing gets a final name when the archive is damaged.
        EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{}));
        EXPECT_TRUE(StagingLeftovers(out).empty());
    }
}

TEST(ProgramComponents, ExistingFilesAreReplacedOnlyAsAnswered) {
    TempFolder temp;
    fs::path arj = MakeArj(temp.Path() / "arj", {{"a.txt", "new a"}, {"b.txt", "new b"}});
    fs::path ace = WriteAce(temp.Path() / "ace", {{"a.txt", "new a"}, {"b.txt", "new b"}});
    struct Case {
        const char* component;
        fs::path archive;
        const char* head;
        // Replies are consumed in file order: a.txt is asked about first, then b.txt.
        std::vector<int> answers;  // empty with `noHost`: nobody to ask
        bool noHost;
        int result;
        const char* a;
        const char* b;
        size_t questions;
    };
    const Case cases[] = {
        {"unarj32j", arj, "x", {TARRABEL_ANSWER_YES, TARRABEL_ANSWER_NO}, false, 0, "new a", "old b", 2},
        {"unarj32j", arj, "x", {TARRABEL_ANSWER_YES_TO_ALL}, false, 0, "new a", "new b", 1},
        {"unarj32j", arj, "x", {}, true, TARRABEL_ERROR_NOT_REPLACED, "old a", "old b", 0},
        {"unarj32j", arj, "x -y-", {}, true, 0, "new a", "new b", 0},
        {"unarj32j", arj, "x", {TARRABEL_ANSWER_CANCEL}, false, TARRABEL_ERROR_CANCELLED, "old a", "old b", 1},
        {"unace32", ace, "x -y0", {TARRABEL_ANSWER_NO, TARRABEL_ANSWER_YES}, false, 0, "old a", "new b", 2},
        {"unace32", ace, "x -y0", {}, true, TARRABEL_ERROR_NOT_REPLACED, "old a", "old b", 0},
        {"unace32", ace, "x -y1 -o", {}, true, 0, "new a", "new b", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.component) + " " + c.head + " answers " + std::to_string(c.answers.size()));
        fs::path out = temp.Path() / "out";
        // The destination is rebuilt before each case, so every case starts from the two old
        // files.
        fs::remove_all(out);
        fs::create_directories(out);
        WriteFile(out / "a.txt", "old a");
        WriteFile(out / "b.txt", "old b");
        ScriptedHost host;
        host.overwriteAnswers.assign(c.answers.begin(), c.answers.end());
        std::string output;
        EXPECT_EQ(LoadComponent(c.component).Run(Command(c.component, c.head, c.archive, out),
                                                 c.noHost ? nullptr : host.Owner(), &output),
                  c.result)
            << output;
        EXPECT_EQ(ReadFile(out / "a.txt"), c.a);
        EXPECT_EQ(ReadFile(out / "b.txt"), c.b);
        // Cases without a host must record zero questions, because the host was never passed.
        EXPECT_EQ(host.overwriteQuestions.size(), c.questions);
        EXPECT_TRUE(StagingLeftovers(out).empty());
    }
}

TEST(ProgramComponents, CancelWhileTheProgramRunsKeepsNothing) {
    TempFolder temp;
    fs::path arj = MakeArj(temp.Path() / "arj", {{"a.txt", "a"}, {"b.txt", "b"}});
    fs::path ace = WriteAce(temp.Path() / "ace", {{"a.txt", "a"}, {"b.txt", "b"}});
    for (const auto& [component, archive, head] :
         {std::tuple{"unarj32j", arj, "x"}, std::tuple{"unace32", ace, "x -y0"}}) {
        SCOPED_TRACE(component);
        fs::path out = temp.Path() / (std::string(component) + "-out");
        ScriptedHost host;
        // The host is set to cancel at its first progress call, so even two one-byte entries must
        // leave the destination empty.
        host.cancelProgressAtCall = 1;
        std::string output;
        EXPECT_EQ(LoadComponent(component).Run(Command(component, head, archive, out), host.Owner(), &output),
                  TARRABEL_ERROR_CANCELLED)
            << output;
        EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{}));
    }
}

TEST(ProgramComponents, AcceptExactlyTheirCommands) {
    TempFolder temp;
    fs::path arj = MakeArj(temp.Path() / "arj", {{"a.txt", "a"}});
    fs::path ace = WriteAce(temp.Path() / "ace", {{"a.txt", "a"}});
    struct Case {
        const char* component;
        // A reference is safe here because `arj` and `ace` outlive the array.
        const fs::path& archive;
        const char* head;
        int result;
    };
    // arj accepts only x or e, alone or with -y-; unace accepts only x or e with -y0 or -y1 -o; a
    // bare -y and any other command are refused.
    const Case cases[] = {
        {"unarj32j", arj, "x", 0},          {"unarj32j", arj, "e", 0},
        {"unarj32j", arj, "x -y-", 0},      {"unarj32j", arj, "e -y-", 0},
        {"unarj32j", arj, "x -y", TARRABEL_ERROR_COMMAND},
        {"unarj32j", arj, "a", TARRABEL_ERROR_COMMAND},
        {"unace32", ace, "x -y0", 0},       {"unace32", ace, "e -y0", 0},
        {"unace32", ace, "x -y1 -o", 0},    {"unace32", ace, "e -y1 -o", 0},
        {"unace32", ace, "x -y", TARRABEL_ERROR_COMMAND},
        {"unace32", ace, "t -y0", TARRABEL_ERROR_COMMAND},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.component) + " " + c.head);
        // Each case gets its own destination, so a refused command cannot pass on a file an
        // earlier case wrote.
        fs::path out = temp.Path() / ("out" + std::to_string(++n));
        std::string output;
        EXPECT_EQ(LoadComponent(c.component).Run(Command(c.component, c.head, c.archive, out), nullptr, &output),
                  c.result)
            << output;
        // a.txt exists exactly when the command was accepted, so a refused command writes nothing.
        EXPECT_EQ(fs::exists(out / "a.txt"), c.result == 0);
    }
}

}  // namespace
}  // namespace tarrabel::testing
