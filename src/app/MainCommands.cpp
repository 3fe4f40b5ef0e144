#include "app/MainCommands.h"

#include <vector>

#include "archivers/ArchiverLibrary.h"
#include "archivers/ExternalPrograms.h"
#include "config/PathHelpers.h"
#include "extract/PreScan.h"

namespace tarrabel {
namespace {

bool OpenDocument(const EngineContext& context, const std::string& path, const std::string& missingText) {
    if (!FileExists(path)) {
        if (context.ui) context.ui->MessageBox(missingText + "\n" + path, MessageIcon::Information);
        return false;
    }
    cExecute runner(context.ui);
    return runner.ShellX(QuoteIfSpaces(path), 1, nullptr, false);
}

}  // namespace

bool MnuErrorLog(const EngineContext& context) {
    return OpenDocument(context, context.MyPath + kErrorLogFile, "エラーログはまだありません。");
}

bool MnuHelp(const EngineContext& context) {
    return OpenDocument(context, ComponentFolderOf(context) + kManualFile, "マニュアルが見つかりません。");
}

std::string InstalledComponentsText(const EngineContext& context) {
    const std::string folder = ComponentFolderOf(context);
    std::vector<std::string> installed, missing;
    for (size_t i = 0; i < kLibCount; ++i) {
        const LibraryInfo& info = InfoOf(static_cast<Lib>(i));
        // One found elsewhere (on the search path) is shown with its folder.
        const std::string& path = context.presence.LibraryPaths[i];
        const bool elsewhere = !path.empty() && GetFolderPart(path) + "/" != folder;
        if (context.presence.*info.flag)
            installed.push_back(elsewhere ? path : info.fileName);
        else
            missing.push_back(info.fileName);
    }
    const struct {
        const char* name;
        bool present;
        const std::string& folder;
    } programs[] = {{"yz2dec", context.presence.IsYZ2DEC, context.presence.YZ2DECPath},
                    {"yz2enc", context.presence.IsYZ2ENC, context.presence.YZ2ENCPath},
                    {"rk", context.presence.IsRKEXE, context.presence.RKEXEPath}};
    for (const auto& program : programs) {
        if (program.present)
            installed.push_back(program.folder + program.name);
        else
            missing.push_back(program.name);
    }
    auto joined = [](const std::vector<std::string>& names) {
        if (names.empty()) return std::string("(なし)");
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    return "この環境では、書庫を扱うコンポーネントはプログラムと一緒にインストールされます。"
           "ダウンロードは必要ありません。\n\n"
           "インストール済み:\n" + joined(installed) + "\n\n"
           "未インストール:\n" + joined(missing) + "\n\n"
           "足りないコンポーネントは次のフォルダに置くと、次回の起動から使えます:\n" + folder;
}

}  // namespace tarrabel
