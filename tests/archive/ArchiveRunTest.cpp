// Archive mode's engines and the batch around them: names, list files, progress and
// end texts, failures, and what Start does in archive mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "archive/ArchiveFixture.h"
#include "archive/ArchiveRun.h"
#include "archive/ListFiles.h"
#include "config/PathHelpers.h"
#include "tarrabel/archiver_api.h"

using namespace tarrabel;
using tarrabel::testing::ArchiveFixture;
namespace fs = std::filesystem;

namespace {

// The result of ReadWholeFile is dropped, so only the compared text shows a read that failed.
std::string Read(const std::string& path) {
    std::string text;
    ReadWholeFile(path, text);
    return text;
}

// Traced cases: an empty name takes the first file's stem, a name keeps its extension only when it
// is the chosen type's in any case ("X.ZIP" for zip), any other extension is kept and the type
// added ("x.zip" for lzh gives x.zip.lzh), and only the last extension of the first file is
// dropped ("a.b.txt" gives a.b.tar).
TEST(ArchiveNames, BaseNamesAndTypedNames) {
    struct Case {
        const char* name;
        const char* first;
        const char* type;
        const char* expected;
    } cases[] = {
        {"pack", "/in/a.txt", "zip", "/out/pack.zip"},
        {"", "/in/a.txt", "zip", "/out/a.zip"},
        {"backup.7z", "/in/a.txt", "7z", "/out/backup.7z"},
        {"report.v2", "/in/a.txt", "lzh", "/out/report.v2.lzh"},
        // Another archive type's extension is not taken for the chosen type's.
        {"x.zip", "/in/a.txt", "lzh", "/out/x.zip.lzh"},
        {"pack.tar", "/in/a.txt", "gz", "/out/pack.tar.gz"},
        {"X.ZIP", "/in/a.txt", "zip", "/out/X.ZIP"},
        {"lzh", "/in/a.txt", "lzh", "/out/lzh.lzh"},
        {"", "/in/README", "lzh", "/out/README.lzh"},
        {"", "/in/a.b.txt", "tar", "/out/a.b.tar"},
        {"", "/in/photos", "zip", "/out/photos.zip"},
        {"名前 付き", "/in/a.txt", "7z", "/out/名前 付き.7z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.first + " / " + c.type);
        EXPECT_EQ(AllInOneArchivePath("/out", c.name, c.first, c.type), c.expected);
    }
    // A root folder does not give a doubled slash.
    EXPECT_EQ(AllInOneArchivePath("/", "pack", "/a.txt", "zip"), "/pack.zip");
    // An empty folder puts the archive next to its source; a folder with a trailing slash gets no
    // second one.
    EXPECT_EQ(EachFileArchivePath("/in/report.txt", "", "lzh"), "/in/report.lzh");
    EXPECT_EQ(EachFileArchivePath("/in/report.txt", "/out/", "gz"), "/out/report.gz");
    // An empty type code gives lzh, and codes are lower-cased.
    EXPECT_EQ(ArchiveTypeOfChoice(""), "lzh");
    EXPECT_EQ(ArchiveTypeOfChoice("7Z"), "7z");
}

TEST(ArchiveListFiles, QuotedPathsAndNamesPerType) {
    const std::vector<std::string> paths{"/in/a.txt", "/in/sub dir/日本語 名.txt"};
    // Each path is quoted and followed by CRLF.
    const std::string list = ListFileText(paths);
    EXPECT_EQ(list, "\"/in/a.txt\"\r\n\"/in/sub dir/日本語 名.txt\"\r\n");
    // For zip the name list holds quoted file names only, without folders.
    EXPECT_EQ(NameListFileText(list, "zip"), "\"a.txt\"\r\n\"日本語 名.txt\"\r\n");
    // For bh and rk the name list holds the full paths without quotes.
    EXPECT_EQ(NameListFileText(list, "bh"), "/in/a.txt\r\n/in/sub dir/日本語 名.txt\r\n");
    EXPECT_EQ(NameListFileText(list, "rk"), "/in/a.txt\r\n/in/sub dir/日本語 名.txt\r\n");
}

TEST(ArchiveAllInOne, WritesBothListFilesAndPutsTheArchiveInTheList) {
    ArchiveFixture fx;
    fx.AddZipPair();
    fx.Type("ZIP");
    std::string a = fx.List("a.txt");
    std::string b = fx.List("b c.txt");
    // The recording component makes no archive, so one is put in place beforehand; without it the
    // run would fail with no archive made.
    std::ofstream(fx.work + "/pack.zip") << "made";
    // A fixed clock means the start and end times are equal, so the elapsed panel reads 00:00:00.
    fx.ui.fixedNow = Clock::time_point{} + std::chrono::hours(1);
    ArchivingOutcome result = fx.AllInOne("pack");
    EXPECT_EQ(result.created, 2);
    // Both list files are written to the program folder.
    EXPECT_EQ(Read(fx.folder + kListFile), "\"" + a + "\"\r\n\"" + b + "\"\r\n");
    EXPECT_EQ(Read(fx.folder + kNameListFile), "\"a.txt\"\r\n\"b c.txt\"\r\n");
    EXPECT_EQ(fx.archiving.files, std::vector<std::string>{fx.work + "/pack.zip"});
    // The count in the end text is of the two files, though one archive was made.
    EXPECT_EQ(fx.ui.panels[1], "2個のファイルを圧縮完了！");
    EXPECT_EQ(fx.ui.panels[2], "00:00:00");
    EXPECT_FALSE(fx.ui.clockRunning);
    EXPECT_GE(fx.ui.listChanges, 1);
}

// Nothing made: the count is 0, the list keeps its files and the user is told why.
TEST(ArchiveAllInOne, FailuresLeaveTheListAndSayWhy) {
    struct Case {
        const char* name;
        const char* type;
        bool component;
        const char* answer;   // the command's answer, "" for success
        bool archiveMade;
        const char* message;  // part of the message shown, "" for none
        const char* status;   // part of the status line
    } cases[] = {
        {"component fails", "LZH", true, "32771", false, "既存の書庫が壊れています", "圧縮に失敗しました。"},
        {"component says yes, makes nothing", "LZH", true, "", false, "書庫が作成されませんでした", "圧縮に失敗しました。"},
        {"no component", "LZH", false, "", false, "", "LZH形式の書庫を作るのに必要な unlha32.so がない"},
        {"no list command for yz2", "YZ2", true, "", true, "対応していない形式のファイルです", "対応していない形式"},
        {"no list command for pqa", "PQA", true, "", true, "対応していない形式のファイルです", "対応していない形式"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFixture fx;
        // All three components are added in every case with one, and the yz2enc program as well,
        // so each failure comes from the type and not from a missing component.
        if (c.component) fx.AddComponents({Lib::Unlha, Lib::Yz2, Lib::Paqar});
        if (c.component) fx.AddProgram("yz2enc");
        // Without an answer the scripted component reports success.
        if (*c.answer) fx.Script({{"answer", "Unlha", "command", c.answer}});
        fx.Type(c.type);
        fx.List("a.txt");
        fx.List("b.txt");
        const std::vector<std::string> before = fx.archiving.files;
        // For YZ2 and PQA an archive file exists, showing that even then nothing counts as made
        // for those types.
        if (c.archiveMade) std::ofstream(fx.work + "/pack." + std::string(c.type == std::string("YZ2") ? "yz2" : "pqa"));

        ArchivingOutcome result = fx.AllInOne("pack");
        EXPECT_EQ(result.created, 0);
        EXPECT_EQ(fx.archiving.files, before);
        EXPECT_EQ(result.failures.size(), 1u);
        EXPECT_NE(fx.ui.panels[1].find(c.status), std::string::npos) << fx.ui.panels[1];
        if (*c.message) {
            ASSERT_EQ(fx.ui.messages.size(), 1u);
            EXPECT_NE(fx.ui.messages[0].text.find(c.message), std::string::npos) << fx.ui.messages[0].text;
        } else {
            EXPECT_TRUE(fx.ui.messages.empty());
        }
        EXPECT_FALSE(fx.ui.clockRunning);
        // For YZ2 and PQA nothing at all was started or called.
        if (std::string(c.type) != "LZH") EXPECT_TRUE(fx.Log().empty());
    }
}

TEST(ArchiveAllInOne, AListFileThatCannotBeWrittenStopsBeforeAnyCommand) {
    ArchiveFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.Type("LZH");
    fx.List("a.txt");
    // A folder where the name list file goes makes its writing fail.
    fs::create_directories(fx.folder + kNameListFile);  // a folder in the way
    ArchivingOutcome result = fx.AllInOne("pack");
    EXPECT_EQ(result.created, 0);
    EXPECT_TRUE(fx.Commands("Unlha").empty());
    // Not even the path list file is left behind.
    EXPECT_FALSE(fs::exists(fx.folder + kListFile));
    EXPECT_EQ(fx.archiving.files.size(), 1u);
}

// An archive that would be one of its own sources is never made: the file stays as it was.
TEST(ArchiveNames, AnArchiveNamedLikeItsSourceIsRefused) {
    {
        // report.zip as ZIP would be named report.zip itself, so it is refused while other.txt is
        // archived by the single command.
        ArchiveFixture fx;
        fx.AddZipPair();
        fx.Type("ZIP");
        std::string zip = fx.List("report.zip");
        fx.List("other.txt");
        ArchivingOutcome result = fx.Each();
        EXPECT_EQ(result.created, 1);
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].path, zip);
        EXPECT_EQ(fx.Commands("Zip").size(), 1u);
        // The refused file keeps the content it was written with.
        EXPECT_EQ(Read(zip), "x");
    }
    {
        // pack.zip is both the archive's name and a listed source, so all-in-one stops before any
        // command.
        ArchiveFixture fx;
        fx.AddZipPair();
        fx.Type("ZIP");
        fx.List("a.txt");
        std::string zip = fx.List("pack.zip");
        ArchivingOutcome result = fx.AllInOne("pack");
        EXPECT_EQ(result.created, 0);
        EXPECT_TRUE(fx.Commands("Zip").empty());
        EXPECT_EQ(fx.archiving.files.size(), 2u);
        EXPECT_EQ(Read(zip), "x");
    }
}

// No files listed and no type set: nothing is made and one message says the list is empty.
TEST(ArchiveAllInOne, EmptyListSaysSo) {
    ArchiveFixture fx;
    fx.AddComponent(Lib::Unlha);
    EXPECT_EQ(fx.AllInOne("pack").created, 0);
    EXPECT_EQ(fx.ui.MessageTexts(), std::vector<std::string>{"ファイルがありません。"});
    EXPECT_FALSE(fx.ui.clockRunning);
}

TEST(ArchiveEachFile, CountsSuccessesButNamesEveryFileInTheEndText) {
    ArchiveFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.Type("LZH");
    fx.List("a.txt");
    std::string b = fx.List("b.txt");
    fx.List("c.txt");
    // The entry's last field limits the error answer to the command for b.txt.
    fx.Script({{"answer", "Unlha", "command", "32777", "b.txt"}});
    ArchivingOutcome result = fx.Each();
    EXPECT_EQ(result.created, 2);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].path, b);
    // The end text counts all three files tried, while the count returned is of the two made.
    EXPECT_EQ(fx.ui.panels[1], "3個のファイルを圧縮完了！");
    // Every tried file leaves the list, the failed one included.
    EXPECT_TRUE(fx.archiving.files.empty());
    EXPECT_EQ(fx.Commands("Unlha").size(), 3u);
    std::vector<std::string> progress;
    // Only the panel 1 progress texts are kept, one per file, numbered from 1 against the total.
    for (const auto& [panel, text] : fx.ui.statusLog)
        if (panel == 1 && text.find("圧縮中") != std::string::npos) progress.push_back(text);
    EXPECT_EQ(progress, (std::vector<std::string>{"1個目(全体:3個)のファイルを圧縮中", "2個目(全体:3個)のファイルを圧縮中",
                                                  "3個目(全体:3個)のファイルを圧縮中"}));
    EXPECT_FALSE(fx.ui.clockRunning);
}

