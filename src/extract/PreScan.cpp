#include "extract/PreScan.h"

#include <ctime>
#include <fstream>

#include "archivers/Inspection.h"
#include "extract/ArchiveFailure.h"
#include "archivers/VolumeSets.h"
#include "config/PathHelpers.h"
#include "config/TextEncoding.h"

namespace tarrabel {
namespace {

// The log line of a check code; empty for codes that count as fine.
std::string ProblemLine(int code, const std::string& path) {
    switch (code) {
        case kCheckNoBackEnd: return path + " : Archiver DLL is not Exist!";
        case kCheckRejected: return path + " is Abnormal Archive or Broken!";
        case kCheckUnZipTooOld: return "UnZip32.DLL Version is low!";
        case kCheckYz1Password: return path + " is protected by Password!(Yz1)";
        case kCheckNotArchive: return path + " is not Archive!";
        case kCheckUnknownSelfExtractor: return path + " is not Self-Extracter EXE File Or don't have DLL!";
        case kCheckOtherFailure: return path + " : Internal Error.";
        default: return {};
    }
}

// The reason of a check code in the user's words.
std::string ProblemReason(int code) {
    switch (code) {
        case kCheckNoBackEnd: return "この形式を扱うDLLがありません";
        case kCheckRejected: return "壊れているか、正しい書庫ではありません";
        case kCheckUnZipTooOld: return "UnZip32.DLLのバージョンが古すぎます";
        case kCheckYz1Password: return "パスワードで保護されています";
        case kCheckNotArchive: return "書庫ではありません";
        case kCheckUnknownSelfExtractor: return "自己解凍書庫ではないか、扱うDLLがありません";
        default: return "内部エラー";
    }
}

}  // namespace

PreScanResult PreScanArchives(const EngineContext& context, std::vector<std::string>& archives,
                              bool UseFixedDestination, const std::string& DestinationFolder,
                              const std::map<std::string, FileLook>* seen) {
    UserInterface& ui = *context.ui;
    PreScanResult result;
    std::ofstream log(context.MyPath + kErrorLogFile, std::ios::app | std::ios::binary);
    auto writeLine = [&](const std::string& line) { log << line << "\n"; };
    writeLine("...Extract Start on " + LogDateTime(ui.Now()));

    auto& list = archives;
    ui.SetStatusText(1, "書庫のチェック中.");
    std::map<std::string, FileLook> looks;  // existence, size and identity from one look each
    auto lookAt = [&](const std::string& path) {
        if (seen)
            if (auto known = seen->find(path); known != seen->end()) return known->second;
        return LookAtFile(path);
    };
    for (size_t i = 0; i < list.size();) {
        const FileLook& look = looks[list[i]] = lookAt(list[i]);
        if (!look.isFile) {
            writeLine(list[i] + " is not Exist!!");
            result.problems.push_back(GetFileNamePart(list[i]) + " : ファイルが存在しません");
            list.erase(list.begin() + static_cast<long>(i));
            ++result.errors;
        } else {
            ++i;
        }
    }
    ui.SetStatusText(1, "書庫のチェック中..");
    // A fixed destination needs the sizes: they are summed on the same visit as the check.
    std::uint64_t total = 0;
    std::vector<std::string> sizeUnknown;  // compressed tarballs that record no size
    const FormatOptions options = InspectionOptions(context);
    for (size_t i = 0; i < list.size();) {
        // A set without all its volumes cannot be extracted: the log and the reason name
        // the one missing.
        const VolumeSet set = VolumeSetOf(list[i]);
        int code = kCheckOk;
        std::uint64_t size = 0;
        if (set.missing.empty()) {
            const ArchiveFacts facts = InspectForExtraction(context, list[i], UseFixedDestination, options);
            code = facts.check;
            size = facts.originalSize;
            if (facts.check == kCheckOk && facts.sizeUnknown) sizeUnknown.push_back(list[i]);
            if (facts.needsOwnFolder) result.needsOwnFolder[list[i]] = *facts.needsOwnFolder;
        }
        std::string line = ProblemLine(code, list[i]);
        std::string reason = ProblemReason(code);
        if (!set.missing.empty()) {
            line = list[i] + " : volume " + set.missing + " is not Exist!";
            reason = "分割書庫の " + GetFileNamePart(set.missing) + " がありません";
        } else if (!line.empty() && set.volumes.size() > 1) {
            // A set that reads as broken most likely ends before its last volume.
            line += " (volume " + set.next + " may be missing)";
            reason += "（" + GetFileNamePart(set.next) + " が欠けている可能性があります）";
        }
        if (!line.empty()) {
            writeLine(line);
            result.problems.push_back(GetFileNamePart(list[i]) + " : " + reason);
            list.erase(list.begin() + static_cast<long>(i));
            ++result.errors;
        } else {
            total += size;
            ArchiveOnDisk& onDisk = result.onDisk[list[i]];
            const FileLook& look = looks[list[i]];
            onDisk.size = look.size;
            for (const std::string& volume : set.volumes) {
                auto id = volume == list[i] ? look.identity : FileIdentityOf(volume);
                if (id) onDisk.volumes.emplace_back(volume, *id);
            }
            ++i;
        }
    }
    ui.SetStatusText(1, "書庫のチェック中...");
    if (result.errors > 0) ui.ListChanged(list);

    bool diskError = false;
    if (UseFixedDestination && !list.empty()) {
        // Their size would cost a decompression of its own: the disk check counts them
        // as nothing and a full disk stops their extraction cleanly instead.
        for (const std::string& path : sizeUnknown)
            writeLine(path + " : size not recorded in the stream; free space not checked for it");
        // The disk check is skipped when the free space cannot be found.
        if (auto free = GetDriveFreeSpace(DestinationFolder); free && *free <= total) {
            writeLine("Disk Size Error");
            result.problems.push_back("解凍先の空き容量が足りません(必要: " + FormatThousands(total) + " Bytes)");
            ++result.errors;
            diskError = true;
        }
        ui.SetStatusText(3, FormatThousands(total) + " Bytes");
    } else {
        ui.SetStatusText(3, "");
    }

    ui.HideProgress();  // the walks above may have shown how far they got
    if (diskError) {
        result.proceed = false;
    } else if (result.errors >= 1) {
        result.proceed = ui.AskContinue(result.errors, result.problems);
    }
    return result;
}

}  // namespace tarrabel
