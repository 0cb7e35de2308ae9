// Small car operations: the kill record, the leviathan weapon-group masks, the concealment zones a
// car spawned, the death record that travels with a car's death, the propeller queries, climbing and
// the ground distance of a flying car.
#include <algorithm>

#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Car/Car.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

extern CVar car_leviathanWeaponGroups;

namespace carutility {
void AppendKill(Car& car, u8 kind) {
  if (car.m_recentKillCount < Car::kMaxRecentKills) car.m_recentKills[car.m_recentKillCount++] = kind;
}
}  // namespace carutility

void Car::RecordKill(EngineEntity* victim) {
  m_lastKillTime = g_FrameTimer.gameTime;
  const Car* v = victim ? AsCar(victim) : nullptr;
  if (!v) return;
  const u8 kind = static_cast<u8>(1 + 2 * (v->m_nestedCar ? 1 : 0) + 4 * (v->m_deployedBySkill ? 1 : 0));
  carutility::AppendKill(*this, kind);
  if (m_deployedBySkill)
    if (Car* owner = AsCar(EntityIdTable::Get(m_ownerCar))) carutility::AppendKill(*owner, kind);
}

namespace {
bool DisablesAimAssistByHarpoon(const EngineEntity& e) {
  bool on = false;
  if (const ScriptTable* table = e.Def() ? e.Def()->scriptTable : nullptr) table->GetBool("disable_aim_assist_by_harpoon", on);
  return on;
}
}  // namespace

bool Car::CanAimAssistTarget(const EngineEntity* entity) const {
  if (!entity || entity == this || entity->IsRemoved() || (entity->m_stateFlags & ENTITY_DEAD)) return false;
  if ((entity->m_sceneFlags & ENTITY_SCENE_HIDDEN) || (entity->m_layerMask & m_layerMask) == 0) return false;
  if (!AggroTargetComponentType::Get(entity) || IsFriendlyTo(this, entity)) return false;
  if (AreRelatedEntities(this, entity)) return false;
  if (!Gameplay().forEachRope) return true;
  struct Search {
    const Car* car;
    bool blocked;
  } search{this, false};
  Gameplay().forEachRope(
      World(),
      [](EngineEntity* first, EngineEntity* second, void* context) {
        Search& s = *static_cast<Search*>(context);
        if (AreRelatedEntities(first, s.car) && second && !second->IsRemoved() && DisablesAimAssistByHarpoon(*second))
          s.blocked = true;
        return !s.blocked;
      },
      &search);
  return !search.blocked;
}

bool Car::IsLeviathanGroupAutonomous(i32 group) const {
  return car_leviathanWeaponGroups.Int() != 0 && m_carClass == 1 && group >= 0 && group <= 7 &&
         (m_autonomousMask & (1u << group)) != 0;
}
bool Car::IsLeviathanGroupSemiAutonomous(i32 group) const {
  return car_leviathanWeaponGroups.Int() != 0 && m_carClass == 1 && group >= 0 && group <= 7 &&
         (m_semiAutonomousMask & (1u << group)) != 0;
}
void Car::SetLeviathanGroupAutonomous(i32 group, bool on) {
  if (group < 0 || group > 7) return;
  m_autonomousMask = static_cast<u8>(on ? m_autonomousMask | (1u << group) : m_autonomousMask & ~(1u << group));
  MarkNetDirty();
}
void Car::SetLeviathanGroupSemiAutonomous(i32 group, bool on) {
  if (group < 0 || group > 7) return;
  m_semiAutonomousMask = static_cast<u8>(on ? m_semiAutonomousMask | (1u << group) : m_semiAutonomousMask & ~(1u << group));
  MarkNetDirty();
}

void Car::AddConcealmentZone(EngineEntity* zone) {
  if (m_concealmentZones.Size() >= 2) {
    // Dead handles go first; with two still standing the oldest is removed.
    for (u32 i = 0; i < m_concealmentZones.Size();) {
      EngineEntity* e = EntityIdTable::Get(m_concealmentZones[i]);
      if (!e || e->IsRemoved()) {
        m_concealmentZones.EraseAt(i);
      } else {
        ++i;
      }
    }
    if (m_concealmentZones.Size() >= 2) {
      if (EngineEntity* oldest = EntityIdTable::Get(m_concealmentZones[0])) oldest->Remove();
      m_concealmentZones.EraseAt(0);
    }
  }
  m_concealmentZones.PushBack(zone ? zone->Handle() : kNoEntityHandle);
}

void WriteCarDeathRecord(BitStream& out, const CarDeathRecord& record) {
  out.WriteBool(record.present);
  if (!record.present) return;
  out.WriteCompactIndex(record.killerSlot);
  for (bool f : record.flags) out.WriteBool(f);
}

bool ReadCarDeathRecord(BitStream& in, CarDeathRecord& out) {
  in.m_allReadOk = true;
  CarDeathRecord r;
  r.present = in.ReadBool();
  if (r.present) {
    r.killerSlot = in.ReadCompactIndex();
    for (bool& f : r.flags) f = in.ReadBool();
  }
  if (!in.m_allReadOk) {
    out = CarDeathRecord{};
    return false;
  }
  out = r;
  return true;
}

// ---- propellers, climbing and the ground under a flying car ----

CarPropellerStateHooks& CarPropellerStates() {
  static CarPropellerStateHooks hooks;
  return hooks;
}

bool Car::HasPropellerControl() const {
  if (m_propellers.Empty()) return false;
  if (m_propellers.Size() >= 2) return true;
  for (u32 i = 0; i < PartCount(); ++i)
    if (const CarPart* p = PartAt(i); p && !p->IsRemoved() && p->kind == kWheelTailPropeller) return true;
  EngineEntity* e = m_propellers[0].part != kNoEntityHandle ? EntityIdTable::Get(m_propellers[0].part) : nullptr;
  return e && CarPropellerStates().flightQuery && CarPropellerStates().flightQuery(*e);
}

bool Car::IsMovingUp() const {
  return m_contacts.walkerJump && !m_verticalLegs.Empty() && m_contacts.touchingVerticalLeg > 0 && m_vehicle &&
         GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y > 0.0f;
}

void Car::UpdateGroundDistance() {
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  if (local < 0 || GetEntityPlayerIndex(this) != local || !HasActivePropeller()) return;
  const f64 now = g_FrameTimer.gameTime;
  if (m_groundDistanceTime != 0.0 && now < m_groundDistanceTime + 0.5) return;
  m_groundDistanceTime = now;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsQueryWorld query;
  query.physicsWorld = maker ? maker->World() : nullptr;
  if (!query.physicsWorld) return;
  const Vec3 from = GetTransform().TransformPoint((m_localBoundsMin + m_localBoundsMax) * 0.5f);
  TraceHit hit;
  Physics::TraceLine(hit, query, from, from - Vec3(0, 200, 0), nullptr, 0x800E, m_layerMask);
  m_groundDistance = hit.owner || hit.fraction < 1.0f ? hit.distance : -1.0f;
}

void Car::RemoveLinkedEntity() {
  if (IsReplica() || m_linkedEntity == kNoEntityHandle) return;
  EngineEntity* e = EntityIdTable::Get(m_linkedEntity);
  m_linkedEntity = kNoEntityHandle;
  if (e && !e->IsRemoved()) e->Remove();
}
