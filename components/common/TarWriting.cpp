// tar archives and single compressed files, written with libarchive (and zlib
// for a lone .gz, whose header keeps the file's name). The new file is made in
// a private folder beside the archive and renamed into place when complete.
#include "TarWriting.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ArchiveWriting.h"
#include "ProgramRunner.h"
#include "config/TextEncoding.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

namespace {

enum class Compression { None, Gzip, Bzip2 };

// An explicit method wins over the name; otherwise the suffix decides, ignoring case. Example: no
// method and the name "backup.TBZ2" gives Bzip2. level is copied from the request, and each writer
// later maps a negative gzip level to 6 and a bzip2 level below 1 to 9.
Compression CompressionOf(const WriteRequest& request, int& level) {
    level = request.level;
    if (request.method == "gzip") return Compression::Gzip;
    if (request.method == "bzip2") return Compression::Bzip2;
    const std::string& name = request.archivePath;
    if (EndsWithIgnoringCase(name, ".gz") || EndsWithIgnoringCase(name, ".tgz")) return Compression::Gzip;
    if (EndsWithIgnoringCase(name, ".bz2") || EndsWithIgnoringCase(name, ".tbz") || EndsWithIgnoringCase(name, ".tbz2")) return Compression::Bzip2;
    return Compression::None;
}

// A name that says "tar" keeps even one file in a tar.
bool NamesATar(const std::string& name) {
    // Decides whether a single file keeps its tar: "notes.txt.gz" holds the bare file, while
    // "notes.tar.gz" holds a tar of one entry.
    return EndsWithIgnoringCase(name, ".tar.gz") || EndsWithIgnoringCase(name, ".tgz") || EndsWithIgnoringCase(name, ".tar.bz2") ||
           EndsWithIgnoringCase(name, ".tbz") || EndsWithIgnoringCase(name, ".tbz2") || EndsWithIgnoringCase(name, ".tar");
}

// A compressor program found as every component finds programs.
std::string FindCompressor(const char* name) {
    // A path containing a space is refused, because it is later joined into one command string for
    // libarchive's program filter.
    std::string found = FindProgram(name);
    return !found.empty() && found.find(' ') == std::string::npos && ::access(found.c_str(), X_OK) == 0 ? found : "";
}

// code 0 means no failure yet; text may be empty when the message was already printed.
struct Failure {
    int code = 0;
    std::string text;
};

// One file compressed alone into a gzip stream whose header holds its name and time.
bool WriteSingleGzip(const SourceItem& item, int level, const std::string& outPath, WriteProgress& progress,
                     Failure& failure) {
    int in = ::open(item.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        failure = {TARRABEL_ERROR_OPEN, item.diskPath + ": " + ErrnoText(errno)};
        return false;
    }
    // O_EXCL with mode 0600 makes the output a new private file, so an existing file at outPath
    // fails the write rather than being overwritten.
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        failure = {TARRABEL_ERROR_WRITE, ErrnoText(errno)};
        ::close(in);
        return false;
    }
    z_stream z{};
    // windowBits 15 + 16 asks zlib for a gzip wrapper, which is what lets deflateSetHeader store
    // the name and time; a negative level becomes 6.
    deflateInit2(&z, level < 0 ? 6 : level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string name = FileNameOf(item.stored);
    gz_header header{};
    header.time = static_cast<uLong>(item.mtime);
    header.os = 3;
    // header.name points into name, which must stay alive across the deflate calls that write the
    // header.
    header.name = reinterpret_cast<Bytef*>(name.data());
    deflateSetHeader(&z, &header);
    std::vector<unsigned char> buffer(1 << 20), packed(1 << 20);
    // Calls deflate again for as long as it fills packed entirely, writes each pass's output in
    // full, and retries writes interrupted by a signal. Any failure is reported as false to the
    // caller.
    auto drain = [&](int flush) {
        do {
            z.next_out = packed.data();
            z.avail_out = static_cast<uInt>(packed.size());
            int r = deflate(&z, flush);
            if (r == Z_STREAM_ERROR) return false;
            size_t have = packed.size() - z.avail_out;
            const unsigned char* p = packed.data();
            while (have > 0) {
                ssize_t w = ::write(out, p, have);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    failure = {TARRABEL_ERROR_WRITE, "cannot write the archive: " + ErrnoText(errno)};
                    return false;
                }
                p += w, have -= static_cast<size_t>(w);
            }
        } while (z.avail_out == 0);
        return true;
    };
    std::string error;
    bool ok = ReadFileBlocks(
        in, buffer,
        [&](const unsigned char* data, size_t size) {
            z.next_in = const_cast<Bytef*>(data);
            z.avail_in = static_cast<uInt>(size);
            if (!drain(Z_NO_FLUSH)) return false;
            return progress.Add(size, item.stored);
        },
        error);
    // A drain failure has already set failure; otherwise false means either the host cancelled
    // through progress.Add or the read failed.
    if (!ok && failure.code == 0)
        failure = progress.Cancelled() ? Failure{TARRABEL_ERROR_CANCELLED, "cancelled"}
                                       : Failure{TARRABEL_ERROR_OPEN, item.diskPath + ": " + error};
    // Z_FINISH, which writes the gzip trailer, is sent only if every block went in.
    if (ok) ok = drain(Z_FINISH);
    deflateEnd(&z);
    ::close(in);
    // An error from close fails the write, but does not replace an earlier failure.
    if (::close(out) != 0 && ok) {
        failure = {TARRABEL_ERROR_WRITE, "cannot write the archive: " + ErrnoText(errno)};
        ok = false;
    }
    return ok;
}

