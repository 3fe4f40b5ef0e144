// Every back end gets exactly the command its switches ask for.
#include <gtest/gtest.h>

#include "extract/ExtractAll.h"
#include "extract/ExtractFixture.h"

using namespace tarrabel;
using tarrabel::testing::ExtractFixture;

namespace {

// A setting key with the text stored for it before the archive is listed.
struct Setting {
    SettingKey key;
    const char* value;
};

// One back-end row. flat and confirm become the GeneralDirectory and OverWrite settings. {A} and
// {D} in expected stand for the archive path and the work folder.
struct CommandCase {
    const char* archive;
    std::vector<Lib> libs;       // components present
    const char* program;         // external program present, or ""
    std::vector<Setting> settings;
    bool flat;
    bool confirm;
    const char* prefix;          // recorder prefix; "program" for external programs, "ACE" for UNACEV2
    const char* expected;        // command text; for programs the arguments joined by "|"
};

const std::vector<CommandCase>& Cases() {
    using K = Setting;
    // Built on first use and kept for the whole run; the rows are only read.
    static const std::vector<CommandCase> cases = {
        {"a.lzh", {Lib::Unlha}, "", {}, false, false, "Unlha", "x -c1 -m1 -y1 -jf0 \"{A}\" \"{D}/\""},
        {"a.lzh", {Lib::Unlha}, "", {}, true, true, "Unlha", "e -c0 -m0 -jf0 \"{A}\" \"{D}/\""},
        {"a.zip", {Lib::UnZip}, "", {}, false, false, "UnZip", "-x -o -s -V -i -C -qq \"{A}\" \"{D}/\""},
        {"a.zip", {Lib::UnZip}, "", {}, true, true, "UnZip", "-x -j -s -V -i -C -qq \"{A}\" \"{D}/\""},
        {"a.zip", {Lib::UnZip, Lib::SevenZip}, "", {K{keys::GeneralUse7Zip, "1"}}, false, false, "SevenZip",
         "x -y \"{A}\" \"{D}/\""},
        {"a.zip", {Lib::SevenZip}, "", {K{keys::GeneralUse7Zip, "1"}}, true, true, "SevenZip",
         "e \"{A}\" \"{D}/\""},
        {"a.cab", {Lib::Cab}, "", {}, false, false, "Cab", "-x -o \"{A}\" \"{D}/\""},
        {"a.cab", {Lib::Cab}, "", {}, true, true, "Cab", "-x -j \"{A}\" \"{D}/\""},
        {"a.gca", {Lib::UnGCA}, "", {}, false, false, "UnGCA", "e -xx1 -yx0 -sx1 \"{A}\" \"{D}/\""},
        {"a.gca", {Lib::UnGCA}, "", {}, true, true, "UnGCA", "e -xx0 -yx1 -sx1 \"{A}\" \"{D}/\""},
        {"a.rar", {Lib::Unrar}, "", {}, false, false, "Unrar", "-x -y -o \"{A}\" \"{D}/\""},
        {"a.rar", {Lib::Unrar}, "", {}, true, true, "Unrar", "-e \"{A}\" \"{D}/\""},
        {"a.7z", {Lib::SevenZip}, "", {}, false, false, "SevenZip", "x -y \"{A}\" \"{D}/\""},
        {"a.7z", {Lib::SevenZip}, "", {}, true, true, "SevenZip", "e \"{A}\" \"{D}/\""},
        {"a.yz1", {Lib::Yz1}, "", {}, false, false, "Yz1", "x -x1 -y1 \"{A}\" \"{D}/\""},
        {"a.yz1", {Lib::Yz1}, "", {}, true, true, "Yz1", "x -x0 -y2 \"{A}\" \"{D}/\""},
        {"a.yz2", {Lib::Yz2}, "", {}, false, false, "Yz2", "m -m -c -j -y -- \"{A}\" \"{D}\""},
        {"a.yz2a6", {Lib::Yz2}, "", {}, true, true, "Yz2", "m -m -c -j  -- \"{A}\" \"{D}\""},
        {"a.yz2", {}, "yz2dec", {}, false, false, "program", "yz2dec|-y|-d{D}|{A}|-j"},
        {"a.yz2", {}, "yz2dec", {}, true, true, "program", "yz2dec|-d{D}|{A}|-j"},
        {"a.arj", {Lib::Unarj}, "", {}, false, false, "Unarj", "x -y- \"{A}\" \"{D}/\""},
        {"a.arj", {Lib::Unarj}, "", {}, true, true, "Unarj", "e \"{A}\" \"{D}/\""},
        {"a.tar.gz", {Lib::Tar}, "", {}, false, false, "Tar", "-x --use-directory=1 \"{A}\" \"{D}/\""},
        {"a.tar", {Lib::Tar}, "", {}, true, true, "Tar", "-x --use-directory=0 \"{A}\" \"{D}/\""},
        {"a.bz2", {Lib::Tar}, "", {}, false, true, "Tar", "-x --use-directory=1 \"{A}\" \"{D}/\""},
        {"a.gza", {Lib::Bga}, "", {}, false, false, "Bga", "x -a -o \"{A}\" \"{D}/\""},
        {"a.bza", {Lib::Bga}, "", {}, true, true, "Bga", "x -a -j \"{A}\" \"{D}/\""},
        {"a.bel", {Lib::Unbel}, "", {}, false, false, "Unbel", " \"{A}\" \"{D}/\""},
        {"a.bel", {Lib::Unbel}, "", {}, true, true, "Unbel", " \"{A}\" \"{D}/\""},
        {"a.imp", {Lib::UnImp}, "", {}, false, false, "UnImp", "x -a -r -c0 -y \"{A}\" \"{D}/\" *"},
        {"a.imp", {Lib::UnImp}, "", {}, true, true, "UnImp", "e -a -r -c2 \"{A}\" \"{D}/\" *"},
        {"a.kty", {Lib::Kty}, "", {}, false, false, "Kty", "x c3 r  \"{A}\" \"{D}/\""},
        {"a.kty", {Lib::Kty}, "", {}, true, true, "Kty", "e c0 q r \"{A}\" \"{D}/\""},
        {"a.ace", {Lib::Unace, Lib::UnAceV2}, "", {K{keys::GeneralUseUNACE32, "1"}}, false, true, "Unace",
         "x -y0 \"{A}\" \"{D}/\""},
        {"a.ace", {Lib::Unace, Lib::UnAceV2}, "", {K{keys::GeneralUseUNACE32, "1"}}, true, true, "Unace",
         "e -y0 \"{A}\" \"{D}/\""},
        // Without confirmation UNACE32 is not chosen even when asked for.
        {"a.ace", {Lib::Unace, Lib::UnAceV2}, "", {K{keys::GeneralUseUNACE32, "1"}}, false, false, "ACE",
         "{A}|*.*|{D}"},
        {"a.ace", {Lib::UnAceV2}, "", {}, true, true, "ACE", "{A}|*.*|{D}"},
        {"a.rk", {}, "rk", {}, false, false, "program", "rk|-x|-y|-O|-D{D}|{A}"},
        {"a.rk", {}, "rk", {}, true, true, "program", "rk|-e|-y|-D{D}|{A}"},
        {"a.bh", {Lib::Bh}, "", {}, false, false, "Bh", "x /o1 \"{A}\" \"{D}/\""},
        {"a.bh", {Lib::Bh}, "", {}, true, true, "Bh", "e /o2 \"{A}\" \"{D}/\""},
        {"a.pqa", {Lib::Paqar}, "", {}, false, false, "Paqar", "x -q2 -b\"{D}\" \"{A}\""},
        {"a.pqa", {Lib::Paqar}, "", {}, true, true, "Paqar", "e  -b\"{D}\" \"{A}\""},
        {"a.hki", {Lib::UnHki}, "", {}, false, false, "UnHki", "x -ga0 \"{A}\" \"{D}/\" *.*"},
        {"a.hki", {Lib::UnHki}, "", {}, true, true, "UnHki", "e -ga1 \"{A}\" \"{D}/\" *.*"},
        {"ARCHIVE.Lzh", {Lib::Unlha}, "", {}, false, false, "Unlha", "x -c1 -m1 -y1 -jf0 \"{A}\" \"{D}/\""},
        // Self-extracting files: the only present library that accepts the file decides.
        {"s.exe", {Lib::Unlha}, "", {}, false, false, "Unlha", "x -y -jf0 \"{A}\" \"{D}/\""},
        {"s.exe", {Lib::Unlha}, "", {}, true, true, "Unlha", "e -jf0 \"{A}\" \"{D}/\""},
        {"s.exe", {Lib::UnZip}, "", {}, false, false, "UnZip", "-x -o -s -V -i -C -qq \"{A}\" \"{D}/\""},
        {"s.exe", {Lib::Unrar}, "", {}, true, true, "Unrar", "-e \"{A}\" \"{D}/\""},
        {"s.exe", {Lib::SevenZip}, "", {}, false, false, "SevenZip", "x -y \"{A}\" \"{D}/\""},
        {"s.exe", {Lib::Bh}, "", {}, false, false, "Bh", "x /o1 \"{A}\" \"{D}/\""},
        {"s.exe", {Lib::Unace, Lib::UnAceV2}, "", {}, false, false, "ACE", "{A}|*.*|{D}"},
        {"s.exe", {}, "rk", {}, false, false, "program", "rk|-x|-y|-O|-D{D}|{A}"},
        // Accepted by two libraries: the later one in the detection order wins.
        {"s.exe", {Lib::Unlha, Lib::Unrar}, "", {}, false, false, "Unrar", "-x -y -o \"{A}\" \"{D}/\""},
    };
    return cases;
}

// Joins fields from index from onwards with '|'; for example {"program","rk","-x"} from 1 gives
// "rk|-x".
std::string Join(const std::vector<std::string>& fields, size_t from) {
    std::string out;
    for (size_t i = from; i < fields.size(); ++i) out += (i > from ? "|" : "") + fields[i];
    return out;
}

TEST(ExtractionCommands, EveryRowWithBothSwitchVariants) {
    for (const CommandCase& c : Cases()) {
        SCOPED_TRACE(std::string(c.archive) + " flat=" + std::to_string(c.flat) + " confirm=" +
                     std::to_string(c.confirm) + " -> " + c.prefix);
        ExtractFixture fx;
        for (Lib lib : c.libs) fx.AddComponent(lib);
        if (*c.program) fx.AddProgram(c.program);
        // The rk self-extractor row needs rk's integrity check to answer OK before rk is used for
        // the file.
        if (std::string(c.archive) == "s.exe" && std::string(c.program) == "rk")
            fx.Script({{"output", "rk", "-i", "Integrity check OK."}});
        // The comma runs both steps under the if: the stored setting and the context flag are each
        // set.
        if (std::string(c.archive).find("yz2") != std::string::npos && *c.program)
            fx.Set(keys::GeneralUseYZ2DEC, "1"), fx.context.YZ2_UseDec = true;
        // Flat only counts when the own-folder choice is not automatic: 2 never makes one.
        fx.Set(keys::ExtractNormalFileNameFolder, "2");
        // GeneralDirectory 1 asks for a flat extraction, and OverWrite 1 asks for confirmation
        // before overwriting.
        fx.Set(keys::GeneralDirectory, c.flat ? "1" : "0");
        fx.Set(keys::ExtractNormalOverWrite, c.confirm ? "1" : "0");
        for (const Setting& s : c.settings) fx.Set(s.key, s.value);
        std::string archive = fx.List(c.archive);

        // Exactly one archive is listed and must count as extracted.
        EXPECT_EQ(ExtractAll(fx.context, fx.request.archives, fx.request.profile, false, ""), 1);
        std::vector<std::string> commands;
        for (const auto& f : fx.Log()) {
            // The rk integrity check started with "-i" is left out, so only the extraction run is
            // compared.
            if (std::string(c.prefix) == "program" && f.size() > 2 && f[0] == "program" && f[2] != "-i")
                commands.push_back(Join(f, 1));
            else if (std::string(c.prefix) == "ACE" && f.size() > 1 && f[0] == "ACE" && f[1] == "ACEExtract")
                commands.push_back(Join(f, 2));
            else if (f.size() > 2 && f[0] == c.prefix && f[1] == "command")
                commands.push_back(f[2]);
        }
        // Exactly one command, so no back end ran twice or ran as a fallback.
        EXPECT_EQ(commands, std::vector<std::string>{fx.Expand(c.expected, archive)});
    }
}

// An archive expected to be skipped, with its components, settings and the one message expected.
struct SkipCase {
    const char* name;
    const char* archive;
    std::vector<Lib> libs;
    std::vector<Setting> settings;
    const char* message;  // "" when skipped silently
};

// Archives that are skipped: nothing runs, nothing is counted, no folder is made.
TEST(ExtractionCommands, SkipRules) {
    // Most skips are silent. Only an unsupported type or a missing extension is reported, and
    // ErrorSkip silences even that.
    const SkipCase cases[] = {
        {"no component", "a.lzh", {}, {}, ""},
        {"zip goes to the missing 7-zip32", "a.zip", {Lib::UnZip}, {{keys::GeneralUse7Zip, "1"}}, ""},
        {"UNACE32 asked for, confirm on, one ACE library missing", "a.ace", {Lib::UnAceV2},
         {{keys::GeneralUseUNACE32, "1"}, {keys::ExtractNormalOverWrite, "1"}}, ""},
        {"yz2dec asked for but missing", "a.yz2", {Lib::Yz2}, {{keys::GeneralUseYZ2DEC, "1"}}, ""},
        {"self-extractor of a type not extracted", "s.exe", {Lib::Tar}, {}, ""},
        {"self-extractor nobody accepts", "s.exe", {}, {}, ""},
        {"unsupported type", "notes.xyz", {Lib::Unlha}, {}, "対応していない形式のファイルです"},
        {"no extension", "readme", {Lib::Unlha}, {}, "対応していない形式のファイルです"},
        {"unsupported type, errors skipped", "notes.xyz", {}, {{keys::GeneralErrorSkip, "1"}}, ""},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExtractFixture fx;
        for (Lib lib : c.libs) fx.AddComponent(lib);
        for (const Setting& s : c.settings) fx.Set(s.key, s.value);
        // Mirrors the YZ2DEC setting onto the context flag, as the command table does for its yz2
        // rows.
        if (fx.context.settings().Flag(keys::GeneralUseYZ2DEC)) fx.context.YZ2_UseDec = true;
        fx.List(c.archive);
        EXPECT_EQ(ExtractAll(fx.context, fx.request.archives, fx.request.profile, false, ""), 0);
        // No recorded call may be a command; probing calls are allowed.
        for (const auto& f : fx.Log()) EXPECT_NE(f.size() > 1 ? f[1] : "", "command");
        if (*c.message)
            EXPECT_EQ(fx.ui.MessageTexts(), std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(fx.ui.messages.empty());
        // The automatic own-folder choice made no folder for it.
        std::string stem = std::string(c.archive).substr(0, std::string(c.archive).find('.'));
        EXPECT_FALSE(std::filesystem::exists(fx.work + "/" + stem + "/")) << stem;
        // Skipped archives are still taken off the list handed to ExtractAll.
        EXPECT_TRUE(fx.request.archives.empty());
    }
}

}  // namespace
