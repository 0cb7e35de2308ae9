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
  // The listed bones are normalised, the bones follow the bodies, then, while watching (a debris countdown
  // or listed bones), the rest test (the root body still awake after the first second, slower than
  // kRestSpeedSq: the physics is released and the ragdoll stays where it lies) and the debris countdown;
  // with neither left the watch ends.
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
  // The rest test and the debris countdown run while there is a countdown or a bone to keep
  // normalised; otherwise the bodies lie until they sleep (and the manager lets the ragdoll go). The
  // bodies are followed either way.
  bool m_watchingRest = false;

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
  // Kinds of ragdoll: one only this machine shows, and one the owner counts and replicates.
  enum Kind : i32 { kLocal = 0, kSynchronized = 1 };
  // The two lists: this machine's own quota, and the one shared with the world's owner.
  enum List : u32 { kClientList = 0, kSyncList = 1 };
  struct Record {
    i32 kind = kLocal;
    EntityHandle ragdoll = kNoEntityHandle;
    f32 lifetime = 0.0f;  // s
    f64 expiry = 0.0;     // game time: registration + lifetime
    RemoveCallback remove = nullptr;  // told (with the entity, or null when it is gone) when the record goes
    u32 list = kClientList;
  };
  struct Request {
    i32 kind = kLocal;
    EngineEntity* ragdoll = nullptr;
    f32 lifetime = 0.0f;
    RemoveCallback remove = nullptr;
  };

  // Capacities from `Game.Ragdoll.ClientQuantity` (0..4: 0, 5, 10, 20 or 40 in the client list) and
  // `Game.Ragdoll.SynchronizableQuantity` (0..100 in the shared list), read once: a changed setting
  // applies to the next world's manager.
  RagdollManager();
  void SetCapacity(u32 client, u32 sync) {
    m_capacity[kClientList] = client;
    m_capacity[kSyncList] = sync;
  }
  u32 Capacity(u32 list) const { return m_capacity[list]; }
  // Records of a list (records whose ragdoll is gone are dropped first, their listeners told).
  u32 Count(u32 list);
  const Record& At(u32 list, u32 index) const { return m_lists[list][index]; }
  // Whether a new ragdoll can be registered: a list with room (the shared one counting the owner's
  // figure on a remote view), or a victim to make way.
  bool HasRoom(f64 now);
  bool Contains(const EngineEntity* ragdoll) const;
  // Room for a ragdoll of `kind` (true when a record was removed for it): kind 1 takes the shared
  // list's victim when that list is full; kind 0 the overall victim only when both lists are full.
  bool MakeRoom(i32 kind, f64 now);
  // The record that would go first: false when there is none.
  bool PickVictim(f64 now, u32* list, u32* index);
  // The shared list's victim: a record whose ragdoll is gone, else the kind-0 record with the least
  // time left (the later on ties); kind 1 is never chosen.
  bool SyncVictim(f64 now, u32* index);
  // Out of its list (its place taken by the list's last record), uncounted on the authoritative side
  // when its kind is above 0; its listener is told. The manager destroys no ragdoll itself.
  void RemoveRecord(u32 list, u32 index);
  // Makes room, then: kind 1 into the shared list when not full; kind 0 into the client list below its
  // capacity, else the shared list when not full. A kind-1 record placed on the authoritative side is
  // counted. False (nothing kept) when it found no place or already holds the ragdoll.
  bool Register(const Request& request, f64 now);
  // Removes every ragdoll still there (without the listeners) and empties both lists.
  void RemoveAll();
  // Ragdolls every manager of this process has kept since start-up (the run's figures).
  static u64 RegisteredTotal() { return s_registeredTotal; }

  // The authoritative side's count of ragdolls in the second list; on a remote view the owner's figure.
  u32 SynchronizedCount() const { return m_synchronized; }
  // A remote view takes the owner's figure; while the lists with it then hold more than both
  // capacities and the shared list is full, the shared list's victim makes way. Ignored on the
  // authoritative side, which counts for itself.
  void SetSynchronizedCount(u32 count);
  // The shared list's fullness: its size, with the owner's count on a remote view.
  bool KeptListFull() const;
  // The frame step: a record goes when its ragdoll is gone, its lifetime has passed or its root body
  // sleeps; every record of the client list, and of the shared list on the authoritative side (on a
  // remote view only its own kind-0 records there).
  void Update(f64 now);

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
  bool PerListVictim(u32 list, f64 now, u32* index) const;
  static bool RemoteView();
  void CountChanged();
  Vector<Record> m_lists[2];
  u32 m_capacity[2] = {0, 0};
  u32 m_synchronized = 0;
  EntityWorldSystem* m_netOwner = nullptr;
  static inline u64 s_registeredTotal = 0;
};
