// The LZH writer: every method read back byte for byte by three independent readers
// (libarchive, lhasa, jlha), names CP932 cannot hold refused, entries copied from other
// archives unchanged, and failures that leave the archive sound.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ArchiveReader.h"
#include "config/TextEncoding.h"
#include "lzh/LzhWriter.h"
#include "support/TempDir.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel::component::lzh {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

// Runs a program in `folder` with extra environment variables; returns its exit code.
// Its standard output goes to `output` when given.
int RunIn(const std::string& folder, const std::vector<std::string>& argv,
          const std::vector<std::string>& environment = {}, std::string* output = nullptr) {
    // The pipe must exist before the fork so the child can point its standard output at the write
    // end while the parent reads the other end. A failed pipe returns -1, the same as a child that
    // did not exit normally.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        // Exit code 126 marks a failed chdir and 127 a failed exec, so a nonzero result tells
        // which step went wrong.
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        // Standard input and error go to /dev/null, so a program that asks for input reads end of
        // file instead of waiting. Its messages also do not mix into the test output.
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(pipeFds[1], 1);
        ::dup2(null, 2);
        ::close(pipeFds[0]);
        // putenv runs only in the child after the fork, so the test process keeps its own
        // environment. The strings belong to the child's copy of the vector and stay valid until
        // exec.
        for (const auto& e : environment) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        // execvp wants a null-terminated array of char*. It searches PATH for args[0], so argv
        // must begin with the program name.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent closed its own write end just above; otherwise read would never see end of file.
    // The loop drains everything even when `output` is null, so the child never blocks on a full
    // pipe.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        if (output) output->append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    // waitpid is reached only after the pipe reaches end of file, which normally means the child
    // has finished writing.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports -1, the same as a failed pipe.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What an archive holds or should hold: folders (content unused) and files with content and time.
struct Item {
    bool isFolder = false;
    std::string content;
    // Whole seconds since the epoch, compared exactly against what the readers report.
    std::int64_t mtime = 0;
};
using Tree = std::map<std::string, Item>;

// The same seed always gives the same bytes, so runs repeat exactly. The output is practically
// incompressible, which is why random.bin is expected to be stored as -lh0-.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Sentences from a small vocabulary, Japanese and ASCII: compresses like real text.
std::string GeneratedText(std::size_t size) {
    const char* words[] = {"書庫", "を", "展開", "します。", "圧縮", "ファイル", "フォルダ", "の", "中", "に",
                           "表示", "ソフト", "能力", "archive", "folder", "the", "of", "data", "\n", "、"};
    // A fixed seed makes the text identical on every call and every run.
    std::mt19937 random(7);
    std::string text;
    while (text.size() < size) text += words[random() % (sizeof(words) / sizeof(words[0]))];
    return text;
}

// The table of inputs every method must carry unchanged.
Tree SampleTree() {
    Tree tree;
    // Each entry adds 86461 seconds, so no two entries share a day or a minute, and the
    // day-precision jlha listing can still tell them apart.
    std::int64_t time = 1600000000;
    auto file = [&](const std::string& name, std::string content) {
        // `time +=` yields the new value, so the first entry, empty.txt, gets 1600000000 + 86461 =
        // 1600086461.
        tree[name] = Item{false, std::move(content), time += 86400 + 61};
    };
    auto folder = [&](const std::string& name) { tree[name] = Item{true, {}, time += 86400 + 61}; };
    // Zero-byte and one-byte files are the edge cases for every method's encoder and for stored
    // data.
    file("empty.txt", "");
    file("one.bin", "\x7F");
    std::string repeated;
    while (repeated.size() < 300000) repeated += "abcabcabd";
    file("repeated.txt", repeated);
    file("random.bin", RandomBytes(100000, 1));
    folder("文書");
    file("文書/日本語の文章.txt", GeneratedText(400000));
    // Repeats 70 KiB apart, beyond every window, over more than one refill of the input buffer.
    std::string block = RandomBytes(70000, 2), far;
    // Nine copies of the 70000-byte block, each followed by the loop index as a marker byte, give
    // 9 × 70001 = 630009 bytes.
    for (int i = 0; i < 9; ++i) far += block + std::string(1, static_cast<char>(i));
    folder("far");
    file("far/遠い繰り返し.bin", far);
    file("名前 に 空白 .txt", "blank");
    // ソ and 表 end in the byte of "\".
    folder("ソ表");
    file("ソ表/能力表.txt", "0x5C second bytes");
    // Every path prefix of the deep file is added as its own folder entry, and a/b/空 stays empty.
    for (const char* f : {"a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/e", "a/b/c/d/e/f", "a/b/空"}) folder(f);
    file("a/b/c/d/e/f/深い.txt", "deep");
    folder("空のフォルダ");
    // Its header would be 256 bytes, whose low byte 0 reads as the end of the archive: padded.
    file(std::string(199, 'x') + ".txt", "padded header");
    return tree;
}

// Writes `tree` (sources made under `folder`/src) into `archive` with one method.
void WriteArchive(const TempDir& dir, const Tree& tree, const std::string& archive, Method method,
                  std::vector<std::string>* methodsUsed = nullptr) {
    // O_TRUNC makes a reused archive path start from zero bytes.
    int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT returns from this helper only; the calling test then goes on with what was
    // written so far.
    ASSERT_GE(fd, 0);
    LzhWriter writer(fd);
    // The map iterates in byte order of the names, and a prefix sorts before its extensions. So
    // each folder is written before its contents, and `methodsUsed` follows this same order.
    for (const auto& [name, item] : tree) {
        EntryToAdd entry;
        entry.storedName = name;
        entry.isFolder = item.isFolder;
        entry.mtime = item.mtime;
        entry.mode = item.isFolder ? 0755 : 0644;
        // Folders have no source file. A file's content is first written under src/, because the
        // writer reads from `sourcePath`.
        if (!item.isFolder) entry.sourcePath = dir.Write("src/" + name, item.content);
        ASSERT_EQ(writer.AddEntry(entry, method), 0) << name << ": " << writer.error();
        // lastMethod reports the method header string actually written, which may differ from the
        // one requested (random.bin comes back as "-lh0-").
        if (methodsUsed) methodsUsed->push_back(writer.lastMethod());
    }
    ASSERT_EQ(writer.Finish(), 0);
    ::close(fd);
}

// Everything under `root`, names decoded with `decode`.
Tree ReadFolder(const std::string& root, std::string (*decode)(std::string_view)) {
    Tree tree;
    // Keys are paths relative to `root`, decoded, so they line up with the names in a Tree.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = decode(fs::relative(it->path(), root).string());
        // lstat does not follow links. Only whole seconds of the time are kept, matching
        // Item.mtime.
        struct stat st{};
        ::lstat(it->path().c_str(), &st);
        Item item{it->is_directory(), {}, st.st_mtime};
        if (!item.isFolder) item.content = ReadFile(it->path().string());
        tree[name] = std::move(item);
    }
    return tree;
}

