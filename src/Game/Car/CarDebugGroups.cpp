// The car debug window's groups of the car's make-up: the ammunition counters, the physics rows of
// the hovers, the cabin and the parts with their perk panels, the auras and the calcination rows. Each
// only reads state; a row that needs a component or a vehicle object is left out without it.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Core/Console/CVar.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Car/CarDebug.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarScriptServices.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/GameEntity/DebugTable.h"

// Builds rows for the car debug window straight from live car, part and aura state, keeping
// nothing between frames except the hook table. A group asks the table for a node, writes its rows
// only when that node is open, and then closes it. `EndNode` is called only for a node that
// returned true, so every early return or `continue` on a closed node must skip it. Times are
// compared with the caller's `now`, and remaining times are held at 0 once their end has passed.
extern CVar Car_ThresholdSpeed_HeatDec;

namespace cardebuggroups {
const char* DefName(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }

// `platform` selects which pair of vehicle calls feeds the rows. The stabilization row exists only
// for the plain hover.
void HoverRows(DebugTable& table, const char* node, IVehiclePhysics& v, bool platform) {
  if (!CarDebugInfoWnd::MinorNode(table, node, true)) return;
  f32 length = 0.0f, width = 0.0f;
  if (platform)
    v.GetHoverPlatformFootprint(length, width);
  else
    v.GetHoverFootprint(length, width);
  table.Float("bound length", length);
  table.Float("bound width", width);
  if (!platform) table.Float("stabilization value", v.GetHoverStabilization());
  // A fresh struct for each node keeps one limiter's sums and factors from leaking into the
  // other's rows. A sum left at 0 or a factor left at 1 means that the limiter changed nothing
  // there.
  HoverAccelerationLimits limits;  // from (0, 0, 0, 1, 1, 1)
  if (platform)
    v.LimitHoverPlatformAcceleration(limits);
  else
    v.LimitHoverAcceleration(limits);
  table.Float("forward accel sum", limits.z);
  table.Float("side accel sum", limits.x);
  table.Float("rot accel sum", limits.turn);
  table.Float("forward accel reduce coef", limits.zFactor);
  table.Float("side accel reduce coef", limits.xFactor);
  table.Float("rot accel reduce coef", limits.turnFactor);
  table.EndNode();
}

// The innate perk and the perk machine of an entity that carries them.
void PerkPanels(DebugTable& table, const EngineEntity& entity, const InnatePerkRecord& record, f64 now) {
  InnatePerkNode(table, record, now);
  PerkStateMachineNode(table, &entity, now);
}

void HealthRows(DebugTable& table, const EngineEntity& e) {
  table.Float("health", HealthComponent::GetHealth(&e));
  table.Float("max health", HealthComponent::GetMaxHealth(&e));
}

// What share of a hit of each kind the entity takes (the server's view: the damage road runs there).
void ProtectionNode(DebugTable& table, const EngineEntity& e) {
  // When the node is closed, the generic share stands in as a one-line summary. The open node
  // lists the four specific kinds instead, without the generic one.
  if (!table.Node("[sv] protection coef", true)) {
    table.Summary("%.2f (generic)", BaseEntity::GetProtectionCoef(&e, DMG_GENERIC));
    return;
  }
  table.Float("direct", BaseEntity::GetProtectionCoef(&e, DMG_DIRECT));
  table.Float("blast", BaseEntity::GetProtectionCoef(&e, DMG_BLAST));
  table.Float("flame", BaseEntity::GetProtectionCoef(&e, DMG_FLAME));
  table.Float("energy", BaseEntity::GetProtectionCoef(&e, DMG_ENERGY));
  table.EndNode();
}

// The cabin's ability: its spells with their state, else the one skill it has (shield, deployer or
// innate stealth) with its state.
void SkillStateRows(DebugTable& table, const Car& car, f64 now) {
  const CarAbilityState& a = car.m_ability;
  const CarAbilityTimer& t = a.timer;
  // The cooldown counts as over at exactly `readyTime`, not one frame later.
  const bool cooled = now >= t.readyTime;
  // Deployer spells take precedence: this branch always returns, so a car with spells never gets
  // the single-skill node below as well.
  if (car.HasDeployerSpells()) {
    if (!CarDebugInfoWnd::MinorNode(table, "spell", true)) return;
    String names;
    for (u32 spell : a.deployerSpells) {
      // Empty spell slots hold 0 and are skipped. Since the separator depends on the text gathered
      // so far, slots 0, A, 0, B give "A, B" with no stray comma.
      if (!spell) continue;
      if (!names.Empty()) names.Append(StringView(", "));
      names.Append(StringView(NameTable::GetText(spell)));
    }
    table.Text("def", names.Data() ? names.Data() : "");
    // Working is tested before the cooldown, so a running ability shows its work time even if
    // `readyTime` still lies ahead.
    if (car.IsAbilityWorking()) {
      table.Text("state", "working");
      table.Float("progress", car.GetAbilityWorkProgress());
      table.Float("left", std::max(t.workEnd - now, 0.0));
      table.Float("aura duration", t.work);
    } else if (cooled) {
      // With the cooldown over, the car can still refuse the ability for another reason, which is
      // shown as "disabled".
      table.Text("state", car.IsAbilityReady() ? "ready" : "disabled");
    } else {
      table.Text("state", "cooldown");
      table.Float("left", std::max(t.readyTime - now, 0.0));
      table.Float("cooldown duration", t.cooldown);
    }
    table.EndNode();
    return;
  }
  // The first match names the node, so a shield hides a deployer, and a deployer hides innate
  // stealth. A deployer in any mode other than the two tested falls through to the stealth test.
  const char* title = nullptr;
  if (car.HasShield())
    title = "shield";
  else if (a.deployerPresent && car.m_deploymentMode == EDeploymentMode::Manual)
    title = "manual deployer";
  else if (a.deployerPresent && car.m_deploymentMode == EDeploymentMode::AutomaticAllyNear)
    title = "automatic deployer";
  else if (car.HasInnateStealth())
    title = "innate stealth";
  // The null test must come first: it keeps `MinorNode` from being called without a label when the
  // car has no such skill.
  if (!title || !CarDebugInfoWnd::MinorNode(table, title, false)) return;
  if (car.IsAbilityWorking()) {
    table.Text("state", "working");
    table.Float("progress", car.GetAbilityWorkProgress());
    table.Float("work time left", std::max(t.workEnd - now, 0.0));
    table.Float("work time duration", t.work);
  } else if (!cooled) {
    table.Text("state", "cooldown");
    table.Float("left", std::max(t.readyTime - now, 0.0));
    table.Float("cooldown duration", t.cooldown);
  } else {
    table.Text("state", "ready");
  }
  table.EndNode();
}

// The speeds (km/h) above which the car's speed rules switch, for the threshold kind of a cabin or a
// part; the scarlet speedster's only for the cabin.
void ThresholdSpeedNode(DebugTable& table, const Car& car, bool kind, bool cabin) {
  if (!table.Node("threshold speed", true)) return;
  // The car's getters work in m/s, and 3.6 turns that into km/h: 20 m/s is shown as 72.
  table.Float("cooldown", car.GetThresholdSpeedCooldown(kind) * 3.6f);
  table.Float("fixed spread", car.GetThresholdSpeedFixedSpread(kind) * 3.6f);
  table.Float("spear damage", car.GetThresholdSpeedSpearDamage(kind) * 3.6f);
  table.Float("heat inc", car.GetThresholdSpeedHeatInc(kind) * 3.6f);
  // The heat rule holds the setting in m/s; shown as it comes back.
  table.Float("heat dec", Car_ThresholdSpeed_HeatDec.Float() * 0.2777778f * 3.6f);
  // The perk belongs to the car, so `cabin` keeps this row from being repeated under every part.
  // The definition is tested before its mechanic is read.
  if (cabin && car.perk.def && car.perk.def->mechanics == PerkMechanic::SCARLET_SPEEDSTER)
    table.Float("scarlet speedster", car.GetThresholdSpeedMul(kind) * car.perk.def->perk_param);
  table.EndNode();
}
}  // namespace cardebuggroups

