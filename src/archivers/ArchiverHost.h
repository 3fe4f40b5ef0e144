#pragma once
// The owner handle handed to the components: their way to ask the user before
// overwriting, to ask for a password and to report progress. One host serves one
// command, so "yes to all" and "no to all" last until the command ends.
#include <string>
#include <vector>

#include "config/PathHelpers.h"

#include "config/UserInterface.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel {

class ArchiverHost {
public:
    // Without a user interface the owner is NULL: the component never asks.
    // `replaceWithoutAsking`: overwrite questions are answered "yes to all" without
    // the user (a component whose command cannot say "overwrite").
    explicit ArchiverHost(UserInterface* ui, bool replaceWithoutAsking = false,
                          std::vector<FileIdentity> filesToKeep = {});
    ArchiverHost(const ArchiverHost&) = delete;
    ArchiverHost& operator=(const ArchiverHost&) = delete;

    // The pointer passed as the entry points' owner argument.
    void* Owner() { return ui_ ? &host_ : nullptr; }

    // Password attempts the user gets: the first, then one retry after a wrong one.
    static constexpr int kPasswordAttempts = 2;

private:
    static int ConfirmOverwrite(void* context, const char* path);
    static int ConfirmOverwriteEntry(void* context, const char* path, uint64_t entrySize, int64_t entryTime);
    int Ask(const OverwriteQuestion& question);
    static int AskPassword(void* context, const char* archivePath, const char* entryName, int attempt, char* buffer,
                           unsigned int bufferSize);
    static int Progress(void* context, uint64_t done, uint64_t total, const char* entryName);
    static int MayReplace(void* context, const char* path);

    UserInterface* ui_;
    TarrabelHost host_{};
    bool yesToAll_ = false;  // also set when replacing without asking
    bool noToAll_ = false;
    std::vector<FileIdentity> filesToKeep_;  // files the batch still reads: never replaced
};

}  // namespace tarrabel
