#pragma once
// The commands that create archives: one per file (each file into an archive of its
// own) or one for the whole list (all files into one archive, named in a list file).
// Each type's command comes from its back end's record (archivers/Backends.h), which
// reads the type's ARCHIVE_xxx section when the command is built, so a change in the
// options dialog applies to the next file.
#include <optional>
#include <string>
#include <vector>

#include "archivers/FormatTable.h"
#include "archivers/Presence.h"
#include "config/Settings.h"

namespace tarrabel {

// The archive type of a choice of cmbArcType: its text lower-cased, "lzh" when empty.
std::string ArchiveTypeOfChoice(const std::string& choiceText);

// What stands behind a type in this run.
enum class ArchiveTypeStatus {
    Ready,        // its back end is present
    Missing,      // a known type whose library or program is not installed
    Unsupported,  // not a type this routine creates
};

// The base name of a file for its archive: the name up to its last "."; the whole name
// when it has no "." or only a leading one (".profile").
std::string ArchiveBaseName(const std::string& fileName);

// Each file alone: the archive of `source` in `folder` (the source's own folder when
// empty): folder + "/" + base name + "." + type.
std::string EachFileArchivePath(const std::string& source, const std::string& folder, const std::string& type);

// All in one: the archive named `name` in `folder`. A name whose extension is the
// type's is kept; any other name gets the type's extension appended ("x.zip" as lzh
// gives "x.zip.lzh"). An empty name takes the base name of `firstItem`.
std::string AllInOneArchivePath(const std::string& folder, const std::string& name, const std::string& firstItem,
                                const std::string& type);

// Each file alone: whether the type can be created, and its command for one file.
ArchiveTypeStatus EachFileTypeStatus(const std::string& type, const Settings& settings,
                                     const ArchiverPresence& presence);
// nullopt unless EachFileTypeStatus is Ready.
std::optional<ArchiveCommand> BuildEachFileCommand(const std::string& type, const std::string& source,
                                                   const std::string& archive, const Settings& settings,
                                                   const ArchiverPresence& presence);

// All in one: the same for the command naming the list files. `listFile` is addlist.tmp,
// `nameListFile` addlist2.tmp (read by rk and bh).
ArchiveTypeStatus AllInOneTypeStatus(const std::string& type, const ArchiverPresence& presence);
std::optional<ArchiveCommand> BuildAllInOneCommand(const std::string& type, const std::string& archive,
                                                   const std::string& listFile, const std::string& nameListFile,
                                                   const Settings& settings, const ArchiverPresence& presence);

// The name users know for a type's back end, for "not available" texts ("tar32.so").
std::string ArchiveBackendName(const std::string& type, const Settings& settings, bool allInOne);

}  // namespace tarrabel
