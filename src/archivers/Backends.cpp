/*
 * Describes every archiver backend in one static table: its status key, file name, entry-point
 * prefix, presence flag, open and check modes, the archive types it extracts under which option
 * condition, and the functions that build its commands. Extraction builders turn archive,
 * destination, a flat flag and a confirm flag into a command string for a library, or into an
 * argument vector for a program. Creation builders read each type's levels and switches from the
 * settings in CreationInput. They return an ArchiveCommand tagged either as Library with its Lib
 * or as a program Backend. BackendOf indexes the table by Lib once, ProgramBackend scans it for
 * program kinds, and ConditionHolds decides which extraction or creation row applies under the
 * current FormatOptions.
 */
#include "archivers/Backends.h"

#include <array>

#include "archivers/CommandWords.h"
#include "config/PathHelpers.h"
#include "tarrabel/archiver_api.h"

namespace tarrabel {

namespace {

using P = ArchiverPresence;
constexpr unsigned kModeDefault = TARRABEL_OPEN_MODE_DEFAULT;
constexpr unsigned kMode512 = 512;

// Each builder feeds it the flat flag, which picks the variant without folders, or the confirm
// flag, which picks the asking variant.
std::string Pick(bool flat, const char* ifFlat, const char* withFolders) { return flat ? ifFlat : withFolders; }

// `{W}{O}"{ARC}" "{DEST}/"`: the extraction template most libraries share.
std::string Common(const std::string& w, const std::string& o, const std::string& arc, const std::string& dest) {
    // For example, w "x " and o "-y " give "x -y ", then the quoted archive, a blank, and the
    // quoted destination with a "/" appended.
    return w + o + QuotedWord(arc) + " " + QuotedWord(dest + "/");
}

// ---------------------------------------------------------------------------
// Extraction command strings, one per library.

std::string UnlhaExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // For example, flat false and confirm false give "x -c1 -m1 -y1 -jf0 ", then the quoted
    // archive and the destination. confirm true gives "-c0 -m0 " in place of the overwrite
    // switches.
    return Pick(flat, "e ", "x ") + Pick(confirm, "-c0 -m0 ", "-c1 -m1 -y1 ") + "-jf0 " + QuotedWord(a) + " " + QuotedWord(d + "/");
}
// A self-extracting LZH overwrites with "-y" instead of the usual switches.
std::string UnlhaSelfExtractorExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    return Pick(flat, "e ", "x ") + Pick(confirm, "", "-y ") + "-jf0 " + QuotedWord(a) + " " + QuotedWord(d + "/");
}
std::string UnZipExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // flat adds -j after -x, and -o appears only when the user is not asked.
    return Pick(flat, "-x -j ", "-x ") + Pick(confirm, "", "-o ") + "-s -V -i -C -qq " + QuotedWord(a) + " " + QuotedWord(d + "/");
}
std::string SevenZipExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // For example, flat true and confirm false give "e -y " before the two quoted paths.
    return Common(Pick(flat, "e ", "x "), Pick(confirm, "", "-y "), a, d);
}
std::string CabExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // This uses the same switch words as UnZipExtract but builds the rest through Common.
    return Common(Pick(flat, "-x -j ", "-x "), Pick(confirm, "", "-o "), a, d);
}
std::string UnGcaExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // Both branches of each Pick add a switch here: the verb is always e, flat only changes the
    // -xx value, and confirm only changes the -yx value.
    return Pick(flat, "e -xx0 ", "e -xx1 ") + Pick(confirm, "-yx1 ", "-yx0 ") + "-sx1 " + QuotedWord(a) + " " + QuotedWord(d + "/");
}
std::string UnrarExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // Not asking adds both -y and -o, and flat picks -e over -x.
    return Common(Pick(flat, "-e ", "-x "), Pick(confirm, "", "-y -o "), a, d);
}
std::string Yz1Extract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // Every combination sets an -x and a -y switch; only their digits change with the flags.
    return Common(Pick(flat, "x -x0 ", "x -x1 "), Pick(confirm, "-y2 ", "-y1 "), a, d);
}
std::string Yz2Extract(const std::string& a, const std::string& d, bool, bool confirm) {
    // The flat flag is not used here. The destination gets no "/" appended, unlike in Common, and
    // "--" comes before the two paths.
    return "m -m -c -j " + Pick(confirm, " ", "-y ") + "-- " + QuotedWord(a) + " " + QuotedWord(d);
}
std::string UnarjExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // confirm true adds no switch; false adds "-y- ".
    return Common(Pick(flat, "e ", "x "), Pick(confirm, "", "-y- "), a, d);
}
std::string TarExtract(const std::string& a, const std::string& d, bool flat, bool) {
    // The confirm flag is not used. Folders are chosen only by the --use-directory value, which is
    // 0 when flat.
    return "-x --use-directory=" + Pick(flat, "0", "1") + " " + QuotedWord(a) + " " + QuotedWord(d + "/");
}
std::string BgaExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // -a comes before -j in the flat verb, and -o appears only when not asking.
    return Common(Pick(flat, "x -a -j ", "x -a "), Pick(confirm, "", "-o "), a, d);
}
// Both flags are ignored; the string holds only the two quoted paths.
std::string UnbelExtract(const std::string& a, const std::string& d, bool, bool) { return " " + QuotedWord(a) + " " + QuotedWord(d + "/"); }
std::string UnImpExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // A pattern word is appended after the destination Common produced. Both confirm branches pass
    // a -c switch.
    return Common(Pick(flat, "e -a -r ", "x -a -r "), Pick(confirm, "-c2 ", "-c0 -y "), a, d) + " *";
}
std::string KtyExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // Both confirm branches set a c switch; confirm adds q.
    return Pick(flat, "e ", "x ") + Pick(confirm, "c0 q ", "c3 ") + Pick(flat, "r ", "r  ") + QuotedWord(a) + " " + QuotedWord(d + "/");
}
std::string UnaceExtract(const std::string& a, const std::string& d, bool flat, bool) {
    // The confirm flag is ignored and -y0 is always passed. Its extraction row is tied to
    // AceUnace32, which holds only when confirmOverwrite is on.
    return Pick(flat, "e ", "x ") + "-y0 " + QuotedWord(a) + " " + QuotedWord(d + "/");
}
std::string BhExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // Both confirm branches pass an /o switch with a different digit.
    return Common(Pick(flat, "e ", "x "), Pick(confirm, "/o2 ", "/o1 "), a, d);
}
std::string PaqarExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // Here the order differs from Common: -b with the quoted destination comes first, then the
    // archive. The destination gets no "/" appended.
    return Pick(flat, "e ", "x ") + Pick(confirm, "", "-q2") + " -b" + QuotedWord(d) + " " + QuotedWord(a);
}
std::string UnHkiExtract(const std::string& a, const std::string& d, bool flat, bool confirm) {
    // A pattern word is appended after the destination, and -ga takes 1 when asking.
    return Common(Pick(flat, "e ", "x "), Pick(confirm, "-ga1 ", "-ga0 "), a, d) + " *.*";
}

