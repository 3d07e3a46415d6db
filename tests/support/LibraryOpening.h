#pragma once

#include "presets/manager/PresetManager.h"
#include "support/MessagePump.h"

namespace tw::test
{

// Opens the manager's library as an editor on screen has it opened: on the opening's own thread,
// the message loop turning meanwhile. True when the library is open and usable. Message thread.
inline bool openLibraryAndWait (PresetManager& manager, int limitMs = 20000)
{
    manager.openLibraryInBackground();
    pumpMessagesUntil ([&manager] { return manager.isLibraryOpen() && !manager.isLibraryOpening(); },
                       limitMs);
    return manager.isLibraryUsable();
}

} // namespace tw::test
