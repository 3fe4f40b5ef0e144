// The recording program: logs its arguments and prints the scripted output of the
// name it was started as (see recorder.h).
#include <chrono>
#include <cstdio>
#include <thread>

#include "recorder.h"

int main(int argc, char** argv) {
    std::string name = argv[0];
    if (size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    std::vector<std::string> fields{"program", name};
    for (int i = 1; i < argc; ++i) fields.push_back(argv[i]);
    recorder::AppendLog(fields);

    std::string first = argc > 1 ? argv[1] : "(none)";
    int exitCode = 0;
    const auto script = recorder::ReadScript();
    for (const auto& f : script) {
        if (f.size() >= 3 && f[1] == name && f[0] == "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(f[2].c_str(), nullptr, 10)));
        if (f.size() >= 3 && f[1] == name && f[0] == "exit") exitCode = static_cast<int>(std::strtol(f[2].c_str(), nullptr, 10));
    }
    for (const auto& f : script) {
        if (f.size() < 4 || f[0] != "output" || f[1] != name || (f[2] != "*" && f[2] != first)) continue;
        // The text is the rest of the line: it may hold tabs of its own.
        std::string text = f[3];
        for (size_t i = 4; i < f.size(); ++i) text += "\t" + f[i];
        std::printf("%s\n", text.c_str());
    }
    return exitCode;
}
