// The perk mechanics' names and the perk definition's loading.
#include "Game/Car/CarPerks.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Projectile/Services/ItemTagDef.h"

namespace carperks {
// Indexed by the enum's value: entry 6 must be ACCURATE_SHOOTER because that mechanic is 6. A name
// put in the wrong place would make both the parser and PerkMechanicName answer with another
// mechanic.
const char* const kNames[] = {
    "NONE", "ELECTRO", "OVERCHARGE", "BLOODTHIRSTY", "AMMO_REFUND",
    "PIERCING", "ACCURATE_SHOOTER", "LONG_RANGE", "EVISCERATOR", "SPEEDUP_SHOOTER",
    "STATIONARY_SHOOTER", "PERSISTANT_SHOOTER", "PROJECTILE_SPELL", "DYNAMO_COOLER", "BURST_SHOOTER",
    "ACCURATE_HEAT", "RESIST_SHOOTER", "HARVESTER", "DEPLOYER", "SPELL_CASTER",
    "RESIST_EVERY_SHOT", "TENSION_OVERHEAT", "NAILED_IT", "BLAST_RADIUS", "TAKE_IT_SLOW",
    "CALM_DOWN", "ACCURATE_HIT_IMPULSE", "CALCINATION_TRANSFER", "ENEMIES_NEAR_BONUS", "N_IN_A_ROW",
    "ACCURATE_BLOWER", "CRUISE_CONTROL", "MERCIFUL", "PATIENT_SHOOTER", "STEPWISE_PRECISION",
    "CLEAN_IT_FIRST", "ACCURATE_BURST", "OMEGA_OF_BURST", "BURST_SPECIAL_PROJECTILE_TYPE", "BUMPING_EXECUTIONER",
    "WARMED_UP_RESISTANCE", "PUNCHING_SERIES", "PIERCING_SHOOTING", "VOID_BLAST", "SHOOTING_TO_THE_BEAT",
    "SACRIFICIAL_SHOOTING", "VICTIM_ITEM_TAG", "VICTIM_ITEM_TAG_FIRST_BULLET", "STRONG_FINISH", "GREAT_SPECIAL_SHOT",
    "PIPING_HOT", "FIRING_RESISTS", "SHOOT_FROM_ALL_BARRELS_PER_STACK", "SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE", "SHOOT_FROM_ALL_BARRELS_AFTER_DAMAGE",
    "BACKSTAB", "DRONE_VENDETTA", "TURRET_VENDETTA", "RECOVERY_AMMO_AFTER_DESTRUCTION", "INCREASED_DAMAGE_FOR_PARTS_HIT",
    "SWARM_HARASS", "WAITING_BOOST_CHARGING", "DEATH_GRIP", "HIGH_SPEED_RESIST", "HIT_AND_RUN",
    "ENERGY_RIDER", "ESCAPE_WHEELS", "STABILIZER", "GRINDER", "ENEMIES_AROUND_PROTECTION",
    "ENEMIES_AROUND_PROTECTION_SELF", "WHEELS_CHARGE_SHIELD", "HEALTH_RESTORE_FROM_WRECK", "ROLLERCOASTER", "CALCINATION_DEFENDER",
    "SWITCHAROO", "ACCURATE_DIRECT_FIRE", "CHAINSAW_WHEELS", "ENERGY_SHIFTING", "ENRAGE",
    "ELECTRO_RAM", "AMBUSHER", "OVERHEAT_RESET", "ENEMIES_AROUND_CAST_SPELL", "FENDER_BENDER",
    "ENEMIES_AROUND_DAMAGER", "FIRE_GOD", "POWER_IS_POWER", "CAST_SPELL_STEALTH", "STEALTH_SHOOTER",
    "SCARLET_SPEEDSTER", "WILD_DRIFT", "WILDER_DRIFT", "FROZEN_HEART", "COOLDOWN_ADDICTION",
    "UNICORN_RIDE", "PROTECTION_ON_DAMAGE", "SPY_CABIN", "REPAIR_CABIN", "IMMUNITY",
    "RATMASTER", "MONSTER_CAR", "ANGEL_CAR", "STEALTH_BOOST", "ACTIVATE_BOOST",
    "OVERHEAT_BUFF", "REFILL_REVOLVER_FOR_POWER", "DMG_DIST_PIERCING", "BLAST_RADIUS_INFINITY_AMMO", "WALL_HACK",
    "UNSHAKEN", "OVERCALCINATION", "SPEED_VS_DAMAGE", "FUNC_SPOT_PROTECTION_INC", "FUNC_SPOT_BOOST",
    "FUNC_SPOT_WARM_HEART", "FUNC_SPOT_DAMAGE_ABSORPTION", "FUNC_SPOT_WRECK_PARASITE", "SCRIPT_PERK_VALUE_PARAM_BUFF", "SCRIPT_PERK_STACK_PARAM_BUFF",
    "HEAT_DEC_PER_STACK", "LEGENDARY_AMMUNITION", "BRAKE_TO_SPEED_UP", "WHEEL_PROTECTION", "CAST_SPELL_WHEN_MOVE",
};
// Compares only the number of names with Count; a swapped pair still compiles, so the order has to
// be checked by hand.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(PerkMechanic::Count), "one name per mechanic");
}  // namespace carperks

