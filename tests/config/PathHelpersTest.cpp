/*
 * Tests for the path helpers: splitting path text into folder, file name and extension, cutting
 * text at a NUL, checking file names through a fake user interface, making and removing folder
 * chains, looking at files, expanding paths, finding programs on the search path, and reading
 * special folders. Tests that touch the disk build their files, folders and symbolic links inside
 * a TempDir. Tests that change the working folder or the environment set them back at the end, so
 * later tests see the process as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "config/PathHelpers.h"
#include "support/FakeUserInterface.h"
#include "support/TempDir.h"

using namespace tarrabel;
using tarrabel::testing::FakeUserInterface;
using tarrabel::testing::TempDir;

namespace {

// One row of expected results: a path, and what the folder, file-name, extension and strip helpers
// must each return for it.
struct PartsCase {
    const char* path;
    const char* folder;
    const char* fileName;
    const char* extension;
    const char* stripped;
};

// The extension is taken after the last dot only, so "/in/a.tar.gz" gives "gz" and strips to
// "/in/a.tar". A path with no slash expects "/" as its folder, while "/a.zip" expects an empty
// folder.
const PartsCase kPartsCases[] = {
    {"/in/a.lzh", "/in", "a.lzh", "lzh", "/in/a"},
    {"/in/a.tar.gz", "/in", "a.tar.gz", "gz", "/in/a.tar"},
    // A file without a dot in a folder with one: the extension runs from the folder's dot.
    {"/in/v1.2/readme", "/in/v1.2", "readme", "2/readme", "/in/v1"},
    {"/in/name.", "/in", "name.", "", "/in/name"},
    {"bare.zip", "/", "bare.zip", "zip", "bare"},
    {"readme", "/", "readme", "readme", "readme"},
    {"/a.zip", "", "a.zip", "zip", "/a"},
};

TEST(PathHelpers, SplitsPathText) {
    for (const auto& c : kPartsCases) {
        // Tags each failure with its path, so the failing row can be found in the loop's output.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetFolderPart(c.path), c.folder);
        EXPECT_EQ(GetFileNamePart(c.path), c.fileName);
        EXPECT_EQ(GetExtension(c.path), c.extension);
        EXPECT_EQ(StripExtension(c.path), c.stripped);
    }
}

TEST(PathHelpers, TrimAtNul) {
    EXPECT_EQ(TrimAtNul(std::string("abc\0def", 7)), "abc");
    // Text without any NUL is expected to come back empty, not unchanged.
    EXPECT_EQ(TrimAtNul("no nul"), "");
}

TEST(PathHelpers, IsValidFileName) {
    FakeUserInterface ui;
    EXPECT_TRUE(IsValidFileName("解凍済み 書庫.lzh", ui));
    EXPECT_TRUE(ui.messages.empty());
    // Each of these eleven names holds one forbidden character, and each rejection must post its
    // own message.
    for (const char* bad : {"a;b", "a,b", "a/b", "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"}) {
        EXPECT_FALSE(IsValidFileName(bad, ui)) << bad;
    }
    ASSERT_EQ(ui.messages.size(), 11u);
    // Only the first message's text is checked; it lists the forbidden characters.
    EXPECT_EQ(ui.messages[0].text, "ファイル名に次の文字は使えません。\n\\ / : , * ? \" < > |");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
}

TEST(PathHelpers, MakeFolderPathAndDeleteFolderChain) {
    TempDir dir;
    std::string deep = dir / "ArcFiles/a/b/c";
    ASSERT_TRUE(MakeFolderPath(deep));
    EXPECT_TRUE(FolderExists(deep));
    dir.Write("ArcFiles/a/b/c/f1.txt", "1");
    dir.Write("ArcFiles/a/b/c/f2.txt", "2");
    dir.Write("ArcFiles/keep.txt", "k");
    // Removes a, b and c and the files inside c, while a file directly under ArcFiles must
    // survive.
    EXPECT_TRUE(DeleteFolderChain(dir / "ArcFiles", "a/b/c"));
    EXPECT_FALSE(PathExists(dir / "ArcFiles/a"));
    EXPECT_TRUE(FileExists(dir / "ArcFiles/keep.txt"));
    // A file in the way cannot become a folder.
    dir.Write("plain", "x");
    // Fails because "plain" is a regular file, not a folder.
    EXPECT_FALSE(MakeFolderPath(dir / "plain/sub"));
}

TEST(PathHelpers, MakeFolderPathFromItsEnd) {
    TempDir dir;
    // A trailing slash names the same folder; a folder already there is success.
    EXPECT_TRUE(MakeFolderPath(dir / "x/y/"));
    EXPECT_TRUE(FolderExists(dir / "x/y"));
    EXPECT_TRUE(MakeFolderPath(dir / "x/y"));
    // A link to a folder leads into it; a link to nothing is in the way.
    ASSERT_EQ(::symlink((dir / "x").c_str(), (dir / "to-x").c_str()), 0);
    EXPECT_TRUE(MakeFolderPath(dir / "to-x/z/w"));
    EXPECT_TRUE(FolderExists(dir / "x/z/w"));
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    // A link whose target is missing blocks the path, and the next line checks that the target was
    // not created either.
    EXPECT_FALSE(MakeFolderPath(dir / "dangling/sub"));
    EXPECT_FALSE(PathExists(dir / "nowhere"));
}

// One look at a path tells what FileExists, FileSizeOf and FileIdentityOf tell by three.
TEST(PathHelpers, LookAtFileAgreesWithTheSeparateQuestions) {
    TempDir dir;
    dir.Write("file", "12345");
    dir.Write("folder/inside", "");
    ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    // Covers a file, a folder, links to each, a dangling link and a missing path, so LookAtFile
    // must agree with the single-purpose queries in every case.
    for (const char* name : {"file", "folder", "to-file", "to-folder", "dangling", "missing"}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        const FileLook look = LookAtFile(path);
        EXPECT_EQ(look.isFile, FileExists(path));
        EXPECT_EQ(look.size, FileSizeOf(path));
        EXPECT_EQ(look.identity, FileIdentityOf(path));
    }
    // The size follows the link to the five-byte file, while the next line shows the identity does
    // not.
    EXPECT_EQ(LookAtFile(dir / "to-file").size, 5u);
    EXPECT_NE(LookAtFile(dir / "to-file").identity, LookAtFile(dir / "file").identity);  // the link, not its target
}

TEST(PathHelpers, ExpandToLongPath) {
    TempDir dir;
    dir.Write("Folder A/File.TXT", "x");
    std::string cwd = std::filesystem::current_path();
    EXPECT_EQ(ExpandToLongPath(dir / "Folder A/File.TXT"), dir / "Folder A/File.TXT");
    // Leading and trailing spaces, "." and ".." parts and a doubled slash must all fold away to
    // the same full path.
    EXPECT_EQ(ExpandToLongPath("  " + dir / "Folder A/./../Folder A//File.TXT "), dir / "Folder A/File.TXT");
    EXPECT_EQ(ExpandToLongPath(dir / "folder a/File.TXT"), "");  // names are case-sensitive here
    EXPECT_EQ(ExpandToLongPath(dir / "Folder A/missing"), "");
    EXPECT_EQ(ExpandToLongPath(""), "");
    EXPECT_EQ(ExpandToLongPath("/"), "/");
    // A relative path is resolved against the working folder, which is restored right after the
    // check.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(ExpandToLongPath("Folder A/File.TXT"), dir / "Folder A/File.TXT");
    std::filesystem::current_path(cwd);
}

TEST(PathHelpers, FindOnSearchPathLooksInTheProgramFolderFirst) {
    TempDir dir;
    dir.Write("prog/sh", "");  // shadows /bin/sh
    std::string folder;
    EXPECT_TRUE(FindOnSearchPath("sh", folder, dir / "prog"));
    // The folder found is returned with a trailing slash.
    EXPECT_EQ(folder, dir / "prog/");
    EXPECT_TRUE(FindOnSearchPath("sh", folder, dir / "elsewhere"));
    EXPECT_NE(folder, dir / "prog/");
    EXPECT_FALSE(FindOnSearchPath("no-such-program-here", folder, dir.path()));
    // A failed search leaves the output folder empty rather than keeping the previous result.
    EXPECT_EQ(folder, "");
    // Nothing is taken from the folder the user happens to work in.
    dir.Write("work/yz1.so", "");
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir / "work");
    EXPECT_FALSE(FindOnSearchPath("yz1.so", folder, dir / "prog"));
    std::filesystem::current_path(cwd);
}

TEST(PathHelpers, SpecialFoldersFollowTheUserDirs) {
    TempDir dir;
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    // Without a user-dirs.dirs file, folder 0 falls back to Desktop under HOME.
    EXPECT_EQ(GetSpecialFolder(0), dir / "Desktop");
    dir.Write("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\nXDG_DOCUMENTS_DIR=\"/srv/docs/\"\n");
    // $HOME inside the file is replaced by the HOME value, and the trailing slash on the documents
    // entry is dropped.
    EXPECT_EQ(GetSpecialFolder(0), dir / "デスクトップ");
    EXPECT_EQ(GetSpecialFolder(5), "/srv/docs");
    EXPECT_EQ(GetSpecialFolder(36), "");
    // Restores HOME so later tests see the original home folder.
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
