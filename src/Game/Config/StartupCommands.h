// The client's console commands whose handlers belong to other modules (cameras, camera animations,
// the car camera, the garage and behaviour editors, the car-movement recorder, replays, data checks).
// Each is a static definition registered before main; its handler checks the
// arguments where a usage text is given and then hands the command to the owning module's handler.
// While the owner has not installed one, the command logs "<owner>: not initialized" and does nothing
// else. `editor_checkDecorationPlace` does nothing at all.
//
// Main thread only.
#pragma once
#include "Core/Console/CmdSystem.h"

// Installs (or, with null, removes) the owning module's handler of one command; false when the name is
// not one of these commands.
bool SetCommandOwnerHandler(StringView command, CmdHandler handler);
// The same for the command's argument completion (the console asks it for candidates).
bool SetCommandOwnerCompleter(StringView command, CmdCompleter completer);
// The owner named in the "not initialized" line of a command; null when the name is not one of these.
const char* CommandOwnerName(StringView command);