// Extraction by the programs: their argument vectors.
std::vector<std::string> Yz2DecExtract(const std::string& program, const std::string& a, const std::string& d, bool,
                                       bool confirm) {
    // The result is an argument vector, not a command string, and its first element is the program
    // path. For example, confirm false gives {program, "-y", "-d" + d, a, "-j"}.
    std::vector<std::string> args{program};
    if (!confirm) args.push_back("-y");
    args.insert(args.end(), {"-d" + d, a, "-j"});
    return args;
}
std::vector<std::string> RkExtract(const std::string& program, const std::string& a, const std::string& d, bool flat,
                                   bool confirm) {
    // -y is always present, and -O is added only when not asking. For example, flat true and
    // confirm true give {program, "-e", "-y", "-D" + d, a}.
    std::vector<std::string> args{program, flat ? "-e" : "-x", "-y"};
    if (!confirm) args.push_back("-O");
    args.insert(args.end(), {"-D" + d, a});
    return args;
}

// ---------------------------------------------------------------------------
// Archive-creating commands. The options of each type are read from its
// ARCHIVE_xxx section when the command is built.

ArchiveCommand Library(Lib lib, std::string text) {
    // Only backend, lib and text are filled in; arguments stays empty for library commands.
    ArchiveCommand c;
    c.backend = Backend::Library;
    c.lib = lib;
    c.text = std::move(text);
    return c;
}

// lib and text stay unset; the program path is the first argument.
ArchiveCommand Program(Backend backend, std::vector<std::string> arguments) {
    ArchiveCommand c;
    c.backend = backend;
    c.arguments = std::move(arguments);
    return c;
}

// The source as the cab, tar and BGA commands write it: the folder quoted with its
// "/", then the bare file name ("/in/"a.txt). A name with a blank or a quote would fall
// apart there, so it is quoted as well ("/in/""a b.txt" is still one word).
std::string FolderQuotedSource(const std::string& source) {
    return QuotedWord(GetFolderPart(source) + "/") + WordOf(GetFileNamePart(source));
}

// The source as the 7-Zip commands write it: its folder and its name, each quoted.
std::string FolderAndName(const std::string& source) {
    // For example, "/in/a.txt" gives the quoted "/in/" and the quoted "a.txt" as two words
    // separated by a blank, whereas FolderQuotedSource joins them into one.
    return QuotedWord(GetFolderPart(source) + "/") + " " + QuotedWord(GetFileNamePart(source));
}

// The "@" is part of the quoted word, so it sits inside the quotes with the list file path.
std::string ListArgument(const CreationInput& in) { return QuotedWord("@" + in.listFile); }

// The settings integer is written in decimal; callers put a dash or a switch name in front of it.
std::string Level(const CreationInput& in, const SettingKey& key) { return std::to_string(in.settings.Int(key)); }

