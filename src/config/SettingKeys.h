/*
 * Declares the table of KespArc.ini settings, with each key as a compile-time SettingKey constant
 * made by one macro row. Each constant carries its section, key name, kind and default as stored
 * text. Callers pass a constant from namespace keys to Settings, which reads that section and key
 * and uses the table's default when the file lacks the key. AllSettingKeys returns the same
 * constants for code that walks the whole table. Key names repeat across sections (OverWrite
 * appears in EXTRACT_NORMAL, DDMODE and EXTRACT_ARCVIEW), so only the section and key together
 * pick a setting.
 */
#pragma once
// Every section and key of KespArc.ini with its kind and default, in one place.
#include <span>

namespace tarrabel {

// Flag and Integer keys are meant for Settings::Int, with a flag true when the 16-bit value is
// non-zero; Text keys are meant for Settings::Text. Nothing stops a caller from reading a key the
// other way.
enum class SettingKind { Flag, Integer, Text };

// A plain aggregate of pointers to string literals. Being constexpr, each key needs no allocation,
// and copying it copies only four fields.
struct SettingKey {
    // Shared by every key of one section; the key name alone does not identify a setting.
    const char* section;
    const char* key;
    // Kept for code that walks the table; Settings' read methods do not look at it.
    SettingKind kind;
    // Settings::Int runs this through std::atoi, so a non-numeric default such as "deflate/normal"
    // would read as 0 there. "16384" under LzhHuffmanBufferSize is kept as text because that key
    // is a Text key.
    const char* defaultValue;  // as stored text
};

// All keys, for dialogs and tests that walk the whole table.
std::span<const SettingKey> AllSettingKeys();

namespace keys {
// Each row becomes an inline constexpr object, one object across all translation units. The kind
// argument is pasted after SettingKind::, so it must be Flag, Integer or Text. For example,
// MailPort becomes keys::MailPort{"E-Mail", "Port", SettingKind::Integer, "25"}, and
// Settings::Int(keys::MailPort) gives 25 when the file lacks the key. The #undef below keeps the
// macro from leaking into other files.
#define TARRABEL_KEY(name, section, key, kind, def) inline constexpr SettingKey name{section, key, SettingKind::kind, def};
// [GENERAL]
TARRABEL_KEY(GeneralDirectory, "GENERAL", "Directory", Flag, "0")
TARRABEL_KEY(GeneralErrorSkip, "GENERAL", "ErrorSkip", Flag, "0")
TARRABEL_KEY(GeneralPreScan, "GENERAL", "PreScan", Flag, "0")
TARRABEL_KEY(GeneralUse7Zip, "GENERAL", "Use7Zip", Flag, "0")
TARRABEL_KEY(GeneralUseYZ2DEC, "GENERAL", "UseYZ2DEC", Flag, "0")
TARRABEL_KEY(GeneralOpenFolder, "GENERAL", "OpenFolder", Flag, "0")
TARRABEL_KEY(GeneralShowListViewer, "GENERAL", "ShowListViewer", Flag, "0")
TARRABEL_KEY(GeneralAlwaysPath, "GENERAL", "AlwaysPath", Text, "")
TARRABEL_KEY(GeneralMakeFolder4ListView, "GENERAL", "MakeFolder4ListView", Flag, "0")
TARRABEL_KEY(GeneralUseSendTo, "GENERAL", "UseSendTo", Flag, "0")
TARRABEL_KEY(GeneralUseDeskTopNormal, "GENERAL", "UseDeskTopNormal", Flag, "0")
TARRABEL_KEY(GeneralFONTSIZE, "GENERAL", "FONTSIZE", Integer, "0")
TARRABEL_KEY(GeneralUseSound, "GENERAL", "UseSound", Flag, "0")
TARRABEL_KEY(GeneralSoundFilePath, "GENERAL", "SoundFilePath", Text, "")
TARRABEL_KEY(GeneralEndNotice, "GENERAL", "EndNotice", Flag, "0")
TARRABEL_KEY(GeneralSORT, "GENERAL", "SORT", Integer, "0")
TARRABEL_KEY(GeneralLeft, "GENERAL", "Left", Integer, "0")
TARRABEL_KEY(GeneralTop, "GENERAL", "Top", Integer, "0")
TARRABEL_KEY(GeneralWidth, "GENERAL", "Width", Integer, "0")    // the window's size, remembered as well
TARRABEL_KEY(GeneralHeight, "GENERAL", "Height", Integer, "0")
TARRABEL_KEY(GeneralKespStartUpMode, "GENERAL", "KespStartUpMode", Text, "")
TARRABEL_KEY(GeneralUseUNACE32, "GENERAL", "UseUNACE32", Flag, "0")
// [GENERAL_ARC]
TARRABEL_KEY(GeneralArcUse7Zip, "GENERAL_ARC", "Use7Zip", Flag, "0")
// [EXTENSION]
TARRABEL_KEY(ExtensionMode, "EXTENSION", "Mode", Integer, "0")
// [RightClick]
TARRABEL_KEY(RightClickUseFolderKespAdd, "RightClick", "UseFolderKespAdd", Flag, "0")
// [E-Mail]
TARRABEL_KEY(MailUse, "E-Mail", "Use", Flag, "0")
TARRABEL_KEY(MailSMTPServer, "E-Mail", "SMTPServer", Text, "")
TARRABEL_KEY(MailPort, "E-Mail", "Port", Integer, "25")
TARRABEL_KEY(MailTimeOut, "E-Mail", "TimeOut", Integer, "120")
TARRABEL_KEY(MailUseSMTPAUTH, "E-Mail", "UseSMTPAUTH", Flag, "0")
TARRABEL_KEY(MailSMTPAUTH, "E-Mail", "SMTPAUTH", Integer, "0")
TARRABEL_KEY(MailSMTPUserName, "E-Mail", "SMTPUserName", Text, "")
TARRABEL_KEY(MailSMTPPassword, "E-Mail", "SMTPPassword", Text, "")
TARRABEL_KEY(MailMailTo, "E-Mail", "MailTo", Text, "")
TARRABEL_KEY(MailMailFrom, "E-Mail", "MailFrom", Text, "")
TARRABEL_KEY(MailSubject, "E-Mail", "Subject", Text, "")
TARRABEL_KEY(MailUsePOPBSMTP, "E-Mail", "UsePOPBSMTP", Flag, "0")
TARRABEL_KEY(MailPOPServer, "E-Mail", "POPServer", Text, "")
TARRABEL_KEY(MailPOPUserName, "E-Mail", "POPUserName", Text, "")
TARRABEL_KEY(MailPOPPassword, "E-Mail", "POPPassword", Text, "")
// [EXTRACT_NORMAL]
TARRABEL_KEY(ExtractNormalTargetPlace, "EXTRACT_NORMAL", "TargetPlace", Text, "")
// Without a stored choice the program asks before replacing a file; a stored 0 overwrites.
TARRABEL_KEY(ExtractNormalOverWrite, "EXTRACT_NORMAL", "OverWrite", Flag, "1")
TARRABEL_KEY(ExtractNormalFileNameFolder, "EXTRACT_NORMAL", "FileNameFolder", Integer, "0")
TARRABEL_KEY(ExtractNormalDeleteArchive, "EXTRACT_NORMAL", "DeleteArchive", Flag, "0")
// [EXTRACT_DDMODE]
TARRABEL_KEY(ExtractDDModeFileNameFolder, "EXTRACT_DDMODE", "FileNameFolder", Integer, "0")
TARRABEL_KEY(ExtractDDModeDeleteArchive, "EXTRACT_DDMODE", "DeleteArchive", Flag, "0")
// [DDMODE]
TARRABEL_KEY(DDModeUseDesktop, "DDMODE", "UseDesktop", Flag, "0")
TARRABEL_KEY(DDModeExtractMode, "DDMODE", "ExtractMode", Integer, "0")
TARRABEL_KEY(DDModeTargetPath, "DDMODE", "TargetPath", Text, "")
TARRABEL_KEY(DDModeOverWrite, "DDMODE", "OverWrite", Flag, "1")
// [EXTRACT_ARCVIEW]
TARRABEL_KEY(ArcViewOverWrite, "EXTRACT_ARCVIEW", "OverWrite", Flag, "0")
TARRABEL_KEY(ArcViewAction, "EXTRACT_ARCVIEW", "Action", Integer, "0")
TARRABEL_KEY(ArcViewTargetPlace, "EXTRACT_ARCVIEW", "TargetPlace", Integer, "0")
TARRABEL_KEY(ArcViewAlwaysFolder, "EXTRACT_ARCVIEW", "AlwaysFolder", Text, "")
TARRABEL_KEY(ArcViewTemplate, "EXTRACT_ARCVIEW", "Template", Text, "")
// [ARCHIVE_NORMAL]
TARRABEL_KEY(ArchiveNormalArchiveMethod, "ARCHIVE_NORMAL", "ArchiveMethod", Text, "")
TARRABEL_KEY(ArchiveNormalArchiveType, "ARCHIVE_NORMAL", "ArchiveType", Text, "")
// Per-format archiving options
TARRABEL_KEY(LzhArchiveLevel, "ARCHIVE_LZH", "ArchiveLevel", Text, "lh5")
TARRABEL_KEY(LzhHuffmanBufferSize, "ARCHIVE_LZH", "HuffmanBufferSize", Text, "16384")
TARRABEL_KEY(ZipArchiveLevel, "ARCHIVE_ZIP", "ArchiveLevel", Integer, "6")
TARRABEL_KEY(ZipArchiveLevel7z, "ARCHIVE_ZIP", "ArchiveLevel_7z", Integer, "5")
TARRABEL_KEY(ZipArchiveMethod7z, "ARCHIVE_ZIP", "ArchiveMethod_7z", Text, "Deflate")
TARRABEL_KEY(ZipDeflateMem7z, "ARCHIVE_ZIP", "DeflateMem_7z", Integer, "32")
TARRABEL_KEY(ZipDeflatePass7z, "ARCHIVE_ZIP", "DeflatePass_7z", Integer, "1")
TARRABEL_KEY(CabArchiveType, "ARCHIVE_CAB", "ArchiveType", Text, "MSZIP")
TARRABEL_KEY(CabLZXArchiveLevel, "ARCHIVE_CAB", "LZXArchiveLevel", Integer, "15")
TARRABEL_KEY(SevenZArchiveLevel, "ARCHIVE_7Z", "ArchiveLevel", Integer, "5")
TARRABEL_KEY(SevenZSolidMode, "ARCHIVE_7Z", "SolidMode", Flag, "1")
TARRABEL_KEY(SevenZFilter, "ARCHIVE_7Z", "Filter", Flag, "1")
TARRABEL_KEY(SevenZHeaderComp, "ARCHIVE_7Z", "HeaderComp", Flag, "1")
TARRABEL_KEY(SevenZCompleteHeaderComp, "ARCHIVE_7Z", "CompleteHeaderComp", Flag, "1")
TARRABEL_KEY(GzArchiveLevel, "ARCHIVE_GZ", "ArchiveLevel", Integer, "6")
TARRABEL_KEY(Bz2ArchiveLevel, "ARCHIVE_BZ2", "ArchiveLevel", Integer, "9")
TARRABEL_KEY(BzaArchiveLevel, "ARCHIVE_BZA", "ArchiveLevel", Integer, "9")
TARRABEL_KEY(GzaArchiveLevel, "ARCHIVE_GZA", "ArchiveLevel", Integer, "9")
TARRABEL_KEY(Yz2BufferSize, "ARCHIVE_YZ2", "BufferSize", Integer, "8")
TARRABEL_KEY(Yz2PPM, "ARCHIVE_YZ2", "PPM", Flag, "0")
TARRABEL_KEY(RkArchiveLevel, "ARCHIVE_RK", "ArchiveLevel", Text, "mn1")
TARRABEL_KEY(RkWAVArchiveLevel, "ARCHIVE_RK", "WAVArchiveLevel", Text, "mwn")
TARRABEL_KEY(BhArchiveLevel, "ARCHIVE_BH", "ArchiveLevel", Text, "deflate/normal")
TARRABEL_KEY(PaqarArchiveLevel, "ARCHIVE_PAQAR", "ArchiveLevel", Integer, "2")
#undef TARRABEL_KEY
}  // namespace keys

}  // namespace tarrabel
