// The spell definitions document over arbitrary bytes.
//
// Input: an XML text loaded as "gamedata/spell/spell.xml" into the spell table.
// Invariants: no crash or hang; at most 4095 records, each at its own index and found again by its
// name; every float finite, the period at least 0.06, at least one stack, at most 48 targets, no aura
// target rule that names one explicit car or a position, enumerations inside their ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "FuzzXml.h"
#include "Game/Skills/SpellDefs.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  SpellDefTable& table = SpellDefTable::Get();
  table.Load(doc);
  Require(table.IsLoaded() && table.Size() <= kMaxSpellDefs);
  for (u32 i = 0; i < table.Size(); ++i) {
    const SpellDef* d = table.GetByIndex(i);
    Require(d && d->index == i);
    if (d->name.View().len > 0) {
      const SpellDef* found = table.FindByName(d->name.View());
      Require(found && found->name.View() == d->name.View() && table.FindByKey(d->name) == found);
    }
    const SpellAuraDef& a = d->aura;
    const f32 values[] = {d->target_range, d->influence_param, a.aura_range, a.aura_param, a.aura_param2,
                          a.aura_param3,   a.period,           a.duration,   a.aura_diminish_time,
                          a.velocity_base, a.velocity_time,    a.velocity_mass, a.fading_power, a.max_mass};
    for (f32 v : values) Require(std::isfinite(v));
    Require(a.period >= 0.06f && a.max_stack >= 1 && a.max_targets_count <= MAX_SPELL_TARGETS);
    Require(static_cast<i32>(d->target) >= 0 && static_cast<i32>(d->target) < kSpellAuraTargetCount);
    Require(static_cast<i32>(d->influenceType) >= 0 && static_cast<i32>(d->influenceType) < kSpellInfluenceCount);
    Require(static_cast<u32>(a.auraType) < kSpellAuraTypeCount);
    const SpellAuraTarget t = a.aura_target;
    Require(t != SpellAuraTarget::TARGET_CAR && t != SpellAuraTarget::TARGET_ALLY_CAR &&
            t != SpellAuraTarget::TARGET_ENEMY_CAR && t != SpellAuraTarget::TARGET_POSITION);
  }
  table.Clear();
  return 0;
}
