#pragma once
// Why an archive of a batch was not extracted: what the batch reports at its end,
// writes to "Log.txt" and the console prints.
#include <string>
#include <vector>

#include "archivers/EngineContext.h"

namespace tarrabel {

enum class FailureKind {
    Missing,                    // the file is gone
    UnknownType,                // no back end handles its type
    BackEndMissing,             // the back end of its type is not installed
    SelfExtractorNotExtracted,  // a self-extracting file of a type not extracted this way
    FolderNotMade,              // its own folder could not be made
    BackEndError,               // the component or program answered `code`
    NoDestination,              // the command succeeded but the destination is gone
};

struct ArchiveFailure {
    std::string archive;
    FailureKind kind = FailureKind::BackEndError;
    int code = 0;        // BackEndError: the component's TARRABEL_ERROR_*, or a program's exit code
    bool program = false;  // BackEndError: `code` is the exit code of yz2dec or rk
    std::string detail;  // the back end's own text (its first line), may be empty

    // The reason in the user's words ("パスワードが違います" ...).
    std::string Reason() const;
};

// One line of "Log.txt" in the pre-scan's style: "<archive> : <reason> (<detail>)".
std::string FailureLogLine(const ArchiveFailure& failure);

// The end-of-batch message naming each failed archive and its reason.
std::string FailureListText(const std::vector<ArchiveFailure>& failures);

// Appends lines to the program folder's "Log.txt".
void AppendErrorLog(const EngineContext& context, const std::vector<std::string>& lines);

// The local time as "Log.txt" stamps a batch: "2026/12/01 10:15:30".
std::string LogDateTime(Clock::time_point when);

}  // namespace tarrabel
