// The input command "+car_fire": marks one of the local player's fire groups (1..7, 1 without an
// argument) as pressed and tells the battle server; while the player edits the car in battle, groups
// 1 and 2 (and no argument) run the editor's actions instead. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class CmdArgs;

// `kind` is the invocation's kind (5: no message to the server), `device` its device flag.
void CarFireCommand(const CmdArgs& args, i32 kind, bool device);
