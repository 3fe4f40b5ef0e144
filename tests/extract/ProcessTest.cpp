// The programs as a user starts them: the console front end and the drag-and-drop mode.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/TempDir.h"
#include "support/FailingArchives.h"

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
