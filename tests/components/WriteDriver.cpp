// Runs one command of a component, as the program would: the kill-at-any-moment
// tests start it and end it with SIGKILL while it writes.
// Usage: write_driver <program folder> <component file> <prefix> <command>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tarrabel/archiver_api.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: write_driver <folder> <component> <prefix> <command>\n");
        return 2;
    }
    std::string path = std::string(argv[1]) + "/" + argv[2] + ".so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto command = reinterpret_cast<TarrabelCommandFn>(dlsym(handle, argv[3]));
    if (!command) return 2;
    std::vector<char> output(TARRABEL_OUTPUT_SIZE, '\0');
    int result = command(nullptr, argv[4], output.data(), TARRABEL_OUTPUT_SIZE);
    std::printf("%d\n%s", result, output.data());
    return result == 0 ? 0 : 1;
}
