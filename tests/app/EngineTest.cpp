// The main window's engine side: command line, file list, working mode, the
// forwarding protocol, start-up and exit steps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/TempDir.h"
#include "app/CommandLine.h"
#include "app/FileList.h"
#include "app/Filtering.h"
#include "app/InstanceProtocol.h"
#include "app/Lifecycle.h"
#include "app/ProgramFolder.h"
#include "app/StatusBar.h"
#include "app/WorkingMode.h"
#include "config/Registry.h"
#include "config/TextEncoding.h"
#include "tests/support/FakeUserInterface.h"

namespace tarrabel {
namespace {

using testing::TempDir;

// Only the first word can be the switch, and only in upper case. "/DDMODE" alone selects the
// setting mode. "/DDMODE" followed by more words selects the drop mode, with those words as the
// files. A longer first word also selects the drop mode: its eighth character is skipped as one
// whole character, even a multi-byte one, and any rest of that word becomes the first file, so
// "/DDMODEあ/c.zip" lists "/c.zip".
TEST(CommandLine, LaunchModeAndFiles) {
    using Words = std::vector<std::string>;
    struct Case {
        Words args;
        const char* mode;
        Words files;
    } cases[] = {
        {{}, kLaunchNormal, {}},
        {{"/DDMODE"}, kLaunchDDModeSetting, {}},
        {{"/DDMODEx"}, kLaunchDDMode, {}},  // eight characters: the drop mode with no files
        {{"/DDMODE", "/a.zip", "/b.lzh"}, kLaunchDDMode, {"/a.zip", "/b.lzh"}},
        {{"/DDMODE", "/x y/書庫.zip"}, kLaunchDDMode, {"/x y/書庫.zip"}},
        {{"/DDMODEあ/c.zip", "/d.zip"}, kLaunchDDMode, {"/c.zip", "/d.zip"}},  // the eighth character goes whole
        {{"/ddmode", "/x.zip"}, kLaunchNormal, {"/ddmode", "/x.zip"}},
        {{"/a.zip", "/DDMODE"}, kLaunchNormal, {"/a.zip", "/DDMODE"}},  // only the first word is the switch
        {{"/b  c.zip", "/a\"q\".zip", "-x.zip"}, kLaunchNormal, {"/b  c.zip", "/a\"q\".zip", "-x.zip"}},
    };
    for (const Case& c : cases) {
        LaunchRequest r = ParseArguments(c.args);
        // The argument words are printed with each failure so the failing row of the table can be
        // found.
        EXPECT_EQ(r.LaunchMode, c.mode) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.Files, c.files) << ::testing::PrintToString(c.args);
    }
}

// JoinForwardedFiles must give one line that SplitForwardedFiles turns back into exactly the same
// names. This holds for blanks, quotes, a trailing back slash, a leading dash, surrounding spaces,
// an empty name and a tab.
TEST(CommandLine, ForwardedLineCarriesEveryNameWhole) {
    const std::vector<std::string> files{"/a b/写真.zip", "/two  blanks.zip", "/say \"hi\".zip", "/back\\slash\\",
                                         "-dash.zip", " lead and trail ", "", "/tab\tname.zip"};
    EXPECT_EQ(SplitForwardedFiles(JoinForwardedFiles(files)), files);
    EXPECT_EQ(JoinForwardedFiles({}), "");
    EXPECT_TRUE(SplitForwardedFiles("").empty());
    // A quote inside a name is escaped with a back slash, and the whole name is wrapped in quotes,
    // so /a"b travels as "/a\"b".
    EXPECT_EQ(JoinForwardedFiles({"/a\"b"}), "\"/a\\\"b\"");
    // Relative words are joined to the given folder with a "/". Words that begin with "/", the
    // switch among them, pass through unchanged.
    EXPECT_EQ(MakeArgumentsAbsolute({"x y.zip", "/abs.zip", "/DDMODE"}, "/home/u"),
              (std::vector<std::string>{"/home/u/x y.zip", "/abs.zip", "/DDMODE"}));
}

// The asserted order of choice: TARRABEL_HOME wins, with "/" appended. Otherwise a writable
// executable folder is kept. Otherwise the result is XDG_DATA_HOME/TarrabelExtractor/, or
// HOME/.local/share/TarrabelExtractor/ when XDG_DATA_HOME is unset.
TEST(ProgramFolder, OverrideExecutableFolderOrUserDataFolder) {
    // setenv with 1 overwrites any existing value; a null value removes the variable instead.
    auto withEnv = [](const char* name, const char* value) {
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    };
    // Both variables are copied into strings before they are changed, because setenv may
    // invalidate the pointer getenv returned.
    const char* savedProgramHome = std::getenv("TARRABEL_HOME");
    const std::string programHome = savedProgramHome ? savedProgramHome : "";
    const std::string userHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    withEnv("TARRABEL_HOME", "/somewhere/home");
    EXPECT_EQ(ResolveProgramFolder("/opt/tarrabel/bin/"), "/somewhere/home/");
    withEnv("TARRABEL_HOME", nullptr);
    TempDir dir;
    EXPECT_EQ(ResolveProgramFolder(dir.path()), dir.path() + "/");  // a portable program keeps its files by itself
    // A folder that cannot be written to: the user's data folder instead.
    withEnv("XDG_DATA_HOME", "/data/u");
    EXPECT_EQ(ResolveProgramFolder("/nonexistent-tarrabel/bin/"), "/data/u/TarrabelExtractor/");
    withEnv("XDG_DATA_HOME", nullptr);
    withEnv("HOME", "/home/u");
    EXPECT_EQ(ResolveProgramFolder("/nonexistent-tarrabel/bin/"), "/home/u/.local/share/TarrabelExtractor/");
    withEnv("HOME", userHome.c_str());
    // TARRABEL_HOME is set back only if it existed before; otherwise it stays removed.
    if (savedProgramHome) withEnv("TARRABEL_HOME", programHome.c_str());
}

// Each test gets a fresh folder of awkward names: blanks, quotes, a leading dash, non-ASCII
// characters and a hidden file. MyPath points at that folder.
class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("a b/c.zip");
        dir.Write("d.lzh");
        dir.Write("日本語.7z");
        dir.Write("sub/1.zip");
        dir.Write("sub/.hidden");
        dir.Write("sub/nested/2.zip");
        dir.Write("say \"hi\"  -x.zip");
        dir.Write("-dash.lzh");
        state.engine.MyPath = dir.path() + "/";
    }
    // The temporary folder and the "/" after it are cut from each listed path, so the expectations
    // do not depend on where TempDir lies.
    std::vector<std::string> Relative() const {
        std::vector<std::string> out;
        for (const auto& p : state.List1) out.push_back(p.substr(dir.path().size() + 1));
        return out;
    }
    TempDir dir;
    MainState state;
};

