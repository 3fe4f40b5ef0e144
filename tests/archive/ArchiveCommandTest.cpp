// Every type gets exactly the command its options ask for, each file alone and all in
// one, through the recording component.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/ArchiveFixture.h"
#include "archive/ListFiles.h"
#include "config/TextEncoding.h"

using namespace tarrabel;
using tarrabel::testing::ArchiveFixture;

namespace {

// One stored option, given to the fixture through fx.Set before the archive type is chosen and the
// file is listed.
struct Setting {
    SettingKey key;
    const char* value;
};

// One row of either table: the components and program to install, the options to store, and the
// single command that must be recorded. In the all-in-one table the file field is left empty and
// is never read, because that test lists its own two files.
struct CommandCase {
    const char* type;            // as cmbArcType shows it
    std::vector<Lib> libs;       // components present
    // The test reads only the first character: an empty string means no program is added, and any
    // other text is passed to fx.AddProgram as the program's name.
    const char* program;         // program present, or ""
    std::vector<Setting> settings;
    const char* file;            // the listed file
    // When true, the run gets fx.target as its destination. When false it gets an empty string,
    // and the expected command uses {D} instead of {T}.
    bool toTarget;               // into the fixed folder {T}
    // Selects which recorder fx.Commands reads, so a row fails if its command was recorded under
    // the wrong component.
    const char* prefix;          // recorder prefix, or "program"
    // Before the comparison, fx.ExpandPaths rewrites this text against the listed file's path.
    // Program commands keep one element per argument, so "rk|-c|-r0" stands for the name rk
    // followed by the arguments -c and -r0.
    const char* expected;        // command; for programs the name and arguments joined by "|"
};

// The table is a function-local static, built once on first call and returned by reference.
// Several rows store a value that the switch table does not know, and they expect the switch to
// come out empty, leaving two blanks: LZH with lh2 gives "a -je16384  ..." where the default gives
// "a -je16384 -jm2 ...". The Auto row expects -jma, while lowercase auto gives an empty switch, so
// the table holds case-sensitive matching to its expected output.
const std::vector<CommandCase>& EachFileCases() {
    using K = Setting;
    static const std::vector<CommandCase> cases = {
        // LZH: every method of the switch table, one value outside it, the Huffman buffer.
        {"LZH", {Lib::Unlha}, "", {}, "report.txt", false, "Unlha", "a -je16384 -jm2 \"{D}/report.lzh\" \"{S}\""},
        {"LZH", {Lib::Unlha}, "", {K{keys::LzhArchiveLevel, "lh0"}}, "report.txt", false, "Unlha",
         "a -je16384 -jm0 \"{D}/report.lzh\" \"{S}\""},
        {"LZH", {Lib::Unlha}, "", {K{keys::LzhArchiveLevel, "lh1"}}, "report.txt", false, "Unlha",
         "a -je16384 -jm1 \"{D}/report.lzh\" \"{S}\""},
        {"LZH", {Lib::Unlha}, "", {K{keys::LzhArchiveLevel, "lh6"}}, "report.txt", false, "Unlha",
         "a -je16384 -jm3 \"{D}/report.lzh\" \"{S}\""},
        {"LZH", {Lib::Unlha}, "", {K{keys::LzhArchiveLevel, "lh7"}}, "report.txt", false, "Unlha",
         "a -je16384 -jm4 \"{D}/report.lzh\" \"{S}\""},
        {"LZH", {Lib::Unlha}, "", {K{keys::LzhArchiveLevel, "Auto"}, K{keys::LzhHuffmanBufferSize, "8192"}},
         "report.txt", false, "Unlha", "a -je8192 -jma \"{D}/report.lzh\" \"{S}\""},
        {"LZH", {Lib::Unlha}, "", {K{keys::LzhArchiveLevel, "lh2"}}, "report.txt", false, "Unlha",
         "a -je16384  \"{D}/report.lzh\" \"{S}\""},
        {"LZH", {Lib::Unlha}, "", {K{keys::LzhArchiveLevel, "auto"}}, "report.txt", false, "Unlha",
         "a -je16384  \"{D}/report.lzh\" \"{S}\""},
        // ZIP through the ZIP libraries, and through 7-zip32 when asked.
        {"ZIP", {Lib::Zip}, "", {}, "report.txt", false, "Zip", "-r -j -6 \"{D}/report.zip\" \"{S}\""},
        {"ZIP", {Lib::Zip}, "", {K{keys::ZipArchiveLevel, "9"}}, "report.txt", true, "Zip",
         "-r -j -9 \"{T}/report.zip\" \"{S}\""},
        {"ZIP", {Lib::Zip, Lib::SevenZip}, "", {K{keys::GeneralArcUse7Zip, "1"}}, "report.txt", false, "SevenZip",
         "a -tzip \"{D}/report.zip\" \"{D}/\" \"report.txt\" -mx=5 -mm=Deflate -mfb=32 -mpass=1"},
        {"ZIP", {Lib::SevenZip}, "",
         {K{keys::GeneralArcUse7Zip, "1"}, K{keys::ZipArchiveLevel7z, "9"}, K{keys::ZipArchiveMethod7z, "BZip2"},
          K{keys::ZipDeflateMem7z, "64"}, K{keys::ZipDeflatePass7z, "3"}},
         "report.txt", true, "SevenZip",
         "a -tzip \"{T}/report.zip\" \"{D}/\" \"report.txt\" -mx=9 -mm=BZip2 -mfb=64 -mpass=3"},
        // CAB: the switch table, LZX with its level, a value outside the table.
        {"CAB", {Lib::Cab}, "", {}, "report.txt", false, "Cab", "-a -mz \"{D}/report.cab\" \"{D}/\"report.txt"},
        {"CAB", {Lib::Cab}, "", {K{keys::CabArchiveType, "LZX"}}, "report.txt", false, "Cab",
         "-a -ml:15 \"{D}/report.cab\" \"{D}/\"report.txt"},
        {"CAB", {Lib::Cab}, "", {K{keys::CabArchiveType, "LZX"}, K{keys::CabLZXArchiveLevel, "21"}}, "report.txt",
         false, "Cab", "-a -ml:21 \"{D}/report.cab\" \"{D}/\"report.txt"},
        {"CAB", {Lib::Cab}, "", {K{keys::CabArchiveType, "NoCompress"}, K{keys::CabLZXArchiveLevel, "21"}},
         "report.txt", false, "Cab", "-a -ms \"{D}/report.cab\" \"{D}/\"report.txt"},
        {"CAB", {Lib::Cab}, "", {K{keys::CabArchiveType, "Quantum"}}, "report.txt", false, "Cab",
         "-a  \"{D}/report.cab\" \"{D}/\"report.txt"},
        // 7z: defaults with nothing stored, then every flag off; only 1 means on.
        {"7Z", {Lib::SevenZip}, "", {}, "report.txt", false, "SevenZip",
         "a -t7z \"{D}/report.7z\" \"{D}/\" \"report.txt\" -mx=5 -ms=on -mf=on -mhc=on -mhcf=on"},
        {"7Z", {Lib::SevenZip}, "",
         {K{keys::SevenZArchiveLevel, "9"}, K{keys::SevenZSolidMode, "0"}, K{keys::SevenZFilter, "2"},
          K{keys::SevenZHeaderComp, "0"}, K{keys::SevenZCompleteHeaderComp, "0"}},
         "report.txt", true, "SevenZip",
         "a -t7z \"{T}/report.7z\" \"{D}/\" \"report.txt\" -mx=9 -ms=off -mf=off -mhc=off -mhcf=off"},
        {"YZ1", {Lib::Yz1}, "", {}, "report.txt", false, "Yz1", "c -x0 \"{D}/report.yz1\" \"{S}\""},
        // tar and its compressed forms: the folder quoted, the name bare.
        {"TAR", {Lib::Tar}, "", {}, "report.txt", false, "Tar", "-c --use-directory=0 \"{D}/report.tar\" \"{D}/\"report.txt"},
        {"GZ", {Lib::Tar}, "", {}, "report.txt", true, "Tar", "-c --use-directory=0 -z6 \"{T}/report.gz\" \"{D}/\"report.txt"},
        {"GZ", {Lib::Tar}, "", {K{keys::GzArchiveLevel, "1"}}, "report.txt", false, "Tar",
         "-c --use-directory=0 -z1 \"{D}/report.gz\" \"{D}/\"report.txt"},
        {"BZ2", {Lib::Tar}, "", {}, "report.txt", false, "Tar", "-c --use-directory=0 -B9 \"{D}/report.bz2\" \"{D}/\"report.txt"},
        {"BZ2", {Lib::Tar}, "", {K{keys::Bz2ArchiveLevel, "3"}}, "report.txt", false, "Tar",
         "-c --use-directory=0 -B3 \"{D}/report.bz2\" \"{D}/\"report.txt"},
        {"BZA", {Lib::Bga}, "", {}, "report.txt", false, "Bga", "a -a -m1 -l9 \"{D}/report.bza\" \"{D}/\"report.txt"},
        {"GZA", {Lib::Bga}, "", {K{keys::GzaArchiveLevel, "4"}}, "report.txt", false, "Bga",
         "a -a -m2 -l4 \"{D}/report.gza\" \"{D}/\"report.txt"},
        // yz2: the encoder writes next to the source, even with a fixed destination.
        {"YZ2", {}, "yz2enc", {}, "report.txt", true, "program", "yz2enc|--buffer-size8|-d{D}|{S}"},
        {"YZ2", {}, "yz2enc", {K{keys::Yz2PPM, "1"}, K{keys::Yz2BufferSize, "16"}}, "report.txt", false, "program",
         "yz2enc|--buffer-size16|--ppm-mode-on|-d{D}|{S}"},
        {"YZ2", {}, "yz2enc", {K{keys::Yz2PPM, "2"}}, "report.txt", false, "program", "yz2enc|--buffer-size8|-d{D}|{S}"},
        {"RK", {}, "rk", {}, "report.txt", false, "program", "rk|-c|-r0|-mn1|-mwn|{D}/report.rk|{S}"},
        {"RK", {}, "rk", {K{keys::RkArchiveLevel, "mx3"}, K{keys::RkWAVArchiveLevel, "mwx"}}, "report.txt", true,
         "program", "rk|-c|-r0|-mx3|-mwx|{T}/report.rk|{S}"},
        // BH: every level of the switch table.
        {"BH", {Lib::Bh}, "", {}, "report.txt", false, "Bh", "a /d0 /dn \"{D}/report.bh\" \"{S}\""},
        {"BH", {Lib::Bh}, "", {K{keys::BhArchiveLevel, "store"}}, "report.txt", false, "Bh", "a /d0 /s \"{D}/report.bh\" \"{S}\""},
        {"BH", {Lib::Bh}, "", {K{keys::BhArchiveLevel, "fuse"}}, "report.txt", false, "Bh", "a /d0 /mf \"{D}/report.bh\" \"{S}\""},
        {"BH", {Lib::Bh}, "", {K{keys::BhArchiveLevel, "deflate/superfast"}}, "report.txt", false, "Bh",
         "a /d0 /ds \"{D}/report.bh\" \"{S}\""},
        {"BH", {Lib::Bh}, "", {K{keys::BhArchiveLevel, "deflate/fast"}}, "report.txt", false, "Bh",
         "a /d0 /df \"{D}/report.bh\" \"{S}\""},
        {"BH", {Lib::Bh}, "", {K{keys::BhArchiveLevel, "deflate/extra"}}, "report.txt", false, "Bh",
         "a /d0 /mdx \"{D}/report.bh\" \"{S}\""},
        {"PQA", {Lib::Paqar}, "", {}, "report.txt", false, "Paqar", "a -q0 -m2 -b\"{D}\" \"{D}/report.pqa\" \"{S}\""},
        {"PQA", {Lib::Paqar}, "", {K{keys::PaqarArchiveLevel, "9"}}, "report.txt", true, "Paqar",
         "a -q0 -m9 -b\"{D}\" \"{T}/report.pqa\" \"{S}\""},
        // Names: two dots, none, only a leading one, Japanese with a blank.
        {"LZH", {Lib::Unlha}, "", {}, "a.b.txt", false, "Unlha", "a -je16384 -jm2 \"{D}/a.b.lzh\" \"{S}\""},
        {"LZH", {Lib::Unlha}, "", {}, "README", false, "Unlha", "a -je16384 -jm2 \"{D}/README.lzh\" \"{S}\""},
        {"TAR", {Lib::Tar}, "", {}, ".profile", false, "Tar",
         "-c --use-directory=0 \"{D}/.profile.tar\" \"{D}/\".profile"},
        // A blank in the bare name would split it: it is quoted too, so it stays one word.
        {"CAB", {Lib::Cab}, "", {}, "報告 書.txt", false, "Cab", "-a -mz \"{D}/報告 書.cab\" \"{D}/\"\"報告 書.txt\""},
        {"TAR", {Lib::Tar}, "", {}, "a  b.txt", true, "Tar", "-c --use-directory=0 \"{T}/a  b.tar\" \"{D}/\"\"a  b.txt\""},
        {"7Z", {Lib::SevenZip}, "", {}, "報告 書.txt", true, "SevenZip",
         "a -t7z \"{T}/報告 書.7z\" \"{D}/\" \"報告 書.txt\" -mx=5 -ms=on -mf=on -mhc=on -mhcf=on"},
    };
    return cases;
}

// Each row runs in its own fixture, so components, settings and the recorded commands never carry
// over from one row to the next. A row passes only if one archive is reported, with no failures
// and no UI messages, and exactly one command is recorded under the row's prefix.
TEST(ArchiveEachFileCommands, EveryTypeAndSwitch) {
    for (const CommandCase& c : EachFileCases()) {
        // The loop runs every row inside one test, so the trace attaches the row's type, file and
        // expected command to any failure reported in this iteration.
        SCOPED_TRACE(std::string(c.type) + " " + c.file + " -> " + c.expected);
        ArchiveFixture fx;
        for (Lib lib : c.libs) fx.AddComponent(lib);
        fx.context.presence.IsZip32 = true;  // the pair's second half, wherever Zip32J is present
        // Rows that name a program install it here. The yz2 and rk rows rely on it, and they list
        // no components.
        if (*c.program) fx.AddProgram(c.program);
        // The settings are stored before the type is chosen and the file is listed, so they are in
        // place when the command is built.
        for (const Setting& s : c.settings) fx.Set(s.key, s.value);
        fx.Type(c.type);
        // The returned path is the one fx.ExpandPaths uses below to fill in the expected command.
        std::string source = fx.List(c.file);

        // An empty string asks for no fixed destination. The yz2 rows pass fx.target yet still
        // expect -d{D}, which is the one place where toTarget leaves the command unchanged.
        ArchivingOutcome result = fx.Each(c.toTarget ? fx.target : "");
        EXPECT_EQ(result.created, 1);
        EXPECT_TRUE(result.failures.empty());
        // Comparing against a one-element vector also fails if a second command was recorded, or
        // if the command went to another component's recorder.
        EXPECT_EQ(fx.Commands(c.prefix), std::vector<std::string>{fx.ExpandPaths(c.expected, source)});
        EXPECT_TRUE(fx.ui.messages.empty());
    }
}

// The second list is built like the first, once, and returned by reference. Every row hands the
// files over as a list file under {P}: most read addlist.tmp, and the rk and bh rows read
// addlist2.tmp. The 7z row expects its archive path unquoted, unlike every other library row. Both
// ZIP rows expect the ZIP libraries' command, even the one that stores GeneralArcUse7Zip as 1 and
// installs 7-zip32.
const std::vector<CommandCase>& AllInOneCases() {
    using K = Setting;
    // Files a.txt and b.txt, the name "pack"; {P} is the program folder.
    static const std::vector<CommandCase> cases = {
        {"LZH", {Lib::Unlha}, "", {}, "", false, "Unlha", "a -je16384 -jm2 \"{D}/pack.lzh\" \"@{P}addlist.tmp\""},
        {"LZH", {Lib::Unlha}, "", {K{keys::LzhArchiveLevel, "lh7"}, K{keys::LzhHuffmanBufferSize, "4096"}}, "", true,
         "Unlha", "a -je4096 -jm4 \"{T}/pack.lzh\" \"@{P}addlist.tmp\""},
        {"ZIP", {Lib::Zip}, "", {}, "", false, "Zip", "-u -S -D -6 \"{D}/pack.zip\" \"@{P}addlist.tmp\""},
        // Several files always go through the ZIP libraries.
        {"ZIP", {Lib::Zip, Lib::SevenZip}, "", {K{keys::GeneralArcUse7Zip, "1"}, K{keys::ZipArchiveLevel, "0"}}, "",
         false, "Zip", "-u -S -D -0 \"{D}/pack.zip\" \"@{P}addlist.tmp\""},
        {"CAB", {Lib::Cab}, "", {}, "", false, "Cab", "-a -j -mz \"{D}/pack.cab\" \"@{P}addlist.tmp\""},
        {"CAB", {Lib::Cab}, "", {K{keys::CabArchiveType, "LZX"}, K{keys::CabLZXArchiveLevel, "18"}}, "", false, "Cab",
         "-a -j -ml:18 \"{D}/pack.cab\" \"@{P}addlist.tmp\""},
        {"7Z", {Lib::SevenZip}, "", {}, "", false, "SevenZip",
         "a -t7z {D}/pack.7z \"@{P}addlist.tmp\" -mx=5 -ms=on -mf=on -mhc=on -mhcf=on"},
        {"YZ1", {Lib::Yz1}, "", {}, "", false, "Yz1", "c -x0 \"{D}/pack.yz1\" \"@{P}addlist.tmp\""},
        {"TAR", {Lib::Tar}, "", {}, "", false, "Tar", "-c --use-directory=0 \"{D}/pack.tar\" \"@{P}addlist.tmp\""},
        {"GZ", {Lib::Tar}, "", {K{keys::GzArchiveLevel, "9"}}, "", false, "Tar",
         "-c --use-directory=0 -z9 \"{D}/pack.gz\" \"@{P}addlist.tmp\""},
        {"BZ2", {Lib::Tar}, "", {}, "", true, "Tar", "-c --use-directory=0 -B9 \"{T}/pack.bz2\" \"@{P}addlist.tmp\""},
        // BGA: no method switch here, the section named after the type.
        {"BZA", {Lib::Bga}, "", {K{keys::BzaArchiveLevel, "5"}}, "", false, "Bga", "a -a -l5 \"{D}/pack.bza\" \"@{P}addlist.tmp\""},
        {"GZA", {Lib::Bga}, "", {K{keys::GzaArchiveLevel, "6"}}, "", false, "Bga", "a -a -l6 \"{D}/pack.gza\" \"@{P}addlist.tmp\""},
        // rk and bh read the second list.
        {"RK", {}, "rk", {}, "", false, "program", "rk|-a|-p0|-mn1|-mwn|{D}/pack.rk|@{P}addlist2.tmp"},
        {"BH", {Lib::Bh}, "", {K{keys::BhArchiveLevel, "deflate/fast"}}, "", false, "Bh",
         "a /d0 /df \"{D}/pack.bh\" \"@{P}addlist2.tmp\""},
    };
    return cases;
}

// The steps match the per-file test, except that two files are listed and a single call archives
// them together under the name pack.
TEST(ArchiveAllInOneCommands, EveryTypeAndSwitch) {
    for (const CommandCase& c : AllInOneCases()) {
        SCOPED_TRACE(std::string(c.type) + " -> " + c.expected);
        ArchiveFixture fx;
        for (Lib lib : c.libs) fx.AddComponent(lib);
        // This is set as in the per-file test, so the ZIP rows find the second half of the pair
        // present.
        fx.context.presence.IsZip32 = true;
        if (*c.program) fx.AddProgram(c.program);
        for (const Setting& s : c.settings) fx.Set(s.key, s.value);
        fx.Type(c.type);
        // Only the first file's path is kept, because the expected commands are expanded against
        // it. The second file's path is not needed for the comparison.
        std::string first = fx.List("a.txt");
        fx.List("b.txt");
        // The recording component makes nothing: the archive it would have made is put in place.
        std::string archive = (c.toTarget ? fx.target : fx.work) + "/pack." + AsciiLower(c.type);
        // The temporary stream writes and closes the file by the end of this statement, so the
        // archive exists before AllInOne runs.
        std::ofstream(archive) << "made";

        // The archive name is given without an extension. The commands in the table show it with
        // the type's extension added, as pack.lzh or pack.tar.
        ArchivingOutcome result = fx.AllInOne("pack", c.toTarget ? fx.target : "");
        // With two files listed, the outcome must report a count of 2, where the per-file rows
        // expect 1.
        EXPECT_EQ(result.created, 2);
        EXPECT_EQ(fx.Commands(c.prefix), std::vector<std::string>{fx.ExpandPaths(c.expected, first)});
        // The outcome's file list must hold exactly the archive placed above, and nothing else.
        EXPECT_EQ(fx.archiving.files, std::vector<std::string>{archive});
    }
}

}  // namespace