// A compressor program that ends early (a full disk) must fail the write, not
// end the calling process: SIGPIPE is held back on this thread meanwhile and
// any that arrived is taken before the old mask returns.
class BrokenPipeGuard {
public:
    BrokenPipeGuard() {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous_);
    }
    ~BrokenPipeGuard() {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        struct timespec zero = {0, 0};
        // Takes every SIGPIPE still pending for this thread, with a zero timeout, so that
        // restoring the mask does not deliver one.
        while (sigtimedwait(&pipeOnly, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    sigset_t previous_;
};

// raw writes one file's bytes with no tar structure, for a single file under a compressed name
// that doesn't say tar.
bool WriteWithLibarchive(const SourceSet& sources, Compression compression, int level, bool raw,
                         const std::string& outPath, WriteProgress& progress, Failure& failure, OutputText& output) {
    BrokenPipeGuard guard;
    struct archive* a = archive_write_new();
    if (raw) {
        archive_write_set_format_raw(a);
    } else {
        archive_write_set_format_pax_restricted(a);
    }
    // gzip and bzip2 as programs compress beside the reading, on a second core,
    // as "tar czf" does; libarchive's own filters when they are not installed.
    std::string program = compression == Compression::Gzip    ? FindCompressor("gzip")
                          : compression == Compression::Bzip2 ? FindCompressor("bzip2")
                                                              : "";
    if (!raw && !program.empty()) {
        // A raw write never takes the program filter. Program levels: gzip uses 6 when level is
        // negative, and bzip2 uses 9 when it is below 1. Example: level -1 with gzip runs "gzip -6
        // -c".
        int l = compression == Compression::Gzip ? (level < 0 ? 6 : level) : (level < 1 ? 9 : level);
        archive_write_add_filter_program(a, (program + " -" + std::to_string(l) + " -c").c_str());
    } else if (compression == Compression::Gzip) {
        archive_write_add_filter_gzip(a);
        archive_write_set_filter_option(a, "gzip", "compression-level", std::to_string(level < 0 ? 6 : level).c_str());
    } else if (compression == Compression::Bzip2) {
        archive_write_add_filter_bzip2(a);
        archive_write_set_filter_option(a, "bzip2", "compression-level",
                                        std::to_string(level < 1 ? 9 : level).c_str());
    }
    // Each failure after archive_write_new goes through fail, which frees the archive and keeps
    // the code and text of an earlier failure.
    auto fail = [&](int code, const std::string& text) {
        if (failure.code == 0) failure = {code, text};
        archive_write_free(a);
        return false;
    };
    if (archive_write_open_filename(a, outPath.c_str()) != ARCHIVE_OK)
        return fail(TARRABEL_ERROR_WRITE, archive_error_string(a) ? archive_error_string(a) : "cannot write");
    std::vector<unsigned char> buffer(1 << 20);
    for (const SourceItem& item : sources.items) {
        int in = -1;
        // A file that won't open is reported and skipped with no entry. Failure gets
        // TARRABEL_ERROR_OPEN with empty text, and the rest is still written.
        if (item.kind == SourceItem::Kind::File) {
            in = ::open(item.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (in < 0) {
                output.AddLine(item.diskPath + ": " + ErrnoText(errno));
                if (failure.code == 0) failure = {TARRABEL_ERROR_OPEN, ""};
                continue;
            }
        }
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, item.stored.c_str());
        archive_entry_set_mtime(entry, item.mtime, item.mtimeNanoseconds);
        archive_entry_set_perm(entry, item.mode);
        switch (item.kind) {
            case SourceItem::Kind::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.size));
                break;
            case SourceItem::Kind::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case SourceItem::Kind::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink_utf8(entry, item.linkTarget.c_str());
                break;
        }
        int r = archive_write_header(a, entry);
        archive_entry_free(entry);
        // ARCHIVE_WARN is accepted; only worse results abort, closing the open file first.
        if (r < ARCHIVE_WARN) {
            if (in >= 0) ::close(in);
            return fail(TARRABEL_ERROR_WRITE, archive_error_string(a) ? archive_error_string(a) : "cannot write");
        }
        // Folders and links carry no data.
        if (in < 0) continue;
        std::string error;
        uint64_t written = 0;
        bool ok = ReadFileBlocks(
            in, buffer,
            [&](const unsigned char* data, size_t size) {
                // A file that grew while being read is cut at the size its header gave.
                size_t take = static_cast<size_t>(std::min<uint64_t>(size, item.size - written));
                if (take > 0 && archive_write_data(a, data, take) < 0) {
                    error = archive_error_string(a) ? archive_error_string(a) : "cannot write";
                    return false;
                }
                written += take;
                return progress.Add(size, item.stored);
            },
            error);
        ::close(in);
        if (!ok) {
            if (progress.Cancelled()) return fail(TARRABEL_ERROR_CANCELLED, "cancelled");
            return fail(TARRABEL_ERROR_WRITE, item.diskPath + ": " + error);
        }
        // A file that shrank leaves its entry short of its header size, so the whole write is
        // abandoned.
        if (written < item.size) return fail(TARRABEL_ERROR_OPEN, item.diskPath + ": the file shrank while read");
    }
    // Close pushes the remaining data through the filters; an error here fails the write.
    if (archive_write_close(a) != ARCHIVE_OK)
        return fail(TARRABEL_ERROR_WRITE, archive_error_string(a) ? archive_error_string(a) : "cannot write");
    archive_write_free(a);
    return true;
}

}  // namespace