// Duplicates are kept, so d.lzh appears twice. Empty names and missing files are skipped. A quoted
// name is looked up with its quotes and so is not found. A folder expands recursively, hidden
// files included, and ".." segments are resolved to the real file.
TEST_F(FileListTest, AddArchiveListTakesEachNameWhole) {
    const std::string t = dir.path();
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> expected;
        bool sorted = false;  // folder contents come in file-system order
    } cases[] = {
        {{t + "/d.lzh", t + "/a b/c.zip", t + "/日本語.7z"}, {"d.lzh", "a b/c.zip", "日本語.7z"}},
        {{t + "/say \"hi\"  -x.zip", t + "/-dash.lzh"}, {"say \"hi\"  -x.zip", "-dash.lzh"}},
        {{t + "/d.lzh", "", t + "/d.lzh"}, {"d.lzh", "d.lzh"}},
        {{t + "/missing.zip", t + "/d.lzh"}, {"d.lzh"}},
        {{t + "/d.lzh", "\"" + t + "/a b/c.zip\""}, {"d.lzh"}},  // quotes are part of a name now
        {{t + "/sub"}, {".hidden", "1.zip", "nested/2.zip"}, true},
        {{t + "/sub/nested/../1.zip"}, {"sub/1.zip"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        state.List1.clear();
        AddArchiveList(state, c.files);
        std::vector<std::string> got = Relative();
        if (c.sorted) {
            // Paths from a folder are cut to the part after "sub/" and sorted, since the scan
            // yields them in file-system order.
            for (auto& p : got) p = p.substr(4);  // "sub/"
            std::sort(got.begin(), got.end());
        }
        EXPECT_EQ(got, c.expected) << ::testing::PrintToString(c.files);
    }
}

// The "up" link leads back to "sub", so following it would never end. "dangling" has no target.
// The scan still counts exactly the three real files: .hidden, 1.zip and nested/2.zip.
TEST_F(FileListTest, FolderScanEndsAtLinkLoopsAndSkipsDanglingLinks) {
    ASSERT_EQ(::symlink("..", (dir / "sub/nested/up").c_str()), 0);
    ASSERT_EQ(::symlink("missing-target", (dir / "sub/dangling").c_str()), 0);
    EXPECT_EQ(ScanFolderIntoList(state.List1, dir / "sub"), 3);
    EXPECT_EQ(state.List1.size(), 3u);
}

TEST_F(FileListTest, DropPicksTheModeDropsTheSavedListAndReports) {
    testing::FakeUserInterface ui;
    state.engine.ui = &ui;
    dir.Write("original.lst", "/old\r\n");
    dir.Folder("empty");
    state.List1 = {"/earlier.zip"};
    // Three files from sub, d.lzh twice and nothing from the empty folder make 5 added. With the
    // one earlier entry the list holds 6.
    EXPECT_EQ(List1_OLEDragDrop(state, {dir / "sub", dir / "d.lzh", dir / "d.lzh", dir / "empty"}), 5);
    EXPECT_EQ(state.List1.size(), 6u);
    EXPECT_FALSE(std::filesystem::exists(dir / "original.lst"));
    EXPECT_EQ(state.Kesp_MODE, kModeArchive);  // not an archive a component takes
    // The second panel reports the total first and the number added in parentheses.
    EXPECT_EQ(ui.panels[1], "6ファイル登録済み(5追加)");
}

// Each line becomes one entry, whether the file is UTF-8 or CP932 with CRLF endings. An empty line
// stays an empty entry, a last line without a newline is kept, and an empty file gives an empty
// list. "New" replaces whatever was listed.
TEST(ListFiles, ReadUtf8OrLegacyCp932WithEveryLine) {
    TempDir dir;
    MainState state;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> entries;
    } cases[] = {
        {"utf8.txt", "/a/書庫.zip\n/b/c.lzh\n", {"/a/書庫.zip", "/b/c.lzh"}},
        {"windows.txt", Utf8ToCp932("C:/書庫/表.lzh\r\n\r\n/x y.zip\r\n"), {"C:/書庫/表.lzh", "", "/x y.zip"}},
        {"no-end.csv", "/last", {"/last"}},
        {"empty.txt", "", {}},
    };
    for (const Case& c : cases) {
        state.List1 = {"/before"};
        // Write returns the path of the file it wrote, which is loaded directly.
        ASSERT_TRUE(LoadFileList(state, dir.Write(c.name, c.bytes), "New")) << c.name;
        EXPECT_EQ(state.List1, c.entries) << c.name;
    }
    state.List1 = {"/before"};
    // "Add" appends the file's entries after the ones already listed.
    EXPECT_TRUE(LoadFileList(state, dir / "utf8.txt", "Add"));
    EXPECT_EQ(state.List1, (std::vector<std::string>{"/before", "/a/書庫.zip", "/b/c.lzh"}));
    // What cannot be read leaves the list as it was.
    EXPECT_FALSE(LoadFileList(state, dir / "missing.txt", "New"));
    // The folder itself cannot be read as a list, so this load fails as well.
    EXPECT_FALSE(LoadFileList(state, dir.path(), "New"));
    // The three entries left by the earlier "Add" are untouched by both failures.
    EXPECT_EQ(state.List1.size(), 3u);
}

