// Pressing Start in extract mode: destinations, the pre-scan's answer and the end actions.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "extract/BatchRun.h"
#include "extract/ExtractFixture.h"

using namespace tarrabel;
using tarrabel::testing::ExtractFixture;
namespace fs = std::filesystem;

namespace {

// Folders handed to the desktop, and sounds played, are recorded by the recording
// program standing in for the desktop's opener and audio player.
class BatchFixture : public ExtractFixture {
public:
    // Gives every test the Unlha component and two recording programs. Folder opening and sound
    // playback are routed to them through TARRABEL_OPEN_WITH and PATH. HOME and config are moved
    // into the work folder, and the old PATH and HOME are saved for the destructor.
    BatchFixture() {
        AddComponent(Lib::Unlha);
        AddProgram("opener");
        AddProgram("pw-play");
        ::setenv("TARRABEL_OPEN_WITH", (folder + "opener").c_str(), 1);
        oldPath_ = ::getenv("PATH") ? ::getenv("PATH") : "";
        ::setenv("PATH", (folder + ":" + oldPath_).c_str(), 1);
        oldHome_ = ::getenv("HOME") ? ::getenv("HOME") : "";
        ::setenv("HOME", work.c_str(), 1);  // the desktop is work/Desktop
        ::setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
        for (const char* dir : {"/Desktop", "/picked", "/always", "/always dir", "/target"})
            fs::create_directories(work + dir);
        // With FileNameFolder at 2 no own folder is made, so the destinations in the commands are
        // the plain folders.
        Set(keys::ExtractNormalFileNameFolder, "2");
    }
    // PATH and HOME get their old values back; the other two variables are removed, not restored.
    ~BatchFixture() {
        ::unsetenv("TARRABEL_OPEN_WITH");
        ::setenv("PATH", oldPath_.c_str(), 1);
        ::setenv("HOME", oldHome_.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // What a program standing in was started with, waiting a little for programs not waited for.
    std::vector<std::string> Started(const std::string& name, int expected) {
        std::vector<std::string> args;
        // Polls the log up to 50 times, 20 ms apart, which is about a second. When expected is 0
        // it still waits through five sleeps, about 100 ms, so a late start can show up and fail
        // the test.
        for (int i = 0; i < 50; ++i) {
            args.clear();
            for (const auto& f : Log())
                if (f.size() > 2 && f[0] == "program" && f[1] == name) args.push_back(f[2]);
            if (static_cast<int>(args.size()) >= expected && (expected > 0 || i >= 5)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return args;
    }

private:
    std::string oldPath_, oldHome_;
};

// Target place 1 opens the folder picker. With no folder answers queued the picker comes back
// empty, which counts as cancelling.
TEST(BatchRun, CancelledFolderPickerOnlySaysSo) {
    BatchFixture fx;
    fx.request.destination = DestinationOfTargetPlace(1);
    fx.List("a.lzh");
    EXPECT_EQ(fx.RunBatch(), 0);
    EXPECT_EQ(fx.ui.panels[1], "解凍は中止しました。");
    // A cancelled batch keeps the archive in the list.
    EXPECT_EQ(fx.request.archives.size(), 1u);
    EXPECT_TRUE(fx.Calls("Unlha", "command").empty());
    EXPECT_TRUE(fx.ui.messages.empty());
}

TEST(BatchRun, DestinationChoices) {
    struct Case {
        int targetPlace;
        const char* alwaysPath;
        const char* expectedDest;  // {D}: work folder
    };
    // Place 0 and the out-of-range -1 both extract next to the archive, which is the work folder.
    // Place 3 uses HOME's Desktop, which the fixture moved into the work folder.
    const Case cases[] = {
        {0, "", "{D}"},
        {1, "", "{D}/picked"},
        {2, "{D}/always", "{D}/always"},
        {3, "", "{D}/Desktop"},
        {-1, "", "{D}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.targetPlace);
        BatchFixture fx;
        fx.request.destination = DestinationOfTargetPlace(c.targetPlace);
        fx.ui.folderAnswers = {fx.work + "/picked"};
        // Expand with an empty archive replaces only {D}. An empty AlwaysPath stays empty.
        fx.Set(keys::GeneralAlwaysPath, fx.Expand(c.alwaysPath, ""));
        // EndNotice 1 keeps the end message box away, as EndActionsFollowTheirSettings shows, so
        // only the commands are checked.
        fx.Set(keys::GeneralEndNotice, "1");
        std::string archive = fx.List("a.lzh");
        EXPECT_EQ(fx.RunBatch(), 1);
        // Exactly one command, and the destination always carries a trailing '/'.
        EXPECT_EQ(fx.Calls("Unlha", "command"),
                  std::vector<std::string>{"x -c1 -m1 -y1 -jf0 \"" + archive + "\" \"" +
                                           fx.Expand(c.expectedDest, "") + "/\""});
    }
}

TEST(BatchRun, AnUnusableFixedDestinationStopsBeforeAnythingIsWritten) {
    struct Case {
        bool dragAndDrop;
        const char* folder;  // AlwaysPath, or TargetPath of the drag-and-drop start
        // The empty folder, the relative path and the missing folder are each unusable. "target"
        // exists under the work folder but is still relative.
        const char* setting;
    } cases[] = {
        {false, "", "AlwaysPath"},
        {false, "relative/folder", "AlwaysPath"},
        {false, "{D}/nowhere", "AlwaysPath"},
        {true, "", "TargetPath"},
        {true, "target", "TargetPath"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " = " + c.folder);
        // Each case runs twice: once declining the offer of a folder picker, and once accepting
        // it.
        for (bool pick : {false, true}) {
            BatchFixture fx;
            fx.dragAndDrop = c.dragAndDrop;
            fx.request.destination = DestinationOfTargetPlace(2);
            fx.Set(keys::DDModeExtractMode, "2");
            fx.Set(keys::ExtractDDModeFileNameFolder, "2");
            fx.Set(c.dragAndDrop ? keys::DDModeTargetPath : keys::GeneralAlwaysPath, fx.Expand(c.folder, ""));
            fx.Set(keys::GeneralEndNotice, "1");
            const std::string archive = fx.List("a.lzh");
            // The user is offered the folder picker; without a folder nothing is written.
            fx.ui.messageAnswers = {pick ? MessageAnswer::Yes : MessageAnswer::No};
            fx.ui.folderAnswers = {fx.work + "/picked"};
            EXPECT_EQ(fx.RunBatch(), pick ? 1 : 0);
            ASSERT_FALSE(fx.ui.messages.empty());
            // The warning names the setting to fix, AlwaysPath or TargetPath.
            EXPECT_NE(fx.ui.messages[0].text.find(c.setting), std::string::npos) << fx.ui.messages[0].text;
            if (pick) {
                EXPECT_EQ(fx.Calls("Unlha", "command"),
                          std::vector<std::string>{"x -c1 -m1 -y1 -jf0 \"" + archive + "\" \"" + fx.work + "/picked/\""});
            } else {
                EXPECT_TRUE(fx.Calls("Unlha", "command").empty());
                EXPECT_EQ(fx.ui.panels[1], "解凍は中止しました。");
                // Declining keeps the whole list for another try.
                EXPECT_EQ(fx.request.archives, std::vector<std::string>{archive});
            }
        }
    }
}

TEST(BatchRun, DragAndDropModeTakesItsDestinationFromItsSection) {
    BatchFixture fx;
    fx.dragAndDrop = true;
    fx.Set(keys::DDModeExtractMode, "2");
    fx.Set(keys::DDModeTargetPath, fx.work + "/target");
    fx.Set(keys::ExtractDDModeFileNameFolder, "2");
    fx.Set(keys::GeneralEndNotice, "1");
    std::string a = fx.List("a.lzh"), b = fx.List("b.lzh");
    EXPECT_EQ(fx.RunBatch(), 2);
    auto commands = fx.Calls("Unlha", "command");
    ASSERT_EQ(commands.size(), 2u);
    // Only the second command is checked for the TargetPath destination.
    EXPECT_NE(commands[1].find("\"" + fx.work + "/target/\""), std::string::npos);
}

TEST(BatchRun, PreScanAnsweredNoStopsWithBothNotices) {
    BatchFixture fx;
    // The missing archive goes in ahead of the listed one, so the pre-scan finds one problem
    // before anything runs.
    fx.request.archives.push_back(fx.work + "/missing.lzh");
    fx.List("a.lzh");
    // Answering no to the single continue question stops the batch before either archive reaches
    // the component.
    fx.ui.continueAnswers = {false};
    EXPECT_EQ(fx.RunBatch(), 0);
    EXPECT_TRUE(fx.Calls("Unlha", "command").empty());
    EXPECT_EQ(fx.ui.continueQuestions.size(), 1u);
    ASSERT_EQ(fx.ui.messages.size(), 2u);
    EXPECT_EQ(fx.ui.messages[0].text, "書庫または環境に問題があるため、解凍を中止します。");
    EXPECT_EQ(fx.ui.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(fx.ui.messages[1].text, "エラーが1件ありました。詳細はErrorLogをご覧下さい。");
    EXPECT_EQ(fx.ui.messages[1].icon, MessageIcon::Information);
    // The details name the missing archive by file name with its reason; the panel keeps only the
    // count.
    EXPECT_EQ(fx.ui.messages[1].details, "missing.lzh : ファイルが存在しません");
    EXPECT_EQ(fx.ui.panels[1], "エラーが1件ありました。");
}

TEST(BatchRun, OpenFolderRule) {
    struct Case {
        const char* name;
        int targetPlace;
        int archives;
        bool opens;
    };
    // The folder is opened for a single archive next to itself and for the usual folder with any
    // count. It is not opened for three archives next to themselves, or for the desktop.
    const Case cases[] = {
        {"next to one archive", 0, 1, true},
        {"next to three archives", 0, 3, false},
        {"the usual folder", 2, 3, true},
        {"the desktop", 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchFixture fx;
        fx.request.destination = DestinationOfTargetPlace(c.targetPlace);
        fx.Set(keys::GeneralOpenFolder, "1");
        fx.Set(keys::GeneralEndNotice, "1");
        fx.Set(keys::GeneralAlwaysPath, fx.work + "/always dir");
        for (int i = 0; i < c.archives; ++i) fx.List("a" + std::to_string(i) + ".lzh");
        EXPECT_EQ(fx.RunBatch(), c.archives);
        // For the cases that must not open a folder, Started waits about 100 ms so that a late
        // start would still be seen.
        auto opened = fx.Started("opener", c.opens ? 1 : 0);
        if (c.opens)
            EXPECT_EQ(opened, std::vector<std::string>{c.targetPlace == 2 ? fx.work + "/always dir" : fx.work});
        else
            EXPECT_TRUE(opened.empty());
    }
}

TEST(BatchRun, EndActionsFollowTheirSettings) {
    for (bool endNotice : {false, true}) {
        SCOPED_TRACE(endNotice);
        BatchFixture fx;
        // The sound file holds only a header word. The recording pw-play never plays it; only the
        // path it was started with is checked.
        std::string sound = fx.File("done.wav", "RIFF");
        fx.Set(keys::GeneralUseSound, "1");
        fx.Set(keys::GeneralSoundFilePath, sound);
        fx.Set(keys::GeneralEndNotice, endNotice ? "1" : "0");
        fx.List("a.lzh");
        EXPECT_EQ(fx.RunBatch(), 1);
        // The sound is played whether or not the end message is shown.
        EXPECT_EQ(fx.Started("pw-play", 1), std::vector<std::string>{sound});
        if (endNotice) {
            EXPECT_TRUE(fx.ui.messages.empty());
        } else {
            ASSERT_EQ(fx.ui.messages.size(), 1u);
            // With EndNotice 0 the one message reports the count of extracted files.
            EXPECT_EQ(fx.ui.messages[0].text, "1個のファイルを解凍完了！");
            EXPECT_EQ(fx.ui.messages[0].icon, MessageIcon::Information);
        }
    }
}

TEST(BatchRun, NothingExtractedMeansNoEndActions) {
    BatchFixture fx;
    fx.Set(keys::GeneralUseSound, "1");
    fx.Set(keys::GeneralSoundFilePath, fx.File("done.wav", "RIFF"));
    fx.Set(keys::GeneralOpenFolder, "1");
    // As elsewhere in these tests, PreScan 1 lets the archive reach its component. The scripted
    // answer 1 to its command then makes the extraction fail.
    fx.Set(keys::GeneralPreScan, "1");
    fx.Script({{"answer", "Unlha", "command", "1"}});
    fx.List("a.lzh");
    EXPECT_EQ(fx.RunBatch(), 0);
    // Only the message that names the failed archive and its reason.
    ASSERT_EQ(fx.ui.messages.size(), 1u);
    EXPECT_NE(fx.ui.messages[0].text.find("a.lzh : DLLがエラー 1 を返しました"), std::string::npos)
        << fx.ui.messages[0].text;
    // With nothing extracted, neither the sound nor the folder opening may start. Each check waits
    // its short grace time.
    EXPECT_TRUE(fx.Started("pw-play", 0).empty());
    EXPECT_TRUE(fx.Started("opener", 0).empty());
}

}  // namespace
