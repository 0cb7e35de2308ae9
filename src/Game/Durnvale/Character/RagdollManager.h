// The ragdolls of dead characters in one world, and the ragdoll entity class a character's "ragdoll"
// definition must name, with the bodies of its bones. The manager keeps two lists of bounded size (the first for
// ragdolls it may evict, the second for those it keeps) and evicts the oldest of the first when room is needed; an
// evicted ragdoll goes through the removal callback it was registered with. Owned by the world's
// characters' update system. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/Ragdoll.h"
#include "Game/Entity/BaseEntity.h"

class RagdollEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  RagdollEntity();
  ~RagdollEntity() override;
  void ReleasePhysics() override;
  // Every body (the bone bodies and the main one) takes the collision group.
  void SetCollisionGroup(i32 group);
  i32 CollisionGroup() const { return m_bodies.collisionGroup; }
  // The bodies of its bones from its model's collision data, each where its bone stands in the
  // current pose, joined as the data says, simulating from then on; mass, damping and material from
  // the definition's "physics" table. False (no bodies) without collision data, a physics world or a
  // definition, or when the data is refused (logged); true when they stand already.
  bool BuildBoneBodies();

  // The bodies of its bones, root first (none until its physics is built from its model's collision
  // data); owned.
  RagdollPhysics m_bodies;
};

class RagdollManager {
 public:
  using RemoveCallback = void (*)(EngineEntity* ragdoll);
  struct Record {
    EntityHandle ragdoll = kNoEntityHandle;
    RemoveCallback remove = nullptr;
  };

  // Capacities of the evictable and the kept list.
  void SetCapacity(u32 evictable, u32 kept) {
    m_capacity[0] = evictable;
    m_capacity[1] = kept;
  }
  u32 Capacity(u32 list) const { return m_capacity[list]; }
  // Live records of a list (records whose ragdoll is gone are dropped first).
  u32 Count(u32 list);
  // Whether a new ragdoll fits: room in either list, or one of the first could be evicted.
  bool HasRoom();
  // Evicts the oldest ragdoll of the first list through its callback; false when there is none.
  bool TryEvict();
  // Into the first list while it has room, else the second; false (nothing kept) when both are full.
  bool Register(EngineEntity* ragdoll, RemoveCallback remove);
  // Removes every ragdoll still there (without the callbacks) and empties both lists.
  void RemoveAll();

 private:
  void Prune();
  Vector<Record> m_lists[2];
  u32 m_capacity[2] = {16, 0};
};