// An empty list shows one message and aborts the save. A chosen name keeps its ending only when it
// is .txt or .csv, in any letter case; any other name gets ".txt" appended, so "data.tx" becomes
// "data.tx.txt". Entries are written with "\n" endings.
TEST(ListFiles, SavedByTheMenuWithTxtAddedUnlessTxtOrCsv) {
    TempDir dir;
    testing::FakeUserInterface ui;
    MainState state;
    state.engine.MyPath = dir.slash();
    state.engine.ui = &ui;

    MnuFileSaveFileList(state);  // nothing listed
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"登録されているファイルがありません。\n中止します。"}));
    EXPECT_EQ(ui.panels[1], "中止しました。");

    state.List1 = {"/a b/書庫.zip", "/c.lzh"};
    struct Case {
        std::string chosen, written;
    } cases[] = {
        {"list", "list.txt"}, {"list.txt", "list.txt"}, {"LIST.CSV", "LIST.CSV"},
        {"l.Txt", "l.Txt"},   {"data.tx", "data.tx.txt"}, {"a.lst", "a.lst.txt"},
    };
    for (const Case& c : cases) {
        ui.saveFileAnswers = {dir / c.chosen};
        MnuFileSaveFileList(state);
        EXPECT_EQ(testing::ReadFile(dir / c.written), "/a b/書庫.zip\n/c.lzh\n") << c.chosen;
        EXPECT_EQ(ui.panels[1], "ファイルリストを保存しました。");
    }
    // The answer queued in the loop has been taken, so the fake dialog now gives nothing.
    MnuFileSaveFileList(state);  // cancelled
    EXPECT_EQ(ui.panels[1], "キャンセルしました。");
    // A save into a folder that does not exist ends with a message carrying the error icon.
    ui.saveFileAnswers = {dir / "no-such-folder/list.txt"};
    MnuFileSaveFileList(state);
    EXPECT_EQ(ui.messages.back().icon, MessageIcon::Error);

    // Loading through the menu replaces the list.
    ui.openFileAnswers = {dir / "LIST.CSV"};
    state.List1 = {"/old"};
    // The file saved as LIST.CSV is read back and replaces "/old".
    MnuFileLoadFileList(state);
    EXPECT_EQ(state.List1, (std::vector<std::string>{"/a b/書庫.zip", "/c.lzh"}));
    EXPECT_EQ(ui.panels[1], "ファイルリストを読み込みました。");
    // The open answer has been used, so this load is cancelled and the two entries stay.
    MnuFileLoadFileList(state);
    EXPECT_EQ(ui.panels[1], "キャンセルしました。");
    EXPECT_EQ(state.List1.size(), 2u);
}

