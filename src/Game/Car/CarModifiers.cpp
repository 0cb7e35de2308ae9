/*
 * Turns a car's named modifiers into adjusted numbers and answers lookups in the perk and tyre
 * data. A number passes through a set's Apply, which finds the list for its name, drops the
 * entries whose filters reject the target and folds the rest into one result. The item services
 * and the tyre tables are single shared instances that start empty, so lookups fail until
 * something fills them.
 */
#include "Game/Car/CarModifiers.h"

#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Entity/DamageInfo.h"

bool CarModifier::AppliesTo(const CarModifierTarget& t) const {
  // The range test comes before the shift, because shifting a 64-bit mask by a negative count or
  // by 64 or more is undefined. A target without a subtype (-1) fails every non-zero mask.
  if (subtypeMask != 0 && (t.itemSubtype < 0 || t.itemSubtype >= 64 || !((subtypeMask >> t.itemSubtype) & 1u)))
    return false;
  if (!items.Empty()) {
    bool listed = false;
    for (u32 id : items) listed = listed || id == t.itemDef;
    if (!listed) return false;
  }
  return movementMask == 0 || (t.movementType < 32 && ((movementMask >> t.movementType) & 1u));
}

const CarModifierList* CarModifierSet::Find(StringView name) const {
  for (const CarModifierList& l : m_lists)
    if (StringView(NameTable::GetText(l.name)) == name) return &l;
  return nullptr;
}

CarModifierList& CarModifierSet::Add(StringView name) {
  // Entries pushed into the returned list later do not raise the version. The reference points
  // into the vector, so another Add may invalidate it.
  ++m_version;
  m_lists.PushBack(CarModifierList{});
  m_lists.Back().name = NameTable::Intern(name);
  return m_lists.Back();
}

void CarModifierSet::Apply(f32& value, StringView name, const CarModifierTarget& target) const {
  if (target.movementType >= 3) return;
  const CarModifierList* list = Find(name);
  if (!list) return;
  f32 a = 0.0f, b = 0.0f, base = value;
  for (const CarModifier& m : list->modifiers) {
    if (!m.AppliesTo(target)) continue;
    if (m.kind == CarModifier::kFactor) {
      a += m.value;
    } else if (m.kind == CarModifier::kAdditive) {
      b += m.value;
    } else if (m.kind == CarModifier::kOverride) {
      base = m.value;
      // Order matters: +20, then override 50, then factor 1 on a value of 100 gives 2 × 50 = 100;
      // the +20 is lost.
      a = b = 0.0f;
    }
  }
  value = ApplyModifierRule(base, b, a);
}

CarItemServices& CarItems() {
  static CarItemServices s;
  return s;
}

bool DefinitionPerkNumber(const ScriptTable* def, const char* key, f32* out) {
  const char* perk = nullptr;
  if (!def || !def->IsTable() || !key || !out || !CarItems().perkNumber || !def->GetString("perk", perk) || !perk ||
      !perk[0])
    return false;
  DamageItems::ItemRef named;
  named.qualifier = NameTable::Intern(StringView(perk));
  f32 v = 0.0f;
  // The result goes through a local, so a failed lookup leaves the caller's default in place.
  if (!CarItems().perkNumber(named, key, &v) || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

TyreBehaviourTables& TyreBehaviourTables::Global() {
  static TyreBehaviourTables t;
  return t;
}

const TyreBehaviourTables::FrictionPreset* TyreBehaviourTables::FindPreset(StringView name) const {
  for (const FrictionPreset& p : presets)
    if (StringView(NameTable::GetText(p.name)) == name) return &p;
  return nullptr;
}

const TyreBehaviourTables::Behaviour* TyreBehaviourTables::FindBehaviour(u32 name) const {
  // Of two behaviours with one name the later wins, as a redefinition in the file means.
  for (u32 i = behaviours.Size(); i > 0; --i)
    if (behaviours[i - 1].name == name) return &behaviours[i - 1];
  return nullptr;
}

i32 TyreBehaviourTables::SurfaceIndex(u32 name) const {
  for (u32 i = 0; i < surfaces.Size(); ++i)
    if (surfaces[i] == name) return static_cast<i32>(i);
  return -1;
}

void TyreBehaviourTables::Clear() {
  surfaces.Clear();
  presets.Clear();
  behaviours.Clear();
}

TyreGripPreset DefaultTyreGripPreset() {
  TyreGripPreset t;
  t.forwardGripFriction = 150.0f;
  t.sideGripFriction = 150.0f;
  t.forwardSkidFriction = 150.0f;
  t.sideSkidFriction = 100.0f;
  t.gripToSkidForwardDelta = 8.0f;
  t.gripToSkidSideDelta = 20.0f;
  t.skidToGripForwardDelta = 7.0f;
  t.skidToGripSideDelta = 7.0f;
  return t;
}
