// How a command behaves around the data: questions before replacing files,
// passwords, progress and cancelling, commands it does not know, and damaged input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ComponentTestSupport.h"

namespace tarrabel::testing {
namespace {

namespace fs = std::filesystem;

// Hashed matches the form of Snapshot's and ExpectedCorpus's values: the byte count, a space, then
// the SHA-256 hex. For example, "old" becomes "3 " followed by 64 hex digits.
std::string Hashed(const std::string& content) { return std::to_string(content.size()) + " " + Sha256Hex(content); }

// lha-header0.lzh holds file1 and file2 (among others); both already exist as "old".
TEST(Overwrite, FollowsTheAnswers) {
    // Each case gives the switches, whether an owner host is passed, the scripted answers in
    // order, the expected result, the count of overwrite questions, and which of the two files
    // should end up replaced.
    struct Case {
        const char* name;
        const char* switches;
        bool withHost;
        std::vector<int> answers;
        int result;
        size_t questions;
        bool file1Replaced, file2Replaced;
    };
    // "yes to all" needs only one question for both files, and "cancel" stops after the first.
    // With no host nobody can be asked, so nothing is replaced and the result is
    // TARRABEL_ERROR_NOT_REPLACED. "-c1 -m1 -y1" replaces without asking.
    const std::vector<Case> cases = {
        {"yes then no", "x -c0 -m0 -jf0", true, {TARRABEL_ANSWER_YES, TARRABEL_ANSWER_NO}, 0, 2, true, false},
        {"yes to all", "x -c0 -m0 -jf0", true, {TARRABEL_ANSWER_YES_TO_ALL}, 0, 1, true, true},
        {"cancel", "x -c0 -m0 -jf0", true, {TARRABEL_ANSWER_CANCEL}, TARRABEL_ERROR_CANCELLED, 1, false, false},
        {"nobody to ask", "x -c0 -m0 -jf0", false, {}, TARRABEL_ERROR_NOT_REPLACED, 0, false, false},
        {"no confirmation", "x -c1 -m1 -y1 -jf0", true, {}, 0, 0, true, true},
        // The viewer's form: -c0 asks even with the -y that follows the names.
        {"viewer asks", "x -c0 -m0  {ARC} {DEST} file1 -y -jf0", true, {TARRABEL_ANSWER_NO}, 0, 1, false, false},
    };
    const auto& expected = ExpectedCorpus().at("lha-header0.lzh").entries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        fs::path out = temp.Path() / "out";
        fs::create_directories(out);
        WriteFile(out / "file1", "old");
        WriteFile(out / "file2", "old");
        // When the switches hold "{ARC} {DEST}", those 12 characters are replaced in place, so the
        // names land between the switches. For example, "x -c0 -m0  {ARC} {DEST} file1 -y -jf0"
        // keeps file1 and -y after the quoted archive and destination. Otherwise the two names are
        // appended at the end.
        std::string command = c.switches;
        std::string tail = Quoted(CorpusPath("lha-header0.lzh")) + " " + Quoted(out.string() + "/");
        if (command.find("{ARC}") != std::string::npos) {
            command.replace(command.find("{ARC} {DEST}"), 12, tail);
        } else {
            command += " " + tail;
        }
        ScriptedHost host;
        // Confirm takes answers from the front of this queue and answers NO once it runs out.
        host.overwriteAnswers.assign(c.answers.begin(), c.answers.end());
        std::string output;
        // withHost false passes a null owner, so the component has no host to call back.
        EXPECT_EQ(LoadComponent("unlha32").Run(command, c.withHost ? host.Owner() : nullptr, &output), c.result)
            << output;
        EXPECT_EQ(host.overwriteQuestions.size(), c.questions);
        // The first question must concern file1, so the archive is expected to reach file1 before
        // file2.
        if (!host.overwriteQuestions.empty()) {
            EXPECT_EQ(host.overwriteQuestions[0], (out / "file1").string());
        }
        auto snapshot = Snapshot(out);
        // A replaced file must hash like the corpus entry, and a kept one must still be "old".
        EXPECT_EQ(snapshot["file1"], c.file1Replaced ? expected.at("file1") : Hashed("old"));
        EXPECT_EQ(snapshot["file2"], c.file2Replaced ? expected.at("file2") : Hashed("old"));
        // No ".tarrabel-" working file may remain, even after a cancel or a refusal.
        EXPECT_TRUE(TemporaryLeftovers(temp.Path()).empty());
    }
}

// A file kept for want of a host does not stop the rest of the archive.
TEST(Overwrite, KeptFileDoesNotStopOtherEntries) {
    // Run gets only the command here, so the overwrite of "empty" cannot be asked about.
    TempFolder temp;
    fs::path out = temp.Path() / "out";
    fs::create_directories(out);
    WriteFile(out / "empty", "old");
    std::string command = "-x " + Quoted(CorpusPath("cab-basic.cab")) + " " + Quoted(out.string() + "/");
    EXPECT_EQ(LoadComponent("cab32").Run(command), TARRABEL_ERROR_NOT_REPLACED);
    auto expected = ExpectedCorpus().at("cab-basic.cab").entries;
    // Every other entry must still match the corpus, and only "empty" keeps its old content.
    expected["empty"] = Hashed("old");
    EXPECT_EQ(Snapshot(out), expected);
}

// passwordAttempts records the attempt number the component passes with each request, so {1, 2}
// means a second request numbered 2.
TEST(Password, AsksUntilRightOrGivenUp) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        int result;
        std::vector<int> attempts;
    };
    // std::nullopt makes the Password callback return 0, which the cases expect to end in
    // TARRABEL_ERROR_PASSWORD.
    const std::vector<Case> cases = {
        {"right at once", {"12345678"}, 0, {1}},
        {"wrong then right", {"wrong", "12345678"}, 0, {1, 2}},
        // Passes the archive's one-byte password check; only the data shows it is wrong.
        {"wrong past the check then right", {"guess164", "12345678"}, 0, {1, 2}},
        {"given up", {std::nullopt}, TARRABEL_ERROR_PASSWORD, {1}},
        {"wrong then given up", {"wrong", std::nullopt}, TARRABEL_ERROR_PASSWORD, {1, 2}},
    };
    const auto& expected = ExpectedCorpus().at("zip-encrypted-12345678.zip").entries;
    // The same cases run against two components, each given its own switch syntax for
    // extract-and-overwrite.
    for (const char* component : {"unzip32", "7-zip32"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(component) + ": " + c.name);
            TempFolder temp;
            fs::path out = temp.Path() / "out";
            ScriptedHost host;
            host.passwords.assign(c.answers.begin(), c.answers.end());
            std::string command = std::string(component == std::string("unzip32") ? "-x -o " : "x -y ") +
                                  Quoted(CorpusPath("zip-encrypted-12345678.zip")) + " " + Quoted(out.string() + "/");
            std::string output;
            EXPECT_EQ(LoadComponent(component).Run(command, host.Owner(), &output), c.result) << output;
            // Both entries share the password: one right answer serves them both.
            EXPECT_EQ(host.passwordAttempts, c.attempts);
            // On failure, the out folder must hold nothing at all, not even a partial file.
            if (c.result == 0) {
                EXPECT_EQ(Snapshot(out), expected);
            } else {
                EXPECT_TRUE(Snapshot(out).empty());
            }
            EXPECT_TRUE(TemporaryLeftovers(temp.Path()).empty());
        }
    }
}