// Name patterns match anywhere in the full path, folders included. Extension patterns match the
// part after the last dot of the file name exactly, with case counted. Patterns are separated by
// blanks. include keeps what matches, and otherwise what matches is dropped. An empty piece from a
// doubled blank matches every file that has an extension, which is why only readme falls out of
// "zip  exe".
TEST(Filter, KeepsOrDropsWhatMatchesNameOrExtension) {
    const std::vector<std::string> list = {"/doc/report.txt", "/photo/旅行.JPG", "/photo/readme", "/v1.2/setup.exe",
                                           "/arc/data.zip"};
    struct Case {
        const char* name;
        const char* ext;
        bool include;
        std::vector<std::string> kept;
    } cases[] = {
        {"report", "", true, {"/doc/report.txt"}},
        {"photo", "", true, {"/photo/旅行.JPG", "/photo/readme"}},  // the folder counts too
        {"", "zip txt", true, {"/doc/report.txt", "/arc/data.zip"}},
        {"", "jpg", true, {}},                                           // case-sensitive
        {"", "", true, {}},                                              // nothing to match: nothing kept
        {"", "", false, list},                                           // ... and nothing dropped
        {"readme", "", false, {"/doc/report.txt", "/photo/旅行.JPG", "/v1.2/setup.exe", "/arc/data.zip"}},
        {"", "2", true, {}},                          // a dot in a folder starts no extension
        {"", "zip  exe", true, {"/doc/report.txt", "/photo/旅行.JPG", "/v1.2/setup.exe", "/arc/data.zip"}},
        {"旅行", "", true, {"/photo/旅行.JPG"}},
    };
    for (const Case& c : cases) {
        MainState state;
        state.List1 = list;
        ApplyFilter(state, c.name, c.ext, c.include);
        EXPECT_EQ(state.List1, c.kept) << "name '" << c.name << "' ext '" << c.ext << "' include " << c.include;
    }
    // A single blank separates pieces, so two blanks leave an empty piece between them. An empty
    // text yields no pieces at all.
    EXPECT_EQ(SplitFilterPatterns("a  b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(SplitFilterPatterns("").empty());
}

TEST(Filter, HistoryKeepsEachPatternOnceInFirstUse) {
    TempDir dir;
    const std::string file = dir / "FilterName.hst";
    // A history file that does not exist reads as empty.
    EXPECT_TRUE(LoadHistory(file).empty());
    // Empty text and text already stored are not appended, so "旅行" stays once, in its first
    // position.
    for (const char* text : {"旅行", "", "zip", "旅行"}) AppendHistory(file, text);
    EXPECT_EQ(LoadHistory(file), (std::vector<std::string>{"旅行", "zip"}));
    // A history written on Windows gains a line and stays readable as a whole.
    dir.Write("legacy.hst", Utf8ToCp932("写真\r\n"));
    AppendHistory(dir / "legacy.hst", "動画");
    EXPECT_EQ(LoadHistory(dir / "legacy.hst"), (std::vector<std::string>{"写真", "動画"}));
}

// With no setting, the automatic mode picks archive for an empty list. A stored "Extract" forces
// extract. Once the setting is cleared again, the setting launch mode alone selects extract.
TEST(WorkingMode, ChosenFromLaunchModeSettingOrList) {
    TempDir dir;
    MainState state;
    state.engine.MyPath = dir.path() + "/";
    ChooseWorkingMode(state);
    EXPECT_EQ(state.Kesp_MODE, kModeArchive);  // empty list, automatic
    state.settings().Write(keys::GeneralKespStartUpMode, "Extract");
    ChooseWorkingMode(state);
    EXPECT_EQ(state.Kesp_MODE, kModeExtract);
    state.settings().Write(keys::GeneralKespStartUpMode, "");
    state.LaunchMode = kLaunchDDModeSetting;
    ChooseWorkingMode(state);
    EXPECT_EQ(state.Kesp_MODE, kModeExtract);
}

TEST(ForwardProtocol, ConnectionsKeepTheirOwnLines) {
    const std::string a = "\"/home/u/写真 2024/旅行.zip\" /x.lzh";
    const std::string b = "/home/u/🎌.7z";
    const std::string streamA = EncodeForwardMessages(a), streamB = EncodeForwardMessages(b);
    // Two senders at once: their bytes arrive alternately, in uneven pieces.
    ForwardReceiver receiverA, receiverB;
    std::vector<ForwardReceiver::Event> eventsA, eventsB;
    // Each receiver is fed 5 bytes in turn, fewer than one message, so a receiver must keep
    // partial messages between Feed calls. std::min keeps each substr start inside its string, so
    // a finished stream gives empty pieces.
    for (size_t i = 0; i < std::max(streamA.size(), streamB.size()); i += 5) {
        for (auto& e : receiverA.Feed(std::string_view(streamA).substr(std::min(i, streamA.size()), 5)))
            eventsA.push_back(e);
        for (auto& e : receiverB.Feed(std::string_view(streamB).substr(std::min(i, streamB.size()), 5)))
            eventsB.push_back(e);
    }
    ASSERT_EQ(eventsA.size(), 2u);
    EXPECT_EQ(eventsA[0].kind, ForwardKind::Activate);
    EXPECT_EQ(eventsA[1].kind, ForwardKind::End);
    EXPECT_EQ(eventsA[1].line, a);
    ASSERT_EQ(eventsB.size(), 2u);
    EXPECT_EQ(eventsB[1].line, b);
    // One message per character: start, 12 characters of b, end, after the activation.
    EXPECT_EQ(streamB.size(), (1 + 1 + DecodeCodePoints(b).size() + 1) * kForwardMessageSize);
    // "/home/u/" gives 8, 🎌 gives 1 despite its four UTF-8 bytes, and ".7z" gives 3: 12 in all.
    EXPECT_EQ(DecodeCodePoints(b).size(), 12u);
    // An empty file part only brings the window forward.
    EXPECT_EQ(EncodeForwardMessages("").size(), kForwardMessageSize);
}

TEST(ForwardProtocol, NamesThatAreNotUtf8SurviveTheTrip) {
    const std::string raw = std::string("/tmp/") + "\x82\xa0\xff" + ".zip";  // Shift_JIS bytes in a file name
    // Bytes that are not valid UTF-8 map to code points that encode back to the very same bytes.
    EXPECT_EQ(EncodeCodePoints(DecodeCodePoints(raw)), raw);
    ForwardReceiver receiver;
    auto events = receiver.Feed(EncodeForwardMessages(raw));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].line, raw);
}

