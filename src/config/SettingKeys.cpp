/*
 * Gathers every key constant of namespace keys into one function-local static array, in the order
 * the header declares them, and returns it as a span. The array is built on the first call and
 * lives until the program ends, so the span stays valid for any caller. A key added to
 * SettingKeys.h shows up in this walk only if it is also listed here.
 */
#include "config/SettingKeys.h"

namespace tarrabel {

std::span<const SettingKey> AllSettingKeys() {
    using namespace keys;
    static const SettingKey all[] = {
        GeneralDirectory, GeneralErrorSkip, GeneralPreScan, GeneralUse7Zip, GeneralUseYZ2DEC, GeneralOpenFolder,
        GeneralShowListViewer, GeneralAlwaysPath, GeneralMakeFolder4ListView, GeneralUseSendTo,
        GeneralUseDeskTopNormal, GeneralFONTSIZE, GeneralUseSound, GeneralSoundFilePath, GeneralEndNotice,
        GeneralSORT, GeneralLeft, GeneralTop, GeneralWidth, GeneralHeight, GeneralKespStartUpMode,
        GeneralUseUNACE32, GeneralArcUse7Zip, ExtensionMode, RightClickUseFolderKespAdd, MailUse, MailSMTPServer,
        MailPort, MailTimeOut, MailUseSMTPAUTH, MailSMTPAUTH, MailSMTPUserName, MailSMTPPassword, MailMailTo,
        MailMailFrom, MailSubject, MailUsePOPBSMTP, MailPOPServer, MailPOPUserName, MailPOPPassword,
        ExtractNormalTargetPlace, ExtractNormalOverWrite, ExtractNormalFileNameFolder, ExtractNormalDeleteArchive,
        ExtractDDModeFileNameFolder, ExtractDDModeDeleteArchive, DDModeUseDesktop, DDModeExtractMode,
        DDModeTargetPath, DDModeOverWrite, ArcViewOverWrite, ArcViewAction, ArcViewTargetPlace, ArcViewAlwaysFolder,
        ArcViewTemplate, ArchiveNormalArchiveMethod, ArchiveNormalArchiveType, LzhArchiveLevel,
        LzhHuffmanBufferSize, ZipArchiveLevel, ZipArchiveLevel7z, ZipArchiveMethod7z, ZipDeflateMem7z,
        ZipDeflatePass7z, CabArchiveType, CabLZXArchiveLevel, SevenZArchiveLevel, SevenZSolidMode, SevenZFilter,
        SevenZHeaderComp, SevenZCompleteHeaderComp, GzArchiveLevel, Bz2ArchiveLevel, BzaArchiveLevel,
        GzaArchiveLevel, Yz2BufferSize, Yz2PPM, RkArchiveLevel, RkWAVArchiveLevel, BhArchiveLevel,
        PaqarArchiveLevel,
    };
    // The array converts to a span covering its full length.
    return all;
}

}  // namespace tarrabel