TEST(Password, AesEncryptedEntries) {
    TempFolder temp;
    // libarchive's "zip:encryption=aes256" option and the passphrase make both entries
    // AES-encrypted with "s3cret".
    WriteTestArchive(temp.Path() / "aes.zip", "zip", "", {{"a.txt", 'f', "alpha"}, {"d/b.txt", 'f', "beta"}},
                     "zip:encryption=aes256", "s3cret");
    std::string command = "-x -o " + Quoted(temp.Str() + "/aes.zip") + " " + Quoted(temp.Str() + "/out/");
    {
        ScriptedHost host;
        host.passwords = {"nope", "s3cret"};
        EXPECT_EQ(LoadComponent("unzip32").Run(command, host.Owner()), 0);
        // The wrong first answer costs one extra attempt, and the right one then serves both
        // entries.
        EXPECT_EQ(host.passwordAttempts, (std::vector<int>{1, 2}));
        EXPECT_EQ(Snapshot(temp.Path() / "out"),
                  (std::map<std::string, std::string>{{"a.txt", Hashed("alpha")}, {"d/b.txt", Hashed("beta")}}));
    }
    // Clearing the output lets the second block start from an empty destination.
    fs::remove_all(temp.Path() / "out");
    {
        ScriptedHost host;
        // One wrong answer is followed by giving up.
        host.passwords = {"nope", std::nullopt};
        EXPECT_EQ(LoadComponent("unzip32").Run(command, host.Owner()), TARRABEL_ERROR_PASSWORD);
        // Only the folder made for d/b.txt may remain.
        EXPECT_EQ(Snapshot(temp.Path() / "out"), (std::map<std::string, std::string>{{"d/", "dir"}}));
        EXPECT_TRUE(TemporaryLeftovers(temp.Path()).empty());
    }
}

