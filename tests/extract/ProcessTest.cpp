// The programs as a user starts them: the console front end and the drag-and-drop mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/TempDir.h"
#include "support/CabinetSetWriter.h"
#include "support/FailingArchives.h"
#include "support/RarVolumeWriter.h"

using tarrabel::testing::ReadFile;
using tarrabel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kCorpus = TARRABEL_CORPUS_DIR;
const std::string kBin = TARRABEL_BIN_DIR;

struct Outcome {
    int exitCode;
    std::string output;  // standard error and output together
};

// Runs a shell command line with the program folder of `home`, no terminal and no input.
Outcome RunProgram(const TempDir& home, const std::string& commandLine) {
    std::string cmd = "cd '" + home.path() + "' && TARRABEL_HOME='" + home.path() +
                      "/home' QT_QPA_PLATFORM=offscreen " + commandLine + " </dev/null 2>&1";
    Outcome o{};
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.output.append(buf, n);
    int status = ::pclose(p);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

std::string CopyIn(const TempDir& dir, const std::string& name) {
    fs::create_directories(dir / "in");
    fs::copy_file(kCorpus + "/" + name, dir / "in/" + name);
    return dir / "in/" + name;
}

TEST(ConsoleFrontEnd, ExtractsEverythingAndSaysSoInItsExitStatus) {
    TempDir dir;
    fs::create_directories(dir / "home");
    CopyIn(dir, "lha-cp932-names.lzh");
    CopyIn(dir, "tar-bzip2.tbz");
    Outcome o = RunProgram(dir, kBin + "/tarrabel x in/lha-cp932-names.lzh in/tar-bzip2.tbz");
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_TRUE(fs::exists(dir / "in/lha-cp932-names/表.txt"));
    EXPECT_TRUE(fs::exists(dir / "in/tar-bzip2/d1/f3"));
    EXPECT_NE(o.output.find("2個のファイルを解凍完了！"), std::string::npos) << o.output;
}

TEST(ConsoleFrontEnd, IntoAFolderWithFailuresAndQuestions) {
    TempDir dir;
    fs::create_directories(dir / "home");
    CopyIn(dir, "zip-basic.zip");
    CopyIn(dir, "zip-malformed.zip");
    // Without --yes and without a terminal the pre-scan's question is answered no.
    Outcome no = RunProgram(dir, kBin + "/tarrabel x --to out in/zip-basic.zip in/zip-malformed.zip");
    EXPECT_EQ(no.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "out/zip-basic"));
    EXPECT_NE(no.output.find("解凍を続行しますか？"), std::string::npos) << no.output;
    // --yes goes on with the good one; the run still reports the failure.
    Outcome yes = RunProgram(dir, kBin + "/tarrabel x --to out --yes in/zip-basic.zip in/zip-malformed.zip");
    EXPECT_EQ(yes.exitCode, 1) << yes.output;
    EXPECT_TRUE(fs::is_directory(dir / "out/zip-basic/mno"));
    EXPECT_NE(ReadFile(dir / "home/Log.txt").find("zip-malformed.zip"), std::string::npos);
}

TEST(ConsoleFrontEnd, PrintsEachFailedArchiveWithItsReasonOnce) {
    TempDir dir;
    dir.Write("home/KespArc.ini", "[GENERAL]\nPreScan=1\n");  // every archive reaches its component
    CopyIn(dir, "zip-basic.zip");
    tarrabel::testing::DamageMiddle(CopyIn(dir, "7z-lzma2.7z"));
    CopyIn(dir, "zip-encrypted-12345678.zip");
    dir.Write("in/unsafe.tar", tarrabel::testing::TarWithOneFile("../../escaped.txt", "x"));
    Outcome o = RunProgram(dir, kBin + "/tarrabel x --to out in/zip-basic.zip in/7z-lzma2.7z "
                                       "in/zip-encrypted-12345678.zip in/unsafe.tar");
    EXPECT_EQ(o.exitCode, 1) << o.output;
    for (const char* line : {"7z-lzma2.7z : 書庫が壊れています",
                             "zip-encrypted-12345678.zip : パスワードが違うか、入力されませんでした",
                             "unsafe.tar : 解凍先の外に書き出そうとする危険なファイルを拒否しました"}) {
        const size_t at = o.output.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << o.output;
        EXPECT_EQ(o.output.find(line, at + 1), std::string::npos) << "printed twice: " << line;
    }
    const std::string log = ReadFile(dir / "home/Log.txt");
    EXPECT_NE(log.find("unsafe.tar : 解凍先の外に"), std::string::npos) << log;
}

