// Tyre grip values, body torques and the barrier coefficient of running-gear parts: read from the
// part's definition, then adjusted by the car's modifier set, the part's perk and the car's caps.
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Entity/DamageInfo.h"

namespace cartyres {
// Builds a part's tyre grip, body torques and barrier coefficient from its script table. Values
// run through the same stages in order: the definition's number, the car's modifier list, then,
// for grip and torques, the perk's factor, and last the limits. The modifier stage runs only if
// the list is not empty and ModifierTarget could resolve the item. Grip presets come either from
// direct keys or from a named preset with one entry per surface, and both ways end in
// ApplyTyreModifiers.
constexpr f32 kTyreKmhToMs = 0.2777778f;

// Ties one preset field to its two names. They differ for the velocity deltas: the definition says
// "forwardGripDeltaVelocity" where the modifier list says "gripToSkidForwardDelta".
struct TyreField {
  const char* key;   // the definition key
  const char* name;  // the modifier list's name
  f32 TyreGripPreset::* field;
  bool speed;        // a km/h value
};
// Drives both the reading and the modifier pass, so a new row takes part in both at once.
constexpr TyreField kTyreFields[] = {
    {"forwardGripFriction", "forwardGripFriction", &TyreGripPreset::forwardGripFriction, false},
    {"sideGripFriction", "sideGripFriction", &TyreGripPreset::sideGripFriction, false},
    {"forwardSkidFriction", "forwardSkidFriction", &TyreGripPreset::forwardSkidFriction, false},
    {"sideSkidFriction", "sideSkidFriction", &TyreGripPreset::sideSkidFriction, false},
    {"forwardGripDeltaVelocity", "gripToSkidForwardDelta", &TyreGripPreset::gripToSkidForwardDelta, true},
    {"sideGripDeltaVelocity", "gripToSkidSideDelta", &TyreGripPreset::gripToSkidSideDelta, true},
    {"forwardSkidDeltaVelocity", "skidToGripForwardDelta", &TyreGripPreset::skidToGripForwardDelta, true},
    {"sideSkidDeltaVelocity", "skidToGripSideDelta", &TyreGripPreset::skidToGripSideDelta, true},
};
// The order is the index order of BodyTorques. The same strings serve as definition keys and as
// modifier names.
constexpr const char* kTorqueKeys[6] = {"roll_torque",       "pitch_torque",   "yaw_torque",
                                        "forward_force_mul", "side_force_mul", "up_force_mul"};

// Gives 0 for an empty item, an unset hook or a hook that reports failure, so callers can pass the
// result straight to ModifierFactor.
f32 PerkNumber(const DamageItems::ItemRef& item, const char* key) {
  f32 v = 0.0f;
  if (item.Empty() || !CarItems().perkNumber || !CarItems().perkNumber(item, key, &v)) return 0.0f;
  return v;
}
}  // namespace cartyres

using namespace cartyres;

// The movement type is filled in any case, but the item fields count only when known comes back
// true. Callers must test it before applying modifiers.
CarModifierTarget Car::ModifierTarget(const DamageItems::ItemRef& item, bool* known) const {
  CarModifierTarget t;
  t.movementType = GetMovementType();
  *known = !item.Empty() && CarItems().itemDefinition && CarItems().itemDefinition(item, &t.itemDef, &t.itemSubtype);
  return t;
}

TyreGripPreset Car::ReadTyreGripPreset(const ScriptTable& table, const DamageItems::ItemRef& item) const {
  TyreGripPreset p = DefaultTyreGripPreset();
  // A key the table lacks gives 0, not the default.
  for (const TyreField& f : kTyreFields) {
    // Starts from 0 for each key, so a missing one cannot inherit the previous field's number.
    f32 v = 0.0f;
    if (table.IsTable()) table.GetFloat(f.key, v);
    // Speeds are stored in m/s: 18 km/h becomes about 5, while a friction of 18 stays 18.
    p.*f.field = f.speed ? v * kTyreKmhToMs : v;
  }
  ApplyTyreModifiers(p, item);
  return p;
}

// Fills out with defaults before anything can fail, so the caller gets one entry per surface even
// without a usable preset name. Surfaces the preset does not list keep the plain default.
void Car::LoadTyreBehaviourPresets(const ScriptTable& table, const DamageItems::ItemRef& item, Vector<TyreGripPreset>& out) const {
  const TyreBehaviourTables& tables = TyreBehaviourTables::Global();
  // One preset per surface type; before the surface table is loaded one preset serves every surface.
  const u32 count = tables.surfaces.Empty() ? 1u : tables.surfaces.Size();
  out.Clear();
  for (u32 i = 0; i < count; ++i) out.PushBack(DefaultTyreGripPreset());
  const char* name = nullptr;
  if (!table.IsTable() || !table.GetString("tires_behaviour_preset", name) || !name) return;
  const TyreBehaviourTables::FrictionPreset* preset = *name ? tables.FindPreset(StringView(name)) : nullptr;
  if (!preset) {
    CORE_LOG(LOG_ERROR, "Cannot find tires_behavior_preset '%s'! Entity def name: '%s'.", name,
             item.Empty() ? "" : NameTable::GetText(item.name));
    return;
  }
  for (const TyreBehaviourTables::SurfacePair& pair : preset->pairs) {
    const i32 i = tables.SurfaceIndex(pair.surface);
    // Skips a surface the table does not know, or one past the end when out holds just the single
    // fallback entry.
    if (i < 0 || static_cast<u32>(i) >= out.Size()) continue;
    // An unknown behaviour leaves the default in place, and the modifiers below still apply to it.
    if (const TyreBehaviourTables::Behaviour* b = tables.FindBehaviour(pair.behaviour)) out[static_cast<u32>(i)] = b->values;
    ApplyTyreModifiers(out[static_cast<u32>(i)], item);
  }
}

