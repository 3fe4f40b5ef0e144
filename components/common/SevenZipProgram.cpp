/*
 * Drives the 7zz program to delete from, add to and update 7z and ZIP archives. RunSevenZip starts
 * 7zz through RunProgram, turns its output into percentages for a callback, and keeps the lines
 * that are not progress as messages. RunSevenZipWrite first checks the requested type and
 * switches, then checks an existing archive's type by its first bytes. It copies the archive into
 * a StagingFolder and lets 7zz edit that copy: one run for a delete, or one run per source root
 * with a list of names for add and update. At the end the staged archive is committed in place of
 * the original. Switches are checked before 7zz is looked for, so a bad switch is reported even
 * when 7zz is absent.
 */
#include "SevenZipProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "ArchiveWriting.h"
#include "ProgramRunner.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

namespace {

constexpr const char* kProgram = "7zz";

// Gives an empty string when FindProgram finds nothing or the path is not executable by this
// process; both SevenZipAvailable and RunSevenZip treat empty as "not installed".
std::string FindSevenZip() {
    std::string found = FindProgram(kProgram);
    return ::access(found.c_str(), X_OK) == 0 ? found : "";
}

}  // namespace

bool SevenZipAvailable() { return !FindSevenZip().empty(); }

SevenZipRun RunSevenZip(const std::vector<std::string>& arguments, const std::string& folder,
                        const std::function<bool(int percent)>& onPercent, const std::string& input,
                        std::string* fullOutput) {
    SevenZipRun run;
    std::string program = FindSevenZip();
    if (program.empty()) {
        run.messages = "the 7-Zip program (7zz) is not installed";
        return run;
    }
    // percent keeps the last value parsed, so keepGoing can ask onPercent again with it while 7zz
    // prints nothing; digits holds a run of digits until the next character shows whether it was a
    // percentage; text collects everything else, capped near 4096 characters.
    int percent = 0;
    std::string digits, text;
    ProgramSettings settings;
    settings.input = input;
    settings.locale = "C.UTF-8";  // 7zz decodes names by the locale: a UTF-8 one keeps every name intact
    settings.keepGoing = [&] { return onPercent(percent); };
    // The digit buffer lives outside the lambda, so a number split across two chunks still joins
    // up. Example: " 42% 3 + a.txt" yields percent 42, and " 3 + a.txt" goes to text. A run of
    // four or more digits before '%' is not taken as a percentage: the digits and the '%' both go
    // to text. Backspaces are dropped, and a refused percentage makes the chunk handler return
    // false so the run stops.
    settings.onOutput = [&](std::string_view chunk) {
        bool keepGoing = true;
        for (char c : chunk) {
            if (c >= '0' && c <= '9') {
                digits += c;
                continue;
            }
            if (c == '%' && !digits.empty() && digits.size() <= 3) {
                percent = std::atoi(digits.c_str());
                digits.clear();
                if (!onPercent(percent)) keepGoing = false;
                continue;
            }
            if (!digits.empty()) {
                if (text.size() < 4096) text += digits;
                digits.clear();
            }
            if (c == '\b') continue;
            if (text.size() < 4096) text += c;
        }
        return keepGoing;
    };
    // started false means 7zz never ran, so exitCode stays -1 and only the start error is
    // reported.
    ProgramRun ran = RunProgram(program, arguments, folder, settings);
    if (!ran.started) {
        run.messages = "cannot start 7zz: " + ran.errorText;
        return run;
    }
    run.cancelled = ran.cancelled;
    // A killed run keeps exitCode -1, so callers that test exitCode != 0 treat a cancel as a
    // failure; Failed then tells the two apart by cancelled.
    if (!ran.cancelled) run.exitCode = ran.exitCode;
    // fullOutput gets RunProgram's raw output, progress included, unlike messages, which is
    // filtered.
    if (fullOutput) *fullOutput = std::move(ran.output);
    // Keep the lines that say something: errors and warnings, not the progress lines.
    std::string kept;
    size_t start = 0;
    // Splits on either CR or LF; a CRLF pair yields an empty line, which the blank check below
    // skips.
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line.erase(0, first);
        // What is left of a progress line: "[count] + name", "U name", "D name".
        size_t mark = line.find_first_not_of("0123456789 ");
        if (mark == std::string::npos) continue;
        char kind = line[mark];
        // Only a marker followed by a space counts as progress: "U name" is dropped, while
        // "Unexpected end" starts with 'U' but is kept.
        if ((kind == '+' || kind == 'U' || kind == 'D' || kind == 'R' || kind == '=') && mark + 1 < line.size() &&
            line[mark + 1] == ' ')
            continue;
        kept += line + "\n";
    }
    run.messages = kept;
    return run;
}

