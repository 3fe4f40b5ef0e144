#include "app/MainCommands.h"

#include "archivers/ArchiverLibrary.h"
#include "archivers/ExternalPrograms.h"
#include "config/PathHelpers.h"
#include "extract/PreScan.h"

namespace tarrabel {
namespace {

bool OpenDocument(MainState& state, const std::string& path, const std::string& missingText) {
    if (!FileExists(path)) {
        if (state.ui) state.ui->MessageBox(missingText + "\n" + path, MessageIcon::Information);
        return false;
    }
    cExecute runner(state.ui);
    return runner.ShellX(QuoteIfSpaces(path), 1, nullptr, false);
}

}  // namespace

bool MnuErrorLog(MainState& state) {
    return OpenDocument(state, state.MyPath + kErrorLogFile, "エラーログはまだありません。");
}

bool MnuHelp(MainState& state) {
    return OpenDocument(state, ComponentFolderOf(state) + kManualFile, "マニュアルが見つかりません。");
}

std::string InstalledComponentsText(const MainState& state) {
    const std::string folder = ComponentFolderOf(state);
    std::string installed, missing;
    for (size_t i = 0; i < kLibCount; ++i) {
        const LibraryInfo& info = InfoOf(static_cast<Lib>(i));
        // One found elsewhere (on the search path) is shown with its folder.
        const std::string& path = state.presence.LibraryPaths[i];
        const bool elsewhere = !path.empty() && GetFolderPart(path) + "/" != folder;
        if (state.presence.*info.flag)
            installed += "  " + (elsewhere ? path : std::string(info.fileName)) + "\n";
        else
            missing += std::string("  ") + info.fileName + "\n";
    }
    const struct {
        const char* name;
        bool present;
        const std::string& path;
    } programs[] = {{"yz2dec", state.presence.IsYZ2DEC, state.presence.YZ2DECPath},
                    {"yz2enc", state.presence.IsYZ2ENC, state.presence.YZ2ENCPath},
                    {"rk", state.presence.IsRKEXE, state.presence.RKEXEPath}};
    for (const auto& program : programs) {
        if (program.present)
            installed += "  " + program.path + program.name + "\n";
        else
            missing += std::string("  ") + program.name + "\n";
    }
    std::string text = "この環境では、書庫を扱うコンポーネントはプログラムと一緒にインストールされます。\n"
                       "ダウンロードは必要ありません。\n\n";
    text += "インストール済み:\n" + (installed.empty() ? std::string("  (なし)\n") : installed);
    text += "\n未インストール:\n" + (missing.empty() ? std::string("  (なし)\n") : missing);
    text += "\n追加のコンポーネントは次のフォルダに置くと、次回の起動から使えます:\n  " + folder;
    return text;
}

}  // namespace tarrabel
