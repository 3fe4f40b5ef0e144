#pragma once
// Starting a command-line archiver from a component: an argument vector (never a
// shell), its output captured, and a way to stop it while it runs.
#include <functional>
#include <string>
#include <vector>

namespace tarrabel::component {

// The program's full path: the first absolute folder of PATH that holds an
// executable of that name (then /usr/bin). Empty when there is none. Relative
// PATH entries are passed over, so the current folder never supplies a program.
std::string FindProgram(const std::string& name);

struct ProgramRun {
    bool started = false;    // false: the program could not be started (errorText tells)
    bool cancelled = false;  // stopped because `keepGoing` answered false
    int exitCode = -1;       // exit status; -1 when it ended by a signal
    std::string output;      // standard output and standard error, interleaved
    std::string errorText;
};

// Runs `program` with `arguments` (argv[1]...) in `workingFolder` (empty: the
// caller's), the C locale for its messages. Its standard input gives `input` (a
// few bytes such as a password line) and then ends; empty: /dev/null.
// `keepGoing` is asked about every 100 ms while the program runs; when it answers
// false the program and everything it started are killed and waited for.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& workingFolder, const std::function<bool()>& keepGoing = {},
                      const std::string& input = {});

}  // namespace tarrabel::component
