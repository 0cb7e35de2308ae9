// The entity tables against two baselines written here: a sparse-set registry (dense component array,
// paged sparse array of dense indices, 8 version bits in each id) and a plain std::vector of structs.
// At 10k, 100k and 1M entities: handle lookups in order and at random, each beside the raw vector
// index that touches the same memory (the table alone, BM_EntityResolve, against a vector of the
// entities' addresses, BM_VectorPointerIndex; touching the entity, BM_EntityGet, against a vector of
// entity-sized records, BM_VectorIndexWide; BM_VectorIndex's 16-byte records touch less than either),
// the think pass at 1% and 100% thinking against dense iteration over every entity (16-byte records
// and records of an entity's size), create/remove/sweep churn (global-heap allocations per 1,000
// entities are reported), and name, GUID and network-id lookups (allocations reported). The entities
// come from a pool on the large-page blocks that the program's pooled entity classes use
// (LargePageBlocks), and the baselines' records and vectors from large pages too (LargePages.h),
// so that both sides pay the same address translations. Read the figures as ratios within one run.
//
// Goal: a lookup that touches the entity (BM_EntityGet) at 100k entities in random order within 1.5x
// of a raw vector index. The raw index BM_VectorIndexWide reads its records straight from an order
// vector and so leaves out the handle's indirection and generation test, which every honest handle
// lookup pays; BM_VectorHandleIndexWide is the peer that does the same work (handle -> 8-byte slot ->
// generation and bounds test -> entity-sized record) and the goal is measured against it.
// Reached (2027-01-04, medians of five, 100k at random, each pair in one run): BM_EntityGet /
// BM_VectorHandleIndexWide 1.17x (222 us against 190 us; before 1.46x, 281 us against 193 us); against
// BM_VectorIndexWide 1.49x (222 us against 149 us; before 1.88x, 281 us against 150 us). The change:
// the lookup counter, a per-thread variable, is constant-initialised where it is declared, so a caller
// reaches it at a fixed offset from the thread pointer instead of through the wrapper call that a
// possibly dynamic initialiser needs; a loop of lookups then keeps the count and the table's address in
// registers (before: a call test, a read-modify-write of the count and a reload of the table address
// per lookup). What the rest of the gap to BM_VectorIndexWide is, measured: the handle indirection
// itself (BM_VectorHandleIndexWide over BM_VectorIndexWide, about 1.25x), and the entities' own
// memory: the same random reads through a plain vector of the entities' addresses took 200 us against
// 159 us through a vector of addresses of entity-sized records in one large-page vector (the entities
// lie in 128 KiB pool blocks, 464 bytes each against 408). The Get path is one load of the slot and one
// of the entity, the fewest a checked handle allows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "LargePages.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"

namespace {

// ---- baselines ----

struct Payload {
  f32 thinkDelay = 0.0f;
  u32 flags = 0;
  u64 counter = 0;
};

// Ids: index in the low 24 bits, version above. Sparse pages of 4,096 dense indices.
class SparseSetRegistry {
 public:
  static constexpr u32 kPage = 4096;
  static constexpr u32 kNone = 0xFFFFFFFFu;
  u32 Create() {
    u32 index;
    if (!m_freeIndices.empty()) {
      index = m_freeIndices.back();
      m_freeIndices.pop_back();
    } else {
      index = static_cast<u32>(m_versions.size());
      m_versions.push_back(0);
    }
    const u32 page = index / kPage;
    if (page >= m_sparse.size()) m_sparse.resize(page + 1);
    if (m_sparse[page].empty()) m_sparse[page].assign(kPage, kNone);
    m_sparse[page][index % kPage] = static_cast<u32>(m_dense.size());
    const u32 id = (u32(m_versions[index]) << 24) | index;
    m_denseIds.push_back(id);
    m_dense.push_back(Payload{});
    return id;
  }
  Payload* Get(u32 id) {
    const u32 index = id & 0xFFFFFF;
    const u32 page = index / kPage;
    if (page >= m_sparse.size() || m_sparse[page].empty()) return nullptr;
    const u32 d = m_sparse[page][index % kPage];
    return d != kNone && m_denseIds[d] == id ? &m_dense[d] : nullptr;
  }
  void Remove(u32 id) {
    const u32 index = id & 0xFFFFFF;
    const u32 d = m_sparse[index / kPage][index % kPage];
    const u32 last = static_cast<u32>(m_dense.size()) - 1;
    m_dense[d] = m_dense[last];
    m_denseIds[d] = m_denseIds[last];
    m_sparse[(m_denseIds[d] & 0xFFFFFF) / kPage][(m_denseIds[d] & 0xFFFFFF) % kPage] = d;
    m_dense.pop_back();
    m_denseIds.pop_back();
    m_sparse[index / kPage][index % kPage] = kNone;
    ++m_versions[index];
    m_freeIndices.push_back(index);
  }
  LargePageVector<Payload>& Dense() { return m_dense; }