std::string AsIs(std::string_view s) { return std::string(s); }
// lhasa writes the stored CP932 bytes as file names, so they are converted to UTF-8 before
// comparison.
std::string FromCp932(std::string_view s) { return Cp932ToUtf8(s); }

Tree ReadWithLibarchive(const std::string& archive, bool readContents) {
    Utf8LocaleScope utf8;
    Tree tree;
    struct archive* a = archive_read_new();
    // Only the LHA format is enabled, so any other kind of file fails to open instead of being
    // read as something else.
    archive_read_support_format_lha(a);
    EXPECT_EQ(archive_read_open_filename(a, archive.c_str(), 65536), ARCHIVE_OK);
    struct archive_entry* entry;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        std::string name = archive_entry_pathname(entry);
        // A trailing slash, as folder paths may carry, is dropped so the keys match Tree names.
        if (!name.empty() && name.back() == '/') name.pop_back();
        Item item{archive_entry_filetype(entry) == AE_IFDIR, {}, archive_entry_mtime(entry)};
        // When contents are not read, archive_read_next_header skips the unread data of the
        // previous entry.
        if (readContents && !item.isFolder) {
            char buffer[65536];
            la_ssize_t n;
            while ((n = archive_read_data(a, buffer, sizeof(buffer))) > 0) item.content.append(buffer, n);
            // archive_read_data returns 0 at the end of an entry and a negative value on error;
            // both end the loop, and this check tells them apart.
            EXPECT_EQ(n, 0) << name << ": " << archive_error_string(a);
        }
        tree[name] = std::move(item);
    }
    archive_read_free(a);
    return tree;
}