// 中止 on the second of four files: the first is archived, the rest stay listed, and
// the status bar and the end message say it was cancelled with one count.
TEST(ArchiveEachFile, CancelKeepsTheFilesNotArchived) {
    ArchiveFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.Method("個別");
    fx.Type("LZH");
    // With the end notice at "0" the end text is also shown as a message.
    fx.Set(keys::GeneralEndNotice, "0");
    // The component asks for progress, which gives the fake interface its chance to cancel.
    fx.Script({{"ask", "Unlha", "progress", "10", "100", "x.txt"}});
    // Cancelling matches the progress text of the second file, so the first is done before it.
    fx.ui.cancelDuring = "2個目(全体:4個)のファイルを圧縮中";
    const std::vector<std::string> files{fx.List("a.txt"), fx.List("b.txt"), fx.List("c.txt"), fx.List("d.txt")};
    ArchivingOutcome outcome = fx.Start();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.created, 1);
    EXPECT_EQ(fx.Commands("Unlha").size(), 2u);  // the third and fourth were never tried
    // The second file was being archived when cancelled, so it stays listed with the two never
    // tried.
    EXPECT_EQ(fx.archiving.files, std::vector<std::string>(files.begin() + 1, files.end()));
    // The list shown in the interface matches the request's list.
    EXPECT_EQ(fx.ui.lastListShown, fx.archiving.files);
    EXPECT_EQ(fx.ui.panels[1], "圧縮を中止しました（1個完了）");
    EXPECT_EQ(fx.ui.MessageTexts(), std::vector<std::string>{"圧縮を中止しました（1個完了）"});
    EXPECT_TRUE(outcome.failures.empty());
}