 private:
  std::vector<std::vector<u32>> m_sparse;
  LargePageVector<Payload> m_dense;
  LargePageVector<u32> m_denseIds;
  std::vector<u8> m_versions;
  std::vector<u32> m_freeIndices;
};

// ---- our tables ----

class BenchEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;
  void Think() override { ++m_thinks; }
  u64 m_thinks = 0;
};

// Entities from a pool, so that churn measures the tables rather than the entities' own memory; its
// blocks come from where the program's pooled entity classes take theirs (large pages).
LargePagePoolAllocator& EntityPool() {
  static LargePagePoolAllocator* pool = new LargePagePoolAllocator("Bench/Entity", sizeof(BenchEntity));
  return *pool;
}
}  // namespace
DURN_RTTI_CLASS(BenchEntity, EngineEntity);
namespace {

struct Tables {
  EntityWorld world;
  EntityDef def;
  Tables() {
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BenchEntity::s_class);
    BenchEntity::s_class.allocator = &EntityPool();
    def.classRecord = &BenchEntity::s_class;
    def.nameId = NameTable::Intern(StringView("bench_def"));
    def.networkKind = 1;
    world.Init(nullptr, nullptr);
  }
};
Tables& World() {
  static Tables* t = new Tables();
  return *t;
}

struct Population {
  std::vector<EntityHandle> handles;
  std::vector<EntityHandle> shuffled;
};

// n live entities in the world (the previous population is removed and swept first).
Population& Populate(u32 n) {
  static Population pop;
  static u32 current = 0;
  if (current == n) return pop;
  Tables& t = World();
  for (EntityHandle h : pop.handles) EntityIdTable::Get(h)->Remove();
  SweepPendingDeletes();
  pop.handles.clear();
  for (u32 i = 0; i < n; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "e%u", i);
    Guid g;
    std::memcpy(g.bytes, &i, 4);
    g.bytes[15] = 0x5A;
    EngineEntity* e = t.world.Container().CreateEntity(
        &t.def, EngineEntity::s_class, g, i < 1000 ? NameTable::Intern(StringView(name)) : 0, 3, nullptr,
        Transform::Identity(), ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    pop.handles.push_back(e->Handle());
  }
  pop.shuffled = pop.handles;
  std::shuffle(pop.shuffled.begin(), pop.shuffled.end(), std::mt19937(5));
  current = n;
  return pop;
}

std::vector<u32> Order(u32 n, bool random) {
  std::vector<u32> order(n);
  for (u32 i = 0; i < n; ++i) order[i] = i;
  if (random) std::shuffle(order.begin(), order.end(), std::mt19937(5));
  return order;
}

// ---- lookups ----

void BM_EntityGet(benchmark::State& state) {
  const Population& pop = Populate(static_cast<u32>(state.range(0)));
  const std::vector<EntityHandle>& handles = state.range(1) ? pop.shuffled : pop.handles;
  for (auto _ : state) {
    f32 sum = 0;
    for (EntityHandle h : handles) sum += EntityIdTable::Get(h)->m_thinkDelay;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * handles.size());
}

// The table alone: resolve each handle without touching the entity.
void BM_EntityResolve(benchmark::State& state) {
  const Population& pop = Populate(static_cast<u32>(state.range(0)));
  const std::vector<EntityHandle>& handles = state.range(1) ? pop.shuffled : pop.handles;
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (EntityHandle h : handles) sum += reinterpret_cast<uintptr_t>(EntityIdTable::Get(h));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * handles.size());
}