// The name lists come from maps and are therefore sorted. An ASSERT stops the comparison when they
// differ, so the later `at` always finds its key.
void ExpectSameTree(const Tree& expected, const Tree& actual, const std::string& reader, bool compareContents = true,
                    bool compareFolderTimes = true, bool compareFileTimes = true) {
    std::vector<std::string> expectedNames, actualNames;
    for (const auto& [name, item] : expected) expectedNames.push_back(name);
    for (const auto& [name, item] : actual) actualNames.push_back(name);
    ASSERT_EQ(actualNames, expectedNames) << reader;
    for (const auto& [name, item] : expected) {
        const Item& got = actual.at(name);
        EXPECT_EQ(got.isFolder, item.isFolder) << reader << " " << name;
        if (compareContents && !item.isFolder) {
            // EXPECT_TRUE on == keeps multi-hundred-kilobyte contents out of the failure message.
            EXPECT_TRUE(got.content == item.content) << reader << " " << name << ": contents differ";
        }
        // Folder and file times are switched separately, because lhasa alters folder times and
        // jlha sets no times at all.
        if (item.isFolder ? compareFolderTimes : compareFileTimes) {
            EXPECT_EQ(got.mtime, item.mtime) << reader << " " << name;
        }
    }
}

// These make jlha's Java runtime use UTF-8 for file names and output, so extracted names need no
// decoding (AsIs).
const std::vector<std::string> kJavaUtf8 = {"LC_ALL=C.UTF-8",
                                            "JAVA_TOOL_OPTIONS=-Dsun.jnu.encoding=UTF-8 -Dfile.encoding=UTF-8"};

std::string MethodName(const ::testing::TestParamInfo<Method>& info) {
    // The array is indexed by the enum's value, so its order must follow Method's declaration
    // order.
    static const char* const kNames[] = {"Lh0", "Lh1", "Lh5", "Lh6", "Lh7", "Auto"};
    return kNames[static_cast<int>(info.param)];
}

// TZ=UTC makes jlha print days in the same zone that ExpectedDays uses with gmtime_r.
std::vector<std::string> JavaUtf8InUtc() {
    auto environment = kJavaUtf8;
    environment.push_back("TZ=UTC");
    return environment;
}

// Name and day of each entry in jlha's listing ("... -lh5- 8b2f Sep 13  2020 name").
std::map<std::string, std::string> ListedDays(const std::string& listing) {
    std::map<std::string, std::string> days;
    for (const auto& line : SplitTextLines(listing)) {
        // In " -lh5- 8b2f Sep 13  2020 name", the 12-character date starts 12 bytes after the
        // marker and the name starts 25 bytes after it.
        std::size_t method = line.find(" -lh");
        // Lines without a method column, or too short to reach the name, are skipped.
        if (method == std::string::npos || line.size() < method + 25) continue;
        std::string name = line.substr(method + 25);
        if (!name.empty() && name.back() == '/') name.pop_back();
        days[name] = line.substr(method + 12, 12);
    }
    return days;
}

