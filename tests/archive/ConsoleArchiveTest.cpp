// tarrabel a as a user starts it: usage errors, help, and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "support/TempDir.h"

using tarrabel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kBin = TARRABEL_BIN_DIR;

struct Outcome {
    int exitCode;
    std::string output;  // standard error and output together
};

// Runs tarrabel with the program folder of `home`, no terminal and no input.
Outcome Tarrabel(const TempDir& home, const std::string& arguments) {
    std::string cmd = "cd '" + home.path() + "' && TARRABEL_HOME='" + home.path() + "/home' '" + kBin +
                      "/tarrabel' " + arguments + " </dev/null 2>&1";
    Outcome o{};
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.output.append(buf, n);
    int status = ::pclose(p);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

TEST(ConsoleArchive, UsageErrorsExitWithTwo) {
    TempDir dir;
    fs::create_directories(dir / "home");
    dir.Write("a.txt", "a");
    const char* cases[] = {
        "a",                            // no file
        "a --type rar a.txt",           // a type without a writer here
        "a --type",                     // a type missing
        "a --each --one pack a.txt",    // both methods
        "a --one a.txt",                // the name eats the only file
        "a --to '' a.txt",
        "a --one out/pack --to x a.txt",  // two destinations
        "a --bogus a.txt",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        Outcome o = Tarrabel(dir, args);
        EXPECT_EQ(o.exitCode, 2) << o.output;
        EXPECT_NE(o.output.find("tarrabel a ["), std::string::npos) << o.output;
    }
    EXPECT_FALSE(fs::exists(dir / "home/addlist.tmp"));
}

TEST(ConsoleArchive, HelpNamesTheArchiveCommandInBothLanguages) {
    TempDir dir;
    Outcome o = Tarrabel(dir, "a --help");
    EXPECT_EQ(o.exitCode, 0);
    for (const char* text : {"--type lzh|zip|7z|cab|tar|gz|bz2", "すべてをひとつの書庫にまとめます",
                             "everything into one archive", "圧縮できなかったファイルがあります"})
        EXPECT_NE(o.output.find(text), std::string::npos) << text;
}

TEST(ConsoleArchive, AMissingFileIsNamedAndFailsTheRun) {
    TempDir dir;
    fs::create_directories(dir / "home");
    Outcome o = Tarrabel(dir, "a --type tar gone.txt");
    EXPECT_EQ(o.exitCode, 1) << o.output;
    EXPECT_NE(o.output.find(dir / "gone.txt"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("存在しないファイルです"), std::string::npos) << o.output;
}

}  // namespace
