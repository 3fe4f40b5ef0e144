// tarrabel: the batches of extract and archive mode for terminals, scripts and machines
// without a display.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/FileList.h"
#include "app/ProgramFolder.h"
#include "app/console/ConsoleUserInterface.h"
#include "archive/ArchivingRequest.h"
#include "archivers/ArchiverLibrary.h"
#include "archivers/DllStatus.h"
#include "archivers/EngineContext.h"
#include "config/PathHelpers.h"
#include "config/TextEncoding.h"
#include "extract/BatchRun.h"

using namespace tarrabel;

namespace {

// Exit statuses shared by both commands. The archive command reuses kExitAllExtracted both for
// "every file compressed" and for --help, so 0 means success for either command, 1 means a partial
// failure, a failed folder or Ctrl+C, and 2 means a usage error.
constexpr int kExitAllExtracted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

// Printed to standard output on --help, and to standard error after every usage error through
// Usage. Each line is given in Japanese and then in English.
const char* kHelp =
    "使い方 / Usage:\n"
    "  tarrabel x [--to 解凍先] [--yes|--no] 書庫...\n"
    "  tarrabel x [--to DIR] [--yes|--no] ARCHIVE...\n"
    "  tarrabel a [--type 形式] [--each | --one 書庫名] [--to 保存先] ファイル...\n"
    "  tarrabel a [--type lzh|zip|7z|cab|tar|gz|bz2] [--each | --one NAME] [--to DIR] FILE...\n"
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
    "tarrabel a: ファイルを圧縮します。圧縮の設定(圧縮レベルなど)は KespArc.ini の\n"
    "ARCHIVE_xxx の設定です。\n"
    "tarrabel a: compresses files, with the per-format options (levels, methods) of the\n"
    "ARCHIVE_xxx sections of KespArc.ini, as the window does.\n"
    "\n"
    "  --type 形式   書庫の形式: lzh(省略時), zip, 7z, cab, tar, gz, bz2。\n"
    "  --type TYPE   the archive type: lzh (the default), zip, 7z, cab, tar, gz, bz2.\n"
    "  --each        ファイルごとに書庫を作ります(省略時)。フォルダは中のファイルごとに圧縮します。\n"
    "                one archive per file (the default); a folder gives one per file in it.\n"
    "  --one 書庫名  すべてをひとつの書庫にまとめます。形式の拡張子がなければ付けます。\n"
    "                フォルダはそのまま書庫に入ります。\n"
    "  --one NAME    everything into one archive called NAME (the type's extension is\n"
    "                added when NAME lacks it); folders go in as folders.\n"
    "  --to 保存先   書庫をこのフォルダに作ります(ない場合は作成します)。\n"
    "                省略すると書庫は元のファイルのある場所に作られます。\n"
    "  --to DIR      create the archives in DIR (created when missing); without it\n"
    "                they are made next to the files.\n"
    "\n"
    "終了コード / Exit status:\n"
    "  0  すべての書庫を解凍しました / every listed archive was extracted\n"
    "     (a: すべてのファイルを圧縮しました / every file was compressed)\n"
    "  1  解凍できなかった書庫があります / some archive failed or was skipped\n"
    "     (a: 圧縮できなかったファイルがあります / some file was not compressed)\n"
    "     Ctrl+C で中止した場合も 1 です / also when stopped with Ctrl+C\n"
    "  2  使い方の誤り / usage error\n";

// Prints the escaped problem and then the whole help to standard error. It returns kExitUsage so
// that a parser can `return Usage(...)` in one step.
int Usage(const std::string& problem) {
    std::cerr << "tarrabel: " << EscapeForTerminal(problem) << "\n\n" << kHelp;
    return kExitUsage;
}

// A path starting with '/' is returned as it is. Anything else is joined to the working folder
// with no normalisation: "a/../b" with a working folder of "/home/u" gives "/home/u/a/../b". When
// getcwd fails, cwd is empty and the path comes back unchanged, still relative.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    // This program never changes its folder: asked once, not once per file named.
    static const std::string cwd = [] {
        char buffer[4096];
        return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
    }();
    if (cwd.empty()) return path;
    return cwd + "/" + path;
}

// What one look saw of a path that, already in the form ExpandToLongPath gives, names
// an ordinary file rather than a link or folder; nothing for any other path.
std::optional<FileLook> PlainFileLook(const std::string& path) {
    // A path that NormalAbsolutePath would rewrite is refused, so callers send it on to their
    // folder check or to ExpandToLongPath instead of taking it as a plain file.
    if (NormalAbsolutePath(path) != path) return std::nullopt;
    FileLook look = LookAtFile(path);
    // Folders, other non-files and anything reached through a link give nullopt as well.
    if (!look.isFile || look.throughLink) return std::nullopt;
    return look;
}

