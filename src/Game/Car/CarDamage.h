// What the car keeps for its damage, suicide and death: immunity and forwarding, the suicide blast, the
// countdown's switches, the exploded mark. The operations are the car's (CarDamage.cpp, CarDeath.cpp);
// they run on the server's game-logic thread, except the death blow, which every machine shows.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class CVar;

struct CarDamageState {
  bool exploded = false;                // the suicide explosion or final blast happened; never cleared
  bool suicideEffectsVisible = true;    // false: no flare and burn during the countdown
  bool suicideControlDisabled = false;  // scripts refuse the delayed suicide
  f64 suicideAllowedAfter = 0.0;        // no delayed suicide before this game time
  bool finalBlastEnabled = false;       // "final_blast_enabled"
  bool hasFinalBlastEffect = false;     // "final_blast_effect" names an effect
  EntityHandle finalBlastEffect = kNoEntityHandle;  // shown while the final blast counts down
  bool masterCarDamage = false;         // damage goes to the master car
  EntityHandle masterCar = kNoEntityHandle;
  EntityHandle nestedCar = kNoEntityHandle;  // the car this car spawned as its nested car
  f32 damageScale = 1.0f;  // set by a controlling car
  f64 invulnerableUntil = 0.0;
  bool immune = false;  // the immobilised-style immunity bit
  f64 lastDamageTime = 0.0;
  f64 lastHitTime = 0.0;  // the last enemy hit of the car's weapons, game time (0 none)
  f64 lastContactDamageTime = 0.0;
  f32 contactDamageMinSpeed = 0.0f;  // "contact_damage_min_speed", m/s
  u32 hitMask = 0;  // bit per hit-marker type
  f64 hitUntil[8] = {};
};

namespace CarDamageVariables {
extern CVar leviathanImmortalCabin;  // car_leviathanImmortalCabin
extern CVar wreck;                   // Car.Wreck
extern CVar criticalCollisionSpeed;  // car_criticalCollisionSpeed, km/h
extern CVar stunRadius;              // car_soundStunRadius, m
}  // namespace CarDamageVariables

// The largest number of suicide explosions running inside one another.
constexpr u32 kMaxNestedCarExplosions = 5;
u32 CarExplosionNesting();

// The health component's class step and hit reaction for cars, and the think steps and actions of
// death; installed with the car's hooks, chained in front of what was there.
void InstallCarDamageHooks();
void RemoveCarDamageHooks();
// The client's replays of the death blow (5) and the blast push (6), chained on the notification hook.
void InstallCarDeathNotifications();
void RemoveCarDeathNotifications();
