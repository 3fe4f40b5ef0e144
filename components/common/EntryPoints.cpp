/*
 * Implements the exported component calls on top of a component descriptor, choosing per call
 * between the shared archive engine and the component's program reader. A reader that claims a
 * file first is asked before the engine. Otherwise the engine is tried, and the program reader is
 * the fallback for files it claims. OpenArchive returns either an Enumerator or a ProgramListing
 * as an opaque pointer. Later handle calls tell them apart by their magic tag. RunCommand,
 * CheckArchive, GetFileCount, OpenArchive and the Enumerator paths of FindFirst and FindNext turn
 * C++ exceptions into results.
 */
#include "EntryPoints.h"

#include <memory>
#include <new>
#include <string>

#include "ArchiveReader.h"
#include "CommandLine.h"
#include "Enumerator.h"
#include "Extractor.h"
#include "Host.h"
#include "ProgramReader.h"
#include "WriteRequest.h"

namespace tarrabel::component {

namespace {

Enumerator* AsEnumerator(void* archive) {
    auto* e = static_cast<Enumerator*>(archive);
    // A null pointer, or one whose tag does not match, yields nullptr, which callers report as
    // TARRABEL_ERROR_OPEN.
    return e && e->magic == Enumerator::kMagic ? e : nullptr;
}

ProgramListing* AsProgramListing(void* archive) {
    auto* l = static_cast<ProgramListing*>(archive);
    return l && l->magic == ProgramListing::kMagic ? l : nullptr;
}

bool ClaimedByProgram(const ComponentDescriptor& component, const std::string& path) {
    return component.programReader && component.programReader->claims(path);
}

// A reader that must answer before the shared engine for the files it claims.
bool ClaimedFirst(const ComponentDescriptor& component, const std::string& path) {
    return component.programReader && component.programReader->claimsFirst && component.programReader->claims(path);
}

}  // namespace

// Nothing may escape a C entry point: every failure becomes a result.

int RunCommand(const ComponentDescriptor& component, void* owner, const char* command, char* output,
               unsigned int outputSize) {
    Utf8LocaleScope locale;
    OutputText out(output, outputSize);
    try {
        if (!command) {
            out.AddLine("no command");
            return TARRABEL_ERROR_COMMAND;
        }
        std::vector<CommandWord> words = TokenizeCommand(command);
        std::string reason;
        if (component.writer) {
            WriteRequest writing;
            // With a writer, the words are first tried as a write command. NotWriting falls
            // through to the extraction parser, so one command line serves both.
            switch (ParseWriteCommand(*component.writer->language, words, writing, reason)) {
                case WriteParse::Ok: return component.writer->run(writing, Host(owner), out);
                case WriteParse::Error:
                    out.AddLine(std::string("command not understood: ") + reason);
                    return TARRABEL_ERROR_COMMAND;
                case WriteParse::NotWriting: break;
            }
        }
        ExtractRequest request;
        if (!ParseCommandWords(*component.language, words, request, reason)) {
            out.AddLine(std::string("command not understood: ") + reason);
            return TARRABEL_ERROR_COMMAND;
        }
        Host host(owner);
        // Extraction goes to the program reader for any file it claims, whether or not it claims
        // first.
        if (ClaimedByProgram(component, request.archivePath)) return component.programReader->extract(request, host, out);
        return Extractor(component, request, host, out).Run();
    } catch (const std::bad_alloc&) {
        out.AddLine("out of memory");
        return TARRABEL_ERROR_WRITE;
    } catch (...) {
        out.AddLine("internal error");
        return TARRABEL_ERROR_DAMAGED;
    }
}

int CheckArchive(const ComponentDescriptor& component, const char* path, int /*mode*/) {
    if (!path) return 0;
    Utf8LocaleScope locale;
    try {
        // A reader that claims first decides alone: a non-negative count means it can read the
        // file.
        if (ClaimedFirst(component, path)) return component.programReader->count(path) >= 0 ? 1 : 0;
        ArchiveReader reader(component, path);
        // Only the header block is read here. The program reader answers for files the engine
        // cannot open.
        if (reader.Open(ArchiveReader::kHeaderBlockSize) == OpenStatus::Ok) return 1;
        return ClaimedByProgram(component, path) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int GetFileCount(const ComponentDescriptor& component, const char* path) {
    if (!path) return -1;
    Utf8LocaleScope locale;
    try {
        if (ClaimedFirst(component, path)) return component.programReader->count(path);
        int count = CountEntries(component, path);
        // A negative engine count falls back to the program reader.
        if (count < 0 && ClaimedByProgram(component, path)) return component.programReader->count(path);
        return count;
    } catch (...) {
        return -1;
    }
}

void* OpenArchive(const ComponentDescriptor& component, void* owner, const char* path, unsigned int /*mode*/) {
    if (!path) return nullptr;
    Utf8LocaleScope locale;
    try {
        if (!ClaimedFirst(component, path)) {
            auto* e = new Enumerator(component, path, owner);
            if (e->Open()) return e;
            // The enumerator is freed when it cannot open the file, and the program reader gets
            // its turn.
            delete e;
        }
        if (ClaimedByProgram(component, path)) {
            auto listing = std::make_unique<ProgramListing>();
            // A list result of 0 counts as success, and ownership of the listing passes to the
            // caller until CloseArchive.
            if (component.programReader->list(path, Host(owner), listing->entries) == 0) return listing.release();
        }
    } catch (...) {
    }
    return nullptr;
}

int FindFirst(void* archive, const char* pattern, IndividualInfo* info) {
    if (ProgramListing* l = AsProgramListing(archive)) {
        if (!info) return TARRABEL_ERROR_OPEN;
        // Each FindFirst restarts the listing from its first entry; a missing or empty pattern
        // means all entries.
        l->next = 0;
        l->pattern = pattern && *pattern ? pattern : "*";
        return l->FindNext(info);
    }
    Enumerator* e = AsEnumerator(archive);
    if (!e || !info) return TARRABEL_ERROR_OPEN;
    Utf8LocaleScope locale;
    try {
        return e->FindFirst(pattern, info);
    } catch (...) {
        return TARRABEL_ERROR_DAMAGED;
    }
}

int FindNext(void* archive, IndividualInfo* info) {
    if (ProgramListing* l = AsProgramListing(archive)) return info ? l->FindNext(info) : TARRABEL_ERROR_OPEN;
    Enumerator* e = AsEnumerator(archive);
    if (!e || !info) return TARRABEL_ERROR_OPEN;
    Utf8LocaleScope locale;
    try {
        return e->FindNext(info);
    } catch (...) {
        return TARRABEL_ERROR_DAMAGED;
    }
}

int CloseArchive(void* archive) {
    if (ProgramListing* l = AsProgramListing(archive)) {
        l->magic = 0;
        delete l;
        return 0;
    }
    Enumerator* e = AsEnumerator(archive);
    if (!e) return TARRABEL_ERROR_OPEN;
    e->magic = 0;
    delete e;
    return 0;
}

int GetOriginalSize64(void* archive, uint64_t* size) {
    if (ProgramListing* l = AsProgramListing(archive)) {
        if (!size) return TARRABEL_ERROR_OPEN;
        *size = l->lastSize;
        return 0;
    }
    Enumerator* e = AsEnumerator(archive);
    if (!e || !size) return TARRABEL_ERROR_OPEN;
    *size = e->LastSize();
    return 0;
}

}  // namespace tarrabel::component
