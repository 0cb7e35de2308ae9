// A car's activation of its parts: the frame's activation events activate every activatable part with
// their count, each activation refreshes the perk totals of the car's skills, and an activation that
// changed something on the authoritative side counts one use of the part's item for the car's player.
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPartActivation.h"
#include "Game/Entity/GameplayHooks.h"

void Car::AddActivationEvent(u32 word) { m_activationEvents.PushBack(word); }

void Car::ProcessActivationEvents() {
  if (m_activationEvents.Empty()) return;
  // Events with bit 1 or bit 2 set do not count.
  u32 count = 0;
  for (u32 e : m_activationEvents)
    if ((e & 0x6u) == 0) ++count;
  m_activationEvents.Clear();
  CarPartActivation* activation = CarPartActivation::Get();
  if (count == 0 || !activation) return;
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* part = PartAt(i);
    if (part && !part->IsRemoved() && activation->IsActivatable(*part)) OnPartActivated(*part, 0, count);
  }
}

void Car::OnPartActivated(CarPart& part, u32 flags, u32 count) {
  CarPartActivation* activation = CarPartActivation::Get();
  if (!activation) return;
  const CarPartClass kind = activation->ClassOf(part);
  const bool perk = activation->PerkReportsActivation(part);
  if (kind == CarPartClass::Other && !perk) return;
  if (kind == CarPartClass::ActiveDecor) activation->AddUseCount(part, count);
  UpdatePartPerkTotals(part);
  const bool changed = activation->Activate(part, flags);
  if (perk) activation->NotifyPerkActivated(part);
  if (changed && !IsReplica() && Gameplay().rulesExist && Gameplay().rulesExist() && m_ownerPlayer >= 0 &&
      Gameplay().playerInUse && Gameplay().playerInUse(m_ownerPlayer))
    activation->CountItemUse(m_ownerPlayer, part);
}

void Car::ShowDecorationsOnHit(const EngineEntity* hit) {
  if (IsReplica() || IsRemoved() || IsKilled() || !IsBotWithSlot() || !hit || hit == this) return;
  CarPartActivation* activation = CarPartActivation::Get();
  if (!activation) return;
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* part = PartAt(i);
    if (!part || part->IsRemoved()) continue;
    const CarPartClass kind = activation->ClassOf(*part);
    if (kind == CarPartClass::ActiveDecor || kind == CarPartClass::FireworkDevice) OnPartActivated(*part, 0, 1);
  }
}

void Car::UpdatePartPerkTotals(CarPart& part) {
  CarPartActivation* activation = CarPartActivation::Get();
  if (!activation || activation->ClassOf(part) != CarPartClass::CarSkill) return;
  CarSkillKind kind = CarSkillKind::Other;
  bool active = false, fixed = false;
  CarSkillPerkTotals* totals = activation->SkillTotals(part, &kind, &active, &fixed);
  if (!totals || !active || kind == CarSkillKind::Other) return;
  CarSkillPerkTotals sum;
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p) continue;
    f32 v = 0.0f;
    if (activation->PerkValue(*p, 17, 0, &v)) sum.first += v;
    if (activation->PerkValue(*p, 17, 2, &v)) sum.product *= v;
    if (!fixed && activation->PerkValue(*p, 18, 0, &v)) sum.second += v;
  }
  // Totals set once stay: only neutral ones take the sums.
  if (totals->first != 0.0f || totals->product != 1.0f || totals->second != 0.0f) return;
  totals->first = sum.first;
  totals->product = sum.product > 0.0f ? sum.product : 0.0f;
  totals->second = sum.second;
}
