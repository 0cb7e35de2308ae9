// The perk panels of the car debug window: the innate perk of a car (its cabin perk) or of a part in
// the record form the panels print, and the state machine node of an entity's PerkComponent. They only
// read perk state. Main thread, inside the window's draw.
#include <cstdio>

#include "Core/Containers/NameTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDebug.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/GameEntity/DebugTable.h"

namespace cardebugperks {
// An end time already passed gives 0 rather than a negative number. The subtraction is done in f64
// and only the difference is narrowed, so a large clock value doesn't cost the result its
// precision: end 100.5 at now 98.0 gives 2.5, at now 101.0 it gives 0.
f32 TimeLeft(f64 end, f64 now) { return static_cast<f32>(end > now ? end - now : 0.0); }

void OperationRow(DebugTable& table, const char* label, u8 flags) {
  char text[128];
  PerkSharedDataOperationText(flags, text, sizeof(text));
  table.Text(label, text);
}

// Pairs a trigger's definition `t` with its live state by position: `k` must be the index of `t`
// in the current stage's trigger list, as the same index reads `c.triggers`. Labels show k + 1, so
// the first trigger reads [1].
void TriggerNode(DebugTable& table, const PerkComponent& c, const PerkTriggerDef& t, u32 k) {
  char label[96];
  std::snprintf(label, sizeof(label), "%s [%u]", PerkTriggerTypeName(t.type), k + 1);
  // A node that returns false is left without EndNode. Each EndNode in these panels closes a Node
  // that returned true, and an early return added further down would break that pairing.
  if (!table.Node(label, true)) return;
  // The component can hold fewer trigger states than the stage defines. The live rows are then
  // left out, while the definition rows below still print.
  if (k < c.triggers.Size()) {
    const PerkTriggerState& s = c.triggers[k];
    table.Bool("active", s.active);
    table.Int("stack", s.count);
    table.Float("param", s.distance);
  }
  if (CarDebugInfoWnd::MinorNode(table, "shared data", true)) {
    OperationRow(table, "operations on active", t.operationActive);
    OperationRow(table, "operations on inactive", t.operationInactive);
    table.EndNode();
  }
  // The label buffer is written again for each inner node; snprintf cuts longer text at 95
  // characters plus the terminator.
  std::snprintf(label, sizeof(label), "initial params [%u]", k + 1);
  if (table.Node(label, true)) {
    table.Int("max stack", t.maxStack);
    table.Float("max value", t.maxValue);
    table.Float("max param", t.maxParam);
    table.Float("max param2", t.maxParam2);
    table.Bool("flag", t.flag);
    table.EndNode();
  }
  std::snprintf(label, sizeof(label), "trigger result [%u]", k + 1);
  if (table.Node(label, true)) {
    table.Text("trigger type", PerkResultTypeName(t.resultType));
    // A jump has only a target stage, so the modifier rows are skipped. The stored index counts
    // from zero and is shown from one, matching "cur stage idx": a stageIndex of 2 prints 3.
    if (t.resultType == PerkResultType::JUMP_TO_STAGE) {
      table.Int("next stage index", t.stageIndex + 1);
    } else {
      table.Text("value_type", PerkModValueTypeName(t.modValueType));
      table.Text("target", PerkModTargetName(t.modTarget));
      table.Text("type", PerkModTypeName(t.modType));
      if (t.formula != PerkFormula::None) {
        table.Text("formula", PerkFormulaName(t.formula));
        table.Float("formula param", t.formulaParam);
      }
      table.Bool("per_movement_modifier_coef", t.perMovementCoef);
      table.Float("value", t.modValue);
    }
    table.EndNode();
  }
  table.EndNode();
}
}  // namespace cardebugperks

using namespace cardebugperks;

