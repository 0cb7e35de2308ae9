/*
 * Runs a timed toggle between two sets of weapon modifiers. Spawn parses the sets and
 * ReadPartParams rescales them for the item's perks. RequestActivation just stamps `nextChange`;
 * Think on the authoritative copy flips `state` when that time comes, while replicas receive both
 * through ReadNetState. Think then compares `state` with `appliedState` on either side, so the
 * focus switch is announced once per change.
 */
#include "Game/Skills/CarDoubleSkill.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/AnimatedEntity.h"

DURN_RTTI_CLASS_RECYCLED(CarDoubleSkill, CarSkill, "CarDoubleSkill");

namespace {
constexpr i32 kActivityChange = 16;
// Both key tables are indexed by kind - 1, so their order must follow the kind values in the
// header.
const char* const kStateKeys[3] = {"energy_burst_charging_time_mul", "energy_burst_projectile_speed_mul",
                                   "energy_burst_projectile_range_mul"};
const char* const kPerkKeys[3] = {"energy_burst_charging_time_mul_mul", "energy_burst_projectile_speed_mul_mul",
                                  "energy_burst_projectile_range_mul_mul"};

// Positive and negative gains mirror each other: on a base of 10, 0.5 gives 15 and -0.5 gives 10 /
// 1.5, about 6.67. A negative gain of any size shrinks the value without reaching zero or changing
// its sign.
f32 Scaled(f32 base, f32 g) { return g >= 0.0f ? base * (g + 1.0f) : base / (1.0f - g); }
const char* DefNameOf(const EngineEntity& e) { return e.Def() ? e.Def()->Name().ptr : "?"; }
}  // namespace

CarDoubleSkill* AsCarDoubleSkill(EngineEntity* entity) {
  return entity && entity->IsA(CarDoubleSkill::s_class) ? static_cast<CarDoubleSkill*>(entity) : nullptr;
}

CarDoubleSkill::CarDoubleSkill() { SetClass(&s_class); }

DoubleSkillState CarDoubleSkill::ParseState(const ScriptTable& table, const char* defName) {
  DoubleSkillState s;
  u32 n = 0;
  for (i32 kind = 1; kind <= 3; ++kind) {
    f32 v = 0.0f;
    if (!table.GetFloat(kStateKeys[kind - 1], v)) continue;
    // The record has room for two modifiers.
    if (n >= 2) {
      CORE_LOG(LOG_ERROR, "CarDoubleSkill '%s': a state holds two modifiers, '%s' is left out", defName,
               kStateKeys[kind - 1]);
      continue;
    }
    // The value is stored twice: `baseValue` stays as parsed, so perks can be applied afresh to
    // `value`.
    s.modifiers[n++] = DoubleSkillState::Modifier{v, kind, v};
  }
  const char* hud = nullptr;
  if (table.GetString("hud_type", hud) && hud)
    s.hudType = std::strcmp(hud, "cooldown") == 0 ? 1 : std::strcmp(hud, "buff") == 0 ? 2 : 0;
  return s;
}

void CarDoubleSkill::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarSkill::Spawn(transform, defTable, xmlNode);
  const ScriptTable* t = defTable && defTable->IsTable() ? defTable : nullptr;
  baseChangeTime = 0.0f;
  if (t) t->GetFloat("change_time", baseChangeTime);
  changeTime = baseChangeTime;
  bool focus = false;
  switchFocus = t && t->GetBool("need_to_switch_gameplay_focus_entity", focus) && focus;
  const char* keys[2] = {"first_state", "second_state"};
  for (u32 i = 0; i < 2; ++i) {
    ScriptTable st;
    if (t && t->GetTable(keys[i], st)) states[i] = ParseState(st, DefNameOf(*this));
  }
}

void CarDoubleSkill::ReadPartParams(const SkillTimingArgs& args) {
  CarSkill::ReadPartParams(args);
  const DamageItems::ItemRef& item = GetEntityKepItem(this);
  const CarSkillServices& s = GetCarSkillServices();
  u32 itemPerk = 0;
  // Leaves before the reset below, so without an item or its definition perk the earlier values
  // stay in force.
  if (item.Empty() || !s.itemDefinitionPerk || !s.itemDefinitionPerk(item.name, &itemPerk)) return;
  // Starting again from the base values keeps repeated calls from compounding the perks.
  changeTime = baseChangeTime;
  for (DoubleSkillState& st : states)
    for (DoubleSkillState::Modifier& m : st.modifiers) m.value = m.baseValue;
  f32 sum = 0.0f;
  for (u32 perk : {itemPerk, item.qualifier}) {
    if (perk == 0 || !s.perkFloat) continue;
    f32 v = 0.0f;
    // Change time gains add up before one scaling: 0.2 and 0.3 give 0.5, so a base of 2 s becomes
    // 3 s.
    if (s.perkFloat(perk, "change_time_mul", &v)) sum += v;
    for (i32 kind = 1; kind <= 3; ++kind) {
      f32 g = 0.0f;
      if (!s.perkFloat(perk, kPerkKeys[kind - 1], &g)) continue;
      bool matched = false;
      for (DoubleSkillState& st : states)
        for (DoubleSkillState::Modifier& m : st.modifiers) {
          if (m.kind != kind) continue;
          if (m.value != m.baseValue)
            CORE_LOG(LOG_ERROR, "CarDoubleSkill: Multiple modifiers for parameter: `%s`", kStateKeys[kind - 1]);
          // Modifiers do not stack, unlike the change time. The gain applies to the base, so the
          // later perk replaces the earlier: base 2 with gains 0.5 and 1 ends at 4, and the clash
          // is logged.
          m.value = Scaled(m.baseValue, g);
          matched = true;
        }
      if (!matched) CORE_LOG(LOG_ERROR, "CarDoubleSkill: Perk param: `%s` doesn't modify any values.", kPerkKeys[kind - 1]);
    }
  }
  changeTime = Scaled(baseChangeTime, sum);
}

