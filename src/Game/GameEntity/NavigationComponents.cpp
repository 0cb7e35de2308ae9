/*
 * Ties the four navigation component types to their stores and to a table of function pointers
 * that navigation installs. Registration hands ObstacleFromBody to BaseEntity; that function marks
 * fixed bodies and adds obstacle records to entities flagged as obstacles. Static obstacle and
 * road block records report back through the hook table, and each caller tests the one pointer it
 * needs before calling it. Door records are only read, by the overlap query.
 */
#include "Game/GameEntity/NavigationComponents.h"

#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/GameEntitySpawn.h"

u32 DynamicObstacleComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DynamicObstacleComponent::s_kind = DynamicObstacleComponentType::Describe("DynamicObstacleComponent");
u32 StaticObstacleComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind StaticObstacleComponent::s_kind = StaticObstacleComponentType::Describe("StaticObstacleComponent");
u32 RoadBlockComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind RoadBlockComponent::s_kind = RoadBlockComponentType::Describe("RoadBlockComponent");
u32 NavDoorComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind NavDoorComponent::s_kind = NavDoorComponentType::Describe("NavDoorComponent");

namespace {
const NavigationHooks s_noHooks;
// Never null: Install(nullptr) goes back to the empty table, so Get can dereference it unchecked.
// The pointer is kept, not a copy, so an installed table must outlive its use.
const NavigationHooks* s_hooks = &s_noHooks;
}  // namespace

void NavigationHooks::Install(const NavigationHooks* hooks) { s_hooks = hooks ? hooks : &s_noHooks; }
const NavigationHooks& NavigationHooks::Get() { return *s_hooks; }

void StaticObstacleComponent::Attached() {
  if (NavigationHooks::Get().staticObstacleAdded) NavigationHooks::Get().staticObstacleAdded(entity);
}

void StaticObstacleComponent::Cleanup() {
  if (NavigationHooks::Get().staticObstacleGone) NavigationHooks::Get().staticObstacleGone(entity);
}

void RoadBlockComponent::Cleanup() { RefreshOverlaps(*this); }

void RoadBlockComponent::RefreshOverlaps(const RoadBlockComponent& record) {
  if (record.roadBlock == -1 || !NavigationHooks::Get().setRoadBlockShared) return;
  // Cleared first, then set again if another entity's record names the same block. With entities A
  // and B both on block 5, a call for A sends false, then true; with A alone it sends just false.
  NavigationHooks::Get().setRoadBlockShared(record.roadBlock, false);
  const auto* storage = RoadBlockComponentType::StorageOf(record.entity);
  if (!storage) return;
  for (const RoadBlockComponent& other : storage->Records()) {
    // Skipping the record's own entity gives the same answer whether or not the record is still in
    // the store.
    if (other.entity != record.entity && other.roadBlock == record.roadBlock) {
      NavigationHooks::Get().setRoadBlockShared(record.roadBlock, true);
      return;
    }
  }
}

bool NavDoorQuery::AnyOverlap(const EntityWorld& world, const Aabb& box) {
  // The type id selects the store, so it must not be used before registration has assigned it.
  if (NavDoorComponent::s_typeId == ComponentKind::kUnregistered) return false;
  const auto* storage = static_cast<const NavDoorComponentType::Storage*>(world.Storage(NavDoorComponent::s_typeId));
  if (!storage) return false;
  // The box is already in world axes; the identity matrix only gives it the oriented form that the
  // test against turned and scaled doors needs.
  const OrientedBox query = OrientedBox::FromAabbAndMatrix(box, Matrix4::Identity());
  for (const NavDoorComponent& door : storage->Records()) {
    const EngineEntity& e = *door.entity;
    const Aabb local{e.m_localBoundsMin, e.m_localBoundsMax};
    if (OrientedBox::Intersects(query, OrientedBox::FromAabbAndMatrix(local, e.GetTransform().ToMatrixWithScale())))
      return true;
  }
  return false;
}

namespace {
constexpr u32 kStaticObstacleBodyFlag = 0x100u;
u32 s_obstacleBodies[2] = {0, 0};  // moving, fixed

// An entity whose definition says "obstacle": a fixed body is marked (0x100, the mesh reads those
// bodies' boxes) and announced to the mesh; a moving one is something the bots steer round, by its
// bounds with a quarter metre to spare.
void ObstacleFromBody(BaseEntity& entity, RigidObject& body, bool staticBody) {
  if (!(entity.m_sceneFlags & kEntitySceneObstacle)) return;
  if (staticBody) {
    // The mark and the count do not depend on a store; only the component below does.
    body.secondaryFlags |= kStaticObstacleBodyFlag;
    ++s_obstacleBodies[1];
    if (StaticObstacleComponentType::StorageOf(&entity)) StaticObstacleComponentType::GetOrAdd(&entity);
    return;
  }
  // Without a store a moving body is neither recorded nor counted.
  if (!DynamicObstacleComponentType::StorageOf(&entity)) return;
  DynamicObstacleComponent* obstacle = DynamicObstacleComponentType::GetOrAdd(&entity);
  const Vec3 grow(0.25f, 0.25f, 0.25f);
  // A local box from -1 to 1 on an axis becomes -1.25 to 1.25. The box is computed when the hook
  // runs, from the bounds at that moment.
  obstacle->boxMin = entity.LocalBoundsMin() - grow;
  obstacle->boxMax = entity.LocalBoundsMax() + grow;
  ++s_obstacleBodies[0];
}
}  // namespace

u32 ObstacleBodiesMade(bool staticBodies) { return s_obstacleBodies[staticBodies ? 1 : 0]; }

void RegisterNavigationComponentTypes() {
  BaseEntity::SetObstacleBodyHook(&ObstacleFromBody);
  DynamicObstacleComponentType::Register();
  StaticObstacleComponentType::Register();
  RoadBlockComponentType::Register();
  NavDoorComponentType::Register();
}
