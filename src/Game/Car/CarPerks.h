// The cabin perk: the perk mechanics (the `mechanics` names of a `PerkDef`), the perk definition as the
// car reads it once when it loads, and the multiplier rule its values use. The perk's state lives in
// `CarPerkState` (CarPart.h); its per-frame rules, its activation and its presentation are the car
// behaviour's (CarCabinPerk.cpp). Main thread only.
#pragma once
class BitStream;
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"

class ScriptTable;

enum class PerkMechanic : i32 {
  NONE = 0, ELECTRO, OVERCHARGE, BLOODTHIRSTY, AMMO_REFUND, PIERCING,
  ACCURATE_SHOOTER = 6, LONG_RANGE, EVISCERATOR, SPEEDUP_SHOOTER, STATIONARY_SHOOTER, PERSISTANT_SHOOTER,
  PROJECTILE_SPELL = 12, DYNAMO_COOLER, BURST_SHOOTER, ACCURATE_HEAT, RESIST_SHOOTER, HARVESTER,
  DEPLOYER = 18, SPELL_CASTER, RESIST_EVERY_SHOT, TENSION_OVERHEAT, NAILED_IT, BLAST_RADIUS,
  TAKE_IT_SLOW = 24, CALM_DOWN, ACCURATE_HIT_IMPULSE, CALCINATION_TRANSFER, ENEMIES_NEAR_BONUS, N_IN_A_ROW,
  ACCURATE_BLOWER = 30, CRUISE_CONTROL, MERCIFUL, PATIENT_SHOOTER, STEPWISE_PRECISION, CLEAN_IT_FIRST,
  ACCURATE_BURST = 36, OMEGA_OF_BURST, BURST_SPECIAL_PROJECTILE_TYPE, BUMPING_EXECUTIONER, WARMED_UP_RESISTANCE, PUNCHING_SERIES,
  PIERCING_SHOOTING = 42, VOID_BLAST, SHOOTING_TO_THE_BEAT, SACRIFICIAL_SHOOTING, VICTIM_ITEM_TAG, VICTIM_ITEM_TAG_FIRST_BULLET,
  STRONG_FINISH = 48, GREAT_SPECIAL_SHOT, PIPING_HOT, FIRING_RESISTS, SHOOT_FROM_ALL_BARRELS_PER_STACK, SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE,
  SHOOT_FROM_ALL_BARRELS_AFTER_DAMAGE = 54, BACKSTAB, DRONE_VENDETTA, TURRET_VENDETTA, RECOVERY_AMMO_AFTER_DESTRUCTION, INCREASED_DAMAGE_FOR_PARTS_HIT,
  SWARM_HARASS = 60, WAITING_BOOST_CHARGING, DEATH_GRIP, HIGH_SPEED_RESIST, HIT_AND_RUN, ENERGY_RIDER,
  ESCAPE_WHEELS = 66, STABILIZER, GRINDER, ENEMIES_AROUND_PROTECTION, ENEMIES_AROUND_PROTECTION_SELF, WHEELS_CHARGE_SHIELD,
  HEALTH_RESTORE_FROM_WRECK = 72, ROLLERCOASTER, CALCINATION_DEFENDER, SWITCHAROO, ACCURATE_DIRECT_FIRE, CHAINSAW_WHEELS,
  ENERGY_SHIFTING = 78, ENRAGE, ELECTRO_RAM, AMBUSHER, OVERHEAT_RESET, ENEMIES_AROUND_CAST_SPELL,
  FENDER_BENDER = 84, ENEMIES_AROUND_DAMAGER, FIRE_GOD, POWER_IS_POWER, CAST_SPELL_STEALTH, STEALTH_SHOOTER,
  SCARLET_SPEEDSTER = 90, WILD_DRIFT, WILDER_DRIFT, FROZEN_HEART, COOLDOWN_ADDICTION, UNICORN_RIDE,
  PROTECTION_ON_DAMAGE = 96, SPY_CABIN, REPAIR_CABIN, IMMUNITY, RATMASTER, MONSTER_CAR,
  ANGEL_CAR = 102, STEALTH_BOOST, ACTIVATE_BOOST, OVERHEAT_BUFF, REFILL_REVOLVER_FOR_POWER, DMG_DIST_PIERCING,
  BLAST_RADIUS_INFINITY_AMMO = 108, WALL_HACK, UNSHAKEN, OVERCALCINATION, SPEED_VS_DAMAGE, FUNC_SPOT_PROTECTION_INC,
  FUNC_SPOT_BOOST = 114, FUNC_SPOT_WARM_HEART, FUNC_SPOT_DAMAGE_ABSORPTION, FUNC_SPOT_WRECK_PARASITE, SCRIPT_PERK_VALUE_PARAM_BUFF, SCRIPT_PERK_STACK_PARAM_BUFF,
  HEAT_DEC_PER_STACK = 120, LEGENDARY_AMMUNITION, BRAKE_TO_SPEED_UP, WHEEL_PROTECTION, CAST_SPELL_WHEN_MOVE,
  Count
};
// The mechanic of a `mechanics` name; false for an unknown name (the loader logs it and keeps NONE).
bool ParsePerkMechanic(StringView name, PerkMechanic* out);
const char* PerkMechanicName(PerkMechanic mechanic);

