#pragma once
// Starting a command-line archiver from a component: an argument vector (never a
// shell), its output captured, and a way to stop it while it runs.
#include <functional>
#include <string>
#include <string_view>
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

// How a program is run, besides its arguments and folder.
struct ProgramSettings {
    // What its standard input gives (a few bytes such as a password line) before it
    // ends; empty: /dev/null.
    std::string input;
    // The locale of its messages (LC_ALL and LANG); the user's own never applies.
    std::string locale = "C";
    // Asked about every 100 ms and after each piece of output while it runs.
    std::function<bool()> keepGoing;
    // Hears its output (standard output and error) piece by piece as it comes.
    std::function<bool(std::string_view)> onOutput;
};

// Runs `program` with `arguments` (argv[1]...) in `workingFolder` (empty: the
// caller's). When `keepGoing` or `onOutput` answers false the program and
// everything it started are killed and waited for.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& workingFolder, const ProgramSettings& settings = {});

}  // namespace tarrabel::component
