/*
 * Turns a weapon's script table and the item's perks into the plain numbers held by WeaponParams.
 * Most tunable values take one path in Build: Key reads the definition number, Perk sums the
 * item's shares, WeaponPercent merges the two, and a clamp or floor bounds the result. Some limits
 * and defaults come from fields set a few lines earlier, so the order of assignments matters.
 * ApplyAltMode then scales the finished fields in place, so it must follow Build, and a second
 * call compounds with the first.
 */
#include "Game/Weapons/WeaponParams.h"

#include <algorithm>
#include <cfloat>
#include <cctype>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Projectile/Services/ItemTagDef.h"

namespace {
// Falls back for a null or non-table `t`, an absent key and a NaN or infinite number, so callers
// can chain one Key as the fallback of another.
f32 Key(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t && t->IsTable()) t->GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}
// The sum of a perk key over the item's perks: the one its definition names, then its own.
f32 Perk(const ScriptTable* def, const DamageItems::ItemRef& item, const char* key) {
  // Zero is the neutral share of the percent rule, so an empty item or an uninstalled perk lookup
  // leaves the definition value as it is.
  if (item.Empty() || !CarItems().perkNumber) return 0.0f;
  f32 sum = 0.0f, v = 0.0f;
  if (DefinitionPerkNumber(def, key, &v)) sum += v;
  v = 0.0f;
  // Shares add up before they are applied: 0.1 and 0.2 give 0.3, a factor of 1.3 and not 1.1 x 1.2
  // = 1.32.
  if (CarItems().perkNumber(item, key, &v) && std::isfinite(v)) sum += v;
  return sum;
}
u32 AtLeastOne(const ScriptTable* t, const char* key) {
  const f32 v = Key(t, key, 1.0f);
  // Zero, negative and fractional values below 2 give 1; above that the fraction is cut, so 2.9
  // gives 2, and 500 gives 127.
  return v < 2.0f ? 1u : static_cast<u32>(std::min(v, 127.0f));  // bursts travel in a signed byte
}
}  // namespace

// The place in the table decides the bit: "flame" stands at index 4 and gives 1 << 4 = 16.
// Reordering the names would change the kinds that definitions select.
u32 WeaponDamageKindFromName(const char* name) {
  static const char* const kNames[] = {"generic", "direct", "blast", "collision", "flame", "energy", "frost", "saw"};
  if (!name) return 0;
  for (u32 i = 0; i < 8; ++i) {
    const char* a = kNames[i];
    const char* b = name;
    while (*a && *b && std::tolower(static_cast<unsigned char>(*b)) == *a) ++a, ++b;
    // Both strings must end together, or a mere prefix such as "dir" would pass for "direct".
    if (!*a && !*b) return 1u << i;
  }
  return 0;
}

namespace {
// An absent or empty name takes the fallback silently; an unknown one is logged first, since zero
// is never a valid kind.
u32 DamageKindKey(const ScriptTable* def, const char* key, u32 fallback, const char* defName) {
  const char* text = nullptr;
  if (!def || !def->IsTable() || !def->GetString(key, text) || !text || !*text) return fallback;
  const u32 kind = WeaponDamageKindFromName(text);
  if (kind == 0) {
    CORE_LOG(LOG_ERROR, "Weapon '%s': Incorrect value '%s' for '%s'", defName ? defName : "", text, key);
    return fallback;
  }
  return kind;
}
}  // namespace

// A negative share undoes the positive one of the same size: 0.25 gives v x 1.25 and -0.25 gives v
// / 1.25. The divisor is above 1 for a negative m, so it can't reach zero, and -1 halves the value
// instead of removing it.
f32 WeaponPercent(f32 v, f32 m) { return m >= 0.0f ? (1.0f + m) * v : v / (1.0f - m); }

