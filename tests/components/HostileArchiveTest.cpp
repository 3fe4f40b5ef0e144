// Damaged and hostile archives built byte by byte: a failure is never counted as
// success, nothing vanishes unsaid, a lying header cannot fill the disk, deep or
// strange names are written safely and distinctly.
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <tuple>
#include <thread>

#include "ComponentTestSupport.h"
#include "support/LittleEndianBytes.h"

namespace tarrabel::testing {
namespace {

namespace fs = std::filesystem;

std::string Hashed(const std::string& content) { return std::to_string(content.size()) + " " + Sha256Hex(content); }

void PutVarInt(std::string& out, uint64_t v) {
    do {
        unsigned char b = v & 0x7F;
        v >>= 7;
        out += static_cast<char>(v ? b | 0x80 : b);
    } while (v);
}
// A ZIP laid out by hand, so its headers can say what libarchive's writer never would.
struct ZipMember {
    std::string name;  // stored bytes
    std::string data;  // uncompressed
    bool deflate = false;
    uint16_t flags = 0;              // general purpose bits (1: encrypted, 8: data descriptor, 64: strong encryption)
    int64_t declaredSize = -1;       // uncompressed size the headers give; -1 the real one
    uint32_t unixMode = 0100644;     // high half of the external attributes
    std::optional<uint16_t> method;  // in both headers, where neither stored nor deflated
    // Where the local header says otherwise than the central directory.
    std::optional<std::string> localName;
    std::optional<uint16_t> localFlags, localMethod;
    std::optional<uint32_t> localPackedSize, localSize;
    std::optional<uint32_t> centralCrc;  // the central directory's CRC-32 where it lies
};

std::string BuildZip(const std::vector<ZipMember>& members) {
    std::string file, directory;
    for (const ZipMember& m : members) {
        std::string packed = m.deflate ? RawDeflate(m.data) : m.data;
        uint32_t size = m.declaredSize >= 0 ? static_cast<uint32_t>(m.declaredSize) : static_cast<uint32_t>(m.data.size());
        auto common = [&](std::string& out, bool local) {
            const std::string& name = local && m.localName ? *m.localName : m.name;
            PutLe16(out, local && m.localFlags ? *m.localFlags : m.flags);
            PutLe16(out, local && m.localMethod ? *m.localMethod : m.method ? *m.method : m.deflate ? 8 : 0);
            PutLe16(out, 0);       // time
            PutLe16(out, 0x5A21);  // date
            PutLe32(out, !local && m.centralCrc ? *m.centralCrc : Crc32(m.data));
            PutLe32(out, local && m.localPackedSize ? *m.localPackedSize : static_cast<uint32_t>(packed.size()));
            PutLe32(out, local && m.localSize ? *m.localSize : size);
            PutLe16(out, static_cast<uint32_t>(name.size()));
            PutLe16(out, 0);  // extra field
        };
        uint32_t offset = static_cast<uint32_t>(file.size());
        PutLe32(file, 0x04034b50);
        PutLe16(file, 20);
        common(file, true);
        file += (m.localName ? *m.localName : m.name) + packed;
        PutLe32(directory, 0x02014b50);
        PutLe16(directory, (3 << 8) | 20);  // made on Unix
        PutLe16(directory, 20);
        common(directory, false);
        PutLe16(directory, 0);  // comment
        PutLe16(directory, 0);  // disk
        PutLe16(directory, 0);  // internal attributes
        PutLe32(directory, m.unixMode << 16);
        PutLe32(directory, offset);
        directory += m.name;
    }
    std::string end;
    PutLe32(end, 0x06054b50);
    PutLe32(end, 0);
    PutLe16(end, static_cast<uint32_t>(members.size()));
    PutLe16(end, static_cast<uint32_t>(members.size()));
    PutLe32(end, static_cast<uint32_t>(directory.size()));
    PutLe32(end, static_cast<uint32_t>(file.size()));
    PutLe16(end, 0);
    return file + directory + end;
}

// RAR 4 and RAR 5 archives of one file stored without compression, with the CRC-32 given.
std::string BuildStoredRar4(const std::string& name, const std::string& data, uint32_t crc) {
    auto block = [](std::string body) {  // body from the type byte on
        std::string out;
        PutLe16(out, Crc32(body) & 0xFFFF);
        return out + body;
    };
    std::string main;
    main += '\x73';
    PutLe16(main, 0);
    PutLe16(main, 13);
    PutLe16(main, 0);
    PutLe32(main, 0);
    std::string header;
    header += '\x74';
    PutLe16(header, 0x8000);
    PutLe16(header, static_cast<uint32_t>(32 + name.size()));
    PutLe32(header, static_cast<uint32_t>(data.size()));
    PutLe32(header, static_cast<uint32_t>(data.size()));
    header += '\x02';  // written on Windows
    PutLe32(header, crc);
    PutLe32(header, 0x5A210000);
    header += '\x1d';  // version 2.9 to extract
    header += '\x30';  // stored
    PutLe16(header, static_cast<uint32_t>(name.size()));
    PutLe32(header, 0x20);
    header += name;
    std::string end;
    end += '\x7b';
    PutLe16(end, 0x4000);
    PutLe16(end, 7);
    return std::string("Rar!\x1a\x07\x00", 7) + block(main) + block(header) + data + block(end);
}

// `unixMode`: written on Unix with this mode; 0: written on Windows as an archive-bit file.
std::string BuildStoredRar5(const std::string& name, const std::string& data, uint32_t crc, uint32_t unixMode = 0) {
    auto block = [](const std::string& fields) {  // fields from the type on
        std::string sized;
        PutVarInt(sized, fields.size());
        sized += fields;
        std::string out;
        PutLe32(out, Crc32(sized));
        return out + sized;
    };
    const std::string main("\x01\x00\x00", 3);  // main header, no flags, no archive flags
    std::string file;
    PutVarInt(file, 2);            // file header
    PutVarInt(file, 0x02);         // a data area follows
    PutVarInt(file, data.size());  // its size
    PutVarInt(file, 0x04);         // the CRC-32 is present
    PutVarInt(file, data.size());
    PutVarInt(file, unixMode ? unixMode : 0x20);  // attributes
    PutLe32(file, crc);
    PutVarInt(file, 0);                // stored
    PutVarInt(file, unixMode ? 1 : 0);  // written on Unix or Windows
    PutVarInt(file, name.size());
    file += name;
    std::string end = std::string("\x05\x00\x00", 3);
    return std::string("Rar!\x1a\x07\x01\x00", 8) + block(main) + block(file) + data + block(end);
}

std::string FlipByte(std::string bytes, long position) {
    size_t at = position < 0 ? bytes.size() + position : static_cast<size_t>(position);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
}

std::string SomeText(size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    text.resize(size);
    return text;
}

// Runs `body` in a child process with resource limits; true when it exits 0.
bool InChildWithLimits(const std::vector<std::pair<int, rlim_t>>& limits, const std::function<bool()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the size limit fails instead of killing
        for (const auto& [resource, value] : limits) {
            struct rlimit limit = {value, value};
            setrlimit(resource, &limit);
        }
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every checksum the format carries is checked: one damaged byte fails the archive.
TEST(Checksums, DamageFailsTheArchive) {
    const std::string text = SomeText(300000);
    TempFolder temp;
    auto written = [&](const std::string& name, const std::string& format, const std::string& filter) {
        fs::path path = temp.Path() / name;
        std::vector<TestEntry> entries = {{"data.txt", 'f', text}};
        if (format != "raw") entries.push_back({"more.txt", 'f', "small"});
        WriteTestArchive(path, format, filter, entries);
        return ReadFile(path);
    };
    const std::string gz = written("plain.gz", "raw", "gzip");
    const std::string tgz = written("plain.tgz", "ustar", "gzip");
    const std::string tbz = written("plain.tbz", "ustar", "bzip2");
    const std::string txz = written("plain.txz", "ustar", "xz");
    const std::string sevenZip = written("plain.7z", "7zip", "");
    const std::string zip = BuildZip({{"data.txt", text, true}, {"stored.txt", "stored data", false}});
    struct Case {
        const char* name;
        const char* component;
        const char* file;
        std::string bytes;
        int result;
    };
    const std::vector<Case> cases = {
        {"gzip intact", "tar32", "a.gz", gz, 0},
        {"gzip CRC-32", "tar32", "a.gz", FlipByte(gz, -8), TARRABEL_ERROR_DAMAGED},
        {"gzip size", "tar32", "a.gz", FlipByte(gz, -2), TARRABEL_ERROR_DAMAGED},
        {"tgz intact", "tar32", "a.tgz", tgz, 0},
        // The trailer lies past the tar end marker: read to the real end of the stream.
        {"tgz CRC-32", "tar32", "a.tgz", FlipByte(tgz, -8), TARRABEL_ERROR_DAMAGED},
        {"tgz size", "tar32", "a.tgz", FlipByte(tgz, -3), TARRABEL_ERROR_DAMAGED},
        {"tgz cut", "tar32", "a.tgz", tgz.substr(0, tgz.size() - 4), TARRABEL_ERROR_DAMAGED},
        {"tbz intact", "tar32", "a.tbz", tbz, 0},
        {"tbz stream CRC", "tar32", "a.tbz", FlipByte(tbz, -2), TARRABEL_ERROR_DAMAGED},
        {"txz intact", "tar32", "a.txz", txz, 0},
        {"txz footer", "tar32", "a.txz", FlipByte(txz, -12), TARRABEL_ERROR_DAMAGED},
        {"txz index", "tar32", "a.txz", FlipByte(txz, -20), TARRABEL_ERROR_DAMAGED},
        {"zip intact", "unzip32", "a.zip", zip, 0},
        {"zip deflated data", "unzip32", "a.zip", FlipByte(zip, 200), TARRABEL_ERROR_DAMAGED},
        {"zip stored data", "unzip32", "a.zip", FlipByte(zip, static_cast<long>(zip.find("stored data") + 2)),
         TARRABEL_ERROR_DAMAGED},
        {"7z intact", "7-zip32", "a.7z", sevenZip, 0},
        {"7z start header", "7-zip32", "a.7z", FlipByte(sevenZip, 9), TARRABEL_ERROR_DAMAGED},
        {"7z data", "7-zip32", "a.7z", FlipByte(sevenZip, 100), TARRABEL_ERROR_DAMAGED},
        {"rar4 stored intact", "unrar32", "a.rar", BuildStoredRar4("s.txt", text, Crc32(text)), 0},
        {"rar4 stored CRC", "unrar32", "a.rar", BuildStoredRar4("s.txt", text, Crc32(text) ^ 1),
         TARRABEL_ERROR_DAMAGED},
        {"rar5 stored intact", "unrar32", "a.rar", BuildStoredRar5("s.txt", text, Crc32(text)), 0},
        {"rar5 stored CRC", "unrar32", "a.rar", BuildStoredRar5("s.txt", text, Crc32(text) ^ 1),
         TARRABEL_ERROR_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        fs::path archive = work.Path() / c.file;
        WriteFile(archive, c.bytes);
        std::string output;
        EXPECT_EQ(LoadComponent(c.component).Run(ExtractCommand(c.component, archive.string(), work.Str() + "/out"),
                                                  nullptr, &output),
                  c.result)
            << output;
        if (c.result == 0) {
            auto snapshot = Snapshot(work.Path() / "out");
            EXPECT_TRUE(std::any_of(snapshot.begin(), snapshot.end(),
                                    [&](const auto& item) { return item.second == Hashed(text); }));
        }
        EXPECT_TRUE(TemporaryLeftovers(work.Path()).empty());
    }
}

// bzip2 tarballs as the real tools write them are decoded block by block on several
// threads: every kind of stream gives the same files, and damage anywhere fails.
TEST(Checksums, Bzip2TarballsFromTheToolsWholeOrFailed) {
    TempFolder temp;
    const fs::path tree = temp.Path() / "tree";
    std::string random;
    std::mt19937 generator(11);
    for (int i = 0; i < (1 << 20); ++i) random.push_back(static_cast<char>(generator()));
    fs::create_directories(tree / "pkg" / "small");
    WriteFile(tree / "pkg" / "text.txt", SomeText(2 << 20));
    WriteFile(tree / "pkg" / "random.bin", random);
    WriteFile(tree / "pkg" / "zeros.img", std::string(6 << 20, '\0'));
    for (int i = 0; i < 50; ++i) WriteFile(tree / "pkg" / "small" / (std::to_string(i) + ".txt"), SomeText(100 + i));
    const auto expected = Snapshot(tree);
    const std::string folder = temp.Str();
    auto packed = [&](const std::string& command) {
        const std::string line = "cd '" + folder + "' && tar -cf plain.tar -C tree pkg && " + command;
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
        return ReadFile(temp.Path() / "packed");
    };
    const std::string tarJ = packed("tar -cjf packed -C tree pkg");
    const std::string level1 = packed("bzip2 -1 -c plain.tar > packed");
    // A parallel compressor's way: several streams, here of two levels and an empty one.
    const std::string streams = packed(
        "head -c 3000000 plain.tar | bzip2 -9 > packed && bzip2 -c < /dev/null >> packed && "
        "tail -c +3000001 plain.tar | bzip2 -1 >> packed");
    auto flipped = [](std::string bytes, size_t at) {
        bytes[at] ^= 0x04;
        return bytes;
    };
    const std::vector<std::tuple<const char*, std::string, int>> cases = {
        {"tar -j", tarJ, 0},
        {"level 1", level1, 0},
        {"several streams", streams, 0},
        {"a byte in a middle block", flipped(level1, level1.size() / 2), TARRABEL_ERROR_DAMAGED},
        {"the combined CRC", flipped(level1, level1.size() - 2), TARRABEL_ERROR_DAMAGED},
        {"cut in the middle", level1.substr(0, level1.size() / 2), TARRABEL_ERROR_DAMAGED},
        {"cut in the stream trailer", level1.substr(0, level1.size() - 3), TARRABEL_ERROR_DAMAGED},
        {"a byte in the last stream", flipped(streams, streams.size() - 5000), TARRABEL_ERROR_DAMAGED},
    };
    for (const auto& [name, bytes, result] : cases) {
        SCOPED_TRACE(name);
        TempFolder work;
        const fs::path archive = work.Path() / "a.tar.bz2";
        WriteFile(archive, bytes);
        std::string output;
        EXPECT_EQ(LoadComponent("tar32").Run(ExtractCommand("tar32", archive.string(), work.Str() + "/out"), nullptr,
                                             &output),
                  result)
            << output;
        if (result == 0) EXPECT_TRUE(Snapshot(work.Path() / "out") == expected);
        EXPECT_TRUE(TemporaryLeftovers(work.Path()).empty());
    }
}

// A tar cut inside the padding after an entry loses every later entry: damage,
// as GNU tar and bsdtar say, never a skip past the end of the file.
TEST(Truncation, CutTarFails) {
    TempFolder temp;
    fs::path whole = temp.Path() / "whole.tar";
    WriteTestArchive(whole, "ustar", "", {{"a.txt", 'f', std::string(100, 'a')}, {"b.txt", 'f', "later"}});
    const std::string bytes = ReadFile(whole);
    for (size_t cut : {size_t{512 + 100 + 50}, size_t{512 + 50}, size_t{512 + 512 + 256}}) {
        SCOPED_TRACE(cut);
        TempFolder work;
        fs::path archive = work.Path() / "cut.tar";
        WriteFile(archive, bytes.substr(0, cut));
        std::string output;
        EXPECT_EQ(LoadComponent("tar32").Run(ExtractCommand("tar32", archive.string(), work.Str() + "/out"), nullptr,
                                             &output),
                  TARRABEL_ERROR_DAMAGED)
            << output;
        EXPECT_TRUE(TemporaryLeftovers(work.Path()).empty());
    }
}

// An entry flagged encrypted that the reader refuses before any password question
// is damaged: the extraction ends instead of reopening the archive for ever.
TEST(EncryptedFlag, RefusedEntryEndsTheExtraction) {
    const std::vector<std::pair<const char*, ZipMember>> cases = {
        {"shorter than its encryption header", {"tiny.txt", "abc", false, 1}},
        {"strong encryption", {"strong.txt", SomeText(5000), true, 1 | 64}},
    };
    for (const auto& [name, member] : cases) {
        SCOPED_TRACE(name);
        for (const char* component : {"unzip32", "7-zip32"}) {
            SCOPED_TRACE(component);
            TempFolder temp;
            fs::path archive = temp.Path() / "flagged.zip";
            WriteFile(archive, BuildZip({member}));
            ScriptedHost host;
            for (int i = 0; i < 50; ++i) host.passwords.push_back("guess" + std::to_string(i));
            host.cancelProgressAtCall = 200;  // a loop is cut short here instead of hanging the test
            std::string output;
            int result = LoadComponent(component).Run(ExtractCommand(component, archive.string(), temp.Str() + "/out"),
                                                      host.Owner(), &output);
            EXPECT_TRUE(result == TARRABEL_ERROR_DAMAGED || result == TARRABEL_ERROR_UNSUPPORTED ||
                        result == TARRABEL_ERROR_PASSWORD)
                << result << " " << output;
            EXPECT_LT(host.progress.size(), 10u);
            EXPECT_LE(host.passwordAttempts.size(), 2u);
        }
    }
}

// A ZIP entry declaring 1 KiB that inflates to 64 MiB is stopped as soon as it
// passes its size, long before a 4 MiB file size limit.
TEST(LyingSize, StopsAtTheDeclaredSize) {
    TempFolder temp;
    fs::path archive = temp.Path() / "bomb.zip";
    WriteFile(archive, BuildZip({{"bomb.bin", std::string(64 << 20, '\0'), true, 0, 1024}}));
    std::string out = temp.Str() + "/out";
    bool damaged = InChildWithLimits({{RLIMIT_FSIZE, 4 << 20}}, [&] {
        std::string output;
        int result = LoadComponent("unzip32").Run(ExtractCommand("unzip32", archive.string(), out), nullptr, &output);
        if (result != TARRABEL_ERROR_DAMAGED) fprintf(stderr, "result %d: %s\n", result, output.c_str());
        return result == TARRABEL_ERROR_DAMAGED;
    });
    EXPECT_TRUE(damaged);
    EXPECT_TRUE(Snapshot(out).empty());
    EXPECT_TRUE(TemporaryLeftovers(temp.Path()).empty());
}

// Whatever carries data is written or said to be left out; nothing vanishes with success.
TEST(EntriesThatVanish, AreWrittenOrReported) {
    struct Case {
        const char* name;
        std::vector<ZipMember> members;
        int result;
        std::map<std::string, std::string> written;
    };
    const std::vector<Case> cases = {
        // A mode without a valid file type still carries data: written as a plain file, as bsdtar does.
        {"no file type", {{"odd.txt", "odd data", false, 0, -1, 0170644}, {"fine.txt", "fine"}},
         0, {{"odd.txt", Hashed("odd data")}, {"fine.txt", Hashed("fine")}}},
        {"named dot", {{".", "dot data"}, {"fine.txt", "fine"}}, TARRABEL_ERROR_DAMAGED, {{"fine.txt", Hashed("fine")}}},
        {"no name", {{"", "blank data"}, {"fine.txt", "fine"}}, TARRABEL_ERROR_DAMAGED, {{"fine.txt", Hashed("fine")}}},
        // The archive's own top folder is no loss.
        {"top folder", {{"./", "", false, 0, -1, 040755}, {"fine.txt", "fine"}}, 0, {{"fine.txt", Hashed("fine")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        fs::path archive = temp.Path() / "a.zip";
        WriteFile(archive, BuildZip(c.members));
        if (c.result == 0) EXPECT_EQ(std::system(("unzip -tqq '" + archive.string() + "'").c_str()), 0);
        std::string output;
        EXPECT_EQ(LoadComponent("unzip32").Run(ExtractCommand("unzip32", archive.string(), temp.Str() + "/out"),
                                               nullptr, &output),
                  c.result)
            << output;
        EXPECT_EQ(Snapshot(temp.Path() / "out"), c.written);
    }
}

// RAR 5 as well: a Unix mode with no valid file type is written as a plain file.
TEST(EntriesThatVanish, RarEntryWithoutFileTypeIsWritten) {
    TempFolder temp;
    fs::path archive = temp.Path() / "odd.rar";
    WriteFile(archive, BuildStoredRar5("odd.txt", "odd data", Crc32("odd data"), 0170644));
    std::string output;
    EXPECT_EQ(LoadComponent("unrar32").Run(ExtractCommand("unrar32", archive.string(), temp.Str() + "/out"), nullptr,
                                           &output),
              0)
        << output;
    EXPECT_EQ(Snapshot(temp.Path() / "out"), (std::map<std::string, std::string>{{"odd.txt", Hashed("odd data")}}));
}

// Extracts `archive` with both ZIP components: damaged, or written whole with the entry
// "entry.txt" (holding `data`) under `writtenAs` beside first.txt and last.txt.
void ExpectDisagreementHandled(const TempFolder& temp, const fs::path& archive, bool damaged, const char* writtenAs,
                               const std::string& data) {
    std::map<std::string, std::string> expected{{"first.txt", Hashed("first")}, {"last.txt", Hashed("last")}};
    if (*writtenAs) expected[writtenAs] = Hashed(data);
    for (const char* component : {"unzip32", "7-zip32"}) {
        SCOPED_TRACE(component);
        const std::string out = temp.Str() + "/out-" + component;
        std::string output;
        EXPECT_EQ(LoadComponent(component).Run(ExtractCommand(component, archive.string(), out), nullptr, &output),
                  damaged ? TARRABEL_ERROR_DAMAGED : 0)
            << output;
        if (damaged) EXPECT_NE(output.find("not extracted, damaged: "), std::string::npos) << output;
        EXPECT_EQ(Snapshot(out), expected);
    }
}

// A ZIP entry whose local header and central directory disagree is damaged and not
// written, whichever header is right; only case and the UTF-8 flag may differ.
TEST(HeadersThatDisagree, FailTheEntry) {
    const std::string data = "the data the CRC-32 covers";
    auto member = [&](const std::function<void(ZipMember&)>& change) {
        ZipMember m{"entry.txt", data};
        change(m);
        return m;
    };
    struct Case {
        const char* name;
        ZipMember member;
        bool damaged;
        const char* writtenAs;
    };
    const std::vector<Case> cases = {
        {"stored, local size runs past the data", member([&](ZipMember& m) { m.localPackedSize = data.size() + 8; }),
         true, ""},
        {"stored, local size short of the data", member([&](ZipMember& m) { m.localPackedSize = data.size() - 8; }),
         true, ""},
        {"stored, sizes disagree in both headers", member([&](ZipMember& m) { m.declaredSize = data.size() - 4; }),
         true, ""},
        {"local extracted size differs", member([&](ZipMember& m) { m.localSize = data.size() + 8; }), true, ""},
        {"local extracted size 0xFFFFFFFF without a ZIP64 record",
         member([](ZipMember& m) { m.localSize = 0xFFFFFFFF; }), true, ""},
        {"CRC-32 differs in the central directory", member([&](ZipMember& m) { m.centralCrc = Crc32(data) ^ 1; }),
         true, ""},
        {"local size 0xFFFFFFFF without a ZIP64 record",
         member([](ZipMember& m) { m.localPackedSize = 0xFFFFFFFF; }), true, ""},
        {"another local name", member([](ZipMember& m) { m.localName = "other.txt"; }), true, ""},
        {"local name not UTF-8 though flagged so",
         member([](ZipMember& m) { m.flags = 0x800; m.localName = "entr\xff.txt"; }), true, ""},
        {"local name cut by a NUL byte", member([](ZipMember& m) { m.localName = std::string("entry\0txt", 9); }),
         true, ""},
        {"another local folder", member([](ZipMember& m) { m.localName = "../entry.txt"; }), true, ""},
        {"local name differs in case", member([](ZipMember& m) { m.localName = "ENTRY.txt"; }), false, "ENTRY.txt"},
        {"UTF-8 flag in the central directory only", member([](ZipMember& m) { m.flags = 0x800; m.localFlags = 0; }),
         false, "entry.txt"},
        {"encrypted in the central directory only", member([](ZipMember& m) { m.flags = 0x41; m.localFlags = 0; }),
         true, ""},
        {"another local method", member([](ZipMember& m) { m.deflate = true; m.localMethod = 0; }), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        fs::path archive = temp.Path() / "a.zip";
        WriteFile(archive, BuildZip({{"first.txt", "first"}, c.member, {"last.txt", "last"}}));
        ExpectDisagreementHandled(temp, archive, c.damaged, c.writtenAs, data);
    }
    // An end record whose entry count is 0xFFFF (as in ZIP64) without ZIP64 records:
    // the directory its size and offset give is still read and held to the headers.
    {
        TempFolder temp;
        ZipMember renamed{"entry.txt", data};
        renamed.localName = "other.txt";
        std::string zip = BuildZip({{"first.txt", "first"}, renamed, {"last.txt", "last"}});
        for (size_t field : {8, 10}) {
            zip[zip.size() - 22 + field] = '\xff';
            zip[zip.size() - 22 + field + 1] = '\xff';
        }
        const fs::path archive = temp.Path() / "a.zip";
        WriteFile(archive, zip);
        ExpectDisagreementHandled(temp, archive, true, "", data);
    }
    // A self-extracting program's stub in front: the CRC-32 still has to agree.
    TempFolder temp;
    fs::path archive = temp.Path() / "a.exe";
    ZipMember crcDiffers{"entry.txt", data};
    crcDiffers.centralCrc = Crc32(data) ^ 1;
    WriteFile(archive,
              "MZ" + std::string(510, '\0') + BuildZip({{"first.txt", "first"}, crcDiffers, {"last.txt", "last"}}));
    std::string output;
    EXPECT_EQ(LoadComponent("unzip32").Run(ExtractCommand("unzip32", archive.string(), temp.Str() + "/out"), nullptr,
                                           &output),
              TARRABEL_ERROR_DAMAGED)
        << output;
    EXPECT_EQ(Snapshot(temp.Path() / "out"),
              (std::map<std::string, std::string>{{"first.txt", Hashed("first")}, {"last.txt", Hashed("last")}}));
}

// A ZIP64 archive (here made by zip, which then keeps its offsets and sizes in ZIP64
// records) is held to the same rules.
TEST(HeadersThatDisagree, FailTheEntryOfAZip64Archive) {
    const std::string data = "the data the CRC-32 covers";
    TempFolder source;
    WriteFile(source.Path() / "first.txt", "first");
    WriteFile(source.Path() / "entry.txt", data);
    WriteFile(source.Path() / "last.txt", "last");
    ASSERT_EQ(std::system(("cd '" + source.Str() + "' && zip -q -fz -0 z.zip first.txt entry.txt last.txt").c_str()), 0);
    const std::string made = ReadFile(source.Path() / "z.zip");
    ASSERT_NE(made.find(std::string("PK\x06\x06", 4)), std::string::npos);  // a ZIP64 end record
    const size_t localName = made.find("entry.txt"), centralName = made.find("entry.txt", localName + 1);
    ASSERT_NE(centralName, std::string::npos);
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {"headers agree", [](std::string&) {}, false},
        {"another local name", [&](std::string& zip) { zip[localName + 4] = 'z'; }, true},
        {"CRC-32 differs in the central directory", [&](std::string& zip) { zip[centralName - 46 + 16] ^= 1; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string zip = made;
        c.change(zip);
        TempFolder temp;
        fs::path archive = temp.Path() / "a.zip";
        WriteFile(archive, zip);
        ExpectDisagreementHandled(temp, archive, c.damaged, c.damaged ? "" : "entry.txt", data);
    }
}

// A folder or an empty file has no data, yet its headers are held to the same rules as
// any file's: disagreeing on the data descriptor or the method, or giving a method the
// format does not name, is damage. Bytes in front of the ZIP (a program's stub, stray
// bytes) leave the check in place.
TEST(HeadersThatDisagree, FailEntriesWithoutDataAndBehindOtherBytes) {
    auto folder = [](const std::function<void(ZipMember&)>& change) {
        ZipMember m{"empty-dir/", ""};
        m.unixMode = 040755;
        change(m);
        return m;
    };
    auto file = [](const std::string& data, const std::function<void(ZipMember&)>& change) {
        ZipMember m{"entry.txt", data};
        change(m);
        return m;
    };
    const std::string strayBytes("\xd6\x1f\x0b;C_", 6), programStub = "MZ" + std::string(510, '\0');
    struct Case {
        const char* name;
        ZipMember member;
        std::string infront;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {"folder, data descriptor in the local header only", folder([](ZipMember& m) { m.localFlags = 8; }), "", true},
        {"folder, data descriptor in the central directory only",
         folder([](ZipMember& m) { m.flags = 8; m.localFlags = 0; }), "", true},
        {"file, data descriptor in the local header only",
         file("the data", [](ZipMember& m) { m.localFlags = 8; }), "", true},
        {"folder, method none the format knows", folder([](ZipMember& m) { m.method = 0x4142; }), "", true},
        {"empty file, method none the format knows", file("", [](ZipMember& m) { m.method = 0x4142; }), "", true},
        {"folder behind stray bytes, another central method",
         folder([](ZipMember& m) { m.method = 0x2000; m.localMethod = 0; }), strayBytes, true},
        {"folder behind stray bytes, data descriptor in the local header only",
         folder([](ZipMember& m) { m.localFlags = 8; }), strayBytes, true},
        {"file behind a program's stub, another local method",
         file("the data", [](ZipMember& m) { m.deflate = true; m.localMethod = 0; }), programStub, true},
        {"folder behind stray bytes, headers agree", folder([](ZipMember&) {}), strayBytes, false},
        {"folder, headers agree", folder([](ZipMember&) {}), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        fs::path archive = temp.Path() / "a.zip";
        WriteFile(archive, c.infront + BuildZip({{"first.txt", "first"}, c.member, {"last.txt", "last"}}));
        std::map<std::string, std::string> expected{{"first.txt", Hashed("first")}, {"last.txt", Hashed("last")}};
        if (!c.damaged) expected["empty-dir/"] = "dir";
        // The 7-Zip component takes no ZIP behind other bytes.
        for (const char* component : {"unzip32", "7-zip32"}) {
            if (!c.infront.empty() && std::string(component) == "7-zip32") continue;
            SCOPED_TRACE(component);
            const std::string out = temp.Str() + "/out-" + component;
            std::string output;
            EXPECT_EQ(LoadComponent(component).Run(ExtractCommand(component, archive.string(), out), nullptr, &output),
                      c.damaged ? TARRABEL_ERROR_DAMAGED : 0)
                << output;
            if (c.damaged) EXPECT_NE(output.find("not extracted, damaged: "), std::string::npos) << output;
            EXPECT_EQ(Snapshot(out), expected);
        }
    }
}

// Name bytes that are neither UTF-8 nor CP932 keep names apart, and two entries
// landing on one name are a question, never a silent replacement.
TEST(NamesThatCollapse, StayDistinctOrAreAskedAbout) {
    TempFolder temp;
    fs::path archive = temp.Path() / "names.zip";
    WriteFile(archive, BuildZip({{"caf\xe9.txt", "e acute"},
                                 {"caf\xe8.txt", "e grave"},
                                 {"100%.txt", "percent"},
                                 {"50%\xff.txt", "percent and stranger"},
                                 {"\x83\x5c\x83\x74\x83\x67.txt", "cp932"}}));
    std::string output;
    EXPECT_EQ(
        LoadComponent("unzip32").Run(ExtractCommand("unzip32", archive.string(), temp.Str() + "/out"), nullptr, &output),
        0)
        << output;
    EXPECT_EQ(Snapshot(temp.Path() / "out"), (std::map<std::string, std::string>{
                                                  {"caf%E9.txt", Hashed("e acute")},
                                                  {"caf%E8.txt", Hashed("e grave")},
                                                  {"100%.txt", Hashed("percent")},
                                                  {"50%25%FF.txt", Hashed("percent and stranger")},
                                                  {"ソフト.txt", Hashed("cp932")},
                                              }));

    fs::path twice = temp.Path() / "twice.zip";
    WriteFile(twice, BuildZip({{"same.txt", "first"}, {"same.txt", "second"}}));
    struct Case {
        const char* name;
        bool withHost;
        std::vector<int> answers;
        int result;
        const char* kept;
    };
    const std::vector<Case> cases = {
        {"answered no", true, {TARRABEL_ANSWER_NO}, 0, "first"},
        {"answered yes", true, {TARRABEL_ANSWER_YES}, 0, "second"},
        {"nobody to ask", false, {}, TARRABEL_ERROR_NOT_REPLACED, "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        ScriptedHost host;
        host.overwriteAnswers.assign(c.answers.begin(), c.answers.end());
        // The batch's command replaces existing files without asking; the archive's own twins are asked about.
        EXPECT_EQ(LoadComponent("unzip32").Run(ExtractCommand("unzip32", twice.string(), work.Str() + "/out"),
                                               c.withHost ? host.Owner() : nullptr, &output),
                  c.result)
            << output;
        EXPECT_EQ(host.overwriteQuestions.size(), c.withHost ? 1u : 0u);
        EXPECT_EQ(Snapshot(work.Path() / "out"),
                  (std::map<std::string, std::string>{{"same.txt", Hashed(c.kept)}}));
    }
}

std::vector<std::string> ListedNames(const Component& component, const fs::path& archive) {
    std::vector<std::string> listed;
    void* handle = component.openArchive(nullptr, archive.c_str(), TARRABEL_OPEN_MODE_DEFAULT);
    EXPECT_NE(handle, nullptr);
    if (!handle) return listed;
    IndividualInfo info;
    for (int r = component.findFirst(handle, "*", &info); r == 0; r = component.findNext(handle, &info))
        listed.push_back(info.szFileName);
    component.closeArchive(handle);
    std::sort(listed.begin(), listed.end());
    return listed;
}

// Names written on a Mac (decomposed) arrive composed, in every format and in
// listings; a name whose composed form another entry holds keeps its form.
TEST(DecomposedNames, AreComposedUnlessTaken) {
    const std::string ga = "\xe3\x81\x8c", kaMark = "\xe3\x81\x8b\xe3\x82\x99";  // が, か + dakuten
    const std::string pa = "\xe3\x83\x91", haMark = "\xe3\x83\x8f\xe3\x82\x9a";  // パ, ハ + handakuten
    const std::string eAcute = "\xc3\xa9", eMark = "e\xcc\x81";                  // é, e + acute
    const std::map<std::string, std::string> composed = {{ga + "/" + pa + ".txt", Hashed("pa")},
                                                         {"caf" + eAcute + ".txt", Hashed("cafe")}};
    struct Case {
        const char* format;  // "handmade": a ZIP whose names carry no encoding mark
        const char* component;
    };
    for (const Case& c : std::vector<Case>{
             {"handmade", "unzip32"}, {"zip", "unzip32"}, {"7zip", "7-zip32"}, {"pax", "tar32"}, {"ustar", "tar32"}}) {
        SCOPED_TRACE(c.format);
        TempFolder temp;
        fs::path archive = temp.Path() / (std::string("mac.") + (c.format == std::string("handmade") ? "zip" : c.format));
        if (c.format == std::string("handmade")) {
            WriteFile(archive, BuildZip({{kaMark + "/" + haMark + ".txt", "pa"}, {"caf" + eMark + ".txt", "cafe"}}));
        } else {
            // The writer converts names through the locale: UTF-8 keeps them as given.
            locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
            locale_t previous = uselocale(utf8);
            WriteTestArchive(archive, c.format, "",
                             {{kaMark + "/" + haMark + ".txt", 'f', "pa"}, {"caf" + eMark + ".txt", 'f', "cafe"}});
            uselocale(previous);
            freelocale(utf8);
        }
        const Component& component = LoadComponent(c.component);
        std::string output;
        EXPECT_EQ(component.Run(ExtractCommand(c.component, archive.string(), temp.Str() + "/out"), nullptr, &output),
                  0)
            << output;
        EXPECT_EQ(Snapshot(temp.Path() / "out"), composed);
        EXPECT_EQ(ListedNames(component, archive), (std::vector<std::string>{"caf" + eAcute + ".txt", ga + "/" + pa + ".txt"}));
    }

    // Twins that differ only in their form both stay, under their own names.
    TempFolder temp;
    fs::path twins = temp.Path() / "twins.zip";
    WriteFile(twins, BuildZip({{"twin-" + kaMark, "decomposed"}, {"twin-" + ga, "composed"}}));
    std::string output;
    EXPECT_EQ(LoadComponent("unzip32").Run(ExtractCommand("unzip32", twins.string(), temp.Str() + "/out"), nullptr,
                                           &output),
              0)
        << output;
    EXPECT_EQ(Snapshot(temp.Path() / "out"),
              (std::map<std::string, std::string>{{"twin-" + kaMark, Hashed("decomposed")},
                                                  {"twin-" + ga, Hashed("composed")}}));
    EXPECT_EQ(ListedNames(LoadComponent("unzip32"), twins), (std::vector<std::string>{"twin-" + kaMark, "twin-" + ga}));
}

// A deep entry keeps the link-proof walk with a bounded number of open handles.
TEST(DeepNames, ExtractUnderTheUsualOpenFileLimit) {
    TempFolder temp;
    std::string name;
    for (int i = 0; i < 1500; ++i) name += "d/";
    name += "deep.txt";
    fs::path archive = temp.Path() / "deep.tar";
    WriteTestArchive(archive, "pax", "", {{name, 'f', "bottom"}, {"top.txt", 'f', "top"}});
    std::string out = temp.Str() + "/out";
    bool extracted = InChildWithLimits({{RLIMIT_NOFILE, 256}}, [&] {
        std::string output;
        int result = LoadComponent("tar32").Run(ExtractCommand("tar32", archive.string(), out), nullptr, &output);
        if (result != 0) fprintf(stderr, "result %d: %s\n", result, output.c_str());
        return result == 0;
    });
    EXPECT_TRUE(extracted);
    EXPECT_EQ(ReadFile(fs::path(out) / name), "bottom");
    EXPECT_EQ(ReadFile(fs::path(out) / "top.txt"), "top");
}

// A small archive read once is kept in memory for the next reading; any change to
// the file since, even one of the same size that puts its modification time back,
// or another file renamed onto its name, is read afresh.
TEST(ArchiveReadAgain, ChangedOnDiskIsReadAfresh) {
    TempFolder temp;
    const fs::path archive = temp.Path() / "a.zip";
    auto zipOf = [](const std::string& text) { return BuildZip({{"a.txt", text}}); };
    WriteFile(archive, zipOf("first!"));
    const auto written = fs::last_write_time(archive);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // kept only when unchanged for a while
    const Component& unzip = LoadComponent("unzip32");
    auto extracted = [&](const std::string& folder) {
        const fs::path out = temp.Path() / folder;
        fs::create_directories(out);
        EXPECT_EQ(unzip.Run(ExtractCommand("unzip32", archive.string(), out.string())), 0) << folder;
        return ReadFile(out / "a.txt");
    };
    EXPECT_EQ(extracted("read"), "first!");
    EXPECT_EQ(extracted("again"), "first!");
    {
        std::ofstream same(archive, std::ios::binary | std::ios::in | std::ios::out);  // rewritten in place
        const std::string other = zipOf("other!");
        same.write(other.data(), static_cast<std::streamsize>(other.size()));
    }
    fs::last_write_time(archive, written);
    EXPECT_EQ(extracted("rewritten"), "other!");
    WriteFile(temp.Path() / "b.zip", zipOf("third!"));
    fs::rename(temp.Path() / "b.zip", archive);
    EXPECT_EQ(extracted("replaced"), "third!");
}

// Partial files of an extraction killed before it cleaned up are removed by the
// next extraction into the folder; those of a running one stay.
TEST(Leftovers, StalePartialFilesAreRemoved) {
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string stale = ".tarrabel-" + std::to_string(gone) + "-3.part";
    const std::string running = ".tarrabel-" + std::to_string(getppid()) + "-1.part";
    TempFolder temp;
    fs::path out = temp.Path() / "out";
    fs::create_directories(out / "sub");
    for (const fs::path& folder : {out, out / "sub"}) {
        WriteFile(folder / stale, "partial");
        WriteFile(folder / running, "in progress");
        WriteFile(folder / ".tarrabel-notes.part", "not ours");
    }
    fs::path archive = temp.Path() / "a.zip";
    WriteTestArchive(archive, "zip", "", {{"sub/new.txt", 'f', "new"}});
    EXPECT_EQ(LoadComponent("unzip32").Run(ExtractCommand("unzip32", archive.string(), out.string())), 0);
    for (const fs::path& folder : {out, out / "sub"}) {
        EXPECT_FALSE(fs::exists(folder / stale)) << folder;
        EXPECT_TRUE(fs::exists(folder / running)) << folder;
        EXPECT_TRUE(fs::exists(folder / ".tarrabel-notes.part")) << folder;
    }
}

}  // namespace
}  // namespace tarrabel::testing