// The engine context of this program: its folders, its components and the terminal.
EngineContext ConsoleContext(ConsoleUserInterface& ui) {
    // The context keeps the address of the caller's `ui`, so that object must outlive the returned
    // context. MyPath is worked out from BinPath, so BinPath has to be set first.
    EngineContext context;
    context.ui = &ui;
    context.BinPath = ExecutableFolder();
    context.MyPath = ResolveProgramFolder(context.BinPath);
    EnsureProgramFolder(context.MyPath);
    LoadArchiverDLLStatus(context);
    context.YZ2_UseDec = context.settings().Flag(keys::GeneralUseYZ2DEC);
    return context;
}

// A destination folder given on the command line, made absolute and created when missing.
std::optional<std::string> PrepareFolder(const std::string& given) {
    // Trailing slashes are stripped, but a lone "/" is kept: with a working folder of "/w",
    // "out//" becomes "/w/out". It gives nullopt when the folder neither exists nor can be made,
    // and the caller then exits with status 1, not 2.
    std::string folder = Absolute(given);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!FolderExists(folder) && !MakeFolderPath(folder)) return std::nullopt;
    return folder;
}

// tarrabel a: every file into an archive of its own, or all of them into one.
int RunArchiveCommand(const std::vector<std::string>& args) {
    // The value of --type is lowercased before it is looked up here, so "--type ZIP" is accepted
    // and stored as "zip".
    static const std::vector<std::string> kTypes = {"lzh", "zip", "7z", "cab", "tar", "gz", "bz2"};
    std::string type = "lzh";
    std::optional<std::string> to;
    std::optional<std::string> one;
    bool each = false;
    std::vector<std::string> files;
    bool optionsEnded = false;
    // Index 0 is the command word "a", so parsing starts at 1.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // "--to=DIR" yields DIR. "--to DIR" consumes the next argument by advancing `i`, whatever
        // it is, so "--to --each" takes "--each" as the folder. A trailing option with nothing
        // after it gives nullopt, and "--to=" gives an empty string; both are rejected by the
        // caller.
        auto value = [&](const std::string& option) -> std::optional<std::string> {
            if (a.rfind(option + "=", 0) == 0) return a.substr(option.size() + 1);
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        auto is = [&](const std::string& option) { return a == option || a.rfind(option + "=", 0) == 0; };
        // After "--", every argument is a file, even one that starts with a dash.
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && is("--type")) {
            std::optional<std::string> v = value("--type");
            if (!v || std::find(kTypes.begin(), kTypes.end(), AsciiLower(*v)) == kTypes.end())
                return Usage("--type は lzh, zip, 7z, cab, tar, gz, bz2 のどれかです / --type takes lzh, zip, 7z, cab, tar, gz or bz2");
            type = AsciiLower(*v);
        } else if (!optionsEnded && is("--to")) {
            to = value("--to");
            if (!to || to->empty()) return Usage("--to には保存先が必要です / --to needs a folder");
        } else if (!optionsEnded && is("--one")) {
            one = value("--one");
            if (!one || one->empty()) return Usage("--one には書庫名が必要です / --one needs a name");
        } else if (!optionsEnded && a == "--each") {
            each = true;
        } else if (!optionsEnded && (a == "--help" || a == "-h")) {
            std::cout << kHelp;
            return kExitAllExtracted;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            return Usage("不明なオプション / unknown option: " + a);
        } else {
            files.push_back(a);
        }
    }
    // These checks run after the whole loop, so the order in which options appear does not matter.
    if (each && one) return Usage("--each と --one は同時に使えません / --each and --one exclude each other");
    if (files.empty()) return Usage("ファイルが指定されていません / no file given");
    std::string name;
    // For example, "--one out/pack.zip" with a working folder of "/w" gives the name "pack.zip"
    // and makes the folder part of "/w/out/pack.zip" the destination. "--one out/" leaves the name
    // empty and is rejected.
    if (one) {
        // A name with a folder names the destination as well.
        name = GetFileNamePart(*one);
        if (one->find('/') != std::string::npos) {
            if (to) return Usage("--one の書庫名にフォルダを含める場合は --to を使えません / --one with a folder excludes --to");
            to = GetFolderPart(Absolute(*one));
        }
        if (name.empty()) return Usage("--one には書庫名が必要です / --one needs a name");
    }

    ArchivingRequest request;
    request.typeCode = type;
    request.grouping = one ? ArchiveGrouping::AllInOne : ArchiveGrouping::EachFileAlone;
    request.archiveName = name;
    // The destination is set only when a folder was given. Without --to, the request keeps
    // whatever destination it was built with.
    if (to) {
        std::optional<std::string> folder = PrepareFolder(*to);
        if (!folder) {
            std::cerr << "tarrabel: 保存先を作成できません / cannot create " << EscapeForTerminal(*to) << "\n";
            return kExitSomeFailed;
        }
        request.destination = DestinationChoice::GivenFolder;
        request.folder = *folder;
    }
    // Plain files are taken as they are. With --each (or no grouping option), a folder is replaced
    // by the files that ScanFolderIntoList finds in it. With --one, a folder falls through and is
    // listed whole, so it goes into the archive as a folder.
    for (const std::string& f : files) {
        std::string path = Absolute(f);
        if (PlainFileLook(path)) {
            request.files.push_back(path);
            continue;
        }
        if (FolderExists(path) && !one) {
            ScanFolderIntoList(request.files, path);
            continue;
        }
        // When ExpandToLongPath returns an empty string, the absolute path is kept instead.
        std::string expanded = ExpandToLongPath(path);
        // A missing file stays in the list so the engine reports it.
        request.files.push_back(expanded.empty() ? path : expanded);
    }

    // Archive mode takes no --yes or --no, so every question the engine asks is answered "no".
    ConsoleUserInterface ui(false);
    // The signal handlers go in only after parsing, so Ctrl+C during parsing still ends the
    // process the default way.
    ConsoleUserInterface::InstallInterruptHandler();
    EngineContext context = ConsoleContext(ui);
    // The count is taken after folders were expanded: "--each dir" for a folder holding three
    // files needs `created` to reach 3.
    const size_t listed = request.files.size();
    ArchivingOutcome outcome = RunArchivingBatch(context, request);
    for (const ArchivingFailure& f : outcome.failures) std::cerr << "tarrabel: " << EscapeForTerminal(f.path) << ": " << EscapeForTerminal(f.reason) << "\n";
    if (outcome.cancelled) return kExitSomeFailed;
    // Exit 0 needs `created` to equal the number of listed paths. For example, 3 listed and 2
    // created gives 1.
    return listed > 0 && static_cast<size_t>(outcome.created) == listed ? kExitAllExtracted : kExitSomeFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // Called before anything else in the program.
    tarrabel::ReadTimeZoneOnce();
    // The program name is dropped, so args[0] is the command word.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("コマンドがありません / no command given");
    // The bare word "help" is accepted only in the command position.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kHelp;
        return kExitAllExtracted;
    }
    // The whole argument list is passed on, including "a", which RunArchiveCommand skips.
    if (args[0] == "a") return RunArchiveCommand(args);
    if (args[0] != "x") return Usage("不明なコマンド / unknown command: " + args[0]);

    std::optional<std::string> to;
    std::optional<bool> answer;
    std::vector<std::string> files;
    bool optionsEnded = false;
    // Unlike the archive parser, --to is matched here in its two forms separately. "--to" as the
    // last argument is a usage error at once, while "--to=" is caught after the loop.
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
            // `answer` starts as nullopt, which compares unequal to both true and false. "--yes
            // --yes" is therefore accepted, and only "--yes --no" in either order is refused.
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
        // This repeats PrepareFolder inline: trailing slashes are stripped but "/" is kept, and
        // the folder is created when it is missing.
        destination = Absolute(*to);
        while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
        if (!FolderExists(destination) && !MakeFolderPath(destination)) {
            std::cerr << "tarrabel: 解凍先を作成できません / cannot create " << EscapeForTerminal(destination) << "\n";
            return kExitSomeFailed;
        }
    }

    // A nullopt `answer` means questions are asked on the terminal, or answered "no" when there is
    // no terminal.
    ConsoleUserInterface ui(answer);
    ConsoleUserInterface::InstallInterruptHandler();
    EngineContext context = ConsoleContext(ui);

    ExtractionRequest request;
    if (to) {
        request.destination = DestinationChoice::GivenFolder;
        request.folder = destination;
    }
    for (const std::string& f : files) {
        std::string path = Absolute(f);
        // The FileLook taken for a plain file is stored in request.looks under its path, next to
        // the archive entry.
        if (std::optional<FileLook> look = PlainFileLook(path)) {
            request.archives.push_back(path);
            request.looks.emplace(path, *look);
            continue;
        }
        // In extract mode a folder is always replaced by the files found in it.
        if (FolderExists(path)) {
            ScanFolderIntoList(request.archives, path);
            continue;
        }
        std::string expanded = ExpandToLongPath(path);
        // A missing file stays in the list so the pre-scan reports it.
        request.archives.push_back(expanded.empty() ? path : expanded);
    }
    // The volumes of a set count as the one archive they make: the batch settles that.
    const ExtractionOutcome outcome = RunExtractionBatch(context, request);
    const size_t listed = outcome.archivesListed;
    // A cancelled batch never ends as a success, even when its last archive was done.
    if (outcome.cancelled) return kExitSomeFailed;
    // The `extracted >= 0` test comes before the size_t cast, so a negative count cannot turn into
    // a huge one. For example, 2 listed and 2 extracted gives 0, while nothing listed gives 1.
    return outcome.extracted >= 0 && static_cast<size_t>(outcome.extracted) == listed && listed > 0
               ? kExitAllExtracted
               : kExitSomeFailed;
}
