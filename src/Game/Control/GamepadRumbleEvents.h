// The catalogue of gamepad rumble events: gameplay names an event ("LANDING", "DAMAGE", a weapon's own
// event) instead of motor strengths. Three tables, one per pad family, come from the Lua globals
// "XBoxOneGamepadRumbleEvents", "Ps4GamepadRumbleEvents" and "Ps5GamepadRumbleEvents"; each holds the
// eleven named events first (the `RumbleEvent` numbers), then the further events definitions refer to
// by name. Playing an event scales its strengths and hands one request to the rumble queue.
//
// The active pad family follows the pad kind (3: PlayStation 4, 4: PlayStation 5, anything else the
// XInput table). Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/Vector.h"

namespace GamepadRumbleEvents {
constexpr u32 kNamedEvents = 11;
constexpr u32 kTables = 3;

struct EventDef {
  u32 name = 0;  // interned; 0 for a named slot the table did not fill
  f32 time = 0.0f, decreasingTime = 0.0f;
  f32 leftEngine = 0.0f, rightEngine = 0.0f, leftTrigger = 0.0f, rightTrigger = 0.0f;
};

// "UNIVERSAL" ... "ON_GEYSER_HIT" by number; null past the named ones.
const char* EventName(u32 index);
// (Re)builds the tables from the Lua globals. A missing family table is a warning and stops the load
// there (that table keeps its unfilled named slots, the later ones what they held); a missing named
// event is an error and stays silent.
void Load();
void Unload();
// The index of the named event in the active family's table; -1 for none.
i32 FindByName(StringView name);
// One request of the event's strengths times `scale` (each held to [0, 1]) for `channelMask`, merged by
// the event's index. Nothing while the game is paused, for an index outside the active table, for a
// weapon's event (11 and up) while `cl_weaponRumble` is 0, or for an event without time.
void Play(u32 index, u32 channelMask, f32 scale);

// The table of a family (0 XInput, 1 PlayStation 4, 2 PlayStation 5) and the active family.
const Vector<EventDef>& Table(u32 family);
u32 ActiveFamily();
// The pad kind's source (null: the input layer's active pad: XInput 0, a PlayStation pad with
// advanced haptics 4, another 3).
void SetPadKindProvider(u32 (*provider)());
}  // namespace GamepadRumbleEvents