TEST(ConsoleFrontEnd, UsageErrors) {
    TempDir dir;
    for (const char* args : {"", "x", "frobnicate a.zip", "x --yes --no a.zip", "x --to", "x --bogus a.zip"}) {
        SCOPED_TRACE(args);
        Outcome o = RunProgram(dir, kBin + "/tarrabel " + args);
        EXPECT_EQ(o.exitCode, 2) << o.output;
        EXPECT_NE(o.output.find("Usage"), std::string::npos);
    }
    Outcome help = RunProgram(dir, kBin + "/tarrabel --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("使い方"), std::string::npos);
}

// A name that would clear the screen, set the window title and ring the bell if printed raw.
const std::string kHostileName = "\x1b]0;pwned\x07\x1b[2J\xc2\x9b""31mevil.txt";

bool HasTerminalControls(const std::string& text) {
    // The console's own progress line uses only "\r" and "ESC[K".
    std::string rest;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\x1b[K") == 0) {
            i += 2;
            continue;
        }
        rest += text[i];
    }
    for (unsigned char c : rest)
        if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7f) return true;
    return rest.find("\xc2\x9b") != std::string::npos;
}

TEST(ConsoleFrontEnd, NamesFromTheArchiveCannotControlTheTerminal) {
    TempDir dir;
    fs::create_directories(dir / "home");
    // Asks before overwriting, so the second run prints the entry's name in its question.
    std::ofstream(dir / "home/KespArc.ini") << "[EXTRACT_NORMAL]\nOverWrite=1\n[GENERAL]\nPreScan=1\n";
    dir.Write("made/" + kHostileName, "payload");
    ASSERT_EQ(std::system(("cd '" + dir / "made" + "' && zip -q ../in.zip ./*").c_str()), 0);
    Outcome first = RunProgram(dir, kBin + "/tarrabel x --to out in.zip");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_TRUE(fs::exists(dir / ("out/" + kHostileName)));
    Outcome again = RunProgram(dir, kBin + "/tarrabel x --to out --no in.zip");
    EXPECT_NE(again.output.find("\\x1B]0;pwned\\x07"), std::string::npos) << again.output;
    EXPECT_FALSE(HasTerminalControls(again.output)) << again.output;
    // On a terminal the progress line shows the name as it goes.
    if (::access("/usr/bin/script", X_OK) == 0) {
        fs::remove_all(dir / "out");
        Outcome shown = RunProgram(dir, "script -qec '" + kBin + "/tarrabel x --to out in.zip' /dev/null");
        EXPECT_NE(shown.output.find("evil.txt"), std::string::npos) << shown.output;
        EXPECT_FALSE(HasTerminalControls(shown.output)) << shown.output;
    }
}

// Hidden temporary files the components write entries into before they get their names.
std::vector<std::string> PartFiles(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) found.push_back(it->path());
    }
    return found;
}

