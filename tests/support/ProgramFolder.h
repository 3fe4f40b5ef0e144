#pragma once
// A temporary program folder with recording components and programs copied in
// under real component names, an engine context pointing at it, and the recorded calls
// read back. Link the test with `tarrabel_program_folder` (tests/support/CMakeLists.txt).
//
//   ProgramFolder fx;
//   fx.AddComponent(Lib::Unlha);
//   fx.Script({{"answer", "Unlha", "CheckArchive", "0", "bad.lzh"}, {"entry", "Unlha", "a.txt", "5"}});
//   ... run the code under test with fx.context ...
//   EXPECT_EQ(fx.Calls("Unlha", "command"), (std::vector<std::string>{"x ... "}));
//
// The script and log formats are described in components/recorder/recorder.h.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "archivers/ArchiverLibrary.h"
#include "archivers/EngineContext.h"
#include "recorder.h"
#include "tests/support/FakeUserInterface.h"
#include "tests/support/TempDir.h"

#ifndef TARRABEL_RECORDER_DIR
#error "link the test with tarrabel_program_folder"
#endif

namespace tarrabel::testing {

using ScriptLine = std::vector<std::string>;

class ProgramFolder {
public:
    ProgramFolder() {
        folder = root_.slash() + "program/";
        std::filesystem::create_directories(folder);
        logPath_ = root_ / "recorder.log";
        scriptPath_ = root_ / "recorder.script";
        ::setenv(recorder::kLogVariable, logPath_.c_str(), 1);
        ::setenv(recorder::kScriptVariable, scriptPath_.c_str(), 1);
        context.MyPath = folder;
        context.BinPath = folder;
        context.ui = &ui;
    }
    ~ProgramFolder() {
        ArchiverLibraries::UnloadAll();
        ::unsetenv(recorder::kLogVariable);
        ::unsetenv(recorder::kScriptVariable);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    // Copies the recording component in under the library's file name and marks it
    // present. `partial`: the variant without OpenArchive / FindFirst / FindNext.
    void AddComponent(Lib lib, bool partial = false) {
        const BackendRecord& info = BackendOf(lib);
        std::string target = folder + info.fileName;
        Copy(std::string(TARRABEL_RECORDER_DIR) + (partial ? "/recorder-partial.so" : "/recorder.so"), target);
        context.presence.*info.flag = true;
        context.presence.LibraryPaths[Index(lib)] = target;
    }
    void AddComponents(std::initializer_list<Lib> libs) {
        for (Lib lib : libs) AddComponent(lib);
    }

    // Copies the recording program in as "yz2dec", "yz2enc" or "rk" and marks it present.
    void AddProgram(const std::string& name) {
        Copy(std::string(TARRABEL_RECORDER_DIR) + "/recorder-program", folder + name);
        ArchiverPresence& p = context.presence;
        if (name == "yz2dec") p.IsYZ2DEC = true, p.YZ2DECPath = folder;
        if (name == "yz2enc") p.IsYZ2ENC = true, p.YZ2ENCPath = folder;
        if (name == "rk") p.IsRKEXE = true, p.RKEXEPath = folder;
    }

    // Replaces the script; each line given as its fields.
    void Script(std::initializer_list<ScriptLine> lines) {
        std::ofstream(scriptPath_, std::ios::binary | std::ios::trunc);
        for (const ScriptLine& line : lines) AddScript(line);
    }
    void AddScript(const ScriptLine& fields) {
        std::ofstream out(scriptPath_, std::ios::binary | std::ios::app);
        for (size_t i = 0; i < fields.size(); ++i) out << (i ? "\t" : "") << fields[i];
        out << '\n';
    }

    // Every call recorded since the last ClearLog, each split into its fields.
    std::vector<ScriptLine> Log() const {
        std::vector<ScriptLine> calls;
        std::ifstream in(logPath_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) calls.push_back(recorder::SplitFields(line));
        return calls;
    }
    // The first argument of each recorded call of prefix/entry ("Unlha", "command": the
    // command texts; "program", "rk": the first argument of each start).
    std::vector<std::string> Calls(const std::string& prefix, const std::string& entry) const {
        std::vector<std::string> texts;
        for (const ScriptLine& f : Log())
            if (f.size() >= 2 && f[0] == prefix && f[1] == entry) texts.push_back(f.size() >= 3 ? f[2] : "");
        return texts;
    }
    void ClearLog() const { std::filesystem::remove(logPath_); }

    // A file outside the program folder, e.g. an archive to inspect.
    std::string File(const std::string& name, const std::string& content = "x") const {
        return root_.Write("work/" + name, content);
    }

    std::string folder;  // the program folder, ending with "/"
    FakeUserInterface ui;
    EngineContext context;

private:
    static void Copy(const std::string& from, const std::string& to) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }

    TempDir root_;
    std::string logPath_;
    std::string scriptPath_;
};

}  // namespace tarrabel::testing
