#include "Game/Entity/DamageSources.h"

#include "Core/Memory/RecyclingAllocator.h"
#include "Game/Entity/DamageInfo.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

u32 DamageSourceComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DamageSourceComponent::s_kind = DamageSourceComponentType::Describe("DamageSourceComponent");
u32 DamageCollectorComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DamageCollectorComponent::s_kind = DamageCollectorComponentType::Describe("DamageCollectorComponent");

DamageSource DamageSourceComponent::GetDamageSource(const EngineEntity* entity) {
  if (const DamageSourceComponent* c = DamageSourceComponentType::Get(entity)) return c->source;
  DamageSource s;
  if (entity && entity->Def()) s.sourceName = entity->Def()->nameId;
  return s;
}

void DamageSourceComponent::SetDamageSource(EngineEntity* entity, const DamageSource& source) {
  DamageSourceComponentType::GetOrAdd(entity)->source = source;
}

f32 ItemScoreCoef(const DamageItems::ItemRef& item) {
  if (item.Empty() || !Gameplay().itemScoreCoef) return 1.0f;
  return Gameplay().itemScoreCoef(item);
}

namespace {
// A part or car that many players hit (a crowd at a point) passes its inline entries: it then takes
// room for every player slot in one step, from blocks made at load for as many such collectors as
// there are players. Past those the heap, as before.
constexpr size_t kSpillBytes = sizeof(DamageCollectorComponent::Entry) * DamageCollectorComponent::kMostEntries;
constexpr u32 kKeptSpills = PlayerIndexComponent::kSlots;
constinit RecyclingAllocator s_spills(kKeptSpills);
}  // namespace

IAllocator* DamageCollectorSpill::Get() { return &s_spills; }

void DamageCollectorComponent::Attached() {
  // Made once: collectors that go give their block back here.
  static bool made = false;
  if (made) return;
  made = true;
  s_spills.Keep(kSpillBytes, alignof(Entry), kKeptSpills);
  DamageListenerList::KeepSpills();
}

u32 DamageCollectorComponent::SpareSpills() { return s_spills.KeptCount(); }

DamageCollectorComponent::Entry& DamageCollectorComponent::FindOrAddEntry(u32 playerIndex) {
  for (Entry& e : entries)
    if (e.playerIndex == playerIndex) return e;
  if (entries.Size() == entries.Capacity() && entries.Capacity() < kMostEntries) entries.Reserve(kMostEntries);
  return entries.PushBack(Entry{playerIndex, 0.0f, 0.0});
}

void DamageCollectorComponent::AddDamage(u32 playerIndex, f32 damage, const DamageItems::ItemRef& item) {
  Entry& e = FindOrAddEntry(playerIndex);
  e.damage += ItemScoreCoef(item) * damage;
  e.expiry = g_FrameTimer.gameTime + kEntryLifetime;
}

namespace {
struct RopeCredit {
  DamageCollectorComponent* collector;
  const EngineEntity* top;
  f32 damage;
  u32 credited[32];  // sorted player indices already credited by this hit
  u32 creditedCount = 0;
};

// The rope holds the victim when its second end is the top entity, above it or below it.
bool Holds(const EngineEntity* end, const EngineEntity* top) {
  return top->IsSelfOrAncestor(end) || end->IsSelfOrAncestor(top);
}

bool CreditRope(EngineEntity* first, EngineEntity* second, void* context) {
  RopeCredit& c = *static_cast<RopeCredit*>(context);
  if (!first || !second || !Holds(second, c.top)) return true;
  const i32 player = GetEntityPlayerIndex(first);
  const u32 p = player < 0 ? DamageCollectorComponent::kNoPlayer : static_cast<u32>(player);
  u32 at = 0;
  while (at < c.creditedCount && c.credited[at] < p) ++at;
  if (at < c.creditedCount && c.credited[at] == p) return true;
  if (c.creditedCount == 32) return true;
  for (u32 i = c.creditedCount; i > at; --i) c.credited[i] = c.credited[i - 1];
  c.credited[at] = p;
  ++c.creditedCount;
  c.collector->AddDamage(p, c.damage * 0.1f, DamageSourceComponent::GetDamageSource(first).item);
  return true;
}
}  // namespace

void DamageCollectorComponent::OnDamage(const DamageInfo& request, f32 damage) {
  const i32 player = DamageAttackerPlayer(request);
  AddDamage(player < 0 ? kNoPlayer : static_cast<u32>(player), damage, request.source.item);
  if (!Gameplay().forEachRope) return;
  const EngineEntity* top = entity;
  while (top->Parent() && top->Parent()->IsA(BaseEntity::s_class)) top = top->Parent();
  RopeCredit credit{this, top, damage, {}};
  Gameplay().forEachRope(entity->World(), &CreditRope, &credit);
}

f32 DamageCollectorComponent::ActiveDamage(u32 playerIndex) const {
  for (const Entry& e : entries)
    if (e.playerIndex == playerIndex && e.expiry > g_FrameTimer.gameTime) return e.damage;
  return 0.0f;
}
