/*
 * Turns an item's base timing and its bonuses into a cooldown and a work length, and runs both as
 * end times on the game clock. Compute sets the lengths and flags; StartCooldown and StartWork
 * take a length from the caller, apply the bonuses known only at that moment and store the end.
 * The net state methods carry the end times and last lengths to another machine's clock.
 * Subsystems above are reached only through the hooks, each tested for null before use.
 */
#include "Game/Entity/SkillTimer.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/KepItemComponent.h"

// A function-local static is built on first use, so owners can install hooks at start-up whatever
// the order of initialisation.
SkillTimingSources& SkillTimingHooks() {
  static SkillTimingSources sources;
  return sources;
}

namespace {

// A value of the skill's script; one that is there but is no finite number is the script's fault and
// counts nothing.
f32 ScriptBonus(const ScriptTable* table, const char* key) {
  if (!table || table->IsNil(key)) return 0.0f;
  f32 v = 0.0f;
  if (table->GetFloat(key, v) && std::isfinite(v)) return v;
  LogPrint(__FILE__, __LINE__, LOG_ERROR, "SkillTimer: skill script value '%s' is not a finite number; ignored.",
           key);
  return 0.0f;
}

f32 ModifierBonus(const SkillTimingSources& src, const ModifierDefinition* def, const char* key, u32 category) {
  SkillModifierValue v;
  if (!def || !src.modifierValue || !src.modifierValue(*def, key, &v)) return 0.0f;
  // One shared bit is enough: a restriction to 0x6 admits an item of category 0x2 and gives 0 for
  // 0x1.
  if (v.restricted && (v.categories & category) == 0) return 0.0f;
  return v.value;
}

// Adds a source's cooldown and work-time multipliers when it has them.
template <class Source, class Key>
void AddMultipliers(Source source, const Key& key, f32& s, f32& t) {
  f32 c = 0.0f, w = 0.0f;
  if (!source || !source(key, &c, &w)) return;
  s += c;
  t += w;
}

// The cooldown bonus S and the work-time bonus T of every source but the extras.
void SumBonuses(const SkillTimingSources& src, const DamageItems::ItemRef& item, u32 category, const SkillTimingArgs& args, f32& s,
                f32& t) {
  // Bonuses are summed first and turned into a factor once: two of 0.25 give 1.5, not 1.25 * 1.25.
  AddMultipliers(src.statisticsMultipliers, item.name, s, t);
  if (item.qualifier != 0) AddMultipliers(src.statisticsMultipliers, item.qualifier, s, t);
  for (const EquipmentRecord* record : args.equipment)
    if (record) AddMultipliers(src.equipmentMultipliers, *record, s, t);
  if (args.perks && src.perkCooldownMultiplier) s += src.perkCooldownMultiplier(*args.perks);
  s += ScriptBonus(args.skillScript, "skill_cooldown_mul");
  t += ScriptBonus(args.skillScript, "skill_work_time_mul");
  s += ModifierBonus(src, args.modifier, "cooldown_mul", category);
  t += ModifierBonus(src, args.modifier, "work_time_mul", category);
}

}  // namespace

