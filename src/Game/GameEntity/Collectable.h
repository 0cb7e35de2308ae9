// `CollectableEntity`: a hidden collectible that each player collects on their own by damaging it
// until the damage that player dealt exhausts its health. Collecting unlocks the named collectable in
// the player's account, hides the object for that player and plays its destruction on that player's
// screen; the others still see it. Which slots have collected it travels as a 32-bit mask.
//
// Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Game/GameEntity/AnimatedEntity.h"

class BitStream;

constexpr u32 kCollectableSlots = 32;

// The level and player services a collectable calls (the game network and the account services own
// them).
class CollectableServices {
 public:
  virtual ~CollectableServices() = default;
  // 0 single player, 1 host, 2 client, 3 networked without a local player.
  virtual u32 LevelNetMode() const = 0;
  virtual u32 ConnectionKind() const = 0;
  virtual i32 LocalSlot() const = 0;
  virtual bool CinematicPlaying() const { return false; }
  // The host's unlock through the dedicated-server services, for a player in play with an account.
  virtual void UnlockForPlayer(i32 slot, const String& name) = 0;
  // Entity notification 0 with the slot as its 32-bit payload.
  virtual void SendCollectedNotification(EngineEntity& entity, i32 slot) = 0;
  // The local user's server-object call "UnlockLocalCollectable" {"collectable": name}.
  virtual void UnlockForLocalUser(const String& name) = 0;
  virtual void PlayDestruction(EngineEntity& entity) = 0;
};

class DebugDrawView;

class CollectableEntity : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;

  CollectableEntity();
  ~CollectableEntity() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The base entity's body, then marked for the physics layer: its pairs go to the step listener first
  // (the pair-filter flag), and a body without a ghost joins dominance group 1, so that it gives way to
  // what hits it without pushing ordinary bodies.
  void InitPhysics() override;
  static constexpr u32 kDominanceGroup = 1;
  void Think() override;
  // The collectable's name as text two units above the middle of its bounds.
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;
  // Damage of `amount` by the player in `slot` (-1: no player, ignored).
  void OnDamage(i32 slot, f32 amount);
  void UnlockLocalCollectable(i32 slot);
  // Notification 0: the slot that collected it.
  void OnEntityNotification(u32 number, BitStream& stream) override;
  // The collected mask, after the base entity's record; the read shows or hides the object when the
  // local slot's bit changed. False for a failed read (the mask then stays as it was).
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // On the server, when a player enters: its bit from whether it collected this one before.
  void SetCollectedBy(i32 slot, bool collected);

  u32 CollectedMask() const { return m_collectedMask; }
  f32 HealthOf(i32 slot) const { return slot >= 0 && slot < 32 ? m_health[slot] : 0.0f; }
  u32 PendingCount() const { return m_pending.Size(); }
  void QueueUnlock(i32 slot) { m_pending.PushBack(slot); }
  bool HasPending(i32 slot) const {
    for (i32 s : m_pending)
      if (s == slot) return true;
    return false;
  }

  String m_collectableName;
  // The account's id of this collectable, matched against a player's collected ids when he enters
  // (0: none known, which no player has collected).
  u64 m_collectableId = 0;

  static void SetServices(CollectableServices* services) { s_services = services; }
  static CollectableServices* Services() { return s_services; }
  static const Vector<CollectableEntity*>& All();

 private:
  void ShowForLocal(bool collected);
  u32 m_collectedMask = 0xFFFFFFFFu;
  f32 m_health[kCollectableSlots] = {};
  Vector<i32> m_pending;
  bool m_keepsThinking = false;
  static CollectableServices* s_services;
};

// The damage road's step for collectables: a request on one does no health damage but becomes, whole
// and unscaled, the progress of the attacker's player (OnDamage), on the authoritative side only. Other
// classes keep the steps installed before (install it before the steps that chain over it). A second
// call changes nothing.
void InstallCollectableDamageStep();
// Unhooks it where it is the top step, and lets a later install chain again.
void RemoveCollectableDamageStep();
