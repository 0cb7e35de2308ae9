// A part leaving the car: the weld split, the bookkeeping of the parts that go with it, and the hook
// that makes a part's death take it off its car.
#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/CarPartDeath.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Car/Services/CarStructure.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"

namespace carstructure {
// A neutral set: nothing counted, no repair block, no weapon known.
class NeutralStructureServices final : public CarStructureServices {};
CarStructureServices* s_services = nullptr;

// A removal asked for while one runs on the same car (a listener of the first, say): it runs when the
// first has finished, with its own copy of the damage.
struct PendingRemoval {
  EntityHandle car = kNoEntityHandle;
  EntityHandle part = kNoEntityHandle;
  bool hasDamage = false;
  bool removeAll = false;
  DamageInfo damage;
};
Vector<PendingRemoval>& QueuedPartRemovals() {
  static Vector<PendingRemoval> pending;
  return pending;
}
// The cars whose removal runs now. Its room is inline: the first removal of a battle takes no block,
// and a chain of death blows, each taking parts off another car, stays within it.
using RunningRemovals = InlineVector<EntityHandle, DeathBlowStack::kMaxDepth + 1>;
RunningRemovals& RunningPartRemovals() {
  static RunningRemovals running;
  return running;
}
u32 RunningRemovalRoom() { return RunningPartRemovals().Capacity(); }
bool IsRunning(EntityHandle car) {
  for (EntityHandle h : RunningPartRemovals())
    if (h == car) return true;
  return false;
}

bool RulesExist() { return Gameplay().rulesExist && Gameplay().rulesExist(); }
bool IsLive(const EngineEntity* e) { return e && !e->IsRemoved(); }

// The car's root visitor for the weld flood: the car's node is the root, every other listed part is
// marked unconnected. The part that leaves is not marked and its flag set, so the flood cannot pass
// through it; a destroyed part kept in place is marked like the others, so that what hangs on it stays
// reachable.
void FloodCarWelds(Car& car, CarPart* part) {
  if (part && !part->keepInPlace)
    if (WeldGraphComponent* node = WeldGraphComponentType::Get(part)) node->connected = 1;
  WeldGraph::FloodConnected([&](auto&& mark) {
    if (WeldGraphComponent* own = WeldGraphComponentType::Get(&car)) mark(*own, true);
    for (u32 i = 0; i < car.PartCount(); ++i) {
      CarPart* p = car.PartAt(i);
      if (!p || (p == part && !p->keepInPlace)) continue;
      if (WeldGraphComponent* node = WeldGraphComponentType::Get(p)) mark(*node, false);
    }
  });
}

void DealtDamageListener(EngineEntity* damaged, const DamageInfo& record, f32 damage) {
  // A part's perk takes its share first and passes the event on to its car.
  EngineEntity* dealer = DamageDealer(record);
  if (CarPart* part = AsCarPart(dealer); part && part->FindParentCar())
    part->OnPerkDamageDealt(damaged, record, damage);
  else if (Car* car = GetOwnerCar(dealer))
    car->OnCarDealtDamage(damaged, record, damage);
}
void KillListener(EngineEntity* victim, const DamageInfo& record, f32) {
  CarPart* part = AsCarPart(DamageDealer(record));
  if (!part) return;
  part->OnPerkKill(victim);
  // A destroyed car (not a part) is told to every part of the killer's car.
  Car* car = AsCar(victim) ? part->FindParentCar() : nullptr;
  if (!car || car == victim) return;
  for (u32 i = 0; i < car->PartCount(); ++i)
    if (CarPart* p = car->PartAt(i)) p->OnOwnerCarKill(1, part);
}
// The entity reports what it deals and kills (once: a listener already there is replaced).
void ListenToDealtDamage(EngineEntity* entity) {
  DamageFeedbackComponent* feedback = entity ? DamageFeedbackComponentType::GetOrAdd(entity) : nullptr;
  if (!feedback) return;
  feedback->damageDealtListeners.Remove(&DealtDamageListener);
  feedback->damageDealtListeners.Add(&DealtDamageListener);
  feedback->killListeners.Remove(&KillListener);
  feedback->killListeners.Add(&KillListener);
}

// A leaving part drops out of the graph and keeps no welds of its own.
void UnlinkLeavingPart(WeldGraphComponent& node) {
  node.Unlink();
  node.parents.Clear();
  node.children.Clear();
  node.joints.Clear();
}
}  // namespace carstructure

