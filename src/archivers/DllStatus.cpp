/*
 * Decides which back ends of BackendTable are present and caches the answers in the status file
 * under the program folder. LoadArchiverDLLStatus first resets context.presence and deletes the
 * file when its WRITEDAY is over the age limit or its VERSION is too low. If a file is left, it
 * copies each record's stored flag and folder. It then runs Detect on each record whose flag is
 * still false and writes all answers in one call. Any exception from parsing or the settings calls
 * deletes the file and reports the failure to the user when a UserInterface is attached.
 */
#include "archivers/DllStatus.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include "archivers/ArchiverLibrary.h"
#include "config/PathHelpers.h"

namespace tarrabel {

namespace {

constexpr const char* kSectionStatus = "DLLSTATUS";
constexpr const char* kSectionValue = "VALUE";
constexpr int kStatusFormat = 128;
// Age limit in whole days: a WRITEDAY 31 days back is too old, one exactly 30 days back is kept.
constexpr int kMaxAgeDays = 30;

// Derives from std::runtime_error, so the catch of std::exception in LoadArchiverDLLStatus handles
// it like any other failure.
struct StatusFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "True" / "False" as the status file stores them; numbers count as well.
bool ParseBoolean(const std::string& text) {
    std::string lower;
    // ASCII-only lower-casing, so "TRUE" and "True" both become "true"; other bytes pass through
    // unchanged.
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower == "true") return true;
    if (lower == "false") return false;
    char* end = nullptr;
    long number = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a decimal number: "1" gives true, "0" false, while "", "1x" or "yes"
    // fall through to the throw.
    if (!text.empty() && end && *end == '\0') return number != 0;
    throw StatusFileError("not a boolean: " + text);
}

// "YYYY/MM/DD" (month and day may have one digit, "-" may separate).
std::chrono::sys_days ParseDate(const std::string& text) {
    int y = 0;
    unsigned m = 0, d = 0;
    char s1 = 0, s2 = 0;
    int consumed = 0;
    // Exactly five fields must convert (%n is not counted), %n must reach the end so trailing text
    // fails, and both separators must be the same character, either "/" or "-".
    if (std::sscanf(text.c_str(), "%d%c%u%c%u%n", &y, &s1, &m, &s2, &d, &consumed) != 5 ||
        static_cast<size_t>(consumed) != text.size() || s1 != s2 || (s1 != '/' && s1 != '-'))
        throw StatusFileError("not a date: " + text);
    std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
    // ok() rejects a month above 12 or a day past the end of its month, which sscanf alone
    // accepts.
    if (!ymd.ok()) throw StatusFileError("not a date: " + text);
    return std::chrono::sys_days(ymd);
}

// Today as a calendar day in local time, not UTC; tm_year counts from 1900 and tm_mon from 0,
// hence the offsets.
std::chrono::sys_days LocalToday(Clock::time_point now) {
    std::time_t t = Clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    return std::chrono::sys_days(std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                                             std::chrono::month(local.tm_mon + 1),
                                                             std::chrono::day(local.tm_mday)});
}

std::string FormatDate(std::chrono::sys_days day) {
    std::chrono::year_month_day ymd(day);
    char text[16];
    // Zero-padded year/month/day, the form ParseDate reads back; 16 bytes hold a four-digit year
    // and both separators.
    std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

// Looks one back end up; fills its flag and, for libraries and programs, where it lies.
void Detect(const BackendRecord& c, ArchiverPresence& presence, const std::string& componentFolder) {
    std::string folder;
    bool found = false;
    if (c.programFolderOnly) {
        // Only the component folder is tried, so a copy elsewhere on the search path is not
        // counted.
        found = FileExists(componentFolder + c.fileName);
        if (found) folder = componentFolder;
    } else {
        found = FindOnSearchPath(c.fileName, folder, componentFolder);
    }
    presence.*c.flag = found;
    // A library's full path is stored, or an empty string when it was not found, so a stale path
    // from an earlier run is not kept.
    if (c.lib) presence.LibraryPaths[Index(*c.lib)] = found ? folder + c.fileName : std::string();
    if (c.folder && found) presence.*c.folder = folder;
}

}  // namespace

void LoadArchiverDLLStatus(EngineContext& context) {
    ArchiverPresence& presence = context.presence;
    // Starts from default flags, so nothing from a previous call survives into this one.
    presence = ArchiverPresence{};
    const Settings settings = context.settings();
    const std::string statusPath = context.MyPath + kDllStatusFile;
    const std::string componentFolder = ComponentFolderOf(context);
    try {
        // The UserInterface clock, when there is one, decides today, so a test can set the day the
        // age check sees.
        auto today = LocalToday(context.ui ? context.ui->Now() : Clock::now());
        if (FileExists(statusPath)) {
            auto written = ParseDate(settings.GetIniString(kDllStatusFile, kSectionValue, "WRITEDAY"));
            bool tooOld = (today - written).count() > kMaxAgeDays;
            bool oldFormat = settings.GetIniInt(kDllStatusFile, kSectionValue, "VERSION") <= kStatusFormat;
            // A file of this format is always rebuilt, so a start never trusts stale answers.
            if (tooOld || oldFormat) ::unlink(statusPath.c_str());
        }
        // Tested again because the file may have just been unlinked above.
        if (FileExists(statusPath)) {
            for (const BackendRecord& c : BackendTable()) {
                // A missing or garbled entry throws here, which ends in the catch and deletes the
                // whole file.
                presence.*c.flag = ParseBoolean(settings.GetIniString(kDllStatusFile, kSectionStatus, c.statusKey));
                if (c.folder) presence.*c.folder = settings.GetIniString(kDllStatusFile, kSectionStatus, c.folderKey);
            }
        }
        // Every answer goes into the file in one write, in the order of the table.
        std::vector<IniEntry> answers;
        bool detected = false;
        for (const BackendRecord& c : BackendTable()) {
            // A back end already marked present is kept without another search; only absent ones
            // are looked up again and rewritten.
            if (presence.*c.flag) continue;
            Detect(c, presence, componentFolder);
            answers.push_back({kSectionStatus, c.statusKey, presence.*c.flag ? "True" : "False"});
            if (c.folder) answers.push_back({kSectionStatus, c.folderKey, presence.*c.folder});
            detected = true;
        }
        // WRITEDAY moves forward only when something was detected, so the age limit counts from
        // the last detection; VERSION is written on every call.
        if (detected) answers.push_back({kSectionValue, "WRITEDAY", FormatDate(today)});
        answers.push_back({kSectionValue, "VERSION", std::to_string(kStatusFormat)});
        settings.WriteIniValues(kDllStatusFile, answers);
    } catch (const std::exception&) {
        // The file is removed so the next start detects every back end from scratch.
        if (PathExists(statusPath)) ::unlink(statusPath.c_str());
        if (context.ui)
            context.ui->MessageBox("TarrabelExtractorの対応DLLが変化しました。\nTarrabel Extractorを再起動して下さい。",
                                 MessageIcon::Error);
    }
}

}  // namespace tarrabel