namespace {

bool IsOnOff(const std::string& value) { return value == "on" || value == "off"; }

// Accepts one to three plain decimal digits whose value lies in [low, high]. The length cap
// rejects signs and spaces and keeps atoi in range. Example: "273" passes for -mfb, while "0273"
// fails on length.
bool IsNumber(const std::string& value, int low, int high) {
    if (value.empty() || value.size() > 3) return false;
    for (char c : value)
        if (c < '0' || c > '9') return false;
    int n = std::atoi(value.c_str());
    return n >= low && n <= high;
}

// The method switches as 7zz takes them for the type: ZIP has no solid mode,
// filters or header compression, and only Deflate takes a word size.
bool TranslateOptions(const WriteRequest& request, bool zip, std::vector<std::string>& arguments,
                      std::string& reason) {
    // The last -mm= option wins, because the loop keeps overwriting method.
    std::string method;
    for (const std::string& option : request.engineOptions)
        if (option.compare(0, 4, "-mm=") == 0) method = option.substr(4);
    if (zip && !method.empty() && method != "Copy" && method != "Deflate" && method != "Deflate64" &&
        method != "BZip2") {
        reason = "unknown ZIP method " + method;
        return false;
    }
    if (!zip && !method.empty() && method != "Copy" && method != "LZMA" && method != "LZMA2" && method != "PPMd" &&
        method != "BZip2" && method != "Deflate" && method != "Deflate64") {
        reason = "unknown 7z method " + method;
        return false;
    }
    // An absent method counts as Deflate, so for ZIP -mfb is passed on unless a method other than
    // Deflate or Deflate64 was named.
    bool deflate = method.empty() || method == "Deflate" || method == "Deflate64";
    for (const std::string& option : request.engineOptions) {
        size_t equals = option.find('=');
        // Splits at the first '='; an option without '=' becomes the whole key with an empty
        // value, which IsNumber and IsOnOff both reject. Example: "-mx=9" gives key "-mx" and
        // value "9".
        std::string key = option.substr(0, equals), value = equals == std::string::npos ? "" : option.substr(equals + 1);
        // known decides whether the whole request is refused; pass decides whether a valid switch
        // reaches 7zz, so for ZIP the 7z-only switches are dropped without an error.
        bool known = true, pass = true;
        if (key == "-mx") {
            known = IsNumber(value, 0, 9);
        } else if (key == "-mhcf") {
            // 7zz compresses whole headers whenever it compresses them and
            // refuses the switch's "off": -mhc alone decides.
            known = IsOnOff(value);
            pass = false;
        } else if (key == "-ms" || key == "-mf" || key == "-mhc" || key == "-mhe") {
            known = IsOnOff(value);
            pass = !zip;
        } else if (key == "-mm") {
            // The method's value was already checked against the type's list above.
            known = true;
        } else if (key == "-mfb") {
            known = IsNumber(value, 3, 273);
            pass = !zip || deflate;
        } else if (key == "-mpass") {
            known = IsNumber(value, 1, 15);
        } else {
            known = false;
        }
        if (!known) {
            reason = "unknown switch " + option;
            return false;
        }
        // Accepted switches keep the order the request gave them.
        if (pass) arguments.push_back(option);
    }
    return true;
}

// "7z" or "zip" by the file's first bytes; "" for anything else.
std::string ArchiveTypeOf(const std::string& path) {
    // The buffer starts zeroed and n counts the bytes actually read (0 when the file won't open),
    // so a short or unreadable file matches neither type and yields "".
    unsigned char head[6] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t n = f ? std::fread(head, 1, sizeof head, f) : 0;
    if (f) std::fclose(f);
    static const unsigned char k7z[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    // The 7z test needs all six bytes equal to k7z; the ZIP test needs at least four bytes, "PK"
    // followed by either of two byte pairs.
    if (n == 6 && std::equal(head, head + 6, k7z)) return "7z";
    if (n >= 4 && head[0] == 'P' && head[1] == 'K' && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6)))
        return "zip";
    return "";
}

