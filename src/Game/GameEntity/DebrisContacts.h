// The response of a fading debris piece or shell to a vehicle it touches: vehicles push debris out
// and away without being pushed back, and the piece sounds at most once per quiet spell. The pass
// over the fade list and the vehicles' boxes calls these per contact.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

// Which vehicles push debris, from max(shells quality, debris quality): none below 1, only the local
// player's car at 1, every simulated car (up to 32) from 2.
enum class DebrisVehicles : u8 { None, LocalPlayer, All };
DebrisVehicles DebrisVehiclesFor(i32 shellsQuality, i32 debrisQuality);
constexpr u32 kMaxDebrisVehicles = 32;

struct DebrisContact {
  Vec3 normal;          // unit, from the debris to the car
  f32 distance = 0.0f;  // signed; negative when they overlap
  Vec3 carPointVelocity;
  Vec3 debrisPointVelocity;
  f32 restitution = 1.0f;     // the contact's combined value
  f32 materialFactor = 1.0f;  // the debris material's restitution factor
  f32 carInverseMass = 0.0f;  // 0 for a body that is not dynamic
  f32 debrisInverseMass = 0.0f;
};

struct DebrisResponse {
  bool approaching = false;  // false: the pair separates and nothing happens
  Vec3 impulse;              // on the debris at the contact point
  Vec3 correction;           // the move out of the car (zero without overlap)
  f32 soundStrength = 0.0f;  // 0..0.99
};

DebrisResponse ResolveDebrisContact(const DebrisContact& contact, f32 minRestitution);

// The quiet spell after an approaching contact: true when the piece may sound now; either way the
// next sound waits 0.2 s from now.
bool TakeDebrisSoundTurn(f64& nextImpactTime, f64 now);
constexpr f64 kDebrisQuietSeconds = 0.2;
