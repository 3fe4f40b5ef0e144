// The real program on a real X display (Xvfb), pressed like a user presses it
// (xdotool): three archives named on the command line, Start, extracted; files named
// on the command line, ZIP and 一括 chosen, Start, a name typed, the archive listed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/app/Waiting.h"
#include "tests/support/Corpus.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using tarrabel::testing::ReadFile;
using tarrabel::testing::Lines;
using tarrabel::testing::TempDir;
using tarrabel::testing::WaitUntil;
namespace fs = std::filesystem;

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (::access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
    return {};
}

// A started process, killed and reaped when it goes out of scope unless it ended before.
class Process {
public:
    // `setEnv`: "NAME=value" entries that add to or replace the test's environment.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& setEnv) {
        std::map<std::string, std::string> env;
        auto put = [&](const std::string& entry) {
            const size_t eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        };
        for (char** e = environ; *e; ++e) put(*e);
        for (const std::string& entry : setEnv) put(entry);
        std::vector<std::string> envText;
        for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> args, envp;
            for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            for (auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            ::execve(argv[0].c_str(), args.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Process() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code, or -1 when still running after the timeout.
    int WaitForExit(std::chrono::milliseconds timeout) {
        int status = 0;
        if (!WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) return -1;
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// What each archive must extract to, from the corpus's expected.tsv: entry name and size
// of every plain file.
std::vector<std::pair<std::string, std::uintmax_t>> ExpectedFiles(const std::string& archive) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const tarrabel::testing::ExpectedRow& row : tarrabel::testing::ExpectedRows())
        if (row.archive == archive && row.IsFile()) files.emplace_back(row.entry, std::stoull(row.size));
    return files;
}

// A display of its own: Xvfb picks a free number and writes it to the pipe. "DISPLAY=:n".
std::string StartDisplay(const std::string& xvfb, std::unique_ptr<Process>& server) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    server = std::make_unique<Process>(
        std::vector<std::string>{xvfb, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"},
        std::vector<std::string>{});
    ::close(pipeFds[1]);
    std::string number;
    for (char c; ::read(pipeFds[0], &c, 1) == 1 && c != '\n';) number += c;
    ::close(pipeFds[0]);
    return number.empty() ? std::string() : "DISPLAY=:" + number;
}

// The window program on a display of its own, with the test's home, a private runtime
// folder, its list written to a file after each change and nothing opened on the desktop.
struct WindowOnOwnDisplay {
    std::unique_ptr<Process> server, app;
    std::string display, dump;  // "DISPLAY=:n"; the file that receives the list

    // Returns once the list holds `listed` entries.
    void Start(const std::string& xvfb, const TempDir& dir, const std::vector<std::string>& args, size_t listed) {
        const std::string runtime = dir.Folder("runtime");
        ::chmod(runtime.c_str(), 0700);
        display = StartDisplay(xvfb, server);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        dump = dir / "list.txt";
        app = std::make_unique<Process>(
            args, std::vector<std::string>{display, "QT_QPA_PLATFORM=xcb", "TARRABEL_HOME=" + dir / "home",
                                           "XDG_RUNTIME_DIR=" + runtime, "TARRABEL_LIST_DUMP=" + dump,
                                           "TARRABEL_OPEN_WITH=/bin/true"});
        ASSERT_TRUE(WaitUntil([&] { return Lines(ReadFile(dump)).size() == listed; }, 20s)) << ReadFile(dump);
    }
};

TEST(RealRun, ThreeArchivesOnTheCommandLineExtractedByStart) {
    const std::string xvfb = FindProgram("Xvfb"), xdotool = FindProgram("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const std::string program = std::string(TARRABEL_BIN_DIR) + "/TarrabelExtractor";
    const std::vector<std::string> archives{"zip-utf8-names.zip", "lha-cp932-names.lzh", "7z-lzma2.7z"};
    EXPECT_TRUE(fs::exists(std::string(TARRABEL_BIN_DIR) + "/manual.html")) << "the Help menu opens it from there";
    for (const char* component : {"unzip32.so", "unlha32.so", "7-zip32.so"})
        ASSERT_TRUE(fs::exists(std::string(TARRABEL_BIN_DIR) + "/" + component)) << component << " is not built";

    TempDir dir;
    // The archives in a folder whose name needs quoting on the command line.
    const std::string folder = dir.Folder("書庫 置き場");
    std::vector<std::string> args{program};
    for (const std::string& a : archives) {
        fs::copy_file(std::string(TARRABEL_CORPUS_DIR) + "/" + a, folder + "/" + a);
        args.push_back(folder + "/" + a);
    }
    // No completion message to answer; nothing opened on the desktop.
    dir.Write("home/KespArc.ini", "[GENERAL]\nEndNotice=1\nOpenFolder=0\n");
    WindowOnOwnDisplay started;
    ASSERT_NO_FATAL_FAILURE(started.Start(xvfb, dir, args, archives.size()));
    const std::string &display = started.display, &dump = started.dump;
    Process& app = *started.app;

    // Focus the window and press its Start button by its access key (Alt+S).
    const std::string press = display + " " + xdotool +
                              " search --sync --onlyvisible --name '^TarrabelArchiver v' windowfocus --sync"
                              " key --clearmodifiers alt+s";
    ASSERT_EQ(std::system(press.c_str()), 0);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dump) && ReadFile(dump).empty(); }, 60s))
        << "the list still holds:\n" << ReadFile(dump);

    for (const std::string& a : archives) {
        const std::string ownFolder = folder + "/" + fs::path(a).stem().string();
        for (const auto& [entry, size] : ExpectedFiles(a)) {
            // Next to the archive, in a folder named after it where it would scatter files.
            const std::string direct = folder + "/" + entry, nested = ownFolder + "/" + entry;
            const std::string found = fs::is_regular_file(direct) ? direct : nested;
            ASSERT_TRUE(fs::is_regular_file(found)) << a << ": " << entry;
            EXPECT_EQ(fs::file_size(found), size) << found;
        }
    }

    ::kill(app.Pid(), SIGTERM);
    EXPECT_EQ(app.WaitForExit(20s), 0);
}

