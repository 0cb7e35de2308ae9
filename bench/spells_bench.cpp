// The spell table's lookups and a cast's area search, each beside its peer in the same run:
//   FindByName/2000 against StdMapByName/2000: the table's hash walk over 2,000 spells against an
//   unordered_map<string_view> of the same names (goal: within 1.2x).
//   FindByKey/2000 against StdMapByName/2000: the lookup by interned key, which compares entries only
//   (goal: at least 2x faster than the map).
//   AreaTargets/512 against FilterAndSort/512: FillSpellAuraTargetsList over 512 aura holders of one world
//   with a cap of 48 (layer, range and enemy tests, the nearest kept) against the same tests written as
//   a filter into a vector and a partial_sort (goal: within 1.3x); the counter "heap" is 1 when the
//   target list left its inline room (goal: 0).
//   AurasThinking/1000 against InlinedAuraLoop/1000: 1,000 auras thinking (entity think) against the
//   same work over plain records (goal: within 1.5x).
// Measured (optimised g++ build, one pinned core, median of 5, two runs, a loaded machine):
//   FindByName 28.9 / 36.0 ns against the map's 25.9 / 27.7 ns (1.12x / 1.30x): the chain walk reads
//   each record's hash and name entry from arrays beside the chain, so a miss touches no record (the
//   walk through the records took 64 ns against 32 ns); the name hash stays FNV-1a byte by byte, as the
//   wire's sort order needs.
//   FindByKey 5.2 / 5.1 ns against 25.9 / 27.7 ns (5x faster, goal met).
//   AreaTargets 20.7 / 21.8 us against FilterAndSort 59.3 / 54.1 us (2.5x faster, goal met), heap 0:
//   the capped search keeps the nearest candidates in a bounded heap on the stack while it scans.
//   AurasThinking 12.2 / 11.7 us against InlinedAuraLoop 7.6 / 8.0 us (1.6x / 1.48x): the think's
//   fields sit beside the base's times and the first targets, a spell without target effects skips
//   their list, and the holder is taken by its handle alone (2.6x before).
//   Later (load average 23-29 on 15 cores, median of 5, three runs): AurasThinking 9.97 / 11.05 /
//   11.32 us against InlinedAuraLoop 4.44 / 8.35 / 4.76 us (2.2x / 1.3x / 2.4x; the plain loop itself
//   swings between about 4.4 and 8.4 us). The spell, holder, period and the target list with its first
//   entries now share one cache line, and the rarer steps (target effects, a target search, a period's
//   tick) are out of line so the common think is a short leaf. The goal holds only against the slow
//   mode of the peer: the aura still reads three lines (the entity's flags, the base's times, its own
//   think fields) where the plain record reads two adjacent ones.
//   2027-01-04 (release, load average 9-17 on 15 cores, median of 5, one run each): AurasThinking 4.08 us
//   against InlinedAuraLoop 2.18 us (1.87x, goal not met). What bounds it, measured in the same runs:
//   the per-entity call itself. A think cut down to the removed test and one read of the think line
//   (then return) takes 1.69 us for the 1,000 auras, against the peer's 2.19 us for all of its work:
//   the virtual call, the entity's header line and the return cost 0.77x of the plain loop before any
//   aura work, and the rest of the think (2.4 us: the holder's and the target's lookups, the period
//   and the end test) is within 1.1x of the peer's loop. Nor is it memory: with 30 auras (everything
//   in the first-level cache) the think takes 113 ns against 59.6 ns, the same 1.9x. Tried and
//   measured without gain (so left out): the base's end time and duration moved onto the think's own
//   line (two lines an aura in place of three: 4.08 us), and a common path that saves no registers
//   and walks the target list in registers (4.14 us). The goal needs the think out of the per-entity
//   virtual call (a loop over packed aura records), which the entity model does not have.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

namespace {
std::vector<std::string> Names(u32 n) {
  std::vector<std::string> names;
  for (u32 i = 0; i < n; ++i) names.push_back("Spell_" + std::to_string(i * 7919u % 100003u) + "_fx");
  return names;
}

void LoadTable(const std::vector<std::string>& names) {
  std::string text = "<SpellList>";
  for (const std::string& n : names) text += "<Spell name=\"" + n + "\" aura=\"STUN\" duration=\"3\"/>";
  text += "</SpellList>";
  XmlDocument doc;
  doc.LoadBuffer(text.data(), text.size());
  SpellDefTable::Get().Load(doc);
}

void FindByName(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<u32>(state.range(0)));
  LoadTable(names);
  const SpellDefTable& t = SpellDefTable::Get();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& n = names[i++ % names.size()];
    benchmark::DoNotOptimize(t.FindByName(n.data(), static_cast<u32>(n.size())));
  }
}
BENCHMARK(FindByName)->Arg(2000);