// 中止 while the one archive of 一括 is made: nothing made, the list as it was, no error.
TEST(ArchiveAllInOne, CancelKeepsTheListAndSaysSo) {
    ArchiveFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.Type("LZH");
    fx.Script({{"ask", "Unlha", "progress", "10", "100", "x.txt"}});
    fx.ui.cancelAfterProgress = true;
    const std::vector<std::string> files{fx.List("a.txt"), fx.List("b.txt")};
    // The archive goes to the fixed target folder rather than next to the files.
    ArchivingOutcome outcome = fx.AllInOne("all", fx.target);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.created, 0);
    EXPECT_EQ(fx.archiving.files, files);
    EXPECT_EQ(fx.ui.panels[1], "圧縮を中止しました（0個完了）");
    EXPECT_TRUE(fx.ui.messages.empty());
    EXPECT_FALSE(fx.ui.clockRunning);
}

// The programs count only when they ran to their end with exit status 0.
TEST(ArchiveEachFile, ProgramsCountOnlyOnExitStatusZero) {
    // yz2enc and rk run as programs, not as loaded libraries.
    for (const char* program : {"yz2enc", "rk"}) {
        for (const char* code : {"0", "1"}) {
            SCOPED_TRACE(std::string(program) + " exit " + code);
            ArchiveFixture fx;
            fx.AddProgram(program);
            fx.Type(std::string(program) == "rk" ? "RK" : "YZ2");
            fx.List("a.txt");
            fx.Script({{"exit", program, code}});
            EXPECT_EQ(fx.Each().created, std::string(code) == "0" ? 1 : 0);
            // The program is started once whatever its exit status.
            EXPECT_EQ(fx.Commands("program").size(), 1u);
        }
    }
}

