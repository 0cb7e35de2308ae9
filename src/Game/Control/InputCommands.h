// The car's input commands: the console commands the key bindings fire ("+name" on press, "-name"
// on release, a plain name once per press). A callback never moves anything itself: it sets or
// clears a key bit of the local player's `CarController`, or has the controller send a control
// command. With no local slot every command does nothing.
//
// The binding system hands two facts in the command's context: the source kind (1 a key event, 5 the
// re-fire of held keys after a control-mode change) and whether the binding includes a mouse button.
// A guarded press does nothing when its binding includes a mouse button while the cursor is shown, so
// clicks on the interface never steer the car; releases are never guarded.
//
// Registered once at game start (`RegisterInputCommands`). Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Console/CmdContext.h"

class CmdArgs;

namespace InputCommands {
constexpr u32 kSourceKey = 1;
constexpr u32 kSourceRefire = 5;

// The context the binding system passes: bytes 0-3 the source kind (little-endian), byte 4 the mouse flag.
CmdContext MakeContext(u32 sourceKind, bool mouse);
u32 SourceKind(const CmdContext& context);
bool FromMouse(const CmdContext& context);

// The local player's slot (-1: none) and whether the cursor is shown; the game logic installs both
// (defaults: no slot, the platform's cursor).
void SetLocalSlotQuery(i32 (*query)());
void SetCursorShownQuery(bool (*query)());

// The local slot (-1: none) and the cursor guard of a press, for the command tables of other layers.
i32 LocalSlot();
bool Guarded(const CmdArgs& args);

// Adds the command table to the console (again after the table was rebuilt: a second call re-adds).
void RegisterInputCommands();
u32 CommandCount();
}  // namespace InputCommands

// The handler of "+car_fire": marks one of the local player's fire groups (1..7, 1 without an
// argument) as held and sends the fire-group command; while the player edits the car in battle,
// groups 1 and 2 run the editor's actions instead. `kind` is the source kind (the re-fire sends
// nothing), `device` the binding's mouse flag, which the cursor guard reads while driving.
void CarFireCommand(const CmdArgs& args, i32 kind, bool device);