TEST(RealRun, FilesPackedIntoOneZipByStart) {
    const std::string xvfb = FindProgram("Xvfb"), xdotool = FindProgram("xdotool"), bsdtar = FindProgram("bsdtar");
    if (xvfb.empty() || xdotool.empty() || bsdtar.empty()) GTEST_SKIP() << "needs Xvfb, xdotool and bsdtar";
    const std::string program = std::string(TARRABEL_BIN_DIR) + "/TarrabelExtractor";
    for (const char* component : {"zip32j.so", "zip32.so"})
        if (!fs::exists(std::string(TARRABEL_BIN_DIR) + "/" + component)) GTEST_SKIP() << component << " is not built";

    TempDir dir;
    // Files with Japanese names and blanks, in a folder whose name needs quoting; the
    // first is not an archive, so the window starts in archive mode.
    const std::string folder = dir.Folder("圧縮 する");
    const std::vector<std::pair<std::string, std::string>> files{
        {"報告 書.txt", "四半期の報告\n"}, {"data file.csv", "a,b\n1,2\n"}, {"メモ.md", "# memo\n"}};
    std::vector<std::string> args{program};
    for (const auto& [name, content] : files) args.push_back(dir.Write("圧縮 する/" + name, content));
    dir.Write("home/KespArc.ini", "[GENERAL]\nEndNotice=1\n");
    WindowOnOwnDisplay started;
    ASSERT_NO_FATAL_FAILURE(started.Start(xvfb, dir, args, files.size()));
    const std::string &display = started.display, &dump = started.dump;
    Process& app = *started.app;

    auto run = [&](const std::string& command) { return std::system((display + " " + xdotool + " " + command).c_str()); };
    const std::string window = "search --sync --onlyvisible --name '^TarrabelArchiver v' ";
    ASSERT_EQ(run(window + "windowfocus --sync"), 0);
    // The method and type boxes lie in the second row, at the middle and at the right.
    // Each is opened by a click; the arrow key picks the next item: 一括, then ZIP.
    ASSERT_EQ(run(window + "getwindowgeometry --shell > '" + dir / "geometry" + "'"), 0);
    int width = 0;
    for (const std::string& line : Lines(ReadFile(dir / "geometry")))
        if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
    ASSERT_GT(width, 0);
    for (double across : {0.5, 0.81}) {
        const std::string x = std::to_string(static_cast<int>(width * across));
        ASSERT_EQ(run(window + "mousemove --window %1 " + x + " 71 click 1 sleep 0.5 key Down sleep 0.2 key Return"), 0);
    }
    // Start (Alt+S), then the name asked for.
    ASSERT_EQ(run(window + "windowfocus --sync key --clearmodifiers alt+s"), 0);
    ASSERT_EQ(run("search --sync --onlyvisible --name '^TarrabelArchiver$' windowfocus --sync key ctrl+a type bundle"), 0);
    ASSERT_EQ(run("key Return"), 0);

    const std::string archive = folder + "/bundle.zip";
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(dump) == archive + "\n"; }, 60s)) << "the list holds:\n" << ReadFile(dump);
    ASSERT_TRUE(fs::exists(archive));
    // Read back with an independent reader: every file, under its own name, unchanged.
    for (const auto& [name, content] : files) {
        Process reader({bsdtar, "-xf", archive, "-C", dir.Folder("check"), name}, {});
        EXPECT_EQ(reader.WaitForExit(20s), 0) << name;
        EXPECT_EQ(ReadFile(dir / "check/" + name), content) << name;
    }

    ::kill(app.Pid(), SIGTERM);
    EXPECT_EQ(app.WaitForExit(20s), 0);
}