// `out` ends up pointing at the caller's `def`, so `def` must live as long as the record is read.
// Without a perk definition `out` is reset to its defaults and `def` keeps whatever it held.
void InnatePerkRecordOf(const CarPerkState& perk, InnatePerkDefinition& def, InnatePerkRecord& out) {
  out = InnatePerkRecord{};
  if (!perk.def) return;
  const PerkDef& d = *perk.def;
  def.name = d.name ? NameTable::GetText(d.name) : "";
  def.mechanic = static_cast<i32>(d.mechanics);
  def.count = d.max_stack;
  // The seven definition floats in the order the texts read them: the value and time limits, the
  // range, the two bonus coefficients, the per-stack bonus and the per-stack protection.
  const f32 values[7] = {d.perk_max_value, d.perk_time,       d.perk_range,     d.perk_param2,
                         d.perk_param3,    d.perk_damage_mul, d.perk_protection};
  for (u32 i = 0; i < 7; ++i) def.perkValue[i] = values[i];
  out.def = &def;
  out.flag = perk.active ? 1 : 0;
  out.stack = perk.stack;
  out.value = perk.value;
  out.param = perk.aux;
  out.timerEnd = perk.timer;
  out.subTimerEnd = perk.timer2;
  out.powerIsPower[0] = d.engineSpeedMul;
  out.powerIsPower[1] = d.enginePowerMul;
  out.powerIsPower[2] = d.heatDecMul;
  out.powerIsPower[3] = d.cooldownMul;
  out.workDuration = d.perk_duration;
}

// The bonuses are written after the call because the shared overload resets `out` first. They are
// filled in even when the car has no perk definition.
void InnatePerkRecordOf(const Car& car, InnatePerkDefinition& def, InnatePerkRecord& out) {
  InnatePerkRecordOf(car.perk, def, out);
  out.carSpeedBonus = car.m_perkOutputs.maxSpeed;
  out.carPowerBonus = car.m_perkOutputs.enginePower;
}

void PerkStateMachineNode(DebugTable& table, const EngineEntity* entity, f64 now) {
  const PerkComponent* c = entity ? PerkComponent::Find(entity) : nullptr;
  const PerkMachineDef* m = c && c->def ? c->def->machine : nullptr;
  // Nothing is drawn unless the stage indexes the machine's list: with 3 stages, 0 to 2 pass.
  if (!m || c->stage < 0 || static_cast<u32>(c->stage) >= m->stages.Size()) return;
  const PerkStageDef& s = m->stages[static_cast<u32>(c->stage)];
  if (!table.Node("perk state machine", true)) return;
  table.Text("cur stage type", PerkStageTypeName(s.type));
  table.Int("cur stage idx", c->stage + 1);
  // The ratio needs a positive maximum, which also rules out dividing by zero. Progress 30 of 120
  // prints 0.25; the ratio isn't clamped here.
  if (!s.infiniteProgress && s.maxValue > 0.0f) {
    table.Float("active progress", c->progress / s.maxValue);
    table.Float("cooldown progress", c->GetCooldownProgress());
  }
  if (table.Node("initial params", true)) {
    // Parameters left at zero are omitted to keep the node short, so a missing row means zero.
    if (s.maxStack != 0) table.Int("max stack", s.maxStack);
    if (s.maxValue != 0.0f) table.Float("max value", s.maxValue);
    if (s.leviathanMaxValue != 0.0f) table.Float("max value for leviathan", s.leviathanMaxValue);
    if (s.maxParam != 0.0f) table.Float("max param", s.maxParam);
    if (s.maxParam2 != 0.0f) table.Float("max param2", s.maxParam2);
    if (s.maxParam3 != 0.0f) table.Float("max param3", s.maxParam3);
    // Here -1 means unset, since 0 is an index that has to be printed.
    if (s.projectileParamsIndex != -1) table.Int("projectile idx", s.projectileParamsIndex);
    table.Bool("flag", s.flag);
    table.EndNode();
  }
  if (table.Node("operative data", true)) {
    table.Int("flag", c->runtimeFlag);
    table.Int("stack", c->stacks);
    table.Float("value", c->progress);
    table.Float("param", c->aux);
    // stageTimer holds an end time, so `now` must come from the same clock.
    table.Float("timer remaining", TimeLeft(c->stageTimer, now));
    table.EndNode();
  }
  if (table.Node("shared data", true)) {
    OperationRow(table, "operations on enter", s.operationEnter);
    OperationRow(table, "operations on update", s.operationUpdate);
    OperationRow(table, "operations on exit", s.operationExit);
    // These are the saved copies, which can differ from the live stack and progress shown under
    // "operative data".
    table.Int("stack", c->savedStacks);
    table.Float("value", c->savedProgress);
    table.EndNode();
  }
  // The empty test comes first so that a stage without triggers opens no node that would then need
  // closing.
  if (!s.triggers.Empty() && table.Node("triggers", true)) {
    for (u32 k = 0; k < s.triggers.Size(); ++k) TriggerNode(table, *c, s.triggers[k], k);
    table.EndNode();
  }
  table.EndNode();
}
