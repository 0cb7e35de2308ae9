// The car's numbers from its cabin and parts. The car hero's and the perks' values come through the item
// services; a value that is absent or does not apply to an item counts 0.
#include "Game/Car/CarParams.h"

#include <btBulletDynamicsCommon.h>

#include <cfloat>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Core/Containers/NameTable.h"
#include "Game/Car/MultiPartComponent.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Entity/KepItemComponent.h"

extern CVar Car_SpeedLimit;
// When non-zero, the cabin's console coefficients scale its base health and suicide blast damage;
// the default "0" leaves both as the definition gives them.
CVar car_applyConsoleModifiers("car_applyConsoleModifiers", "0", 0, 1);

namespace carparams {
// A value (base + additive) × factor(modifier).
struct Triple {
  // Modifiers are summed in `mod` and go through ModifierFactor once, together. Two bonuses of 0.1
  // and 0.2 on base 100 with add 20 give 120 × ModifierFactor(0.3), not a product of two factors.
  f32 base = 0.0f, add = 0.0f, mod = 0.0f;
  f32 Value() const { return (base + add) * ModifierFactor(mod); }
};

// A null definition or one that is not a table yields the fallback, so callers pass part
// definitions on without checking them first.
f32 Key(const ScriptTable* t, const char* key, f32 fallback = 0.0f) {
  f32 v = fallback;
  if (t && t->IsTable()) t->GetFloat(key, v);
  return v;
}

// Zero stands for every failure (no item, empty item, no lookup installed, no such value), so the
// result can be added straight into a sum or a ModifierFactor argument.
f32 Perk(const DamageItems::ItemRef* item, const char* key) {
  f32 v = 0.0f;
  if (!item || item->Empty() || !CarItems().perkNumber || !CarItems().perkNumber(*item, key, &v)) return 0.0f;
  return v;
}

// Index i here, in kFortifierPerkKeys and in CarParams::fortifier means the same bonus: entry 3
// reads "fortifier_blast_resist_mul" and scales it by the perk's "fortifier_blast_mul_mul".
// Reorder or extend all three together, along with the loops that run to 10.
constexpr const char* kFortifierKeys[10] = {
    "fortifier_health_mul",        "fortifier_collision_damage_mul", "fortifier_damage_transmission_mul",
    "fortifier_blast_resist_mul",  "fortifier_collision_resist_mul", "fortifier_direct_resist_mul",
    "fortifier_energy_resist_mul", "fortifier_flame_resist_mul",     "fortifier_frost_resist_mul",
    "fortifier_saw_resist_mul"};
constexpr const char* kFortifierPerkKeys[10] = {
    "fortifier_health_mul_mul",   "fortifier_collision_damage_mul_mul", "fortifier_damage_transmission_mul_mul",
    "fortifier_blast_mul_mul",    "fortifier_collision_mul_mul",        "fortifier_direct_mul_mul",
    "fortifier_energy_mul_mul",   "fortifier_flame_mul_mul",            "fortifier_frost_mul_mul",
    "fortifier_saw_mul_mul"};

// The car hero's value for the key as it applies to the item.
f32 Hero(const CarParamsInputs& in, const DamageItems::ItemRef* item, const char* key) {
  f32 v = 0.0f;
  if (!in.heroCar || !item || item->Empty() || !CarItems().heroNumber || !CarItems().heroNumber(*in.heroCar, *item, key, &v))
    return 0.0f;
  return v;
}

// Working state of one ComputeCarParams call. Sums that need a final factor gather in the Triples
// and the plain floats, while maxima, minima and simple sums go directly into `out`. It holds
// references to the caller's inputs and record, so it must not outlive them.
struct Context {
  const CarParamsInputs& in;
  CarParams& out;
  Triple health, power, flightPower, maxSpeed, flightMaxSpeed, tonnage, criticalMass, suicideDamage, suicideRadius,
      impulse, collision, blastRadius;
  Triple fortifier[10];
  f32 heroRadarMul = 0.0f, heroRadioMul = 0.0f, heroHealthMul = 0.0f;  // the hero's, for the cabin's item
  f32 minRadar = 0.0f, fortifierCarHealth = 0.0f, legAdd = 0.0f, trackAdd = 0.0f, speedLimitMod = 0.0f;
  f32 loadDivider = 0.0f, loadDegree = 0.0f, groundLoad = 0.0f, flightLoad = 0.0f;
  // Kept apart from the tonnage and criticalMass Triples so that the cabin's perk multipliers and
  // the hero's factors do not scale what the parts add.
  f32 partsTonnage = 0.0f, partsFlightTonnage = 0.0f, partsCritical = 0.0f;
  f32 physicsModifierLimit = 0.0f;
  bool anyPhysicsModifier = false;
  f32 smallest[4] = {0, 0, 0, 0};
  const ScriptTable* healthPercentDef = nullptr;

