// The ragdolls of dead characters in one world, and the ragdoll entity class a character's "ragdoll"
// definition must name, with the bodies of its bones. The manager keeps two lists of bounded size (the first for
// ragdolls it may evict, the second for those it keeps) and evicts the oldest of the first when room is needed; an
// evicted ragdoll goes through the removal callback it was registered with. Owned by the world's
// characters' update system. Main thread.
//
// The second list is shared with the world's owner: the authoritative side counts the ragdolls it keeps
// there (the synchronised count, which it replicates), and a remote view (a network client or a replay)
// counts the owner's replicated figure against that list's capacity, so it never shows more kept
// ragdolls than the owner allows. The figure travels in the world system that holds the manager, on
// its one on-demand channel: sent when it changes.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/Ragdoll.h"
#include "Game/GameEntity/AnimatedEntity.h"

class BitStreamDelta;
class EntityWorldSystem;
struct RenderTexture;

// Where a bone body is to stand once the bodies exist (states that arrive before them).
struct RagdollBodyState {
  Vec3 position;
  Quat rotation = Quat::Identity();
  bool active = true;
};

// An animated entity whose bones its bodies drive: they are not animated, and while the bodies exist
// the entity follows them, never the other way round (a transform set on it moves no body).
class RagdollEntity : public AnimatedEntity {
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
  // the debris countdown ("debris_countdown" s, -1 never); the rest test waits a second. Pending body
  // states place the first bodies and are dropped. The bodies are handed to the entity's physics
  // component, which lists them; this entity keeps owning them (ReleasePhysics).
  void InitPhysics() override;
  // The listed bones are normalised, the bones follow the bodies, then the rest test (the root body still awake after
  // the first second, slower than kRestSpeedSq: the physics is released and the ragdoll stays where it lies) and the
  // debris countdown.
  void Think() override;
  // The bodies drive what they hold: the body of bone 0 places the entity (its scale kept), every other
  // body its bone of the pose; the local bounds become the box around every body's world box, taken
  // into the entity's frame, and the scene item takes them. Run by Think while the bodies exist.
  void FollowBodies();
  // The bodies leave the physics component first, then they are destroyed, then the base release runs
  // for a body of the entity's own: each body is freed once.
  void ReleasePhysics() override;
  // Bodies lead: a transform set on the entity leaves them where they are.
  void OnTransformSet() override;
  void OnTransformMoved() override;
  // States for the first bodies the next InitPhysics makes (position, rotation, awake or asleep).
  void SetPendingBodyStates(const RagdollBodyState* states, u32 count);
  bool HasPendingBodyStates() const { return m_statesPending; }
  // The bones whose matrices are kept orthonormal (each axis scaled to unit length) every think;
  // empty unless set. Bones outside the pose are skipped.
  void SetNormalizedBones(const i32* bones, u32 count);
  void NormalizeBones();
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
  // The physics component forgets the bone bodies (they stay made).
  void DisownBodies();
  RenderTexture* m_burningTexture = nullptr;
  Vector<RagdollBodyState> m_pendingStates;
  bool m_statesPending = false;
  Vector<i32> m_normalizedBones;
};

class RagdollManager {
 public:
  using RemoveCallback = void (*)(EngineEntity* ragdoll);
  struct Record {
    EntityHandle ragdoll = kNoEntityHandle;
    RemoveCallback remove = nullptr;
  };

  // Capacities from `Game.Ragdoll.ClientQuantity` (0..4: 0, 5, 10, 20 or 40 evictable) and
  // `Game.Ragdoll.SynchronizableQuantity` (0..100 kept), read once: a changed setting applies to the
  // next world's manager.
  RagdollManager();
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

  // The authoritative side's count of ragdolls in the second list; on a remote view the owner's figure.
  u32 SynchronizedCount() const { return m_synchronized; }
  // A remote view takes the owner's figure; while the lists with it then hold more than both
  // capacities and the second is full, the oldest of this view's own ragdolls in the second makes way. Ignored on the
  // authoritative side, which counts for itself.
  void SetSynchronizedCount(u32 count);
  // The second list's fullness: its size, with the owner's count on a remote view.
  bool KeptListFull();
  // The frame step: records whose ragdoll is gone are dropped (the owner's count follows them).
  void Update() { Prune(); }

  // The most ragdolls an owner keeps in the second list: the top of its capacity setting.
  static constexpr u32 kMaxSynchronized = 100;
  // The world system whose channel carries the count; the authoritative side marks it when the count
  // changes. Null: nothing to tell.
  void SetNetOwner(EntityWorldSystem* system) { m_netOwner = system; }
  // The count as a compact unsigned value (against the baseline when the coder has one).
  void WriteNetState(BitStreamDelta& out) const;
  // The owner's count, taken as SetSynchronizedCount takes it. A record that runs short or names more
  // than kMaxSynchronized is refused (ERROR, naming `where`): false, and the count held stays.
  bool ReadNetState(BitStreamDelta& in, const char* where);

 private:
  void Prune();
  // Out of its list, uncounted when the authoritative side kept it in the second.
  void Drop(u32 list, u32 index);
  // The oldest record of the list goes through its callback; false when the list is empty.
  bool EvictOldest(u32 list);
  static bool RemoteView();
  void CountChanged();
  Vector<Record> m_lists[2];
  u32 m_capacity[2] = {0, 0};
  u32 m_synchronized = 0;
  EntityWorldSystem* m_netOwner = nullptr;
};
