// Cabinet archives written with libgcab: MSZIP or no compression, one cabinet
// folder. LZX has no free encoder: such a command fails before anything is made.
#include "CabWriting.h"

#include <libgcab.h>

#include "ArchiveWriting.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component {

namespace {

// Shared with OnFile through libgcab's user-data pointer: `next` counts the callbacks made so far
// and indexes `files` in the order the files were added to the cabinet folder.
struct CabWriteState {
    WriteProgress* progress;
    GCancellable* cancellable;
    const std::vector<const SourceItem*>* files;
    size_t next = 0;
};

// Called as each file is about to be written: the previous one is done.
gboolean OnFile(GCabFile*, gpointer data) {
    // Each call reports the file before the current one as done. For files a (10 bytes) and b (20
    // bytes), the first call gives SetDone(0, "a") and the second gives Add(10, "b").
    // CommitNewArchive completes the progress for b.
    auto* state = static_cast<CabWriteState*>(data);
    const SourceItem* item = state->next < state->files->size() ? (*state->files)[state->next] : nullptr;
    if (state->next > 0) {
        const SourceItem* done = (*state->files)[state->next - 1];
        // Past the last file `item` is null, so the finished file's own name is shown. A refusal
        // from progress cancels the GCancellable; gcab_cabinet_write then fails, and RunCabWrite
        // reads the cancel state afterwards.
        if (!state->progress->Add(done->size, item ? item->stored : done->stored))
            g_cancellable_cancel(state->cancellable);
    } else if (!state->progress->SetDone(0, item ? item->stored : "")) {
        g_cancellable_cancel(state->cancellable);
    }
    ++state->next;
    return TRUE;
}

// Any byte of 0x80 or above means the name is not plain ASCII and needs the UTF name attribute.
bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

int RunCabWrite(const WriteRequest& request, const Host& host, OutputText& output) {
    // LZX is refused before the staging folder exists, so a refused command leaves nothing on
    // disk.
    if (request.method == "lzx") {
        output.AddLine("LZX形式のCABは作成できません。MSZIP形式か無圧縮で作成してください。");
        return TARRABEL_ERROR_UNSUPPORTED;
    }
    if (request.operation != WriteOperation::Create) {
        output.AddLine("cabinets are only created anew (-a)");
        return TARRABEL_ERROR_COMMAND;
    }
    StagingFolder staging;
    std::string error;
    // The staging folder is made first so that source collection can leave it, and the archive it
    // replaces, out of the sources.
    if (int r = staging.Create(request.archivePath, output)) return r;
    SourceSet sources;
    CollectSourcesForNewArchive(request, staging, sources, output);

    // A cabinet holds files only: folders are implied by the names, links cannot be kept.
    std::vector<const SourceItem*> files;
    // Folders are dropped without a word. Each link is reported and sets the result, but the other
    // files are still written.
    for (const SourceItem& item : sources.items) {
        if (item.kind == SourceItem::Kind::File) files.push_back(&item);
        if (item.kind == SourceItem::Kind::Symlink) {
            output.AddLine(item.diskPath + ": a cabinet cannot hold a link; not added");
            if (sources.result == 0) sources.result = TARRABEL_ERROR_UNSUPPORTED;
        }
    }
    // The first source problem is returned if there was one; otherwise the answer is
    // TARRABEL_ERROR_NO_MATCH.
    if (files.empty()) {
        if (sources.result == 0) output.AddLine("nothing to add");
        return sources.result ? sources.result : TARRABEL_ERROR_NO_MATCH;
    }

    GCabCabinet* cabinet = gcab_cabinet_new();
    // Any method other than "none" gives MSZIP, because "lzx" was already refused above.
    GCabFolder* folder = gcab_folder_new(request.method == "none" ? GCAB_COMPRESSION_NONE : GCAB_COMPRESSION_MSZIP);
    for (const SourceItem* item : files) {
        std::string name = item->stored;
        // Cabinet names use backslashes, so "docs/a.txt" is stored as "docs\a.txt".
        for (char& c : name)
            if (c == '/') c = '\\';
        GFile* source = g_file_new_for_path(item->diskPath.c_str());
        GCabFile* file = gcab_file_new_with_file(name.c_str(), source);
        g_object_unref(source);
        guint32 attributes = GCAB_FILE_ATTRIBUTE_ARCH;
        // When the owner-write bit 0200 is clear, the entry is marked read-only.
        if (!(item->mode & 0200)) attributes |= GCAB_FILE_ATTRIBUTE_RDONLY;
        if (!IsAscii(name)) attributes |= GCAB_FILE_ATTRIBUTE_NAME_IS_UTF;
        gcab_file_set_attributes(file, attributes);
        // The entry keeps libgcab's own date when local conversion of mtime gives null.
        GDateTime* time = g_date_time_new_from_unix_local(item->mtime);
        if (time) {
            gcab_file_set_date_time(file, time);
            g_date_time_unref(time);
        }
        gcab_folder_add_file(folder, file, FALSE, nullptr, nullptr);
        g_object_unref(file);
    }
    GError* gerror = nullptr;
    gcab_cabinet_add_folder(cabinet, folder, &gerror);
    g_object_unref(folder);

    WriteProgress progress(host, sources.totalBytes);
    GCancellable* cancellable = g_cancellable_new();
    CabWriteState state{&progress, cancellable, &files};
    bool ok = gerror == nullptr;
    if (ok) {
        GFile* target = g_file_new_for_path(staging.NewArchive().c_str());
        // g_file_create fails when the file already exists, so the cabinet is written only to a
        // new file.
        GFileOutputStream* stream = g_file_create(target, G_FILE_CREATE_PRIVATE, nullptr, &gerror);
        g_object_unref(target);
        ok = stream != nullptr;
        if (ok) {
            ok = gcab_cabinet_write(cabinet, G_OUTPUT_STREAM(stream), OnFile, nullptr, &state, cancellable, &gerror);
            // The close error is collected only after a successful write, so that an earlier
            // GError is never overwritten.
            if (!g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, ok ? &gerror : nullptr)) ok = false;
            g_object_unref(stream);
        }
    }
    bool cancelled = g_cancellable_is_cancelled(cancellable);
    g_object_unref(cancellable);
    g_object_unref(cabinet);
    if (!ok) {
        output.AddLine(std::string("the cabinet was not written: ") + (gerror ? gerror->message : "unknown error"));
        if (gerror) g_error_free(gerror);
        return cancelled ? TARRABEL_ERROR_CANCELLED : TARRABEL_ERROR_WRITE;
    }
    // A successful write still returns the first source problem, such as a link that was left out.
    if (int r = CommitNewArchive(staging, progress, output)) return r;
    return sources.result;
}

}  // namespace tarrabel::component