std::map<std::string, std::string> ExpectedDays(const Tree& tree) {
    std::map<std::string, std::string> days;
    for (const auto& [name, item] : tree) {
        std::time_t t = static_cast<std::time_t>(item.mtime);
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char text[32];
        // For 1600086461 this gives "Sep 14  2020", with the same two spaces before the year as
        // jlha's listing.
        std::strftime(text, sizeof(text), "%b %d  %Y", &tm);
        days[name] = text;
    }
    return days;
}

class LzhRoundTrip : public ::testing::TestWithParam<Method> {};

TEST_P(LzhRoundTrip, ThreeIndependentReadersGetNamesContentsAndTimesBack) {
    TempDir dir;
    const Tree tree = SampleTree();
    const std::string archive = dir / "test.lzh";
    std::vector<std::string> methods;
    WriteArchive(dir, tree, archive, GetParam(), &methods);

    // Incompressible data is stored; what compresses keeps the method asked for.
    std::map<std::string, std::string> methodOf;
    std::size_t k = 0;
    // The tree is iterated in the same sorted order WriteArchive used, so the k-th method belongs
    // to the k-th name.
    for (const auto& [name, item] : tree) methodOf[name] = methods[k++];
    EXPECT_EQ(methodOf["random.bin"], "-lh0-");
    // Folders are written with the "-lhd-" method string whatever method was asked for.
    EXPECT_EQ(methodOf["文書"], "-lhd-");
    const std::map<Method, std::vector<std::string>> expectedText = {
        {Method::Lh0, {"-lh0-"}}, {Method::Lh1, {"-lh1-"}}, {Method::Lh5, {"-lh5-"}},
        {Method::Lh6, {"-lh6-"}}, {Method::Lh7, {"-lh7-"}}, {Method::Auto, {"-lh5-", "-lh6-", "-lh7-"}}};
    // Auto may choose any of the three sliding-dictionary methods for the text file.
    const auto& allowed = expectedText.at(GetParam());
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), methodOf["文書/日本語の文章.txt"]), allowed.end())
        << methodOf["文書/日本語の文章.txt"];

    // libarchive has no -lh1- decompressor: it reads the headers only.
    ExpectSameTree(tree, ReadWithLibarchive(archive, GetParam() != Method::Lh1), "libarchive",
                   GetParam() != Method::Lh1);

    // lhasa writes the stored CP932 bytes as the names; it checks every CRC on the way. A
    // folder's time is set before its files go in, which then change it.
    fs::create_directories(dir / "lhasa");
    // "xq" extracts quietly into the current folder; a CRC mismatch makes lhasa exit nonzero.
    ASSERT_EQ(RunIn(dir / "lhasa", {"lhasa", "xq", archive}), 0);
    ExpectSameTree(tree, ReadFolder(dir / "lhasa", FromCp932), "lhasa", true, false);

    // jlha reads the names as Shift_JIS with "y". It sets no times on what it extracts: its
    // listing shows them, to the day.
    fs::create_directories(dir / "jlha");
    ASSERT_EQ(RunIn(dir / "jlha", {"jlha", "xqy", archive}, kJavaUtf8), 0);
    // Names arrive as UTF-8 already, so no conversion is applied; contents are still compared.
    ExpectSameTree(tree, ReadFolder(dir / "jlha", AsIs), "jlha", true, false, false);
    std::string listing;
    ASSERT_EQ(RunIn(dir.path(), {"jlha", "vy", archive}, JavaUtf8InUtc(), &listing), 0);
    // Folders are included here too, so every entry's day is checked for jlha.
    EXPECT_EQ(ListedDays(listing), ExpectedDays(tree));
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, LzhRoundTrip,
                         ::testing::Values(Method::Lh0, Method::Lh1, Method::Lh5, Method::Lh6, Method::Lh7,
                                           Method::Auto),
                         MethodName);