// The item classes whose charge factors a perk may list; kPerkItemClasses itself stands for an item of
// no listed class.
constexpr u32 kPerkItemClasses = 16;

struct PerkDef {
  u32 name = 0;  // interned definition name
  PerkMechanic mechanics = PerkMechanic::NONE;
  i32 max_stack = 1;
  i32 max_stack2 = 0;
  i32 stack_dec = 1;  // stacks a weapon perk's decay takes at once
  bool extra_stack = false;
  bool accumulates_in_perk_cooldown = false;
  bool glow_stacks = false;      // ACCURATE_SHOOTER's glow follows the stacks
  bool shared_progress = false;  // dealt damage does not feed the part's own progress
  f32 perk_max_value = 0.0f;
  f32 perk_time = 0.0f;
  f32 perk_param = 0.0f;
  f32 perk_param2 = 0.0f;
  f32 perk_param3 = 0.0f;
  f32 perk_duration = 0.0f;
  f32 perk_range = 0.0f;
  f32 perk_max_range = 0.0f;
  f32 perk_score = 0.0f;
  f32 perk_max_score = 0.0f;
  f32 perk_damage_mul = 0.0f;
  f32 charge_time_mul = 0.0f;  // a charged weapon's charge time per stack (negative: shorter)
  f32 perk_protection = 0.0f;
  f32 perk_max_value_for_leviathan = 0.0f;
  u32 spell = 0;  // interned spell name, 0 none
  // The tags of the victims the victim-tag perks favour ("victim_item_tags").
  u64 victim_item_tags = 0;
  // Charge factors per item class (0 or less counts as 1 where the rules say so).
  f32 classFactors[kPerkItemClasses] = {};
  // The perk effect of each stage (effect ids); a stage past the list uses its last entry.
  static constexpr u32 kMaxEffects = 8;
  u32 effects[kMaxEffects] = {};
  u32 effectCount = 0;
  // Presentation names of a part's perk (interned, 0 none): "perk_sound", "perk_activate_sound",
  // "perk_deactivate_sound", "perk_activate_effect", "perk_deactivate_effect", "perk_charge".
  u32 perkSound = 0, activateSound = 0, deactivateSound = 0, activateEffect = 0, deactivateEffect = 0, chargeSound = 0;
  // The effect a unit the car placed shows while the drone perk works on it ("perk_drone_fx").
  u32 droneEffect = 0;
  // The drift perks' smoke under a boosted wheel ("perk_wheel_smoke_fx") or track ("perk_track_smoke_fx").
  u32 wheelSmokeEffect = 0, trackSmokeEffect = 0;
  // The multiplier keys "%s_mul" that the parts refresh folds in.
  f32 engineSpeedMul = 0.0f, enginePowerMul = 0.0f, heatDecMul = 0.0f, cooldownMul = 0.0f;
  // The bounds of FROZEN_HEART's cool-down length ("min_duration", "max_duration").
  f32 min_duration = 1.0f, max_duration = 1.0f;
  // The staged machine ("perk_stages"), held by the perk table (PerkMachineDef.h); null without one.
  const struct PerkMachineDef* machine = nullptr;
};
// Reads the keys of a `Perk` table entry; an unknown `mechanics` name logs "PerkDef '%s' unknown
// mechanics '%s'." and leaves NONE. False only without a table.
bool LoadPerkDef(const ScriptTable* table, const char* name, PerkDef& out);
// The factor of an item class: 1 for a class outside the table (such an item is charged in full);
// otherwise the table's entry, read as 1 when it is 0 or less and `atLeastOne`.
f32 PerkClassFactor(const PerkDef& def, u32 itemClass, bool atLeastOne);