// 中止 (Esc) while the second of three archives is extracted: the first is extracted
// and deleted, the list keeps the second and the third, both still on disk.
TEST(RealRun, CancelKeepsTheArchivesNotExtractedInTheList) {
    const std::string xvfb = FindProgram("Xvfb"), xdotool = FindProgram("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const std::string program = std::string(TARRABEL_BIN_DIR) + "/TarrabelExtractor";
    TempDir dir;
    const std::string folder = dir.Folder("in");
    const std::string first = folder + "/zip-basic.zip", second = folder + "/big.gz",
                      third = folder + "/lha-header2.lzh";
    fs::copy_file(std::string(TARRABEL_CORPUS_DIR) + "/zip-basic.zip", first);
    fs::copy_file(std::string(TARRABEL_CORPUS_DIR) + "/lha-header2.lzh", third);
    // Long to write, so the cancel comes while it is written. (Text: zeros read as an empty tar.)
    ASSERT_EQ(std::system(("yes 'a line of text' | head -c 600000000 | gzip -1 > '" + second + "'").c_str()), 0);
    dir.Write("home/KespArc.ini",
              "[GENERAL]\nEndNotice=1\nOpenFolder=0\nPreScan=1\n[EXTRACT_NORMAL]\nDeleteArchive=1\nFileNameFolder=1\n");
    WindowOnOwnDisplay started;
    ASSERT_NO_FATAL_FAILURE(started.Start(xvfb, dir, {program, first, second, third}, 3));
    const std::string &display = started.display, &dump = started.dump;
    Process& app = *started.app;

    auto run = [&](const std::string& command) { return std::system((display + " " + xdotool + " " + command).c_str()); };
    const std::string window = "search --sync --onlyvisible --name '^TarrabelArchiver v' ";
    ASSERT_EQ(run(window + "windowfocus --sync key --clearmodifiers alt+s"), 0);
    // The big entry is being written once its hidden temporary file is there.
    auto writing = [&] {
        for (const auto& e : fs::directory_iterator(folder + "/big"))
            if (e.path().extension() == ".part") return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return fs::is_directory(folder + "/big") && writing(); }, 60s));
    ASSERT_EQ(run(window + "windowfocus --sync key Escape"), 0);

    EXPECT_TRUE(WaitUntil([&] { return ReadFile(dump) == second + "\n" + third + "\n"; }, 60s))
        << "the list holds:\n" << ReadFile(dump);
    EXPECT_FALSE(fs::exists(first)) << "extracted whole, so deleted";
    EXPECT_TRUE(fs::exists(second));
    EXPECT_TRUE(fs::exists(third));
    EXPECT_FALSE(fs::exists(folder + "/lha-header2")) << "never tried after the cancel";

    ::kill(app.Pid(), SIGTERM);
    EXPECT_EQ(app.WaitForExit(20s), 0);
}

}  // namespace

namespace {

// A question on screen when the session ends (TERM) must not hold the program: the
// question is cancelled, the batch stops and nothing is replaced.
TEST(RealRun, TermEndsTheProgramWhileAQuestionIsOnScreen) {
    const std::string xvfb = FindProgram("Xvfb"), xdotool = FindProgram("xdotool"), bsdtar = FindProgram("bsdtar");
    if (xvfb.empty() || xdotool.empty() || bsdtar.empty()) GTEST_SKIP() << "needs Xvfb, xdotool and bsdtar";
    const std::string program = std::string(TARRABEL_BIN_DIR) + "/TarrabelExtractor";
    ASSERT_TRUE(fs::exists(std::string(TARRABEL_BIN_DIR) + "/unzip32.so"));

    TempDir dir;
    const std::string folder = dir.Folder("書庫");
    dir.Write("make/報告/売上.txt", "新しい表\n");
    {
        Process maker({bsdtar, "--format", "zip", "-cf", folder + "/報告.zip", "-C", dir / "make", "報告"}, {});
        ASSERT_EQ(maker.WaitForExit(20s), 0);
    }
    // What the user has edited since the last extraction; no stored OverWrite, so the program asks.
    const std::string edited = dir.Write("書庫/報告/売上.txt", "手で直した表\n");
    dir.Write("home/KespArc.ini", "[GENERAL]\nEndNotice=1\nOpenFolder=0\n");
    WindowOnOwnDisplay started;
    ASSERT_NO_FATAL_FAILURE(started.Start(xvfb, dir, {program, folder + "/報告.zip"}, 1));
    const std::string& display = started.display;
    Process& app = *started.app;

    auto run = [&](const std::string& command) { return std::system((display + " " + xdotool + " " + command).c_str()); };
    ASSERT_EQ(run("search --sync --onlyvisible --name '^TarrabelArchiver v' windowfocus --sync key --clearmodifiers alt+s"),
              0);
    // The overwrite question is a window of its own, titled with the program's name.
    ASSERT_EQ(run("search --sync --onlyvisible --name '^TarrabelArchiver$'"), 0);

    ::kill(app.Pid(), SIGTERM);
    EXPECT_EQ(app.WaitForExit(20s), 0) << "the question held the program";
    EXPECT_EQ(ReadFile(edited), "手で直した表\n");
}

}  // namespace
