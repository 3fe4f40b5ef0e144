// The main window's engine side: command line, file list, working mode, the
// forwarding protocol, start-up and exit steps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "TempFolder.h"
#include "app/CommandLine.h"
#include "app/FileList.h"
#include "app/InstanceProtocol.h"
#include "app/Lifecycle.h"
#include "app/ProgramFolder.h"
#include "app/StatusBar.h"
#include "app/WorkingMode.h"
#include "config/Registry.h"
#include "tests/support/FakeUserInterface.h"

namespace tarrabel {
namespace {

using testing::TempFolder;

TEST(CommandLine, LaunchModeAndFilePart) {
    struct Case {
        const char* raw;
        const char* mode;
        const char* filePart;
    } cases[] = {
        {"", kLaunchNormal, ""},
        {"   ", kLaunchNormal, ""},
        {"/DDMODE", kLaunchDDModeSetting, "/DDMODE"},
        {"  /DDMODE  ", kLaunchDDModeSetting, "/DDMODE"},
        {"/DDMODEx", kLaunchDDMode, ""},  // eight characters: the drop mode with no files
        {"/DDMODE /a.zip /b.lzh", kLaunchDDMode, "/a.zip /b.lzh"},
        {"/DDMODE \"/x y/書庫.zip\"", kLaunchDDMode, "\"/x y/書庫.zip\""},
        {"/DDMODEあ/c.zip", kLaunchDDMode, "/c.zip"},  // the eighth character goes whole
        {"/ddmode /x.zip", kLaunchNormal, "/ddmode /x.zip"},
        {" /a.zip ", kLaunchNormal, "/a.zip"},
    };
    for (const Case& c : cases) {
        LaunchRequest r = ParseCommandLine(c.raw);
        EXPECT_EQ(r.LaunchMode, c.mode) << c.raw;
        EXPECT_EQ(r.FilePart, c.filePart) << c.raw;
    }
}

TEST(CommandLine, RebuiltFromArguments) {
    EXPECT_EQ(RebuildCommandLine({}), "");
    EXPECT_EQ(RebuildCommandLine({"/DDMODE"}), "/DDMODE");
    const std::string line = RebuildCommandLine({"/DDMODE", "/a b/写真.zip", "/d.lzh"});
    EXPECT_EQ(line, "/DDMODE \"/a b/写真.zip\" /d.lzh");
    EXPECT_EQ(ParseCommandLine(line).FilePart, "\"/a b/写真.zip\" /d.lzh");
    EXPECT_EQ(MakeArgumentsAbsolute({"x y.zip", "/abs.zip", "/DDMODE"}, "/home/u"),
              (std::vector<std::string>{"/home/u/x y.zip", "/abs.zip", "/DDMODE"}));
}

TEST(ProgramFolder, OverrideExecutableFolderOrUserDataFolder) {
    auto withEnv = [](const char* name, const char* value) {
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    };
    const char* savedProgramHome = std::getenv("TARRABEL_HOME");
    const std::string programHome = savedProgramHome ? savedProgramHome : "";
    const std::string userHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    withEnv("TARRABEL_HOME", "/somewhere/home");
    EXPECT_EQ(ResolveProgramFolder("/opt/tarrabel/bin/"), "/somewhere/home/");
    withEnv("TARRABEL_HOME", nullptr);
    TempFolder dir;
    EXPECT_EQ(ResolveProgramFolder(dir.path()), dir.path() + "/");  // a portable program keeps its files by itself
    // A folder that cannot be written to: the user's data folder instead.
    withEnv("XDG_DATA_HOME", "/data/u");
    EXPECT_EQ(ResolveProgramFolder("/nonexistent-tarrabel/bin/"), "/data/u/TarrabelExtractor/");
    withEnv("XDG_DATA_HOME", nullptr);
    withEnv("HOME", "/home/u");
    EXPECT_EQ(ResolveProgramFolder("/nonexistent-tarrabel/bin/"), "/home/u/.local/share/TarrabelExtractor/");
    withEnv("HOME", userHome.c_str());
    if (savedProgramHome) withEnv("TARRABEL_HOME", programHome.c_str());
}

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.File("a b/c.zip");
        dir.File("d.lzh");
        dir.File("日本語.7z");
        dir.File("sub/1.zip");
        dir.File("sub/.hidden");
        dir.File("sub/nested/2.zip");
        dir.File("ab");  // a two-character name: ignored as the end of a command line
        state.MyPath = dir.path() + "/";
    }
    std::vector<std::string> Relative() const {
        std::vector<std::string> out;
        for (const auto& p : state.List1) out.push_back(p.substr(dir.path().size() + 1));
        return out;
    }
    TempFolder dir;
    MainState state;
};