void SkillTimer::Compute(const EngineEntity* ownerEntity, const SkillTimingArgs& args) {
  cooldown = 1.0f;
  workTime = 10.0f;
  const SkillTimingSources& src = SkillTimingHooks();
  const DamageItems::ItemRef& item = GetEntityKepItem(ownerEntity);
  SkillTimingItem def;
  if (!src.itemDefinition || !src.itemDefinition(item.name, &def)) return;
  f32 c = 1.0f, w = 10.0f;
  if (def.timing) {
    fixedCooldown = def.timing->fixedCooldown != 0;
    fixedWorkTime = def.timing->fixedWorkTime != 0;
    noWorkBonus = def.timing->noWorkBonus != 0;
    c = def.timing->cooldown;
    w = def.timing->workTime;
  } else {
    fixedCooldown = fixedWorkTime = noWorkBonus = false;
  }
  // This changes the base values before any bonus, so it reaches fixed lengths too.
  if (args.pve && args.pveTier < 3 && src.pveAdjust) src.pveAdjust(*args.pve, args.pveTier, def.category, &c, &w);
  f32 s = 0.0f, t = 0.0f;
  // With only one length fixed both sums are still formed, and the fixed one goes unused below.
  if (!(fixedCooldown && fixedWorkTime)) {
    SumBonuses(src, item, def.category, args, s, t);
    s += args.extra[2];
    t += args.extra[0];
  }
  // A fixed length is the definition's own, untouched by bonuses and extras.
  cooldown = fixedCooldown ? c : (c + args.extra[3]) * BonusFactor(s);
  // For w = 10 and e1 = 2, a bonus of 0.25 gives 12 * 1.25 = 15 and one of -0.5 gives 12 / 1.5 =
  // 8.
  workTime = fixedWorkTime ? w : (w + args.extra[1]) * BonusFactor(t);
}

f64 SkillTimer::StartCooldown(f32 length) {
  f32 x = length;
  if (!fixedCooldown && owner) {
    f32 a = 0.0f;
    const GameplayHooks& hooks = Gameplay();
    // The walk starts at the owner itself and stops at the nearest car, so only that car's bonus
    // counts.
    for (const EngineEntity* e = owner; e; e = e->Parent())
      if (hooks.isCar && hooks.isCar(e)) {
        a = hooks.carCooldownBonus ? hooks.carCooldownBonus(e) : 0.0f;
        break;
      }
    f32 d = 0.0f, factor = 1.0f;
    if (skill) {
      a += skill->cooldownBonus;
      d = skill->oneShotCooldownBonus;
      factor = skill->oneShotCooldownFactor;
      // The one-shots are spent here, the work bonus included. A fixed cooldown or a timer without
      // an owner skips this block and leaves them for later.
      skill->oneShotCooldownBonus = 0.0f;
      skill->oneShotCooldownFactor = 1.0f;
      skill->oneShotWorkBonus = 0.0f;
    }
    // The persistent bonus divides while the one-shot multiplies: 10 s with a = 0.25 becomes 8 s,
    // and d = -1 then halves it to 4 s.
    x = x / BonusFactor(a) * BonusFactor(d) * factor;
  }
  cooldownEnd = g_FrameTimer.gameTime + x;
  lastCooldown = std::max(x, 0.0f);
  // Starting a cooldown also ends any running work.
  workEnd = 0.0;
  return cooldownEnd;
}

void SkillTimer::StartWork(f32 length, f32 minimum) {
  f32 x = length;
  // The bonus is only read here; it stays in force until StartCooldown resets it.
  if (!fixedWorkTime && !noWorkBonus && skill) x *= BonusFactor(skill->oneShotWorkBonus);
  lastWork = std::max(x, minimum);
  workEnd = g_FrameTimer.gameTime + x;
}

void SkillTimer::WriteNetState(BitStreamDelta& stream) const {
  // ReadNetState reads in this same order, so the two must change together.
  stream.WriteFloat(static_cast<f32>(workEnd));
  stream.WriteFloat(static_cast<f32>(cooldownEnd));
  stream.WriteFloat(lastCooldown);
  stream.WriteFloat(lastWork);
}

bool SkillTimer::ReadNetState(BitStreamDelta& stream, f64 latestServerTime, f64 localTime) {
  const f32 work = stream.ReadFloat();
  const f32 cool = stream.ReadFloat();
  const f32 lastCool = stream.ReadFloat();
  const f32 lastW = stream.ReadFloat();
  if (stream.failed) return false;
  // An end at server time 105 in a snapshot of time 100, applied at local time 40, becomes 45. An
  // unset 0 must stay 0.
  auto local = [&](f32 v) { return v != 0.0f ? static_cast<f64>(v) - latestServerTime + localTime : 0.0; };
  workEnd = local(work);
  cooldownEnd = local(cool);
  lastCooldown = lastCool;
  lastWork = lastW;
  return true;
}
