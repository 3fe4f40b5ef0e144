// The real program in real processes (offscreen): one instance per user, files
// forwarded from later starts, a dead instance's socket taken over, the window
// state kept across starts, the drop mode ending without a window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "tests/app/Waiting.h"
#include "tests/support/TempDir.h"
#include "app/InstanceProtocol.h"
#include "config/Settings.h"

// The test process's own environment is copied into every started program.
extern char** environ;

namespace tarrabel {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::TempDir;
using testing::Lines;
using testing::WaitUntil;

// The built program, found through TARRABEL_BIN_DIR.
const std::string kProgram = std::string(TARRABEL_BIN_DIR) + "/TarrabelExtractor";

// One user's world: program folder, runtime folder (where the instance socket
// lives), temporary folder, configuration, each under a fresh folder.
class Sandbox {
public:
    // The runtime folder gets mode 0700, as the XDG base directory rules ask of XDG_RUNTIME_DIR.
    Sandbox() {
        home = root.Folder("home") + "/";
        tmp = root.Folder("tmp");
        root.Folder("config");
        root.Folder("data");
        ::chmod(root.Folder("runtime").c_str(), 0700);
    }
    // Every child not yet waited for is killed and reaped, so no program outlives its sandbox even
    // when a test stops early.
    ~Sandbox() {
        for (pid_t pid : started_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts the program; `dump` receives its file list after every change.
    pid_t Start(const std::vector<std::string>& args, const std::string& dump, const std::string& cwd = {}) {
        // The environment goes into a map first, so the sandbox entries below replace inherited
        // values of the same name.
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            size_t eq = kv.find('=');
            if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        env["TARRABEL_HOME"] = home;
        env["TMPDIR"] = tmp;
        env["XDG_CONFIG_HOME"] = root / "config";
        env["XDG_DATA_HOME"] = root / "data";
        // The offscreen platform lets the window open without a display.
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["TARRABEL_LIST_DUMP"] = dump;
        env["XDG_RUNTIME_DIR"] = root / "runtime";
        std::vector<std::string> envText;
        for (auto& [k, v] : env) envText.push_back(k + "=" + v);

        // The argument and environment strings are all prepared before fork; the child only points
        // at them, changes folder and runs execve. 126 reports a failed chdir and 127 a failed
        // execve.
        pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execve(kProgram.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        // The pid is recorded so the destructor can end it if the test never waits for it.
        started_.push_back(pid);
        return pid;
    }

    // The exit code, or -1 when the process is still running after the timeout.
    int WaitForExit(pid_t pid, std::chrono::milliseconds timeout = 20s) {
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once the child has ended; WaitUntil keeps
        // polling until the timeout.
        bool ended = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout);
        if (!ended) return -1;
        // A reaped pid is forgotten so the destructor never signals a number the system may reuse.
        started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
        // A process ended by a signal reports 128 plus its number, so SIGKILL gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Starts an instance with nothing to list and waits until it takes forwarded lines.
    pid_t StartFirstInstance(const std::string& dump, const std::vector<std::string>& args = {}) {
        pid_t pid = Start(args, dump);
        EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(dump); })) << "the first instance never got ready";
        return pid;
    }

    // The socket lies in the sandbox runtime folder under InstanceServerName.
    std::string SocketPath() const { return root / ("runtime/" + InstanceServerName()); }

