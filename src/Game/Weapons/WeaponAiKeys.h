// What a weapon's definition tells the bots that aim and fire it: the aim delays, the burst rhythm
// (timed or by heat), the aim switches, the closest distance it is fired at and its sniper keys. The
// values take the definition's defaults when a key is missing and are held to their ranges as the
// weapon's own parameters are. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Car/CarAi/CarAi.h"

class ScriptTable;

struct WeaponAiKeys {
  // The aim model's settings read from the definition (fire rate and projectile are the caller's).
  WeaponAiSettings settings;
  f32 minDistance = 0.0f;    // "ai_min_dist", metres
  bool sniperWeapon = false;  // "sniper_weapon" true
  bool notSniper = false;     // "sniper_weapon" given and false
};

// The keys of `def` (null or not a table: the defaults).
void ReadWeaponAiKeys(const ScriptTable* def, WeaponAiKeys& out);