TEST(Password, WithoutHostEncryptedEntriesFail) {
    TempFolder temp;
    std::string command =
        "-x -o " + Quoted(CorpusPath("zip-encrypted-12345678.zip")) + " " + Quoted(temp.Str() + "/out/");
    // Without a host no password can be asked for, so both entries fail and the out folder stays
    // empty.
    EXPECT_EQ(LoadComponent("unzip32").Run(command), TARRABEL_ERROR_PASSWORD);
    EXPECT_TRUE(Snapshot(temp.Path() / "out").empty());
}

TEST(Progress, ReportsArchiveBytesAndCancels) {
    std::string archive = CorpusPath("rar5-multiple.rar");
    // Progress is expected in bytes of the archive file itself, so every report's total must equal
    // this size.
    uint64_t size = fs::file_size(archive);
    {
        TempFolder temp;
        ScriptedHost host;
        std::string command = "-x -y " + Quoted(archive) + " " + Quoted(temp.Str() + "/out/");
        EXPECT_EQ(LoadComponent("unrar32").Run(command, host.Owner()), 0);
        ASSERT_EQ(host.progress.size(), 4u);  // one report per file of this small archive
        for (const auto& [done, total, entry] : host.progress) {
            EXPECT_EQ(total, size);
            EXPECT_LE(done, total);
            EXPECT_FALSE(entry.empty());
        }
    }
    {
        TempFolder temp;
        ScriptedHost host;
        // Progress returns nonzero on its second report, when progress.size() reaches 2, so the
        // component should stop after one file.
        host.cancelProgressAtCall = 2;
        std::string command = "-x -y " + Quoted(archive) + " " + Quoted(temp.Str() + "/out/");
        EXPECT_EQ(LoadComponent("unrar32").Run(command, host.Owner()), TARRABEL_ERROR_CANCELLED);
        EXPECT_EQ(Snapshot(temp.Path() / "out").size(), 1u);  // the file before the cancel
        EXPECT_TRUE(TemporaryLeftovers(temp.Path()).empty());
    }
}

// Walking a compressed stream reads all of it: the owner hears how far it got and can stop it.
TEST(Progress, WalksReportReadingAndCanBeCancelled) {
    TempFolder temp;
    std::string data;
    // These are pseudo-random bytes from a linear congruential step, keeping the top byte of each
    // state. 3u << 20 is 3145728 bytes, enough for several progress reports while one.bin is
    // skipped.
    for (uint32_t x = 1; data.size() < 3u << 20;) {  // 3 MiB that gzip cannot shrink much
        x = x * 1664525u + 1013904223u;
        data.push_back(static_cast<char>(x >> 24));
    }
    fs::path archive = temp.Path() / "big.tar.gz";
    WriteTestArchive(archive, "ustar", "gzip", {{"one.bin", 'f', data}, {"two.bin", 'f', "x"}});
    const Component& tar = LoadComponent("tar32");
    // A cancelAt of 0 never cancels, because Progress checks for nonzero. A cancelAt of 1 cancels
    // at the very first report.
    for (int cancelAt : {0, 1}) {
        SCOPED_TRACE(cancelAt);
        ScriptedHost host;
        host.cancelProgressAtCall = cancelAt;
        // This drives the listing interface (openArchive, findFirst, findNext, closeArchive)
        // instead of Run, so progress comes from walking the archive alone.
        void* walk = tar.openArchive(host.Owner(), archive.c_str(), TARRABEL_OPEN_MODE_DEFAULT);
        ASSERT_NE(walk, nullptr);
        IndividualInfo info{};
        // Entries are counted while findFirst and then findNext return 0. The last answer is kept
        // to see whether the walk ended or was stopped.
        int entries = 0, answer = tar.findFirst(walk, "*", &info);
        for (; answer == 0; answer = tar.findNext(walk, &info)) ++entries;
        tar.closeArchive(walk);
        ASSERT_FALSE(host.progress.empty());
        // The first report's total must be the compressed file's size, not the 3 MiB of data
        // inside.
        EXPECT_EQ(std::get<1>(host.progress.front()), fs::file_size(archive));
        if (cancelAt) {
            EXPECT_EQ(entries, 1);  // stopped while skipping the first entry's data
            EXPECT_NE(answer, TARRABEL_FIND_END);
        } else {
            EXPECT_EQ(entries, 2);
            EXPECT_EQ(answer, TARRABEL_FIND_END);
        }
    }
}

