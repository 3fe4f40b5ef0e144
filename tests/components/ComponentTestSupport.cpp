/*
 * Each component shared library is opened with dlopen, its entry points are found by a per-library
 * name prefix, and the resulting Component records are cached for the whole run. ScriptedHost
 * plays the owner's side of the callbacks. It records every overwrite question, password request
 * and progress report, and answers from queues the test fills beforehand. TempFolder, Snapshot and
 * TemporaryLeftovers make and inspect scratch trees. Snapshot's "size sha256" values are built in
 * the same form as ExpectedCorpus's, so the two can be compared directly. WriteTestArchive builds
 * input archives through libarchive.
 */
#include "ComponentTestSupport.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tarrabel::testing {

namespace fs = std::filesystem;

namespace {

// Each library file name maps to the prefix of its exports. The bare prefix is the command entry
// itself, and suffixes give the rest, so "UnZip" plus "GetVersion" becomes "UnZipGetVersion". at()
// throws for a name not listed.
const std::map<std::string, std::string> kPrefixes = {{"unlha32", "Unlha"}, {"unzip32", "UnZip"},    {"cab32", "Cab"},
                                                      {"unrar32", "Unrar"}, {"7-zip32", "SevenZip"}, {"tar32", "Tar"},
                                                      {"zip32j", "Zip"}, {"unarj32j", "Unarj"}, {"unace32", "Unace"}};

template <typename F>
F Resolve(void* handle, const std::string& name) {
    // A symbol the library lacks gives a null pointer of the requested function type.
    return reinterpret_cast<F>(dlsym(handle, name.c_str()));
}

}  // namespace

int Component::Run(const std::string& commandText, void* owner, std::string* output) const {
    // The buffer is pre-filled with 'x' so that output left without a terminating NUL is caught by
    // the memchr check below.
    std::vector<char> buffer(TARRABEL_OUTPUT_SIZE, 'x');
    int result = command(owner, commandText.c_str(), buffer.data(), TARRABEL_OUTPUT_SIZE);
    EXPECT_NE(std::memchr(buffer.data(), '\0', buffer.size()), nullptr) << "output not terminated";
    // The output is copied only up to the first NUL.
    if (output) *output = buffer.data();
    return result;
}

const Component& LoadComponent(const std::string& file) {
    // The cache is static and guarded by the mutex. References into a std::map stay valid after
    // later insertions, so returned Components remain usable.
    static std::mutex mutex;
    static std::map<std::string, Component> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = loaded.find(file);
    if (it != loaded.end()) return it->second;
    std::string path = std::string(TARRABEL_BIN_DIR) + "/" + file + ".so";
    // RTLD_LOCAL keeps one component's symbols from resolving references in components loaded
    // after it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A load failure is reported as a test failure, and the record is still cached without
    // resolving any entry point.
    if (!handle) ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    Component c;
    c.file = file;
    c.prefix = kPrefixes.at(file);
    if (handle) {
        const std::string& p = c.prefix;
        c.command = Resolve<TarrabelCommandFn>(handle, p);
        c.getVersion = Resolve<TarrabelGetVersionFn>(handle, p + "GetVersion");
        c.getSubVersion = Resolve<TarrabelGetVersionFn>(handle, p + "GetSubVersion");
        c.checkArchive = Resolve<TarrabelCheckArchiveFn>(handle, p + "CheckArchive");
        c.getFileCount = Resolve<TarrabelGetFileCountFn>(handle, p + "GetFileCount");
        c.openArchive = Resolve<TarrabelOpenArchiveFn>(handle, p + "OpenArchive");
        c.findFirst = Resolve<TarrabelFindFirstFn>(handle, p + "FindFirst");
        c.findNext = Resolve<TarrabelFindNextFn>(handle, p + "FindNext");
        c.closeArchive = Resolve<TarrabelCloseArchiveFn>(handle, p + "CloseArchive");
        c.getOriginalSize64 = Resolve<TarrabelGetSize64Fn>(handle, p + "GetOriginalSize64");
    }
    return loaded.emplace(file, c).first->second;
}

ScriptedHost::ScriptedHost() {
    host_.size = sizeof host_;
    host_.magic = TARRABEL_HOST_MAGIC;
    // context carries this object back into each static callback, so the host must stay alive and
    // at the same address while a component runs.
    host_.context = this;
    host_.confirmOverwrite = &ScriptedHost::Confirm;
    host_.askPassword = &ScriptedHost::Password;
    host_.progress = &ScriptedHost::Progress;
}

