/*
 * Chooses which screen effect a car's state calls for and how strong it is. Update keeps a list of
 * showing rows between calls, drops those whose condition ended and appends new ones, so the
 * latest to start wins. A strength of -1 means the row sets none, and ScreenEffectParameter then
 * keeps the current value.
 */
#include "Game/GameEntity/CarScreenEffects.h"
#include "Core/Containers/VectorFilter.h"

namespace {

f32 Clamp01(f32 v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Forced rows show at full strength; otherwise the row's own test, with a car.
bool RowShows(u32 row, const CarScreenState* car, u32 forceMask, f32& strength) {
  if (forceMask & (1u << row)) {
    strength = 1.0f;
    return true;
  }
  if (!car) return false;
  f32 s = -1.0f;
  if (!CarScreenRowActive(row, *car, s)) return false;
  strength = s;
  return true;
}

}  // namespace

const char* CarScreenEffectName(u32 row) {
  static const char* const kNames[kCarScreenEffectRows] = {
      "particles/gameplay/stealth_breaker_alert_screen_effect", "particles/gameplay/heat_screen_effect",
      "particles/gameplay/acid_screen_effect", "particles/gameplay/electro_screen_effect",
      "particles/gameplay/frost_screen_effect"};
  return row < kCarScreenEffectRows ? kNames[row] : "";
}

bool CarScreenRowActive(u32 row, const CarScreenState& car, f32& strength) {
  strength = -1.0f;
  switch (row) {
    case kScreenStealthAlert: return car.stealthAlert && car.alertSourceAlive && car.alertSourceRadarActive;
    case kScreenHeat: return (car.statusWord & 4u) && car.calcination > 0.0f;
    case kScreenAcid: return (car.statusWord & 1u) != 0;
    case kScreenElectro:
      return (car.statusWord & 2u) || (car.auraType11 && !(car.statusWord & 8u)) || car.auraType18 ||
             car.auraType38Or27;
    case kScreenFrost: strength = car.frost; return car.frost > 0.0f;
    default: return false;
  }
}

i32 CarScreenEffects::Update(const CarScreenState* car, u32 forceMask, f32& strength) {
  strength = -1.0f;
  // RowShows writes `strength` only for a row that shows. With rows tested in list order, the last
  // write therefore belongs to the last row listed, the one returned.
  KeepIf(m_active, [&](const auto& row) { return RowShows(row, car, forceMask, strength); });
  for (u32 row = 0; row < kCarScreenEffectRows; ++row) {
    bool listed = false;
    for (u32 r : m_active) listed |= r == row;
    if (!listed && RowShows(row, car, forceMask, strength)) m_active.PushBack(row);
  }
  return m_active.Empty() ? -1 : static_cast<i32>(m_active.Back());
}

f32 ScreenEffectParameter(f32 strength, f32 current) {
  // Written as a negation so that a NaN strength also keeps the current value.
  if (!(strength >= 0.0f)) return current;
  return strength > 1.0f ? 1.0f : strength;
}

f32 SuddenDeathRemapStrength(f32 r, f32 d) {
  if (d <= 0.0f) return 1.0f;
  // r = 0 gives 0.5, r = d / 2 gives 0.25, and r = d or more gives 0; only a negative r exceeds
  // 0.5.
  return Clamp01((1.0f - r / d) * 0.5f);
}
