/*
 * Averages the damage share of a car's working absorber parts, looking each part up by handle and
 * asking the gameplay hook for its perk.
 */
#include "Game/Entity/DamageAbsorption.h"

#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/GameplayHooks.h"

u32 DamageAbsorptionComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DamageAbsorptionComponent::s_kind = DamageAbsorptionComponentType::Describe("DamageAbsorptionComponent");

DamageAbsorptionComponent* DamageAbsorptionComponent::Get(const EngineEntity* entity) {
  return DamageAbsorptionComponentType::Get(entity);
}
DamageAbsorptionComponent* DamageAbsorptionComponent::GetOrAdd(EngineEntity* entity) {
  return DamageAbsorptionComponentType::GetOrAdd(entity);
}

// Gone, dead or removed parts and depleted perks that stop working count neither in the sum nor in
// the divisor: shares 0.2 and 0.4 beside a stopped one give count 2, share 0.3. A zero sum returns
// count 0 as well.
AbsorptionShare DamageAbsorptionComponent::GetAbsorption() const {
  u32 count = 0;
  f32 sum = 0.0f;
  for (EntityHandle h : absorbers) {
    EngineEntity* part = EntityIdTable::Get(h);
    if (!part || (part->m_stateFlags & (ENTITY_DEAD | ENTITY_REMOVED))) continue;
    AbsorberPerk perk;
    if (!Gameplay().absorberPerk || !Gameplay().absorberPerk(part, &perk)) continue;
    if (perk.kind != kAbsorbingPerkKind) continue;
    if (perk.depleted && perk.stopsWhileDepleted) continue;
    ++count;
    sum += perk.share;
  }
  if (sum != 0.0f) return AbsorptionShare{count, sum / static_cast<f32>(count)};
  return AbsorptionShare{};
}
