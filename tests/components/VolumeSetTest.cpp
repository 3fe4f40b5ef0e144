// Sets of volumes read by the components: cabinet sets through cab32, laid out by
// the tests' own builder, checked against cabextract, then extracted, listed,
// refused and cancelled; RAR 4 sets through unrar32.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "ComponentTestSupport.h"
#include "support/CabinetSetWriter.h"
#include "support/RarVolumeWriter.h"

namespace tarrabel::testing {
namespace {

namespace fs = std::filesystem;

std::string RandomBytes(size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Three cabinets; "data\big.bin" runs from the first through the second into the third.
std::vector<CabinetSetFile> SetFiles() {
    return {{"readme.txt", "hello\n"},
            {"data\\big.bin", RandomBytes(300000)},
            {"\x93\xfa\x96\x7b\x8c\xea.txt", "cp932\n"},  // 日本語.txt in CP932
            {"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.txt", "utf8\n", 0x20 | 0x80},  // テスト.txt, marked UTF-8
            {"\xe3\x81\x8b\xe3\x82\x99.txt", "nfd\n", 0x20 | 0x80}};  // か + combining voiced mark, as a Mac writes が
}

std::vector<std::string> WriteSet(const fs::path& folder, const std::vector<CabinetSetFile>& files,
                                  const std::vector<std::string>& names = {"set1.cab", "set2.cab", "set3.cab"}) {
    std::vector<std::string> paths;
    const auto cabinets = MakeStoredCabinetSet(files, names);
    for (size_t i = 0; i < names.size(); ++i) {
        WriteFile(folder / names[i], cabinets[i]);
        paths.push_back((folder / names[i]).string());
    }
    return paths;
}

TEST(CabinetSet, ExtractsAsCabextractDoesFromAnyOfItsCabinets) {
    TempFolder temp;
    const auto paths = WriteSet(temp.Path(), SetFiles());
    // The builder's layout is what cabextract (libmspack's own tool) reads as one set.
    const fs::path reference = temp.Path() / "reference";
    ASSERT_EQ(std::system(("cabextract -q -d '" + reference.string() + "' '" + paths[0] + "' >/dev/null").c_str()), 0);
    // cabextract keeps CP932 names as stored while ours are decoded: the data is compared by name.
    const auto wanted = Snapshot(reference);
    ASSERT_EQ(wanted.size(), 5u);
    ASSERT_EQ(wanted.at("data/big.bin"), std::to_string(300000) + " " + Sha256Hex(SetFiles()[1].data));

    const Component& cab = LoadComponent("cab32");
    for (const std::string& from : {paths[0], paths[2]}) {
        SCOPED_TRACE(from);
        const fs::path out = temp.Path() / ("out-" + fs::path(from).stem().string());
        std::string output;
        EXPECT_EQ(cab.Run(ExtractCommand("cab32", from, out.string()), nullptr, &output), 0) << output;
        const auto got = Snapshot(out);
        EXPECT_EQ(got.size(), 5u);
        EXPECT_EQ(got.at("data/big.bin"), wanted.at("data/big.bin"));
        EXPECT_EQ(got.at("readme.txt"), wanted.at("readme.txt"));
        EXPECT_EQ(ReadFile(out / "日本語.txt"), "cp932\n");
        EXPECT_EQ(ReadFile(out / "テスト.txt"), "utf8\n");
        EXPECT_EQ(ReadFile(out / "が.txt"), "nfd\n");  // composed
        EXPECT_TRUE(TemporaryLeftovers(out).empty());
    }
    // The listing and the count cover the whole set, each entry once.
    EXPECT_EQ(cab.checkArchive(paths[1].c_str(), 0), 1);
    EXPECT_EQ(cab.getFileCount(paths[0].c_str()), 5);
    void* handle = cab.openArchive(nullptr, paths[0].c_str(), 0);
    ASSERT_NE(handle, nullptr);
    std::vector<std::string> names;
    IndividualInfo info{};
    for (int r = cab.findFirst(handle, "*", &info); r == 0; r = cab.findNext(handle, &info)) {
        names.push_back(info.szFileName);
        if (names.back() == "data/big.bin") {
            EXPECT_EQ(info.dwOriginalSize, 300000u);
        }
    }
    cab.closeArchive(handle);
    EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "data/big.bin", "日本語.txt", "テスト.txt", "が.txt"}));
}