// A writer on a fresh archive file in `dir`.
struct OpenArchive {
    // Members are built in declaration order: `fd` is opened before `writer` receives it.
    explicit OpenArchive(const std::string& path)
        : path(path), fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)), writer(fd) {}
    ~OpenArchive() { ::close(fd); }
    std::uint64_t Size() const { return static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_CUR)); }
    std::string path;
    int fd;
    LzhWriter writer;
};

TEST(LzhWriter, RefusesNamesItCannotStoreExactlyAndKeepsTheArchiveSound) {
    TempDir dir;
    std::string source = dir.Write("x.txt", "content");
    struct Case {
        const char* name;
        int code;
    };
    // Each case must fail with its code, quote the name in 「」 in the error, and add no bytes.
    const Case cases[] = {
        {"emoji😀.txt", TARRABEL_ERROR_UNSUPPORTED},
        {"한국어.txt", TARRABEL_ERROR_UNSUPPORTED},
        // Would come back as another character: "\" (a separator) and the full-width tilde.
        {"¥100.txt", TARRABEL_ERROR_UNSUPPORTED},
        {"波〜線.txt", TARRABEL_ERROR_UNSUPPORTED},
        {"back\\slash.txt", TARRABEL_ERROR_UNSUPPORTED},
        {"/etc/passwd", TARRABEL_ERROR_UNSAFE},
        {"../up.txt", TARRABEL_ERROR_UNSAFE},
        {"a/../b.txt", TARRABEL_ERROR_UNSAFE},
        {"a//b.txt", TARRABEL_ERROR_UNSAFE},
        {"", TARRABEL_ERROR_UNSAFE},
    };
    OpenArchive out(dir / "names.lzh");
    for (const Case& c : cases) {
        // The fields, in order, are stored name, folder flag, source path, modification time and
        // mode.
        EntryToAdd entry{c.name, false, source, 1600000000, 0644};
        EXPECT_EQ(out.writer.AddEntry(entry, Method::Lh5), c.code) << c.name;
        EXPECT_NE(out.writer.error().find("「" + std::string(c.name) + "」"), std::string::npos) << out.writer.error();
        EXPECT_EQ(out.Size(), 0u) << c.name;
    }
    // ～ (U+FF5E) maps to CP932 and back unchanged, unlike 〜 in the refused cases.
    EntryToAdd good{"良い名前～.txt", false, source, 1600000000, 0644};
    ASSERT_EQ(out.writer.AddEntry(good, Method::Lh5), 0) << out.writer.error();
    ASSERT_EQ(out.writer.Finish(), 0);
    std::vector<std::string> names;
    std::string error;
    ASSERT_EQ(ListStoredNames(out.path, names, error), 0) << error;
    EXPECT_EQ(names, std::vector<std::string>{"良い名前～.txt"});
    // "tq" tests every entry quietly; a damaged archive exits nonzero.
    EXPECT_EQ(RunIn(dir.path(), {"lhasa", "tq", out.path}), 0);
}

