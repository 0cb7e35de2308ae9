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

struct RenderTexture;

class RagdollEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  // A body moving slower than this (squared, linear and angular alike) has come to rest.
  static constexpr f32 kRestSpeedSq = 0.2f;
  // The debris group the bodies join when the countdown ends or the root body sleeps.
  static constexpr i32 kDebrisGroup = 6;
  RagdollEntity();
  ~RagdollEntity() override;
  // The ragdoll state starts: with collision data in its model, the bodies of its bones where the
  // current pose stands them (the death handling calls it after the pose copy; a second call builds
  // them again there); without, the definition's own body. The description is the definition that
  // the entity definition's "ragdoll" key names, else the entity definition. "become_debris" starts
  // the debris countdown ("debris_countdown" s, -1 never); the rest test waits a second.
  void InitPhysics() override;
  // The bones follow the bodies, then the rest test (the root body still awake after the first second,
  // slower than kRestSpeedSq: the physics is released and the ragdoll stays where it lies) and the
  // debris countdown.
  void Think() override;
  // The bodies drive what they hold: the body of bone 0 places the entity (its scale kept), every other
  // body its bone of the pose. Run by Think while the bodies exist.
  void FollowBodies();
  void ReleasePhysics() override;
  // Every body (the bone bodies and the main one) takes the collision group.
  void SetCollisionGroup(i32 group);
  i32 CollisionGroup() const { return m_bodies.collisionGroup; }
  // The bodies of its bones from its model's collision data, as InitPhysics describes; false (no
  // bodies) without collision data, a physics world or a definition, or when the data is refused
  // (logged).
  bool BuildBoneBodies();
  // "textures/material_fx/burning.dds", held from construction to destruction (null without a texture
  // manager): the death handling's fade look on the ragdoll's item.
  RenderTexture* BurningTexture() const { return m_burningTexture; }

  // The bodies of its bones, root first (none until its physics is built from its model's collision
  // data); owned.
  RagdollPhysics m_bodies;
  f32 m_debrisCountdown = -1.0f;  // s; below 0: never debris
  f64 m_thinkGuardTime = 0.0;     // game time before which the rest test does not run

 private:
  RenderTexture* m_burningTexture = nullptr;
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
