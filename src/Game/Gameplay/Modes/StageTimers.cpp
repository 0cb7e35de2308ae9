/*
 * Keeps a mode and one number per player and derives the shown seconds from the clock on demand,
 * so a running timer needs no update per frame. Set turns seconds into a stored game time. Write
 * and Read must select the same records, or the bit stream loses its alignment.
 */
#include "Game/Gameplay/Modes/StageTimers.h"

#include <cmath>

#include "Core/Utils/BitStream/BitStreamDelta.h"

namespace {
constexpr f32 kSameShownSeconds = 0.1f;
}

f64 StageTimer::Shown(f64 now) const {
  switch (mode) {
    case kCountdown: return value - now > 0.0 ? value - now : 0.0;
    case kStill: return value;
    case kCountUp: return now - value > 0.0 ? now - value : 0.0;
    default: return 0.0;
  }
}

void StageTimer::Set(i32 newMode, f64 seconds, f64 now) {
  if (mode == newMode && std::fabs(static_cast<f32>(Shown(now)) - static_cast<f32>(seconds)) < kSameShownSeconds)
    return;
  mode = newMode;
  // At now = 100, 30 seconds are stored as 130 for a countdown and 70 for a count-up; at 110 they
  // show 20 and 40.
  value = newMode == kCountdown ? now + seconds : newMode == kCountUp ? now - seconds : seconds;
}

void StageTimers::SetAll(i32 mode, f64 seconds, f64 now) {
  for (StageTimer& r : m_records) r.Set(mode, seconds, now);
}

bool StageTimers::SetFor(i32 player, i32 mode, f64 seconds, f64 now) {
  if (player < 0 || player >= static_cast<i32>(kPlayers)) return false;
  m_records[player].Set(mode, seconds, now);
  return true;
}

void StageTimers::Write(u32 receiverSlot, BitStreamDelta& out) const {
  const u32 first = receiverSlot < kPlayers ? receiverSlot : 0;
  const u32 last = receiverSlot < kPlayers ? receiverSlot + 1 : kPlayers;
  for (u32 i = first; i < last; ++i) {
    out.WriteBits(static_cast<u32>(m_records[i].mode) & 3u, 2);
    out.WriteFloat(static_cast<f32>(m_records[i].value));
  }
}

void StageTimers::Read(i32 localSlot, BitStreamDelta& in, f64 serverNow, f64 localNow) {
  const bool own = localSlot >= 0 && localSlot < static_cast<i32>(kPlayers);
  const u32 first = own ? static_cast<u32>(localSlot) : 0;
  const u32 last = own ? first + 1 : kPlayers;
  for (u32 i = first; i < last; ++i) {
    StageTimer& r = m_records[i];
    r.mode = static_cast<i32>(in.ReadBits(2));
    const f32 v = in.ReadFloat();
    r.value = std::isfinite(v) ? v : 0.0;
    // A countdown to 500 with serverNow 480 and localNow 20 becomes 40, still 20 seconds ahead.
    // Zero is not shifted.
    if (r.mode != StageTimer::kStill && r.value != 0.0) r.value = r.value - serverNow + localNow;
  }
}