class Car;
class EngineEntity;
struct DamageInfo;

// {multiply sum, add sum, coef product}; neutral {0, 0, 1}.
struct PerkModifierTriple {
  f32 multiply = 0.0f, add = 0.0f, coef = 1.0f;
};
// The car's table of the perk stage machines' modifiers (PerkComponent.h): one triple per value type, in
// the car's order: protection, damage, periodic_damage, cooldown, heat_dec, heat_inc, fire_rate,
// engine_power, burst_size, rotation_speed, projectile_speed, blast_damage, blast_radius, blast_impulse,
// recoil_impulse, penetration, penetration_railgun, spread, car_skill_cooldown, car_skill_work_time,
// max_speed, revers_speed_limit. Rebuilt every frame by the car's perk visit.
struct PerkCarModifierTable {
  static constexpr u32 kCount = 22;
  PerkModifierTriple values[kCount];
  void Reset() { *this = PerkCarModifierTable{}; }
};

// The perk's outputs of a frame: additive modifiers (applied by the perk formula where they are read).
struct CarPerkOutputs {
  f32 maxSpeed = 0.0f, enginePower = 0.0f, weaponCooldown = 0.0f, scriptCooldown = 0.0f, heatDecrease = 0.0f;
  f32 heat = 0.0f, protection = 0.0f, structureProtection = 0.0f, wheelHitProtection = 0.0f, rollercoaster = 0.0f;
};
// What the part perk mechanics report to their car in one think: the car zeroes it, each perk part's
// `CarPart::UpdatePerk` adds to it (sum, max or set per field), then the car folds it in.
struct CarPerkModifiers {
  i32 carValue = 0;
  f32 hitAndRunBonus = 0.0f;
  f32 escapeBonus = 0.0f, escapeBonus2 = 0.0f;
  f32 energyRiderDamage = 0.0f;
  i32 energyRiderCount = 0;
  f32 enemiesAroundProtection = 0.0f;
  f32 wheelProtection = 0.0f;
  u8 heatCondition = 0;  // the car sets it before the parts run
  f32 heatDecrease = 0.0f;
  f32 brakeBoost = 0.0f, brakeBoost2 = 0.0f, brakeBoost3 = 0.0f;
  f32 rollercoasterBonus = 0.0f, rollercoasterBonus2 = 0.0f;
  f32 switcharooOn = 0.0f, switcharooOff = 0.0f;
  f32 calcinationDefense = 0.0f;
  u8 calcinationDefenseFull = 0;
};
// The perks' cone test: offset `d` from the reference point passes within `range`, under the elevation
// limit (degrees) and with dot(normalize(d), axis) at most cos(cone degrees); a zero offset normalizes to 0.
bool PerkConeTest(const Vec3& d, const Vec3& axis, f32 range, f32 elevationDeg, f32 coneDeg);
// Zeroes `mods` and runs `CarPart::UpdatePerk` for each perk part of the car.
class Car;
void UpdateCarPartPerks(Car& car, CarPerkModifiers& mods);
// Runs `CarPart::UpdatePerkEffects` for each perk part of the car (every side).
void UpdateCarPartPerkEffects(Car& car);
namespace carpartmechanics {
// A movement part of the car works in its alternate mode; the part is among the car's suspended
// movement parts (both switch most mechanics off).
bool SwitchedCar(const Car& car);
bool ListedPart(const Car& car, const class CarPart& part);
}  // namespace carpartmechanics
// What the part perks and perk components add up in a frame (their owners fill it).
struct CarPartPerkSums {
  u32 hitAndRunCount = 0, escapeCount = 0, rollercoasterCount = 0, switcharooCount = 0;
  f32 escapeSpeed = 0.0f, escapePower = 0.0f, switcharooPower = 0.0f, rollercoasterPower = 0.0f, hitAndRunPower = 0.0f;
  f32 flatSpeed = 0.0f, flatPower = 0.0f, rollercoaster = 0.0f, structure = 0.0f, wheelHit = 0.0f, damage = 0.0f;
  f32 heat = 0.0f, protection = 0.0f, cooldown = 0.0f;
};
// The impact a deactivation shows at the shield.
struct CarPerkImpact {
  f32 time = 0.0f;
  Transform transform;
};
// A repair over time planned by the repair cabin.
struct CarPerkRepairPlan {
  u32 ticksLeft = 0;
  u32 done = 0;
  f32 perTick = 0.0f;
  f32 tickLength = 0.0f;
  f64 nextTick = 0.0;
};

