#pragma once
// Creating and editing archives: the request a command describes, the switch
// table that turns a component's command words into it, and the engine that
// carries it out.
#include <cstdint>
#include <string>
#include <vector>

#include "Component.h"
#include "Host.h"

namespace tarrabel::component {

enum class WriteOperation {
    Add,     // add the sources; entries of the same name are replaced
    Update,  // add new sources; replace an entry only when its source is newer
    Create,  // a new archive of the sources; an existing one is replaced when complete
    Delete,  // remove the named entries
};

struct WriteRequest {
    WriteOperation operation = WriteOperation::Add;
    std::string archivePath;
    // Folder that relative sources lie in and are stored relative to ("" none).
    std::string baseFolder;
    // Files and folders to add, as the command gives them (response files read);
    // for Delete, the entry names.
    std::vector<std::string> sources;
    bool recurse = false;          // "*" and "*.*" take the base folder's subfolders too
    bool junkPaths = false;        // every file stored under its own name, no folders
    bool noFolderEntries = false;  // folders are not stored as entries of their own
    std::string targetFolder;      // folder inside the archive the sources go to
    std::string method;            // engine's method name ("lh5", "deflate", "mszip", "gzip" ...); "" default
    int level = -1;                // compression level; -1 the engine's default
    uint32_t bufferSize = 0;       // the engine's coding buffer ("-je16384"); 0 its default
    std::string format;            // archive type named by the command ("7z", "zip"); "" from the component
    std::vector<std::string> engineOptions;  // method switches handed to an external engine as they are
};

// What a switch of a writing command does.
enum class WriteSwitch {
    Create,           // the command creates a new archive ("-c", "-a" of cab32)
    Add,              // add and replace ("a")
    Update,           // add, replace only newer ("-u")
    Delete,           // remove entries ("-d", "d")
    Recurse,          // "-r"
    JunkPaths,        // "-j"
    NoFolderEntries,  // "-D"
    TargetFolder,     // "-jb<folder>"
    Method,           // the rule's value names the method; a prefix rule's rest is the level
    Level,            // the rest of the word is a level digit ("-6", "-mx=6")
    Type,             // the rest of the word is the archive type ("-t7z")
    BufferSize,       // the rest of the word is a number: the engine's coding buffer
    EngineOption,     // kept for the engine (checked by it)
    Ignore,           // accepted, changes nothing here
};

struct WriteSwitchRule {
    const char* text;
    WriteSwitch action;
    bool prefix = false;          // the switch starts with `text` and carries a value after it
    const char* value = nullptr;  // Method: the method's name
};

struct WriteCommandWord {
    const char* text;
    WriteOperation operation;
};

// A component's writing commands: a leading command word ("a", "d") or
// operation switches (with a default operation when none is given), then
// switches, the archive, an optional base folder ending in "/" and the sources.
struct WriteLanguage {
    std::vector<WriteCommandWord> commandWords;  // empty: operations are switches
    bool hasDefaultOperation = false;            // no operation switch: Add
    std::vector<WriteSwitchRule> switches;
};

enum class WriteParse { NotWriting, Ok, Error };

// NotWriting when the words are not a writing command of this language (they
// may be an extraction); Error with a reason when they are one but wrong.
WriteParse ParseWriteCommand(const WriteLanguage& language, const std::vector<CommandWord>& words,
                             WriteRequest& request, std::string& reason);

// The engine of a component that writes archives.
struct WriteEngine {
    const WriteLanguage* language;
    // 0 or a TARRABEL_ERROR_* code; reasons are written to `output`.
    int (*run)(const WriteRequest& request, const Host& host, OutputText& output);
};

}  // namespace tarrabel::component