TEST(LzhWriter, FailedOrCancelledEntryLeavesNothingBehind) {
    TempDir dir;
    std::string big = dir.Write("big.txt", GeneratedText(300000));
    OpenArchive out(dir / "cancel.lzh");
    ASSERT_EQ(out.writer.AddEntry({"first.txt", false, dir.Write("first.txt", "first"), 1600000000, 0644}, Method::Lh5),
              0);
    // Every failure below must bring both the offset and the file end back to exactly this size.
    const std::uint64_t afterFirst = out.Size();

    // The three methods cover stored data, one compressor and Auto's several passes.
    for (Method method : {Method::Lh0, Method::Lh7, Method::Auto}) {
        int calls = 0;
        // Returning true cancels: the first call continues and the second call stops the entry.
        ProgressFn cancelSecondCall = [&](std::uint64_t, std::uint64_t) { return ++calls == 2; };
        EXPECT_EQ(out.writer.AddEntry({"big.txt", false, big, 1600000000, 0644}, method, cancelSecondCall),
                  TARRABEL_ERROR_CANCELLED);
        EXPECT_FALSE(out.writer.error().empty());
        EXPECT_EQ(out.Size(), afterFirst);
        // The file end is checked as well, so cancelled bytes must be gone from the file, not
        // merely sought past.
        EXPECT_EQ(static_cast<std::uint64_t>(::lseek(out.fd, 0, SEEK_END)), afterFirst);
    }
    EXPECT_EQ(out.writer.AddEntry({"gone.txt", false, dir / "missing.txt", 1600000000, 0644}, Method::Lh5),
              TARRABEL_ERROR_OPEN);
    EXPECT_NE(out.writer.error().find("missing.txt"), std::string::npos);
    EXPECT_EQ(out.Size(), afterFirst);

    // Progress counts the bytes read up to the whole file; Auto's passes share one total.
    for (Method method : {Method::Lh5, Method::Auto}) {
        std::uint64_t lastDone = 0, lastTotal = 0;
        bool monotonic = true;
        ProgressFn record = [&](std::uint64_t done, std::uint64_t total) {
            // `done` must never fall and never exceed `total`, even across Auto's passes.
            monotonic = monotonic && done >= lastDone && done <= total;
            lastDone = done;
            lastTotal = total;
            return false;
        };
        ASSERT_EQ(out.writer.AddEntry({"big.txt", false, big, 1600000000, 0644}, method, record), 0);
        EXPECT_TRUE(monotonic);
        EXPECT_EQ(lastDone, lastTotal);
        // The total is at least the source size, since GeneratedText gives 300000 bytes or
        // slightly more.
        EXPECT_GE(lastTotal, 300000u);
    }
    ASSERT_EQ(out.writer.Finish(), 0);
    EXPECT_EQ(RunIn(dir.path(), {"lhasa", "tq", out.path}), 0);
    std::vector<std::string> names;
    std::string error;
    ASSERT_EQ(ListStoredNames(out.path, names, error), 0) << error;
    // Cancelled attempts leave no entry. The two finished big.txt entries both remain, so
    // duplicate names are accepted.
    EXPECT_EQ(names, (std::vector<std::string>{"first.txt", "big.txt", "big.txt"}));
}

// The byte range each entry takes in an archive, by name.
std::map<std::string, std::string> EntryBytes(const std::string& archive) {
    std::vector<StoredEntry> entries;
    std::string error;
    EXPECT_EQ(ListStoredEntries(archive, entries, error), 0) << error;
    std::string all = ReadFile(archive);
    std::map<std::string, std::string> bytes;
    // If two entries share a name, the later one's bytes replace the earlier one's in the map.
    for (const auto& e : entries) bytes[e.name] = all.substr(e.offset, e.length);
    return bytes;
}

TEST(LzhWriter, CopiesKeptEntriesByteForByte) {
    TempDir dir;
    Tree tree;
    tree["doc"] = Item{true, {}, 1600000000};
    tree["doc/readme.txt"] = Item{false, "read me", 1600000100};
    tree["doc/表.txt"] = Item{false, GeneratedText(50000), 1600000200};
    tree["top.bin"] = Item{false, RandomBytes(3000, 3), 1600000300};
    const std::string original = dir / "original.lzh";
    WriteArchive(dir, tree, original, Method::Lh6);

    std::vector<std::string> names;
    std::string error;
    ASSERT_EQ(ListStoredNames(original, names, error), 0) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"doc", "doc/readme.txt", "doc/表.txt", "top.bin"}));

    OpenArchive edited(dir / "edited.lzh");
    std::vector<std::string> copied;
    // The filter drops readme.txt. `copied` receives the kept names in archive order.
    ASSERT_EQ(edited.writer.CopyEntriesFrom(
                  original, [](const std::string& name) { return name != "doc/readme.txt"; }, &copied),
              0)
        << edited.writer.error();
    EXPECT_EQ(copied, (std::vector<std::string>{"doc", "doc/表.txt", "top.bin"}));
    ASSERT_EQ(edited.writer.AddEntry({"doc/new.txt", false, dir.Write("new.txt", "new"), 1600000400, 0644},
                                     Method::Lh5),
              0);
    ASSERT_EQ(edited.writer.Finish(), 0);

    auto before = EntryBytes(original), after = EntryBytes(edited.path);
    // Header and data must be identical for every copied entry.
    for (const auto& name : copied) EXPECT_TRUE(before[name] == after[name]) << name;
    Tree expected = tree;
    expected.erase("doc/readme.txt");
    expected["doc/new.txt"] = Item{false, "new", 1600000400};
    ExpectSameTree(expected, ReadWithLibarchive(edited.path, true), "libarchive");
    fs::create_directories(dir / "lhasa");
    ASSERT_EQ(RunIn(dir / "lhasa", {"lhasa", "xq", edited.path}), 0);
    ExpectSameTree(expected, ReadFolder(dir / "lhasa", FromCp932), "lhasa", true, false);
}

