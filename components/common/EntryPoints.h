/*
 * Declares the shared implementations of a component's exported calls and a macro that generates
 * the C exports around one descriptor. Each generated function forwards to the matching
 * implementation. The calls that start from a path or a command also get the descriptor; the
 * handle calls need only the pointer returned by OpenArchive.
 */
#pragma once
// The entry points every component exports, written once. A component's own
// file holds its descriptor and one TARRABEL_DEFINE_ENTRY_POINTS line.
#include <cstdint>

#include "Component.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

// Messages go to output as lines, and failures come back as TARRABEL error codes.
int RunCommand(const ComponentDescriptor& component, void* owner, const char* command, char* output,
               unsigned int outputSize);
// Returns 1 when the file can be handled and 0 otherwise, including for a null path; mode is
// ignored.
int CheckArchive(const ComponentDescriptor& component, const char* path, int mode);
// Returns the entry count, or -1 when the file cannot be read or path is null.
int GetFileCount(const ComponentDescriptor& component, const char* path);
// Returns an opaque handle for FindFirst, FindNext, GetOriginalSize64 and CloseArchive, or
// nullptr.
void* OpenArchive(const ComponentDescriptor& component, void* owner, const char* path, unsigned int mode);
int FindFirst(void* archive, const char* pattern, IndividualInfo* info);
int FindNext(void* archive, IndividualInfo* info);
int CloseArchive(void* archive);
int GetOriginalSize64(void* archive, uint64_t* size);

}  // namespace tarrabel::component

// Default visibility keeps these symbols exported even when the build hides symbols by default.
// extern "C" keeps their names unmangled so the owner can look them up by name.
#define TARRABEL_COMPONENT_EXPORT extern "C" __attribute__((visibility("default")))

// P is pasted before each name. With P as Foo the exports are Foo, FooGetVersion,
// FooGetSubVersion, FooCheckArchive, FooGetFileCount, FooOpenArchive, FooFindFirst, FooFindNext,
// FooCloseArchive and FooGetOriginalSize64. The version numbers are read straight from the
// descriptor.
#define TARRABEL_DEFINE_ENTRY_POINTS(P, descriptor)                                                        \
    TARRABEL_COMPONENT_EXPORT int P(void* owner, const char* command, char* output, unsigned int size) {   \
        return ::tarrabel::component::RunCommand(descriptor, owner, command, output, size);                \
    }                                                                                                      \
    TARRABEL_COMPONENT_EXPORT int P##GetVersion(void) { return (descriptor).version; }                     \
    TARRABEL_COMPONENT_EXPORT int P##GetSubVersion(void) { return (descriptor).subVersion; }               \
    TARRABEL_COMPONENT_EXPORT int P##CheckArchive(const char* path, int mode) {                            \
        return ::tarrabel::component::CheckArchive(descriptor, path, mode);                                \
    }                                                                                                      \
    TARRABEL_COMPONENT_EXPORT int P##GetFileCount(const char* path) {                                      \
        return ::tarrabel::component::GetFileCount(descriptor, path);                                      \
    }                                                                                                      \
    TARRABEL_COMPONENT_EXPORT void* P##OpenArchive(void* owner, const char* path, unsigned int mode) {     \
        return ::tarrabel::component::OpenArchive(descriptor, owner, path, mode);                          \
    }                                                                                                      \
    TARRABEL_COMPONENT_EXPORT int P##FindFirst(void* archive, const char* pattern, IndividualInfo* info) { \
        return ::tarrabel::component::FindFirst(archive, pattern, info);                                   \
    }                                                                                                      \
    TARRABEL_COMPONENT_EXPORT int P##FindNext(void* archive, IndividualInfo* info) {                       \
        return ::tarrabel::component::FindNext(archive, info);                                             \
    }                                                                                                      \
    TARRABEL_COMPONENT_EXPORT int P##CloseArchive(void* archive) {                                         \
        return ::tarrabel::component::CloseArchive(archive);                                               \
    }                                                                                                      \
    TARRABEL_COMPONENT_EXPORT int P##GetOriginalSize64(void* archive, uint64_t* size) {                    \
        return ::tarrabel::component::GetOriginalSize64(archive, size);                                    \
    }
