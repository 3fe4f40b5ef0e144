// tarrabel: the batch of extract mode for terminals, scripts and machines without a display.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/FileList.h"
#include "app/ProgramFolder.h"
#include "app/console/ConsoleUserInterface.h"
#include "archivers/DllStatus.h"
#include "archivers/EngineContext.h"
#include "config/PathHelpers.h"
#include "extract/BatchRun.h"

using namespace tarrabel;

namespace {

constexpr int kExitAllExtracted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

const char* kHelp =
    "使い方 / Usage:\n"
    "  tarrabel x [--to 解凍先] [--yes|--no] 書庫...\n"
    "  tarrabel x [--to DIR] [--yes|--no] ARCHIVE...\n"
    "\n"
    "書庫をまとめて解凍します。設定はウィンドウ版と同じ KespArc.ini の通常モードの設定です。\n"
    "Extracts every listed archive with the normal-mode settings of KespArc.ini, as the window does.\n"
    "\n"
    "  --to 解凍先   すべての書庫をこのフォルダへ解凍します(ない場合は作成します)。\n"
    "                省略すると各書庫はその書庫のある場所へ解凍されます。\n"
    "  --to DIR      extract every archive into DIR (created when missing);\n"
    "                without it each archive is extracted next to itself.\n"
    "  --yes, -y     質問(プリスキャンのエラー後の続行、上書き確認)にすべて「はい」と答えます。\n"
    "                answer yes to every question (go on after pre-scan errors, overwrite).\n"
    "  --no, -n      すべての質問に「いいえ」と答えます。\n"
    "                answer no to every question.\n"
    "                どちらもない場合は端末で質問し、端末がなければ「いいえ」とします。\n"
    "                with neither, questions are asked on the terminal, or answered no without one.\n"
    "  --help, -h    この説明を表示します。 / show this help.\n"
    "\n"
    "終了コード / Exit status:\n"
    "  0  すべての書庫を解凍しました / every listed archive was extracted\n"
    "  1  解凍できなかった書庫があります / some archive failed or was skipped\n"
    "  2  使い方の誤り / usage error\n";

int Usage(const std::string& problem) {
    std::cerr << "tarrabel: " << problem << "\n\n" << kHelp;
    return kExitUsage;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("コマンドがありません / no command given");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kHelp;
        return kExitAllExtracted;
    }
    if (args[0] != "x") return Usage("不明なコマンド / unknown command: " + args[0]);

    std::optional<std::string> to;
    std::optional<bool> answer;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a == "--to") {
            if (i + 1 >= args.size()) return Usage("--to には解凍先が必要です / --to needs a folder");
            to = args[++i];
        } else if (!optionsEnded && a.rfind("--to=", 0) == 0) {
            to = a.substr(5);
        } else if (!optionsEnded && (a == "--yes" || a == "-y")) {
            if (answer == false) return Usage("--yes と --no は同時に使えません / --yes and --no exclude each other");
            answer = true;
        } else if (!optionsEnded && (a == "--no" || a == "-n")) {
            if (answer == true) return Usage("--yes と --no は同時に使えません / --yes and --no exclude each other");
            answer = false;
        } else if (!optionsEnded && (a == "--help" || a == "-h")) {
            std::cout << kHelp;
            return kExitAllExtracted;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            return Usage("不明なオプション / unknown option: " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return Usage("書庫が指定されていません / no archive given");
    if (to && to->empty()) return Usage("--to には解凍先が必要です / --to needs a folder");

    std::string destination;
    if (to) {
        destination = Absolute(*to);
        while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
        if (!FolderExists(destination) && !MakeFolderPath(destination)) {
            std::cerr << "tarrabel: 解凍先を作成できません / cannot create " << destination << "\n";
            return kExitSomeFailed;
        }
    }

    ConsoleUserInterface ui(answer);
    ConsoleUserInterface::InstallInterruptHandler();
    EngineContext context;
    context.ui = &ui;
    context.BinPath = ExecutableFolder();
    context.MyPath = ResolveProgramFolder(context.BinPath);
    EnsureProgramFolder(context.MyPath);
    LoadArchiverDLLStatus(context);
    context.YZ2_UseDec = context.settings().Flag(keys::GeneralUseYZ2DEC);

    ExtractionRequest request;
    if (to) {
        request.destination = DestinationChoice::GivenFolder;
        request.folder = destination;
    }
    for (const std::string& f : files) {
        std::string path = Absolute(f);
        if (FolderExists(path)) {
            ScanFolderIntoList(request.archives, path);
            continue;
        }
        std::string expanded = ExpandToLongPath(path);
        // A missing file stays in the list so the pre-scan reports it.
        request.archives.push_back(expanded.empty() ? path : expanded);
    }
    const size_t listed = request.archives.size();
    int extracted = RunExtractionBatch(context, request).extracted;
    return extracted >= 0 && static_cast<size_t>(extracted) == listed && listed > 0 ? kExitAllExtracted
                                                                                    : kExitSomeFailed;
}
