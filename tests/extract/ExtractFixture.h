#pragma once
// A program folder with recording components, a settings file and a work folder
// holding the archives of a batch.
#include <map>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "extract/BatchRun.h"
#include "support/ProgramFolder.h"

namespace tarrabel::testing {

class ExtractFixture : public ProgramFolder {
public:
    ExtractFixture() {
        work = GetFolderPartOf(File("placeholder"));
        // A user who chose to overwrite without questions, as the command tables assume.
        Set(keys::ExtractNormalOverWrite, "0");
        Set(keys::DDModeOverWrite, "0");
    }
    void Set(const SettingKey& key, const std::string& value) { context.settings().Write(key, value); }
    // An archive file in the work folder, added to the request.
    std::string List(const std::string& name) {
        std::string path = File(name);
        request.archives.push_back(path);
        return path;
    }
    // Runs the request's batch (as a drag-and-drop start when dragAndDrop is set);
    // the request keeps the archives the batch left. The number extracted.
    int RunBatch() {
        ExtractionRequest r = dragAndDrop ? DragAndDropRequest(context.settings(), request.archives) : request;
        ExtractionOutcome outcome = RunExtractionBatch(context, r);
        request.archives = outcome.archivesLeft;
        return outcome.extracted;
    }
    // Replaces {A} with the archive, {D} with the work folder and {P} with the program folder.
    std::string Expand(std::string text, const std::string& archive) const {
        Replace(text, "{A}", archive);
        Replace(text, "{D}", work);
        Replace(text, "{P}", folder);
        return text;
    }

    ExtractionRequest request;
    bool dragAndDrop = false;
    std::string work;  // the folder of the archives, without trailing "/"

private:
    static std::string GetFolderPartOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
    static void Replace(std::string& text, const std::string& from, const std::string& to) {
        for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
            text.replace(pos, from.size(), to);
    }
};

}  // namespace tarrabel::testing