using namespace carstructure;

CarStructureServices& CarStructureServices::Get() {
  static NeutralStructureServices neutral;
  return s_services ? *s_services : neutral;
}
void CarStructureServices::Set(CarStructureServices* services) { s_services = services; }

i32 Car::RemovePart(EngineEntity* entity, const DamageInfo* damage, bool removeAll) {
  CarPart* part = AsCarPart(entity);
  if (!part || !HasPart(part)) {
    CORE_LOG(LOG_ERROR, "Car %u: a removal names an entity that is not one of its parts", static_cast<u32>(Handle()));
    return -1;
  }
  if (IsRunning(Handle())) {
    // Listeners of a running removal are script: their removal waits for the first to end.
    PendingRemoval& p = QueuedPartRemovals().EmplaceBack();
    p.car = Handle();
    p.part = part->Handle();
    p.hasDamage = damage != nullptr;
    p.removeAll = removeAll;
    if (damage) p.damage = *damage;
    return -1;
  }
  CarStructureServices& services = CarStructureServices::Get();
  CarDeathServices& deathServices = CarDeathServices::Get();
  RunningPartRemovals().PushBack(Handle());
  const bool repairBlock = m_netBattle.repairActive || services.RepairBlockActive(*this);

  // 2. Which nodes the car still reaches.
  FloodCarWelds(*this, part);
  // 3. The leaving parts, in list order.
  InlineVector<CarPart*, 64> removed;
  bool listChanged = false;
  for (u32 i = 0; i < m_parts.Size();) {
    CarPart* p = AsCarPart(EntityIdTable::Get(m_parts[i]));
    WeldGraphComponent* node = p ? WeldGraphComponentType::Get(p) : nullptr;
    const bool leaves = p && ((node && !node->connected) || p == part);
    if (!leaves) {
      ++i;
      continue;
    }
    p->beingRemoved = true;
    removed.PushBack(p);
    if (node) {
      if (p == part && p->keepInPlace) {
        node->connected = 1;
        ++i;
        continue;
      }
      if (repairBlock && !(p == part && services.IsWeapon(*p))) {
        // The part stays linked so that the repair can put it back.
        node->connected = 1;
      } else {
        UnlinkLeavingPart(*node);
      }
    }
    for (u32 j = i + 1; j < m_parts.Size(); ++j) m_parts[j - 1] = m_parts[j];
    m_parts.PopBack();
    listChanged = true;
  }
  RunningPartRemovals().PopBack();
  CORE_CHECK(!removed.Empty());

  // 5. A destroyed part: scoring, listeners, perks, then the detach presentation.
  if (damage) {
    if (!m_wreck) {
      services.CountDestroyedPart(*this, *damage, *part);
      if (RulesExist()) deathServices.RulesPartsDetached(*this, *damage, part, removed.begin(), removed.Size());
      EngineEntity* source = damage->inflictor ? damage->inflictor : EntityIdTable::Get(damage->attackerHandle);
      if (CarPart* sourcePart = AsCarPart(source)) {
        Car* attacker = GetOwnerCar(sourcePart);
        if (attacker && IsLive(attacker) && !attacker->m_wreck)
          services.PartsShotOff(*attacker, removed.Size(), *sourcePart);
      }
      services.CarPerkPartLoss(*this, *damage);
      for (u32 i = 0; i < m_parts.Size(); ++i)
        if (CarPart* p = PartAt(i); IsLive(p) && !p->beingRemoved) services.PartPerkPartLoss(*p, *damage);
    }
    // The destroyed part's death spells, then its death blow (which may destroy further parts; their
    // removals on this car queue behind this one).
    if (!IsReplica()) {
      part->OnDestroyed(*damage);
      part->EmitDeathBlow(*this, *damage);
    }
    DetachRecord record;
    record.present = true;
    EngineEntity* killer = EntityIdTable::Get(damage->attackerHandle);
    if (!killer) killer = damage->inflictor;
    const i32 slot = killer && Gameplay().controllingPlayer ? Gameplay().controllingPlayer(GetOwnerCar(killer) ? GetOwnerCar(killer) : killer) : -1;
    record.value = static_cast<u32>(slot);
    DetachParts(part, damage->Has(1u << 4), removed.begin(), removed.Size(), m_detachPartsMaterial, 1, record);
  } else if (RulesExist()) {
    // 6. Taken off: the items' time of use for a human player.
    const i32 slot = Gameplay().controllingPlayer ? Gameplay().controllingPlayer(this) : -1;
    if (slot >= 0 && !IsBotSlot(slot)) {
      const f64 now = g_FrameTimer.gameTime;
      for (CarPart* p : removed) services.CreditItemUsage(*this, *p, std::max(now - p->attachTime, 0.0));
    }
  }
  // 7. The structure rebuild of the car (once per frame however many parts left).
  if (listChanged) {
    m_partChangePending = true;
    m_paramsDirty = true;
  }
  RegisterCarForUpdate(this);
  // 8, 9. The parts' own reactions.
  for (CarPart* p : removed) services.PartDetached(*p, damage);
  if (damage && !m_wreck) services.RootPartDestroyed(*part, *this, *damage);
  // 10. Out of the world, unless kept as a wreck or kept for the repair.
  for (CarPart* p : removed) {
    if (p == part && p->keepInPlace) {
      p->destroyedInPlace = true;
      p->beingRemoved = false;
      p->RequestNetSync(1);
    } else if (!repairBlock || services.IsWeapon(*p) || removeAll) {
      if (!p->IsRemoved()) p->Remove();
    } else {
      p->beingRemoved = false;
    }
  }
  i32 result = -1;
  if (NetworkId() != kNoNetworkId) {
    RequestNetSync(1);
    result = 0;
  }
  // Removals that listeners asked for meanwhile.
  Vector<PendingRemoval>& pending = QueuedPartRemovals();
  for (u32 i = 0; i < pending.Size(); ++i) {
    if (pending[i].car != Handle()) continue;
    const PendingRemoval next = pending[i];
    for (u32 j = i + 1; j < pending.Size(); ++j) pending[j - 1] = pending[j];
    pending.PopBack();
    if (EngineEntity* p = EntityIdTable::Get(next.part); p && HasPart(p))
      RemovePart(p, next.hasDamage ? &next.damage : nullptr, next.removeAll);
    i = static_cast<u32>(-1);  // the nested call may have changed the list
  }
  return result;
}

