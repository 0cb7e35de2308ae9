/*
 * Answers targeting questions for weapons without keeping state of its own: each function reads
 * the entities, relationship table, services or physics world at the time of the call. A caller
 * can walk the world's targets with `Count` and `At`, narrow them with the candidate, enemy and
 * sight tests, and rank them by `TurnPathLength`. Missing tables, storage or worlds give a plain
 * result such as false, zero or null, except that sight without a service counts as seen.
 */
#include "Game/Weapons/WeaponTargeting.h"

#include <algorithm>
#include <cmath>

#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Car/Car.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace WeaponTargeting {

bool IsCandidate(const EngineEntity* e, u32 layerMask) {
  return e && e->IsA(BaseEntity::s_class) && !e->IsRemoved() &&
         (e->m_stateFlags & (ENTITY_DEAD | kEntityStateNotTargetable)) == 0 && (e->m_layerMask & layerMask) != 0;
}

// Without a relationship table nobody is an enemy. The group given is the one whose view is asked,
// and the entity's group comes second.
bool IsEnemyOfGroup(i32 group, const EngineEntity* e) {
  const RelationshipTable* rel = RelationshipTable::Get();
  return rel && e && e->IsA(BaseEntity::s_class) &&
         rel->AreGroupsEnemies(group, static_cast<const BaseEntity*>(e)->RelationshipGroup());
}

bool AreEnemies(const EngineEntity* a, const EngineEntity* b) {
  return a && a->IsA(BaseEntity::s_class) && IsEnemyOfGroup(static_cast<const BaseEntity*>(a)->RelationshipGroup(), b);
}

bool IsSeen(const Car& car, EngineEntity& target) {
  const WeaponServices& s = GetWeaponServices();
  return !s.targetSeen || s.targetSeen(car, target);
}

u32 Count(const EngineEntity& any) {
  const auto* storage = AggroTargetComponentType::StorageOf(&any);
  return storage ? storage->Count() : 0;
}

// An index past the end gives null, so a loop over an earlier `Count` must test the result if
// entities may leave meanwhile.
EngineEntity* At(const EngineEntity& any, u32 i) {
  const auto* storage = AggroTargetComponentType::StorageOf(&any);
  return storage && i < storage->Count() ? storage->EntityAt(i) : nullptr;
}

// The local centre is scaled, then rotated, then moved. Bounds from (0,0,0) to (2,2,2) at scale 3
// put it (3,3,3) from the position before rotation.
Vec3 BoundsCentre(const EngineEntity& e) {
  const Transform& t = e.GetTransform();
  const Vec3 local = (e.m_localBoundsMin + e.m_localBoundsMax) * 0.5f;
  return t.position + t.rotation.Rotate(Vec3(local.x * t.scale.x, local.y * t.scale.y, local.z * t.scale.z));
}

f32 TurnPathLength(const Vec3& origin, const Vec3& a, const Vec3& target, f32 R, f32 best) {
  const Vec3 to = target - origin;
  const f32 distance = to.Length();
  if (distance < 1e-6f) return 0.0f;
  const Vec3 o = to * (1.0f / distance);
  const f32 c = Dot(a, o);
  if (c >= 1.0f) return distance;
  const Vec3 side = Cross(Cross(o, a), a) * -1.0f;  // a x (o x a): toward the target, across the aim
  if (side.LengthSq() < 1e-20f) return distance;
  const Vec3 l = side.Normalized();
  // The centre of the turning circle lies `R` to the target's side of the aim, so the missile
  // starts on the circle, already flying along its tangent.
  const Vec3 K = origin + l * R;
  const Vec3 V = K - target;
  const f32 v2 = V.LengthSq();
  if (v2 <= R * R) return 3.4028235e38f;
  const f32 T = std::sqrt(v2 - R * R);
  // The arc could only add to the tangent, so this candidate has already lost to `best`.
  if (T > best) return T;
  const f32 v = std::sqrt(v2);
  // Rounding can push the ratios just past 1, where `acos` gives NaN. With `R` 5, aim along x and
  // the target at (10,5,0), `T` is 8.66, `alpha` 60 and `beta` 90 degrees; the 30 degree arc adds
  // 2.62, about 11.28 in all.
  const f32 alpha = std::acos(std::clamp(R / v, -1.0f, 1.0f));
  const f32 beta = std::acos(std::clamp(Dot(l, V) / v, -1.0f, 1.0f));
  // `acos` cannot tell ahead from behind; for a target behind the aim the turn runs the long way
  // round, hence the full circle less `beta`.
  return c >= 0.0f ? T + (beta - alpha) * R : T + (6.2831855f - beta - alpha) * R;
}

bool InEntityTree(const EngineEntity* e, const EngineEntity* root) {
  if (!root) return false;
  for (const EngineEntity* p = e; p; p = p->Parent())
    if (p == root) return true;
  // Second walk, upward from `root`, to catch what carries it. Siblings under a shared parent
  // match neither walk.
  for (const EngineEntity* p = root->Parent(); p; p = p->Parent())
    if (p == e) return true;
  return false;
}

void OwnerCollector::Visit(void* object, const btCollisionShape*) {
  EngineEntity* e = Physics::OwnerOfBody(static_cast<const RigidObject*>(object));
  if (!e) return;
  // One entity may own several visited bodies. Owners already in the caller's vector count as
  // seen, since it is not cleared here.
  for (EngineEntity* o : m_out)
    if (o == e) return;
  m_out.PushBack(e);
}

PhysicsQueryWorld* LevelQueries() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  return physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
}

// The shift by one keeps id 0 apart from "none": network id 4 goes out as 5. A live entity without
// a network id gives 0, and only kind 0 falls back to its stored index.
u32 WireId(const Game::EntityReference& r) {
  const EngineEntity* e = Game::ResolveEntityReference(r);
  if (e) return e->NetworkId() != kNoNetworkId ? e->NetworkId() + 1 : 0;
  return r.kind == 0 && r.index >= 0 ? static_cast<u32>(r.index) + 1 : 0;
}

bool SameRef(const Game::EntityReference& a, const Game::EntityReference& b) {
  return a.kind == b.kind && a.index == b.index && (a.kind != 0 || a.levelSerial == b.levelSerial);
}

}  // namespace WeaponTargeting