void WeaponParams::Build(const ScriptTable* def, const DamageItems::ItemRef& item, const char* defName) {
  // Kept as a float until the check below, so that 1.5 also counts as different from 1.
  const f32 pellets = Key(def, "pellet_count", 1.0f);
  bool fromAll = false;
  if (def && def->IsTable()) def->GetBool("launch_projectiles_from_all_barrels", fromAll);
  if (def && def->IsTable()) def->GetBool("revolver", revolver);
  launchFromAllBarrels = fromAll;
  // Set back to true first because the key is read for all-barrel weapons only; an earlier Build
  // could otherwise leave its value here.
  launchCodirected = true;
  if (fromAll && def && def->IsTable()) def->GetBool("launch_projectiles_from_all_barrels_codirected", launchCodirected);
  // This only reports the conflict; the count is still taken, so a definition asking for 4 keeps 4
  // pellets.
  if (fromAll && pellets != 1.0f)
    CORE_LOG(LOG_ERROR,
             "Weapon '%s': allowed only 'pellet_count' == 1 with 'launch_projectiles_from_all_barrels' mechanics.",
             defName ? defName : "");
  pelletCount = static_cast<u32>(std::clamp(pellets, 1.0f, 8.0f));
  // Shared by the normal and the direct fire rate. The slow rate takes no perk share.
  const f32 rateMul = Perk(def, item, "fire_rate_mul");
  // "slow_fire_rate" and "direct_fire_rate" default to "fire_rate", "optimal_range" to "max_range",
  // "min_rot_speed" to "rot_speed".
  const f32 defRate = Key(def, "fire_rate", 60.0f);
  // With 60 in the definition and a share of 0.25 this gives 75 shots per minute.
  fireRate = std::clamp(WeaponPercent(defRate, rateMul), 1.0f, 600.0f);
  slowFireRate = std::clamp(Key(def, "slow_fire_rate", defRate), 1.0f, 600.0f);
  directFireRate = std::clamp(WeaponPercent(Key(def, "direct_fire_rate", defRate), rateMul), 1.0f, 600.0f);
  aiFireRateRestriction = Key(def, "ai_fire_rate_restriction", 0.0f);
  speedupTime = std::clamp(WeaponPercent(Key(def, "speedup_time", 0.0f), Perk(def, item, "speedup_time_mul")), 0.0f, 60.0f);
  slowdownTime = std::clamp(Key(def, "slowdown_time", 0.0f), 0.0f, 60.0f);
  maxRange = std::clamp(WeaponPercent(Key(def, "max_range", 1000.0f), Perk(def, item, "max_range_mul")), 0.0f, 5000.0f);
  // Needs `maxRange` from the line above as its upper bound, while its default is the raw
  // "max_range" without the perk. With 1000 and a "max_range_mul" of -0.25 the maximum is 800, and
  // a defaulted optimal range is cut from 1000 to 800.
  optimalRange = std::clamp(
      WeaponPercent(Key(def, "optimal_range", Key(def, "max_range", 1000.0f)), Perk(def, item, "optimal_range_mul")), 0.0f,
      maxRange);
  aiOptimalDist = Key(def, "ai_optimal_dist", -1.0f);
  // The absent key reads as -1 and also lands here. An optimal range of 1000 gives 300, one of 20
  // gives 50.
  if (aiOptimalDist <= 0.0f) aiOptimalDist = std::clamp(optimalRange, 50.0f, 300.0f);
  lockRange = Key(def, "lock_range", 3.4028235e38f);
  aiMinDist = Key(def, "ai_min_dist", 0.0f);
  aiCheckRadarVision = false;
  if (def && def->IsTable()) def->GetBool("ai_check_radar_vision", aiCheckRadarVision);
  burstSize = AtLeastOne(def, "burst_size");
  directBurstSize = AtLeastOne(def, "direct_burst_size");
  wreckedBurstSize = AtLeastOne(def, "wrecked_burst_size");
  // Never below zero; an exact zero makes the recoil methods return early.
  recoilImpulse = std::max(WeaponPercent(Key(def, "recoil_impulse", 0.0f), Perk(def, item, "recoil_impulse_mul")), 0.0f);
  fixedSpreadMul = Perk(def, item, "fixed_spread_mul");
  bool fixed = false;
  if (def && def->IsTable()) def->GetBool("fixed_barrel", fixed);
  const f32 rotMul = Perk(def, item, "rot_speed_mul");
  const f32 defRot = Key(def, "rot_speed", 270.0f);
  minRotSpeed = WeaponPercent(Key(def, "min_rot_speed", defRot), rotMul);
  rotSpeed = fixed ? 0.0f : std::max(WeaponPercent(defRot, rotMul), 0.0f);
  spreadStat = std::clamp(WeaponPercent(Key(def, "spread_stat", 0.0f), Perk(def, item, "spread_stat_mul")), 0.0f, 70.0f);
  // The lower limit bounds the upper one, so the pair can't cross: a spread of 2 with no maximum
  // key gives 2 for both. It therefore has to be computed after `spreadStat`.
  spreadStatMax = std::clamp(WeaponPercent(Key(def, "spread_stat_max", 0.0f), Perk(def, item, "spread_stat_max_mul")),
                             spreadStat, 70.0f);
  spreadInc = std::clamp(WeaponPercent(Key(def, "spread_inc", 0.0f), Perk(def, item, "spread_inc_mul")), 0.0f, 70.0f);
  spreadRotInc = std::max(WeaponPercent(Key(def, "spread_rot_inc", 0.0f), Perk(def, item, "spread_rot_inc_mul")), 0.0f);
  // Stabilities widen the spread, so 1 is both their floor and their neutral value; a result that
  // isn't finite also becomes 1.
  const auto stability = [&](const char* key, const char* mul) {
    const f32 v = WeaponPercent(Key(def, key, 1.0f), Perk(def, item, mul));
    return std::isfinite(v) ? std::max(v, 1.0f) : 1.0f;
  };
  spreadMovingStability = stability("spread_moving_stability", "spread_moving_stability_mul");
  spreadStrafeStability = stability("spread_strafe_stability", "spread_strafe_stability_mul");
  spreadFlightStability = stability("spread_flight_stability", "spread_flight_stability_mul");
  heatAffectStart = Key(def, "heat_affect_start", 0.0f);
  heatAffectEnd = Key(def, "heat_affect_end", 0.0f);
  heatSpreadMul = Key(def, "heat_spread_mul", 0.0f);
  spreadDec = std::clamp(WeaponPercent(Key(def, "spread_dec", 0.0f), Perk(def, item, "spread_dec_mul")), 0.0f, 70.0f);
  const f32 spreadCharge = Key(def, "spread_charge", 0.0f);
  // One key feeds both limits but with different perk shares, so the two may widen by different
  // amounts.
  spreadChargeStat = WeaponPercent(spreadCharge, Perk(def, item, "spread_stat_mul"));
  spreadChargeStatMax = WeaponPercent(spreadCharge, Perk(def, item, "spread_stat_max_mul"));
  if (!std::isfinite(spreadChargeStat)) spreadChargeStat = 0.0f;
  if (!std::isfinite(spreadChargeStatMax)) spreadChargeStatMax = 0.0f;
  // The two shares are summed before the percent rule: 2 s with -0.25 and -0.25 gives 2 / 1.5,
  // about 1.33 s.
  const f32 charging = WeaponPercent(Key(def, "charging_time", 0.0f),
                                     Perk(def, item, "charging_time_mul") + Perk(def, item, "locking_time_mul"));
  chargingTime = std::isfinite(charging) ? std::max(charging, 0.0f) : 0.0f;
  bool tensionKey = false, floating = false;
  if (def && def->IsTable()) def->GetBool("tension_mechanic", tensionKey);
  if (def && def->IsTable()) def->GetBool("floating_pellet_count", floating);
  // Reads the final `chargingTime`, so it must come after it; a weapon without charge time never
  // has a floating count.
  floatingPelletCount = chargingTime != 0.0f && tensionKey && floating;
  burstAdd = Perk(def, item, "burst_add");
  perkFireRateMul = Perk(def, item, "perk_fire_rate_mul");
  projectileCollisionDamageMul = WeaponPercent(1.0f, Perk(def, item, "projectile_collision_damage_mul"));
  // A weapon that shares a tag with its own "same_item_tags" loses "same_weapon_damage_mul" of its damage.
  f32 damageMul = Perk(def, item, "damage_mul");
  // The penalty is taken from the share, not from the damage: a perk share of 0.1 and a key of 0.3
  // leave -0.2, so 100 damage becomes 100 / 1.2, about 83.
  if (def && def->IsTable() && (ItemTagDef::Mask(*def, "item_tags") & ItemTagDef::Mask(*def, "same_item_tags")) != 0)
    damageMul -= Key(def, "same_weapon_damage_mul", 0.0f);
  f32 damageBase = Key(def, "damage", 0.0f);
  // The variable is looked up once, at the first Build, and the result is kept even when it is
  // null; its value is read anew on later builds.
  static const CVar* consoleModifiers = CVar::Find(StringView("car_applyConsoleModifiers"));
  if (consoleModifiers && consoleModifiers->Int() != 0) {
    const f32 coef = Key(def, "console_damage_coef", 0.0f);
    if (coef > 0.0f) damageBase *= coef;
  }
  // Computed before `damage`, which uses it as a floor: 10 damage with a minimum of 20 gives 20.
  // Both take the same share.
  minDamage = std::max(WeaponPercent(Key(def, "min_damage", 0.0f), damageMul), 0.0f);
  damage = std::max(WeaponPercent(damageBase, damageMul), minDamage);
  ropeDetachDamage = WeaponPercent(Key(def, "rope_ttl_detach_damage", 0.0f), damageMul);
  directDamageType = DamageKindKey(def, "damage_type_direct", DMG_DIRECT, defName);
  blastDamageType = DamageKindKey(def, "damage_type_blast", DMG_BLAST, defName);
  leviathanDamageCoef = std::max(Key(def, "leviathan_damage_coef", 1.0f), 0.0f);
  cooldownBonusFromRangeMul = Key(def, "cooldown_bonus_from_range_mul", 0.0f);
  cooldownBonusUnmergedMul = Key(def, "cooldown_bonus_unmerged_mul", 0.0f);
  // GetProjectileSpeedMultipliers divides by this angle and skips the slowdown at 0.1 degrees or
  // less, so zero switches it off.
  projectileSlowdownPitch = std::clamp(Key(def, "projectile_slowdown_pitch", 0.0f), 0.0f, 45.0f);
  projectileSlowdownPitchCoef = std::clamp(Key(def, "projectile_slowdown_pitch_coef", 0.0f), 0.0f, 1.0f);
  cooldownBonusFromRangeDistance = std::max(Key(def, "cooldown_bonus_from_range_distance", 0.0f), 0.0f);
}