TEST(ArchiveEachFile, MissingFilesAndFoldersAreReportedAndSkipped) {
    ArchiveFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.Type("LZH");
    // A file that does not exist and a folder each get the same message and are skipped.
    fx.archiving.files = {fx.work + "/gone.txt", fx.work};
    fx.List("here.txt");
    ArchivingOutcome result = fx.Each();
    EXPECT_EQ(result.created, 1);
    EXPECT_EQ(fx.ui.MessageTexts(), (std::vector<std::string>{"存在しないファイルです。場所を確認してください。",
                                                              "存在しないファイルです。場所を確認してください。"}));
    EXPECT_EQ(fx.Commands("Unlha").size(), 1u);
}

// A type without its component makes nothing, says which is missing and shows no message.
TEST(ArchiveEachFile, TypesWithoutComponentSayTheyAreNotAvailable) {
    // Each type with the component name its status text must mention; ZIP names both of its pair.
    const std::pair<const char*, const char*> cases[] = {
        {"YZ1", "yz1.so"}, {"YZ2", "yz2enc"}, {"BZA", "bga32.so"}, {"GZA", "bga32.so"},
        {"RK", "rk"},      {"BH", "bh32.so"}, {"PQA", "paqar32.so"}, {"ZIP", "zip32j.so + zip32.so"},
    };
    for (const auto& [type, backend] : cases) {
        SCOPED_TRACE(type);
        ArchiveFixture fx;
        // The Zip library goes in for every case, so only ZIP's incomplete pair concerns it.
        fx.AddComponent(Lib::Zip);  // without zip32.so the pair is incomplete
        fx.Type(type);
        fx.List("a.txt");
        ArchivingOutcome result = fx.Each();
        EXPECT_EQ(result.created, 0);
        EXPECT_TRUE(fx.ui.messages.empty());
        // No component or program is called for any of these types.
        EXPECT_TRUE(fx.Log().empty());
        EXPECT_NE(fx.ui.panels[1].find(backend), std::string::npos) << fx.ui.panels[1];
        EXPECT_NE(fx.ui.panels[1].find("圧縮できません"), std::string::npos);
    }
}