  // Passes a raw definition value through the car's modifier set, which picks its modifiers by
  // key, movement type and item. Without a set, an item or a resolvable item definition the value
  // comes back unchanged.
  f32 Through(f32 value, const char* key, const CarParamsPart& part) const {
    if (!in.modifiers || in.modifiers->Empty() || !part.item) return value;
    CarModifierTarget t;
    t.movementType = in.movementType;
    if (!CarItems().itemDefinition || !CarItems().itemDefinition(*part.item, &t.itemDef, &t.itemSubtype)) return value;
    in.modifiers->Apply(value, StringView(key), t);
    return value;
  }
  bool Excluded(const CarParamsPart& part) const {
    if (!part.entity) return false;
    const u32 id = part.entity->Handle();
    for (u32 i = 0; i < in.excludedCount; ++i)
      if (in.excludedIds[i] == id) return true;
    return false;
  }
  // Overwriting the largest slot keeps the four lowest values. After -0.1, -0.3, -0.2 and -0.05
  // the slots are full; a following -0.4 replaces -0.05. Since the slots start at zero, a positive
  // value never gets in, and slots left unused add nothing to the final sum.
  void KeepSmallest(f32 v) {
    // The four smallest values seen, starting from four zeros.
    u32 largest = 0;
    for (u32 i = 1; i < 4; ++i)
      if (smallest[i] > smallest[largest]) largest = i;
    if (v < smallest[largest]) smallest[largest] = v;
  }
  void ApplyPart(const CarParamsPart& part, bool isCabin);
  void ApplyPerkMultipliers(const DamageItems::ItemRef& perk);
};

// A number of the perk table the reference names (the callers check that it names one); absent counts 0.
f32 PerkByName(const DamageItems::ItemRef& perk, const char* key) {
  f32 v = 0.0f;
  // A non-finite perk number counts 0 here, because one such value added to a running sum would
  // spoil everything computed from it.
  if (!CarItems().perkNumber || !CarItems().perkNumber(perk, key, &v) || !std::isfinite(v)) return 0.0f;
  return v;
}

// Runs up to twice per computation, for the perk the cabin's definition names and for the cabin
// item itself, so every line adds rather than assigns. It has to run before the Triples are turned
// into final values.
void Context::ApplyPerkMultipliers(const DamageItems::ItemRef& perk) {
  health.mod += PerkByName(perk, "health_mul");
  tonnage.mod += PerkByName(perk, "tonnage_mul");
  criticalMass.mod += PerkByName(perk, "critical_mass_mul");
  suicideDamage.mod += PerkByName(perk, "suicide_blast_damage_mul");
  suicideRadius.mod += PerkByName(perk, "suicide_blast_radius_mul");
  collision.mod += PerkByName(perk, "collision_damage_mul");
  // One value serves two outputs: it is reported on its own in the record and also joins the sum
  // behind the car's impulse resistance.
  const f32 impulseMul = PerkByName(perk, "perk_impulse_resist_mul");
  out.perkImpulseResistMul += impulseMul;
  impulse.mod += impulseMul;
  out.selfProtectionMul += PerkByName(perk, "self_protection_mul");
  out.perkProjectileSpeedMul += PerkByName(perk, "perk_projectile_speed_mul");
  out.perkProjectileImpulseMul += PerkByName(perk, "perk_projectile_impulse_mul");
  out.perkProjectilePiercingMul += PerkByName(perk, "perk_projectile_piercing_mul");
  out.perkRailgunPiercingMul += PerkByName(perk, "perk_projectile_railgun_piercing_mul");
}

// Adds one part's share to the context. The load divider and degree, the hero multipliers,
// minRadar, fortifierCarHealth, legAdd, trackAdd and speedLimitMod must be final before the first
// call, since each part reads them as they stand.
void Context::ApplyPart(const CarParamsPart& part, bool isCabin) {
  if (part.powerDisabled) return;
  const ScriptTable* d = part.definition;
  const u8 kind = part.kind;
  // Parts that are not running gear count as flight kinds too: their engine and speed bonuses feed
  // both the ground and the flight numbers, while wheels, tracks and legs leave most flight sums
  // alone.
  const bool flightKind = kind == kWheelPropeller || kind == kWheelTailPropeller || kind == kWheelNone;
  // True for running gear that matches the current mode: propellers while flying, the other kinds
  // while not. Impulse resistance and the health-percent settings are taken from such parts alone.
  const bool counts = kind != kWheelNone && ((kind == kWheelPropeller || kind == kWheelTailPropeller) == in.flightMode);
  const bool excluded = Excluded(part);
  // Share of sub-parts still standing: 4 with 1 destroyed gives 0.75, and a part without sub-parts
  // gives 1. The std::min keeps the unsigned subtraction from wrapping when more are reported
  // destroyed than exist.
  const f32 t = part.multiPartCount > 0
                    ? static_cast<f32>(part.multiPartCount - std::min(part.multiPartDestroyed, part.multiPartCount)) /
                          static_cast<f32>(part.multiPartCount)
                    : 1.0f;
  const DamageItems::ItemRef* item = part.item;
  // Radii keep the largest value of any part.
  const f32 radar = (Through(Key(d, "radar_radius"), "radar_radius", part) + Perk(item, "radar_radius_add")) *
                    ModifierFactor(heroRadarMul + Perk(item, "radar_radius_mul"));
  const f32 radio = (Through(Key(d, "radio_radius"), "radio_radius", part) + Perk(item, "radio_radius_add")) *
                    ModifierFactor(heroRadioMul + Perk(item, "radio_radius_mul"));
  // minRadar is a floor that comes from the modifier set alone, as its starting value is 0.
  out.radarRadius = std::max(std::max(out.radarRadius, radar), minRadar);
  out.radioRadius = std::max(out.radioRadius, radio);
  out.mineDetectionRadius = std::max(out.mineDetectionRadius, Through(Key(d, "mine_detection_radius"), "mine_detection_radius", part) *
                                                                  ModifierFactor(Perk(item, "mine_detection_radius_mul")));
  out.infravisionRadius = std::max(out.infravisionRadius, Through(Key(d, "infravision_radius"), "infravision_radius", part) *
                                                              ModifierFactor(Perk(item, "infravision_radius_mul")));
  out.jammerRadius = std::max(out.jammerRadius, Key(d, "jammer_radius"));
  // Health.
  const char* filter = nullptr;
  // Structure parts also take the fortifier health bonus gathered from all parts, which is why
  // that sum is completed before any part is applied.
  const bool structure = d && d->IsTable() && d->GetString("ui_part_filter", filter) && filter &&
                         StringView(filter) == StringView("5_Structure");
  health.add += Key(d, "car_health") *
                ModifierFactor(heroHealthMul + Perk(item, "car_health_mul") + (structure ? fortifierCarHealth : 0.0f));
  // Engine multipliers.
  const f32 ground = Triple{Key(d, "engine_power_mul"), 0.0f,
                            Hero(in, item, "engine_power_mul_mul") + Perk(item, "engine_power_mul_mul") +
                                Perk(item, "engine_power_penalty_mul")}
                         .Value();
  const f32 flight =
      Triple{Key(d, "flight_engine_power_mul"), 0.0f, flightKind ? Perk(item, "engine_power_penalty_mul") : 0.0f}.Value();
  // Without a usable load divider and degree the engine multipliers act directly as modifiers.
  // With them, running gear is collected in flightLoad or groundLoad instead, and ComputeCarParams
  // turns the totals into a modifier once every part is in.
  if (kind == kWheelNone || !(loadDivider > 0.0f) || loadDegree == 0.0f) {
    power.mod += ground;
    flightPower.mod += flight;
  } else if (kind == kWheelPropeller) {
    flightLoad += flight;
  } else {
    groundLoad += ground;
  }
  if (flightKind) flightPower.mod += ground;
  power.add += Key(d, "engine_power_add");
  if (flightKind) flightPower.add += Key(d, "engine_power_add");
  power.mod += Perk(item, "engine_power_mul");
  if (flightKind) flightPower.mod += Perk(item, "engine_power_mul");
  // Speeds.
  const f32 speedMul = Triple{Key(d, "engine_max_speed_mul"), 0.0f, Perk(item, "engine_max_speed_mul_mul")}.Value();
  maxSpeed.mod += speedMul;
  // A ground part gives flight speed its plain definition value; its perk's scaling stays with the
  // ground speed.
  flightMaxSpeed.mod += flightKind ? speedMul : Key(d, "engine_max_speed_mul");
  maxSpeed.mod += Perk(item, "engine_max_speed_mul");
  maxSpeed.add += Perk(item, "engine_max_speed_add");
  if (flightKind) {
    flightMaxSpeed.mod += Perk(item, "engine_max_speed_mul");
    flightMaxSpeed.add += Perk(item, "engine_max_speed_add");
  }
  // Masses.
  const f32 tonnageFactor = ModifierFactor(Perk(item, "tonnage_add_mul"));
  // An excluded part adds no ground tonnage, and a damaged multi-part adds its remaining share:
  // 1000 at 0.75 gives 750 before the perk factor. The flight sum below ignores the exclusion, and
  // critical mass ignores both the exclusion and the share.
  partsTonnage += (excluded ? 0.0f : t * Key(d, "tonnage_add")) * tonnageFactor;
  partsFlightTonnage += flightKind ? (t * Key(d, "tonnage_add") + Key(d, "flight_tonnage_add")) * tonnageFactor
                                   : Key(d, "flight_tonnage_add");
  partsCritical += Key(d, "critical_mass_add") * ModifierFactor(Perk(item, "critical_mass_add_mul"));
  out.weaponsHealthCooldownMul += Key(d, "shooting_cooldown_mul_weapons_health");
  out.minReverseSpeedLimitCoef = std::max(out.minReverseSpeedLimitCoef, Key(d, "min_revers_speed_limit_coef"));
  for (u32 i = 0; i < 10; ++i)
    fortifier[i].add += Key(d, kFortifierKeys[i]) * ModifierFactor(Perk(item, kFortifierPerkKeys[i]));
  blastRadius.mod += Perk(item, "blast_radius_mul");
  // Speed limits.
  const f32 limit = Through(Key(d, "speed_limit"), "speed_limit", part);
  const char* skill = nullptr;
  const bool physicsModifier =
      d && d->IsTable() && d->GetString("physics_skill_type", skill) && skill && StringView(skill) == StringView("PhysicsModifiers");
  anyPhysicsModifier = anyPhysicsModifier || physicsModifier;
  const f32 heroLimitAdd = Hero(in, item, "speed_limit_add"), heroLimitMul = Hero(in, item, "speed_limit_mul");
  // A limit of 0 means the part sets none; letting it through would drag the minimum down to
  // nothing.
  if (limit > 0.0f) {
    // Leg and track allowances come from the cabin and the engines and raise the part's own limit
    // before the factor: a leg with limit 60 and legAdd 5 enters as 65. The cabin's own limit
    // takes no such allowance.
    const f32 add = (isCabin ? 0.0f
                             : (kind == kWheelLeg || kind == kWheelWheelingLeg ? legAdd : (kind == kWheelTrack ? trackAdd : 0.0f))) +
                    heroLimitAdd;
    const f32 value = (limit + add) * ModifierFactor(speedLimitMod + heroLimitMul);
    // A kWheelWheelingLeg part lowers just the overall limit, not the ordinary speed limit.
    if (kind != kWheelWheelingLeg) {
      out.speedLimit = std::min(out.speedLimit, value);
      // Tracks the limit the car would have if the parts with the "PhysicsModifiers" skill set
      // none.
      if (!physicsModifier) physicsModifierLimit = std::min(physicsModifierLimit, value);
    }
    out.overallSpeedLimit = std::min(out.overallSpeedLimit, value);
  }
  // Running gear.
  if (kind != kWheelNone) {
    const f32 flightLimit = Key(d, "flight_speed_limit");
    if (flightLimit > 0.0f)
      out.flightSpeedLimit =
          std::min(out.flightSpeedLimit, (flightLimit + heroLimitAdd) * ModifierFactor(speedLimitMod + heroLimitMul));
    out.flightForwardInputAdd = std::max(out.flightForwardInputAdd, Key(d, "flight_forward_input_add"));
    // The fallback of 1 keeps a part without this key from pulling the minimum down to 0.
    out.sideSpeedLimitCoef = std::min(out.sideSpeedLimitCoef, Key(d, "side_speed_limit_coef", 1.0f));
    KeepSmallest((counts && !excluded ? Key(d, "impulse_resistance_mul") : 0.0f) *
                 ModifierFactor(Perk(item, "impulse_resistance_mul_mul")));
    if (counts && !excluded) {
      const f32 increase = Key(d, "health_percent_increase_speed_limits");
      const f32 enginePower = Key(d, "health_percent_engine_power_mul");
      const bool inRange = increase > 0.0f && increase <= 1.0f;
      // The first counting definition sets all three values. Further parts with the same
      // definition change nothing, so four equal wheels act as one.
      if (!healthPercentDef) {
        healthPercentDef = d;
        out.healthPercentSpeedLimitIncrease = increase;
        out.healthPercentEnginePowerMul = enginePower;
        out.healthPercentFlag = inRange;
      } else if (d != healthPercentDef) {
        // One differing definition outside (0, 1] clears the flag for good, as nothing sets it
        // again. Among valid ones the larger increase wins and brings its own engine multiplier:
        // 0.3 after 0.2 replaces both numbers.
        if (!inRange) {
          out.healthPercentFlag = false;
        } else if (increase > out.healthPercentSpeedLimitIncrease) {
          out.healthPercentSpeedLimitIncrease = increase;
          out.healthPercentEnginePowerMul = enginePower;
        }
      }
    }
  }
}
}  // namespace carparams

