/*
 * Implements ACEExtract by turning the caller's record into an extraction request for the shared
 * unace engine.
 */
#include "unacev2.h"

#include <cstring>
#include <string>

#include "UnaceProgram.h"

using namespace tarrabel::component;

extern "C" __attribute__((visibility("default"))) int ACEExtract(const char* archivePath,
                                                                  TarrabelAceExtract* record) {
    // A null path or record, or an empty destination, fails before anything is read.
    if (!archivePath || !record || !record->destinationFolder || !*record->destinationFolder)
        return TARRABEL_ERROR_COMMAND;
    if (record->password && *record->password) return TARRABEL_ERROR_UNSUPPORTED;
    try {
        ExtractRequest request;
        request.archivePath = archivePath;
        std::string destination = record->destinationFolder;
        // Trims trailing slashes and backslashes but keeps a lone "/", so "/out//" becomes "/out".
        while (destination.size() > 1 && (destination.back() == '/' || destination.back() == '\\'))
            destination.pop_back();
        request.destination = destination;
        request.flat = record->excludePath != 0;
        request.confirmOverwrite = record->replaceExisting == 0;
        std::string list = record->fileList ? record->fileList : "";
        // "*.*", "*" and an empty list add no pattern. Any other text is passed on as one single
        // pattern.
        if (list != "*.*" && list != "*" && !list.empty()) request.patterns.push_back(list);
        char spare[TARRABEL_OUTPUT_SIZE];
        // Without a caller buffer, the failure text goes to a local one and is lost on return.
        char* output = record->output && record->outputSize ? record->output : spare;
        unsigned int size = record->output && record->outputSize ? record->outputSize : sizeof spare;
        return ExtractWithProgram(UnaceProgram(), request, record->owner, output, size);
    } catch (...) {
        return TARRABEL_ERROR_DAMAGED;
    }
}