TEST(ArchiveEachFile, OptionsAreReadAnewForEveryFile) {
    ArchiveFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.Type("LZH");
    fx.List("a.txt");
    fx.List("b.txt");
    // The first command changes the stored method, as the options dialog would mid-run.
    fx.Set(keys::LzhArchiveLevel, "lh0");
    // Between the two files the status text is set: change the setting there.
    class Hook : public tarrabel::testing::FakeUserInterface {
    public:
        // Writes through this pointer must reach the settings the engine reads for the second
        // file.
        Settings* settings = nullptr;
        void SetStatusText(int panel, const std::string& text) override {
            FakeUserInterface::SetStatusText(panel, text);
            // rfind at position 0 is a prefix test: it fires on the second file's progress text,
            // before that file's command.
            if (text.rfind("2個目", 0) == 0) settings->Write(keys::LzhArchiveLevel, "lh7");
        }
    } hook;
    Settings settings = fx.context.settings();
    hook.settings = &settings;
    fx.context.ui = &hook;
    fx.Each();
    std::vector<std::string> commands = fx.Commands("Unlha");
    ASSERT_EQ(commands.size(), 2u);
    // The stored lh0 shows as -jm0 in the first command and lh7 as -jm4 in the second.
    EXPECT_NE(commands[0].find("-jm0"), std::string::npos);
    EXPECT_NE(commands[1].find("-jm4"), std::string::npos);
}

