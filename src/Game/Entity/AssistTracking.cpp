#include "Game/Entity/AssistTracking.h"

#include "Core/Memory/RecyclingAllocator.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

u32 AssistTrackingComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind AssistTrackingComponent::s_kind = AssistTrackingComponentType::Describe("AssistTrackingComponent");

namespace {
CarKindQuery s_carKind = nullptr;
// Every entity hit for the first time takes an attacker list: the lists of the dead are kept for them, so
// a battle past its first deaths takes no heap block here.
constexpr u32 kKeptLists = 1024;
constexpr u32 kListRoom = 8;
constexpr size_t kListBytes = sizeof(AssistAttacker) * kListRoom;
constinit RecyclingAllocator s_attackerLists(kKeptLists);
// A target that a crowd fights (a car at a contested point) passes its first room: its list then takes
// room for one attacker per player slot in one step, from blocks made at load for as many such targets
// as there are players. Past those, or past that room, the heap as before.
constexpr u32 kWideRoom = PlayerIndexComponent::kSlots;
constexpr size_t kWideBytes = sizeof(AssistAttacker) * kWideRoom;
constexpr u32 kKeptWideLists = PlayerIndexComponent::kSlots;
constinit RecyclingAllocator s_wideLists(kKeptWideLists);

// The lists' allocator: each room size from its own keeping, any other size from the heap.
class AttackerListAllocator final : public IAllocator {
 public:
  void* Allocate(size_t size, size_t alignment) override { return For(size).Allocate(size, alignment); }
  void Free(void* ptr, size_t size, size_t alignment) override { For(size).Free(ptr, size, alignment); }

 private:
  static IAllocator& For(size_t size) {
    if (size == kListBytes) return s_attackerLists;
    if (size == kWideBytes) return s_wideLists;
    return *DefaultAllocator::Get();
  }
};
constinit AttackerListAllocator s_listAllocator;

// An entity that can be hit is tracked from its spawn, while its first hit may come at any moment of
// the battle: the spares are made as tracked entities appear (at spawn), so that no first hit needs the
// heap. Lists held plus spares kept cover the tracked entities.
u32 s_tracked = 0;
u32 s_heldLists = 0;
u32 s_aheadMade = 0;

// Spares until lists held plus spares cover `covered` lists. Past the kept bound a spare would go
// straight back to the heap: the first hit takes its block then.
void MakeSpares(u32 covered) {
  if (covered > s_heldLists) s_attackerLists.Keep(kListBytes, alignof(AssistAttacker), covered - s_heldLists);
  // Made once, with the first tracked entity (at load): lists that give the room back return it here.
  static bool wideMade = false;
  if (!wideMade) {
    wideMade = true;
    s_wideLists.Keep(kWideBytes, alignof(AssistAttacker), kKeptWideLists);
  }
}

void TakeListRoom(Vector<AssistAttacker>& list) {
  list.SetAllocator(&s_listAllocator);
  list.Reserve(kListRoom);
}

i32 OwnerGroup(const EngineEntity* e) {
  return e && e->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(e)->RelationshipGroup() : 0;
}
// Friends by the table; a group outside 0..64 is logged there and counts as not friend.
bool GroupsFriendly(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  if (!table) return false;
  return table->GetRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Friend);
}
}  // namespace

void SetAssistCarKindQuery(CarKindQuery query) { s_carKind = query; }

void AssistAttacker::AddHit(const DamageSource& source, f32 damage, f32 scale, u32 flags, f64 time) {
  for (AssistHit& h : hits)
    if (h.source == source) {
      h.damage += damage;
      h.damageFlags |= flags;
      if (time > h.lastTime) h.lastTime = time;
      return;
    }
  if (hits.Size() == kMaxHits) hits.Erase(0);
  hits.PushBack(AssistHit{source, damage, scale, flags, time});
}

f64 AssistAttacker::LatestHitTime() const {
  f64 latest = -1.0;
  for (const AssistHit& h : hits)
    if (h.lastTime > latest) latest = h.lastTime;
  return latest;
}

f32 AssistAttacker::ScoreDamage() const {
  f32 sum = 0.0f;
  for (const AssistHit& h : hits) sum += h.damage * ItemScoreCoef(h.source.item);
  return sum;
}

bool AssistAttacker::AllHitsOlderThan(f64 seconds) const {
  const f64 now = g_FrameTimer.gameTime;
  for (const AssistHit& h : hits)
    if (!(now - seconds >= h.lastTime)) return false;
  return true;
}