    TempDir root;
    std::string home, tmp;

private:
    std::vector<pid_t> started_;
};

// Each later start must exit with 0 without writing a dump of its own. Its file must appear in the
// first instance's dump, in order. The relative name is resolved against the later start's folder,
// and a file after "/DDMODE" is forwarded like a normal start.
TEST(SingleInstance, LaterStartsForwardTheirFilesToTheRunningInstance) {
    Sandbox box;
    const std::string photo = box.root.Write("files/写真 2024/旅行の記録.zip");
    const std::string other = box.root.Write("files/ｶﾀｶﾅ.lzh");
    const std::string dump = box.root / "list.txt";
    const pid_t first = box.StartFirstInstance(dump);

    struct Later {
        std::vector<std::string> args;
        std::string cwd;
        std::string expected;
    } laters[] = {
        {{"旅行の記録.zip"}, box.root / "files/写真 2024", photo},  // relative, with a blank in the folder
        {{"/DDMODE", other}, {}, other},                           // the drop switch forwards as a normal start
    };
    std::vector<std::string> expected;
    for (const Later& later : laters) {
        const std::string laterDump = box.root / "later-list.txt";
        pid_t pid = box.Start(later.args, laterDump, later.cwd);
        EXPECT_EQ(box.WaitForExit(pid), 0);
        EXPECT_FALSE(std::filesystem::exists(laterDump)) << "a later start must not load a window";
        expected.push_back(later.expected);
        EXPECT_TRUE(WaitUntil([&] { return Lines(ReadFile(dump)) == expected; })) << ReadFile(dump);
    }
    ::kill(first, SIGTERM);
    EXPECT_EQ(box.WaitForExit(first), 0);
}

// The five names carry quotes, double blanks, a leading dash and back slashes. They are listed
// once from the first instance's command line, then forwarded twice, absolute and then relative,
// each round appending all five.
TEST(SingleInstance, AwkwardNamesArriveWholeFromTheCommandLineAndForwarded) {
    Sandbox box;
    const std::vector<std::string> names{
        box.root.Write("names/say \"hi\".zip"),  box.root.Write("names/two  blanks.lzh"),
        box.root.Write("names/-x.7z"),             box.root.Write("names/写真 \"2024\"  旅行.zip"),
        box.root.Write("names/back\\slash\\.zip"),
    };
    const std::string dump = box.root / "list.txt";
    // From the command line of the first instance.
    const pid_t first = box.StartFirstInstance(dump, names);
    EXPECT_TRUE(WaitUntil([&] { return Lines(ReadFile(dump)) == names; })) << ReadFile(dump);

    // Forwarded by a later start, once as absolute and once as relative names.
    std::vector<std::string> relative;
    // filename() leaves the bare name, which resolves against the names folder given as cwd.
    for (const std::string& name : names) relative.push_back(std::filesystem::path(name).filename());
    std::vector<std::string> expected = names;
    for (const auto& [args, cwd] : {std::pair{names, std::string()}, std::pair{relative, box.root / "names"}}) {
        const pid_t later = box.Start(args, box.root / "later-list.txt", cwd);
        EXPECT_EQ(box.WaitForExit(later), 0);
        expected.insert(expected.end(), names.begin(), names.end());
        EXPECT_TRUE(WaitUntil([&] { return Lines(ReadFile(dump)) == expected; })) << ReadFile(dump);
    }
    ::kill(first, SIGTERM);
    EXPECT_EQ(box.WaitForExit(first), 0);
}

TEST(SingleInstance, TwoSendersAtOnceKeepTheirLinesApart) {
    // QLocalSocket needs a QCoreApplication; being static, it is built once for the whole process.
    static int argc = 1;
    static char name[] = "app_instance_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    Sandbox box;
    const std::string a = box.root.Write("one/あいうえお かきくけこ.zip");
    const std::string b = box.root.Write("two/さしすせそ.7z");
    const std::string dump = box.root / "list.txt";
    const pid_t first = box.StartFirstInstance(dump);

    QLocalSocket senderA, senderB;
    for (QLocalSocket* s : {&senderA, &senderB}) {
        s->connectToServer(QString::fromStdString(box.SocketPath()));
        ASSERT_TRUE(s->waitForConnected(5000));
    }
    // a contains a blank, so it is quoted to stay one name when the line is split.
    const std::string streamA = EncodeForwardMessages("\"" + a + "\"");
    const std::string streamB = EncodeForwardMessages(b);
    // Message by message, alternately, with pauses so the receiver sees both mixed.
    for (size_t i = 0; i * kForwardMessageSize < std::max(streamA.size(), streamB.size()); ++i) {
        for (auto [socket, stream] : {std::pair{&senderA, &streamA}, std::pair{&senderB, &streamB}}) {
            if (i * kForwardMessageSize >= stream->size()) continue;
            socket->write(stream->data() + i * kForwardMessageSize, kForwardMessageSize);
            socket->waitForBytesWritten(5000);
        }
        if (i % 4 == 0) std::this_thread::sleep_for(2ms);
    }
    senderA.disconnectFromServer();
    senderB.disconnectFromServer();

    std::vector<std::string> want{a, b};
    // Both sides are sorted because the order in which the two connections finish is not fixed.
    std::sort(want.begin(), want.end());
    EXPECT_TRUE(WaitUntil([&] {
        auto got = Lines(ReadFile(dump));
        std::sort(got.begin(), got.end());
        return got == want;
    })) << ReadFile(dump);
    ::kill(first, SIGTERM);
    EXPECT_EQ(box.WaitForExit(first), 0);
}

TEST(SingleInstance, SocketOfADeadInstanceIsTakenOver) {
    Sandbox box;
    const std::string archive = box.root.Write("files/書庫.zip");
    // SIGKILL leaves the instance no chance to remove its socket file.
    const pid_t dead = box.StartFirstInstance(box.root / "dead-list.txt");
    ::kill(dead, SIGKILL);
    box.WaitForExit(dead);
    ASSERT_TRUE(std::filesystem::exists(box.SocketPath())) << "the killed instance should leave its socket";

    const std::string dump = box.root / "list.txt";
    const pid_t next = box.Start({archive}, dump);
    EXPECT_TRUE(WaitUntil([&] { return Lines(ReadFile(dump)) == std::vector<std::string>{archive}; }));
    // Still running after 300 ms, so WaitForExit gives -1: the new start kept the instance role.
    EXPECT_EQ(box.WaitForExit(next, 300ms), -1) << "the new start must stay as the running instance";

    // And it answers later starts itself.
    const std::string more = box.root.Write("files/追加.lzh");
    // The later start exits with 0, and its file reaches the new instance's dump as the second
    // line.
    EXPECT_EQ(box.WaitForExit(box.Start({more}, box.root / "later.txt")), 0);
    EXPECT_TRUE(WaitUntil([&] { return Lines(ReadFile(dump)).size() == 2; }));
    ::kill(next, SIGTERM);
    EXPECT_EQ(box.WaitForExit(next), 0);
}

// Settings written before one run must come back after it. The coordinates may differ by up to 15.
// tmp leftovers must be gone while the file behind the link survives.
TEST(WindowState, SavedAtExitAndRestoredAtTheNextStart) {
    Sandbox box;
    const Settings settings(box.home);
    auto stored = [&](const SettingKey& key) { return settings.Text(key); };
    auto storedInt = [&](const SettingKey& key) { return std::stoi(settings.Text(key)); };
    auto runOnce = [&] {
        const std::string dump = box.root / "list.txt";
        std::filesystem::remove(dump);
        pid_t pid = box.StartFirstInstance(dump);
        ::kill(pid, SIGTERM);
        EXPECT_EQ(box.WaitForExit(pid), 0);
    };

    settings.Write(keys::ExtractNormalTargetPlace, "デスクトップ");
    settings.Write(keys::ArchiveNormalArchiveMethod, "一括");
    settings.Write(keys::ArchiveNormalArchiveType, "7Z");
    settings.Write(keys::GeneralLeft, 1500);
    settings.Write(keys::GeneralTop, 2250);
    settings.Write(keys::GeneralWidth, 6000);
    settings.Write(keys::GeneralHeight, 7200);
    // Leftovers in tmp, among them links to a folder outside that must survive.
    const std::string precious = box.root.Write("outside/precious.txt", "keep");
    box.root.Write("home/tmp/opened entry.txt");
    box.root.Write("home/tmp/folder/inner.bin");
    std::filesystem::create_directory_symlink(box.root / "outside", box.root / "home/tmp/link");
    runOnce();

    EXPECT_EQ(stored(keys::ExtractNormalTargetPlace), "デスクトップ");
    EXPECT_EQ(stored(keys::ArchiveNormalArchiveMethod), "一括");
    EXPECT_EQ(stored(keys::ArchiveNormalArchiveType), "7Z");
    EXPECT_NEAR(storedInt(keys::GeneralLeft), 1500, 15);
    EXPECT_NEAR(storedInt(keys::GeneralTop), 2250, 15);
    EXPECT_NEAR(storedInt(keys::GeneralWidth), 6000, 15);
    EXPECT_NEAR(storedInt(keys::GeneralHeight), 7200, 15);
    EXPECT_TRUE(std::filesystem::is_empty(box.root / "home/tmp"));
    EXPECT_EQ(ReadFile(precious), "keep");

    // A text no item has selects the first item; a Left beyond 16 bits is not applied.
    settings.Write(keys::ExtractNormalTargetPlace, "火星");
    settings.Write(keys::GeneralLeft, 40000);
    runOnce();
    // The unknown text was replaced by the first item's text when settings were saved at exit.
    EXPECT_EQ(stored(keys::ExtractNormalTargetPlace), "書庫のある場所");
    EXPECT_LT(storedInt(keys::GeneralLeft), 32768);
    EXPECT_NEAR(storedInt(keys::GeneralTop), 2250, 15);
}

// Drop mode extracts into TargetPath with settings that ask no questions. It must end with 0 and
// never create the instance socket.
TEST(LaunchModes, DropModeRunsItsBatchAtOnceAndEndsWithoutTheWindow) {
    Sandbox box;
    const Settings settings(box.home);
    const std::string out = box.root.Folder("out");
    settings.Write(keys::DDModeExtractMode, 2);  // into TargetPath
    settings.Write(keys::DDModeTargetPath, out);
    // Nothing that waits for an answer: no pre-scan questions, errors skipped, no completion message.
    settings.Write(keys::GeneralPreScan, 1);
    settings.Write(keys::GeneralErrorSkip, 1);
    settings.Write(keys::GeneralEndNotice, 1);
    // The archive comes from the corpus folder given by TARRABEL_CORPUS_DIR.
    const std::string archive = std::string(TARRABEL_CORPUS_DIR) + "/zip-blank-names.zip";
    const std::string dump = box.root / "list.txt";

    EXPECT_EQ(box.WaitForExit(box.Start({"/DDMODE", archive}, dump)), 0);
    // The drop batch never takes the running instance's place.
    EXPECT_FALSE(std::filesystem::exists(box.SocketPath()));
}

TEST(LaunchModes, SettingModeEndsWhenItsDialogCloses) {
    Sandbox box;
    // "/DDMODE" alone must end with 0 within WaitForExit's default 20 seconds.
    EXPECT_EQ(box.WaitForExit(box.Start({"/DDMODE"}, box.root / "list.txt")), 0);
}

}  // namespace
}  // namespace tarrabel