// Pressing Start in archive mode.
TEST(ArchiveBatch, CancelledPickersOnlySaySo) {
    for (const char* method : {"個別", "一括"}) {
        SCOPED_TRACE(method);
        ArchiveFixture fx;
        fx.AddComponent(Lib::Unlha);
        fx.Method(method);
        // No folder answer is queued in the fake, so the folder picker comes back cancelled.
        fx.archiving.destination = DestinationChoice::AskForFolder;
        fx.List("a.txt");
        EXPECT_EQ(fx.Start().created, 0);
        EXPECT_EQ(fx.ui.panels[1], "圧縮は中止しました。");
        EXPECT_EQ(fx.archiving.files.size(), 1u);
        EXPECT_TRUE(fx.Log().empty());
        EXPECT_TRUE(fx.ui.messages.empty());
        // A cancelled picker means the name is never asked for.
        EXPECT_TRUE(fx.ui.inputPrompts.empty());
    }
}

TEST(ArchiveBatch, SaveDialogGivesFolderAndName) {
    ArchiveFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.Method("一括");
    fx.Type("LZH");
    fx.archiving.destination = DestinationChoice::AskForFolder;
    fx.List("a.txt");
    // The save dialog answer has no extension; the run adds .lzh to it.
    fx.ui.saveFileAnswers.push_back(fx.target + "/bundle");
    std::ofstream(fx.target + "/bundle.lzh") << "made";
    EXPECT_EQ(fx.Start().created, 1);
    EXPECT_EQ(fx.archiving.files, std::vector<std::string>{fx.target + "/bundle.lzh"});
    // The save dialog gives the name, so no name prompt is shown.
    EXPECT_TRUE(fx.ui.inputPrompts.empty());
    EXPECT_EQ(fx.ui.MessageTexts(), std::vector<std::string>{"1個のファイルを圧縮完了！"});
}

TEST(ArchiveBatch, NamePromptAndItsCancel) {
    struct Case {
        DestinationChoice place;
        std::optional<std::string> typed;
        const char* archive;  // in the work folder, the target folder for place 2
    } cases[] = {
        {DestinationChoice::NextToArchives, std::string("typed"), "typed.zip"},
        {DestinationChoice::NextToArchives, std::nullopt, "a.zip"},
        {DestinationChoice::NextToArchives, std::string(""), "a.zip"},
        {DestinationChoice::AlwaysFolder, std::string("always"), "always.zip"},
    };
    // An answer that is cancelled (nullopt) or empty falls back to the first file's stem, giving
    // a.zip; AlwaysFolder puts the archive in the folder set as GeneralAlwaysPath.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        ArchiveFixture fx;
        fx.AddZipPair();
        fx.Method("一括");
        fx.Type("ZIP");
        fx.Set(keys::GeneralAlwaysPath, fx.target);
        fx.archiving.destination = c.place;
        fx.List("a.txt");
        fx.List("b.txt");
        fx.ui.inputAnswers.push_back(c.typed);
        std::string archive = (c.place == DestinationChoice::AlwaysFolder ? fx.target : fx.work) + "/" + c.archive;
        std::ofstream(archive) << "made";
        EXPECT_EQ(fx.Start().created, 2);
        // The name is asked for exactly once in every case.
        EXPECT_EQ(fx.ui.inputPrompts, std::vector<std::string>{"作成するファイル名(書庫名)を入力してください。"});
        EXPECT_EQ(fx.archiving.files, std::vector<std::string>{archive});
    }
}

