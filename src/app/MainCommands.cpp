/*
 * Runs the main window's commands that open documents or describe the installed components. It
 * uses the engine context's paths, presence data and user interface.
 */
#include "app/MainCommands.h"

#include <vector>

#include "archivers/ArchiverLibrary.h"
#include "archivers/ExternalPrograms.h"
#include "config/PathHelpers.h"
#include "extract/PreScan.h"

namespace tarrabel {
namespace {

// A missing file is reported, when a user interface exists, with its path on a second line, and
// gives false. Otherwise the result is whatever the desktop opener returns.
bool OpenDocument(const EngineContext& context, const std::string& path, const std::string& missingText) {
    if (!FileExists(path)) {
        if (context.ui) context.ui->MessageBox(missingText + "\n" + path, MessageIcon::Information);
        return false;
    }
    cExecute runner(context.ui);
    return runner.OpenWithDesktop(path);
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
    for (const BackendRecord& record : BackendTable()) {
        std::string where = record.fileName;
        // A library-backed record shows its full path only when the library was found outside the
        // component folder. The check compares the library's folder part, with a slash appended,
        // to that folder. A program-backed record shows ProgramPath.
        if (record.lib) {
            // One found elsewhere (on the search path) is shown with its folder.
            const std::string& path = context.presence.LibraryPaths[Index(*record.lib)];
            if (!path.empty() && GetFolderPart(path) + "/" != folder) where = path;
        } else {
            where = ProgramPath(record, context.presence);
        }
        if (IsPresent(record, context.presence))
            installed.push_back(where);
        else
            missing.push_back(record.fileName);
    }
    auto joined = [](const std::vector<std::string>& names) {
        // Names are joined with commas, and an empty list shows a placeholder.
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
