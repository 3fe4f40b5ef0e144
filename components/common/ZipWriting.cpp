// ZIP archives written with libzip. libzip builds the new archive in a
// temporary file beside the old one and renames it into place when complete,
// so an interrupted command leaves the old archive (or, when creating, no file).
#include "ZipWriting.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <deque>

#include "ArchiveWriting.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

namespace {

// Handed to libzip's callbacks as their state. It lives on RunZipWrite's stack until after
// zip_close, which is where the callbacks run.
struct CloseState {
    WriteProgress* progress;
};

// libzip reports a fraction of the close from 0 to 1, scaled here to the sources' byte total. For
// example, 0.25 of 4000 bytes gives 1000.
void OnProgress(zip_t*, double fraction, void* data) {
    auto* state = static_cast<CloseState*>(data);
    state->progress->SetDone(static_cast<uint64_t>(fraction * static_cast<double>(state->progress->Total())), "");
}

// A nonzero answer makes libzip stop. zip_close then fails with ZIP_ER_CANCELLED, which
// CloseFailure turns into TARRABEL_ERROR_CANCELLED.
int OnCancel(zip_t*, void* data) { return static_cast<CloseState*>(data)->progress->Cancelled() ? 1 : 0; }

std::string ZipErrorText(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// The error is read before zip_discard frees the handle it belongs to. Discarding writes nothing,
// so the old archive stays.
int CloseFailure(zip_t* archive, OutputText& output) {
    zip_error_t* error = zip_get_error(archive);
    int code = zip_error_code_zip(error) == ZIP_ER_CANCELLED ? TARRABEL_ERROR_CANCELLED : TARRABEL_ERROR_WRITE;
    output.AddLine("the archive was not changed: " + std::string(zip_error_strerror(error)));
    zip_discard(archive);
    return code;
}

// The time as the "UT" extra field holds it, so readers get whole seconds in UTC.
void SetExtendedTime(zip_t* archive, zip_uint64_t index, int64_t mtime) {
    // The data holds a flags byte of 1 (modification time present), then the seconds as four
    // little-endian bytes. The field id 0x5455 is "UT".
    uint32_t t = static_cast<uint32_t>(mtime);
    const zip_uint8_t data[5] = {1, static_cast<zip_uint8_t>(t), static_cast<zip_uint8_t>(t >> 8),
                                 static_cast<zip_uint8_t>(t >> 16), static_cast<zip_uint8_t>(t >> 24)};
    zip_file_extra_field_set(archive, index, 0x5455, ZIP_EXTRA_FIELD_NEW, data, sizeof data,
                             ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
}

// An archive without entries, which libzip would not write: just the end record.
int WriteEmptyArchive(const std::string& archivePath, OutputText& output) {
    StagingFolder staging;
    std::string error;
    if (int r = staging.Create(archivePath, output)) return r;
    // The 22 bytes are the end record's signature followed by zeros: no entries, an empty
    // directory at offset 0, and no comment.
    const unsigned char endRecord[22] = {'P', 'K', 5, 6};
    FILE* f = std::fopen(staging.NewArchive().c_str(), "wb");
    bool ok = f && std::fwrite(endRecord, 1, sizeof endRecord, f) == sizeof endRecord;
    // A failed fclose also counts, because buffered bytes may never have reached the file.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok || !staging.CommitArchive(error)) {
        // If writing failed, errno describes the failure. If only the commit failed,
        // CommitArchive's own reason is shown.
        output.AddLine(ok ? error : "cannot write the archive: " + ErrnoText(errno));
        return TARRABEL_ERROR_WRITE;
    }
    return 0;
}

int DeleteEntries(const WriteRequest& request, OutputText& output) {
    int error = 0;
    // Opening with no flags requires an existing archive; none is created.
    zip_t* archive = zip_open(request.archivePath.c_str(), 0, &error);
    if (!archive) {
        output.AddLine(request.archivePath + ": not a readable ZIP archive");
        return TARRABEL_ERROR_OPEN;
    }
    zip_int64_t count = zip_get_num_entries(archive, 0);
    zip_int64_t deleted = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name) continue;
        for (const std::string& wanted : request.sources)
            if (DeletionTakes(wanted, name)) {
                zip_delete(archive, static_cast<zip_uint64_t>(i));
                ++deleted;
                break;
            }
    }
    if (deleted == 0) {
        zip_discard(archive);
        output.AddLine("no entry of that name");
        return TARRABEL_ERROR_NO_MATCH;
    }
    // Deleting every entry would leave libzip nothing to write, so an empty archive is written in
    // its place.
    if (deleted == count) {
        zip_discard(archive);
        return WriteEmptyArchive(request.archivePath, output);
    }
    if (zip_close(archive) != 0) return CloseFailure(archive, output);
    return 0;
}

}  // namespace

