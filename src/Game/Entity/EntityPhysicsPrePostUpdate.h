// Entities that need work right before and right after each fixed physics step (angular speed caps,
// mine spin drives, rope coils): an entity joins with `Add` once it has a body and leaves with
// `Remove` when the body goes (the entity's deletion also drops its record). The world's
// `EntityPhysicsPrePostUpdateSystem` calls `BaseEntity::OnPrePhysicsUpdate` of every listed
// `BaseEntity` before the step and `BaseEntity::OnPostPhysicsUpdate` after it.
//
// The listed entities are taken by handle before any is called, so an entity's update may add or
// remove records (a mine that goes off during the step) without disturbing the pass; an entity gone
// meanwhile is passed over. Main thread only (the thread that steps the physics world).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/ComponentStorages.h"

struct EntityPhysicsPrePostUpdateComponent {
  EngineEntity* entity = nullptr;

  // Lists the entity (nothing when it is listed already or the kind has no storage in its world).
  static void Add(EngineEntity* entity);
  static void Remove(EngineEntity* entity);
  static bool IsListed(const EngineEntity* entity);
  // Room in the world's list for `more` entities beside those listed now (in whole chunks, at least
  // twice the room it had when it grows), so that a new high up to there takes no block; nothing when
  // the kind has no storage in the world.
  static void KeepRoomFor(EntityWorld& world, u32 more);
  // The world's list's room (0 without a storage).
  static u32 Room(EntityWorld& world);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
// Dense, 128 records a chunk (the dump's page is 128 records), not replicated.
using EntityPhysicsPrePostUpdateComponentType =
    ComponentType<EntityPhysicsPrePostUpdateComponent, ComponentStorageKind::Inline, 128>;

class EntityPhysicsPrePostUpdateSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  // Stage 1 for the pass before the step, stage 2 for the one after it.
  EntityPhysicsPrePostUpdateSystem();
  void Initialize(EntityWorld& world) override { m_world = &world; }
  void Shutdown(EntityWorld&) override { m_world = nullptr; }
  void Update(const WorldSystemContext&) override {}
  void PrePhysics(f32 dt, u32 step, u32 threads) override;
  void PostPhysics(f32 dt, u32 step, u32 threads) override;

 private:
  // The listed owners, by handle, in slot order; the list keeps room for as many entities as the id
  // table has slots, so that steps after warm-up allocate nothing.
  void Collect();
  EntityWorld* m_world = nullptr;
  Vector<EntityHandle> m_owners;
};
