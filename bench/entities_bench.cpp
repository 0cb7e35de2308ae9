// The game's component storages against two peers written here: a sparse-set registry (dense
// component array, paged sparse array of dense indices, 8 version bits in each id) and
// std::unordered_map<EngineEntity*, T>, and the raw vector index (BM_GetVector). At 10k, 100k and 1M
// live entities (handles issued, on large pages like their vector): lookups at random, presence
// tests, the dense walk, add/remove churn (global-heap allocations per 1,000 adds are reported; the
// sparse set is measured bare and marking each owner's component bit as the storages must), filling
// an empty storage, and the definitions table's name lookup against std::unordered_map<u32, u32>.
// Lookups read their keys in sequence (the entities in a shuffled order; the vector's indices in the
// same order), so each side pays only for reaching its record. Read the figures as ratios within one
// run. Goal: BM_GetComponent at most 1.5x BM_GetVectorWide (both read one entity-sized record per
// lookup) at 100k.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "LargePages.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/GlobalHeap.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/ComponentStorages.h"

namespace {

struct Record {
  EngineEntity* entity;
  f32 value;
  u32 counter;
  static u32 s_typeId;
};
u32 Record::s_typeId = 100;  // a presence bit of its own, for the storages made here

// A kind registered with the world, for the whole lookup: entity, its world, the storage, the slot.
struct WorldRecord {
  EngineEntity* entity;
  f32 value;
  u32 counter;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
using WorldPooledType = ComponentType<WorldRecord, ComponentStorageKind::Pooled, 64>;
u32 WorldRecord::s_typeId = ComponentKind::kUnregistered;
ComponentKind WorldRecord::s_kind = WorldPooledType::Describe("BenchWorldRecord");

// ---- the sparse-set peer ----

class SparseSet {
 public:
  static constexpr u32 kPage = 4096;
  static constexpr u32 kNone = 0xFFFFFFFFu;
  Record* Get(u32 id) {
    const u32 index = id & 0xFFFFFF;
    const u32 page = index / kPage;
    if (page >= m_sparse.size() || m_sparse[page].empty()) return nullptr;
    const u32 d = m_sparse[page][index % kPage];
    return d != kNone && m_ids[d] == id ? &m_dense[d] : nullptr;
  }
  bool Has(u32 id) const {
    const u32 index = id & 0xFFFFFF;
    const u32 page = index / kPage;
    if (page >= m_sparse.size() || m_sparse[page].empty()) return false;
    const u32 d = m_sparse[page][index % kPage];
    return d != kNone && m_ids[d] == id;
  }
  Record* Add(u32 id) {
    const u32 index = id & 0xFFFFFF;
    const u32 page = index / kPage;
    if (page >= m_sparse.size()) m_sparse.resize(page + 1);
    if (m_sparse[page].empty()) m_sparse[page].assign(kPage, kNone);
    m_sparse[page][index % kPage] = static_cast<u32>(m_dense.size());
    m_ids.push_back(id);
    m_dense.push_back(Record{});
    return &m_dense.back();
  }
  void Remove(u32 id) {
    const u32 index = id & 0xFFFFFF;
    const u32 d = m_sparse[index / kPage][index % kPage];
    const u32 last = static_cast<u32>(m_dense.size() - 1);
    if (d != last) {
      m_dense[d] = m_dense[last];
      m_ids[d] = m_ids[last];
      const u32 moved = m_ids[d] & 0xFFFFFF;
      m_sparse[moved / kPage][moved % kPage] = d;
    }
    m_dense.pop_back();
    m_ids.pop_back();
    m_sparse[index / kPage][index % kPage] = kNone;
  }
  std::vector<Record>& Dense() { return m_dense; }
  size_t Bytes() const {
    return m_dense.capacity() * sizeof(Record) + m_ids.capacity() * 4 + m_sparse.size() * kPage * 4;
  }

