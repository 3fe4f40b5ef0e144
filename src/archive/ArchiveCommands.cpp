/*
 * Maps an archive type to a creation row of the format table, checks that the row's back ends are
 * present, and builds the creating command through the row's own callbacks; it also derives the
 * archive paths. The each-file lookup depends on the GeneralArcUse7Zip setting, so status, command
 * and back-end name for one file must be asked with the same settings. The all-in-one lookup
 * ignores settings. Both builders check the status again first, so the row they dereference was
 * already found non-null by the same lookup.
 */
#include "archive/ArchiveCommands.h"

#include <algorithm>

#include "config/PathHelpers.h"
#include "config/TextEncoding.h"

namespace tarrabel {
namespace {

// A folder and a name joined by one "/" (the folder may already end with one).
std::string InFolder(const std::string& folder, const std::string& name) {
    // With "/tmp/" or "/tmp" and "a.zip" both give "/tmp/a.zip".
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// A linear search with an exact, case-sensitive comparison, so the type must be spelled as
// ArchiveTypes() lists it.
bool IsKnownType(const std::string& type) {
    const std::vector<std::string>& types = ArchiveTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The back end and every other one the use needs are present.
bool CreationPresent(const CreationRow& row, const ArchiverPresence& presence) {
    // The extra needs are pointers to members of ArchiverPresence, read with .*; an empty list
    // passes, so such a row depends on its record alone.
    return IsPresent(*row.record, presence) &&
           std::all_of(row.use->alsoNeeds.begin(), row.use->alsoNeeds.end(), [&](auto flag) { return presence.*flag; });
}

const CreationRow* EachFileRow(const std::string& type, const Settings& settings) {
    // The same type can map to a different row when the 7-Zip flag changes, which is why the flag
    // is read from the settings of the current call.
    return FindCreationRow(type, FormatOptions{.use7Zip = settings.Flag(keys::GeneralArcUse7Zip)});
}

// The name users know for what a row needs: "zip32j.so + zip32.so".
std::string BackendNames(const CreationRow& row) {
    std::string names = row.record->fileName;
    // A flag that matches no record adds nothing; one that matches several adds each of their
    // names.
    for (auto flag : row.use->alsoNeeds)
        for (const BackendRecord& other : BackendTable())
            if (other.flag == flag) names += std::string(" + ") + other.fileName;
    return names;
}

}  // namespace

std::string ArchiveTypeOfChoice(const std::string& choiceText) {
    // "ZIP" gives "zip"; "" gives "lzh".
    return choiceText.empty() ? std::string("lzh") : AsciiLower(choiceText);
}

std::string ArchiveBaseName(const std::string& fileName) {
    std::string base = StripExtension(fileName);
    // Falls back to the whole name when stripping leaves nothing.
    return base.empty() ? fileName : base;
}

std::string EachFileArchivePath(const std::string& source, const std::string& folder, const std::string& type) {
    // Source "/home/a/report.txt", empty folder, type "zip": the source's folder and base "report"
    // give "/home/a/report.zip".
    return InFolder(folder.empty() ? GetFolderPart(source) : folder,
                    ArchiveBaseName(GetFileNamePart(source)) + "." + type);
}

std::string AllInOneArchivePath(const std::string& folder, const std::string& name, const std::string& firstItem,
                                const std::string& type) {
    if (name.empty()) return InFolder(folder, ArchiveBaseName(GetFileNamePart(firstItem)) + "." + type);
    // A name that already says another archive type would make an archive that is
    // opened as the wrong format: only the chosen type's own extension is kept.
    if (name.find('.') != std::string::npos && AsciiLower(GetExtension(name)) == type) return InFolder(folder, name);
    return InFolder(folder, name + "." + type);
}

ArchiveTypeStatus EachFileTypeStatus(const std::string& type, const Settings& settings,
                                     const ArchiverPresence& presence) {
    // An unknown type is Unsupported; a known type with no row for these settings counts as
    // Missing, not Unsupported.
    if (!IsKnownType(type)) return ArchiveTypeStatus::Unsupported;
    const CreationRow* row = EachFileRow(type, settings);
    return row && CreationPresent(*row, presence) ? ArchiveTypeStatus::Ready : ArchiveTypeStatus::Missing;
}

std::optional<ArchiveCommand> BuildEachFileCommand(const std::string& type, const std::string& source,
                                                   const std::string& archive, const Settings& s,
                                                   const ArchiverPresence& presence) {
    if (EachFileTypeStatus(type, s, presence) != ArchiveTypeStatus::Ready) return std::nullopt;
    const CreationRow* row = EachFileRow(type, s);
    // Safe to dereference only because the status check above just found this same row with the
    // same type and settings.
    return row->use->eachFile({.type = type, .archive = archive, .source = source, .settings = s, .presence = presence});
}

ArchiveTypeStatus AllInOneTypeStatus(const std::string& type, const ArchiverPresence& presence) {
    // Unlike the each-file case, a known type without an all-in-one row is Unsupported.
    const CreationRow* row = IsKnownType(type) ? FindAllInOneCreationRow(type) : nullptr;
    if (!row) return ArchiveTypeStatus::Unsupported;
    return CreationPresent(*row, presence) ? ArchiveTypeStatus::Ready : ArchiveTypeStatus::Missing;
}

std::optional<ArchiveCommand> BuildAllInOneCommand(const std::string& type, const std::string& archive,
                                                   const std::string& listFile, const std::string& nameListFile,
                                                   const Settings& s, const ArchiverPresence& presence) {
    if (AllInOneTypeStatus(type, presence) != ArchiveTypeStatus::Ready) return std::nullopt;
    return FindAllInOneCreationRow(type)->use->allInOne({.type = type,
                                                         .archive = archive,
                                                         .listFile = listFile,
                                                         .nameListFile = nameListFile,
                                                         .settings = s,
                                                         .presence = presence});
}

std::string ArchiveBackendName(const std::string& type, const Settings& settings, bool allInOne) {
    const CreationRow* row = allInOne ? FindAllInOneCreationRow(type) : EachFileRow(type, settings);
    // Empty when no row fits, so the text then names no back end.
    return row ? BackendNames(*row) : std::string();
}

}  // namespace tarrabel