using namespace carparams;

// Works in passes whose order matters: cabin bases, then the engines, which may replace those
// bases, then mass and hero values, then ApplyPart for the cabin and each part, then perk
// multipliers, and last the combination and clamps. The record is reset first, so a false return
// loses what it held before.
bool ComputeCarParams(CarParams& out, const CarParamsInputs& in) {
  out = CarParams{};
  const ScriptTable* cabin = in.cabin.definition;
  if (!cabin || !cabin->IsTable()) return false;
  Context c{in, out};
  const bool console = car_applyConsoleModifiers.Int() != 0;
  c.health.base = c.Through(Key(cabin, "health"), "health", in.cabin);
  // Guarded by > 0 so that a cabin without the coefficient keeps its health instead of having it
  // multiplied by 0.
  if (console && Key(cabin, "console_health_coef") > 0.0f) c.health.base *= Key(cabin, "console_health_coef");
  c.minRadar = c.Through(0.0f, "min_radar_radius", in.cabin);
  const f32 enginePower = c.Through(Key(cabin, "engine_power"), "engine_power", in.cabin);
  c.power.base = c.flightPower.base = enginePower;
  c.maxSpeed.base = c.flightMaxSpeed.base = Key(cabin, "engine_max_speed");
  c.tonnage.base = Key(cabin, "tonnage", 100.0f);
  c.criticalMass.base = Key(cabin, "critical_mass", c.tonnage.base);
  c.suicideDamage.base = Key(cabin, "suicide_blast_damage");
  if (console && Key(cabin, "console_suicide_blast_damage_coef") > 0.0f)
    c.suicideDamage.base *= Key(cabin, "console_suicide_blast_damage_coef");
  c.suicideRadius.base = Key(cabin, "suicide_blast_radius");
  c.legAdd = Key(cabin, "speed_limit_leg_add");
  c.trackAdd = Key(cabin, "speed_limit_track_add");
  out.brakeValue = Key(cabin, "brake_value");
  out.repairSpeed = Key(cabin, "repair_speed", 100.0f);
  out.repairPrepareTime = Key(cabin, "repair_prepair_time");
  out.repairInterruptTime = Key(cabin, "repair_interrupt_time");
  c.impulse.base = c.collision.base = c.blastRadius.base = 1.0f;
  const f32 limit = Car_SpeedLimit.Float();
  // Every limit starts at the console setting and is then lowered through std::min, so this
  // setting is the ceiling whatever the parts allow.
  out.speedLimit = out.speedLimitNoPhysicsModifiers = out.flightSpeedLimit = out.overallSpeedLimit = limit;
  c.physicsModifierLimit = limit;
  // The engines: a later engine with power and speed replaces the earlier one whole.
  for (u32 i = 0; i < in.partCount; ++i) {
    const CarParamsPart& p = in.parts[i];
    const ScriptTable* d = p.definition;
    // Read before the powerDisabled check, so a switched-off part still gives its structure health
    // bonus.
    c.fortifierCarHealth += Key(d, "fortifier_car_health_mul") * ModifierFactor(Perk(p.item, "fortifier_car_health_mul_mul"));
    if (p.powerDisabled) continue;
    const f32 power = Key(d, "engine_power"), speed = Key(d, "engine_max_speed");
    if (!(power > 0.0f && speed > 0.0f)) continue;
    // The whole Triple is replaced, including anything added to it so far. Mass power and hero
    // speed bonuses are therefore added after this loop; moved before it, they would be lost on a
    // car with an engine.
    c.power = c.flightPower = Triple{c.Through(power, "engine_power", p), 0.0f, 0.0f};
    c.maxSpeed = c.flightMaxSpeed = Triple{speed, 0.0f, 0.0f};
    c.legAdd += Key(d, "speed_limit_leg_add");
    c.trackAdd += Key(d, "speed_limit_track_add");
    // Unlike power and speed, this builds up over the engines, and each engine's perk factor also
    // scales what the earlier ones gave.
    c.speedLimitMod = (c.speedLimitMod + Key(d, "speed_limit_mul")) * ModifierFactor(Perk(p.item, "speed_limit_mul_mul"));
    // The first engine that gives either value settles the pair; later engines cannot mix in their
    // own.
    if (c.loadDivider == 0.0f && c.loadDegree == 0.0f) {
      c.loadDivider = Key(d, "perk_engine_power_divider");
      c.loadDegree = Key(d, "perk_engine_power_degree");
    }
    const f32 buffMax = Key(d, "max_speed_for_buff"), buffMin = Key(d, "min_speed_for_buff");
    // The first engine with a valid speed window supplies all five high-speed values, and the test
    // for 0 shuts out later ones.
    if (buffMax > 0.0f && buffMax > buffMin && out.highSpeedMaxSpeed == 0.0f) {
      out.highSpeedMinSpeed = buffMin;
      out.highSpeedMaxSpeed = buffMax;
      out.highSpeedProtectionMul = Key(d, "high_speed_protection_mul");
      out.highSpeedSpreadRotIncMul = Key(d, "high_speed_spread_rot_inc_mul");
      out.highSpeedSpreadStabilityMul = Key(d, "high_speed_spread_stability_mul");
    }
  }
  c.collision.base = Key(cabin, "collision_damage");
  // Power that grows with weight: a coefficient of 0.01 on a mass of 5000 adds 50 to both power
  // sums.
  const f32 massCoef = c.Through(Key(cabin, "engine_power_mass_coef"), "engine_power_mass_coef", in.cabin) * in.mass;
  c.power.add += massCoef;
  c.flightPower.add += massCoef;
  out.helicopterMovePitchOffset = Key(cabin, "helicopter_move_pitch_offset", 7.0f);
  // The car hero, for the cabin's item: the speeds, and the multipliers every part's radii and health take.
  const DamageItems::ItemRef* heroItem = in.cabin.item;
  for (Triple* t : {&c.maxSpeed, &c.flightMaxSpeed}) {
    t->mod += Hero(in, heroItem, "engine_max_speed_mul");
    t->add += Hero(in, heroItem, "engine_max_speed_add");
  }
  c.heroRadarMul = Hero(in, heroItem, "radar_radius_mul");
  c.heroRadioMul = Hero(in, heroItem, "radio_radius_mul");
  c.heroHealthMul = Hero(in, heroItem, "car_health_mul");
  // The cabin goes first so that the next line can record engine power before any other part has
  // contributed its multipliers.
  c.ApplyPart(in.cabin, true);
  out.cabinEnginePower = c.power.Value();
  for (u32 i = 0; i < in.partCount; ++i) c.ApplyPart(in.parts[i], false);
  // With no such part on the car the field stays at the console limit and does not follow
  // speedLimit.
  if (c.anyPhysicsModifier) out.speedLimitNoPhysicsModifiers = c.physicsModifierLimit;
  // The multipliers of the perk the cabin's definition names, then of the cabin item's own perk.
  const char* cabinPerk = nullptr;
  if (cabin->GetString("perk", cabinPerk) && cabinPerk && cabinPerk[0]) {
    DamageItems::ItemRef named;
    named.qualifier = NameTable::Intern(StringView(cabinPerk));
    c.ApplyPerkMultipliers(named);
  }
  if (in.cabin.item && !in.cabin.item->Empty()) c.ApplyPerkMultipliers(*in.cabin.item);
  // Impulse resistance from the four most negative part values.
  for (f32 v : c.smallest) c.impulse.mod += v;
  out.hitImpulseResistance = std::min(std::max(c.impulse.Value(), 0.0f), 1.0f);
  // Works on a copy of the impulse sum, so the cabin's recoil bonus does not leak into the hit
  // resistance.
  out.recoilImpulseResistance = std::min(
      std::max(Triple{c.impulse.base, c.impulse.add, c.impulse.mod + Key(cabin, "recoil_impulse_resist_mul")}.Value(), 0.0f),
      1.0f);
  if (in.leviathan) c.power.mod += 10.0f;
  // The load penalty of heavy running gear.
  if (c.loadDivider != 0.0f && c.loadDegree != 0.0f) {
    // With a load of -0.5, divider 1 and degree 1, f is 0.5: the modifier gains -0.25 instead of
    // -0.5, and the reported percentage is |0.5 × -0.5 × 100| = 25. A load of 0 gives f = 1 and
    // changes nothing.
    const f32 f = std::pow(c.groundLoad / c.loadDivider + 1.0f, c.loadDegree);
    c.power.mod += f * c.groundLoad;
    out.groundLoadPenaltyPercent = static_cast<i32>(std::lround(std::fabs((1.0f - f) * c.groundLoad * 100.0f)));
    const f32 g = std::pow(c.flightLoad / c.loadDivider + 1.0f, c.loadDegree);
    c.flightPower.mod += g * c.flightLoad;
    out.flightLoadPenaltyPercent = static_cast<i32>(std::lround(std::fabs((1.0f - g) * c.flightLoad * 100.0f)));
    out.loadPenaltyFlag = true;
  }
  // Final combination, with the hero's values for the cabin's item.
  const f32 h = c.health.Value() * ModifierFactor(Hero(in, heroItem, "car_max_health_mul"));
  // Based on h before the car's healthMultiplier, so that multiplier does not alter welding. With
  // h = 1000, 0.0005 per point and a maximum of 0.3, the product 0.5 is cut to 0.3.
  out.weldedHealthMul = std::min(std::max(h * Key(cabin, "cabin_welded_health_mul_per_hp"), 0.0f),
                                 Key(cabin, "cabin_welded_health_mul_max"));
  out.weldedProtectionMul = std::min(std::max(h * Key(cabin, "cabin_welded_protection_mul_per_hp"), 0.0f),
                                     Key(cabin, "cabin_welded_protection_mul_max"));
  out.health = h * in.healthMultiplier;
  const f32 tonnage =
      (c.tonnage.Value() + Hero(in, heroItem, "tonnage_add")) * ModifierFactor(Hero(in, heroItem, "tonnage_mul"));
  // The parts' masses join after the hero's factor, so hero tonnage bonuses scale the cabin's
  // share alone.
  out.tonnage = tonnage + c.partsTonnage;
  out.flightTonnage = tonnage + c.partsFlightTonnage;
  out.criticalMass = (c.criticalMass.Value() + Hero(in, heroItem, "critical_mass_add")) *
                         ModifierFactor(Hero(in, heroItem, "critical_mass_mul")) +
                     c.partsCritical;
  if (in.leviathan) {
    out.tonnage += 20000.0f;
    out.criticalMass += 40000.0f;
  }
  out.suicideBlastDamage = c.suicideDamage.Value() * ModifierFactor(Hero(in, heroItem, "suicide_blast_damage_mul"));
  out.suicideBlastRadius = c.suicideRadius.Value();
  out.maxSpeed = c.maxSpeed.Value();
  out.flightMaxSpeed = c.flightMaxSpeed.Value();
  // The constant 1 comes on top of the product: a cabin with no "collision_damage" ends at 1.
  out.collisionDamage = std::max(c.collision.Value() + 1.0f, 0.0f);
  out.blastRadiusMul = c.blastRadius.Value();
  for (u32 i = 0; i < 10; ++i) out.fortifier[i] = c.fortifier[i].Value();
  const f32 heroPowerAdd = Hero(in, heroItem, "engine_power_add");
  const f32 heroPowerFactor = ModifierFactor(Hero(in, heroItem, "engine_power_mul"));
  out.enginePower = (c.power.Value() + heroPowerAdd) * heroPowerFactor;
  out.flightEnginePower = (c.flightPower.Value() + heroPowerAdd) * heroPowerFactor;
  for (f32& m : out.classMultipliers) m = 1.0f;
  // Clamps keep every value usable.
  auto clamp = [](f32 v, f32 lo, f32 hi) { return std::isnan(v) ? lo : std::min(std::max(v, lo), hi); };
  // The lambda tests for NaN explicitly because std::min and std::max would let it through; NaN
  // becomes the lower bound, and FLT_MAX turns infinity into a finite number.
  out.health = clamp(out.health, 1.0f, FLT_MAX);
  out.criticalMass = clamp(out.criticalMass, 1.0f, FLT_MAX);
  // Tonnage stays at least 1 below critical mass: 120 against a critical mass of 100 becomes 99.
  // Critical mass has to be clamped first, as its minimum of 1 keeps this upper bound from going
  // below 0.
  out.tonnage = clamp(out.tonnage, 0.0f, out.criticalMass - 1.0f);
  out.flightTonnage = clamp(out.flightTonnage, 0.0f, out.criticalMass - 1.0f);
  for (f32* v : {&out.radarRadius, &out.radioRadius, &out.mineDetectionRadius, &out.infravisionRadius, &out.maxSpeed,
                 &out.flightMaxSpeed, &out.enginePower, &out.flightEnginePower, &out.brakeValue, &out.cabinEnginePower})
    *v = clamp(*v, 0.0f, FLT_MAX);
  return true;
}

