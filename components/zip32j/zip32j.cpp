/*
 * Forwards the Zip command to zip32.so, which is loaded from this library's own folder on first
 * use and kept for the life of the process. The version functions answer without the engine.
 */
#include "zip32j.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "EntryPoints.h"
#include "Host.h"

namespace {

using tarrabel::component::OutputText;

constexpr int kVersion = 100;

// The engine lies beside this library; loaded once, kept for the process.
TarrabelCommandFn Engine() {
    // call_once runs the lookup once even across threads. A failed dladdr, dlopen or dlsym leaves
    // engine null for good, so every later call fails without retrying.
    static std::once_flag once;
    static TarrabelCommandFn engine = nullptr;
    std::call_once(once, [] {
        Dl_info info{};
        if (!::dladdr(reinterpret_cast<void*>(&Engine), &info) || !info.dli_fname) return;
        std::string path = info.dli_fname;
        size_t slash = path.rfind('/');
        // dladdr on Engine itself gives this library's file. For example, "/lib/t/zip32j.so" gives
        // "/lib/t/zip32.so". A file name with no slash resolves against ".".
        path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/zip32.so";
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            engine = reinterpret_cast<TarrabelCommandFn>(::dlsym(handle, "Zip32Command"));
    });
    return engine;
}

}  // namespace

TARRABEL_COMPONENT_EXPORT int Zip(void* owner, const char* command, char* output, unsigned int size) {
    TarrabelCommandFn engine = Engine();
    if (!engine) {
        OutputText(output, size).AddLine("zip32.so, the ZIP engine, is missing beside zip32j.so");
        return TARRABEL_ERROR_UNSUPPORTED;
    }
    return engine(owner, command, output, size);
}
TARRABEL_COMPONENT_EXPORT int ZipGetVersion(void) { return kVersion; }
TARRABEL_COMPONENT_EXPORT int ZipGetSubVersion(void) { return 0; }