// What the cabin perk asks of the sounds, effects, spells, weapons and part perks, none of which are in
// yet (each optional; none: silent, no effect, nothing added).
struct CarCabinPerkServices {
  void (*playSound)(Car& car, const char* key) = nullptr;  // `Car::PlayPartSound` with the car as the part
  void (*playSoundAt)(Car& car, const char* sound, const Vec3& position) = nullptr;
  const char* (*defString)(const Car& car, const char* key) = nullptr;  // a string of the car's definition
  void (*activateEffect)(Car& car) = nullptr;
  void (*deactivateEffect)(Car& car, const CarPerkImpact* impact) = nullptr;
  void (*infiniteAmmoBurst)(Car& car) = nullptr;
  void (*resetHeat)(Car& car) = nullptr;   // every weapon part resets its heat
  void (*cleanse)(Car& car) = nullptr;     // calcination, usables, areas, hostile auras
  void (*activateSkill)(Car& car) = nullptr;  // deployer spells, shield, deployer, innate stealth, physics skill
  void (*partPerks)(Car& car, CarPartPerkSums& sums) = nullptr;
  void (*perkComponentDamage)(Car& car, Car* target, f32 amount) = nullptr;
  // The presentation: the model's parameter 0, the work loop (start, its "stacks" parameter, stop), the
  // activity animation (1 or 7, at a rate), the perk effect at the "perk_fx" bone (spawn an id, destroy),
  // the nearest camera's squared distance (none: far).
  void (*setModelParam0)(Car& car, f32 value) = nullptr;
  i32 (*startWorkLoop)(Car& car, const char* key) = nullptr;
  void (*setWorkLoopParam)(i32 cue, f32 stacks) = nullptr;
  void (*stopWorkLoop)(Car& car, i32 cue) = nullptr;
  void (*activity)(Car& car, i32 activity, f32 secondsLeft) = nullptr;  // secondsLeft 0: no timer
  void (*spawnPerkEffect)(Car& car, u32 effect) = nullptr;
  void (*destroyPerkEffect)(Car& car) = nullptr;
  f32 (*cameraDistanceSq)(const Car& car) = nullptr;
  // The car's weapons, and those of them that report a running cooldown (a charged weapon only while it
  // holds no charge) or overheat.
  u32 (*weaponCount)(const Car& car) = nullptr;
  u32 (*weaponsCooling)(const Car& car) = nullptr;
  // The item class of a damage record's weapon (false: its item definition is not known), the travel
  // distance of the hit (none: 0), and the car's perk component taking a hit on a part.
  bool (*weaponItemClass)(const DamageInfo& record, u32* itemClass) = nullptr;
  f32 (*hitTravelDistance)(const DamageInfo& record) = nullptr;
  void (*perkComponentHit)(Car& car, EngineEntity& part, const DamageInfo& record, f32 amount) = nullptr;
  // Clears the calcination of the car and of every live part of its weld graph.
  void (*clearCalcination)(Car& car) = nullptr;
  // Casts the spell of that interned name from the car at the car (scale 1); false when no spell of
  // that name exists. `aura` receives the aura the cast created (null: none).
  bool (*castSpell)(Car& car, u32 spell, class AuraEntity** aura) = nullptr;
  // The calcination of every live part of the car's weld graph rises by x hundredths for the hold.
  void (*heatParts)(Car& car, f32 x, f32 holdSeconds) = nullptr;
  // Every revolver weapon of the car that is not reloading and has a clip starts refilling it; the number
  // that did.
  u32 (*refillRevolvers)(Car& car) = nullptr;
};
CarCabinPerkServices& CarCabinPerkHooks();