// The entry borrows pointers to the part, its item and its definition table, so use it while the
// part is alive and do not store it.
CarParamsPart MakeCarParamsPart(const CarPart& p) {
  CarParamsPart e;
  e.entity = &p;
  e.item = &GetEntityKepItem(&p);
  e.definition = p.Def() ? p.Def()->scriptTable : nullptr;
  e.kind = p.kind;
  // A part that needs power and is switched off gives nothing.
  e.powerDisabled = Key(e.definition, "power_require") > 0.0f && p.IsSwitchedOff();
  // A multi-part counts by the share of its sub-parts still standing.
  if (const MultiPartComponent* multi = MultiPartComponentType::Get(&p); multi && multi->subPartCount > 0) {
    e.multiPartCount = multi->subPartCount;
    for (u32 i = 0; i < multi->subPartCount; ++i)
      if (multi->IsSubPartDisabled(i)) ++e.multiPartDestroyed;
  }
  return e;
}

void Car::RecalcParams() {
  // Cleared before the work starts, so a request raised by one of the steps below is not wiped out
  // at the end.
  m_paramsDirty = false;
  // The camera corrections and the sockets first: what is mounted and what the car can carry.
  RebuildCameraCorrections();
  RefreshPartSockets();
  if (!IsReplica() && CarBehaviour().setUpOwnStealth) CarBehaviour().setUpOwnStealth(*this);
  // The cabin is the first part; a car without one keeps its last record.
  const CarPart* cabin = PartAt(0);
  // This has to be checked here, because ComputeCarParams resets the record before it looks at the
  // cabin.
  if (!cabin || !cabin->Def() || !cabin->Def()->scriptTable) return;
  // Declared ahead of the vectors so that it is destroyed after them; their memory comes from this
  // scope.
  TempMemoryScope scope;
  Vector<CarParamsPart> entries(TempMemoryScope::Allocator());
  // Starts at 1 because the cabin travels separately in `in.cabin`; including it here would count
  // it twice.
  for (u32 i = 1; i < m_parts.Size(); ++i)
    if (const CarPart* p = PartAt(i)) entries.PushBack(MakeCarParamsPart(*p));
  // The suspended parts hang in the air: their running-gear masses and resistances do not count.
  Vector<u32> excluded(TempMemoryScope::Allocator());
  for (CarNetId id : m_netSetup.suspendedWheels)
    if (const EngineEntity* e = EntityList::GetByNetworkId(static_cast<u32>(id))) excluded.PushBack(e->Handle());
  CarParamsInputs in;
  in.cabin = MakeCarParamsPart(*cabin);
  // The raw pointers are taken once both vectors are filled, since a later PushBack could move
  // their storage.
  in.parts = entries.Data();
  in.partCount = entries.Size();
  in.healthMultiplier = m_healthMultiplier;
  in.leviathan = m_carClass == 1;
  in.modifiers = &m_modifiers;
  in.movementType = GetMovementType();
  in.flightMode = m_flightActive;
  in.excludedIds = excluded.Data();
  in.excludedCount = excluded.Size();
  in.heroCar = this;
  const btRigidBody* body =
      m_vehicle && m_vehicle->body ? btRigidBody::upcast(m_vehicle->body->CollisionObject()) : nullptr;
  // Bullet stores the inverse mass, and 0 there marks a body that forces do not move. In that
  // case, or with no body yet, the masses of all parts including the cabin are summed instead.
  if (body && body->getInvMass() > 0.0f) {
    in.mass = 1.0f / body->getInvMass();
  } else {
    for (u32 i = 0; i < m_parts.Size(); ++i) in.mass += GetPartMass(PartAt(i));
  }
  ComputeCarParams(m_params, in);
  PushVehicleParams();
}