// Confirm records the path, then answers from the front of the queue, or NO once the queue is
// empty.
int ScriptedHost::Confirm(void* context, const char* path) {
    auto* self = static_cast<ScriptedHost*>(context);
    self->overwriteQuestions.push_back(path);
    if (self->overwriteAnswers.empty()) return TARRABEL_ANSWER_NO;
    int answer = self->overwriteAnswers.front();
    self->overwriteAnswers.pop_front();
    return answer;
}

// Password returns 0, meaning give up, when the queue is empty, the answer is nullopt, or the
// answer plus its NUL does not fit. For example, with size 8 "1234567" fits, but "12345678" needs
// 9 bytes and is refused.
int ScriptedHost::Password(void* context, const char*, const char*, int attempt, char* buffer, unsigned int size) {
    auto* self = static_cast<ScriptedHost*>(context);
    self->passwordAttempts.push_back(attempt);
    if (self->passwords.empty()) return 0;
    std::optional<std::string> answer = self->passwords.front();
    self->passwords.pop_front();
    if (!answer || answer->size() + 1 > size) return 0;
    std::memcpy(buffer, answer->c_str(), answer->size() + 1);
    return 1;
}

int ScriptedHost::Progress(void* context, uint64_t done, uint64_t total, const char* entry) {
    auto* self = static_cast<ScriptedHost*>(context);
    self->progress.emplace_back(done, total, entry);
    // Once the report count reaches cancelProgressAtCall, this call and every later one return 1.
    // A value of 0 never cancels.
    return self->cancelProgressAtCall != 0 && static_cast<int>(self->progress.size()) >= self->cancelProgressAtCall;
}

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarrabel-components-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX inside pattern's own buffer, so path_ receives the folder
    // actually made.
    char* made = mkdtemp(pattern.data());
    if (!made) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Folders made read-only by an archive must be opened up before removal.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    fs::remove_all(path_, ec);
}

// A file that cannot be opened yields an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// SHA-256 (FIPS 180-4), enough for comparing extracted files with expected.tsv.
uint32_t Crc32(const std::string& data) {
    // zlib's crc32 starts from seed 0. The size is cast to uInt, the type zlib takes.
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string RawDeflate(const std::string& data) {
    z_stream z{};
    // windowBits -15 makes a raw deflate stream with no zlib header or trailer, at level 9 and
    // memLevel 9.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // Sizing the output to deflateBound lets one Z_FINISH call complete the stream, after which
    // the output is trimmed to total_out.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Sha256Hex returns the SHA-256 digest as 64 lowercase hex digits.
std::string Sha256Hex(const std::string& data) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = data;
    uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    // The message is padded with 0x80, then zeros until its length is 56 mod 64, then the 64-bit
    // big-endian bit count. For example, 3 bytes pad to one 64-byte block, 55 bytes fill exactly
    // one block, and 56 bytes need two.
    m += static_cast<char>(0x80);
    while (m.size() % 64 != 56) m += '\0';
    for (int i = 7; i >= 0; --i) m += static_cast<char>((bits >> (i * 8)) & 0xFF);
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[64];
        // Each 64-byte block is read as 16 big-endian words, which are then expanded to 64.
        for (int i = 0; i < 16; ++i)
            w[i] = (static_cast<uint32_t>(static_cast<unsigned char>(m[off + 4 * i])) << 24) |
                   (static_cast<uint32_t>(static_cast<unsigned char>(m[off + 4 * i + 1])) << 16) |
                   (static_cast<uint32_t>(static_cast<unsigned char>(m[off + 4 * i + 2])) << 8) |
                   static_cast<uint32_t>(static_cast<unsigned char>(m[off + 4 * i + 3]));
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Each of the eight state words is printed high nibble first as 8 digits.
    for (uint32_t v : h)
        for (int i = 7; i >= 0; --i) hex += digits[(v >> (i * 4)) & 0xF];
    return hex;
}

// Keys are paths relative to root with forward slashes. A file maps to its size and hash, a link
// to "link " plus its target, and an empty folder to "dir" under a key ending in "/". A folder
// with contents is implied by its entries. A missing root or an iteration error ends the walk with
// whatever was found.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> result;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string relative = it->path().lexically_relative(root).generic_string();
        // The symlink check comes first, so a link to a folder is recorded as a link.
        if (it->is_symlink()) {
            result[relative] = "link " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            if (fs::is_empty(it->path())) result[relative + "/"] = "dir";
        } else {
            std::string content = ReadFile(it->path());
            result[relative] = std::to_string(content.size()) + " " + Sha256Hex(content);
        }
    }
    return result;
}

