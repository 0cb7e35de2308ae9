// Where damage came from, and who is owed credit for it.
//
// `DamageSourceComponent` remembers on a projectile, mine, drone or aura which item made it, so that
// damage it inflicts is booked to that item. `DamageCollectorComponent` sums on a damageable entity,
// per player, the recent damage it took weighted by the dealing item's score coefficient; entries
// count for 15 seconds after their last addition. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PlayerIndexComponents.h"

struct DamageSourceComponent {
  EngineEntity* entity = nullptr;
  DamageSource source;

  // The stored source, else an empty item with the entity's definition name.
  static DamageSource GetDamageSource(const EngineEntity* entity);
  static void SetDamageSource(EngineEntity* entity, const DamageSource& source);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DamageSourceComponentType = ComponentType<DamageSourceComponent, ComponentStorageKind::Pooled, 64>;

// The "score_damage_coef" of the item (1 when unknown).
f32 ItemScoreCoef(const DamageItems::ItemRef& item);

// Where a collector's entries go past their inline room: blocks kept for reuse (DamageSources.cpp).
struct DamageCollectorSpill {
  static IAllocator* Get();
};

struct DamageCollectorComponent {
  static constexpr f64 kEntryLifetime = 15.0;
  static constexpr u32 kNoPlayer = 0xFFFFFFFFu;
  // Entries are keyed by player slot, or no player: a collector never needs more than this.
  static constexpr u32 kMostEntries = PlayerIndexComponent::kSlots + 1;
  struct Entry {
    u32 playerIndex = kNoPlayer;
    f32 damage = 0.0f;
    f64 expiry = 0.0;
  };

  EngineEntity* entity = nullptr;
  InlineVector<Entry, 8, DamageCollectorSpill> entries;

  Entry& FindOrAddEntry(u32 playerIndex);
  void AddDamage(u32 playerIndex, f32 damage, const DamageItems::ItemRef& item);
  void OnDamage(const DamageInfo& request, f32 damage);
  // The booked damage of a player that still counts (0 when none).
  f32 ActiveDamage(u32 playerIndex) const;
  // Storage hook: the first collector of a run makes the spill room ahead (at load).
  void Attached();
  // Kept blocks of the room a collector takes past its inline entries.
  static u32 SpareSpills();

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DamageCollectorComponentType = ComponentType<DamageCollectorComponent, ComponentStorageKind::Pooled, 512>;
