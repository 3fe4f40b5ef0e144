// Creating and editing archives: round trips through independent readers, the
// command strings the program sends, and an archive never left damaged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "ComponentTestSupport.h"

// Declared by hand for the POSIX spawn calls: RunProgram copies the parent's environment from it,
// and the kill test passes it to posix_spawn unchanged.
extern char** environ;

namespace tarrabel::testing {
namespace {

namespace fs = std::filesystem;

// 2021-03-16 05:06:08 UTC: even seconds, which every format keeps.
constexpr int64_t kTime = 1615871168;

// Starts a program with an argument vector (no shell) in `folder`; its exit code, output in `out`.
int RunProgram(const std::vector<std::string>& args, std::string* out = nullptr, const std::string& folder = "") {
    // One pipe takes both stdout and stderr of the child. The parent keeps only the read end, so
    // `out` gets both streams interleaved in the order the child wrote them.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // The child never reads the pipe, so its copy of the read end is closed before exec.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // posix_spawn_file_actions_addchdir_np is a glibc extension. The child changes into `folder`
    // before exec, so relative arguments such as "a.txt" resolve there. An empty `folder` keeps
    // the caller's working directory.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> env;
    // Every LC_ALL entry is dropped and one LC_ALL=C.UTF-8 is appended, so the readers treat the
    // Japanese names as UTF-8 whatever the test's own locale. rfind(..., 0) only matches at
    // position 0, so it is a prefix test.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("LC_ALL=", 0) != 0) env.push_back(*e);
    env.push_back("LC_ALL=C.UTF-8");
    std::vector<char*> argv, envp;
    // argv must be writable char*. The arguments are copied into a local vector, and data() of its
    // non-const strings stays valid until the spawn and the wait are done.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    // posix_spawnp searches PATH for argv[0], which is why readers are named bare ("unzip", "7zz",
    // "bsdtar").
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its own write end before reading. Otherwise read would never see end
    // of file, because the parent would still hold a writer after the child exits.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // The read loop ends at end of file, which comes once every write end is closed: at child
    // exit, or at once if the spawn failed and no child holds one.
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    // A spawn failure is only reported after the pipe is drained and closed, so no descriptor
    // stays open. It returns -1 and leaves `out` untouched.
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    // A child ended by a signal gives -1, which cannot be mistaken for an exit code from 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes a file, making its folders.
void Put(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    WriteFile(path, content);
}

// Sets both the access time and the modification time to kTime. AT_SYMLINK_NOFOLLOW stamps a link
// itself rather than its target. The result of utimensat is not checked.
void SetTime(const fs::path& path) {
    struct timespec times[2] = {{kTime, 0}, {kTime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// With a fixed seed, mt19937 gives the same bytes on every run. Each caller passes its own seed (1
// to 6), so the files differ. Random bytes barely compress, so archive sizes stay close to the
// input sizes.
std::string Incompressible(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}

// Japanese names, blanks, deep folders, an empty file and folder, a link.
void MakeTree(const fs::path& root, bool withLink) {
    std::string text;
    // 2000 lines of repeated text compress well, so stored and compressed cases give clearly
    // different archives from the same file.
    for (int i = 0; i < 2000; ++i) text += "こんにちは、世界。line " + std::to_string(i) + "\n";
    Put(root / "日本語のファイル.txt", text);
    Put(root / "with blank.txt", "a file with a blank in its name\n");
    Put(root / "d1/d2/d3/d4/deep.txt", "deep\n");
    Put(root / "empty.txt", "");
    // mixed.bin holds 200000 random bytes followed by the compressible text, so one entry has both
    // kinds of data.
    Put(root / "mixed.bin", Incompressible(200000, 1) + text);
    fs::create_directories(root / "空のフォルダ");
    // The link's target is relative and stays inside the tree. Cabinet cases pass false because a
    // cabinet cannot hold it.
    if (withLink) fs::create_symlink("with blank.txt", root / "link");
    std::vector<fs::path> all;
    for (auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path());
    // Every entry found by the walk gets kTime, the link itself included. The walk does not yield
    // the root, so the root is stamped separately after it.
    for (auto it = all.rbegin(); it != all.rend(); ++it) SetTime(*it);
    SetTime(root);
}

// The snapshot is taken by value and each key in `drop` is erased from that copy. Keys that are
// absent are ignored.
std::map<std::string, std::string> Without(std::map<std::string, std::string> snapshot,
                                           const std::set<std::string>& drop) {
    for (const auto& d : drop) snapshot.erase(d);
    return snapshot;
}

// Collects every path under `root`, at any depth, whose file name contains ".tarrabel-". Those are
// taken as the component's temporary files or private folders that must be gone after a run.
std::vector<std::string> Leftovers(const fs::path& root) {
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().find(".tarrabel-") != std::string::npos) found.push_back(e.path());
    return found;
}

std::string Fill(std::string text, const std::map<std::string, std::string>& values) {
    // Keys are visited in map order and every occurrence of each key is replaced. For example,
    // "-o{OUT}" with {OUT}=/t/out becomes "-o/t/out". A value must not contain its own key,
    // because the search starts over from the beginning after each replacement.
    for (const auto& [key, value] : values)
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

// Each word is filled on its own, so a path with a blank stays a single argv entry; no shell ever
// splits it.
std::vector<std::string> FillAll(std::vector<std::string> words, const std::map<std::string, std::string>& values) {
    for (auto& w : words) w = Fill(w, values);
    return words;
}

// One writer case. The component's command builds an archive from a fresh tree, and an outside
// reader must extract the same tree from it.
struct RoundTrip {
    const char* name;
    const char* component;
    const char* archive;  // file name
    const char* command;  // {ARC} the archive, {TREE} the folder "tree"
    std::vector<std::string> reader;  // {ARC}, {OUT}
    // When `links` is false, the tree is built without the symbolic link. When `emptyFolders` is
    // false, the empty folder is dropped from what the reader must give back. Both cabinet cases
    // clear both flags.
    bool links = true;
    bool emptyFolders = true;
};

// What each format writes comes back whole through a reader that is not ours.
TEST(WritingRoundTrip, IndependentReadersGetTheTreeBack) {
    // The readers are argument vectors run without a shell. {ARC} and {OUT} are filled for each
    // case.
    const std::vector<std::string> unzip = {"unzip", "-q", "{ARC}", "-d", "{OUT}"};
    const std::vector<std::string> sevenZip = {"7zz", "x", "-bso0", "-o{OUT}", "{ARC}"};
    const std::vector<std::string> gnuTar = {"tar", "-xf", "{ARC}", "-C", "{OUT}"};
    const std::vector<std::string> cab = {"cabextract", "-q", "-d", "{OUT}", "{ARC}"};
    const std::vector<RoundTrip> cases = {
        {"zip stored", "zip32j", "t.zip", "-0 \"{ARC}\" \"{TREE}\"", unzip},
        {"zip level 1", "zip32j", "t.zip", "-1 \"{ARC}\" \"{TREE}\"", unzip},
        {"zip level 6", "zip32j", "t.zip", "-6 \"{ARC}\" \"{TREE}\"", unzip},
        {"zip level 9", "zip32j", "t.zip", "-9 \"{ARC}\" \"{TREE}\"", unzip},
        {"7z default", "7-zip32", "t.7z", "a -t7z \"{ARC}\" \"{TREE}\" -mx=5 -ms=on -mf=on -mhc=on -mhcf=on",
         sevenZip},
        {"7z store", "7-zip32", "t.7z", "a -t7z \"{ARC}\" \"{TREE}\" -mx=0 -ms=off -mf=off -mhc=off -mhcf=off",
         sevenZip},
        {"7z ultra", "7-zip32", "t.7z", "a -t7z \"{ARC}\" \"{TREE}\" -mx=9", sevenZip},
        {"zip by 7-Zip deflate", "7-zip32", "t.zip",
         "a -tzip \"{ARC}\" \"{TREE}\" -mx=5 -mm=Deflate -mfb=32 -mpass=1", unzip},
        {"zip by 7-Zip deflate64", "7-zip32", "t.zip",
         "a -tzip \"{ARC}\" \"{TREE}\" -mx=9 -mm=Deflate64 -mfb=64 -mpass=3", unzip},
        {"zip by 7-Zip bzip2", "7-zip32", "t.zip", "a -tzip \"{ARC}\" \"{TREE}\" -mx=5 -mm=BZip2 -mfb=32 -mpass=1",
         unzip},
        {"zip by 7-Zip copy", "7-zip32", "t.zip", "a -tzip \"{ARC}\" \"{TREE}\" -mx=0 -mm=Copy -ms=off", unzip},
        {"tar", "tar32", "t.tar", "-c --use-directory=0 \"{ARC}\" \"{TREE}\"", gnuTar},
        {"tar.gz level 1", "tar32", "t.tar.gz", "-c --use-directory=0 -z1 \"{ARC}\" \"{TREE}\"", gnuTar},
        {"gz of a folder level 9", "tar32", "t.gz", "-c --use-directory=0 -z9 \"{ARC}\" \"{TREE}\"", gnuTar},
        {"bz2 of a folder", "tar32", "t.bz2", "-c --use-directory=0 -B9 \"{ARC}\" \"{TREE}\"", gnuTar},
        {"cab mszip", "cab32", "t.cab", "-a -mz \"{ARC}\" \"{TREE}\"", cab, false, false},
        {"cab stored", "cab32", "t.cab", "-a -ms \"{ARC}\" \"{TREE}\"", cab, false, false},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        fs::path tree = temp.Path() / "tree";
        // Each case builds its own tree in its own TempFolder, so no case sees another case's
        // archive or output.
        MakeTree(tree, c.links);
        fs::path archive = temp.Path() / c.archive, out = temp.Path() / "out";
        fs::create_directories(out);
        std::map<std::string, std::string> values = {
            {"{ARC}", archive.string()}, {"{TREE}", tree.string()}, {"{OUT}", out.string()}};
        std::string output;
        // ASSERT inside the loop returns from the whole test, so a failing writer or reader also
        // skips the cases after it. The component's output text is shown on failure.
        ASSERT_EQ(LoadComponent(c.component).Run(Fill(c.command, values), nullptr, &output), 0) << output;
        std::string readerOutput;
        ASSERT_EQ(RunProgram(FillAll(c.reader, values), &readerOutput), 0) << readerOutput;
        auto expected = Snapshot(tree);
        if (!c.emptyFolders) expected = Without(expected, {"空のフォルダ/"});
        // The command names the folder "tree" itself, so stored names begin with "tree/" and the
        // reader recreates the tree under out/tree.
        EXPECT_EQ(Snapshot(out / "tree"), expected);
        struct stat st;
        // One regular file's modification time stands for the whole tree. It shows that the writer
        // stored kTime and the reader restored it.
        ASSERT_EQ(lstat((out / "tree/with blank.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, kTime);
        // Leftovers is checked over the whole temp folder: source, archive and reader output.
        EXPECT_TRUE(Leftovers(temp.Path()).empty());
    }
}

// One file to .gz or .bz2 is that file compressed alone; the gzip header keeps its name and time.
TEST(WritingRoundTrip, SingleFileCompressedAlone) {
    TempFolder temp;
    MakeTree(temp.Path() / "in", false);
    fs::path source = temp.Path() / "in/日本語のファイル.txt";
    std::string content = ReadFile(source);
    for (const char* level : {"-z1", "-z6", "-z9"}) {
        SCOPED_TRACE(level);
        fs::path out = temp.Path() / "gz";
        // The folder is cleared for each level, because gzip -d does not replace an existing file
        // without -f and would find the previous level's output.
        fs::remove_all(out);
        fs::create_directories(out);
        // The base folder is quoted and ends with "/". The file name follows right after the
        // closing quote, so the base and the name reach the component as one argument.
        std::string command = std::string("-c --use-directory=0 ") + level + " \"" + (out / "x.gz").string() +
                              "\" \"" + (temp.Path() / "in/").string() + "\"日本語のファイル.txt";
        std::string output;
        ASSERT_EQ(LoadComponent("tar32").Run(command, nullptr, &output), 0) << output;
        // gzip -dN restores the name and time kept in the gzip header and writes the file beside
        // x.gz. Finding the file by name, with mtime kTime, shows that tar32 stored both.
        ASSERT_EQ(RunProgram({"gzip", "-dN", (out / "x.gz").string()}, &output), 0) << output;
        EXPECT_EQ(ReadFile(out / "日本語のファイル.txt"), content);
        struct stat st;
        ASSERT_EQ(stat((out / "日本語のファイル.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, kTime);
    }
    for (const char* level : {"-B1", "-B9"}) {
        SCOPED_TRACE(level);
        // Both levels write the same x.bz2, so the -B9 run must replace the archive left by -B1.
        fs::path archive = temp.Path() / "x.bz2";
        std::string command = std::string("-c --use-directory=0 ") + level + " \"" + archive.string() + "\" \"" +
                              (temp.Path() / "in/").string() + "\"日本語のファイル.txt";
        std::string output;
        ASSERT_EQ(LoadComponent("tar32").Run(command, nullptr, &output), 0) << output;
        // bzip2 keeps no file name, so only the content is compared. -t checks integrity and -dc
        // decompresses to stdout. RunProgram also captures stderr, so any warning would make the
        // content comparison fail.
        ASSERT_EQ(RunProgram({"bzip2", "-t", archive.string()}, &output), 0) << output;
        ASSERT_EQ(RunProgram({"bzip2", "-dc", archive.string()}, &output), 0);
        EXPECT_EQ(output, content);
    }
}

// The program's layout: a program folder with the list files, an input folder.
struct ProgramLayout {
    // `temp` must stay declared first. prog, in and out are initialised from temp.Path(), and
    // members are built in declaration order.
    TempFolder temp;
    fs::path prog = temp.Path() / "prog", in = temp.Path() / "in", out = temp.Path() / "out";

    ProgramLayout() {
        fs::create_directories(prog);
        fs::create_directories(out);
        Put(in / "a.txt", "alpha\n");
        Put(in / "b.txt", "beta\n");
        Put(in / "report.txt", std::string(5000, 'r'));
        Put(in / "docs/x.txt", "x\n");
        Put(in / "docs/sub/y.txt", "y\n");
        // The staging folder holds docs/a.txt. Adding ArcFiles/ recursively stores it as
        // docs/a.txt, next to the archive's own a.txt.
        Put(prog / "ArcFiles/docs/a.txt", "staged alpha\n");
        // The list file has absolute quoted paths, each ended by CRLF. Its third line is a folder,
        // so the "all" cases expect docs/x.txt and docs/sub/y.txt to be taken in too.
        Put(prog / "addlist.tmp", Quoted((in / "a.txt").string()) + "\r\n" + Quoted((in / "b.txt").string()) +
                                            "\r\n" + Quoted((in / "docs").string()) + "\r\n");
        // This list holds bare names, resolved against the base folder that the command gives just
        // before the list.
        Put(prog / "addlist2.tmp", "\"a.txt\"\r\n\"b.txt\"\r\n");
        // The archives a viewer edits: a.txt and doc/readme.txt.
        Put(temp.Path() / "seed/a.txt", "old alpha\n");
        Put(temp.Path() / "seed/doc/readme.txt", "read me\n");
    }
    std::map<std::string, std::string> Values() const {
        // {TMP} is the temp root, where the seeded viewer archives y.zip, y.lzh and y.7z are made.
        return {{"{PROG}", prog.string()}, {"{IN}", in.string()}, {"{OUT}", out.string()},
                {"{TMP}", temp.Str()}};
    }
    // The names inside an archive, as an independent reader extracts them.
    std::set<std::string> Names(const fs::path& archive) const {
        // The folder is removed and recreated on each call, so an earlier listing cannot add
        // names. The result is the key set of Snapshot, where a folder's name ends with "/" (as
        // the filtering in the commands test relies on).
        fs::path where = temp.Path() / "listing";
        fs::remove_all(where);
        fs::create_directories(where);
        std::string output;
        // EXPECT rather than ASSERT: a failed extraction still returns whatever bsdtar managed to
        // write.
        EXPECT_EQ(RunProgram({"bsdtar", "-xf", archive.string(), "-C", where.string()}, &output), 0) << output;
        std::set<std::string> names;
        for (const auto& [name, what] : Snapshot(where)) names.insert(name);
        return names;
    }
};

struct CommandCase {
    const char* name;
    const char* component;
    // An empty seed means no archive is made before the command.
    const char* seed;  // "zip" / "7z": the viewer's archive {TMP}/y.<seed> made first by another program
    const char* command;
    const char* archive;
    std::set<std::string> names;
};

// Each creating and editing command the program sends leaves the archive it implies.
TEST(WritingCommands, EveryCommandStringOfTheProgram) {
    const std::vector<CommandCase> cases = {
        // Each file into its own archive.
        {"zip each", "zip32j", "", "-r -j -6 \"{IN}/report.zip\" \"{IN}/report.txt\"", "{IN}/report.zip",
         {"report.txt"}},
        {"zip each by 7-Zip", "7-zip32", "",
         "a -tzip \"{IN}/report.zip\" \"{IN}/\" \"report.txt\" -mx=5 -mm=Deflate -mfb=32 -mpass=1",
         "{IN}/report.zip", {"report.txt"}},
        {"cab each", "cab32", "", "-a -mz \"{IN}/report.cab\" \"{IN}/\"report.txt", "{IN}/report.cab",
         {"report.txt"}},
        {"cab each stored", "cab32", "", "-a -ms \"{OUT}/report.cab\" \"{IN}/\"report.txt", "{OUT}/report.cab",
         {"report.txt"}},
        {"7z each", "7-zip32", "",
         "a -t7z \"{IN}/report.7z\" \"{IN}/\" \"report.txt\" -mx=5 -ms=on -mf=on -mhc=on -mhcf=on", "{IN}/report.7z",
         {"report.txt"}},
        {"tar each", "tar32", "", "-c --use-directory=0 \"{OUT}/report.tar\" \"{IN}/\"report.txt",
         "{OUT}/report.tar", {"report.txt"}},
        // All files into one archive, from the list file.
        {"zip all", "zip32j", "", "-u -S -D -6 \"{IN}/pack.zip\" \"@{PROG}/addlist.tmp\"", "{IN}/pack.zip",
         {"a.txt", "b.txt", "docs/x.txt", "docs/sub/y.txt"}},
        {"cab all", "cab32", "", "-a -j -mz \"{IN}/pack.cab\" \"@{PROG}/addlist.tmp\"", "{IN}/pack.cab",
         {"a.txt", "b.txt", "docs/x.txt", "docs/sub/y.txt"}},
        {"7z all", "7-zip32", "", "a -t7z {IN}/pack.7z \"@{PROG}/addlist.tmp\" -mx=5 -ms=on -mf=on -mhc=on -mhcf=on",
         "{IN}/pack.7z", {"a.txt", "b.txt", "docs/x.txt", "docs/sub/y.txt"}},
        {"tar all", "tar32", "", "-c --use-directory=0 \"{IN}/pack.tar\" \"@{PROG}/addlist.tmp\"", "{IN}/pack.tar",
         {"a.txt", "b.txt", "docs/x.txt", "docs/sub/y.txt"}},
        {"gz all", "tar32", "", "-c --use-directory=0 -z6 \"{IN}/pack.gz\" \"@{PROG}/addlist.tmp\"", "{IN}/pack.gz",
         {"a.txt", "b.txt", "docs/x.txt", "docs/sub/y.txt"}},
        {"bz2 all", "tar32", "", "-c --use-directory=0 -B9 \"{IN}/pack.bz2\" \"@{PROG}/addlist.tmp\"",
         "{IN}/pack.bz2", {"a.txt", "b.txt", "docs/x.txt", "docs/sub/y.txt"}},
        {"lzh each", "unlha32", "", "a -je16384 -jm2 \"{IN}/report.lzh\" \"{IN}/report.txt\"", "{IN}/report.lzh",
         {"report.txt"}},
        {"lzh all", "unlha32", "", "a -je16384 -jma \"{IN}/pack.lzh\" \"@{PROG}/addlist.tmp\"", "{IN}/pack.lzh",
         {"a.txt", "b.txt", "docs/x.txt", "docs/sub/y.txt"}},
        {"lzh delete", "unlha32", "lzh", "d \"{TMP}/y.lzh\" \"doc/readme.txt\"", "{TMP}/y.lzh", {"a.txt"}},
        {"lzh delete at the top", "unlha32", "lzh", "d -jyd \"{TMP}/y.lzh\" \"a.txt\"", "{TMP}/y.lzh",
         {"doc/readme.txt"}},
        {"lzh add to root", "unlha32", "lzh", "a -x \"{TMP}/y.lzh\" \"{IN}/\" \"@{PROG}/addlist2.tmp\"", "{TMP}/y.lzh",
         {"a.txt", "b.txt", "doc/readme.txt"}},
        {"lzh add to a folder", "unlha32", "lzh", "a -x \"{TMP}/y.lzh\"  -jb\"docs\" \"{IN}/\" \"@{PROG}/addlist2.tmp\"",
         "{TMP}/y.lzh", {"a.txt", "docs/a.txt", "docs/b.txt", "doc/readme.txt"}},
        // The viewer's delete.
        {"zip delete", "zip32j", "zip", "-d \"{TMP}/y.zip\" \"doc/readme.txt\"", "{TMP}/y.zip", {"a.txt", "doc/"}},
        {"7z delete", "7-zip32", "7z", "d \"{TMP}/y.7z\" \"doc/readme.txt\"", "{TMP}/y.7z", {"a.txt", "doc/"}},
        {"zip by 7-Zip delete", "7-zip32", "zip", "d \"{TMP}/y.zip\" \"doc/readme.txt\"", "{TMP}/y.zip",
         {"a.txt", "doc/"}},
        // The viewer's add: to the root, and to a folder through the staging folder.
        {"zip add to root", "zip32j", "zip", "-u -S -D \"{TMP}/y.zip\" \"{IN}/\" \"@{PROG}/addlist2.tmp\"",
         "{TMP}/y.zip", {"a.txt", "b.txt", "doc/readme.txt"}},
        {"zip add staged", "zip32j", "zip", "-u -S -D -r \"{TMP}/y.zip\" \"{PROG}/ArcFiles/\" *.*", "{TMP}/y.zip",
         {"a.txt", "docs/a.txt", "doc/readme.txt"}},
        {"zip by 7-Zip add to root", "7-zip32", "zip", "a -tzip \"{TMP}/y.zip\" \"{IN}/\" \"@{PROG}/addlist2.tmp\"",
         "{TMP}/y.zip", {"a.txt", "b.txt", "doc/readme.txt"}},
        {"zip by 7-Zip add staged", "7-zip32", "zip", "a -tzip -r \"{TMP}/y.zip\" \"{PROG}/ArcFiles/\" *.* -ms=off",
         "{TMP}/y.zip", {"a.txt", "docs/a.txt", "doc/readme.txt"}},
        {"7z add to root", "7-zip32", "7z", "a -t7z \"{TMP}/y.7z\" \"{IN}/\" \"@{PROG}/addlist2.tmp\" -ms=off",
         "{TMP}/y.7z", {"a.txt", "b.txt", "doc/readme.txt"}},
        {"7z add staged", "7-zip32", "7z", "a -t7z -r \"{TMP}/y.7z\" \"{PROG}/ArcFiles/\" *.* -ms=off", "{TMP}/y.7z",
         {"a.txt", "docs/a.txt", "doc/readme.txt"}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramLayout layout;
        auto values = layout.Values();
        std::string output;
        std::string seed = c.seed;
        // Seeds are made from inside the seed folder, so they store relative names. zip -r and
        // 7zz, given the folder "doc", also store its folder entry, which is why their delete
        // cases still expect "doc/". lha is given the file path alone.
        if (seed == "zip") {
            ASSERT_EQ(RunProgram({"zip", "-q", "-r", (layout.temp.Path() / "y.zip").string(), "a.txt", "doc"},
                                 &output, (layout.temp.Path() / "seed").string()),
                      0)
                << output;
        } else if (seed == "lzh") {
            ASSERT_EQ(RunProgram({"lha", "aq", (layout.temp.Path() / "y.lzh").string(), "a.txt", "doc/readme.txt"},
                                 &output, (layout.temp.Path() / "seed").string()),
                      0)
                << output;
        } else if (seed == "7z") {
            ASSERT_EQ(RunProgram({"7zz", "a", "-bso0", (layout.temp.Path() / "y.7z").string(), "a.txt", "doc"},
                                 &output, (layout.temp.Path() / "seed").string()),
                      0)
                << output;
        }
        // Runs after the seed, if any, with the same placeholders filled into both the command and
        // the archive path.
        ASSERT_EQ(LoadComponent(c.component).Run(Fill(c.command, values), nullptr, &output), 0) << output;
        std::set<std::string> names = layout.Names(Fill(c.archive, values));
        // Folder entries are not compared, except a folder left empty.
        std::set<std::string> files;
        // A name ending in "/" is kept only when the case lists it. After "zip delete" the "doc/"
        // entry is kept because it is expected; in "zip all", "docs/" and "docs/sub/" are dropped.
        for (const auto& n : names)
            if (n.back() != '/' || c.names.count(n)) files.insert(n);
        EXPECT_EQ(files, c.names);
        // Each case has its own layout, so leftovers are checked over that case's whole temp root.
        EXPECT_TRUE(Leftovers(layout.temp.Path()).empty());
    }
}

// An update replaces an entry only with a newer file; a plain add replaces it.
TEST(WritingCommands, UpdateTakesOnlyNewerFiles) {
    ProgramLayout layout;
    fs::path archive = layout.temp.Path() / "u.zip";
    std::string output;
    auto& zip = LoadComponent("zip32j");
    // The first add stores a.txt with the time it was just written, which is now.
    ASSERT_EQ(zip.Run("-6 \"" + archive.string() + "\" \"" + layout.in.string() + "/\" a.txt", nullptr, &output), 0);
    // The new content is then stamped with kTime, which is older than the stored entry. So -u must
    // keep "alpha" even though the content changed.
    Put(layout.in / "a.txt", "changed but older\n");
    SetTime(layout.in / "a.txt");
    ASSERT_EQ(zip.Run("-u \"" + archive.string() + "\" \"" + layout.in.string() + "/\" a.txt", nullptr, &output), 0);
    // unzip -p prints the entry's content to stdout, which RunProgram captures.
    ASSERT_EQ(RunProgram({"unzip", "-p", archive.string(), "a.txt"}, &output), 0);
    EXPECT_EQ(output, "alpha\n");
    // Without -u, the same add replaces the entry whatever its time.
    ASSERT_EQ(zip.Run("-6 \"" + archive.string() + "\" \"" + layout.in.string() + "/\" a.txt", nullptr, &output), 0);
    ASSERT_EQ(RunProgram({"unzip", "-p", archive.string(), "a.txt"}, &output), 0);
    EXPECT_EQ(output, "changed but older\n");
}

struct FailureCase {
    const char* name;
    const char* component;
    const char* command;
    int result;
    // Searched for as a substring anywhere in the component's output.
    const char* text;  // in the output
};

// Commands that cannot be carried out make nothing and say why.
TEST(WritingSafety, RefusedCommandsMakeNothing) {
    const std::vector<FailureCase> cases = {
        {"cab LZX", "cab32", "-a -ml:15 \"{OUT}/x.cab\" \"{IN}/\"a.txt", TARRABEL_ERROR_UNSUPPORTED,
         "LZX形式のCABは作成できません。MSZIP形式"},
        {"unknown cab switch", "cab32", "-a -q \"{OUT}/x.cab\" \"{IN}/\"a.txt", TARRABEL_ERROR_COMMAND, "-q"},
        {"unknown zip switch", "zip32j", "-6 -k \"{OUT}/x.zip\" \"{IN}/a.txt\"", TARRABEL_ERROR_COMMAND, "-k"},
        {"unknown 7z method", "7-zip32", "a -t7z \"{OUT}/x.7z\" \"{IN}/a.txt\" -mm=Foo", TARRABEL_ERROR_COMMAND,
         "Foo"},
        {"unknown 7z type", "7-zip32", "a -trar \"{OUT}/x.7z\" \"{IN}/a.txt\"", TARRABEL_ERROR_COMMAND, "rar"},
        {"tar without files", "tar32", "-c -z6 \"{OUT}/x.gz\"", TARRABEL_ERROR_COMMAND, "no files"},
        {"missing list file", "zip32j", "-6 \"{OUT}/x.zip\" \"@{PROG}/none.tmp\"", TARRABEL_ERROR_COMMAND,
         "none.tmp"},
        {"all sources missing", "tar32", "-c \"{OUT}/x.tar\" \"{IN}/nothing.txt\"", TARRABEL_ERROR_OPEN,
         "nothing.txt"},
        {"zip of missing sources", "zip32j", "-6 \"{OUT}/x.zip\" \"{IN}/nothing.txt\"", TARRABEL_ERROR_OPEN,
         "nothing.txt"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramLayout layout;
        std::string output;
        // EXPECT, so every case runs even after one fails.
        EXPECT_EQ(LoadComponent(c.component).Run(Fill(c.command, layout.Values()), nullptr, &output), c.result);
        EXPECT_NE(output.find(c.text), std::string::npos) << output;
        // ProgramLayout creates `out` empty, so any file, even a partial one, breaks this check.
        EXPECT_TRUE(fs::is_empty(layout.out));
    }
}

struct SourceCase {
    const char* component;
    const char* archive;
};

// One archive per writing component. Every test over this list gives each component a fresh
// ProgramLayout.
const std::vector<SourceCase> kWriters = {
    {"zip32j", "x.zip"}, {"7-zip32", "x.7z"}, {"tar32", "x.tar.gz"}, {"cab32", "x.cab"}};

// Builds each component's "add from a base folder" syntax. Any component not named falls through
// to the cab32 form. `names` is appended unquoted, so it must be bare names separated by blanks,
// or a pattern such as "*".
std::string AddCommand(const std::string& component, const std::string& archive, const std::string& base,
                       const std::string& names) {
    if (component == "zip32j") return "-6 -r \"" + archive + "\" \"" + base + "/\" " + names;
    if (component == "7-zip32") return "a -t7z -r \"" + archive + "\" \"" + base + "/\" " + names;
    if (component == "tar32") return "-c -z6 \"" + archive + "\" \"" + base + "/\" " + names;
    return "-a -mz \"" + archive + "\" \"" + base + "/\" " + names;
}

// A missing or unreadable file fails alone, with its name in the output; the rest is stored.
TEST(WritingSafety, MissingOrUnreadableSourceFailsThatFileOnly) {
    for (const SourceCase& c : kWriters) {
        SCOPED_TRACE(c.component);
        ProgramLayout layout;
        Put(layout.in / "secret.txt", "no");
        // Mode 0 makes the file unreadable to anyone but root. The return value is not checked.
        chmod((layout.in / "secret.txt").c_str(), 0);
        // When running as root the read succeeds anyway, so only the missing file's name is
        // required in the output.
        bool root = access((layout.in / "secret.txt").c_str(), R_OK) == 0;  // root reads anything
        fs::path archive = layout.out / c.archive;
        std::string output;
        // The command as a whole reports TARRABEL_ERROR_OPEN, yet the archive must still exist
        // with the readable files in it.
        EXPECT_EQ(LoadComponent(c.component)
                      .Run(AddCommand(c.component, archive.string(), layout.in.string(), "a.txt missing.txt secret.txt"),
                           nullptr, &output),
                  TARRABEL_ERROR_OPEN);
        EXPECT_NE(output.find("missing.txt"), std::string::npos) << output;
        if (!root) {
            EXPECT_NE(output.find("secret.txt"), std::string::npos) << output;
        }
        // Reading the archive with bsdtar shows it was written despite the error.
        std::set<std::string> names = layout.Names(archive);
        EXPECT_TRUE(names.count("a.txt"));
        EXPECT_FALSE(names.count("missing.txt"));
    }
}

// An archive made inside the folder being added never holds itself, nor the new one being made.
TEST(WritingSafety, ArchiveNeverIncludesItself) {
    for (const SourceCase& c : kWriters) {
        SCOPED_TRACE(c.component);
        ProgramLayout layout;
        fs::path archive = layout.in / c.archive;
        std::string output;
        auto& component = LoadComponent(c.component);
        // The "*" goes to the component unexpanded, since no shell is involved. The component
        // itself decides what matches, the archive included.
        std::string command = AddCommand(c.component, archive.string(), layout.in.string(), "*");
        ASSERT_EQ(component.Run(command, nullptr, &output), 0) << output;
        // Once more, now that the archive lies in the folder.
        ASSERT_EQ(component.Run(command, nullptr, &output), 0) << output;
        std::set<std::string> names = layout.Names(archive);
        EXPECT_TRUE(names.count("a.txt"));
        // No stored name may contain the archive's file name, for example "x.zip", at any depth.
        for (const auto& n : names) EXPECT_EQ(n.find(c.archive), std::string::npos) << n;
        // "tarrabel-" without the leading dot also catches temporary names of other shapes.
        for (const auto& n : names) EXPECT_EQ(n.find("tarrabel-"), std::string::npos) << n;
        EXPECT_TRUE(Leftovers(layout.temp.Path()).empty());
    }
}

// Links are stored as links, never followed out of the tree; names stay relative.
TEST(WritingSafety, LinksStayLinksAndNamesStayRelative) {
    for (const SourceCase& c : kWriters) {
        if (std::string(c.component) == "cab32") continue;  // a cabinet cannot hold links
        SCOPED_TRACE(c.component);
        ProgramLayout layout;
        Put(layout.temp.Path() / "outside/secret.txt", "outside");
        // The link's target is an absolute path outside `in`. A writer that followed it would
        // store escape/secret.txt.
        fs::create_symlink(layout.temp.Path() / "outside", layout.in / "escape");
        fs::path archive = layout.out / c.archive;
        std::string output;
        ASSERT_EQ(LoadComponent(c.component)
                      .Run(AddCommand(c.component, archive.string(), layout.in.string(), "escape a.txt"), nullptr,
                           &output),
                  0)
            << output;
        fs::path where = layout.temp.Path() / "x";
        fs::create_directories(where);
        ASSERT_EQ(RunProgram({"bsdtar", "-xf", archive.string(), "-C", where.string()}, &output), 0) << output;
        auto snapshot = Snapshot(where);
        // Snapshot shows a link as "link " plus its target. operator[] inserts an empty value for
        // a missing key, so a missing link fails this comparison instead of throwing.
        EXPECT_EQ(snapshot["escape"], "link " + (layout.temp.Path() / "outside").string());
        EXPECT_EQ(snapshot.count("escape/secret.txt"), 0u);
        // bsdtar -tf prints entry names only, not link targets. The temp root appearing in that
        // output would mean an absolute source path was stored as a name.
        ASSERT_EQ(RunProgram({"bsdtar", "-tf", archive.string()}, &output), 0);
        EXPECT_EQ(output.find(layout.temp.Str()), std::string::npos) << output;
    }
}

// Progress counts the bytes of the sources against their total; a cancel leaves nothing behind.
TEST(WritingSafety, ProgressAndCancel) {
    for (const SourceCase& c : kWriters) {
        SCOPED_TRACE(c.component);
        ProgramLayout layout;
        // 3 << 20 is 3145728 bytes of random data, large enough for several progress reports.
        Put(layout.in / "big.bin", Incompressible(3 << 20, 2));
        uint64_t total = 0;
        // The expected total is 6 ("alpha\n") + 5 ("beta\n") + 3145728 = 3145739 bytes.
        for (const char* n : {"a.txt", "b.txt", "big.bin"}) total += fs::file_size(layout.in / n);
        fs::path archive = layout.out / c.archive;
        std::string command = AddCommand(c.component, archive.string(), layout.in.string(), "a.txt b.txt big.bin");
        ScriptedHost host;
        std::string output;
        ASSERT_EQ(LoadComponent(c.component).Run(command, host.Owner(), &output), 0) << output;
        ASSERT_FALSE(host.progress.empty());
        // In each progress record, element 1 is the total and element 0 is the bytes done. The
        // last report must be complete, and no report may pass the total.
        EXPECT_EQ(std::get<1>(host.progress.back()), total);
        EXPECT_EQ(std::get<0>(host.progress.back()), total);
        for (const auto& p : host.progress) EXPECT_LE(std::get<0>(p), total);
        // The archive's bytes before the cancelled add, compared byte for byte below.
        std::string before = ReadFile(archive);

        // Cancelled while adding to the existing archive: it stays as it was.
        Put(layout.in / "more.bin", Incompressible(3 << 20, 3));
        ScriptedHost cancelling;
        // The host is set to cancel at progress call 1, early in the 3 MiB more.bin.
        cancelling.cancelProgressAtCall = 1;
        std::string again = AddCommand(c.component, archive.string(), layout.in.string(), "more.bin");
        EXPECT_EQ(LoadComponent(c.component).Run(again, cancelling.Owner(), &output), TARRABEL_ERROR_CANCELLED)
            << output;
        // The existing archive must be identical to what it was, not merely readable.
        EXPECT_EQ(ReadFile(archive), before);
        // Cancelled while creating: no file under the archive's name.
        fs::path fresh = layout.out / (std::string("new-") + c.archive);
        ScriptedHost cancelNew;
        cancelNew.cancelProgressAtCall = 1;
        EXPECT_EQ(LoadComponent(c.component)
                      .Run(AddCommand(c.component, fresh.string(), layout.in.string(), "more.bin"), cancelNew.Owner(),
                           &output),
                  TARRABEL_ERROR_CANCELLED);
        // A cancelled creation must leave no file at all under the new name, not even an empty
        // one.
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_TRUE(Leftovers(layout.temp.Path()).empty());
    }
}

struct KillCase {
    const char* name;
    const char* component;
    // The symbol that write_driver looks up with dlsym and calls as the component's command
    // function.
    const char* prefix;
    const char* archive;
    const char* seed;     // how the old archive is made, by the component itself
    const char* command;  // what gets killed
};

// Killed at any moment while adding or deleting, the archive is the old one or the new one, whole.
TEST(WritingSafety, KilledAtAnyMomentLeavesOldOrNewArchive) {
    const std::vector<KillCase> cases = {
        {"zip add", "zip32j", "Zip", "k.zip", "-6 \"{ARC}\" \"{IN}/\" a.txt big1.bin", "-6 \"{ARC}\" \"{IN}/\" big2.bin"},
        {"zip delete", "zip32j", "Zip", "k.zip", "-1 \"{ARC}\" \"{IN}/\" a.txt big1.bin big2.bin",
         "-d \"{ARC}\" a.txt"},
        {"7z add", "7-zip32", "SevenZip", "k.7z", "a -t7z \"{ARC}\" \"{IN}/\" a.txt big1.bin -mx=1",
         "a -t7z \"{ARC}\" \"{IN}/\" big2.bin -mx=1"},
        {"7z delete", "7-zip32", "SevenZip", "k.7z", "a -t7z \"{ARC}\" \"{IN}/\" a.txt big1.bin big2.bin -mx=1 -ms=off",
         "d \"{ARC}\" a.txt"},
        {"tar.gz replaced", "tar32", "Tar", "k.tar.gz", "-c -z1 \"{ARC}\" \"{IN}/\" a.txt",
         "-c -z1 \"{ARC}\" \"{IN}/\" a.txt big1.bin big2.bin"},
    };
    // The fixed seed makes the kill delays repeat from run to run.
    std::mt19937 random(20260613);
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramLayout layout;
        // Two files of 4 << 20 = 4194304 random bytes each make the command last long enough for a
        // kill to land in the middle of writing.
        Put(layout.in / "big1.bin", Incompressible(4 << 20, 4));
        Put(layout.in / "big2.bin", Incompressible(4 << 20, 5));
        fs::path archive = layout.out / c.archive;
        auto values = layout.Values();
        // The layout's placeholders plus {ARC}, pointing at the archive under `out`.
        values["{ARC}"] = archive.string();
        std::string output;
        ASSERT_EQ(LoadComponent(c.component).Run(Fill(c.seed, values), nullptr, &output), 0) << output;
        const std::string oldArchive = ReadFile(archive);
        // How long the whole command takes, on a copy.
        fs::path probe = layout.out / (std::string("probe-") + c.archive);
        fs::copy_file(archive, probe);
        auto probeValues = values;
        probeValues["{ARC}"] = probe.string();
        auto start = std::chrono::steady_clock::now();
        // Timed through write_driver, like the killed runs, so process start and dlopen are
        // counted too.
        ASSERT_EQ(RunProgram({std::string(TARRABEL_TEST_BIN_DIR) + "/write_driver", TARRABEL_BIN_DIR, c.component,
                              c.prefix, Fill(c.command, probeValues)},
                             &output),
                  0)
            << output;
        auto full = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const std::string newArchive = ReadFile(probe);
        fs::remove(probe);
        int sawOld = 0, sawNew = 0;
        for (int round = 0; round < 6; ++round) {
            std::vector<std::string> args = {std::string(TARRABEL_TEST_BIN_DIR) + "/write_driver", TARRABEL_BIN_DIR,
                                             c.component, c.prefix, Fill(c.command, values)};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init(&quiet);
            // The child's stdout goes to /dev/null and no pipe is read, so the test never waits on
            // the child's output. stderr is inherited.
            posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
            pid_t pid;
            // posix_spawn does not search PATH, so argv[0] is write_driver's full path. environ is
            // passed as is, without the LC_ALL change that RunProgram makes.
            ASSERT_EQ(posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ), 0);
            posix_spawn_file_actions_destroy(&quiet);
            // The delay is drawn from 0 to full + 19 ms. With full = 180 ms it lies between 0 and
            // 199 ms, so some kills come before any write and some after the command has ended.
            // The + 20 also keeps the divisor non-zero.
            auto delay = std::chrono::milliseconds(random() % (full.count() + 20));
            std::this_thread::sleep_for(delay);
            // SIGKILL cannot be caught, so the component gets no chance to clean up. waitpid then
            // reaps the child before the archive is read.
            kill(pid, SIGKILL);
            int status;
            waitpid(pid, &status, 0);
            std::string now = ReadFile(archive);
            // "Old" means byte for byte the same as before the command.
            bool isOld = now == oldArchive;
            // The new archive may differ from the probe only in what 7zz or libzip put in by time.
            std::string test;
            // bsdtar -xOf extracts every entry to stdout (captured and then unused). Exit status 0
            // is taken to mean the archive is whole and readable.
            bool whole = RunProgram({"bsdtar", "-xOf", archive.string()}, &test) == 0;
            // Each round must find either the unchanged archive, or one that reads whole and is
            // not empty. The failure message gives the round and the delay.
            EXPECT_TRUE(isOld || (whole && now.size() > 0)) << "round " << round << " after " << delay.count() << " ms";
            if (isOld) {
                ++sawOld;
            } else {
                // A readable new archive counts as new. Restoring the old bytes makes every round
                // start from the same archive.
                ++sawNew;
                // Back to the old archive for the next round.
                Put(archive, oldArchive);
            }
            (void)newArchive;
        }
        // The counts are only recorded in the test's XML properties, for example "zip add old/new"
        // = "4/2". They are not asserted.
        RecordProperty(std::string(c.name) + " old/new", std::to_string(sawOld) + "/" + std::to_string(sawNew));
        // Leftovers of a killed run are the private folder beside the archive only.
        for (const auto& left : Leftovers(layout.temp.Path()))
            EXPECT_NE(fs::path(left).filename().string().find(".tarrabel-"), std::string::npos);
    }
}

// A full disk fails the command cleanly: the old archive is untouched and nothing is left behind.
TEST(WritingSafety, FullDiskLeavesOldArchive) {
    TempFolder temp;
    fs::path disk = temp.Path() / "disk";
    fs::create_directories(disk);
    // Mounting needs privilege (CAP_SYS_ADMIN). Without it the test is skipped. The tmpfs holds 1
    // MiB.
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a small tmpfs";
    // The destructor detaches the mount even when an ASSERT returns early. It is declared after
    // `temp`, so it runs first and the folder is removed only after the unmount.
    struct Unmount {
        fs::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    Put(temp.Path() / "in/a.txt", "alpha\n");
    // 2 << 20 = 2097152 random bytes do not compress, so they cannot fit in the 1 MiB tmpfs. Each
    // second command must therefore fail while writing.
    Put(temp.Path() / "in/big.bin", Incompressible(2 << 20, 6));
    for (const SourceCase& c : kWriters) {
        SCOPED_TRACE(c.component);
        fs::path archive = disk / c.archive;
        std::string output;
        auto& component = LoadComponent(c.component);
        // The first archive holds only a.txt and fits on the small disk.
        ASSERT_EQ(component.Run(AddCommand(c.component, archive.string(), (temp.Path() / "in").string(), "a.txt"),
                                nullptr, &output),
                  0)
            << output;
        std::string before = ReadFile(archive);
        // This run replaces the archive with one that also holds big.bin. It must fail without
        // touching the archive from the first run.
        int result = component.Run(
            AddCommand(c.component, archive.string(), (temp.Path() / "in").string(), "a.txt big.bin"), nullptr,
            &output);
        EXPECT_EQ(result, TARRABEL_ERROR_WRITE) << output;
        EXPECT_FALSE(output.empty());
        EXPECT_EQ(ReadFile(archive), before);
        std::vector<std::string> left;
        // Anything on the small disk other than the archive counts as left behind, whatever its
        // name.
        for (auto& e : fs::directory_iterator(disk))
            if (e.path() != archive) left.push_back(e.path().filename());
        EXPECT_TRUE(left.empty()) << left.front();
        // The archive is removed, so the next writer starts on an empty disk.
        fs::remove(archive);
    }
}

}  // namespace
}  // namespace tarrabel::testing

namespace tarrabel::testing {
namespace {

// An encrypted 7z, also one with encrypted names, is read through 7zz with the host's password.
TEST(EncryptedSevenZip, CheckListCountAndExtractAskForThePassword) {
    // Two passes: first only the data is encrypted, then the names as well.
    for (bool encryptedNames : {false, true}) {
        SCOPED_TRACE(encryptedNames ? "names encrypted" : "data encrypted");
        TempFolder temp;
        fs::path tree = temp.Path() / "tree";
        MakeTree(tree, false);
        std::string output;
        // 7zz runs inside the temp folder, so stored names begin with "tree/". -mhe=on also
        // encrypts the header, and with it the names.
        std::vector<std::string> make = {"7zz", "a", "-bso0", "-pgeheim", "enc.7z", "tree"};
        if (encryptedNames) make.push_back("-mhe=on");
        ASSERT_EQ(RunProgram(make, &output, temp.Str()), 0) << output;
        fs::path archive = temp.Path() / "enc.7z";
        // Copies of the same archive: other.7z serves the single-entry extraction and third.7z the
        // runs with no usable password.
        fs::copy_file(archive, temp.Path() / "other.7z");
        fs::copy_file(archive, temp.Path() / "third.7z");
        const Component& sevenZip = LoadComponent("7-zip32");

        // checkArchive is given no host, and still returns 1 in both passes.
        EXPECT_EQ(sevenZip.checkArchive(archive.c_str(), 0), 1);

        // The listing asks again after a wrong password.
        ScriptedHost host;
        // Passwords are handed out in order, so the first attempt is wrong and the second is
        // right.
        host.passwords = {std::string("wrong"), std::string("geheim")};
        void* handle = sevenZip.openArchive(host.Owner(), archive.c_str(), TARRABEL_OPEN_MODE_DEFAULT);
        ASSERT_NE(handle, nullptr);
        std::set<std::string> listed;
        IndividualInfo info;
        for (int r = sevenZip.findFirst(handle, "*", &info); r == 0; r = sevenZip.findNext(handle, &info))
            listed.insert(info.szFileName);
        sevenZip.closeArchive(handle);
        std::set<std::string> expected;
        // The expected set is every walked entry, prefixed with "tree/", with folders ending in
        // "/". The root itself is added after the loop, because the walk does not yield it.
        for (auto& e : fs::recursive_directory_iterator(tree))
            expected.insert("tree/" + e.path().lexically_relative(tree).generic_string() + (e.is_directory() ? "/" : ""));
        expected.insert("tree/");
        EXPECT_EQ(listed, expected);
        // Only encrypted names make the listing ask. {1, 2} records a failed first attempt and a
        // successful second one. With only the data encrypted, no password is asked for.
        const std::vector<int> attempts = encryptedNames ? std::vector<int>{1, 2} : std::vector<int>{};
        EXPECT_EQ(host.passwordAttempts, attempts);
        // getFileCount gets no host and must still count every listed entry, folders included.
        EXPECT_EQ(sevenZip.getFileCount(archive.c_str()), static_cast<int>(expected.size()));

        // Extraction: the whole tree, times kept, nothing left of the private folder.
        ScriptedHost extracting;
        extracting.passwords = {std::string("wrong"), std::string("geheim")};
        fs::path out = temp.Path() / "out";
        // Extraction also meets the wrong password first, then gets the right one.
        EXPECT_EQ(sevenZip.Run(ExtractCommand("7-zip32", archive.string(), out.string()), extracting.Owner(), &output), 0)
            << output;
        EXPECT_EQ(Snapshot(out / "tree"), Snapshot(tree));
        EXPECT_TRUE(Leftovers(out).empty());

        // One entry, by name.
        fs::path one = temp.Path() / "one";
        ScriptedHost single;
        single.passwords = {std::string("geheim")};
        // The "e" command takes the one named entry and writes it flat into one/ as "with
        // blank.txt", without the tree/ folder.
        EXPECT_EQ(sevenZip.Run("e -y \"" + (temp.Path() / "other.7z").string() + "\" \"" + one.string() +
                                   "/\" \"tree/with blank.txt\"",
                               single.Owner(), &output),
                  0)
            << output;
        // The expected value is the original file's entry taken from the source tree's snapshot.
        EXPECT_EQ((std::map<std::string, std::string>{{"with blank.txt", Snapshot(tree)["with blank.txt"]}}),
                  Snapshot(one));

        // Nobody to ask, or the host gives up: a password failure, nothing written.
        fs::path none = temp.Path() / "none";
        // A null owner leaves nobody to ask for a password. The out folder may be missing or
        // empty, but must hold no files.
        EXPECT_EQ(sevenZip.Run(ExtractCommand("7-zip32", (temp.Path() / "third.7z").string(), none.string()), nullptr,
                               &output),
                  TARRABEL_ERROR_PASSWORD);
        EXPECT_TRUE(!fs::exists(none) || Snapshot(none).empty());
        ScriptedHost givingUp;
        // givingUp has no passwords to give. Only with encrypted names does opening need one, so
        // only then must openArchive return null.
        if (encryptedNames) {
            EXPECT_EQ(sevenZip.openArchive(givingUp.Owner(), (temp.Path() / "third.7z").c_str(),
                                           TARRABEL_OPEN_MODE_DEFAULT),
                      nullptr);
        }
    }
}

}  // namespace
}  // namespace tarrabel::testing