// A part welded on: its time of attachment, a weld to the car when it has none of its own, and its
// death taking it off the car on the authoritative side.
void Car::OnPartWelded(CarPart& part) {
  part.attachTime = g_FrameTimer.gameTime;
  part.beingRemoved = false;
  part.destroyedInPlace = false;
  // The design keeps every part the car was built with, for the repair to put back.
  if (std::find(m_repair.designParts.begin(), m_repair.designParts.end(), part.Handle()) == m_repair.designParts.end())
    m_repair.designParts.PushBack(part.Handle());
  WeldGraphComponent* node = WeldGraphComponentType::Get(&part);
  if (!node || node->parents.Empty()) WeldEntities(this, &part);
  if (IsReplica()) return;
  // What the car and the part deal, and the kills they make, reach their perks from the weld on, so
  // a car that never loses a part hears them as well; the records are made while the car is built.
  ListenToDealtDamage(this);
  ListenToDealtDamage(&part);
  if (HealthComponent* health = HealthComponentType::Get(&part)) {
    health->diedListeners.Remove(Handle());
    health->diedListeners.Add(Handle(), [](EngineEntity* listener, EngineEntity* dead, const DamageInfo& request, f32) {
      Car* car = AsCar(listener);
      if (car && !car->IsReplica() && dead && car->HasPart(dead)) car->RemovePart(dead, &request, false);
    });
  }
}
