/*
 * Turns named gameplay events into rumble requests, using one table for each pad family. Load
 * copies the Lua tables into event vectors and hashes their names; FindByName then gives an index
 * in the active family's vector, and Play scales that event and passes it to GamepadRumble. The
 * first eleven slots are fixed by number, so callers can play those without a lookup. An index of
 * a further event belongs to the family it was found in, since each table orders its own.
 */
#include "Game/Control/GamepadRumbleEvents.h"

#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Input/Gamepads.h"
#include "Game/Control/GamepadRumble.h"
#include "Game/Entity/GameModuleConsole.h"

namespace GamepadRumbleEvents {
namespace {
const char* const kNames[kNamedEvents] = {"UNIVERSAL",       "ON_GAME_MATCH", "LANDING",          "COLLISION",
                                          "MOVEMENT",        "DAMAGE",        "DEATH",            "ON_ACCELERATION",
                                          "ON_BRAKING",      "ON_BREAKABLE_HIT", "ON_GEYSER_HIT"};
const char* const kTableNames[kTables] = {"XBoxOneGamepadRumbleEvents", "Ps4GamepadRumbleEvents",
                                          "Ps5GamepadRumbleEvents"};

struct Family {
  Vector<EventDef> events;
  HashIndex index;
};
Family s_families[kTables];
u32 (*s_padKind)() = nullptr;

// The hash comes from the text, while FindByName compares the interned ids, so names with
// colliding hashes stay apart.
u32 NameHash(u32 name) { return Fnv1a32(StringView(NameTable::GetText(name), NameTable::GetLength(name))); }

// The index stores positions in the vector, so it has to be rebuilt whenever the events are
// reloaded.
void Rebuild(Family& f) {
  f.index.Clear();
  for (u32 j = 0; j < f.events.Size(); ++j) f.index.Add(NameHash(f.events[j].name), j);
}

// A missing or non-numeric field reads as 0, so a script entry may leave out the motors it does
// not use.
f32 Field(const ScriptTable& t, const char* key) {
  f32 v = 0.0f;
  return t.GetFloat(key, v) ? v : 0.0f;
}
}  // namespace

const char* EventName(u32 index) { return index < kNamedEvents ? kNames[index] : nullptr; }

void Load() {
  ScriptSystem* script = ScriptSystem::Get();
  for (u32 family = 0; family < kTables; ++family) {
    Family& f = s_families[family];
    f.events.Clear();
    // The named slots exist before the script is read, so their numbers hold even when the table
    // is missing or incomplete.
    for (u32 i = 0; i < kNamedEvents; ++i) f.events.PushBack(EventDef{});
    ScriptTable table;
    if (!script || !script->Globals().GetTable(kTableNames[family], table)) {
      CORE_LOG(LOG_WARNING, "Failed to find '%s' table", kTableNames[family]);
      return;
    }
    ScriptTableIterator it(table);
    for (bool more = it.Begin(); more; more = it.Next()) {
      const char* key = nullptr;
      if (!it.GetKeyString(key) || !key || !*key) continue;
      if (it.GetValueLuaType() != 5) continue;  // a table
      ScriptTable entry = it.GetValueTable();
      EventDef d;
      d.name = NameTable::Intern(StringView(key));
      d.time = Field(entry, "time");
      d.decreasingTime = Field(entry, "decreasingTime");
      d.leftEngine = Field(entry, "leftEngine");
      d.rightEngine = Field(entry, "rightEngine");
      d.leftTrigger = Field(entry, "leftTrigger");
      d.rightTrigger = Field(entry, "rightTrigger");
      entry.Release();
      // Lua iterates a table in no fixed order, so a named event is placed by its key: "LANDING"
      // goes to slot 2 wherever it turns up. A key that matches none leaves slot at 11 and is
      // appended.
      u32 slot = kNamedEvents;
      for (u32 i = 0; i < kNamedEvents; ++i)
        if (StringView(key) == StringView(kNames[i])) slot = i;
      if (slot < kNamedEvents)
        f.events[slot] = d;
      else
        f.events.PushBack(d);
    }
    it.End();
    table.Release();
    // A name of 0 marks a slot that no key filled; its zero times make Play return early.
    for (u32 i = 0; i < kNamedEvents; ++i)
      if (f.events[i].name == 0)
        CORE_LOG(LOG_ERROR, "GamepadRumbleEvents: Failed to load '%s' rumble event.", kNames[i]);
    Rebuild(f);
  }
}

void Unload() {
  for (Family& f : s_families) {
    f.events = Vector<EventDef>();
    f.index.Free();
  }
}

// Without a provider: an XInput pad, else a PlayStation pad, the 5 when it has advanced haptics.
u32 PadKindOfInput() {
  const Gamepads& pads = Gamepads::Get();
  if (pads.ActiveIsXInput()) return 0;
  return pads.OneHapticPad() ? 4u : 3u;
}

u32 ActiveFamily() {
  // An installed provider replaces the input layer's answer entirely, and a kind other than 3 or 4
  // selects table 0.
  const u32 kind = s_padKind ? s_padKind() : PadKindOfInput();
  return kind == 3 ? 1u : (kind == 4 ? 2u : 0u);
}

const Vector<EventDef>& Table(u32 family) { return s_families[family < kTables ? family : 0].events; }

i32 FindByName(StringView name) {
  const u32 id = NameTable::Intern(name);
  const Family& f = s_families[ActiveFamily()];
  if (f.events.Empty()) return -1;
  // Different names can share a bucket, hence the id test. The size test matters after a load that
  // stopped early, when the index may still hold positions from a longer table.
  for (u32 i = f.index.First(NameHash(id)); i != HashIndex::kNone; i = f.index.Next(i))
    if (i < f.events.Size() && f.events[i].name == id) return static_cast<i32>(i);
  return -1;
}

void Play(u32 index, u32 channelMask, f32 scale) {
  const Family& f = s_families[ActiveFamily()];
  // An index another family's table gave, or one a failed reload left: nothing is read past the table.
  if (index >= f.events.Size()) return;
  if (g_FrameTimer.gameDelta == 0.0f) return;
  if (cl_weaponRumble.Int() == 0 && index >= kNamedEvents) return;
  const EventDef& d = f.events[index];
  if (d.time == 0.0f && d.decreasingTime == 0.0f) return;
  GamepadRumble* rumble = GamepadRumble::Get();
  if (!rumble) return;
  // GamepadRumble::Add checks that strengths lie in [0, 1], so they are clamped after scaling: 0.7
  // times 2 gives 1.4 and is sent as 1. A product that is not a number becomes 0.
  auto scaled = [scale](f32 v) {
    const f32 s = v * scale;
    return s == s ? std::clamp(s, 0.0f, 1.0f) : 0.0f;
  };
  GamepadRumble::Record r;
  r.time = d.time;
  r.decreasingTime = d.decreasingTime;
  r.leftEngine = scaled(d.leftEngine);
  r.rightEngine = scaled(d.rightEngine);
  r.leftTrigger = scaled(d.leftTrigger);
  r.rightTrigger = scaled(d.rightTrigger);
  // With the index as merge id, repeating an event on the same channels reuses its queue entry
  // instead of taking another of the 16.
  rumble->Add(r, channelMask, static_cast<i32>(index), false);
}

void SetPadKindProvider(u32 (*provider)()) { s_padKind = provider; }
}  // namespace GamepadRumbleEvents