// Fields and keys pair by index, so a new modifier needs an entry at the same place in both arrays
// and a larger loop count. Fields without a key are overwritten with the neutral 0.
void WeaponModifiers::Parse(const ScriptTable& t) {
  f32* const fields[] = {&fireRateMul,     &spreadStatMul,   &spreadStatMaxMul, &spreadMovingStabilityMul,
                         &spreadStrafeStabilityMul, &spreadFlightStabilityMul, &spreadIncMul, &spreadDecMul,
                         &spreadRotIncMul, &heatIncMul,      &heatDecMul,       &recoilImpulseMul};
  const char* const keys[] = {"fire_rate_mul",   "spread_stat_mul", "spread_stat_max_mul", "spread_moving_stability_mul",
                              "spread_strafe_stability_mul", "spread_flight_stability_mul", "spread_inc_mul",
                              "spread_dec_mul",  "spread_rot_inc_mul", "heat_inc_mul", "heat_dec_mul",
                              "recoil_impulse_mul"};
  for (u32 i = 0; i < 12; ++i) *fields[i] = Key(&t, keys[i], 0.0f);
}

void WeaponParams::ApplyAltMode(const ScriptTable& mode) {
  WeaponModifiers m;
  m.Parse(mode);
  ApplyAltMode(m);
}

// Scales the current values, so returning to the main mode needs a fresh Build or a saved copy.
// The slow and direct fire rates stay unchanged, and the two heat multipliers are not applied
// here.
void WeaponParams::ApplyAltMode(const WeaponModifiers& m) {
  // A rate of 600 with a multiplier of 0.5 becomes 900, past the limit Build keeps.
  fireRate = WeaponPercent(fireRate, m.fireRateMul);
  spreadStat = WeaponPercent(spreadStat, m.spreadStatMul);
  spreadStatMax = WeaponPercent(spreadStatMax, m.spreadStatMaxMul);
  spreadInc = WeaponPercent(spreadInc, m.spreadIncMul);
  spreadRotInc = WeaponPercent(spreadRotInc, m.spreadRotIncMul);
  spreadMovingStability = WeaponPercent(spreadMovingStability, m.spreadMovingStabilityMul);
  spreadStrafeStability = WeaponPercent(spreadStrafeStability, m.spreadStrafeStabilityMul);
  spreadFlightStability = WeaponPercent(spreadFlightStability, m.spreadFlightStabilityMul);
  spreadDec = WeaponPercent(spreadDec, m.spreadDecMul);
  recoilImpulse = WeaponPercent(recoilImpulse, m.recoilImpulseMul);
}
