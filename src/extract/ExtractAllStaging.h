#pragma once
// An archive whose need for a folder of its own shows only once its entries are out
// (a compressed tarball: listing its top-level names first would cost a
// decompression of its own) is extracted into a private staging folder inside the
// destination. Its single top-level item then moves up into the destination, or
// the staging folder becomes the archive's own folder. What is there already is
// merged into with the usual overwrite questions: nothing existing is lost, and a
// file is either moved whole or not at all.
#include <string>
#include <vector>

#include "config/PathHelpers.h"
#include "config/UserInterface.h"

namespace tarrabel {

// A hidden folder ".tarrabel-staging-PID-N" inside a destination, removed with
// whatever is still in it when this goes.
class StagingFolder {
public:
    // Makes the destination when missing, then the staging folder in it (clearing
    // those of processes that are gone first); Path() is empty when that failed.
    explicit StagingFolder(const std::string& destination);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& Name() const { return name_; }

private:
    std::string path_, name_;
};

struct StagedPlacement {
    bool ok = true;           // every item placed, or kept out by the user's own "no"
    bool cancelled = false;   // the user cancelled an overwrite question
    std::string detail;       // the first problem, in the failure list's words
    std::string folder;       // where the archive's items are now
};

struct PlacementRules {
    bool confirm = false;                   // ask before replacing a file
    std::vector<FileIdentity> filesToKeep;  // never replaced (archives the batch still reads)
};

// Moves the items of `staging` (inside `destination`) to their place: a single
// top-level item up into the destination, several into `ownFolderName` there. An
// existing folder is merged into; an existing file is replaced only as `rules` and
// the user's answers say; a folder and a file never replace each other.
StagedPlacement PlaceStagedItems(UserInterface& ui, const StagingFolder& staging, const std::string& destination,
                                 const std::string& ownFolderName, const PlacementRules& rules);

}  // namespace tarrabel