// Commands outside a component's language fail before anything is touched.
TEST(Commands, UnknownOnesTouchNothing) {
    // Each pattern falls outside its component's command set. The set includes an add or delete
    // for extract-only components, an unknown switch value, a missing destination, and an empty
    // command for tar32.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"unlha32", "a {ARC} {DEST}"},
        {"unlha32", "x -q {ARC} {DEST}"},
        {"unlha32", "x {ARC}"},
        {"unzip32", "{ARC} {DEST}"},
        {"unzip32", "-x -d {ARC} {DEST}"},
        {"cab32", "-a {ARC} {DEST}"},
        {"unrar32", "-x -e {ARC} {DEST}"},
        {"unrar32", "d {ARC} {DEST}"},
        {"7-zip32", "a -y {ARC} {DEST}"},

        {"tar32", "-cvf {ARC} {DEST}"},
        {"tar32", "-x --use-directory=2 {ARC} {DEST}"},
        {"tar32", ""},
    };
    for (const auto& [component, pattern] : cases) {
        SCOPED_TRACE(component + ": " + pattern);
        TempFolder temp;
        fs::path archive = temp.Path() / "a.bin";
        fs::copy_file(CorpusPath("tar-gzip.tgz"), archive);
        auto before = fs::last_write_time(archive);
        std::string command = pattern;
        // "{ARC}" is 5 characters and "{DEST}" is 6, and each is replaced only where it appears.
        if (auto at = command.find("{ARC}"); at != std::string::npos) command.replace(at, 5, Quoted(archive.string()));
        if (auto at = command.find("{DEST}"); at != std::string::npos)
            command.replace(at, 6, Quoted(temp.Str() + "/out/"));
        // The command must be refused with TARRABEL_ERROR_COMMAND, without making the out folder
        // or changing the archive's time or size.
        EXPECT_EQ(LoadComponent(component).Run(command), TARRABEL_ERROR_COMMAND);
        EXPECT_FALSE(fs::exists(temp.Path() / "out"));
        EXPECT_EQ(fs::last_write_time(archive), before);
        EXPECT_EQ(fs::file_size(archive), fs::file_size(CorpusPath("tar-gzip.tgz")));
    }
}

// Editing commands touch only archives of the component's own formats.
TEST(Commands, EditingOtherFormatsTouchesNothing) {
    // The archive is a gzipped tar renamed to .bin. Deleting from it or adding to it with the 7z
    // or ZIP writers must fail at open.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"7-zip32", "d {ARC} file1"},
        {"7-zip32", "a -t7z {ARC} {FILE}"},
        {"zip32j", "-d {ARC} file1"},
        {"zip32j", "-6 {ARC} {FILE}"},
    };
    for (const auto& [component, pattern] : cases) {
        SCOPED_TRACE(component + ": " + pattern);
        TempFolder temp;
        fs::path archive = temp.Path() / "a.bin";
        fs::copy_file(CorpusPath("tar-gzip.tgz"), archive);
        WriteFile(temp.Path() / "file1", "new");
        auto before = fs::last_write_time(archive);
        std::string command = pattern;
        if (auto at = command.find("{ARC}"); at != std::string::npos) command.replace(at, 5, Quoted(archive.string()));
        if (auto at = command.find("{FILE}"); at != std::string::npos)
            command.replace(at, 6, Quoted((temp.Path() / "file1").string()));
        EXPECT_EQ(LoadComponent(component).Run(command), TARRABEL_ERROR_OPEN);
        EXPECT_EQ(fs::last_write_time(archive), before);
        // The archive is compared byte for byte with the corpus copy, not just by time.
        EXPECT_EQ(ReadFile(archive), ReadFile(CorpusPath("tar-gzip.tgz")));
    }
}

