/*
 * Works out the seconds left from an end time; the aura overload passes on its stored fields.
 */
#include "Game/GameEntity/AuraTimeLeft.h"

#include <cfloat>

#include "Game/Entity/AuraHolder.h"

f32 AuraTimeLeft(f32 duration, f64 endTime, f64 now) {
  // The negated test also sends a NaN duration here.
  if (!(duration > 0.0f)) return FLT_MAX;
  const f64 left = endTime - now;
  return left > 0.0 ? static_cast<f32>(left) : 0.0f;
}

f32 AuraTimeLeft(const AuraEntity& aura, f64 now) { return AuraTimeLeft(aura.m_duration, aura.m_endTime, now); }