using namespace carperks;

// Linear search with an exact, case-sensitive match. `out` is written only on a match, so after
// false the caller's value still stands; LoadPerkDef relies on this to keep NONE. The text "NONE"
// itself is a known name and gives true.
bool ParsePerkMechanic(StringView name, PerkMechanic* out) {
  // The lengths are compared first, so memcmp reads exactly name.len bytes on both sides and a
  // name that is only a prefix, such as "PIERCING" of "PIERCING_SHOOTING", does not match.
  for (u32 i = 0; i < static_cast<u32>(PerkMechanic::Count); ++i)
    if (name.len == std::strlen(kNames[i]) && std::memcmp(name.ptr, kNames[i], name.len) == 0) {
      *out = static_cast<PerkMechanic>(i);
      return true;
    }
  return false;
}

// The cast to unsigned turns a negative value into a very large one, so the single upper check
// covers both ends and such a value gives "?".
const char* PerkMechanicName(PerkMechanic mechanic) {
  const u32 i = static_cast<u32>(mechanic);
  return i < static_cast<u32>(PerkMechanic::Count) ? kNames[i] : "?";
}

bool LoadPerkDef(const ScriptTable* table, const char* name, PerkDef& out) {
  // Clears before the table check, so a failed load leaves a default definition, not the previous
  // one's values. This also empties classFactors and machine, which this function does not fill;
  // whoever sets them must do so after this call.
  out = PerkDef{};
  if (!table) return false;
  out.name = name ? NameTable::Intern(StringView(name)) : 0;
  const char* mechanics = nullptr;
  // An unknown name is logged but does not stop the load: mechanics stays NONE and the remaining
  // keys are still read.
  if (table->GetString("mechanics", mechanics) && mechanics &&
      !ParsePerkMechanic(StringView(mechanics), &out.mechanics))
    CORE_LOG(LOG_ERROR, "PerkDef '%s' unknown mechanics '%s'.", name ? name : "", mechanics);
  // The results of these reads are ignored, so a missing key never fails the load.
  table->GetInt("max_stack", out.max_stack);
  table->GetInt("max_stack2", out.max_stack2);
  table->GetInt("stack_dec", out.stack_dec);
  table->GetBool("extra_stack", out.extra_stack);
  table->GetBool("accumulates_in_perk_cooldown", out.accumulates_in_perk_cooldown);
  table->GetBool("glow_stacks", out.glow_stacks);
  table->GetBool("shared_progress", out.shared_progress);
  // Pairs each script key with the field it fills. The spellings can differ, as
  // "perk_heat_dec_mul" goes to heatDecMul, so the pairing here is what counts. The pointers aim
  // into `out` and are used only within this call.
  struct Key {
    const char* key;
    f32* value;
  } keys[] = {{"perk_max_value", &out.perk_max_value}, {"perk_time", &out.perk_time}, {"perk_param", &out.perk_param},
               {"perk_param2", &out.perk_param2}, {"perk_param3", &out.perk_param3}, {"perk_duration", &out.perk_duration},
               {"perk_range", &out.perk_range}, {"perk_max_range", &out.perk_max_range}, {"perk_score", &out.perk_score},
               {"perk_max_score", &out.perk_max_score}, {"perk_damage_mul", &out.perk_damage_mul}, {"charge_time_mul", &out.charge_time_mul},
               {"perk_protection", &out.perk_protection}, {"perk_max_value_for_leviathan", &out.perk_max_value_for_leviathan},
               {"perk_engine_speed_mul", &out.engineSpeedMul}, {"perk_engine_power_mul", &out.enginePowerMul},
               {"perk_heat_dec_mul", &out.heatDecMul}, {"perk_cooldown_mul", &out.cooldownMul},
               {"min_duration", &out.min_duration}, {"max_duration", &out.max_duration}};
  for (const Key& k : keys) table->GetFloat(k.key, *k.value);
  // The victim-tag perks list the tags of their victims; a name that is no tag keeps the unknown-tag bit,
  // which no victim carries.
  ScriptTable victims;
  // Needs the mechanic parsed above; for other mechanics the list is not read and the mask stays
  // 0. The table is fetched last in the condition, so Release below runs only after a successful
  // fetch.
  if ((out.mechanics == PerkMechanic::VICTIM_ITEM_TAG || out.mechanics == PerkMechanic::VICTIM_ITEM_TAG_FIRST_BULLET) &&
      table->GetTable("victim_item_tags", victims)) {
    const i32 n = victims.Length();
    for (i32 i = 0; i < n; ++i) {
      const char* tag = nullptr;
      // Masks are joined by OR, so the order of the tags doesn't matter and a repeated tag changes
      // nothing: masks 1 and 4 would give 5.
      if (victims.GetStringAt(i, tag) && tag) out.victim_item_tags |= ItemTagDef::TagMask(StringView(tag));
    }
    victims.Release();
  }
  const char* spell = nullptr;
  // An empty string counts as no spell and leaves the id at 0.
  if (table->GetString("spell", spell) && spell && *spell) out.spell = NameTable::Intern(StringView(spell));
  // The effect list: the non-empty "perk_fx1" ... "perk_fx5" in order.
  static const char* const kFx[] = {"perk_fx1", "perk_fx2", "perk_fx3", "perk_fx4", "perk_fx5"};
  // Gaps close up: with only "perk_fx1" and "perk_fx3" set, they land in effects[0] and effects[1]
  // and effectCount is 2, so a stage's index need not match the number in the key. The bound on
  // effectCount protects the array should the key list grow past kMaxEffects.
  for (const char* key : kFx) {
    const char* fx = nullptr;
    if (table->GetString(key, fx) && fx && *fx && out.effectCount < PerkDef::kMaxEffects)
      out.effects[out.effectCount++] = NameTable::Intern(StringView(fx));
  }
  // The same pairing for names that are interned; an absent or empty text leaves the field at 0,
  // which means none.
  struct Named {
    const char* key;
    u32* value;
  } named[] = {{"perk_sound", &out.perkSound},           {"perk_activate_sound", &out.activateSound},
               {"perk_deactivate_sound", &out.deactivateSound}, {"perk_activate_effect", &out.activateEffect},
               {"perk_deactivate_effect", &out.deactivateEffect}, {"perk_charge", &out.chargeSound},
               {"perk_drone_fx", &out.droneEffect},            {"perk_wheel_smoke_fx", &out.wheelSmokeEffect},
               {"perk_track_smoke_fx", &out.trackSmokeEffect}};
  for (const Named& n : named) {
    const char* text = nullptr;
    if (table->GetString(n.key, text) && text && *text) *n.value = NameTable::Intern(StringView(text));
  }
  return true;
}

// With `atLeastOne`, a factor of 0 or -0.5 reads as 1, while 0.5 stays 0.5: only values that are
// not positive are replaced, so the result can still be below 1. Without it the stored value is
// returned as it is, 0 included. Class 16 or above gives 1 either way.
f32 PerkClassFactor(const PerkDef& def, u32 itemClass, bool atLeastOne) {
  if (itemClass >= kPerkItemClasses) return 1.0f;
  const f32 f = def.classFactors[itemClass];
  return atLeastOne && f <= 0.0f ? 1.0f : f;
}