// Added to every write run: -y answers yes to any query, the -bs switches choose the stream each
// kind of 7zz message goes to, and -scs/-scc set UTF-8 for list files and the console.
const char* kQuietSwitches[] = {"-bso0", "-bse1", "-bsp1", "-y", "-scsUTF-8", "-sccUTF-8"};

// Prints the messages first. A cancel returns the cancel code without the "not changed" line; exit
// code 1 maps to TARRABEL_ERROR_OPEN, and any other code (including -1 from a start that failed)
// maps to TARRABEL_ERROR_WRITE.
int Failed(const SevenZipRun& run, OutputText& output) {
    if (!run.messages.empty()) output.AddLine(run.messages);
    if (run.cancelled) return TARRABEL_ERROR_CANCELLED;
    output.AddLine("the archive was not changed");
    return run.exitCode == 1 ? TARRABEL_ERROR_OPEN : TARRABEL_ERROR_WRITE;
}

}  // namespace

// Type, switches, the presence of 7zz and an existing archive's type are all checked before the
// staging folder is made, so a refused request leaves nothing on disk.
int RunSevenZipWrite(const WriteRequest& request, const Host& host, OutputText& output) {
    std::string type = request.format.empty() ? "7z" : request.format;
    if (type != "7z" && type != "zip") {
        output.AddLine("unknown archive type " + type);
        return TARRABEL_ERROR_COMMAND;
    }
    bool zip = type == "zip";
    std::vector<std::string> options;
    std::string reason;
    if (!TranslateOptions(request, zip, options, reason)) {
        output.AddLine(reason);
        return TARRABEL_ERROR_COMMAND;
    }
    if (!SevenZipAvailable()) {
        output.AddLine("the 7-Zip program (7zz) is not installed");
        return TARRABEL_ERROR_UNSUPPORTED;
    }
    struct stat existing;
    // existing is used again below to exclude the archive itself from the sources by device and
    // inode.
    bool exists = ::stat(request.archivePath.c_str(), &existing) == 0;
    if (request.operation == WriteOperation::Delete && !exists) {
        output.AddLine(request.archivePath + ": " + ErrnoText(ENOENT));
        return TARRABEL_ERROR_OPEN;
    }
    // 7zz would edit any format it reads; only 7z and ZIP archives are ours.
    if (exists && request.operation != WriteOperation::Create) {
        std::string found = ArchiveTypeOf(request.archivePath);
        // A delete accepts either 7z or ZIP and then uses the type it found; add and update need
        // the found type to equal the requested one. Example: an empty format means "7z", so
        // adding to an existing ZIP without naming "zip" is refused.
        if (found.empty() || (request.operation != WriteOperation::Delete && found != type)) {
            output.AddLine(request.archivePath + ": not a " + (found.empty() ? std::string("7z or ZIP") : type) +
                           " archive; not changed");
            return TARRABEL_ERROR_OPEN;
        }
        // From here on, -t names the type actually found, which matters for a delete.
        type = found;
    }
    StagingFolder staging;
    std::string error;
    // A nonzero code from Create is returned unchanged.
    if (int r = staging.Create(request.archivePath, output)) return r;
    // 7zz edits the copy; the archive's name keeps the old one until the end.
    if (exists && request.operation != WriteOperation::Create && !staging.CopyExistingArchive(error)) {
        output.AddLine("the archive was not changed: " + error);
        return TARRABEL_ERROR_WRITE;
    }

    if (request.operation == WriteOperation::Delete) {
        std::vector<std::string> args{"d", "-t" + type};
        args.insert(args.end(), std::begin(kQuietSwitches), std::end(kQuietSwitches));
        args.push_back(staging.NewArchive());
        // "--" ends switch parsing, so a member name that starts with '-' is still taken as a
        // name.
        args.push_back("--");
        args.insert(args.end(), request.sources.begin(), request.sources.end());
        // A delete has no byte total, so progress runs on 100 units and 7zz's percentage is passed
        // straight through.
        WriteProgress progress(host, 100);
        SevenZipRun run = RunSevenZip(args, staging.Path(), [&](int p) { return progress.SetDone(p, ""); });
        // Any nonzero exit, warnings included, abandons a delete without committing the copy.
        if (run.exitCode != 0) return Failed(run, output);
        if (!staging.CommitArchive(error)) {
            output.AddLine(error);
            return TARRABEL_ERROR_WRITE;
        }
        return 0;
    }

    // The staging folder and the existing archive are excluded by device and inode, so neither is
    // collected as a source, even under another path.
    std::vector<std::pair<dev_t, ino_t>> excluded{staging.Identity()};
    if (exists) excluded.push_back({existing.st_dev, existing.st_ino});
    SourceSet sources;
    CollectSources(request, excluded, sources, output);
    if (sources.items.empty()) {
        if (sources.result == 0) output.AddLine("nothing to add");
        // A code from collection comes first; an empty set with no error gives
        // TARRABEL_ERROR_NO_MATCH.
        return sources.result ? sources.result : TARRABEL_ERROR_NO_MATCH;
    }

    // One run per folder the names are relative to, each naming its files, links
    // and empty folders (a folder named would be walked again by 7zz).
    std::map<std::string, std::vector<const SourceItem*>> groups;
    // order keeps roots in first-seen order, since the map sorts them; the group entries point
    // into sources.items, which is not changed afterwards.
    std::vector<std::string> order;
    for (const SourceItem& item : sources.items) {
        if (!groups.count(item.root)) order.push_back(item.root);
        groups[item.root].push_back(&item);
    }
    WriteProgress progress(host, sources.totalBytes);
    uint64_t doneBefore = 0;
    for (const std::string& root : order) {
        const auto& items = groups[root];
        std::set<std::string> parents;
        uint64_t groupBytes = 0;
        for (const SourceItem* item : items) {
            // Each prefix that ends before a '/' is a parent: "a/b/c.txt" adds "a" and "a/b".
            // Folder items that are parents are left off the list below, so only folders with no
            // child in the group are named.
            for (size_t slash = item->stored.find('/'); slash != std::string::npos;
                 slash = item->stored.find('/', slash + 1))
                parents.insert(item->stored.substr(0, slash));
            // Only file sizes count toward groupBytes, matching the byte units of progress.
            if (item->kind == SourceItem::Kind::File) groupBytes += item->size;
        }
        // The same names.txt is truncated and rewritten for each group.
        std::string listPath = staging.Path() + "/names.txt";
        {
            std::ofstream list(listPath, std::ios::binary | std::ios::trunc);
            for (const SourceItem* item : items)
                if (item->kind != SourceItem::Kind::Folder || !parents.count(item->stored))
                    list << item->stored << "\n";
            // Checked after all writes, so any failed insertion shows in the stream state; leaving
            // the block closes the file before 7zz reads it.
            if (!list) {
                output.AddLine("cannot write the list of names: " + ErrnoText(errno));
                return TARRABEL_ERROR_WRITE;
            }
        }
        std::vector<std::string> args{request.operation == WriteOperation::Update ? "u" : "a", "-t" + type};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), std::begin(kQuietSwitches), std::end(kQuietSwitches));
        args.push_back("-snl");  // links as links
        args.push_back("-spd");  // the names are names, not wildcards
        args.push_back(staging.NewArchive());
        args.push_back("@" + listPath);
        // Runs in the group's root, so the relative names in the list resolve there, and an empty
        // root means "/". Progress maps 7zz's percent onto this group's share: with 1000 bytes
        // done before and a 400-byte group at 50%, SetDone gets 1200.
        SevenZipRun run = RunSevenZip(args, root.empty() ? "/" : root, [&](int p) {
            return progress.SetDone(doneBefore + groupBytes * static_cast<uint64_t>(p) / 100, "");
        });
        // Exit code 1 does not stop the write: the messages are shown, the final result becomes
        // TARRABEL_ERROR_OPEN unless collection already set a code, and the archive is still
        // committed.
        if (run.exitCode == 1) {
            // Some file could not be read: the rest is in the archive.
            if (!run.messages.empty()) output.AddLine(run.messages);
            if (sources.result == 0) sources.result = TARRABEL_ERROR_OPEN;
        } else if (run.exitCode != 0) {
            return Failed(run, output);
        }
        // doneBefore moves on by the group's full size even if 7zz's last percentage was below
        // 100.
        doneBefore += groupBytes;
    }
    // Warnings about partial reads don't block the commit; the code returned afterwards still
    // reports them.
    if (int r = CommitNewArchive(staging, progress, output)) return r;
    return sources.result;
}

}  // namespace tarrabel::component