TEST_F(FileListTest, AddArchiveListSplitsLikeTheCommandLine) {
    const std::string t = dir.path();
    struct Case {
        std::string line;
        std::vector<std::string> expected;
        bool sorted = false;  // folder contents come in file-system order
    } cases[] = {
        {t + "/d.lzh \"" + t + "/a b/c.zip\" " + t + "/日本語.7z", {"d.lzh", "a b/c.zip", "日本語.7z"}},
        {t + "/d.lzh \"" + t + "/a b/c.zip\"", {"d.lzh", "a b/c.zip"}},
        {t + "/d.lzh ab", {"d.lzh"}},
        {t + "/d.lzh  " + t + "/d.lzh", {"d.lzh", "d.lzh"}},
        {t + "/missing.zip " + t + "/d.lzh", {"d.lzh"}},
        {t + "/d.lzh \"" + t + "/a b/c.zip", {"d.lzh"}},
        {t + "/sub", {".hidden", "1.zip", "nested/2.zip"}, true},
        {t + "/sub/nested/../1.zip", {"sub/1.zip"}},
        {"", {}},
    };
    // "ab" exists in the current folder, so only the length rule keeps it out.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(t);
    for (const Case& c : cases) {
        state.List1.clear();
        AddArchiveList(state, c.line);
        std::vector<std::string> got = Relative();
        if (c.sorted) {
            for (auto& p : got) p = p.substr(4);  // "sub/"
            std::sort(got.begin(), got.end());
        }
        EXPECT_EQ(got, c.expected) << c.line;
    }
    std::filesystem::current_path(previous);
}

TEST_F(FileListTest, FolderScanEndsAtLinkLoopsAndSkipsDanglingLinks) {
    ASSERT_EQ(::symlink("..", (dir / "sub/nested/up").c_str()), 0);
    ASSERT_EQ(::symlink("missing-target", (dir / "sub/dangling").c_str()), 0);
    EXPECT_EQ(ScanFolderIntoList(state, dir / "sub"), 3);
    EXPECT_EQ(state.List1.size(), 3u);
}

TEST_F(FileListTest, DropPicksTheModeDropsTheSavedListAndReports) {
    testing::FakeUserInterface ui;
    state.ui = &ui;
    dir.File("original.lst", "/old\r\n");
    dir.Folder("empty");
    state.List1 = {"/earlier.zip"};
    EXPECT_EQ(List1_OLEDragDrop(state, {dir / "sub", dir / "d.lzh", dir / "d.lzh", dir / "empty"}), 5);
    EXPECT_EQ(state.List1.size(), 6u);
    EXPECT_FALSE(std::filesystem::exists(dir / "original.lst"));
    EXPECT_EQ(state.Kesp_MODE, kModeArchive);  // not an archive a component takes
    EXPECT_EQ(ui.panels[1], "6ファイル登録済み(5追加)");
}

TEST(WorkingMode, ChosenFromLaunchModeSettingOrList) {
    TempFolder dir;
    MainState state;
    state.MyPath = dir.path() + "/";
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
    EXPECT_EQ(DecodeCodePoints(b).size(), 12u);
    // An empty file part only brings the window forward.
    EXPECT_EQ(EncodeForwardMessages("").size(), kForwardMessageSize);
}

TEST(ForwardProtocol, NamesThatAreNotUtf8SurviveTheTrip) {
    const std::string raw = std::string("/tmp/") + "\x82\xa0\xff" + ".zip";  // Shift_JIS bytes in a file name
    EXPECT_EQ(EncodeCodePoints(DecodeCodePoints(raw)), raw);
    ForwardReceiver receiver;
    auto events = receiver.Feed(EncodeForwardMessages(raw));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].line, raw);
}

TEST(ForwardProtocol, StartEmptiesTheBufferAndUnknownKindsAreIgnored) {
    std::string stream;
    auto put = [&](std::uint32_t kind, std::uint32_t value) {
        for (std::uint32_t v : {kind, value})
            for (int i = 0; i < 4; ++i) stream.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(0, 0), put(1, U'x'), put(0, 0), put(1, U'あ'), put(7, U'z'), put(2, 0);
    ForwardReceiver receiver;
    auto events = receiver.Feed(stream);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].line, "あ");
}

