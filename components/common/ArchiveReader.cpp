#include "ArchiveReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarrabel::component {

namespace {

// Big reads keep system calls few; libarchive hands out its own buffers.

locale_t Utf8Locale() {
    static locale_t locale = [] {
        // Only the character type matters to name conversion.
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return locale;
}

void EnableFormats(struct archive* a, unsigned formats) {
    if (formats & kFormatLha) archive_read_support_format_lha(a);
    if (formats & kFormatZip) archive_read_support_format_zip_seekable(a);
    if (formats & kFormatCab) archive_read_support_format_cab(a);
    if (formats & kFormatRar) {
        archive_read_support_format_rar(a);
        archive_read_support_format_rar5(a);
    }
    if (formats & kFormat7z) archive_read_support_format_7zip(a);
    if (formats & kFormatTar) {
        archive_read_support_format_tar(a);
        archive_read_support_format_raw(a);
        archive_read_support_filter_gzip(a);
        archive_read_support_filter_bzip2(a);
        archive_read_support_filter_compress(a);
        archive_read_support_filter_xz(a);
        archive_read_support_filter_lzma(a);
        archive_read_support_filter_lzip(a);
        archive_read_support_filter_zstd(a);
    }
}

// A ZIP that does not start the file has something in front of it: a
// self-extracting program's stub.
bool ZipStartsTheFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char head[2] = {};
    bool atStart = std::fread(head, 1, 2, f) == 2 && head[0] == 'P' && head[1] == 'K';
    std::fclose(f);
    return atStart;
}

bool EndsWithIgnoringCase(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

Utf8LocaleScope::Utf8LocaleScope() {
    if (locale_t l = Utf8Locale()) previous_ = uselocale(l);
}

Utf8LocaleScope::~Utf8LocaleScope() {
    if (previous_) uselocale(previous_);
}

ArchiveReader::ArchiveReader(const ComponentDescriptor& component, std::string path)
    : component_(component), path_(std::move(path)) {
    archive_ = archive_read_new();
    EnableFormats(archive_, component_.formats);
}

ArchiveReader::~ArchiveReader() {
    if (archive_) archive_read_free(archive_);
}

void ArchiveReader::SetPassphraseCallback(PassphraseCallback callback, void* data) {
    archive_read_set_passphrase_callback(archive_, data, callback);
}

void ArchiveReader::AddPassphrase(const std::string& passphrase) {
    archive_read_add_passphrase(archive_, passphrase.c_str());
}

OpenStatus ArchiveReader::Open(size_t blockSize) {
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) return OpenStatus::Missing;
    if (!S_ISREG(st.st_mode)) return OpenStatus::NotArchive;
    fileSize_ = static_cast<uint64_t>(st.st_size);
    fileModified_ = st.st_mtime;
    if (archive_read_open_filename(archive_, path_.c_str(), blockSize) != ARCHIVE_OK)
        return OpenStatus::NotArchive;
    int r = archive_read_next_header(archive_, &pendingEntry_);
    if (r == ARCHIVE_OK || r == ARCHIVE_WARN)
        pendingStep_ = Step::Entry;
    else if (r == ARCHIVE_EOF)
        pendingStep_ = Step::End;
    else
        return OpenStatus::Damaged;
    hasPending_ = true;
    if (!Accepts()) return OpenStatus::NotArchive;
    // A ".tar.Z" whose content is no tar is a tar cut short (the old compress
    // format has no end mark), not a single compressed file.
    if (IsSingleCompressedFile() && EndsWithIgnoringCase(SingleFileName(), ".tar")) return OpenStatus::Damaged;
    return OpenStatus::Ok;
}

bool ArchiveReader::Accepts() const {
    int format = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
    // The raw reader takes any file; only a compressed one is ours.
    if (format == ARCHIVE_FORMAT_RAW && archive_filter_code(archive_, 0) == ARCHIVE_FILTER_NONE) return false;
    if (format == ARCHIVE_FORMAT_ZIP && !component_.acceptsZipSelfExtractor && !ZipStartsTheFile(path_)) return false;
    return true;
}

Step ArchiveReader::Next(archive_entry*& entry) {
    if (hasPending_) {
        hasPending_ = false;
        entry = pendingEntry_;
        return pendingStep_;
    }
    int r = archive_read_next_header(archive_, &entry);
    if (r == ARCHIVE_OK || r == ARCHIVE_WARN) return Step::Entry;
    if (r == ARCHIVE_EOF) return Step::End;
    return Step::Error;
}

bool ArchiveReader::IsSingleCompressedFile() const {
    return (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
}

std::string ArchiveReader::SingleFileName() const {
    std::string name = path_.substr(path_.rfind('/') + 1);
    static const struct {
        const char* suffix;
        const char* replacement;
    } kSuffixes[] = {{".tgz", ".tar"}, {".taz", ".tar"}, {".tbz2", ".tar"}, {".tbz", ".tar"},
                     {".txz", ".tar"}, {".gz", ""},      {".bz2", ""},      {".xz", ""},
                     {".lzma", ""},    {".zst", ""},     {".lz", ""},       {".z", ""}};
    for (const auto& s : kSuffixes) {
        if (EndsWithIgnoringCase(name, s.suffix) && name.size() > std::strlen(s.suffix))
            return name.substr(0, name.size() - std::strlen(s.suffix)) + s.replacement;
    }
    return name + ".out";
}

EntryName ArchiveReader::NameOf(archive_entry* entry) const {
    std::string decoded;
    if (IsSingleCompressedFile()) {
        decoded = DecodeEntryName(SingleFileName(), false);
    } else {
        const char* raw = archive_entry_pathname(entry);
        decoded = DecodeStoredText(raw ? raw : archive_entry_pathname_utf8(entry));
    }
    EntryName name;
    name.path = SplitEntryPath(decoded);
    bool folder = archive_entry_filetype(entry) == AE_IFDIR;
    if (name.path.unsafe || name.path.Empty()) {
        name.display = decoded;
    } else {
        name.display = name.path.Joined();
        if (folder) name.display += '/';
    }
    return name;
}

std::string ArchiveReader::DecodeStoredText(const char* raw) const {
    int format = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
    // Windows archivers put "\" between folders; in tar it is an ordinary character.
    return DecodeEntryName(raw ? raw : "", format != ARCHIVE_FORMAT_TAR);
}

bool ArchiveReader::CanDecrypt() const {
    return (archive_read_format_capabilities(archive_) & ARCHIVE_READ_FORMAT_CAPS_ENCRYPT_DATA) != 0;
}

std::string ArchiveReader::MethodText() const {
    std::string format = archive_format_name(archive_) ? archive_format_name(archive_) : "";
    int code = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
    std::string method;
    auto inParentheses = [&format]() {
        size_t open = format.find('('), close = format.rfind(')');
        return open != std::string::npos && close != std::string::npos && close > open
                   ? format.substr(open + 1, close - open - 1)
                   : std::string();
    };
    switch (code) {
        case ARCHIVE_FORMAT_LHA: {
            size_t dash = format.find('-');
            method = dash != std::string::npos ? format.substr(dash) : "lha";
            break;
        }
        case ARCHIVE_FORMAT_ZIP: {
            std::string inner = inParentheses();
            if (inner == "uncompressed")
                method = "store";
            else if (inner == "deflation")
                method = "deflate";
            else
                method = inner.empty() ? "zip" : inner;
            break;
        }
        case ARCHIVE_FORMAT_CAB: {
            method = inParentheses();
            if (method == "NONE") method = "store";
            break;
        }
        case ARCHIVE_FORMAT_RAR:
            method = "rar";
            break;
        case ARCHIVE_FORMAT_RAR_V5:
            method = "rar5";
            break;
        case ARCHIVE_FORMAT_7ZIP:
            method = "7z";
            break;
        default: {
            const char* filter = archive_filter_name(archive_, 0);
            method = filter && archive_filter_code(archive_, 0) != ARCHIVE_FILTER_NONE ? filter : "tar";
            break;
        }
    }
    if (method.size() > 7) method.resize(7);
    return method;
}

uint64_t ArchiveReader::BytesRead() const {
    la_int64_t n = archive_filter_bytes(archive_, -1);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

std::string ArchiveReader::ErrorText() const {
    const char* text = archive_error_string(archive_);
    return text ? text : "unknown error";
}

}  // namespace tarrabel::component