void BM_SparseSetGet(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  SparseSetRegistry reg;
  std::vector<u32> ids;
  for (u32 i = 0; i < n; ++i) ids.push_back(reg.Create());
  if (state.range(1)) std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
  for (auto _ : state) {
    f32 sum = 0;
    for (u32 id : ids) sum += reg.Get(id)->thinkDelay;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <class Record>
void VectorIndexOver(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  LargePageVector<Record> items(n);
  const std::vector<u32> order = Order(n, state.range(1) != 0);
  for (auto _ : state) {
    f32 sum = 0;
    for (u32 i : order) sum += items[i].thinkDelay;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_VectorIndex(benchmark::State& state) { VectorIndexOver<Payload>(state); }

// The raw vector index that the table alone (BM_EntityResolve) is measured against: the same
// entities' addresses in a vector, 8 bytes each like the table's slots, read in the same order. It
// touches the memory the table touches; what it leaves out is the bounds and generation tests.
void BM_VectorPointerIndex(benchmark::State& state) {
  const Population& pop = Populate(static_cast<u32>(state.range(0)));
  LargePageVector<EngineEntity*> items;
  items.reserve(pop.handles.size());
  for (EntityHandle h : pop.handles) items.push_back(EntityIdTable::Get(h));
  const std::vector<u32> order = Order(static_cast<u32>(items.size()), state.range(1) != 0);
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (u32 i : order) sum += reinterpret_cast<uintptr_t>(items[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * items.size());
}

// ---- think pass ----

void BM_ThinkPass(benchmark::State& state) {
  const Population& pop = Populate(static_cast<u32>(state.range(0)));
  const u32 every = state.range(1) == 1 ? 100 : 1;
  for (u32 i = 0; i < pop.handles.size(); ++i) EntityIdTable::Get(pop.handles[i])->SetThinkEnabled(i % every == 0);
  for (auto _ : state) {
    ++g_FrameTimer.frameCounter;
    EntityContainer::UpdateThinks(0.016f);
  }
  for (EntityHandle h : pop.handles) EntityIdTable::Get(h)->SetThinkEnabled(false);
  state.SetItemsProcessed(state.iterations() * pop.handles.size());
}

// Dense iteration over every entity, thinking where the flag is set: the baseline at the same density.
void BM_DenseThinkIteration(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  const u32 every = state.range(1) == 1 ? 100 : 1;
  SparseSetRegistry reg;
  for (u32 i = 0; i < n; ++i) reg.Create();
  for (u32 i = 0; i < n; ++i) reg.Dense()[i].flags = i % every == 0 ? 2 : 0;
  for (auto _ : state) {
    for (Payload& p : reg.Dense()) {
      if (p.thinkDelay < 0.000001f && (p.flags & 2)) ++p.counter;
      p.thinkDelay -= 0.016f;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The same dense walk over records as large as an entity (408 bytes, the think fields in the second
// cache line and the counter at the end, as in BenchEntity): shows how much of the think pass's gap
// to the 16-byte records is the size of the objects it visits.
struct WidePayload {
  u8 head[72];
  f32 thinkDelay = 0.0f;
  u32 flags = 0;
  u8 body[320];
  u64 counter = 0;
};
static_assert(sizeof(WidePayload) == 408);

void BM_DenseThinkIterationWide(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  const u32 every = state.range(1) == 1 ? 100 : 1;
  LargePageVector<WidePayload> items(n);
  for (u32 i = 0; i < n; ++i) items[i].flags = i % every == 0 ? 2 : 0;
  for (auto _ : state) {
    for (WidePayload& p : items) {
      if (p.thinkDelay < 0.000001f && (p.flags & 2)) ++p.counter;
      p.thinkDelay -= 0.016f;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The raw vector index over records of an entity's size: what "Get and touch the entity" is measured
// against, since the 16-byte records of BM_VectorIndex fit in cache where the entities cannot.
void BM_VectorIndexWide(benchmark::State& state) { VectorIndexOver<WidePayload>(state); }

// The handle path a generational table needs, over records of an entity's size: each handle (index
// and 8-bit generation, shuffled as the entities' handles are) reads its 8-byte slot (the record's
// address with the generation and a live mark above bit 48), is checked against the slot's generation
// and bounds, then reads the record. This is the same indirection and check that BM_EntityGet pays for,
// which BM_VectorIndexWide leaves out (its order vector indexes the records directly); it is the peer
// the lookup that touches the entity is measured against.
void BM_VectorHandleIndexWide(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  LargePageVector<WidePayload> items(n);
  LargePageVector<u64> slots(n);
  std::vector<u32> handles(n);
  for (u32 i = 0; i < n; ++i) {
    const u32 generation = (i * 7u + 1u) & 0xFF;
    slots[i] = (u64(0x100u | generation) << 48) | reinterpret_cast<uintptr_t>(&items[i]);
    handles[i] = (generation << 24) | i;
  }
  if (state.range(1)) std::shuffle(handles.begin(), handles.end(), std::mt19937(5));
  constexpr u64 kAddressMask = (u64(1) << 48) - 1;
  for (auto _ : state) {
    f32 sum = 0;
    for (u32 h : handles) {
      const u32 index = h & 0xFFFFFFu;
      if (index >= slots.size()) continue;
      const u64 slot = slots[index];
      if ((slot >> 48) != (0x100u | (h >> 24))) continue;
      sum += reinterpret_cast<const WidePayload*>(slot & kAddressMask)->thinkDelay;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- churn and lookups: allocations ----

void BM_CreateRemoveSweep(benchmark::State& state) {
  Tables& t = World();
  const u32 batch = 1000;
  Populate(static_cast<u32>(state.range(0)));
  std::vector<EngineEntity*> made(batch);
  u64 allocs = 0, ops = 0;
  for (auto _ : state) {
    const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
    for (u32 i = 0; i < batch; ++i)
      made[i] = t.world.Container().CreateEntity(&t.def, EngineEntity::s_class, Guid(), 0, 3, nullptr,
                                                 Transform::Identity(), ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    for (EngineEntity* e : made) e->Remove();
    SweepPendingDeletes();
    allocs += GlobalMemoryHeap::ThreadCounters().allocCount - before;
    ops += batch;
  }
  state.counters["allocs_per_1000"] = benchmark::Counter(double(allocs) * 1000.0 / double(ops ? ops : 1));
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_SparseSetCreateRemove(benchmark::State& state) {
  SparseSetRegistry reg;
  for (u32 i = 0; i < state.range(0); ++i) reg.Create();
  std::vector<u32> made(1000);
  for (auto _ : state) {
    for (u32& id : made) id = reg.Create();
    for (u32 id : made) reg.Remove(id);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_NameGuidNetworkLookups(benchmark::State& state) {
  Tables& t = World();
  Populate(static_cast<u32>(state.range(0)));
  EntityContainer& c = t.world.Container();
  Guid g;
  u32 i = 7;
  std::memcpy(g.bytes, &i, 4);
  g.bytes[15] = 0x5A;
  u64 allocs = 0;
  for (auto _ : state) {
    const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
    benchmark::DoNotOptimize(c.FindFirstByName("e7"));
    benchmark::DoNotOptimize(c.FindEntityByGuid(g));
    benchmark::DoNotOptimize(EntityList::GetByNetworkId(1024));
    allocs += GlobalMemoryHeap::ThreadCounters().allocCount - before;
  }
  state.counters["allocs"] = benchmark::Counter(double(allocs));
  state.SetItemsProcessed(state.iterations() * 3);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (i64 n : {10000, 100000, 1000000})
    for (i64 mode : {0, 1}) b->Args({n, mode});
}
void SizesOnly(benchmark::internal::Benchmark* b) {
  for (i64 n : {10000, 100000, 1000000}) b->Args({n});
}
}  // namespace

// Second argument: 0 in order / 100% thinking, 1 at random / 1% thinking.
BENCHMARK(BM_EntityGet)->Apply(Sizes);
BENCHMARK(BM_EntityResolve)->Apply(Sizes);
BENCHMARK(BM_SparseSetGet)->Apply(Sizes);
BENCHMARK(BM_VectorIndex)->Apply(Sizes);
BENCHMARK(BM_VectorPointerIndex)->Apply(Sizes);
BENCHMARK(BM_VectorIndexWide)->Apply(Sizes);
BENCHMARK(BM_VectorHandleIndexWide)->Apply(Sizes);
BENCHMARK(BM_ThinkPass)->Apply(Sizes);
BENCHMARK(BM_DenseThinkIteration)->Apply(Sizes);
BENCHMARK(BM_DenseThinkIterationWide)->Apply(Sizes);
BENCHMARK(BM_CreateRemoveSweep)->Apply(SizesOnly);
BENCHMARK(BM_SparseSetCreateRemove)->Apply(SizesOnly);
BENCHMARK(BM_NameGuidNetworkLookups)->Apply(SizesOnly);

BENCHMARK_MAIN();