 private:
  std::vector<Record> m_dense;
  std::vector<u32> m_ids;
  std::vector<std::vector<u32>> m_sparse;
};

// ---- the population ----

// Live entities of a world, each with its handle, from a pool on the large-page blocks that the
// program's pooled entity classes take theirs from; the raw vector they are measured against lies on
// large pages too (LargePages.h), so both pay the same address translations.
struct EntityTables {
  EntityWorld world;
  EntityDef def;
  LargePagePoolAllocator pool{"Bench/Entities", sizeof(EngineEntity)};
  EntityTables() {
    ClassRegistry::Reset();
    EntitySystem::Init();
    WorldPooledType::Register();
    Rtti::RegisterClass(&EngineEntity::s_class);
    EngineEntity::s_class.allocator = &pool;
    def.classRecord = &EngineEntity::s_class;
    def.nameId = NameTable::Intern(StringView("bench_def"));
    world.Init(nullptr, nullptr);
  }
};

struct Population {
  std::vector<EngineEntity*> entities;
  std::vector<u32> order;              // a random order of 0..n-1
  std::vector<EngineEntity*> shuffled;  // the entities in that order
};
Population& Populate(u32 n) {
  static EntityTables* tables = new EntityTables();
  static std::unordered_map<u32, Population> cache;
  Population& p = cache[n];
  if (p.entities.empty()) {
    for (u32 i = 0; i < n; ++i)
      p.entities.push_back(tables->world.Container().CreateEntity(&tables->def, EngineEntity::s_class, Guid(), 0, 3,
                                                                  nullptr, Transform::Identity(),
                                                                  ENTITY_CREATE_NO_NETWORK_ID, nullptr, false));
    p.order.resize(n);
    for (u32 i = 0; i < n; ++i) p.order[i] = i;
    std::shuffle(p.order.begin(), p.order.end(), std::mt19937(5));
    for (u32 i : p.order) p.shuffled.push_back(p.entities[i]);
  }
  return p;
}

template <class S>
std::unique_ptr<S> Filled(Population& p, u32 n) {
  auto s = std::make_unique<S>(64, false);
  for (u32 i = 0; i < n; ++i) s->Add(p.entities[i])->value = static_cast<f32>(i);
  return s;
}
template <class S>
void Drain(S& s, Population& p, u32 n) {
  for (u32 i = 0; i < n; ++i) s.Remove(p.entities[i]);
}

template <class S>
void BM_GetStorage(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  auto s = Filled<S>(p, n);
  for (auto _ : state) {
    f32 sum = 0;
    for (EngineEntity* e : p.shuffled) sum += s->Find(e)->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
  Drain(*s, p, n);
}
void BM_GetSparseSet(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  SparseSet s;
  for (u32 i = 0; i < n; ++i) s.Add(i | (3u << 24))->value = static_cast<f32>(i);
  for (auto _ : state) {
    f32 sum = 0;
    for (u32 i : p.order) sum += s.Get(i | (3u << 24))->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["bytes_per_component"] = static_cast<double>(s.Bytes()) / n;
}
void BM_GetUnorderedMap(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  std::unordered_map<EngineEntity*, Record> m;
  for (u32 i = 0; i < n; ++i) m[p.entities[i]].value = static_cast<f32>(i);
  for (auto _ : state) {
    f32 sum = 0;
    for (EngineEntity* e : p.shuffled) sum += m.find(e)->second.value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The program's whole lookup (ComponentType::Get), at random: the entity's own entry, then the record
// (an entity whose entry another kind holds goes through the kind's array, then the storage's map). It
// reads the entity, as every caller's lookup does; BM_GetVectorWide is its raw peer.
void BM_GetComponent(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  for (u32 i = 0; i < n; ++i) WorldPooledType::GetOrAdd(p.entities[i])->value = static_cast<f32>(i);
  for (auto _ : state) {
    f32 sum = 0;
    for (EngineEntity* e : p.shuffled) sum += WorldPooledType::Get(e)->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
  for (u32 i = 0; i < n; ++i) WorldPooledType::Remove(p.entities[i]);
}

// The raw vector index the lookups are measured against: the same records by value, read in the same
// random order by their index.
void BM_GetVector(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  LargePageVector<Record> records(n);
  for (u32 i = 0; i < n; ++i) records[i] = Record{p.entities[i], static_cast<f32>(i), 0};
  for (auto _ : state) {
    f32 sum = 0;
    for (u32 i : p.order) sum += records[i].value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
// The same over records of an entity's size: a lookup keyed by the entity must read the entity, and
// 100k of them do not fit in cache where 100k 16-byte records do.
struct WideRecord {
  u8 head[sizeof(EngineEntity) - 8];
  f32 value;
  u32 counter;
};
void BM_GetVectorWide(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  LargePageVector<WideRecord> records(n);
  for (u32 i = 0; i < n; ++i) records[i].value = static_cast<f32>(i);
  for (auto _ : state) {
    f32 sum = 0;
    for (u32 i : p.order) sum += records[i].value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Presence of every other entity: the mask bit against the sparse set's test.
void BM_HasMaskBit(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  auto s = std::make_unique<PooledComponentStorage<Record>>(64, false);
  for (u32 i = 0; i < n; i += 2) s->Add(p.entities[i]);
  for (auto _ : state) {
    u32 count = 0;
    for (EngineEntity* e : p.shuffled) count += e->HasComponent(Record::s_typeId);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * n);
  for (u32 i = 0; i < n; i += 2) s->Remove(p.entities[i]);
}
void BM_HasSparseSet(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  SparseSet s;
  for (u32 i = 0; i < n; i += 2) s.Add(i);
  for (auto _ : state) {
    u32 count = 0;
    for (u32 i : p.order) count += s.Has(i);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The dense walk over every record.
void BM_WalkPooled(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  auto s = Filled<PooledComponentStorage<Record>>(p, n);
  for (auto _ : state) {
    f32 sum = 0;
    for (Record* r : s->Records()) sum += r->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
  Drain(*s, p, n);
}
void BM_WalkInline(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  auto s = Filled<InlineComponentStorage<Record>>(p, n);
  for (auto _ : state) {
    f32 sum = 0;
    for (const Record& r : s->Records()) sum += r.value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
  Drain(*s, p, n);
}
void BM_WalkSparseSet(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  SparseSet s;
  for (u32 i = 0; i < n; ++i) s.Add(i)->value = static_cast<f32>(i);
  for (auto _ : state) {
    f32 sum = 0;
    for (const Record& r : s.Dense()) sum += r.value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Add every entity, then remove them in random order; the storage lives across iterations, so after
// the first its chunks are in place.
template <class S>
void BM_ChurnStorage(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  S s(64, false);
  u64 allocations = 0, adds = 0;
  for (auto _ : state) {
    const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
    for (u32 i = 0; i < n; ++i) s.Add(p.entities[i]);
    allocations += GlobalMemoryHeap::ThreadCounters().allocCount - before;
    adds += n;
    for (u32 i : p.order) s.Remove(p.entities[i]);
  }
  state.SetItemsProcessed(state.iterations() * n * 2);
  state.counters["heap_allocs_per_1000_adds"] = 1000.0 * static_cast<double>(allocations) / static_cast<double>(adds);
}
void BM_ChurnSparseSet(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  SparseSet s;
  for (auto _ : state) {
    for (u32 i = 0; i < n; ++i) s.Add(i);
    for (u32 i : p.order) s.Remove(i);
  }
  state.SetItemsProcessed(state.iterations() * n * 2);
}
// The same churn writing each owner's component bit, as the storages do: the sparse set's cost once it
// touches the entities (at random on removal) as well.
void BM_ChurnSparseSetMarkingOwner(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  SparseSet s;
  for (auto _ : state) {
    for (u32 i = 0; i < n; ++i) {
      s.Add(i);
      p.entities[i]->SetComponentBit(Record::s_typeId, true);
    }
    for (u32 i : p.order) {
      s.Remove(i);
      p.entities[i]->SetComponentBit(Record::s_typeId, false);
    }
  }
  state.SetItemsProcessed(state.iterations() * n * 2);
}

// Every entity added to a fresh storage, then dropped: the growth path from empty.
template <class S>
void BM_FillStorage(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Population& p = Populate(n);
  for (auto _ : state) {
    S s(64, false);
    for (u32 i = 0; i < n; ++i) s.Add(p.entities[i]);
    s.DropAll();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_FillSparseSet(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Populate(n);
  for (auto _ : state) {
    SparseSet s;
    for (u32 i = 0; i < n; ++i) s.Add(i);
    benchmark::DoNotOptimize(s.Dense().data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- definitions by name ----

struct Names {
  std::vector<u32> ids, order;
};
Names& DefNames(u32 n) {
  static std::unordered_map<u32, Names> cache;
  Names& names = cache[n];
  if (names.ids.empty()) {
    for (u32 i = 0; i < n; ++i)
      names.ids.push_back(NameTable::Intern(StringView(("bench_def_" + std::to_string(i)).c_str())));
    names.order = names.ids;
    std::shuffle(names.order.begin(), names.order.end(), std::mt19937(7));
  }
  return names;
}
void BM_DefTableFind(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Names& names = DefNames(n);
  EntityDefTable table;
  std::vector<EntityDefEntry> entries(n);
  for (u32 i = 0; i < n; ++i) entries[i].nameId = names.ids[i];
  table.AddDefinitions(entries.data(), n);
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 id : names.order) sum += table.Find(id)->index;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_DefUnorderedMapFind(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  Names& names = DefNames(n);
  std::unordered_map<u32, u32> map;
  for (u32 i = 0; i < n; ++i) map[names.ids[i]] = i;
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 id : names.order) sum += map.find(id)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(100000)->Arg(1000000); }
void DefSizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(30000); }

}  // namespace

BENCHMARK_TEMPLATE(BM_GetStorage, PooledComponentStorage<Record>)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_GetStorage, InlineComponentStorage<Record>)->Apply(Sizes);
BENCHMARK(BM_GetSparseSet)->Apply(Sizes);
BENCHMARK(BM_GetComponent)->Apply(Sizes);
BENCHMARK(BM_GetVector)->Apply(Sizes);
BENCHMARK(BM_GetVectorWide)->Apply(Sizes);
BENCHMARK(BM_GetUnorderedMap)->Apply(Sizes);
BENCHMARK(BM_HasMaskBit)->Apply(Sizes);
BENCHMARK(BM_HasSparseSet)->Apply(Sizes);
BENCHMARK(BM_WalkPooled)->Apply(Sizes);
BENCHMARK(BM_WalkInline)->Apply(Sizes);
BENCHMARK(BM_WalkSparseSet)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_ChurnStorage, PooledComponentStorage<Record>)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_ChurnStorage, InlineComponentStorage<Record>)->Apply(Sizes);
BENCHMARK(BM_ChurnSparseSet)->Apply(Sizes);
BENCHMARK(BM_ChurnSparseSetMarkingOwner)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_FillStorage, PooledComponentStorage<Record>)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_FillStorage, InlineComponentStorage<Record>)->Apply(Sizes);
BENCHMARK(BM_FillSparseSet)->Apply(Sizes);
BENCHMARK(BM_DefTableFind)->Apply(DefSizes);
BENCHMARK(BM_DefUnorderedMapFind)->Apply(DefSizes);


BENCHMARK_MAIN();