TEST(TmpFolder, EmptiedWithoutFollowingLinksOut) {
    TempFolder dir;
    const std::string outside = dir.Folder("outside");
    const std::string precious = dir.File("outside/precious.txt", "keep");
    const std::string tmp = dir.Folder("prog/tmp");
    dir.File("prog/tmp/file.txt");
    dir.File("prog/tmp/.hidden");
    dir.File("prog/tmp/deep/er/file.bin");
    dir.File("prog/tmp/locked/inner.txt");
    ::chmod((dir / "prog/tmp/locked/inner.txt").c_str(), 0444);
    ::chmod((dir / "prog/tmp/locked").c_str(), 0555);
    ASSERT_EQ(::symlink(outside.c_str(), (tmp + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink(precious.c_str(), (tmp + "/link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (tmp + "/deep/link-inside").c_str()), 0);

    EmptyFolderKeepingIt(tmp);

    EXPECT_TRUE(std::filesystem::is_directory(tmp));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_EQ(testing::ReadWholeFile(precious), "keep");

    // A tmp that is itself a link is not ours to empty.
    const std::string linkedTmp = dir / "prog2-tmp";
    ASSERT_EQ(::symlink(outside.c_str(), linkedTmp.c_str()), 0);
    EmptyFolderKeepingIt(linkedTmp);
    EXPECT_EQ(testing::ReadWholeFile(precious), "keep");
}

TEST(Unzip32ResultWindow, SwitchedOffWhileRunningAndRestoredAtExit) {
    TempFolder dir;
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
        std::filesystem::remove(RegistryFilePath());
        if (c.before)
            RegWriteValue(RegistryHive::CurrentUser, kUnzip32SettingsKey, kUnzip32ShowResult, kRegDword, *c.before);
        MainState state;
        state.presence.IsUnZip32 = c.present;
        SuppressUnzip32ResultWindow(state);
        EXPECT_EQ(state.UNZIP32_Status, c.remembered);
        EXPECT_EQ(stored(), c.whileRunning);
        RestoreUnzip32ResultWindow(state);
        EXPECT_EQ(stored(), c.afterExit);
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(WindowState, ComboTextsAndStoredCoordinates) {
    EXPECT_EQ(ComboIndexForText(kArcTypeItems, "7Z"), 12);
    EXPECT_EQ(ComboIndexForText(kTargetPlaceItems, "デスクトップ"), 3);
    EXPECT_EQ(ComboIndexForText(kTargetPlaceItems, "火星"), 0);
    EXPECT_EQ(ComboIndexForText(kTargetPlaceItems, ""), 0);
    EXPECT_EQ(WindowCoordinateFromText("1500"), 1500);
    EXPECT_EQ(WindowCoordinateFromText(""), 0);
    EXPECT_EQ(WindowCoordinateFromText("-32768"), -32768);
    EXPECT_EQ(WindowCoordinateFromText("32768"), std::nullopt);
    EXPECT_EQ(WindowCoordinateFromText("99999999999999999999"), std::nullopt);
}

TEST(StatusBar, PanelClicksStepTheirSettings) {
    TempFolder dir;
    Settings settings(dir.path() + "/");
    std::vector<std::string> tooltips;
    for (int click = 0; click < 3; ++click) {
        StepFileNameFolder(settings);
        tooltips.push_back(StBarPicMkFldr(settings)->tooltip);
    }
    EXPECT_EQ(tooltips, (std::vector<std::string>{"ファイル名でフォルダを作成する", "ファイル名でフォルダを作成しない",
                                                  "自動モード"}));
    settings.Write(keys::ExtractNormalFileNameFolder, 7);
    StepFileNameFolder(settings);
    EXPECT_EQ(settings.Int(keys::ExtractNormalFileNameFolder), 7);
    EXPECT_FALSE(StBarPicMkFldr(settings).has_value());

    StepIgnoreDirectory(settings);
    EXPECT_EQ(StBarPicIgnrDir(settings).picture, kPictureIgnoreStoredFolders);
    StepIgnoreDirectory(settings);
    EXPECT_EQ(StBarPicIgnrDir(settings).picture, kPictureKeepStoredFolders);
    settings.Write(keys::GeneralDirectory, 5);
    StepIgnoreDirectory(settings);
    EXPECT_EQ(settings.Int(keys::GeneralDirectory), 5);
    EXPECT_EQ(StBarPicIgnrDir(settings).picture, kPictureKeepStoredFolders);
}

}  // namespace
}  // namespace tarrabel
