/*
 * Runs the end-of-batch actions through cExecute. PlayNotifySound checks the command's form and
 * the sound file, then starts a desktop audio player. OpenFolder hands a folder to the desktop.
 */
#include "extract/EndActions.h"

#include "archivers/ExternalPrograms.h"
#include "config/PathHelpers.h"

namespace tarrabel {

int PlayNotifySound(const EngineContext& context, const std::string& command) {
    const std::string verb = "Play ";
    if (command.rfind(verb, 0) != 0) return -1;
    std::string file = command.substr(verb.size());
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
    if (!FileExists(file)) return -1;
    // The first audio player the desktop has: PipeWire, PulseAudio, ALSA, sox.
    for (const char* player : {"pw-play", "paplay", "aplay", "play"}) {
        std::string folder;
        // Only the first player found is run. If it fails, the later players are not tried.
        if (!FindOnSearchPath(player, folder, "")) continue;
        cExecute runner(context.ui);
        return runner.Run({folder + player, file}, false) ? 0 : -1;
    }
    return -1;
}

void OpenFolder(const EngineContext& context, const std::string& folder) {
    cExecute runner(context.ui);
    runner.OpenWithDesktop(folder);
}

}  // namespace tarrabel
