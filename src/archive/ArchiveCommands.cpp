#include "archive/ArchiveCommands.h"

#include <algorithm>

#include "archivers/ArchiverLibrary.h"
#include "config/PathHelpers.h"
#include "config/TextEncoding.h"

namespace tarrabel {
namespace {

struct SwitchRow {
    const char* value;
    const char* sw;
};

std::string Lookup(const std::vector<SwitchRow>& table, const std::string& value) {
    for (const SwitchRow& row : table)
        if (value == row.value) return row.sw;
    return {};
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A folder and a name joined by one "/" (the folder may already end with one).
std::string InFolder(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The source as the cab, tar and BGA commands write it: the folder quoted with its
// "/", then the bare file name ("/in/"a.txt). A name with a blank would fall apart into
// two words there, so it is quoted as well ("/in/""a b.txt" is still one word).
std::string FolderQuotedSource(const std::string& source) {
    const std::string name = GetFileNamePart(source);
    const bool blank = name.find_first_of(" \t\r\n") != std::string::npos;
    return Quoted(GetFolderPart(source) + "/") + (blank ? Quoted(name) : name);
}

bool Present(Lib lib, const ArchiverPresence& presence) { return presence.*InfoOf(lib).flag; }

bool ZipLibrariesPresent(const ArchiverPresence& presence) { return presence.IsZip32J && presence.IsZip32; }

bool ZipBy7Zip(const Settings& settings) { return settings.Flag(keys::GeneralArcUse7Zip); }

std::string OnOff(const Settings& settings, const SettingKey& key) { return settings.Int(key) == 1 ? "on" : "off"; }

// -je and the method switch of the LZH commands.
std::string LzhSwitches(const Settings& settings) {
    return "-je" + settings.Text(keys::LzhHuffmanBufferSize) + " " + LzhMethodSwitch(settings.Text(keys::LzhArchiveLevel));
}

std::string CabSwitch(const Settings& settings) {
    const std::string method = settings.Text(keys::CabArchiveType);
    // The LZX level is read only when LZX is chosen.
    return CabMethodSwitch(method, method == "LZX" ? settings.Int(keys::CabLZXArchiveLevel) : 0);
}

std::string SevenZipSwitches(const Settings& settings) {
    return "-mx=" + std::to_string(settings.Int(keys::SevenZArchiveLevel)) + " -ms=" + OnOff(settings, keys::SevenZSolidMode) +
           " -mf=" + OnOff(settings, keys::SevenZFilter) + " -mhc=" + OnOff(settings, keys::SevenZHeaderComp) +
           " -mhcf=" + OnOff(settings, keys::SevenZCompleteHeaderComp);
}

// "-" level " -" WAV level, as two words of rk's argument vector.
std::vector<std::string> RkLevelArguments(const Settings& settings) {
    return {"-" + settings.Text(keys::RkArchiveLevel), "-" + settings.Text(keys::RkWAVArchiveLevel)};
}

const SettingKey& BgaLevelKey(const std::string& type) {
    return type == "bza" ? keys::BzaArchiveLevel : keys::GzaArchiveLevel;
}

ArchiveCommand Library(Lib lib, std::string text) {
    ArchiveCommand c;
    c.backend = Backend::Library;
    c.lib = lib;
    c.text = std::move(text);
    return c;
}

ArchiveCommand Program(Backend backend, std::vector<std::string> arguments) {
    ArchiveCommand c;
    c.backend = backend;
    c.arguments = std::move(arguments);
    return c;
}

bool IsKnownType(const std::string& type) {
    return std::find(kArchiveTypes.begin(), kArchiveTypes.end(), type) != kArchiveTypes.end();
}

}  // namespace

std::string ArchiveTypeOfChoice(const std::string& choiceText) {
    return choiceText.empty() ? std::string("lzh") : AsciiLower(choiceText);
}

std::string LzhMethodSwitch(const std::string& level) {
    static const std::vector<SwitchRow> table = {{"lh0", "-jm0"}, {"lh1", "-jm1"}, {"lh5", "-jm2"},
                                                 {"lh6", "-jm3"}, {"lh7", "-jm4"}, {"Auto", "-jma"}};
    return Lookup(table, level);
}

std::string CabMethodSwitch(const std::string& method, int lzxLevel) {
    if (method == "LZX") return "-ml:" + std::to_string(lzxLevel);
    static const std::vector<SwitchRow> table = {{"MSZIP", "-mz"}, {"NoCompress", "-ms"}};
    return Lookup(table, method);
}

std::string BhLevelSwitch(const std::string& level) {
    static const std::vector<SwitchRow> table = {{"store", "/s"},          {"fuse", "/mf"},
                                                 {"deflate/superfast", "/ds"}, {"deflate/fast", "/df"},
                                                 {"deflate/normal", "/dn"}, {"deflate/extra", "/mdx"}};
    return Lookup(table, level);
}

std::string ArchiveBaseName(const std::string& fileName) {
    std::string base = StripExtension(fileName);
    return base.empty() ? fileName : base;
}

std::string EachFileArchivePath(const std::string& source, const std::string& folder, const std::string& type) {
    return InFolder(folder.empty() ? GetFolderPart(source) : folder,
                    ArchiveBaseName(GetFileNamePart(source)) + "." + type);
}

std::string AllInOneArchivePath(const std::string& folder, const std::string& name, const std::string& firstItem,
                                const std::string& type) {
    if (name.empty()) return InFolder(folder, ArchiveBaseName(GetFileNamePart(firstItem)) + "." + type);
    // A name that already says another archive type would make an archive that is
    // opened as the wrong format: only the chosen type's own extension is kept.
    if (name.find('.') != std::string::npos && AsciiLower(GetExtension(name)) == type) return InFolder(folder, name);
    return InFolder(folder, name + "." + type);
}

ArchiveTypeStatus EachFileTypeStatus(const std::string& type, const Settings& settings,
                                     const ArchiverPresence& presence) {
    if (!IsKnownType(type)) return ArchiveTypeStatus::Unsupported;
    bool present = false;
    if (type == "zip")
        present = ZipBy7Zip(settings) ? presence.Is7Zip32 : ZipLibrariesPresent(presence);
    else if (type == "yz2")
        present = presence.IsYZ2ENC;
    else if (type == "rk")
        present = presence.IsRKEXE;
    else if (const CreationRow* row = FindCreationRow(type, FormatOptions{}))
        present = row->lib && Present(*row->lib, presence);
    return present ? ArchiveTypeStatus::Ready : ArchiveTypeStatus::Missing;
}

std::optional<ArchiveCommand> BuildEachFileCommand(const std::string& type, const std::string& source,
                                                   const std::string& archive, const Settings& s,
                                                   const ArchiverPresence& presence) {
    if (EachFileTypeStatus(type, s, presence) != ArchiveTypeStatus::Ready) return std::nullopt;
    const std::string qArchive = Quoted(archive);
    const std::string qSource = Quoted(source);
    const std::string dir = GetFolderPart(source);
    const std::string name = GetFileNamePart(source);
    const std::string folderAndName = Quoted(dir + "/") + " " + Quoted(name);

    if (type == "lzh") return Library(Lib::Unlha, "a " + LzhSwitches(s) + " " + qArchive + " " + qSource);
    if (type == "zip" && !ZipBy7Zip(s))
        return Library(Lib::Zip, "-r -j -" + std::to_string(s.Int(keys::ZipArchiveLevel)) + " " + qArchive + " " + qSource);
    if (type == "zip")
        return Library(Lib::SevenZip, "a -tzip " + qArchive + " " + folderAndName +
                                          " -mx=" + std::to_string(s.Int(keys::ZipArchiveLevel7z)) +
                                          " -mm=" + s.Text(keys::ZipArchiveMethod7z) +
                                          " -mfb=" + std::to_string(s.Int(keys::ZipDeflateMem7z)) +
                                          " -mpass=" + std::to_string(s.Int(keys::ZipDeflatePass7z)));
    if (type == "cab") return Library(Lib::Cab, "-a " + CabSwitch(s) + " " + qArchive + " " + FolderQuotedSource(source));
    if (type == "7z") return Library(Lib::SevenZip, "a -t7z " + qArchive + " " + folderAndName + " " + SevenZipSwitches(s));
    if (type == "yz1") return Library(Lib::Yz1, "c -x0 " + qArchive + " " + qSource);
    if (type == "tar") return Library(Lib::Tar, "-c --use-directory=0 " + qArchive + " " + FolderQuotedSource(source));
    if (type == "gz" || type == "bz2") {
        const std::string sw = type == "gz" ? "-z" + std::to_string(s.Int(keys::GzArchiveLevel))
                                            : "-B" + std::to_string(s.Int(keys::Bz2ArchiveLevel));
        return Library(Lib::Tar, "-c --use-directory=0 " + sw + " " + qArchive + " " + FolderQuotedSource(source));
    }
    if (type == "bza" || type == "gza")
        return Library(Lib::Bga, std::string("a -a ") + (type == "bza" ? "-m1" : "-m2") + " -l" +
                                     std::to_string(s.Int(BgaLevelKey(type))) + " " + qArchive + " " +
                                     FolderQuotedSource(source));
    if (type == "yz2") {
        // The encoder names its archive itself and writes it next to the source.
        std::vector<std::string> args{presence.YZ2ENCPath + "yz2enc",
                                      "--buffer-size" + std::to_string(s.Int(keys::Yz2BufferSize))};
        if (s.Int(keys::Yz2PPM) == 1) args.push_back("--ppm-mode-on");
        args.push_back("-d" + dir);
        args.push_back(source);
        return Program(Backend::Yz2Enc, std::move(args));
    }
    if (type == "rk") {
        std::vector<std::string> args{presence.RKEXEPath + "rk", "-c", "-r0"};
        for (std::string& a : RkLevelArguments(s)) args.push_back(std::move(a));
        args.push_back(archive);
        args.push_back(source);
        return Program(Backend::RkExe, std::move(args));
    }
    if (type == "bh") return Library(Lib::Bh, "a /d0 " + BhLevelSwitch(s.Text(keys::BhArchiveLevel)) + " " + qArchive + " " + qSource);
    if (type == "pqa")
        return Library(Lib::Paqar, "a -q0 -m" + s.Text(keys::PaqarArchiveLevel) + " -b" + Quoted(dir) + " " + qArchive + " " + qSource);
    return std::nullopt;
}

ArchiveTypeStatus AllInOneTypeStatus(const std::string& type, const ArchiverPresence& presence) {
    // yz2 and pqa have no command that takes a list of files.
    if (!IsKnownType(type) || type == "yz2" || type == "pqa") return ArchiveTypeStatus::Unsupported;
    bool present = false;
    if (type == "zip")
        present = ZipLibrariesPresent(presence);  // several files always go through the ZIP libraries
    else if (type == "rk")
        present = presence.IsRKEXE;
    else if (const CreationRow* row = FindCreationRow(type, FormatOptions{}))
        present = row->lib && Present(*row->lib, presence);
    return present ? ArchiveTypeStatus::Ready : ArchiveTypeStatus::Missing;
}

std::optional<ArchiveCommand> BuildAllInOneCommand(const std::string& type, const std::string& archive,
                                                   const std::string& listFile, const std::string& nameListFile,
                                                   const Settings& s, const ArchiverPresence& presence) {
    if (AllInOneTypeStatus(type, presence) != ArchiveTypeStatus::Ready) return std::nullopt;
    const std::string qArchive = Quoted(archive);
    const std::string list = Quoted("@" + listFile);

    if (type == "lzh") return Library(Lib::Unlha, "a " + LzhSwitches(s) + " " + qArchive + " " + list);
    if (type == "zip")
        return Library(Lib::Zip, "-u -S -D -" + std::to_string(s.Int(keys::ZipArchiveLevel)) + " " + qArchive + " " + list);
    if (type == "cab") return Library(Lib::Cab, "-a -j " + CabSwitch(s) + " " + qArchive + " " + list);
    if (type == "7z") return Library(Lib::SevenZip, "a -t7z " + QuoteIfSpaces(archive) + " " + list + " " + SevenZipSwitches(s));
    if (type == "yz1") return Library(Lib::Yz1, "c -x0 " + qArchive + " " + list);
    if (type == "tar") return Library(Lib::Tar, "-c --use-directory=0 " + qArchive + " " + list);
    if (type == "gz" || type == "bz2") {
        const std::string sw = type == "gz" ? "-z" + std::to_string(s.Int(keys::GzArchiveLevel))
                                            : "-B" + std::to_string(s.Int(keys::Bz2ArchiveLevel));
        return Library(Lib::Tar, "-c --use-directory=0 " + sw + " " + qArchive + " " + list);
    }
    if (type == "bza" || type == "gza")
        return Library(Lib::Bga, "a -a -l" + std::to_string(s.Int(BgaLevelKey(type))) + " " + qArchive + " " + list);
    if (type == "rk") {
        std::vector<std::string> args{presence.RKEXEPath + "rk", "-a", "-p0"};
        for (std::string& a : RkLevelArguments(s)) args.push_back(std::move(a));
        args.push_back(archive);
        args.push_back("@" + nameListFile);
        return Program(Backend::RkExe, std::move(args));
    }
    if (type == "bh")
        return Library(Lib::Bh, "a /d0 " + BhLevelSwitch(s.Text(keys::BhArchiveLevel)) + " " + qArchive + " " +
                                    Quoted("@" + nameListFile));
    return std::nullopt;
}

std::string ArchiveBackendName(const std::string& type, const Settings& settings, bool allInOne) {
    if (type == "zip") {
        if (!allInOne && ZipBy7Zip(settings)) return InfoOf(Lib::SevenZip).fileName;
        return std::string(InfoOf(Lib::Zip).fileName) + " + zip32.so";
    }
    if (type == "yz2") return "yz2enc";
    if (type == "rk") return "rk";
    if (const CreationRow* row = FindCreationRow(type, FormatOptions{}); row && row->lib)
        return InfoOf(*row->lib).fileName;
    return {};
}

}  // namespace tarrabel