bool CarDoubleSkill::RequestActivation(bool) {
  if (m_disabled) return false;
  const f64 now = g_FrameTimer.gameTime;
  if (now < nextChange) return false;
  nextChange = now + changeTime;
  return true;
}

// With a change time of 4 s and 1 s to go this gives 0.25. An overdue switch counts as 0, and a
// change time of 0 or less returns early to avoid the division.
f32 CarDoubleSkill::SwitchProgressLeft() const {
  if (nextChange == 0.0 || changeTime <= 0.0f) return 0.0f;
  return std::max(static_cast<f32>(nextChange - g_FrameTimer.gameTime), 0.0f) / changeTime;
}

void CarDoubleSkill::Think() {
  CarSkill::Think();
  const f64 now = g_FrameTimer.gameTime;
  // Replicas wait for the network to bring the new state rather than flipping it themselves.
  if (!IsReplica() && nextChange != 0.0 && now >= nextChange) {
    state = state ? 0 : 1;
    nextChange = 0.0;
  }
  // With no change time the flip above has already cleared `nextChange`, so the switch shows only
  // as a state not yet applied. This must therefore be read before `appliedState` is updated.
  const bool switching = changeTime <= 0.0f ? appliedState != state : nextChange != 0.0;
  Car* car = FindParentCar();
  // `changing` holds the previous think's result, so the activity and sound start once per switch.
  if (switching && !changing) {
    if (m_renderModel && ModelHasActivity(*m_renderModel, kActivityChange)) StartActivity(kActivityChange, false);
    if (car) car->PlayPartSound(this, "change_sound", Def() ? Def()->scriptTable : nullptr, true);
  }
  if (state != appliedState) {
    appliedState = state;
    if (switchFocus && car) AnnounceFocusSwitch(*car);
  }
  changing = switching;
  if (m_renderModel && (CurrentActivity() == kActivityNone || IsActivityFinished()) && ModelHasActivity(*m_renderModel, kActivityIdle))
    StartActivity(kActivityIdle, false);
}

void CarDoubleSkill::AnnounceFocusSwitch(Car& car) {
  const CarSkillServices& s = GetCarSkillServices();
  const GameplayHooks& g = Gameplay();
  const bool rules = g.rulesExist && g.rulesExist();
  const i32 local = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  EntityHandle focus = kNoEntityHandle;
  // The view is set to false, not left alone, when the rules are absent or forbid a focus entity,
  // or when the handle finds no entity.
  if (local >= 0 && g.playerEntity && g.playerEntity(local) == &car && s.playerViewFocusEntity &&
      s.playerViewFocusEntity(&focus) && s.setPlayerViewFocusSwitch)
    s.setPlayerViewFocusSwitch(rules && s.rulesAllowFocusEntity && s.rulesAllowFocusEntity() &&
                               EntityIdTable::Get(focus) != nullptr);
  // Only a human player's switches to the second state count.
  if (!rules || state != 1 || (m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0) return;
  const i32 slot = g.controllingPlayer ? g.controllingPlayer(&car) : -1;
  if (slot < 0 || (g.playerIsBot && g.playerIsBot(slot))) return;
  if (s.countFocusSwitch) s.countFocusSwitch(slot);
}

void CarDoubleSkill::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  CarSkill::WriteNetState(context, s);
  // ReadNetState must make the same channel test and read in the same order, or the stream falls
  // out of step.
  if (context.channel != 0) return;
  s.WriteBool(state != 0);
  s.WriteFloat(static_cast<f32>(nextChange));
}

bool CarDoubleSkill::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!CarSkill::ReadNetState(context, s)) return false;
  if (context.channel != 0) return true;
  const bool second = s.ReadBool();
  const f32 end = s.ReadFloat();
  // Checked before anything is assigned, so a failed read leaves the switch state untouched.
  if (s.failed) return false;
  state = second ? 1 : 0;
  // Moves the end time from the server's clock to the local one: end 105 at server time 100 is 5 s
  // away, so at local time 42 it becomes 47. Zero is kept as it is because it means no switch.
  nextChange = end != 0.0f ? static_cast<f64>(end) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  return true;
}