TEST(ForwardProtocol, StartEmptiesTheBufferAndUnknownKindsAreIgnored) {
    std::string stream;
    // Kind and value are each written as four little-endian bytes, 8 bytes per message.
    auto put = [&](std::uint32_t kind, std::uint32_t value) {
        for (std::uint32_t v : {kind, value})
            for (int i = 0; i < 4; ++i) stream.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // Kinds used here: 0 starts a line, 1 adds a character, 2 ends the line. The second start
    // discards "x", and kind 7 is skipped, so the one line holds only "あ".
    put(0, 0), put(1, U'x'), put(0, 0), put(1, U'あ'), put(7, U'z'), put(2, 0);
    ForwardReceiver receiver;
    auto events = receiver.Feed(stream);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].line, "あ");
}

// tmp holds a hidden file, a deep tree, a read-only folder with a read-only file inside, and links
// to a folder and a file outside. The 0555 folder lets nothing inside it be removed until its mode
// changes, yet tmp must end up empty and still present.
TEST(TmpFolder, EmptiedWithoutFollowingLinksOut) {
    TempDir dir;
    const std::string outside = dir.Folder("outside");
    const std::string precious = dir.Write("outside/precious.txt", "keep");
    const std::string tmp = dir.Folder("prog/tmp");
    dir.Write("prog/tmp/file.txt");
    dir.Write("prog/tmp/.hidden");
    dir.Write("prog/tmp/deep/er/file.bin");
    dir.Write("prog/tmp/locked/inner.txt");
    ::chmod((dir / "prog/tmp/locked/inner.txt").c_str(), 0444);
    ::chmod((dir / "prog/tmp/locked").c_str(), 0555);
    ASSERT_EQ(::symlink(outside.c_str(), (tmp + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink(precious.c_str(), (tmp + "/link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (tmp + "/deep/link-inside").c_str()), 0);

    EmptyFolderKeepingIt(tmp);

    EXPECT_TRUE(std::filesystem::is_directory(tmp));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    // The outside file keeps its content, so the links were removed as links and never followed.
    EXPECT_EQ(testing::ReadFile(precious), "keep");

    // A tmp that is itself a link is not ours to empty.
    const std::string linkedTmp = dir / "prog2-tmp";
    ASSERT_EQ(::symlink(outside.c_str(), linkedTmp.c_str()), 0);
    // tmp here is itself a link to the outside folder, so it must be left alone.
    EmptyFolderKeepingIt(linkedTmp);
    EXPECT_EQ(testing::ReadFile(precious), "keep");
}

TEST(Unzip32ResultWindow, SwitchedOffWhileRunningAndRestoredAtExit) {
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    auto stored = [] {
        auto v = RegReadValue(RegistryHive::CurrentUser, kUnzip32SettingsKey, kUnzip32ShowResult, kRegDword,
                              std::int32_t{-99});
        return std::get<std::int32_t>(v);
    };
    struct Case {
        bool present;
        std::optional<std::int32_t> before;
        std::optional<std::int32_t> remembered;
        std::int32_t whileRunning, afterExit;
    } cases[] = {
        {true, 1, 1, 0, 1},
        {true, std::nullopt, -1, 0, 0},  // unreadable: -1 remembered, never written back
        {true, 0, std::nullopt, 0, 0},
        {false, 1, std::nullopt, 1, 1},
    };
    for (const Case& c : cases) {
        // Removing the file makes each case start from its own before value only.
        std::filesystem::remove(RegistryFilePath());
        if (c.before)
            RegWriteValue(RegistryHive::CurrentUser, kUnzip32SettingsKey, kUnzip32ShowResult, kRegDword, *c.before);
        MainState state;
        state.engine.presence.IsUnZip32 = c.present;
        SuppressUnzip32ResultWindow(state);
        EXPECT_EQ(state.UNZIP32_Status, c.remembered);
        EXPECT_EQ(stored(), c.whileRunning);
        RestoreUnzip32ResultWindow(state);
        EXPECT_EQ(stored(), c.afterExit);
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(WindowState, ComboTextsAndStoredCoordinates) {
    // A matching text gives its item index; no match, and empty text, give 0.
    EXPECT_EQ(ComboIndexForText(kArcTypeItems, "7Z"), 12);
    EXPECT_EQ(ComboIndexForText(kTargetPlaceItems, "デスクトップ"), 3);
    EXPECT_EQ(ComboIndexForText(kTargetPlaceItems, "火星"), 0);
    EXPECT_EQ(ComboIndexForText(kTargetPlaceItems, ""), 0);
    // Only the signed 16-bit range is accepted. Empty text gives 0, -32768 passes, and 32768 or an
    // overflowing number gives nullopt.
    EXPECT_EQ(WindowCoordinateFromText("1500"), 1500);
    EXPECT_EQ(WindowCoordinateFromText(""), 0);
    EXPECT_EQ(WindowCoordinateFromText("-32768"), -32768);
    EXPECT_EQ(WindowCoordinateFromText("32768"), std::nullopt);
    EXPECT_EQ(WindowCoordinateFromText("99999999999999999999"), std::nullopt);
}

TEST(StatusBar, PanelClicksStepTheirSettings) {
    TempDir dir;
    Settings settings(dir.path() + "/");
    std::vector<std::string> tooltips;
    // Each click steps the setting through three values, and the tooltip shown after it is
    // recorded.
    for (int click = 0; click < 3; ++click) {
        StepFileNameFolder(settings);
        tooltips.push_back(StBarPicMkFldr(settings)->tooltip);
    }
    EXPECT_EQ(tooltips, (std::vector<std::string>{"ファイル名でフォルダを作成する", "ファイル名でフォルダを作成しない",
                                                  "自動モード"}));
    // A stored value outside the cycle is not stepped and has no picture.
    settings.Write(keys::ExtractNormalFileNameFolder, 7);
    StepFileNameFolder(settings);
    EXPECT_EQ(settings.Int(keys::ExtractNormalFileNameFolder), 7);
    EXPECT_FALSE(StBarPicMkFldr(settings).has_value());

    // This setting alternates between two values, one picture each.
    StepIgnoreDirectory(settings);
    EXPECT_EQ(StBarPicIgnrDir(settings).picture, kPictureIgnoreStoredFolders);
    StepIgnoreDirectory(settings);
    EXPECT_EQ(StBarPicIgnrDir(settings).picture, kPictureKeepStoredFolders);
    // An out-of-range 5 stays as stored and shows the keep picture.
    settings.Write(keys::GeneralDirectory, 5);
    StepIgnoreDirectory(settings);
    EXPECT_EQ(settings.Int(keys::GeneralDirectory), 5);
    EXPECT_EQ(StBarPicIgnrDir(settings).picture, kPictureKeepStoredFolders);
}

}  // namespace
}  // namespace tarrabel
