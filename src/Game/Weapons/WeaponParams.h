// The weapon's working copy of its definition: the values the firing cycle, aiming, spread and recoil
// read every frame. `Build` takes the definition keys, adds the percent parts of the item's perks and
// clamps each value into its legal range; `ApplyAltMode` puts an alternate mode on top (no clamp
// follows, so an alternate mode may pass the limits). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/DamageInfo.h"

class ScriptTable;

// One alternate mode's multipliers (each by the percent rule, 0 none), as "alt_mode_modifiers" lists
// them, in this order.
struct WeaponModifiers {
  f32 fireRateMul = 0.0f, spreadStatMul = 0.0f, spreadStatMaxMul = 0.0f, spreadMovingStabilityMul = 0.0f,
      spreadStrafeStabilityMul = 0.0f, spreadFlightStabilityMul = 0.0f, spreadIncMul = 0.0f, spreadDecMul = 0.0f,
      spreadRotIncMul = 0.0f, heatIncMul = 0.0f, heatDecMul = 0.0f, recoilImpulseMul = 0.0f;
  // The twelve keys of one table (each 0 when absent or not finite).
  void Parse(const ScriptTable& table);
};

struct WeaponParams {
  u32 pelletCount = 1;
  f32 speedupTime = 0.0f, slowdownTime = 0.0f;
  f32 fireRate = 60.0f;  // shots per minute, 1..600
  f32 slowFireRate = 60.0f;
  f32 directFireRate = 60.0f;
  f32 aiFireRateRestriction = 0.0f;
  f32 maxRange = 1000.0f;      // m, 0..5000
  f32 optimalRange = 1000.0f;  // m, 0..max range
  f32 aiOptimalDist = 300.0f;  // m; <= 0 in the definition: the optimal range within 50..300
  f32 lockRange = 3.4028235e38f;  // m, "lock_range": how far a guided weapon locks
  f32 aiMinDist = 0.0f;           // m, "ai_min_dist": the nearest target the AI shoots at
  bool aiCheckRadarVision = false;  // "ai_check_radar_vision": the AI picks only targets its car detects
  // The guided and swarm launchers' switches: a lock at a fixed range (scored by half the lock range),
  // a fixed salvo of 8 per shot, the swarm area's scale (0 counts as 1) and the charge bonus for
  // shooting the same target again. No definition key sets them: they stay neutral unless a mode or
  // an item's rules put values here.
  bool fixedRange = false, fixedCount = false;
  f32 areaScale = 1.0f;
  f32 sameTargetChargeBonus = 0.0f;
  u32 burstSize = 1, directBurstSize = 1, wreckedBurstSize = 1;
  f32 recoilImpulse = 0.0f;
  f32 minRotSpeed = 270.0f, rotSpeed = 270.0f;                    // degrees per second
  f32 spreadStat = 0.0f, spreadStatMax = 0.0f, spreadInc = 0.0f;  // degrees, 0..70
  f32 spreadRotInc = 0.0f;                                        // spread per degree of turret rotation, >= 0
  // How much a moving, strafing and flying car widens the spread limits (each >= 1, 1 none).
  f32 spreadMovingStability = 1.0f, spreadStrafeStability = 1.0f, spreadFlightStability = 1.0f;
  // Heat widens the spread limits from "heat_affect_start" to "heat_affect_end" (heat fractions) by up
  // to "heat_spread_mul" (percent rule).
  f32 heatAffectStart = 0.0f, heatAffectEnd = 0.0f, heatSpreadMul = 0.0f;
  f32 spreadDec = 0.0f;        // degrees per second the spread falls once the hold after a shot ends, 0..70
  // "spread_charge" by the percent rule with the spread limits' own perk shares: how much a tension
  // weapon's charge widens the lower and the upper spread limit.
  f32 spreadChargeStat = 0.0f, spreadChargeStatMax = 0.0f;
  f32 chargingTime = 0.0f;  // s, "charging_time" with "charging_time_mul" and "locking_time_mul", >= 0
  f32 burstAdd = 0.0f;         // sum of perk "burst_add"
  f32 perkFireRateMul = 0.0f;  // sum of perk "perk_fire_rate_mul"
  f32 projectileCollisionDamageMul = 1.0f;
  f32 fixedSpreadMul = 0.0f;  // sum of perk "fixed_spread_mul": the fixed pellet pattern's scale
  bool revolver = false;
  bool launchFromAllBarrels = false;
  // All barrels at once fire one way, the aimed frame's ("launch_projectiles_from_all_barrels_codirected",
  // read with the all-barrels key only; true otherwise).
  bool launchCodirected = true;
  // A tension weapon's pellets grow with its charge ("floating_pellet_count" with tension).
  bool floatingPelletCount = false;
  // Damage: the direct hit's amount and the kinds of direct and blast damage ("damage_type_direct",
  // "damage_type_blast" by name; 2 and 4 when absent or unknown), the heavy-target coefficient, the
  // rope's time-out damage.
  f32 damage = 0.0f, minDamage = 0.0f;
  u32 directDamageType = DMG_DIRECT, blastDamageType = DMG_BLAST;
  f32 leviathanDamageCoef = 1.0f;  // >= 0
  f32 ropeDetachDamage = 0.0f;
  // The cooldown bonus a hit earns by its distance: mul x distance / the reference distance (>= 0).
  f32 cooldownBonusFromRangeMul = 0.0f, cooldownBonusFromRangeDistance = 0.0f;
  // Launch speed by pitch: "projectile_slowdown_pitch" (degrees, 0..45) and its coefficient (0..1).
  f32 projectileSlowdownPitch = 0.0f, projectileSlowdownPitchCoef = 0.0f;
  // The cooldown a hit of an unmerged ball lightning takes off ("cooldown_bonus_unmerged_mul").
  f32 cooldownBonusUnmergedMul = 0.0f;

  bool HasDamageType(u32 kind) const { return kind == directDamageType || kind == blastDamageType; }

  // From the definition and the item's perks. `defName` names the weapon in messages.
  void Build(const ScriptTable* def, const DamageItems::ItemRef& item, const char* defName);
  // An alternate-mode record: fire rate, spread and recoil by their "_mul" keys, percent rule.
  void ApplyAltMode(const ScriptTable& mode);
  void ApplyAltMode(const WeaponModifiers& mode);
};

// A damage kind by its case-insensitive name ("generic" 1, "direct" 2, "blast" 4, "collision" 8, "flame"
// 16, "energy" 32, "frost" 64, "saw" 128); 0 for any other name.
u32 WeaponDamageKindFromName(const char* name);

// The percent rule: (1 + m) x v for m >= 0, v / (1 - m) below.
f32 WeaponPercent(f32 v, f32 m);