void AssistTrackingComponent::OnDamage(const DamageInfo& request, f32 healthDamage, bool killed) {
  CORE_CHECK(request.inflictor);
  const f64 now = g_FrameTimer.gameTime;
  const i32 player = DamageAttackerPlayer(request);
  const i32 group = DamageAttackerGroup(request);
  const EntityHandle handle = request.attackerHandle;
  const EngineEntity* attacker = EntityIdTable::Get(handle);
  const i32 defIndex = attacker && attacker->Def() ? static_cast<i32>(attacker->Def()->index) : -1;
  const u8 carKind = attacker && s_carKind ? s_carKind(attacker) : AssistAttacker::kNoCarKind;
  if (singleInstant) {
    if (player == -1 || attackers.Size() >= 2 ||
        (attackers.Size() == 1 && (attackers[0].attackerPlayer != player || attackers[0].LatestHitTime() != now)))
      singleInstant = false;
  }
  if (killed) {
    killerHandle = handle;
    killedInOneInstant = singleInstant;
  }
  const i32 i = FindOrAddAttacker(handle, defIndex, group, player, carKind);
  attackers[static_cast<u32>(i)].AddHit(request.source, healthDamage, request.scale, request.Kind(), now);
}

i32 AssistTrackingComponent::FindOrAddAttacker(EntityHandle handle, i32 defIndex, i32 group, i32 player, u8 carKind) {
  for (u32 i = 0; i < attackers.Size(); ++i)
    if (attackers[i].attackerHandle == handle) return static_cast<i32>(i);
  // One allocation for a battle's worth of attackers instead of a growth at each new one.
  if (attackers.Capacity() == 0) {
    TakeListRoom(attackers);
    if (tracked) ++s_heldLists;
  }
  if (attackers.Size() == kListRoom && attackers.Capacity() == kListRoom) attackers.Reserve(kWideRoom);
  AssistAttacker& a = attackers.EmplaceBack();
  a.attackerHandle = handle;
  a.attackerDefIndex = defIndex;
  a.attackerGroup = group;
  a.attackerPlayer = player;
  a.attackerCarKind = carKind;
  return static_cast<i32>(attackers.Size() - 1);
}

i32 AssistTrackingComponent::FindLatestHostileAttacker(bool playersOnly) const {
  const i32 own = OwnerGroup(entity);
  f64 windowStart = g_FrameTimer.gameTime - kAssistWindow;
  if (Gameplay().unlimitedAssistTime && Gameplay().unlimitedAssistTime()) windowStart = 0.0;
  i32 result = -1;
  for (u32 i = 0; i < attackers.Size(); ++i) {
    const AssistAttacker& a = attackers[i];
    if (playersOnly && a.attackerPlayer == -1) continue;
    if (GroupsFriendly(own, a.attackerGroup)) continue;
    const f64 latest = a.LatestHitTime();
    if (latest > windowStart) {
      result = static_cast<i32>(i);
      windowStart = latest;
    }
  }
  return result;
}

i32 AssistTrackingComponent::GetKillerIndex() const {
  if (killerHandle != kNoEntityHandle) {
    const i32 own = OwnerGroup(entity);
    for (u32 i = 0; i < attackers.Size(); ++i) {
      const AssistAttacker& a = attackers[i];
      if (a.attackerHandle == killerHandle && a.attackerPlayer != -1 && !GroupsFriendly(own, a.attackerGroup))
        return static_cast<i32>(i);
    }
  }
  const i32 player = FindLatestHostileAttacker(true);
  return player != -1 ? player : FindLatestHostileAttacker(false);
}

const AssistAttacker* AssistTrackingComponent::GetKiller() const {
  const i32 i = GetKillerIndex();
  return i < 0 ? nullptr : &attackers[static_cast<u32>(i)];
}

void AssistTrackingComponent::Attached() {
  if (entity && entity->IsReplica()) return;
  tracked = true;
  ++s_tracked;
  MakeSpares(s_tracked);
}

void AssistTrackingComponent::KeepListsAhead(u32 count) {
  if (count <= s_aheadMade) return;
  s_aheadMade = count;
  MakeSpares(s_tracked + count);
}

void AssistTrackingComponent::Cleanup() {
  if (!tracked) return;
  CORE_CHECK(s_tracked > 0);
  --s_tracked;
  if (attackers.Capacity() != 0) {
    CORE_CHECK(s_heldLists > 0);
    --s_heldLists;
  }
}

u32 AssistTrackingComponent::TrackedCount() { return s_tracked; }
u32 AssistTrackingComponent::HeldLists() { return s_heldLists; }
u32 AssistTrackingComponent::SpareLists() { return static_cast<u32>(s_attackerLists.KeptCount()); }
u32 AssistTrackingComponent::SpareWideLists() { return static_cast<u32>(s_wideLists.KeptCount()); }

void AssistTrackingComponent::DropPlayer(i32 player) {
  for (u32 i = 0; i < attackers.Size();) {
    if (attackers[i].attackerPlayer == player) {
      if (i + 1 != attackers.Size()) attackers[i] = attackers.Back();
      attackers.PopBack();
    } else {
      ++i;
    }
  }
}