// Truncated archives and garbage: a failure, and whatever was written is whole.
TEST(DamagedInput, FailsCleanly) {
    // Each corpus archive is paired with the component that reads it.
    const std::vector<std::pair<std::string, std::string>> archives = {
        {"lha-header1.lzh", "unlha32"}, {"zip-basic.zip", "unzip32"},     {"cab-basic.cab", "cab32"},
        {"rar4-basic.rar", "unrar32"},  {"rar5-multiple.rar", "unrar32"}, {"7z-lzma2.7z", "7-zip32"},
        {"tar-bzip2.tbz", "tar32"},     {"tar-compress.tar.Z", "tar32"}};
    for (const auto& [name, component] : archives) {
        const auto& expected = ExpectedCorpus().at(name).entries;
        std::string data = ReadFile(CorpusPath(name));
        // There are three cut points: two thirds, one third, and 10 bytes. For example, a
        // 3000-byte archive is tried at 2000, 1000 and 10 bytes.
        for (size_t keep : {data.size() * 2 / 3, data.size() / 3, size_t{10}}) {
            SCOPED_TRACE(name + " cut to " + std::to_string(keep));
            TempFolder temp;
            fs::path archive = temp.Path() / name;
            WriteFile(archive, data.substr(0, keep));
            std::string command = ExtractCommand(component, archive.string(), temp.Str() + "/out");
            EXPECT_NE(LoadComponent(component).Run(command), 0);
            // Any file written must equal its corpus entry in size and hash, and a name not in the
            // corpus fails the check.
            for (const auto& [path, value] : Snapshot(temp.Path() / "out")) {
                if (value == "dir") continue;  // a folder made for a file that then failed
                auto it = expected.find(path);
                EXPECT_TRUE(it != expected.end() && it->second == value) << "incomplete " << path;
            }
            EXPECT_TRUE(TemporaryLeftovers(temp.Path()).empty());
        }
    }
    for (const char* component : {"unlha32", "unzip32", "cab32", "unrar32", "7-zip32", "tar32"}) {
        SCOPED_TRACE(component);
        TempFolder temp;
        std::string garbage;
        // This is a fixed 5000-byte pattern, so the garbage is the same on every run.
        for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 7919) % 251);
        fs::path archive = temp.Path() / "garbage.archive";
        WriteFile(archive, garbage);
        // unlha32 and 7-zip32 take bare command letters, while the rest take dash switches, as in
        // ExtractCommand.
        std::string command = std::string(component) == "unlha32" || std::string(component) == "7-zip32" ? "x " : "-x ";
        command += Quoted(archive.string()) + " " + Quoted(temp.Str() + "/out/");
        // Garbage must be refused at open, before any out folder is made.
        EXPECT_EQ(LoadComponent(component).Run(command), TARRABEL_ERROR_OPEN);
        EXPECT_FALSE(fs::exists(temp.Path() / "out"));
    }
}

// A lone compressed file extracts to the archive's name without its extension.
TEST(SingleCompressedFile, ExtractsUnderTheArchiveName) {
    TempFolder temp;
    // "raw" writes a gzip stream with no tar inside, holding only the text.
    WriteTestArchive(temp.Path() / "notes.txt.gz", "raw", "gzip", {{"data", 'f', "some notes\n"}});
    WriteTestArchive(temp.Path() / "bundle.tar.xz", "ustar", "xz", {{"a/b.txt", 'f', "inside"}});
    const Component& tar = LoadComponent("tar32");
    // checkArchive is expected to accept the gzip-wrapped raw data as a tar32 file.
    EXPECT_EQ(tar.checkArchive((temp.Str() + "/notes.txt.gz").c_str(), 0), 1);
    std::string out = temp.Str() + "/out";
    EXPECT_EQ(tar.Run("-x --use-directory=1 " + Quoted(temp.Str() + "/notes.txt.gz") + " " + Quoted(out + "/")), 0);
    EXPECT_EQ(tar.Run("-x --use-directory=1 " + Quoted(temp.Str() + "/bundle.tar.xz") + " " + Quoted(out + "/")), 0);
    // notes.txt.gz yields "notes.txt", while bundle.tar.xz yields its tar entry with its folder.
    EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{{"notes.txt", Hashed("some notes\n")},
                                                                 {"a/b.txt", Hashed("inside")}}));
    // Not compressed and not tar: not a tar32 file.
    WriteFile(temp.Path() / "plain.gz", "just text");
    // The ".gz" name alone is not enough, because the content is plain text.
    EXPECT_EQ(tar.checkArchive((temp.Str() + "/plain.gz").c_str(), 0), 0);
}

// Mode 04775 under umask 022 gives 04755, and dropping the set-user-id bit leaves 0755.
TEST(Permissions, FollowTheEntryWithinTheUmask) {
    TempFolder temp;
    // A set-user-id bit in the archive must never reach the disk.
    WriteTestArchive(temp.Path() / "modes.tar", "ustar", "", {{"run.sh", 'f', "#!/bin/sh\n", 04775}});
    std::string out = temp.Str() + "/out";
    mode_t old = umask(022);
    EXPECT_EQ(LoadComponent("tar32").Run("-x " + Quoted(temp.Str() + "/modes.tar") + " " + Quoted(out + "/")), 0);
    // The umask is process-wide, so it is restored at once for the tests that follow.
    umask(old);
    struct stat st;
    ASSERT_EQ(stat((out + "/run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // WriteTestArchive stamps every entry with mtime 1300000000, which must carry through to the
    // file.
    EXPECT_EQ(st.st_mtime, 1300000000);
}

}  // namespace
}  // namespace tarrabel::testing
