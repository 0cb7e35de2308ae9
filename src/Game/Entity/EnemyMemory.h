// What a bot or AI-driven entity remembers of its enemies: up to 16 entries with the damage each
// dealt and when it was last seen, spotted and hurting. Allies may pool what they know. Main thread
// only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Game/Entity/ComponentStorages.h"

// m_cinematicFlags: the entity is never remembered as an enemy.
constexpr u8 kEntityExcludedFromEnemyMemory = 0x02;

struct EnemyMemory {
  static constexpr u32 kMaxEntries = 16;
  struct Entry {
    EntityHandle enemy = kNoEntityHandle;
    f32 damage = 0.0f;
    f64 lastSeen = 0.0;
    f64 lastSpotted = 0.0;
    f64 lastHurt = 0.0;
  };

  EngineEntity* entity = nullptr;
  InlineVector<Entry, kMaxEntries> entries;

  static EnemyMemory* Get(const EngineEntity* entity);
  // Whether `enemy` may be remembered by this memory's owner.
  bool IsRememberable(const EngineEntity* enemy) const;
  void Remember(EngineEntity* enemy, f32 damage, bool spotted);
  Entry& FindOrAdd(const EngineEntity* enemy);
  void ForgetOldest(f64 bound);
  void Prune();
  void MergeFrom(const EnemyMemory& other);
  void AbsorbFrom(EngineEntity* ally);
  void Forget(EntityHandle enemy);
  const Entry* Find(EntityHandle enemy) const;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using EnemyMemoryType = ComponentType<EnemyMemory, ComponentStorageKind::Pooled, 64>;