TEST(LzhWriter, CopiesEntriesOfEveryHeaderLevelOtherToolsWrote) {
    TempDir dir;
    for (const char* name : {"lha-header0.lzh", "lha-header1.lzh", "lha-header2.lzh", "lha-cp932-names.lzh"}) {
        std::string source = std::string(TARRABEL_CORPUS_DIR) + "/" + name;
        OpenArchive copy(dir / name);
        std::vector<std::string> copied;
        ASSERT_EQ(copy.writer.CopyEntriesFrom(source, [](const std::string&) { return true; }, &copied), 0)
            << name << ": " << copy.writer.error();
        ASSERT_EQ(copy.writer.Finish(), 0);
        EXPECT_FALSE(copied.empty()) << name;
        Tree original = ReadWithLibarchive(source, true), result = ReadWithLibarchive(copy.path, true);
        ExpectSameTree(original, result, name);
        std::vector<std::string> originalNames;
        for (const auto& [n, item] : original) originalNames.push_back(n);
        // The original names come sorted from a map, so `copied` is sorted before comparing.
        std::sort(copied.begin(), copied.end());
        EXPECT_EQ(copied, originalNames) << name;
    }
}

TEST(LzhWriter, DamagedArchiveIsNotCopiedAtAll) {
    TempDir dir;
    Tree tree;
    tree["a.txt"] = Item{false, GeneratedText(20000), 1600000000};
    tree["b.txt"] = Item{false, GeneratedText(30000), 1600000000};
    const std::string original = dir / "original.lzh";
    WriteArchive(dir, tree, original, Method::Lh5);
    std::string bytes = ReadFile(original);
    struct Case {
        const char* what;
        std::string content;
    };
    std::string badHeader = bytes;
    // Byte 30 lies inside the first header, so flipping it breaks that header's CRC.
    badHeader[30] ^= 0x55;  // inside the first header: its CRC no longer matches
    // Cutting the last 100 bytes removes the end of the final entry's data.
    const Case cases[] = {{"truncated", bytes.substr(0, bytes.size() - 100)}, {"header CRC", badHeader}};
    for (const Case& c : cases) {
        std::string path = dir.Write(std::string(c.what) + ".lzh", c.content);
        OpenArchive out(dir / "out.lzh");
        EXPECT_EQ(out.writer.CopyEntriesFrom(path, [](const std::string&) { return true; }), TARRABEL_ERROR_DAMAGED)
            << c.what;
        EXPECT_FALSE(out.writer.error().empty());
        // Zero bytes written shows that entries before the damage were not copied either.
        EXPECT_EQ(out.Size(), 0u) << c.what;
    }
    OpenArchive out(dir / "out2.lzh");
    // A source archive that does not exist gives an open error, not a damage error.
    EXPECT_EQ(out.writer.CopyEntriesFrom(dir / "none.lzh", [](const std::string&) { return true; }),
              TARRABEL_ERROR_OPEN);
}

}  // namespace
}  // namespace tarrabel::component::lzh
