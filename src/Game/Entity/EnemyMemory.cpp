/*
 * Keeps a short list of enemies per entity, keyed by handle and not by pointer. Remember feeds it
 * from what the owner meets, AbsorbFrom from an ally's list, and both pass the same IsRememberable
 * test. Prune repeats that test later, since an enemy may die or change layers after it was
 * stored. When the list is full, the entry seen longest ago gives way.
 */
#include "Game/Entity/EnemyMemory.h"

#include <algorithm>
#include <limits>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/RelationshipTable.h"

u32 EnemyMemory::s_typeId = ComponentKind::kUnregistered;
ComponentKind EnemyMemory::s_kind = EnemyMemoryType::Describe("EnemyMemory");

EnemyMemory* EnemyMemory::Get(const EngineEntity* entity) { return EnemyMemoryType::Get(entity); }

bool EnemyMemory::IsRememberable(const EngineEntity* enemy) const {
  if (!enemy) return false;
  if (enemy->m_stateFlags & (ENTITY_DEAD | kEntityStateNotTargetable)) return false;
  if (enemy->m_cinematicFlags & kEntityExcludedFromEnemyMemory) return false;
  return (enemy->m_layerMask & entity->m_layerMask) != 0;
}

void EnemyMemory::Remember(EngineEntity* enemy, f32 damage, bool spotted) {
  if (!IsRememberable(enemy)) return;
  const f64 now = g_FrameTimer.gameTime;
  // Found or made, the entry gathers damage as a running total: hits of 30 and 20 leave 50. The
  // reference points into `entries`, so it must not be held across an erase.
  Entry& e = FindOrAdd(enemy);
  e.damage += damage;
  e.lastSeen = now;
  if (damage > 0.0f) e.lastHurt = now;
  if (spotted) e.lastSpotted = now;
}

EnemyMemory::Entry& EnemyMemory::FindOrAdd(const EngineEntity* enemy) {
  const EntityHandle handle = enemy ? enemy->Handle() : kNoEntityHandle;
  for (Entry& e : entries)
    if (e.enemy == handle) return e;
  // With the largest f64 as bound every ordinary time qualifies, so a full list loses its oldest
  // entry and has room for the new one.
  if (entries.Size() == kMaxEntries) ForgetOldest(std::numeric_limits<f64>::max());
  CORE_CHECK(entries.Size() < kMaxEntries);
  Entry fresh;
  fresh.enemy = handle;
  return entries.PushBack(fresh);
}

void EnemyMemory::ForgetOldest(f64 bound) {
  // kMaxEntries stands for "none found", as real indices end at 15. If no entry was seen before
  // `bound`, nothing is erased.
  u32 oldest = kMaxEntries;
  for (u32 i = 0; i < entries.Size(); ++i)
    if (entries[i].lastSeen < bound && (oldest == kMaxEntries || entries[i].lastSeen < entries[oldest].lastSeen))
      oldest = i;
  if (oldest != kMaxEntries) entries.EraseSwap(oldest);
}

void EnemyMemory::Prune() {
  const bool ownerBase = entity->IsA(BaseEntity::s_class);
  // The index moves on only when an entry is kept: EraseSwap fills the gap from the end, and the
  // entry moved in must be tested too.
  for (u32 i = 0; i < entries.Size();) {
    const EngineEntity* enemy = EntityIdTable::Get(entries[i].enemy);
    bool keep = IsRememberable(enemy);
    if (keep && ownerBase && enemy->IsA(BaseEntity::s_class)) {
      CORE_CHECK(RelationshipTable::Get());
      keep = GetEntitiesRelationship(entity, enemy) != static_cast<u8>(Game::ERelationshipKind::Friend);
    }
    if (keep)
      ++i;
    else
      entries.EraseSwap(i);
  }
}

void EnemyMemory::MergeFrom(const EnemyMemory& other) {
  for (const Entry& in : other.entries) {
    if (!IsRememberable(EntityIdTable::Get(in.enemy))) continue;
    bool merged = false;
    for (Entry& e : entries)
      if (e.enemy == in.enemy) {
        e.lastSeen = std::max(e.lastSeen, in.lastSeen);
        // The larger value is taken, not the sum, so pooling the same memories again does not
        // inflate the damage: 30 and 50 give 50 each time.
        e.damage = std::max(e.damage, in.damage);
        e.lastHurt = std::max(e.lastHurt, in.lastHurt);
        merged = true;
        break;
      }
    if (merged) continue;
    // Only an entry older than the incoming one may be pushed out. If all 16 are as recent or
    // newer, the list stays full and the incoming entry is skipped.
    if (entries.Size() == kMaxEntries) ForgetOldest(in.lastSeen);
    if (entries.Size() < kMaxEntries) {
      Entry copy;
      copy.enemy = in.enemy;
      copy.lastSeen = in.lastSeen;
      copy.damage = in.damage;
      copy.lastHurt = in.lastHurt;
      entries.PushBack(copy);
    }
  }
}

void EnemyMemory::Forget(EntityHandle enemy) {
  for (u32 i = 0; i < entries.Size(); ++i)
    if (entries[i].enemy == enemy) {
      entries.EraseSwap(i);
      return;
    }
}

const EnemyMemory::Entry* EnemyMemory::Find(EntityHandle enemy) const {
  for (const Entry& e : entries)
    if (e.enemy == enemy) return &e;
  return nullptr;
}

void EnemyMemory::AbsorbFrom(EngineEntity* ally) {
  EnemyMemory* other = Get(ally);
  if (!other || other == this) return;
  // Both sides drop each other before the merge, so the ally's list cannot bring the owner in as
  // its own enemy. This changes the ally's memory too.
  Forget(ally->Handle());
  other->Forget(entity->Handle());
  MergeFrom(*other);
}
