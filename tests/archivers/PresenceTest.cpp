// Presence of components and the status file "DllStatus.ini".
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archivers/DllStatus.h"
#include "config/PathHelpers.h"
#include "tests/support/ProgramFolder.h"

namespace tarrabel {
namespace {

using testing::ProgramFolder;

const char* kRestartMessage = "TarrabelExtractorの対応DLLが変化しました。\nTarrabel Extractorを再起動して下さい。";

// Every key of [DLLSTATUS] in the order the file must hold them.
const std::vector<std::string> kStatusKeys = {
    "BASP21", "UNLHA32", "UNZIP32", "ZIP32J", "ZIP32",  "CAB32",     "UNGCA32", "UNRAR32",   "7ZIP32", "YZ1",
    "YZ2",    "UNARJ32", "TAR32",   "BGA32",  "UNBEL32", "UNIMP32",  "KTY32",   "UNACEV2",   "UNACE32", "YZ2DEC",
    "YZ2DECPath", "YZ2ENC", "YZ2ENCPath", "RKEXE", "RKEXEPath", "BH32", "PAQAR32", "UNHKI32"};

// 2024-03-15 at noon, local time.
Clock::time_point FixedNow() {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 15;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&t));
}

// Keys of one section in file order, with their values.
std::vector<std::pair<std::string, std::string>> SectionEntries(const std::string& path, const std::string& section) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::ifstream in(path);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 1 && line.front() == '[') {
            current = line.substr(1, line.size() - 2);
        } else if (current == section && line.find('=') != std::string::npos) {
            entries.emplace_back(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
        }
    }
    return entries;
}

class PresenceTest : public ::testing::Test {
protected:
    PresenceTest() {
        fx.ui.fixedNow = FixedNow();
        statusPath = fx.folder + "DllStatus.ini";
    }

    // A status file as another start (or another program version) left it: every key
    // "False" except those in `trueKeys`, unless a key is left out.
    void WriteStatus(const std::string& version, const std::string& writeDay, const std::vector<std::string>& trueKeys,
                     const std::string& missingKey = "") {
        std::ofstream out(statusPath);
        out << "[DLLSTATUS]\n";
        for (const std::string& key : kStatusKeys) {
            if (key == missingKey) continue;
            bool isPath = key.size() > 4 && key.substr(key.size() - 4) == "Path";
            bool on = std::find(trueKeys.begin(), trueKeys.end(), key) != trueKeys.end();
            out << key << "=" << (isPath ? "" : on ? "True" : "False") << "\n";
        }
        out << "[VALUE]\nWRITEDAY=" << writeDay << "\nVERSION=" << version << "\n";
    }

    std::string Value(const std::string& section, const std::string& key) {
        return Settings(fx.folder).GetIniString(kDllStatusFile, section, key);
    }

    ProgramFolder fx;
    std::string statusPath;
};

TEST_F(PresenceTest, WithoutStatusFileLooksEverythingUpAndWritesTheFileInTableOrder) {
    fx.AddComponents({Lib::Unlha, Lib::UnAceV2});
    fx.AddProgram("rk");
    fx.context.presence = {};  // detection starts from nothing

    LoadArchiverDLLStatus(fx.context);

    const ArchiverPresence& p = fx.context.presence;
    EXPECT_TRUE(p.IsUnLha32);
    EXPECT_TRUE(p.IsUnACEV2);
    EXPECT_TRUE(p.IsRKEXE);
    EXPECT_EQ(p.RKEXEPath, fx.folder);
    EXPECT_FALSE(p.IsUnRAR32);
    EXPECT_FALSE(p.IsUnACE32);
    EXPECT_FALSE(p.IsYZ2DEC);
    EXPECT_EQ(p.LibraryPaths[Index(Lib::Unlha)], fx.folder + "unlha32.so");

    std::vector<std::string> keys;
    for (auto& [key, value] : SectionEntries(statusPath, "DLLSTATUS")) keys.push_back(key);
    EXPECT_EQ(keys, kStatusKeys);
    EXPECT_EQ(Value("DLLSTATUS", "UNLHA32"), "True");
    EXPECT_EQ(Value("DLLSTATUS", "UNZIP32"), "False");
    EXPECT_EQ(Value("DLLSTATUS", "RKEXEPath"), fx.folder);
    EXPECT_EQ(Value("VALUE", "WRITEDAY"), "2024/03/15");
    EXPECT_EQ(Value("VALUE", "VERSION"), "128");
    EXPECT_TRUE(fx.ui.messages.empty());
}

// What a status file found at start leads to. The folder holds UNLHA32 only; the
// files claim UNRAR32 (removed since) is present.
struct StatusCase {
    const char* name;
    std::string version;
    std::string writeDay;
    std::string missingKey;
    bool unrarTrusted;   // UNRAR32 counts as present without a look-up
    bool restartMessage;  // the file is bad: message, file deleted
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }


class StatusFileTest : public PresenceTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusFileTest, DecidesWhatToTrust) {
    const StatusCase& c = GetParam();
    fx.AddComponent(Lib::Unlha);
    WriteStatus(c.version, c.writeDay, {"UNRAR32", "BASP21"}, c.missingKey);

    LoadArchiverDLLStatus(fx.context);

    EXPECT_EQ(fx.context.presence.IsUnRAR32, c.unrarTrusted);
    if (c.restartMessage) {
        ASSERT_EQ(fx.ui.messages.size(), 1u);
        EXPECT_EQ(fx.ui.messages[0].text, kRestartMessage);
        EXPECT_EQ(fx.ui.messages[0].icon, MessageIcon::Error);
        EXPECT_FALSE(PathExists(statusPath));
        return;
    }
    EXPECT_TRUE(fx.ui.messages.empty());
    // Every "False" entry was looked up again, so UNLHA32 is found.
    EXPECT_TRUE(fx.context.presence.IsUnLha32);
    EXPECT_EQ(Value("DLLSTATUS", "UNLHA32"), "True");
    EXPECT_EQ(Value("DLLSTATUS", "UNRAR32"), c.unrarTrusted ? "True" : "False");
    EXPECT_EQ(Value("VALUE", "VERSION"), "128");
    EXPECT_EQ(Value("VALUE", "WRITEDAY"), "2024/03/15");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusFileTest,
    ::testing::Values(
        // A file this program wrote is always rebuilt.
        StatusCase{"OwnFormatRebuilt", "128", "2024/03/15", "", false, false},
        StatusCase{"NewerFormatTenDaysOld", "129", "2024/03/05", "", true, false},
        StatusCase{"NewerFormatThirtyDaysOld", "129", "2024/02/14", "", true, false},
        StatusCase{"NewerFormatThirtyOneDaysOld", "129", "2024/02/13", "", false, false},
        StatusCase{"NoVersion", "", "2024/03/15", "", false, false},
        // Written by a program that knew fewer components: the restart request. The
        // flags read before the missing key keep their value.
        StatusCase{"MissingKey", "129", "2024/03/10", "UNZIP32", false, true},
        StatusCase{"MissingKeyAfterTrustedOne", "129", "2024/03/10", "BH32", true, true},
        StatusCase{"WriteDayNotADate", "129", "yesterday", "", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PresenceTest, MissingKeyKeepsFlagsReadBeforeIt) {
    WriteStatus("129", "2024/03/10", {"BASP21", "UNHKI32"}, "CAB32");
    LoadArchiverDLLStatus(fx.context);
    EXPECT_TRUE(fx.context.presence.IsBASP21);
    EXPECT_FALSE(fx.context.presence.IsUnHki32);
    // The next start detects afresh.
    fx.ui.messages.clear();
    LoadArchiverDLLStatus(fx.context);
    EXPECT_TRUE(fx.ui.messages.empty());
    EXPECT_FALSE(fx.context.presence.IsBASP21);
}

TEST_F(PresenceTest, Yz2DecCountsOnlyInTheProgramFolderWhileYz2EncIsSearched) {
    // Both programs lie in a folder on PATH; only yz2enc is found there.
    std::string elsewhere = fx.File("bin/yz2dec");
    std::filesystem::copy_file(elsewhere, GetFolderPart(elsewhere) + "/yz2enc");
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (GetFolderPart(elsewhere) + ":" + oldPath).c_str(), 1);
    LoadArchiverDLLStatus(fx.context);
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_FALSE(fx.context.presence.IsYZ2DEC);
    EXPECT_EQ(fx.context.presence.YZ2DECPath, "");
    EXPECT_TRUE(fx.context.presence.IsYZ2ENC);
    EXPECT_EQ(fx.context.presence.YZ2ENCPath, GetFolderPart(elsewhere) + "/");

    // In the program folder both are found, through the folder itself.
    std::filesystem::remove(statusPath);
    fx.AddProgram("yz2dec");
    fx.AddProgram("yz2enc");
    LoadArchiverDLLStatus(fx.context);
    EXPECT_TRUE(fx.context.presence.IsYZ2DEC);
    EXPECT_EQ(fx.context.presence.YZ2DECPath, fx.folder);
    EXPECT_TRUE(fx.context.presence.IsYZ2ENC);
    EXPECT_EQ(fx.context.presence.YZ2ENCPath, fx.folder);
    EXPECT_EQ(Value("DLLSTATUS", "YZ2DECPath"), fx.folder);
}

TEST_F(PresenceTest, ComponentsLieInTheExecutablesFolderNotInMyPath) {
    fx.AddComponent(Lib::Unrar);
    std::string data = fx.File("data/keep") ;
    fx.context.MyPath = GetFolderPart(data) + "/";
    LoadArchiverDLLStatus(fx.context);
    EXPECT_TRUE(fx.context.presence.IsUnRAR32);
    EXPECT_TRUE(FileExists(fx.context.MyPath + "DllStatus.ini"));
    EXPECT_FALSE(FileExists(statusPath));
}

}  // namespace
}  // namespace tarrabel