using namespace cardebuggroups;

CarDebugInfoWnd::CarDebugHooks& CarDebugInfoWnd::Hooks() {
  // One table shared by all callers, returned by reference so that other systems can install their
  // functions. The entries start null, so each must be tested before it is called.
  static CarDebugHooks hooks;
  return hooks;
}

const char* CarDebugInfoWnd::AuraTargetName(i32 kind) {
  // The position in the list is the target kind, so 5 gives "CARS_AROUND". A new entry also needs
  // the bound of 18 below raised.
  static const char* const kNames[] = {"SELF",
                                       "TARGET_CAR",
                                       "TARGET_ALLY_CAR",
                                       "TARGET_ENEMY_CAR",
                                       "TARGET_QZENTITY",
                                       "CARS_AROUND",
                                       "ALLY_CARS_AROUND",
                                       "ALLY_CARS_VISIBLE",
                                       "ALLY_CARS_AROUND_EXCLUDE_SELF",
                                       "ENEMY_CARS_AROUND",
                                       "ENEMY_CARS_VISIBLE",
                                       "NEAREST_CAR",
                                       "NEAREST_ALLY_CAR",
                                       "NEAREST_ENEMY_CAR",
                                       "TARGET_POSITION",
                                       "ENEMY_DRONES_AROUND",
                                       "ENEMIES_AROUND",
                                       "ENEMIES_AROUND_VISIBLE"};
  return kind >= 0 && kind < 18 ? kNames[kind] : "unk";
}