int RunTarWrite(const WriteRequest& request, const Host& host, OutputText& output) {
    // Only Create is handled, and the check comes before anything is staged.
    if (request.operation != WriteOperation::Create) {
        output.AddLine("tar archives are only created anew (-c)");
        return TARRABEL_ERROR_COMMAND;
    }
    int level = -1;
    Compression compression = CompressionOf(request, level);
    StagingFolder staging;
    if (int r = staging.Create(request.archivePath, output)) return r;
    SourceSet sources;
    CollectSourcesForNewArchive(request, staging, sources, output);
    if (sources.items.empty()) {
        if (sources.result == 0) output.AddLine("nothing to add");
        return sources.result ? sources.result : TARRABEL_ERROR_NO_MATCH;
    }
    WriteProgress progress(host, sources.totalBytes);
    Failure failure;
    // single needs compression, exactly one collected item that is a regular file, and a name that
    // doesn't say tar. Example: "a.txt.gz" goes to WriteSingleGzip, "a.txt.bz2" to libarchive in
    // raw mode, and "a.tgz" stays a tar.
    bool single = compression != Compression::None && sources.items.size() == 1 &&
                  sources.items[0].kind == SourceItem::Kind::File && !NamesATar(request.archivePath);
    bool ok = single && compression == Compression::Gzip
                  ? WriteSingleGzip(sources.items[0], level, staging.NewArchive(), progress, failure)
                  : WriteWithLibarchive(sources, compression, level, single, staging.NewArchive(), progress, failure,
                                        output);
    // On failure CommitNewArchive is not reached, so the archive path is not replaced.
    if (!ok) {
        if (!failure.text.empty()) output.AddLine(failure.text);
        output.AddLine("the archive was not written");
        return failure.code ? failure.code : TARRABEL_ERROR_WRITE;
    }
    if (int r = CommitNewArchive(staging, progress, output)) return r;
    // A skipped unreadable file leaves failure.code set after a successful commit, so the archive
    // is written yet the call still reports the error.
    return failure.code ? failure.code : sources.result;
}

}  // namespace tarrabel::component