int RunZipWrite(const WriteRequest& request, const Host& host, OutputText& output) {
    // Delete never opens with ZIP_CREATE, so it cannot make a new file.
    if (request.operation == WriteOperation::Delete) return DeleteEntries(request, output);

    struct stat existing;
    // Whether the archive existed decides the error code if opening fails. Its device and inode
    // keep the archive from being added as its own source.
    bool exists = ::stat(request.archivePath.c_str(), &existing) == 0;
    int flags = ZIP_CREATE;
    if (request.operation == WriteOperation::Create) flags |= ZIP_TRUNCATE;
    int openError = 0;
    zip_t* archive = zip_open(request.archivePath.c_str(), flags, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        output.AddLine(request.archivePath + ": " + zip_error_strerror(&error));
        zip_error_fini(&error);
        // A file that existed but would not open is an open error. A new file that could not be
        // made is a write error.
        return exists ? TARRABEL_ERROR_OPEN : TARRABEL_ERROR_WRITE;
    }

    std::vector<std::pair<dev_t, ino_t>> excluded;
    if (exists) excluded.push_back({existing.st_dev, existing.st_ino});
    SourceSet sources;
    CollectSources(request, excluded, sources, output);

    const int level = request.level < 0 ? 6 : request.level;
    // A deque keeps its elements in place as it grows, so the buffers passed to zip_source_buffer
    // stay valid until zip_close reads them.
    std::deque<std::string> linkTargets;  // libzip reads buffers when it writes, at the end
    size_t added = 0, upToDate = 0;
    for (const SourceItem& item : sources.items) {
        zip_int64_t index = -1;
        if (item.kind == SourceItem::Kind::Folder) {
            // An existing folder entry is reused, not duplicated, and its attributes and time are
            // set again.
            std::string name = item.stored + "/";
            index = zip_name_locate(archive, name.c_str(), 0);
            if (index < 0) index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
            // The Unix mode goes in the high 16 bits of the external attributes.
            if (index >= 0)
                zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(S_IFDIR | item.mode) << 16);
        } else {
            if (request.operation == WriteOperation::Update) {
                zip_stat_t st;
                // The source is skipped when its time is at most one second after the stored one.
                // With a stored time of 100, a source at 101 is up to date, but one at 102
                // replaces the entry.
                zip_int64_t found = zip_name_locate(archive, item.stored.c_str(), 0);
                // Stored times have two-second steps.
                if (found >= 0 && zip_stat_index(archive, static_cast<zip_uint64_t>(found), 0, &st) == 0 &&
                    (st.valid & ZIP_STAT_MTIME) && item.mtime <= st.mtime + 1) {
                    ++upToDate;
                    continue;
                }
            }
            zip_source_t* source = nullptr;
            if (item.kind == SourceItem::Kind::Symlink) {
                // A link is stored with its target text as its data.
                linkTargets.push_back(item.linkTarget);
                source = zip_source_buffer(archive, linkTargets.back().data(), linkTargets.back().size(), 0);
            } else {
                source = zip_source_file(archive, item.diskPath.c_str(), 0, 0);
            }
            // ZIP_FL_OVERWRITE replaces an entry of the same name, which is what both Add and a
            // newer Update need.
            if (source) index = zip_file_add(archive, item.stored.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // When zip_file_add fails, the source stays with the caller and is freed here.
                if (source) zip_source_free(source);
                output.AddLine(item.diskPath + ": " + ZipErrorText(archive));
                // Only the first error is kept; the remaining items are still added.
                if (sources.result == 0) sources.result = TARRABEL_ERROR_OPEN;
                continue;
            }
            auto i = static_cast<zip_uint64_t>(index);
            // Links are always stored uncompressed so their target text stays readable. Level 0
            // also means stored.
            bool store = item.kind == SourceItem::Kind::Symlink || level == 0;
            zip_set_file_compression(archive, i, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     store ? 0 : static_cast<zip_uint32_t>(level));
            mode_t type = item.kind == SourceItem::Kind::Symlink ? S_IFLNK : S_IFREG;
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(type | item.mode) << 16);
        }
        if (index >= 0) {
            zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), static_cast<time_t>(item.mtime), 0);
            SetExtendedTime(archive, static_cast<zip_uint64_t>(index), item.mtime);
            // Folders count as added, so a command that only adds folders still writes the
            // archive.
            ++added;
        }
    }

    WriteProgress progress(host, sources.totalBytes);
    CloseState state{&progress};
    // The callbacks are registered only now because libzip does its real work in zip_close. The
    // value 0.001 asks for a call at each 0.1% of progress.
    zip_register_progress_callback_with_state(archive, 0.001, OnProgress, nullptr, &state);
    zip_register_cancel_callback_with_state(archive, OnCancel, nullptr, &state);
    if (added == 0) {
        // Nothing could be added: the archive stays as it was (or is not made).
        zip_discard(archive);
        // When every file was already up to date and nothing failed, the result is success with
        // the archive untouched.
        if (upToDate > 0 && sources.result == 0) return 0;
        if (sources.result == 0) output.AddLine("nothing to add");
        return sources.result ? sources.result : TARRABEL_ERROR_NO_MATCH;
    }
    if (zip_close(archive) != 0) return CloseFailure(archive, output);
    progress.SetDone(progress.Total(), "");
    // The archive is written, but any source that failed is still reported through the result.
    return sources.result;
}

}  // namespace tarrabel::component
