// A damage request through the whole road (multiplier and armour, auras, absorption, assist tracking,
// damage collector, feedback and death listeners, shot tracker, rules hooks) against a peer loop of
// the same arithmetic on plain floats without any bookkeeping, in the same run. The bookkeeping is
// warmed up first (each attacker and item seen once); heap allocations (the global heap and every
// operator new) are then counted per request and reported beside the timing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/GlobalHeap.h"
#include "CountingNew.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageAbsorption.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

namespace {

// The warm-up covers all 64 x 8 x 4 = 2,048 combinations of target, attacker and item.
constexpr u32 kTargets = 64;
constexpr u32 kAttackers = 8;
constexpr u32 kItems = 4;

// Answers for any entity, so each absorber has a perk. Its 0.25 is matched by the factor 0.75 in
// the peer loop, so the two must change together.
bool PerkOf(EngineEntity*, AbsorberPerk* out) {
  *out = AbsorberPerk{DamageAbsorptionComponent::kAbsorbingPerkKind, false, 0.25f, false};
  return true;
}
bool RulesExist() { return true; }
// The stubs below do no more than add to this, so a request pays for the hook and listener calls
// but hardly for their bodies.
f32 g_sink = 0.0f;
void RulesDamage(EngineEntity*, const DamageInfo& r, bool, f32 d) { g_sink += d + r.amount; }
void CombatLog(EngineEntity*, const DamageInfo&, f32 d, bool, bool) { g_sink += d; }
void Listener(EngineEntity*, const DamageInfo&, f32 d) { g_sink += d; }

// Builds the whole world a request needs: classes and component types first, then the world, then
// hooks and definitions, and last the entities that use them. Much of the state is global, so the
// destructor clears it again, and two arenas must not be alive at once.
struct Arena {
  Arena() {
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&AuraEntity::s_class);
    RegisterEntityCoreComponentTypes();
    world.Init(nullptr, nullptr);
    RelationshipTable::Install(&relations);
    // Targets are made in group 1 and attackers in group 2.
    relations.SetRelationship(1, 2, 2);
    // Console variables are global, so they are put back to their defaults to keep the result
    // independent of earlier changes.
    HealthVariables::friendlyFireResist.ResetToDefault();
    HealthVariables::fortifierMaxResist.ResetToDefault();
    HealthVariables::debugDamage.ResetToDefault();
    GameplayHooks& hooks = Gameplay();
    hooks.absorberPerk = &PerkOf;
    hooks.rulesExist = &RulesExist;
    hooks.rulesDamage = &RulesDamage;
    hooks.combatLogDamage = &CombatLog;
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("bench_car"));
    auraDef.classRecord = &AuraEntity::s_class;
    auraDef.nameId = NameTable::Intern(StringView("bench_aura"));
    vulnerability.kind = kAuraVulnerability;
    // The clock is set once and the loop does not advance it, so all requests happen at the same
    // game time.
    g_FrameTimer.gameTime = 10.0;
    for (u32 i = 0; i < kAttackers; ++i) {
      BaseEntity* a = Make(2);
      PlayerIndexComponent::SetPlayerIndex(a, static_cast<i32>(i));
      DamageFeedbackComponentType::GetOrAdd(a)->damageDealtListeners.Add(&Listener);
      attackers.push_back(a);
    }
    for (u32 i = 0; i < kTargets; ++i) {
      BaseEntity* t = Make(1);
      HealthComponent* h = HealthComponentType::GetOrAdd(t);
      // Floats near 1e30 are about 7.6e22 apart, so subtracting a few points leaves the value
      // unchanged. No target dies or weakens, however many iterations run.
      h->resists.health = h->resists.maxHealth = 1e30f;
      // The peer loop repeats these numbers: 0.3 as d, 0.2 as f, and the armour of 0.5 inside e.
      h->resists.directResist = 0.3f;
      h->resists.damageTransmission = 0.2f;
      h->resists.armor = 0.5f;
      h->reportToRules = true;
      h->damagedListeners.Add(&Listener);
      h->diedListeners.Add(&Listener);
      AssistTrackingComponentType::GetOrAdd(t);
      DamageCollectorComponentType::GetOrAdd(t);
      AuraHolderComponent* holder = AuraHolderComponentType::GetOrAdd(t);
      AuraEntity* aura = static_cast<AuraEntity*>(world.Container().CreateEntity(
          &auraDef, AuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
      // All auras point at the arena's one definition, which must outlive them. The world is shut
      // down in the destructor's body, before the members go.
      aura->m_auraDef = &vulnerability;
      aura->m_value = 0.1f;
      holder->AddAura(aura);
      // The absorber is a separate entity in the target's own group, referred to by handle rather
      // than by pointer.
      BaseEntity* part = Make(1);
      DamageAbsorptionComponent::GetOrAdd(t)->absorbers.PushBack(part->Handle());
      targets.push_back(t);
    }
    for (u32 i = 0; i < kItems; ++i)
      items[i] = NameTable::Intern(StringView(i == 0 ? "gun" : i == 1 ? "rocket" : i == 2 ? "saw" : "mine"));
    // Shot ids 1 to 64 are exactly those that Request hands out, so each request names a shot that
    // was added to the tracker.
    for (u32 s = 1; s <= 64; ++s) WeaponShotTracker::Add(s);
  }
  ~Arena() {
    // The global tracker, hooks and relationship table are released before the world, so none of
    // them still refers to this arena afterwards.
    WeaponShotTracker::Clear();
    Gameplay() = GameplayHooks{};
    RelationshipTable::Install(nullptr);
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  BaseEntity* Make(i32 group) {
    BaseEntity* e = static_cast<BaseEntity*>(world.Container().CreateEntity(
        &def, BaseEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
    e->SetRelationshipGroup(group);
    e->m_setupFlags |= kEntityDamageable;
    return e;
  }
  // The attacker changes with each request and the item after every eight. For i = 13 that is
  // attacker 5, item 1 (13 / 8) and shot 14.
  DamageInfo Request(u64 i) const {
    BaseEntity* a = attackers[i % kAttackers];
    DamageInfo r(a, a, 10.0f, DMG_DIRECT);
    r.source.item.name = items[(i / kAttackers) % kItems];
    r.shotId = static_cast<u32>(i % 64) + 1;
    return r;
  }

  EntityWorld world;
  RelationshipTable relations;
  EntityDef def, auraDef;
  AuraDef vulnerability;
  std::vector<BaseEntity*> attackers, targets;
  u32 items[kItems];
};

// Takes the counts read before the loop and divides the growth by the iterations: 500 new
// allocations over 1,000 requests show as 0.5.
void Report(benchmark::State& state, u64 heapBefore, u64 newsBefore) {
  state.counters["heap_allocs_per_request"] = benchmark::Counter(
      static_cast<double>(GlobalMemoryHeap::Totals().allocCount - heapBefore), benchmark::Counter::kAvgIterations);
  state.counters["new_per_request"] =
      benchmark::Counter(static_cast<double>(countingnew::Count() - newsBefore), benchmark::Counter::kAvgIterations);
}

void BM_ApplyDamageWithBookkeeping(benchmark::State& state) {
  Arena arena;
  // Warm-up: every attacker hits every target with every item once.
  for (u64 i = 0; i < u64(kTargets) * kAttackers * kItems; ++i)
    HealthComponent::ApplyDamageToEntity(arena.targets[(i / (kAttackers * kItems)) % kTargets], arena.Request(i));
  // Read after the warm-up, so allocations made on first contact are left out of the per-request
  // figures.
  const u64 heap = GlobalMemoryHeap::Totals().allocCount, news = countingnew::Count();
  u64 i = 0;
  for (auto _ : state) {
    // Target, attacker and item repeat together every 64 requests, so the loop meets only
    // combinations that the warm-up has already seen.
    benchmark::DoNotOptimize(HealthComponent::ApplyDamageToEntity(arena.targets[i % kTargets], arena.Request(i)));
    ++i;
  }
  Report(state, heap, news);
}
BENCHMARK(BM_ApplyDamageWithBookkeeping);

// The peer: the same resistance, transmission, absorption, multiplier and rest arithmetic on plain
// arrays, with no lookups, listeners or records.
void BM_DamageArithmeticOnly(benchmark::State& state) {
  std::vector<f32> health(kTargets, 1e30f);
  // l is 1 - 0.25 from the perk. e is (1 + 0.1) / (1 + 0.5) from the aura and the armour, about
  // 0.733.
  const f32 d = 0.3f, f = 0.2f, l = 0.75f, e = 1.1f / 1.5f;
  const u64 heap = GlobalMemoryHeap::Totals().allocCount, news = countingnew::Count();
  u64 i = 0;
  for (auto _ : state) {
    f32& h = health[i % kTargets];
    // For 10 points of damage m is 7 and o is 5.6, so amount is 5.6 x 0.733 x 0.75 = 3.08 and rest
    // is 5.25 - 4.2 = 1.05.
    const f32 m = (1.0f - d) * 10.0f;
    const f32 o = (1.0f - f) * m;
    const f32 amount = o * e * l;
    const f32 rest = m * l - std::min(h / e, o * l);
    // The smaller of the two is taken off, so health cannot fall below zero.
    h -= std::min(amount, h);
    benchmark::DoNotOptimize(rest);
    benchmark::DoNotOptimize(h);
    ++i;
  }
  Report(state, heap, news);
}
BENCHMARK(BM_DamageArithmeticOnly);

}  // namespace

BENCHMARK_MAIN();
