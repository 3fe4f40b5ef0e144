#pragma once
// What makes one archiver component: its formats, its version and its switch
// language. Everything else is shared.
#include <string>
#include <vector>

namespace tarrabel::component {

// Formats a component reads (bit set).
enum FormatBits : unsigned {
    kFormatLha = 1u << 0,
    kFormatZip = 1u << 1,
    kFormatCab = 1u << 2,
    kFormatRar = 1u << 3,  // RAR 4 and RAR 5
    kFormat7z = 1u << 4,
    kFormatTar = 1u << 5,  // tar, compressed or not, and single compressed files
};

// One extraction, as a component's switches describe it.
struct ExtractRequest {
    std::string archivePath;
    std::string destination;            // folder, without trailing "/"
    std::vector<std::string> patterns;  // empty: every entry
    bool flat = false;                  // drop stored folders
    bool confirmOverwrite = true;       // ask before replacing an existing file
    bool caseInsensitivePatterns = false;
};

// A command split into words: quoted words keep their blanks and are never
// switches; a word is quoted when its first character stands inside quotes.
struct CommandWord {
    std::string text;
    bool quoted = false;
    bool IsSwitch() const { return !quoted && text.size() > 1 && text[0] == '-'; }
};

// A component's command language (CommandLine.h).
struct SwitchLanguage;

// A component's engine for creating and editing archives (WriteRequest.h).
struct WriteEngine;

// Archives a program reads for the component (ProgramReader.h).
struct ProgramReader;

struct ComponentDescriptor {
    const char* name;  // library file name without ".so", for messages
    int version;       // 100 = 1.00
    int subVersion;
    unsigned formats;  // FormatBits
    // A ZIP inside a self-extracting program is left to the ZIP component.
    bool acceptsZipSelfExtractor;
    const SwitchLanguage* language;
    const WriteEngine* writer = nullptr;  // null: the component only reads
    const ProgramReader* programReader = nullptr;
};

}  // namespace tarrabel::component