// Sends `signal` to `pid` as soon as a partial file appears in `folder` (within 30 s), then
// waits for the process; false when the process ended first or no partial file came.
bool SignalOnceAPartFileAppears(pid_t pid, const std::string& folder, int signal, int& status) {
    for (int i = 0; i < 6000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
        if (!PartFiles(folder).empty()) {
            ::kill(pid, signal);
            ::waitpid(pid, &status, 0);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(Signals, StopTheProgramsCleanlyWithoutLeavingTemporaryFiles) {
    TempDir dir;
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home/KespArc.ini") << "[DDMODE]\nExtractMode=1\n[GENERAL]\nEndNotice=1\n";
    // Small to keep, long to write: the signal arrives while the entry is being written.
    // (Text, not zeros: a stream of zeros reads as an empty tar.)
    ASSERT_EQ(std::system(("yes 'a line of text' | head -c 600000000 | gzip -1 > '" + dir / "big.gz" + "'").c_str()), 0);
    struct Case {
        const char* program;
        int signal;
    } cases[] = {{"tarrabel", SIGTERM}, {"tarrabel", SIGHUP}, {"tarrabel", SIGINT},
                 {"TarrabelExtractor", SIGTERM}, {"TarrabelExtractor", SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + strsignal(c.signal));
        const std::string out = dir.Folder("out");
        const std::string archive = out + "/big.gz";
        fs::copy_file(dir / "big.gz", archive);
        const std::string program = kBin + "/" + c.program;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("TARRABEL_HOME", (dir / "home").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            std::freopen("/dev/null", "w", stderr);
            std::freopen("/dev/null", "w", stdout);
            if (std::string(c.program) == "tarrabel")
                ::execl(program.c_str(), c.program, "x", archive.c_str(), static_cast<char*>(nullptr));
            else
                ::execl(program.c_str(), c.program, "/DDMODE", archive.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        const bool sawPart = SignalOnceAPartFileAppears(pid, out, c.signal, status);
        EXPECT_TRUE(sawPart) << "the entry was written before the signal could be sent";
        EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        EXPECT_EQ(PartFiles(out), std::vector<std::string>{});
        EXPECT_TRUE(fs::exists(archive)) << "a cancelled archive is never deleted";
        fs::remove_all(out);
    }
}

// Ctrl+C while the second of three archives is written: the first was extracted and
// deleted, the other two stay, the end text says the batch was cancelled with one
// count, and the exit status is not success.
TEST(Signals, CtrlCInTheConsoleKeepsWhatWasNotExtracted) {
    TempDir dir;
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home/KespArc.ini")
        << "[EXTRACT_NORMAL]\nDeleteArchive=1\nFileNameFolder=1\n[GENERAL]\nEndNotice=0\nPreScan=1\n";
    const std::string out = dir.Folder("in");
    const std::string first = CopyIn(dir, "zip-basic.zip"), third = CopyIn(dir, "lha-header2.lzh");
    const std::string second = out + "/big.gz";
    ASSERT_EQ(std::system(("yes 'a line of text' | head -c 600000000 | gzip -1 > '" + second + "'").c_str()), 0);
    const std::string log = dir / "output.txt";
    const std::string program = kBin + "/tarrabel";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TARRABEL_HOME", (dir / "home").c_str(), 1);
        std::freopen(log.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        ::execl(program.c_str(), "tarrabel", "x", first.c_str(), second.c_str(), third.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // The big archive's own folder: the first archive writes partial files of its own.
    const bool sawPart = SignalOnceAPartFileAppears(pid, out + "/big", SIGINT, status);
    ASSERT_TRUE(sawPart) << "the entry was written before the signal could be sent";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string output = ReadFile(log);
    EXPECT_NE(output.find("解凍を中止しました（1個完了）"), std::string::npos) << output;
    EXPECT_EQ(output.find("解凍完了！"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(first)) << "extracted whole, so deleted";
    EXPECT_TRUE(fs::exists(second));
    EXPECT_TRUE(fs::exists(third));
    EXPECT_FALSE(fs::exists(out + "/lha-header2")) << "never tried after the cancel";
    EXPECT_EQ(PartFiles(out), std::vector<std::string>{});
}

TEST(ConsoleFrontEnd, AnArchiveNeverReplacesItselfNorOneStillToBeExtracted) {
    TempDir dir;
    fs::create_directories(dir / "home");
    // Overwrite without asking, never an own folder, delete what was extracted.
    std::ofstream(dir / "home/KespArc.ini")
        << "[EXTRACT_NORMAL]\nOverWrite=0\nFileNameFolder=2\nDeleteArchive=1\n[GENERAL]\nPreScan=1\n";
    dir.Write("made/bundle.zip", "the entry, not the archive");
    dir.Write("made/b.zip", "an entry named like the next archive");
    dir.Write("made2/c.txt", "c");
    dir.Folder("in");
    ASSERT_EQ(std::system(("cd '" + dir / "made" + "' && zip -q ../in/bundle.zip bundle.zip && zip -q ../in/a.zip b.zip && "
                           "cd ../made2 && zip -q ../in/b.zip c.txt").c_str()),
              0);
    const std::string bundle = ReadFile(dir / "in/bundle.zip"), b = ReadFile(dir / "in/b.zip");

    Outcome own = RunProgram(dir, kBin + "/tarrabel x in/bundle.zip");
    EXPECT_EQ(own.exitCode, 1) << own.output;
    EXPECT_EQ(ReadFile(dir / "in/bundle.zip"), bundle) << "the archive was replaced or deleted";

    Outcome next = RunProgram(dir, kBin + "/tarrabel x in/a.zip in/b.zip");
    EXPECT_EQ(next.exitCode, 1) << next.output;
    EXPECT_TRUE(fs::exists(dir / "in/a.zip")) << "a.zip did not extract whole, so it stays";
    EXPECT_EQ(ReadFile(dir / "in/c.txt"), "c") << "b.zip was extracted as it was listed";
    EXPECT_FALSE(fs::exists(dir / "in/b.zip")) << "b.zip extracted whole and was deleted";
}

std::vector<std::string> Volumes(const TempDir& dir, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
    std::sort(found.rbegin(), found.rend());  // listed last volume first, as a drop may list them
    return found;
}

TEST(VolumeSetsInABatch, EachSetIsExtractedOnceWholeAndDeletedOnlyWhenItWorked) {
    TempDir dir;
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home/KespArc.ini") << "[EXTRACT_NORMAL]\nDeleteArchive=1\nFileNameFolder=1\n";
    const std::string payload = dir.Write("src/data/big.bin", std::string(50000, 'x'));
    ASSERT_EQ(std::system(("head -c 250000 /dev/urandom >> '" + payload + "' && echo hello > '" + dir /
                           "src/readme.txt'").c_str()),
              0);
    struct Case {
        const char* prefix;   // the volumes' names start with it
        const char* make;     // run in the test folder, or "<builder>" for sets no program here writes
        const char* missing;  // the volume taken away for the failing run
        const char* folder = nullptr;  // the set's own folder when not the prefix up to its first "."
    } cases[] = {
        {"s7.7z.", "7zz a -v100k -bd -bso0 s7.7z ./src/*", "s7.7z.002"},
        {"sz.zip.", "7zz a -tzip -v100k -bd -bso0 sz.zip ./src/*", "sz.zip.002"},
        {"span.z", "cd src && zip -q -r -s 100k ../span.zip .", "span.z02"},
        {"cs", "<cabinets>", "cs2.cab", "cs1"},
        {"rn.part", "<rar parts>", "rn.part2.rar"},
        {"ro.r", "<rar old>", "ro.r00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        const std::string make = c.make;
        if (make == "<cabinets>") {
            const std::vector<std::string> names = {"cs1.cab", "cs2.cab", "cs3.cab"};
            const auto cabinets = tarrabel::testing::MakeStoredCabinetSet(
                {{"data\\big.bin", ReadFile(payload)}, {"readme.txt", "hello\n"}}, names);
            for (size_t i = 0; i < names.size(); ++i) dir.Write(names[i], cabinets[i]);
        } else if (make == "<rar parts>" || make == "<rar old>") {
            // libarchive (bsdtar's library) reads these sets as the extraction below does.
            const bool parts = make == "<rar parts>";
            const auto volumes = tarrabel::testing::MakeStoredRarVolumes(
                {{"readme.txt", "hello\n"}, {"data\\big.bin", ReadFile(payload)}}, 100000, parts);
            for (size_t i = 0; i < volumes.size(); ++i) {
                const std::string number = (i < 10 ? "0" : "") + std::to_string(i - (parts ? 0 : 1));
                dir.Write(parts ? "rn.part" + std::to_string(i + 1) + ".rar" : i == 0 ? "ro.rar" : "ro.r" + number,
                          volumes[i]);
            }
        } else {
            ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + make).c_str()), 0);
        }
        std::vector<std::string> volumes = Volumes(dir, c.prefix);
        ASSERT_GE(volumes.size(), 3u);
        std::string args;
        for (const std::string& v : volumes) args += " '" + v + "'";

        // Without one volume of the middle: fails, names it, deletes nothing.
        const std::string kept = dir / ("kept-" + std::string(c.missing));
        fs::rename(dir / c.missing, kept);
        std::string without;
        for (const std::string& v : volumes)
            if (v != dir / c.missing) without += " '" + v + "'";
        Outcome missing = RunProgram(dir, kBin + "/tarrabel x --to out --yes" + without);
        EXPECT_EQ(missing.exitCode, 1) << missing.output;
        const std::string log = ReadFile(dir / "home/Log.txt");
        EXPECT_NE(log.find(dir / c.missing), std::string::npos) << log;
        EXPECT_EQ(log.find("is not Archive!"), std::string::npos) << log;
        for (const std::string& v : volumes)
            if (v != dir / c.missing) {
                EXPECT_TRUE(fs::exists(v)) << v;
            }
        fs::rename(kept, dir / c.missing);
        fs::remove_all(dir / "out");
        fs::remove(dir / "home/Log.txt");

        // Every volume listed: one archive, extracted whole, then all its volumes go.
        Outcome whole = RunProgram(dir, kBin + "/tarrabel x --to out" + args);
        EXPECT_EQ(whole.exitCode, 0) << whole.output;
        EXPECT_NE(whole.output.find("1個のファイルを解凍完了！"), std::string::npos) << whole.output;
        const std::string folder =
            dir / ("out/" + (c.folder ? std::string(c.folder) : std::string(c.prefix).substr(0, std::string(c.prefix).find('.'))));
        EXPECT_EQ(ReadFile(folder + "/data/big.bin"), ReadFile(payload));
        EXPECT_EQ(ReadFile(folder + "/readme.txt"), "hello\n");
        for (const std::string& v : volumes) EXPECT_FALSE(fs::exists(v)) << v;
        EXPECT_FALSE(fs::exists(dir / "home/Log.txt") && ReadFile(dir / "home/Log.txt").find(" is ") != std::string::npos)
            << ReadFile(dir / "home/Log.txt");
        fs::remove_all(dir / "out");
    }
}

// libarchive ends a RAR set at the end mark of a volume whose last file is whole: a
// next volume starting a file of its own is read on; one that continues a file the
// volumes before never began makes the set fail, named, and stay.
TEST(VolumeSetsInABatch, ARarVolumeStartingAFileOfItsOwnIsReadOnAndAStrangerFails) {
    using tarrabel::testing::MakeStoredRarVolumes;
    const auto whole = MakeStoredRarVolumes({{"first.bin", std::string(100000, 'a')}, {"after.txt", "after\n"}}, 100000, true);
    const auto split = MakeStoredRarVolumes({{"big.bin", std::string(200000, 'b')}}, 100000, true);
    ASSERT_EQ(whole.size(), 2u);  // after.txt starts the second volume
    ASSERT_EQ(split.size(), 2u);  // big.bin runs on into the second
    struct Case {
        const char* name;
        std::vector<std::string> volumes;
        int exitCode;
    } cases[] = {
        {"read on", whole, 0},
        {"a volume of another set", {whole[0], split[1]}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir / "home");
        std::ofstream(dir / "home/KespArc.ini") << "[EXTRACT_NORMAL]\nDeleteArchive=1\nFileNameFolder=1\n";
        std::string args;
        for (size_t i = 0; i < c.volumes.size(); ++i)
            args += " '" + dir.Write("p.part" + std::to_string(i + 1) + ".rar", c.volumes[i]) + "'";
        Outcome run = RunProgram(dir, kBin + "/tarrabel x --to out" + args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        if (c.exitCode == 0) {
            EXPECT_EQ(ReadFile(dir / "out/p/after.txt"), "after\n");
            EXPECT_EQ(fs::file_size(dir / "out/p/first.bin"), 100000u);
            EXPECT_FALSE(fs::exists(dir / "p.part1.rar"));
            EXPECT_FALSE(fs::exists(dir / "p.part2.rar"));
        } else {
            EXPECT_NE(ReadFile(dir / "home/Log.txt").find(dir / "p.part2.rar"), std::string::npos)
                << ReadFile(dir / "home/Log.txt");
            EXPECT_TRUE(fs::exists(dir / "p.part1.rar"));
            EXPECT_TRUE(fs::exists(dir / "p.part2.rar"));
        }
    }
}

TEST(DragAndDropMode, ExtractsWithoutAWindowAndEnds) {
    TempDir dir;
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home/KespArc.ini") << "[DDMODE]\nExtractMode=1\n[GENERAL]\nEndNotice=1\n";
    std::string a = CopyIn(dir, "lha-header1.lzh");
    std::string b = CopyIn(dir, "zip-utf8-names.zip");
    Outcome o = RunProgram(dir, "XDG_RUNTIME_DIR='" + dir.path() + "' timeout 60 " + kBin + "/TarrabelExtractor /DDMODE '" +
                             a + "' '" + b + "'");
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_TRUE(fs::is_symlink(dir / "in/lha-header1/dir2/symlink1"));
    EXPECT_TRUE(fs::exists(dir / "in/表だよ/漢字.txt"));
}

}  // namespace