// Only the value 1 gives "on"; 0, 2 or any other value gives "off".
std::string OnOff(const Settings& settings, const SettingKey& key) { return settings.Int(key) == 1 ? "on" : "off"; }

// -je and the method switch of the LZH commands.
std::string LzhSwitches(const Settings& settings) {
    // The buffer size setting is copied as text after -je. An unknown method level makes
    // LzhMethodSwitch answer empty, which leaves a trailing blank.
    return "-je" + settings.Text(keys::LzhHuffmanBufferSize) + " " + LzhMethodSwitch(settings.Text(keys::LzhArchiveLevel));
}

std::string CabSwitch(const Settings& settings) {
    // For example, "LZX" with level 18 gives "-ml:18", while "MSZIP" gives "-mz" without reading
    // the level setting.
    const std::string method = settings.Text(keys::CabArchiveType);
    // The LZX level is read only when LZX is chosen.
    return CabMethodSwitch(method, method == "LZX" ? settings.Int(keys::CabLZXArchiveLevel) : 0);
}

std::string SevenZipSwitches(const Settings& settings) {
    // For example, level 5, solid 1, filter 0, header compression 1 and complete header
    // compression 0 give "-mx=5 -ms=on -mf=off -mhc=on -mhcf=off".
    return "-mx=" + std::to_string(settings.Int(keys::SevenZArchiveLevel)) + " -ms=" + OnOff(settings, keys::SevenZSolidMode) +
           " -mf=" + OnOff(settings, keys::SevenZFilter) + " -mhc=" + OnOff(settings, keys::SevenZHeaderComp) +
           " -mhcf=" + OnOff(settings, keys::SevenZCompleteHeaderComp);
}

// The compression switch of the tar formats: none for tar, "-z" level for gz, "-B" level for bz2.
std::string TarCompressionSwitch(const CreationInput& in) {
    // The leading blank belongs to the switch, so the empty answer for plain tar adds nothing
    // between --use-directory=0 and the archive.
    if (in.type == "gz") return " -z" + Level(in, keys::GzArchiveLevel);
    if (in.type == "bz2") return " -B" + Level(in, keys::Bz2ArchiveLevel);
    return {};
}

std::string BgaLevel(const CreationInput& in) {
    // Any type other than "bza" reads the gza level.
    return Level(in, in.type == "bza" ? keys::BzaArchiveLevel : keys::GzaArchiveLevel);
}

