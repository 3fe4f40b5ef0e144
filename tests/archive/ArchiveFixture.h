#pragma once
// A program folder with recording components and a work folder of files to compress,
// with an archiving request built up by the test.
#include <filesystem>
#include <string>

#include "archive/ArchiveCommands.h"
#include "archive/ArchiveRun.h"
#include "archive/ArchivingRequest.h"
#include "extract/ExtractFixture.h"

namespace tarrabel::testing {

class ArchiveFixture : public ExtractFixture {
public:
    ArchiveFixture() {
        target = work + "/target";
        std::filesystem::create_directories(target);
    }
    // A file in the work folder, added to the request.
    std::string List(const std::string& name) {
        std::string path = File(name);
        archiving.files.push_back(path);
        return path;
    }
    // The type as the type combo box lists it ("LZH", "7Z").
    void Type(const std::string& item) { archiving.typeCode = item; }
    void Method(const std::string& item) {
        archiving.grouping = item == "個別" ? ArchiveGrouping::EachFileAlone : ArchiveGrouping::AllInOne;
    }
    // ZIP32J alone is not enough: the ZIP libraries come as a pair.
    void AddZipPair() {
        AddComponent(Lib::Zip);
        context.presence.IsZip32 = true;
    }

    // One engine over the listed files, into `folder` when it is not empty; the request
    // keeps the files the engine left.
    ArchivingOutcome Each(const std::string& folder = "") {
        ArchivingOutcome outcome;
        outcome.filesLeft = archiving.files;
        ArchiveEachFile(context, ArchiveTypeOfChoice(archiving.typeCode), !folder.empty(), folder, outcome);
        archiving.files = outcome.filesLeft;
        return outcome;
    }
    ArchivingOutcome AllInOne(const std::string& name, const std::string& folder = "") {
        ArchivingOutcome outcome;
        outcome.filesLeft = archiving.files;
        ArchiveAllInOne(context, ArchiveTypeOfChoice(archiving.typeCode), !folder.empty(), folder, name, outcome);
        archiving.files = outcome.filesLeft;
        return outcome;
    }
    // The whole batch, as Start runs it.
    ArchivingOutcome Start() {
        ArchivingOutcome outcome = RunArchivingBatch(context, archiving);
        archiving.files = outcome.filesLeft;
        return outcome;
    }

    // {S} the first listed file, {D} the work folder, {T} the target folder, {P} the program folder.
    std::string ExpandPaths(std::string text, const std::string& source) const {
        ReplaceAll(text, "{S}", source);
        ReplaceAll(text, "{T}", target);
        return Expand(text, source);
    }
    // The command texts given to `prefix`, or for "program" each start's name and arguments joined by "|".
    std::vector<std::string> Commands(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& f : Log()) {
            if (prefix == "program" && f.size() > 1 && f[0] == "program") {
                std::string joined;
                for (size_t i = 1; i < f.size(); ++i) joined += (i > 1 ? "|" : "") + f[i];
                out.push_back(joined);
            } else if (f.size() > 2 && f[0] == prefix && f[1] == "command") {
                out.push_back(f[2]);
            }
        }
        return out;
    }

    ArchivingRequest archiving;
    std::string target;  // a fixed destination folder

private:
    static void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
        for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
            text.replace(pos, from.size(), to);
    }
};

}  // namespace tarrabel::testing