void FindByKey(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<u32>(state.range(0)));
  LoadTable(names);
  std::vector<SharedString> keys;
  for (const std::string& n : names) keys.emplace_back(n.c_str());
  const SpellDefTable& t = SpellDefTable::Get();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(t.FindByKey(keys[i++ % keys.size()]));
}
BENCHMARK(FindByKey)->Arg(2000);

void StdMapByName(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<u32>(state.range(0)));
  LoadTable(names);
  std::unordered_map<std::string_view, const SpellDef*> map;
  for (u32 i = 0; i < SpellDefTable::Get().Size(); ++i) {
    const SpellDef* d = SpellDefTable::Get().GetByIndex(i);
    map.emplace(std::string_view(d->name.c_str(), d->name.View().len), d);
  }
  size_t i = 0;
  for (auto _ : state) {
    const std::string& n = names[i++ % names.size()];
    auto it = map.find(std::string_view(n));
    benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
  }
}
BENCHMARK(StdMapByName)->Arg(2000);

// A world of aura holders on a 16 m grid, half of them enemies of group 1.
class Setup : public WorldSetup {
 public:
  void ListClasses(Vector<const ClassDescriptor*>&) override {}
  void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>&) override {}
};

struct Yard {
  explicit Yard(u32 n) {
    static const bool once = [] {
      ClassRegistry::Reset();
      EntitySystem::Init();
      Rtti::RegisterClass(&BaseEntity::s_class);
      RegisterEntityCoreComponentTypes();
      AuraHolderComponentType::Register();
      return true;
    }();
    (void)once;
    world.Init(nullptr, &setup);
    relationships.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    RelationshipTable::Install(&relationships);
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("bench_holder"));
    for (u32 i = 0; i < n; ++i) {
      Transform t = Transform::Identity();
      t.position = Vec3(static_cast<f32>(i % 32) * 4.0f, 0.0f, static_cast<f32>(i / 32) * 4.0f);
      BaseEntity* e = static_cast<BaseEntity*>(
          world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
      e->SetRelationshipGroup(i % 2 ? 2 : 1);
      AuraHolderComponentType::GetOrAdd(e);
      entities.push_back(e);
    }
    LoadTable({"Area"});
  }
  ~Yard() { RelationshipTable::Install(nullptr); }
  Setup setup;
  EntityWorld world;
  EntityDef def;
  RelationshipTable relationships;
  std::vector<BaseEntity*> entities;
};

constexpr f32 kRange = 40.0f;
const Vec3 kCentre(60.0f, 0.0f, 30.0f);

void AreaTargets(benchmark::State& state) {
  Yard yard(static_cast<u32>(state.range(0)));
  const SpellDef& spell = *SpellDefTable::Get().GetByIndex(0);
  SpellTargetList out;
  bool heap = false;
  for (auto _ : state) {
    FillSpellAuraTargetsList(&yard.world, 3, out, spell, SpellAuraTarget::ENEMIES_AROUND, kRange, kCentre, 1,
                             yard.entities[0], nullptr, MAX_SPELL_TARGETS, nullptr);
    heap = heap || out.OnHeap();
    benchmark::DoNotOptimize(out.Size());
  }
  state.counters["heap"] = heap ? 1 : 0;
  state.counters["targets"] = static_cast<double>(out.Size());
}
BENCHMARK(AreaTargets)->Arg(512);