std::vector<std::string> TemporaryLeftovers(const fs::path& root) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().rfind(".tarrabel-", 0) == 0) found.push_back(it->path().string());
    return found;
}

std::string ExtractCommand(const std::string& component, const std::string& archive, const std::string& destination,
                           bool flat) {
    // Each component gets its own switch syntax. flat picks the other form: e, -j or -e, or
    // --use-directory=0. Any component not listed falls to the tar32 form.
    std::string tail = Quoted(archive) + " " + Quoted(destination + "/");
    if (component == "unlha32") return std::string(flat ? "e " : "x ") + "-c1 -m1 -y1 -jf0 " + tail;
    if (component == "unzip32") return std::string(flat ? "-x -j " : "-x ") + "-o -s -V -i -C -qq " + tail;
    if (component == "cab32") return std::string(flat ? "-x -j " : "-x ") + "-o " + tail;
    if (component == "unrar32") return std::string(flat ? "-e " : "-x ") + "-y -o " + tail;
    if (component == "7-zip32") return std::string(flat ? "e " : "x ") + "-y " + tail;
    return std::string("-x --use-directory=") + (flat ? "0 " : "1 ") + tail;
}

const std::map<std::string, ExpectedArchive>& ExpectedCorpus() {
    // The table is built once, on first use. Rows are grouped by archive, and any failing row
    // marks the whole archive as failing. A file's value joins the row's size and target columns
    // in Snapshot's "size hash" form.
    static const std::map<std::string, ExpectedArchive> table = [] {
        std::map<std::string, ExpectedArchive> t;
        for (const ExpectedRow& row : ExpectedRows()) {
            ExpectedArchive& archive = t[row.archive];
            if (row.Fails())
                archive.fails = true;
            else if (row.size == "dir")
                archive.entries[row.entry] = "dir";
            else if (row.size == "link")
                archive.entries[row.entry] = "link " + row.target;
            else
                archive.entries[row.entry] = row.size + " " + row.target;
        }
        return t;
    }();
    return table;
}

void WriteTestArchive(const fs::path& path, const std::string& format, const std::string& filter,
                      const std::vector<TestEntry>& entries, const std::string& options,
                      const std::string& passphrase) {
    struct archive* a = archive_write_new();
    // "raw" selects libarchive's raw format, which holds one unnamed stream, as for notes.txt.gz.
    if (format == "raw")
        archive_write_set_format_raw(a);
    else
        archive_write_set_format_by_name(a, format.c_str());
    if (!filter.empty()) archive_write_add_filter_by_name(a, filter.c_str());
    if (!options.empty()) {
        ASSERT_EQ(archive_write_set_options(a, options.c_str()), ARCHIVE_OK) << archive_error_string(a);
    }
    if (!passphrase.empty()) archive_write_set_passphrase(a, passphrase.c_str());
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const TestEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        // Every entry gets mtime 1300000000.
        archive_entry_set_mtime(entry, 1300000000, 0);
        // 'd' makes a folder with mode 0755 and 'l' a symlink to content. 'h' makes a hard link to
        // the entry named by content. Any other kind becomes a regular file whose size is
        // content's length.
        switch (e.kind) {
            case 'd':
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, 0755);
                break;
            case 'l':
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_perm(entry, 0777);
                archive_entry_set_symlink(entry, e.content.c_str());
                break;
            case 'h':
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                archive_entry_set_hardlink(entry, e.content.c_str());
                break;
            default:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        }
        // A nonzero mode replaces the default permission, for example 04775.
        if (e.mode) archive_entry_set_perm(entry, e.mode);
        // Warnings are accepted, and only a failure below ARCHIVE_WARN stops the build.
        ASSERT_GE(archive_write_header(a, entry), ARCHIVE_WARN) << archive_error_string(a);
        // Only 'f' entries with content write data.
        if (e.kind == 'f' && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace tarrabel::testing