// The caps come last so that neither modifiers nor perks can lift a delta above them. The side
// skid-to-grip delta has neither perk nor cap here.
void Car::ApplyTyreModifiers(TyreGripPreset& p, const DamageItems::ItemRef& item) const {
  // FLT_MAX means no cap: a key missing from the car's definition leaves the later std::min
  // without effect.
  f32 caps[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
  if (m_def && m_def->scriptTable && m_def->scriptTable->IsTable()) {
    m_def->scriptTable->GetFloat("gripToSkidForwardDelta_max", caps[0]);
    m_def->scriptTable->GetFloat("gripToSkidSideDelta_max", caps[1]);
    m_def->scriptTable->GetFloat("skidToGripForwardDelta_max", caps[2]);
  }
  bool known = false;
  const CarModifierTarget target = ModifierTarget(item, &known);
  if (!m_modifiers.Empty() && known)
    for (const TyreField& f : kTyreFields) m_modifiers.Apply(p.*f.field, StringView(f.name), target);
  p.gripToSkidForwardDelta *= ModifierFactor(PerkNumber(item, "gripToSkidForwardDelta_mul"));
  p.gripToSkidSideDelta *= ModifierFactor(PerkNumber(item, "gripToSkidSideDelta_mul"));
  p.skidToGripForwardDelta *= ModifierFactor(PerkNumber(item, "skidToGripForwardDelta_mul"));
  p.gripToSkidForwardDelta = std::min(p.gripToSkidForwardDelta, caps[0]);
  p.gripToSkidSideDelta = std::min(p.gripToSkidSideDelta, caps[1]);
  p.skidToGripForwardDelta = std::min(p.skidToGripForwardDelta, caps[2]);
}

BodyTorques Car::ReadBodyTorques(const ScriptTable& table, const DamageItems::ItemRef& item) const {
  // A key the table lacks gives 0, the force multipliers too.
  BodyTorques t;
  for (u32 i = 0; i < 6; ++i) t[i] = 0.0f;
  if (table.IsTable())
    for (u32 i = 0; i < 6; ++i) table.GetFloat(kTorqueKeys[i], t[i]);
  ApplyBodyTorqueModifiers(t, item);
  return t;
}

// One perk number, "traction_mul", scales the three torques and the three force multipliers alike.
void Car::ApplyBodyTorqueModifiers(BodyTorques& t, const DamageItems::ItemRef& item) const {
  bool known = false;
  const CarModifierTarget target = ModifierTarget(item, &known);
  if (!m_modifiers.Empty() && known)
    for (u32 i = 0; i < 6; ++i) m_modifiers.Apply(t[i], StringView(kTorqueKeys[i]), target);
  const f32 factor = ModifierFactor(PerkNumber(item, "traction_mul"));
  for (u32 i = 0; i < 6; ++i) {
    f32& v = t[i];
    const f32 scaled = v * factor;
    // Keeps an overflow finite with its sign: 1e38 times 10 becomes FLT_MAX, and -1e38 times 10
    // becomes -FLT_MAX.
    v = std::isinf(scaled) ? (scaled > 0.0f ? FLT_MAX : -FLT_MAX) : std::min(scaled, FLT_MAX);
  }
}

f32 Car::GetBarrierNonlinearityCoef(const ScriptTable& table, const DamageItems::ItemRef& item) const {
  // A missing key means 1 here, unlike the grip and torque readers, where it means 0.
  f32 v = 1.0f;
  if (table.IsTable()) table.GetFloat("barrier_nonlinearity_coef", v);
  bool known = false;
  const CarModifierTarget target = ModifierTarget(item, &known);
  if (!m_modifiers.Empty() && known) m_modifiers.Apply(v, StringView("barrier_nonlinearity_coef"), target);
  return v;
}

// Applies the modifier list alone, without perks or caps. An empty list returns early and saves
// the item lookup.
f32 Car::ModifiedValue(f32 value, const char* key, const DamageItems::ItemRef& item) const {
  if (m_modifiers.Empty()) return value;
  bool known = false;
  const CarModifierTarget target = ModifierTarget(item, &known);
  if (known) m_modifiers.Apply(value, StringView(key), target);
  return value;
}

// The same factor ApplyBodyTorqueModifiers uses, for callers that need it apart from the torques.
f32 Car::PerkTractionFactor(const DamageItems::ItemRef& item) const { return ModifierFactor(PerkNumber(item, "traction_mul")); }