// End notice "0" shows the completion message, "1" shows none.
TEST(ArchiveBatch, EndMessagesFollowTheCount) {
    struct Case {
        const char* name;
        const char* endNotice;
        const char* answer;
        std::vector<std::string> messages;
    } cases[] = {
        {"success", "0", "0", {"2個のファイルを圧縮完了！"}},
        {"success, no notice", "1", "0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFixture fx;
        fx.AddComponent(Lib::Unlha);
        fx.Method("個別");
        fx.Type("LZH");
        fx.Set(keys::GeneralEndNotice, c.endNotice);
        fx.Script({{"answer", "Unlha", "command", c.answer}});
        fx.List("a.txt");
        fx.List("b.txt");
        fx.Start();
        EXPECT_EQ(fx.ui.MessageTexts(), c.messages);
    }
    // Every file failed: no completion message, one message naming the files and why.
    ArchiveFixture fx;
    fx.AddComponent(Lib::Unlha);
    fx.Method("個別");
    fx.Type("LZH");
    fx.Script({{"answer", "Unlha", "command", "32777"}});
    std::string a = fx.List("a.txt");
    EXPECT_EQ(fx.Start().created, 0);
    ASSERT_EQ(fx.ui.messages.size(), 1u);
    EXPECT_NE(fx.ui.messages[0].text.find(a + ": 書き込めませんでした"), std::string::npos) << fx.ui.messages[0].text;
    EXPECT_EQ(fx.ui.messages[0].icon, MessageIcon::Error);
}

}  // namespace

namespace {

// The sound and the folder opener stand in as recording programs.
class EndActionFixture : public ArchiveFixture {
public:
    EndActionFixture() {
        AddProgram("opener");
        AddProgram("pw-play");
        ::setenv("TARRABEL_OPEN_WITH", (folder + "opener").c_str(), 1);
        // The old PATH is kept, as empty text when none was set, so the destructor can put it
        // back.
        oldPath_ = ::getenv("PATH") ? ::getenv("PATH") : "";
        ::setenv("PATH", (folder + ":" + oldPath_).c_str(), 1);
    }
    ~EndActionFixture() {
        ::unsetenv("TARRABEL_OPEN_WITH");
        ::setenv("PATH", oldPath_.c_str(), 1);
    }
    // The arguments a stand-in was started with, waiting a little for those not waited for.
    std::vector<std::string> Started(const std::string& name, size_t expected) {
        // Polls the log up to 50 times, 20 ms apart, since these programs are started without
        // being waited for.
        std::vector<std::string> args;
        for (int i = 0; i < 50; ++i) {
            args.clear();
            for (const auto& f : Log())
                if (f.size() > 2 && f[0] == "program" && f[1] == name) args.push_back(f[2]);
            // When none are expected, about 100 ms pass first, so a late start still shows up.
            if (args.size() >= expected && (expected > 0 || i >= 5)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return args;
    }

private:
    std::string oldPath_;
};

// A run that made something plays the sound; archive mode never opens a folder; a run
// that made nothing has no end actions.
TEST(ArchiveBatch, SoundOnSuccessAndNeverAFolder) {
    // Each run checks both end actions, once when a file is made and once when none is.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "nothing made" : "made");
        EndActionFixture fx;
        fx.AddComponent(Lib::Unlha);
        fx.Method("個別");
        fx.Type("LZH");
        std::string sound = fx.File("done.wav", "RIFF");
        fx.Set(keys::GeneralUseSound, "1");
        fx.Set(keys::GeneralSoundFilePath, sound);
        // The folder opening setting is on, yet archive mode must still not start the opener.
        fx.Set(keys::GeneralOpenFolder, "1");
        fx.archiving.destination = DestinationChoice::AlwaysFolder;
        fx.Set(keys::GeneralAlwaysPath, fx.target);
        if (fails) fx.Script({{"answer", "Unlha", "command", "32777"}});
        fx.List("a.txt");
        EXPECT_EQ(fx.Start().created, fails ? 0 : 1);
        // The sound player gets the sound file's path as its argument only when something was
        // made.
        EXPECT_EQ(fx.Started("pw-play", fails ? 0 : 1), fails ? std::vector<std::string>{} : std::vector<std::string>{sound});
        EXPECT_TRUE(fx.Started("opener", 0).empty());
    }
}

}  // namespace
