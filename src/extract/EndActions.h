#pragma once
// What happens when a batch ends well: the sound and the destination folder.
#include <string>

#include "archivers/EngineContext.h"
#include "notify/NoticeMail.h"

namespace tarrabel {

// Plays the sound named in a command of the form `Play "file"` through the desktop's
// audio without waiting for it. Silently does nothing where no player is installed or
// the file is missing. 0 when playback started.
int PlayNotifySound(const EngineContext& context, const std::string& command);

// Opens a folder in the desktop's file manager without waiting.
void OpenFolder(const EngineContext& context, const std::string& folder);

}  // namespace tarrabel
