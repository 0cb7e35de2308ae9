/*
 * Keeps short vibration requests in a fixed array and turns them into motor strengths for the pad.
 * Add either merges a request into a running entry or appends it, Update ages the entries and
 * drops the ended ones, then mixes the rest through Current and sends the result. The fade share
 * computed from an entry's elapsed time decides both its part in the mix and whether a new request
 * may replace it.
 */
#include "Game/Control/GamepadRumble.h"

#include "Core/Base/Assert.h"
#include "Engine/Input/GamepadPads.h"
#include "Engine/Input/Gamepads.h"
#include "Game/Entity/GameModuleConsole.h"

namespace {
// The share of full strength an entry has `elapsed` seconds after it started: 1 during its time,
// then down to 0 over its fade.
f32 RumbleFade(const GamepadRumble::Entry& e) {
  if (e.elapsed <= e.record.time) return 1.0f;
  // Testing this first keeps the division below away from a zero or negative fade time.
  if (!(e.record.decreasingTime > 0.0f)) return 0.0f;
  // With time 0.5, decreasingTime 1 and elapsed 1, t is 1 - 0.5 / 1 = 0.5, so a strength of 0.8
  // counts as 0.4.
  const f32 t = 1.0f - (e.elapsed - e.record.time) / e.record.decreasingTime;
  return t > 0.0f ? t : 0.0f;
}

bool RumbleStrengthValid(f32 v) { return v >= 0.0f && v <= 1.0f; }

f32 RumbleSummedStrength(const GamepadRumble::Entry& e) {
  const GamepadRumble::Record& r = e.record;
  return (r.leftEngine + r.rightEngine + r.leftTrigger + r.rightTrigger) * RumbleFade(e);
}

bool RumbleEnded(const GamepadRumble::Entry& e) {
  // The negated comparison also ends an entry whose time is not a number, which would otherwise
  // stay in the array.
  return !(e.elapsed <= e.record.time + (e.record.decreasingTime > 0.0f ? e.record.decreasingTime : 0.0f));
}

f32 RumbleMax(f32 a, f32 b) { return a > b ? a : b; }
}  // namespace

void GamepadRumble::Add(const Record& record, u32 channelMask, i32 mergeId, bool persistent) {
  CORE_CHECK(RumbleStrengthValid(record.leftEngine) && RumbleStrengthValid(record.rightEngine) &&
             RumbleStrengthValid(record.leftTrigger) && RumbleStrengthValid(record.rightTrigger));
  if (cl_rumble.Int() == 0) return;
  Entry fresh;
  fresh.record = record;
  fresh.channelMask = channelMask;
  fresh.mergeId = mergeId;
  fresh.persistent = persistent;
  for (u32 i = 0; i < m_count; ++i) {
    Entry& e = m_entries[i];
    if (e.mergeId != mergeId || e.channelMask != channelMask) continue;
    // The running entry is weighed at its faded strength: a sum of 1 at share 0.5 counts 0.5 and
    // gives way to a fresh 0.6. Equal sums replace too, which restarts the elapsed time.
    if (RumbleSummedStrength(e) <= RumbleSummedStrength(fresh)) {
      e = fresh;
      ++m_queued;
    }
    return;
  }
  if (m_count == kMaxEntries) return;
  m_entries[m_count++] = fresh;
  ++m_queued;
}

GamepadRumble::Mix GamepadRumble::Current(u32 playbackChannel) const {
  Mix mix;
  for (u32 i = 0; i < m_count; ++i) {
    const Entry& e = m_entries[i];
    if ((e.channelMask & playbackChannel) == 0) continue;
    const f32 share = RumbleFade(e);
    mix.leftEngine = RumbleMax(mix.leftEngine, e.record.leftEngine * share);
    mix.rightEngine = RumbleMax(mix.rightEngine, e.record.rightEngine * share);
    mix.leftTrigger = RumbleMax(mix.leftTrigger, e.record.leftTrigger * share);
    mix.rightTrigger = RumbleMax(mix.rightTrigger, e.record.rightTrigger * share);
  }
  static constexpr f32 kForce[3] = {1.0f, 0.6f, 0.2f};
  const i32 level = cl_rumbleForce.Int();
  // A level outside 0..2 falls back to full force.
  const f32 force = kForce[level >= 0 && level <= 2 ? level : 0];
  mix.leftEngine *= force;
  mix.rightEngine *= force;
  return mix;
}

void GamepadRumble::Update(f32 dt) {
  u32 kept = 0;
  for (u32 i = 0; i < m_count; ++i) {
    Entry e = m_entries[i];
    e.elapsed += dt > 0.0f ? dt : 0.0f;
    // Survivors move down in place; kept never passes i, so no unread entry is overwritten.
    if (!RumbleEnded(e)) m_entries[kept++] = e;
  }
  m_count = kept;
  const Mix mix = cl_rumble.Int() != 0 ? Current(m_playbackChannel) : Mix{};
  const bool driving = mix.leftEngine > 0.0f || mix.rightEngine > 0.0f;
  if (driving) ++m_drivenFrames;
  // After the mix drops to zero, m_driving lets one more frame through, so that the motors receive
  // a zero strength and stop.
  if (!driving && !m_driving) return;
  m_driving = driving;
  GamepadPads* pads = GamepadPads::Get();
  if (!pads) return;
  const Gamepads& input = Gamepads::Get();
  const u32 index = input.ActiveXInputIndex();
  if (input.XInputConnected(index))
    pads->XInputSetVibration(index, static_cast<u16>(mix.leftEngine * 65535.0f),
                             static_cast<u16>(mix.rightEngine * 65535.0f));
}

void GamepadRumble::RemoveTransient() {
  u32 kept = 0;
  for (u32 i = 0; i < m_count; ++i)
    if (m_entries[i].persistent) m_entries[kept++] = m_entries[i];
  m_count = kept;
}