TEST(CabinetSet, AMissingOrForeignCabinetFailsNamingItAndWritesNothing) {
    TempFolder temp;
    const auto paths = WriteSet(temp.Path(), SetFiles());
    const Component& cab = LoadComponent("cab32");
    const fs::path out = temp.Path() / "out";

    fs::rename(paths[1], temp.Path() / "kept.cab");
    std::string output;
    EXPECT_EQ(cab.Run(ExtractCommand("cab32", paths[0], out.string()), nullptr, &output), TARRABEL_ERROR_OPEN);
    EXPECT_NE(output.find(paths[1]), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(cab.getFileCount(paths[2].c_str()), -1);

    // A cabinet of that name which does not continue the one before it.
    WriteFile(paths[1], "MSCF not really");
    output.clear();
    EXPECT_NE(cab.Run(ExtractCommand("cab32", paths[0], out.string()), nullptr, &output), 0);
    EXPECT_NE(output.find(paths[1]), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out));
}

TEST(CabinetSet, RefusesNamesLeadingOutsideAndAsksBeforeReplacing) {
    TempFolder temp;
    auto files = SetFiles();
    files.insert(files.begin() + 1, {"..\\evil.txt", "outside\n"});
    const auto paths = WriteSet(temp.Path(), files);
    const Component& cab = LoadComponent("cab32");
    const fs::path out = temp.Path() / "in/out";
    fs::create_directories(out);
    WriteFile(out / "readme.txt", "old\n");

    ScriptedHost host;
    host.overwriteAnswers = {TARRABEL_ANSWER_NO};
    std::string output;
    EXPECT_EQ(cab.Run("-x " + Quoted(paths[0]) + " " + Quoted(out.string() + "/"), host.Owner(), &output),
              TARRABEL_ERROR_UNSAFE)
        << output;
    EXPECT_NE(output.find("evil.txt"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(temp.Path() / "in/evil.txt"));
    EXPECT_EQ(host.overwriteQuestions.size(), 1u);
    EXPECT_EQ(ReadFile(out / "readme.txt"), "old\n");
    EXPECT_EQ(fs::file_size(out / "data/big.bin"), 300000u);
    EXPECT_FALSE(host.progress.empty());
}

TEST(CabinetSet, CancellingInTheMiddleLeavesNoPartOfTheFile) {
    TempFolder temp;
    auto files = SetFiles();
    files[1].data = RandomBytes(3 << 20);  // several progress steps
    const auto paths = WriteSet(temp.Path(), files);
    const fs::path out = temp.Path() / "out";
    ScriptedHost host;
    host.cancelProgressAtCall = 3;
    std::string output;
    EXPECT_EQ(LoadComponent("cab32").Run(ExtractCommand("cab32", paths[0], out.string()), host.Owner(), &output),
              TARRABEL_ERROR_CANCELLED)
        << output;
    EXPECT_FALSE(fs::exists(out / "data/big.bin"));
    EXPECT_TRUE(TemporaryLeftovers(out).empty());
    for (const auto& [done, total, name] : host.progress) EXPECT_LE(done, total);
}

// A volume that starts a file of its own after one whose last file was whole: the
// listing, the count and the extraction all go on into it.
TEST(RarVolumes, AVolumeStartingAFileOfItsOwnIsReadOn) {
    TempFolder temp;
    const auto volumes = MakeStoredRarVolumes(
        {{"first.bin", RandomBytes(100000)}, {"second.txt", "second\n"}, {"third.bin", RandomBytes(150000)}}, 100000,
        true);
    ASSERT_EQ(volumes.size(), 3u);
    for (size_t i = 0; i < volumes.size(); ++i)
        WriteFile(temp.Path() / ("r.part" + std::to_string(i + 1) + ".rar"), volumes[i]);
    const std::string first = (temp.Path() / "r.part1.rar").string();
    const Component& rar = LoadComponent("unrar32");
    EXPECT_EQ(rar.getFileCount(first.c_str()), 3);
    void* handle = rar.openArchive(nullptr, first.c_str(), 0);
    ASSERT_NE(handle, nullptr);
    std::vector<std::string> names;
    IndividualInfo info{};
    for (int r = rar.findFirst(handle, "*", &info); r == 0; r = rar.findNext(handle, &info)) names.push_back(info.szFileName);
    rar.closeArchive(handle);
    EXPECT_EQ(names, (std::vector<std::string>{"first.bin", "second.txt", "third.bin"}));
    std::string output;
    const fs::path out = temp.Path() / "out";
    EXPECT_EQ(rar.Run(ExtractCommand("unrar32", first, out.string()), nullptr, &output), 0) << output;
    EXPECT_EQ(ReadFile(out / "second.txt"), "second\n");
    EXPECT_EQ(ReadFile(out / "third.bin"), RandomBytes(150000));
}

}  // namespace
}  // namespace tarrabel::testing
