// Who hurt an entity, with what, how much and when: the record from which the gameplay rules name the
// killer, share the kill with assistants and weight the score by the damaging items.
//
// One `AssistAttacker` per attacking entity, in the order of their first hits, each with up to 12
// hits (one per damage source; the oldest goes first). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/DamageInfo.h"

struct AssistHit {
  DamageSource source;
  f32 damage = 0.0f;
  f32 firstScale = 1.0f;
  u32 damageFlags = 0;
  f64 lastTime = 0.0;
};

struct AssistAttacker {
  static constexpr u32 kMaxHits = 12;
  static constexpr u8 kNoCarKind = 3;

  EntityHandle attackerHandle = kNoEntityHandle;
  i32 attackerDefIndex = -1;
  i32 attackerGroup = 0;
  i32 attackerPlayer = -1;
  u8 attackerCarKind = kNoCarKind;
  InlineVector<AssistHit, kMaxHits> hits;

  void AddHit(const DamageSource& source, f32 damage, f32 scale, u32 flags, f64 time);
  // The latest hit's time, -1 without hits.
  f64 LatestHitTime() const;
  f32 ScoreDamage() const;
  bool AllHitsOlderThan(f64 seconds) const;
  void ClearHits() { hits.Clear(); }
};

struct AssistTrackingComponent {
  static constexpr f64 kAssistWindow = 15.0;

  EngineEntity* entity = nullptr;
  Vector<AssistAttacker> attackers;
  EntityHandle killerHandle = kNoEntityHandle;
  bool singleInstant = true;
  bool killedInOneInstant = false;
  bool tracked = false;  // counted for the spare lists (an authoritative entity: replicas take no damage)

  void OnDamage(const DamageInfo& request, f32 healthDamage, bool killed);
  i32 FindOrAddAttacker(EntityHandle handle, i32 defIndex, i32 group, i32 player, u8 carKind);
  i32 FindLatestHostileAttacker(bool playersOnly) const;
  i32 GetKillerIndex() const;
  const AssistAttacker* GetKiller() const;
  // A player left: every attacker of that slot goes (the last attacker takes its place).
  void DropPlayer(i32 player);
  // Storage hooks: every tracked entity has an attacker list ready before its first hit.
  void Attached();
  void Cleanup();
  // Tracked entities alive and attacker lists they hold (the kept spares are the allocator's).
  static u32 TrackedCount();
  static u32 HeldLists();
  static u32 SpareLists();
  // Kept blocks of the wide room a list takes past its first room (one attacker per player slot).
  static u32 SpareWideLists();
  // Entities that come and go all battle (drones) are tracked at their spawn: spares are made ahead, at
  // load, for `count` of them alive at once on top of what is tracked now. A count not above the most
  // asked before makes nothing. Main thread.
  static void KeepListsAhead(u32 count);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using AssistTrackingComponentType = ComponentType<AssistTrackingComponent, ComponentStorageKind::Pooled, 128>;

// The car kind byte of a car attacker (the car code answers; 3 for anything else).
using CarKindQuery = u8 (*)(const EngineEntity* entity);
void SetAssistCarKindQuery(CarKindQuery query);