void CarDebugInfoWnd::CameraGroup(DebugTable& table) {
  f32 minimum = 0.0f, maximum = 0.0f, fraction = 0.0f;
  // Asked before the node is opened, so a missing service or a failed query leaves no empty
  // "camera params" node behind.
  if (!CarPresentation().cameraZoom || !CarPresentation().cameraZoom(&minimum, &maximum, &fraction)) return;
  if (!table.Node("camera params", true)) return;
  table.Float("min zoom dist", minimum);
  table.Float("max zoom dist", maximum);
  // Linear between the two limits: with 4 and 12, a fraction of 0.25 gives 6.
  table.Float("cur camera dist", minimum + (maximum - minimum) * fraction);
  table.Float("cur zoom fraction", fraction);
  table.EndNode();
}

void CarDebugInfoWnd::AmmoRows(DebugTable& table, const Car& car) {
  if (!car.m_script.keepsAmmo || !table.Node("ammo", true)) return;
  for (u32 k = 0; k < kCarAmmoKinds; ++k) {
    if (!table.Node(CarAmmoTypeName(k), true)) continue;
    table.Int("current", car.m_script.ammo[k]);
    table.Int("max", car.m_script.ammoMax[k]);
    table.EndNode();
  }
  table.EndNode();
}

void CarDebugInfoWnd::HoverPhysicsRows(DebugTable& table, IVehiclePhysics& vehicle) {
  HoverRows(table, "hover params", vehicle, false);
  HoverRows(table, "hover platform params", vehicle, true);
}

void CarDebugInfoWnd::CabinAndPartsGroups(DebugTable& table, Car& car, f64 now) {
  // Slot 0 holds the cabin. Without it the group is still drawn, taking its definition, health and
  // protection from the car itself.
  CarPart* cabin = car.PartCount() > 0 ? car.PartAt(0) : nullptr;
  if (table.Node("cabin", true)) {
    table.Text("def", cabin ? DefName(*cabin) : DefName(car));
    if (car.perk.def) table.Text("perk", NameTable::GetText(car.perk.def->name));
    // The cast gives both branches a common type, so the reference binds to the actual part or
    // car.
    const EngineEntity& shown = cabin ? static_cast<const EngineEntity&>(*cabin) : car;
    HealthRows(table, shown);
    ProtectionNode(table, shown);
    // The record points into `def`, so both must stay alive until the perk panels are drawn.
    InnatePerkDefinition def;
    InnatePerkRecord record;
    InnatePerkRecordOf(car, def, record);
    PerkPanels(table, shown, record, now);
    SkillStateRows(table, car, now);
    ThresholdSpeedNode(table, car, cabin && cabin->m_useThresholdSpeedMul, true);
    table.EndNode();
  }
  if (!table.Node("parts", true)) return;
  // The longest item text fits: 127 characters, " [", up to ten digits, "]" and the terminator
  // make 141. A longer definition name is cut by `snprintf`.
  char title[160];  // the item's text (at most 127 characters) and the index
  for (u32 i = 0; i < car.PartCount(); ++i) {
    CarPart* p = car.PartAt(i);
    // Skipped slots still use up their index, so with slot 1 removed the titles run [0], [2]. The
    // number is therefore the one `PartAt` takes, and it also tells apart parts with the same
    // name.
    if (!p || p->IsRemoved()) continue;
    char item[128] = "";
    // The item text is used only if the hook exists, succeeds and writes something; otherwise the
    // definition's name becomes the title.
    const bool named = Hooks().partTitle && Hooks().partTitle(*p, item, sizeof(item)) && item[0];
    std::snprintf(title, sizeof(title), "%s [%u]", named ? item : DefName(*p), i);
    if (!MinorNode(table, title, false)) continue;
    table.Int("id", static_cast<i64>(p->Handle()));
    table.Text("def", DefName(*p));
    HealthRows(table, *p);
    ProtectionNode(table, *p);
    if (Hooks().ammunitionRows) Hooks().ammunitionRows(table, *p);
    if (p->perk.def) table.Text("perk", NameTable::GetText(p->perk.def->name));
    if (Hooks().partRows) Hooks().partRows(table, *p, now);
    InnatePerkDefinition def;
    InnatePerkRecord record;
    // This overload sees only the part's perk state; the car's speed and power bonuses are added
    // only in the cabin's record.
    InnatePerkRecordOf(p->perk, def, record);
    PerkPanels(table, *p, record, now);
    ThresholdSpeedNode(table, car, p->m_useThresholdSpeedMul, false);
    table.EndNode();
  }
  table.EndNode();
}