void FilterAndSort(benchmark::State& state) {
  Yard yard(static_cast<u32>(state.range(0)));
  const RelationshipTable& table = yard.relationships;
  std::vector<BaseEntity*> out;
  out.reserve(yard.entities.size());
  const auto distSq = [](BaseEntity* e) {
    const Vec3 p = e->GetCenter();
    const f32 x = p.x - kCentre.x, y = p.y - kCentre.y, z = p.z - kCentre.z;
    return x * x + y * y + z * z;
  };
  for (auto _ : state) {
    out.clear();
    for (BaseEntity* e : yard.entities)
      if ((e->m_layerMask & 3u) && distSq(e) <= kRange * kRange && table.AreGroupsEnemies(1, e->RelationshipGroup()))
        out.push_back(e);
    const size_t keep = std::min<size_t>(out.size(), MAX_SPELL_TARGETS);
    std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(keep), out.end(),
                      [&](BaseEntity* a, BaseEntity* b) { return distSq(a) < distSq(b); });
    out.resize(keep);
    benchmark::DoNotOptimize(out.size());
  }
  state.counters["targets"] = static_cast<double>(out.size());
}
BENCHMARK(FilterAndSort)->Arg(512);
}  // namespace

// 1,000 auras, each on its own holder with one target, thinking through a frame: the entity's think
// against the same work inlined over plain records (holder and target liveness, the period countdown,
// the end test).
struct AuraYard {
  explicit AuraYard(u32 n) : yard(n) {
    static const bool once = [] {
      Rtti::RegisterClass(&AuraEntity::s_class);
      Rtti::RegisterClass(&SpellAuraEntity::s_class);
      return true;
    }();
    (void)once;
    std::string text = "<SpellList><Spell name=\"Slow\" aura=\"STUN\" duration=\"1000\" period=\"0.5\" updateble_aura_targets_list=\"0\"/></SpellList>";
    XmlDocument doc;
    doc.LoadBuffer(text.data(), text.size());
    SpellDefTable::Get().Load(doc);
    const SpellDef* spell = SpellDefTable::Get().GetByIndex(0);
    auraDef.classRecord = &SpellAuraEntity::s_class;
    auraDef.nameId = NameTable::Intern(StringView("bench_aura"));
    g_FrameTimer.gameTime = 1.0;
    g_FrameTimer.gameDelta = 1.0f / 60.0f;
    for (BaseEntity* holder : yard.entities) {
      SpellAuraEntity* aura = AsSpellAura(yard.world.Container().CreateEntity(
          &auraDef, SpellAuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
      if (!aura || !aura->AttachToHolder(spell, holder)) continue;
      aura->m_targets.PushBack(holder->Handle());
      auras.push_back(aura);
    }
  }
  Yard yard;
  EntityDef auraDef;
  std::vector<SpellAuraEntity*> auras;
};

void AurasThinking(benchmark::State& state) {
  AuraYard y(static_cast<u32>(state.range(0)));
  for (auto _ : state)
    for (SpellAuraEntity* aura : y.auras) aura->Think();
  state.counters["auras"] = static_cast<double>(y.auras.size());
}
BENCHMARK(AurasThinking)->Arg(1000);

struct PlainAura {
  EntityHandle holder;
  EntityHandle targets[MAX_SPELL_TARGETS];
  u32 targetCount;
  f32 periodLeft;
  f32 period;
  f64 endTime;
  u32 ticks;
};

void InlinedAuraLoop(benchmark::State& state) {
  Yard yard(static_cast<u32>(state.range(0)));
  std::vector<PlainAura> auras(yard.entities.size());
  for (size_t i = 0; i < auras.size(); ++i) {
    auras[i].holder = yard.entities[i]->Handle();
    auras[i].targets[0] = auras[i].holder;
    auras[i].targetCount = 1;
    auras[i].periodLeft = auras[i].period = 0.5f;
    auras[i].endTime = 1001.0;
    auras[i].ticks = 0;
  }
  const f32 dt = 1.0f / 60.0f;
  for (auto _ : state) {
    for (PlainAura& a : auras) {
      const EngineEntity* holder = EntityIdTable::Get(a.holder);
      if (!holder || (holder->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD))) continue;
      for (u32 i = 0; i < a.targetCount;) {
        const EngineEntity* e = EntityIdTable::Get(a.targets[i]);
        if (e && !e->IsRemoved()) {
          ++i;
          continue;
        }
        a.targets[i] = a.targets[--a.targetCount];
      }
      if (a.targetCount < 1) continue;
      a.periodLeft -= dt;
      if (!(a.periodLeft > 0.0f)) {
        a.periodLeft += a.period;
        ++a.ticks;
      }
      if (g_FrameTimer.gameTime >= a.endTime) a.targetCount = 0;
    }
    benchmark::DoNotOptimize(auras.data());
  }
}
BENCHMARK(InlinedAuraLoop)->Arg(1000);

BENCHMARK_MAIN();