// "-" level " -" WAV level, as two words of rk's argument vector.
std::vector<std::string> RkArguments(const CreationInput& in, std::vector<std::string> head,
                                     std::vector<std::string> tail) {
    // The program path goes first, then the head switches, the two level words and the tail. For
    // RkEachFile that is {path, "-c", "-r0", "-" + level, "-" + WAV level, archive, source}.
    head.insert(head.begin(), ProgramPath(ProgramBackend(Backend::RkExe), in.presence));
    head.push_back("-" + in.settings.Text(keys::RkArchiveLevel));
    head.push_back("-" + in.settings.Text(keys::RkWAVArchiveLevel));
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

ArchiveCommand LzhEachFile(const CreationInput& in) {
    // The each-file and all-in-one LZH commands differ only in their last word: the single source
    // or the "@" list file.
    return Library(Lib::Unlha, "a " + LzhSwitches(in.settings) + " " + QuotedWord(in.archive) + " " + QuotedWord(in.source));
}
ArchiveCommand LzhAllInOne(const CreationInput& in) {
    return Library(Lib::Unlha, "a " + LzhSwitches(in.settings) + " " + QuotedWord(in.archive) + " " + ListArgument(in));
}
ArchiveCommand ZipEachFile(const CreationInput& in) {
    // Level becomes a dash-prefixed number, so a ZIP level of 6 gives "-6".
    return Library(Lib::Zip, "-r -j -" + Level(in, keys::ZipArchiveLevel) + " " + QuotedWord(in.archive) + " " + QuotedWord(in.source));
}
ArchiveCommand ZipAllInOne(const CreationInput& in) {
    // Unlike ZipEachFile, this takes the list file and uses -u -S -D in place of -r -j.
    return Library(Lib::Zip, "-u -S -D -" + Level(in, keys::ZipArchiveLevel) + " " + QuotedWord(in.archive) + " " + ListArgument(in));
}
ArchiveCommand ZipBy7ZipEachFile(const CreationInput& in) {
    // The 7z-specific ZIP settings are read here; the method is copied as text. This row has only
    // an each-file builder.
    return Library(Lib::SevenZip, "a -tzip " + QuotedWord(in.archive) + " " + FolderAndName(in.source) +
                                      " -mx=" + Level(in, keys::ZipArchiveLevel7z) +
                                      " -mm=" + in.settings.Text(keys::ZipArchiveMethod7z) +
                                      " -mfb=" + Level(in, keys::ZipDeflateMem7z) +
                                      " -mpass=" + Level(in, keys::ZipDeflatePass7z));
}
ArchiveCommand CabEachFile(const CreationInput& in) {
    // The cab switch comes before the archive, and the source is written folder-quoted.
    return Library(Lib::Cab, "-a " + CabSwitch(in.settings) + " " + QuotedWord(in.archive) + " " + FolderQuotedSource(in.source));
}
ArchiveCommand CabAllInOne(const CreationInput& in) {
    // -j is added only for the list form.
    return Library(Lib::Cab, "-a -j " + CabSwitch(in.settings) + " " + QuotedWord(in.archive) + " " + ListArgument(in));
}
ArchiveCommand SevenZipEachFile(const CreationInput& in) {
    // The archive is quoted and the source is split into folder and name words, with the 7z
    // switches last.
    return Library(Lib::SevenZip,
                   "a -t7z " + QuotedWord(in.archive) + " " + FolderAndName(in.source) + " " + SevenZipSwitches(in.settings));
}
ArchiveCommand SevenZipAllInOne(const CreationInput& in) {
    // The archive goes through WordOf here, while the each-file form uses QuotedWord.
    return Library(Lib::SevenZip, "a -t7z " + WordOf(in.archive) + " " + ListArgument(in) + " " +
                                      SevenZipSwitches(in.settings));
}
ArchiveCommand Yz1EachFile(const CreationInput& in) {
    // The YZ1 commands read no settings; -x0 is fixed.
    return Library(Lib::Yz1, "c -x0 " + QuotedWord(in.archive) + " " + QuotedWord(in.source));
}
ArchiveCommand Yz1AllInOne(const CreationInput& in) {
    return Library(Lib::Yz1, "c -x0 " + QuotedWord(in.archive) + " " + ListArgument(in));
}
ArchiveCommand TarEachFile(const CreationInput& in) {
    // With type "gz" and a level of 9 the command starts "-c --use-directory=0 -z9", followed by
    // the archive and the folder-quoted source.
    return Library(Lib::Tar, "-c --use-directory=0" + TarCompressionSwitch(in) + " " + QuotedWord(in.archive) + " " +
                                 FolderQuotedSource(in.source));
}
ArchiveCommand TarAllInOne(const CreationInput& in) {
    return Library(Lib::Tar,
                   "-c --use-directory=0" + TarCompressionSwitch(in) + " " + QuotedWord(in.archive) + " " + ListArgument(in));
}
ArchiveCommand BgaEachFile(const CreationInput& in) {
    // The each-file form picks -m1 for "bza" and -m2 for any other type; the all-in-one form below
    // passes no -m switch.
    return Library(Lib::Bga, std::string("a -a ") + (in.type == "bza" ? "-m1" : "-m2") + " -l" + BgaLevel(in) + " " +
                                 QuotedWord(in.archive) + " " + FolderQuotedSource(in.source));
}
ArchiveCommand BgaAllInOne(const CreationInput& in) {
    return Library(Lib::Bga, "a -a -l" + BgaLevel(in) + " " + QuotedWord(in.archive) + " " + ListArgument(in));
}
// The encoder names its archive itself and writes it next to the source.
ArchiveCommand Yz2EncEachFile(const CreationInput& in) {
    // The program path is the configured folder joined with the file name. The buffer size is
    // appended to "--buffer-size" with no separator.
    std::vector<std::string> args{ProgramPath(ProgramBackend(Backend::Yz2Enc), in.presence), "--buffer-size" + Level(in, keys::Yz2BufferSize)};
    // The PPM switch is added only when the setting is exactly 1.
    if (in.settings.Int(keys::Yz2PPM) == 1) args.push_back("--ppm-mode-on");
    args.push_back("-d" + GetFolderPart(in.source));
    args.push_back(in.source);
    return Program(Backend::Yz2Enc, std::move(args));
}
ArchiveCommand RkEachFile(const CreationInput& in) {
    // Through RkArguments the program path and the two level words surround these switches.
    return Program(Backend::RkExe, RkArguments(in, {"-c", "-r0"}, {in.archive, in.source}));
}
ArchiveCommand RkAllInOne(const CreationInput& in) {
    // The all-in-one form reads nameListFile rather than listFile, and the "@" argument is not
    // quoted because it is one element of the vector.
    return Program(Backend::RkExe, RkArguments(in, {"-a", "-p0"}, {in.archive, "@" + in.nameListFile}));
}
ArchiveCommand BhEachFile(const CreationInput& in) {
    // An unknown level leaves BhLevelSwitch empty, so two blanks then stand between /d0 and the
    // archive.
    return Library(Lib::Bh, "a /d0 " + BhLevelSwitch(in.settings.Text(keys::BhArchiveLevel)) + " " + QuotedWord(in.archive) +
                                " " + QuotedWord(in.source));
}
ArchiveCommand BhAllInOne(const CreationInput& in) {
    // The name list is taken from nameListFile, with the "@" inside the quoted word.
    return Library(Lib::Bh, "a /d0 " + BhLevelSwitch(in.settings.Text(keys::BhArchiveLevel)) + " " + QuotedWord(in.archive) +
                                " " + QuotedWord("@" + in.nameListFile));
}
ArchiveCommand PaqarEachFile(const CreationInput& in) {
    // -b takes the source's folder, quoted, and -m takes the level text as stored.
    return Library(Lib::Paqar, "a -q0 -m" + in.settings.Text(keys::PaqarArchiveLevel) + " -b" +
                                   QuotedWord(GetFolderPart(in.source)) + " " + QuotedWord(in.archive) + " " + QuotedWord(in.source));
}

// ---------------------------------------------------------------------------

const std::vector<BackendRecord>& Records() {
    // The table is built once, on the first call. ProgramBackend takes the first matching record,
    // and in BackendOf a later record with the same lib would replace an earlier one in the index.
    // Designated initializers must follow the order of the fields' declarations. Records without
    // .lib, such as BASP21 and ZIP32, are never returned by BackendOf.
    static const std::vector<BackendRecord> records = {
        {.statusKey = "BASP21", .fileName = "basp21.so", .flag = &P::IsBASP21},
        {.statusKey = "UNLHA32", .fileName = "unlha32.so", .lib = Lib::Unlha, .prefix = "Unlha",
         .libraryName = "UnLHA32.DLL", .flag = &P::IsUnLha32, .openMode = kModeDefault,
         .openModeOwnFolder = kModeDefault, .extraction = {{{"LZH"}, "LHA"}}, .extractionText = UnlhaExtract,
         .selfExtractor = SelfExtractorDetection{"LZH"}, .extractsSelfExtractorsOf = "LZH",
         .selfExtractorText = UnlhaSelfExtractorExtract, .viewer = ViewerName{"LZH", {"LZH"}, "LZH"},
         .creation = {{"lzh", 0, RowCondition::Always, {}, LzhEachFile, LzhAllInOne}}},
        {.statusKey = "UNZIP32", .fileName = "unzip32.so", .lib = Lib::UnZip, .prefix = "UnZip",
         .libraryName = "UnZip32.DLL", .flag = &P::IsUnZip32, .openMode = kModeDefault,
         .openModeOwnFolder = kModeDefault, .minimumCheckVersion = 90, .countWithoutCheckFromVersion = 91, .extraction = {{{"ZIP"}, "ZIP", RowCondition::Use7ZipOff}},
         .extractionText = UnZipExtract,
         .selfExtractor = SelfExtractorDetection{"ZIP", 0, SelfExtractorCondition::UnZipChosen},
         .extractsSelfExtractorsOf = "ZIP", .viewer = ViewerName{"ZIP", {"ZIP"}, "ZIP"}},
        {.statusKey = "ZIP32J", .fileName = "zip32j.so", .lib = Lib::Zip, .prefix = "Zip", .libraryName = "Zip32J.DLL",
         .flag = &P::IsZip32J, .openMode = kModeDefault, .openModeOwnFolder = kModeDefault,
         // Several files always go through the ZIP libraries, whatever Use7Zip says.
         .creation = {{"zip", 1, RowCondition::Use7ZipOff, {&P::IsZip32}, ZipEachFile, ZipAllInOne}}},
        {.statusKey = "ZIP32", .fileName = "zip32.so", .flag = &P::IsZip32},
        {.statusKey = "CAB32", .fileName = "cab32.so", .lib = Lib::Cab, .prefix = "Cab", .libraryName = "Cab32.DLL",
         .flag = &P::IsCab32, .openMode = kModeDefault, .openModeOwnFolder = kModeDefault,
         .extraction = {{{"CAB"}, "Cabinet"}}, .extractionText = CabExtract,
         .selfExtractor = SelfExtractorDetection{"CAB"}, .extractsSelfExtractorsOf = "CAB",
         .viewer = ViewerName{"CAB", {"CAB"}, "CAB"},
         .creation = {{"cab", 2, RowCondition::Always, {}, CabEachFile, CabAllInOne}}},
        {.statusKey = "UNGCA32", .fileName = "ungca32.so", .lib = Lib::UnGCA, .prefix = "UnGCA",
         .libraryName = "UnGCA32.DLL", .flag = &P::IsUnGCA32, .openMode = kModeDefault,
         .openModeOwnFolder = kModeDefault, .checkMode = 16, .extraction = {{{"GCA"}, "GCA"}},
         .extractionText = UnGcaExtract, .selfExtractor = SelfExtractorDetection{"GCA", 8},
         .extractsSelfExtractorsOf = "GCA", .viewer = ViewerName{"GCA", {"GCA"}, "GCA"}},
        {.statusKey = "UNRAR32", .fileName = "unrar32.so", .lib = Lib::Unrar, .prefix = "Unrar",
         .libraryName = "UnRAR32.DLL", .flag = &P::IsUnRAR32, .openMode = kModeDefault,
         .openModeOwnFolder = kModeDefault, .extraction = {{{"RAR"}, "RAR"}}, .extractionText = UnrarExtract,
         .selfExtractor = SelfExtractorDetection{"RAR"}, .extractsSelfExtractorsOf = "RAR",
         .viewer = ViewerName{"RAR", {"RAR"}, "RAR"}},
        {.statusKey = "7ZIP32", .fileName = "7-zip32.so", .lib = Lib::SevenZip, .prefix = "SevenZip",
         .libraryName = "7-zip32.DLL", .flag = &P::Is7Zip32, .openMode = kModeDefault,
         .openModeOwnFolder = kModeDefault,
         .extraction = {{{"ZIP"}, "ZIP", RowCondition::Use7ZipOn}, {{"7Z"}, "7-Zip"}},
         .extractionText = SevenZipExtract, .selfExtractor = SelfExtractorDetection{"7Z"},
         .extractsSelfExtractorsOf = "7Z", .viewer = ViewerName{"SevenZip", {"7Z"}, "7z"},
         .creation = {{"zip", 1, RowCondition::Use7ZipOn, {}, ZipBy7ZipEachFile},
                      {"7z", 12, RowCondition::Always, {}, SevenZipEachFile, SevenZipAllInOne}}},
        {.statusKey = "YZ1", .fileName = "yz1.so", .lib = Lib::Yz1, .prefix = "Yz1", .libraryName = "yz1.DLL",
         .flag = &P::IsYz1, .openMode = kModeDefault, .openModeOwnFolder = kModeDefault, .checkMode = 16,
         .checkAnswersPassword = true, .extraction = {{{"YZ1"}, "YZ1"}}, .extractionText = Yz1Extract,
         .selfExtractor = SelfExtractorDetection{"YZ1", 0, SelfExtractorCondition::Always, true},
         .extractsSelfExtractorsOf = "YZ1", .viewer = ViewerName{"YZ1", {"YZ1"}, "YZ1"},
         .creation = {{"yz1", 3, RowCondition::Always, {}, Yz1EachFile, Yz1AllInOne}}},
        {.statusKey = "YZ2", .fileName = "yz2.so", .lib = Lib::Yz2, .prefix = "Yz2", .libraryName = "yz2.DLL",
         .flag = &P::IsYz2, .openMode = kModeDefault, .openModeOwnFolder = kModeDefault,
         .extraction = {{{"YZ2", "YZ2A6"}, "YZ2", RowCondition::Yz2UseLibrary}}, .extractionText = Yz2Extract,
         .selfExtractor = SelfExtractorDetection{"YZ2", 0, SelfExtractorCondition::Yz2UseLibrary},
         .viewer = ViewerName{"YZ2", {"YZ2", "YZ2A6"}, "YZ2"}},
        {.statusKey = "UNARJ32", .fileName = "unarj32j.so", .lib = Lib::Unarj, .prefix = "Unarj",
         .libraryName = "unarj32j.DLL", .flag = &P::IsUnARJ32, .openMode = kModeDefault,
         .openModeOwnFolder = kModeDefault, .extraction = {{{"ARJ"}, "ARJ"}}, .extractionText = UnarjExtract,
         .selfExtractor = SelfExtractorDetection{"ARJ"}, .viewer = ViewerName{"ARJ", {"ARJ"}, "ARJ"}},
        {.statusKey = "TAR32", .fileName = "tar32.so", .lib = Lib::Tar, .prefix = "Tar", .libraryName = "tar32.DLL",
         .flag = &P::IsTAR32, .openMode = kModeDefault, .openModeOwnFolder = kModeDefault,
         // Besides the four codes of the original, the short names tar archives commonly carry.
         .extraction = {{{"TAR", "GZ", "Z", "BZ2", "TGZ", "TBZ", "TBZ2", "TAZ", "XZ", "TXZ"}, "tar"}},
         .extractionText = TarExtract, .selfExtractor = SelfExtractorDetection{"TAR"},
         .viewer = ViewerName{"TAR", {"TAR"}, "TAR"},
         .creation = {{"tar", 5, RowCondition::Always, {}, TarEachFile, TarAllInOne},
                      {"gz", 6, RowCondition::Always, {}, TarEachFile, TarAllInOne},
                      {"bz2", 7, RowCondition::Always, {}, TarEachFile, TarAllInOne}}},
        {.statusKey = "BGA32", .fileName = "bga32.so", .lib = Lib::Bga, .prefix = "Bga", .libraryName = "bga32.DLL",
         .flag = &P::IsBGA32, .openMode = kMode512, .openModeOwnFolder = kMode512, .checkMode = 1,
         .extraction = {{{"BZA", "GZA"}, "BGA"}}, .extractionText = BgaExtract,
         .selfExtractor = SelfExtractorDetection{"BGA"}, .viewer = ViewerName{"BGA", {"BGA"}, "BGA"},
         .creation = {{"bza", 8, RowCondition::Always, {}, BgaEachFile, BgaAllInOne},
                      {"gza", 9, RowCondition::Always, {}, BgaEachFile, BgaAllInOne}}},
        {.statusKey = "UNBEL32", .fileName = "unbel32.so", .lib = Lib::Unbel, .prefix = "Unbel",
         .libraryName = "unbel32.DLL", .flag = &P::IsUnBEL32, .openMode = kMode512, .openModeOwnFolder = kMode512,
         .singleEntry = true, .extraction = {{{"BEL"}, "BEL"}}, .extractionText = UnbelExtract,
         .viewer = ViewerName{"BEL", {"BEL"}, "BEL"}},
        {.statusKey = "UNIMP32", .fileName = "unimp32.so", .lib = Lib::UnImp, .prefix = "UnImp",
         .libraryName = "unimp32.DLL", .flag = &P::IsUnIMP32, .openMode = kMode512, .openModeOwnFolder = kMode512,
         .entrySizeSuffix = "GetOriginalSize", .extraction = {{{"IMP"}, "IMP"}}, .extractionText = UnImpExtract,
         .selfExtractor = SelfExtractorDetection{"IMP"}, .extractsSelfExtractorsOf = "IMP",
         .viewer = ViewerName{"IMP", {"IMP"}, "IMP"}},
        {.statusKey = "KTY32", .fileName = "kty32.so", .lib = Lib::Kty, .prefix = "Kty", .libraryName = "kty32.DLL",
         .flag = &P::IsKTY32, .extraction = {{{"KTY"}, "KTY"}}, .extractionText = KtyExtract,
         .viewer = ViewerName{"KTY", {"KTY"}, "KTY"}},
        {.statusKey = "UNACEV2", .fileName = "unacev2.so", .kind = Backend::Ace2, .lib = Lib::UnAceV2, .prefix = "",
         .libraryName = "unacev2.DLL", .flag = &P::IsUnACEV2,
         .extraction = {{{"ACE"}, "ACE", RowCondition::AceOtherwise}}, .extractsSelfExtractorsOf = "ACE"},
        {.statusKey = "UNACE32", .fileName = "unace32.so", .lib = Lib::Unace, .prefix = "Unace",
         .libraryName = "unace32.DLL", .flag = &P::IsUnACE32, .presenceIsCheck = true,
         .extraction = {{{"ACE"}, "ACE", RowCondition::AceUnace32, {&P::IsUnACEV2}}}, .extractionText = UnaceExtract,
         .selfExtractor = SelfExtractorDetection{"ACE", 0, SelfExtractorCondition::BothAce},
         .viewer = ViewerName{"ACE", {"ACE"}, "ACE"}},
        {.statusKey = "YZ2DEC", .fileName = "yz2dec", .kind = Backend::Yz2Dec, .flag = &P::IsYZ2DEC,
         .folder = &P::YZ2DECPath, .folderKey = "YZ2DECPath", .programFolderOnly = true,
         .extraction = {{{"YZ2", "YZ2A6"}, "YZ2", RowCondition::Yz2UseDec}}, .extractionArguments = Yz2DecExtract},
        {.statusKey = "YZ2ENC", .fileName = "yz2enc", .kind = Backend::Yz2Enc, .flag = &P::IsYZ2ENC,
         .folder = &P::YZ2ENCPath, .folderKey = "YZ2ENCPath",
         .creation = {{"yz2", 4, RowCondition::Always, {}, Yz2EncEachFile}}},
        {.statusKey = "RKEXE", .fileName = "rk", .kind = Backend::RkExe, .flag = &P::IsRKEXE, .folder = &P::RKEXEPath,
         .folderKey = "RKEXEPath", .extraction = {{{"RK"}, "RK"}}, .extractionArguments = RkExtract, .selfExtractor = SelfExtractorDetection{"RK"},
         .extractsSelfExtractorsOf = "RK", .viewer = ViewerName{"RK", {"RK"}, "RK"},
         .creation = {{"rk", 10, RowCondition::Always, {}, RkEachFile, RkAllInOne}}},
        {.statusKey = "BH32", .fileName = "bh32.so", .lib = Lib::Bh, .prefix = "Bh", .libraryName = "bh32.DLL",
         .flag = &P::IsBh32, .openModeOwnFolder = kMode512, .entrySizeSuffix = "GetArcOriginalSize",
         .extraction = {{{"BH"}, "BH"}}, .extractionText = BhExtract, .selfExtractor = SelfExtractorDetection{"BH"},
         .extractsSelfExtractorsOf = "BH", .viewer = ViewerName{"BH", {"BH"}, "BH"},
         .creation = {{"bh", 11, RowCondition::Always, {}, BhEachFile, BhAllInOne}}},
        {.statusKey = "PAQAR32", .fileName = "paqar32.so", .lib = Lib::Paqar, .prefix = "Paqar",
         .libraryName = "paqar32.DLL", .flag = &P::IsPaqar32, .openMode = kModeDefault,
         .openModeOwnFolder = kModeDefault, .extraction = {{{"PQA"}, "PAQAR"}}, .extractionText = PaqarExtract,
         .selfExtractor = SelfExtractorDetection{"PQA"}, .viewer = ViewerName{"Paqar", {"PQA"}, "PQA"},
         // A paqar archive has no command that takes a list of files.
         .creation = {{"pqa", 13, RowCondition::Always, {}, PaqarEachFile}}},
        {.statusKey = "UNHKI32", .fileName = "unhki32.so", .lib = Lib::UnHki, .prefix = "UnHki",
         .libraryName = "unhki32.DLL", .flag = &P::IsUnHki32, .openModeOwnFolder = kMode512,
         .entrySizeSuffix = "GetArcOriginalSize", .presenceIsCheck = true, .absentIsFailure = true,
         .extraction = {{{"HKI"}, "HKI"}}, .extractionText = UnHkiExtract,
         .selfExtractor = SelfExtractorDetection{"HKI"}, .viewer = ViewerName{"HKI", {"HKI"}, "HKI"}},
    };
    // The vector is a static, so spans and pointers into it stay valid for the rest of the
    // process.
    return records;
}

// Maps one settings text to the switch written for it.
struct SwitchRow {
    const char* value;
    const char* sw;
};

// A linear scan with an exact, case-sensitive comparison; no match gives an empty string. For
// example, "LH5" finds nothing because the table holds "lh5".
std::string Lookup(std::span<const SwitchRow> table, const std::string& value) {
    for (const SwitchRow& row : table)
        if (value == row.value) return row.sw;
    return {};
}

}  // namespace