void CarDebugInfoWnd::AurasGroup(DebugTable& table, const Car& car, f64 now) {
  const AuraHolderComponent* holder = AuraHolderComponent::Get(&car);
  if (!holder || !table.Node("auras", true)) return;
  if (MinorNode(table, "hold auras", true)) {
    // The holder keeps handles, not pointers, so an aura that no longer resolves is silently left
    // out.
    for (EntityHandle h : holder->attachedAuras)
      if (const EngineEntity* aura = EntityIdTable::Get(h)) table.Text("aura", DefName(*aura));
    table.EndNode();
  }
  if (MinorNode(table, "applied auras", true)) {
    for (EntityHandle h : holder->auras) {
      const EngineEntity* e = EntityIdTable::Get(h);
      // The class test has to precede the cast, since a handle alone does not prove that the
      // entity is an aura.
      if (!e || !e->IsA(AuraEntity::s_class)) continue;
      const AuraEntity& a = *static_cast<const AuraEntity*>(e);
      // An aura without a definition is treated as kind 0 and carries that kind's name.
      const u32 kind = a.m_auraDef ? a.m_auraDef->kind : 0;
      const char* name = kind < 42 ? SpellAuraTypeName(static_cast<SpellAuraType>(kind)) : "unk";
      if (!MinorNode(table, name, true)) continue;
      table.Text("target", AuraTargetName(a.m_targetKind));
      if (a.m_stacks >= 2) table.Int("stack", a.m_stacks);
      // The total over all stacks: 3 stacks of 0.1 show 0.3. Negative totals are shown too,
      // whereas the two further parameters appear only above 0.
      const f32 param = static_cast<f32>(a.m_stacks) * a.m_value;
      if (param != 0.0f) table.Float("param", param);
      // Only kind 12 scales its second parameter with the stacks: a value of 5 at 3 stacks shows
      // 15 there and 5 for any other kind.
      const f32 param2 = kind == 12 ? static_cast<f32>(a.m_stacks) * a.m_param2 : a.m_param2;
      if (param2 > 0.0f) table.Float("param2", param2);
      if (a.m_param3 > 0.0f) table.Float("param3", a.m_param3);
      // An aura with no positive duration gets no time rows.
      if (a.m_duration > 0.0f) {
        table.Float("time left", std::max(a.m_endTime - now, 0.0));
        table.Float("duration", a.m_duration);
      }
      table.EndNode();
    }
    table.EndNode();
  }
  table.EndNode();
}

bool CarDebugInfoWnd::CalcinationRow(DebugTable& table, const EngineEntity& entity, f64 now) {
  const CalcinationComponent* c = CalcinationComponentType::Get(&entity);
  if (!c) return false;
  const f32 d = c->target, v = c->current;
  const bool hold = c->frozen;
  // Above the default the hold of the last rise applies, below it the hold of the last fall.
  const f64 end = v > d ? c->switchTimeDown : c->switchTimeUp;
  const bool passed = now >= end;
  // Once the hold has run out, the default is shown even though the component still stores the old
  // value. With current 0.8, default 0.2 and an end at 100, time 95 shows 0.8 with a timer of 5,
  // and time 100 shows 0.2 with a timer of 0. In hold mode the value stays at 0.8 after the timer
  // reaches 0.
  const f32 shown = v != d && !hold && passed ? d : v;
  const f32 timer = v != d && (hold || !passed) ? static_cast<f32>(std::max(end - now, 0.0)) : 0.0f;
  // The limit is the float epsilon, so a value that differs from 0 only by rounding also counts as
  // 0 and draws no row.
  if (std::fabs(shown) <= 1.1920929e-7f) return false;
  table.Format(DefName(entity), "%.3f (default: %.1f, min: %.1f, max: %.1f, timer: %.2f, hold mode: %s)", shown, d,
               c->minimum, c->maximum, timer, hold ? "true" : "false");
  return true;
}

void CarDebugInfoWnd::CalcinationGroup(DebugTable& table, Car& car, f64 now) {
  if (!table.Node("calcination", true)) return;
  // The results are ignored: entities without a row are passed over, so an open group can be
  // empty.
  CalcinationRow(table, car, now);
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (const CarPart* p = car.PartAt(i); p && !p->IsRemoved()) CalcinationRow(table, *p, now);
  table.EndNode();
}