// What a part's perk presentation asks of the level's viewers, sounds, effects and animation (each
// optional; none: nobody near, silent, no effect). Handles of effects are the services' own (0 none).
class CarPart;
struct CarPartPerkPresentationServices {
  // Smallest squared distance from `at` to an entity a local player of the level controls (none: far).
  f32 (*viewerDistanceSq)(const EngineEntity& where, const Vec3& at) = nullptr;
  // `Car::PlayPartSound` of the owner car with the perk definition as the key source.
  void (*carSound)(Car& car, CarPart& part, u32 sound) = nullptr;
  // A sound on the part (`own`: the local player controls the part or a parent, "_p" variant); its
  // "stacks" parameter when `stacksParam` is not negative.
  void (*partSound)(CarPart& part, u32 sound, bool own, f32 stacksParam) = nullptr;
  bool (*controlledByLocalPlayer)(const CarPart& part) = nullptr;
  // An effect on the part at its "perk_fx" bone (bone 0 without one); its liveness, stop, parameters.
  u32 (*spawnEffect)(CarPart& part, u32 effect, bool emissionOn) = nullptr;
  bool (*effectAlive)(u32 handle) = nullptr;
  void (*stopEffect)(u32 handle) = nullptr;
  void (*setEffectParam)(u32 handle, u32 index, f32 value) = nullptr;
  // The part's animation input value and activities.
  void (*setAnimInput)(CarPart& part, f32 value) = nullptr;
  bool (*hasActivity)(const CarPart& part, i32 activity) = nullptr;
  bool (*activityIdle)(const CarPart& part) = nullptr;  // no current activity, or it finished
  void (*startActivity)(CarPart& part, i32 activity, u32 flags) = nullptr;
};
CarPartPerkPresentationServices& CarPartPerkPresentation();
// What the part mechanics ask of the car, its skills, shields, weapons and spells (each optional;
// none: that mechanic sees no skill, no hit, no shield, no spell).
struct CarPartPerkMechanicServices {
  // DYNAMO_COOLER: every car skill of the car whose cool-down end lies ahead ends `fraction` of its
  // cool-down length earlier.
  void (*shortenSkillCooldowns)(Car& car, f32 fraction) = nullptr;
  // WHEELS_CHARGE_SHIELD: the part's shield component (false: none), whether its shield entity is
  // alive and whether it can deploy; the deployment.
  bool (*shield)(CarPart& part, bool* alive, bool* canDeploy) = nullptr;
  void (*deployShield)(CarPart& part) = nullptr;
  f32 (*maxSpeed)(const Car& car) = nullptr;  // m/s
  // LEGENDARY_AMMUNITION: the car's limited-ammunition flag (some weapon of the car counts its rounds).
  bool (*limitedAmmo)(const Car& car) = nullptr;
  // BRAKE_TO_SPEED_UP: a physics skill of the car is running; its hold flag; either of its two state
  // flags; its reference speed in km/h (the second one when switched).
  bool (*physicsSkillRunning)(const Car& car) = nullptr;
  bool (*holdFlag)(const Car& car) = nullptr;
  bool (*stateFlags)(const Car& car) = nullptr;
  f32 (*referenceSpeed)(const Car& car, bool switched) = nullptr;
  // CAST_SPELL_WHEN_MOVE: cast the named spell when it exists and is castable (0: not cast), with the
  // part, its car and the part's world transform; a spell entity's liveness; dropping the part from
  // the spell's targets and removing the spell.
  u32 (*castSpell)(CarPart& part, Car& car, u32 spell) = nullptr;
  bool (*spellAlive)(u32 handle) = nullptr;
  void (*removeSpell)(CarPart& part, u32 handle) = nullptr;
};
CarPartPerkMechanicServices& CarPartPerkMechanics();
// Start-up: the answers the car itself holds (top speed, hold flag, state flags, reference speeds); a
// slot that already holds an answer keeps it.
void InstallCarPartPerkAnswers();
// The wire form of the two perk calls: u8 164, u32 the name's hash, u32 the part's network id, then one
// bit (on) or the 32-bit stack count.
void WriteCarPartPerkEffect(BitStream& out, u32 networkId, bool on);
void WriteCarPartPerkStackEffect(BitStream& out, u32 networkId, u32 stacks);
// Fills the handlers of the two calls (start-up).
void RegisterCarPartPerkCalls();

// The perk effect's stage of a mechanic from the stack and timer (-1: no effect); the SPEED_VS_DAMAGE
// stage 0 uses the perk's second strength.
i32 PerkEffectStage(PerkMechanic mechanic, i32 stack, f64 timer, f64 now);

// The cabin perk's hooks: a collision with another car (none: the level), damage the car dealt, an
// impulse it received.
void CarPerkCollisionHook(Car& car, Car* other);
void CarPerkDamageHook(Car& car, Car* target, f32 amount);
void CarPerkImpulseHook(Car& car, f32 impulse);
// A deployer cabin's drone: a pet (its definition lacks "not_a_pet" = true) adds a stack and the answer is
// true; the pet's removal then calls OnPetDestroyed (a stack less, never below 0).
bool OnPetSpawned(Car& car, EngineEntity& pet);
void OnPetDestroyed(Car& car);