bool ConditionHolds(RowCondition condition, const FormatOptions& o) {
    // Each pair of cases is an exact complement: Use7ZipOff and Use7ZipOn, Yz2UseDec and
    // Yz2UseLibrary, AceUnace32 and AceOtherwise. So for any options exactly one row of each pair
    // holds.
    switch (condition) {
        case RowCondition::Always: return true;
        case RowCondition::Use7ZipOff: return !o.use7Zip;
        case RowCondition::Use7ZipOn: return o.use7Zip;
        case RowCondition::Yz2UseDec: return o.yz2UseDec;
        case RowCondition::Yz2UseLibrary: return !o.yz2UseDec;
        case RowCondition::AceUnace32: return o.useUnace32 && o.confirmOverwrite;
        case RowCondition::AceOtherwise: return !(o.useUnace32 && o.confirmOverwrite);
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

// Exposes the static vector as a read-only span in table order.
std::span<const BackendRecord> BackendTable() { return Records(); }

const BackendRecord& BackendOf(Lib lib) {
    // The index is built once, on first use, with one slot per Lib. Only records with a lib fill
    // their slot; the other slots stay null.
    static const std::array<const BackendRecord*, kLibCount> byLib = [] {
        std::array<const BackendRecord*, kLibCount> index{};
        for (const BackendRecord& record : Records())
            if (record.lib) index[Index(*record.lib)] = &record;
        return index;
    }();
    // The slot is dereferenced without a check, so any Lib passed here must have a record in the
    // table.
    return *byLib[Index(lib)];
}

const BackendRecord& ProgramBackend(Backend kind) {
    // Only records without a lib count, and the first match wins.
    for (const BackendRecord& record : Records())
        if (record.kind == kind && !record.lib) return record;
    return Records().front();  // not reached: every program kind has a record
}

// flag is the record's pointer-to-member into ArchiverPresence.
bool IsPresent(const BackendRecord& record, const ArchiverPresence& presence) { return presence.*record.flag; }

std::string ProgramPath(const BackendRecord& record, const ArchiverPresence& presence) {
    // The folder is joined as stored, with no separator added. For example, a folder of
    // "/usr/bin/" and "rk" give "/usr/bin/rk"; a record with no folder member gives the bare file
    // name.
    return (record.folder ? presence.*record.folder : std::string()) + record.fileName;
}

std::string LzhMethodSwitch(const std::string& level) {
    // For example, "lh5" gives "-jm2" and "Auto" gives "-jma"; names are matched exactly.
    static constexpr SwitchRow table[] = {{"lh0", "-jm0"}, {"lh1", "-jm1"}, {"lh5", "-jm2"},
                                          {"lh6", "-jm3"}, {"lh7", "-jm4"}, {"Auto", "-jma"}};
    return Lookup(table, level);
}

std::string CabMethodSwitch(const std::string& method, int lzxLevel) {
    // LZX is handled before the table because its switch carries the level, as in "-ml:" followed
    // by the number.
    if (method == "LZX") return "-ml:" + std::to_string(lzxLevel);
    static constexpr SwitchRow table[] = {{"MSZIP", "-mz"}, {"NoCompress", "-ms"}};
    return Lookup(table, method);
}

std::string BhLevelSwitch(const std::string& level) {
    // For example, "deflate/fast" gives "/df"; an unknown level gives an empty string.
    static constexpr SwitchRow table[] = {{"store", "/s"},          {"fuse", "/mf"},
                                          {"deflate/superfast", "/ds"}, {"deflate/fast", "/df"},
                                          {"deflate/normal", "/dn"}, {"deflate/extra", "/mdx"}};
    return Lookup(table, level);
}

}  // namespace tarrabel
