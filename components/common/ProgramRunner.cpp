/*
 * Locates and runs external archivers without a shell. FindProgram searches the absolute PATH
 * folders, then /usr/bin. RunProgram builds argv and an environment with a fixed locale, and
 * spawns the program in its own process group, with stdout and stderr joined on one pipe and stdin
 * from /dev/null or a socket. It then polls the pipe in 100 ms steps, passing output to onOutput
 * and asking keepGoing until the output ends or a cancel kills the group, and finally reaps the
 * child.
 */
#include "ProgramRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tarrabel::component {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    // Only a regular file this process may execute counts; a folder with its execute bit set is
    // refused.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The environment with the program's messages in the given locale, so its listing
// reads the same whatever locale the user has.
std::vector<std::string> ProgramEnvironment(const std::string& locale) {
    std::vector<std::string> env;
    // Every LC_*, LANG and LANGUAGE entry is dropped and LC_ALL and LANG are set afterwards, so
    // only the requested locale can apply.
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        // ARJ_SW would add the user's default switches to every arj command.
        if (entry.rfind("ARJ_SW=", 0) == 0) continue;
        if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("LC_ALL=" + locale);
    env.push_back("LANG=" + locale);
    return env;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    // A name holding a slash is refused, so this never resolves a path.
    if (name.empty() || name.find('/') != std::string::npos) return {};
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    // The <= lets a trailing colon's empty last element be visited: "/bin::/usr/bin:" yields
    // "/bin", "", "/usr/bin" and "", and the empty ones are skipped.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/') continue;
        std::string candidate = folder + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
    }
    std::string fallback = "/usr/bin/" + name;
    return IsExecutableFile(fallback) ? fallback : std::string();
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& workingFolder, const ProgramSettings& settings) {
    const std::string& input = settings.input;
    ProgramRun run;
    int pipeFds[2];
    // O_CLOEXEC keeps the parent's ends out of the child; dup2 in the file actions gives the child
    // its own copy without that flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.errorText = std::strerror(errno);
        return run;
    }
    // The input goes through a socket: a program that ends without reading it
    // cannot raise SIGPIPE here (MSG_NOSIGNAL).
    int inputFds[2] = {-1, -1};
    if (!input.empty() && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputFds) != 0) {
        run.errorText = std::strerror(errno);
        close(pipeFds[0]);
        close(pipeFds[1]);
        return run;
    }
    std::vector<std::string> env = ProgramEnvironment(settings.locale);
    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // envp points into the strings of env, which must stay alive until posix_spawn returns.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, inputFds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // A group of its own, so a cancel reaches whatever the program started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid its group id, which is what kill(-pid) later targets.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read sees end of file once the program and its
    // descendants close theirs.
    close(pipeFds[1]);
    if (!input.empty()) {
        // The child's socket end is closed here; shutdown(SHUT_WR) then gives the program end of
        // input after the bytes.
        close(inputFds[1]);
        if (error == 0) {
            // A few bytes: they fit the socket's buffer whether or not the program reads.
            size_t sent = 0;
            while (sent < input.size()) {
                ssize_t n = send(inputFds[0], input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                // A send error or zero-length send stops sending; the rest of the input is
                // dropped.
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            shutdown(inputFds[0], SHUT_WR);
        }
        close(inputFds[0]);
    }
    if (error != 0) {
        close(pipeFds[0]);
        run.errorText = std::strerror(error);
        return run;
    }
    run.started = true;

    char buffer[4096];
    bool open = true;
    while (open) {
        struct pollfd p = {pipeFds[0], POLLIN, 0};
        // The 100 ms timeout lets keepGoing be asked even while the program prints nothing.
        int ready = poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) {
                run.output.append(buffer, static_cast<size_t>(n));
                if (settings.onOutput && !settings.onOutput(std::string_view(buffer, static_cast<size_t>(n))))
                    run.cancelled = true;
            } else if (n == 0 || errno != EINTR) {
                open = false;
            }
        }
        if (open && !run.cancelled && settings.keepGoing && !settings.keepGoing()) run.cancelled = true;
        if (run.cancelled) {
            // Both the group and the pid are killed, covering the child and whatever it started.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            run.cancelled = true;
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    // waitpid is retried on EINTR so the child is always reaped, even after a kill.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (run.cancelled) {
        kill(-pid, SIGKILL);  // anything of its group still alive
        return run;
    }
    // Termination by a signal reports -1 rather than a status.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace tarrabel::component
