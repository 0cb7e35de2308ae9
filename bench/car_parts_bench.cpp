// The car parts' costs (the weld graph, a design's spawn, the perk machines, the think's power step, a
// walker's feet), each beside its peer in the same run:
//   WeldBuild/N against WeldAllPairs/N (N = 40, 120, 400): the build with its box tests against the
//   same edges found by comparing every attach slot with every base slot of every other part (goal:
//   the build at least 5x faster at 120). The counter "spilled" is the number of lists that left their
//   inline room (goal: 0 up to 80 parts).
//   WeldFloodPass/N against WeldBfs/N: the connectivity pass over the stored lists against a plain
//   breadth-first search over vectors of indices (goal: within 1.2x).
//   WeldCheck/N against WeldBuildAndFlood/N: the geometry-only check against a build of the lists
//   followed by the flood (goal: within 1.5x).
// The layout: a binary tree of parts (part i hangs on part (i - 1) / 2) on a grid, each part with
// six base slots and three attach slots (one on its parent), as a design places them.
// Measured (optimised g++ build, one pinned core, median of 5):
//   build 12.6 / 27.3 / 62.4 / 1227 us against all pairs 52.2 / 125 / 408 / 3191 us at 40 / 80 / 120 /
//   400 parts (6.5x at 120, goal met; 2.6x at 400, where the sweep on x alone leaves whole columns of the
//   grid as candidates); spilled 0 at every size (no list left its inline room).
//   flood 265 ns / 1155 ns against the vector search 151 ns / 471 ns at 120 / 400 (1.75x and 2.45x: goal
//   not met; measured 2027-01-04, median of 5, one run beside the earlier code's 1.68x and 2.40x, machine
//   load 23-30). WeldFloodMarksOnly/N is the floor of any flood over these records: the same visitor
//   marking the same nodes with every list empty, 60 ns / 203 ns (0.39x and 0.43x of the peer). The
//   rest is the walk, and a profile of it puts 34 % on loading each child's record head (its handle and
//   flag, records of about 250 bytes) and 9 % on each node's own list head, where the peer reads a
//   byte array and one small block a node. Two compact forms were measured and left out: the flags in
//   the flood's own byte array with the children resolved to their places (written back once at the
//   end) took 1.54 us at 400, and prefetching the queued records took 1.41 us (each prefetch of a
//   resolved list is itself a load of the record). A walk over dense indices that skips the records
//   would need the lists kept in one maintained place, but the build, the design spawn and the part
//   removal edit a node's lists in place (and the tests, whose floods must follow such edits), and four
//   more files read them as public lists, so no such form stays true without moving every writer
//   behind one interface.
//   check 89.4 us / 1.45 ms against build and flood 83.5 us / 1.41 ms (1.07x and 1.02x, goal met).
//   SpawnCarDesign/60 against BareCreateAndBuild/60: a car spawned from a design of 60 stacked parts
//   against 61 bare creations with the slot reads and the weld build (goal: within 1.5x). Measured:
//   78.4 us against 55.2 us (1.42x, goal met; all 60 parts welded).
//   PerkMachines/1000 against PerkSwitchLoop/1000: one frame of 1000 parts' perk stage machines (a
//   path-travelled stage, a stack trigger and a car modifier each, hung under one car; every part with
//   its power component, as a battle's parts have) against a plain loop over records that switches on
//   the stage type and does the same arithmetic (goal: within 2x, no heap; counter "heap_allocs" per
//   frame after warm-up). The peer did less: no owner, no power check, no speed hook. It now does the
//   lookups a machine cannot do without: each record names its car and power component (found once, as
//   the machines now find them), asks the power component whether the part is switched off and asks the
//   speed hook once a frame. Measured 2027-01-04 (median of 5, one run each): before, 87.3 us against
//   19.5 us (4.5x; against the old peer 30.2 us against 0.72 us, 42x); now 38.8 us against 10.9 us
//   (3.6x: goal not met; heap_allocs 0, goal met). The machine finds the owner's car, part and switched
//   off state once a frame (the car kept while the part hangs on it directly), and the switched-off
//   check finds its named classes once per registry state (it hashed "Weapon" and "ChainSaw" at every
//   call; that also made the peer faster). What bounds it, from a profile of the machines now: the
//   switched-off check the peer also makes is 32 % (12 us), the owner lookups 5 %, and the machine's
//   steps 58 % (22 us, 22 ns a machine) spread over twelve calls of about 3-9 % each (the state machine,
//   the stage update, progress, the trigger walk and its value formula, the done test, the suspension
//   test at each of them, the car modifiers), each reading its stage and triggers through the perk's
//   definition tables; the goal needs those steps at a third of that, the peer's whole machine being
//   four lines inlined into its loop.
//   CarPowerThink against CarPowerPlainArrays: the car think's power step (Car::DistributePowerNow) of
//   26 cars of 24 parts each (a cabin, 12 consumers of four kinds, 11 parts that draw nothing, each
//   spawned from a script definition), against the same arithmetic on plain arrays (the budget, the
//   demands in definition order, the ranking, the switching, the usage by category). Measured
//   2027-01-04 (median of 5, one run each): before, 1541 us against 1.87 us (824x; the item reads, some
//   forty script keys a part, were over 99 % of the step); now 8.6 us against 1.93 us (4.5x). Each part's
//   item answers are read once per definition and installed game data and kept in its power component;
//   a profile now shows no script lookup in the step: the kept read is 14 %, the entity and component
//   lookups of the part list 18 %, the rest the distribution itself.
//   LegPose against LegGroundRay: one frame's foot placement of a walker's four legs (the striding
//   gait step, the reach and speed limits twice and the foot normal's filter twice per leg, the ground
//   trace left out) against one Bullet ray per leg onto a plane in a collision world (goal: the pose
//   within 0.5x of the rays, no heap). Measured (optimised build, pinned core, median of 5, on a machine
//   under a load of about 20): 770 ns against 673 ns for the four legs (1.15x: goal not met). The pure
//   step allocates nothing; its cost is the libm calls (two exp2 a stepping leg, a cos and at times an
//   acos and three sin for each normal filter) against a ray that meets a single plane in its world.
// The build finds its candidate pairs through the base boxes sorted by x (the all-pairs loop with box
// tests alone was slower than the peer on this layout: 680 us at 400).
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/LegFootPoses.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/CarParts/Hooks/CarPowerItemsSetup.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "CarBenchSupport.h"

namespace {
using Setup = car_bench::EmptyWorldSetup;

struct Process {
  Process() {
    car_bench::RegisterCarEntities();
    WeldGraphComponentType::Register();
    RegisterPerkComponents();
    // Every part has its power component, as a battle's parts do.
    RegisterPowerComponents();
  }
};

Vec3 GridPoint(u32 i) {
  return Vec3(static_cast<f32>(i % 8) * 1.5f, static_cast<f32>((i / 8) % 8) * 1.5f, static_cast<f32>(i / 64) * 1.5f);
}

struct Yard {
  explicit Yard(u32 n) : records(n) {
    static Process process;
    (void)process;
    world.Init(nullptr, &setup);
    def.classRecord = &CarPart::s_class;
    def.nameId = NameTable::Intern(StringView("bench_weld_part"));
    for (u32 i = 0; i < n; ++i) {
      Transform t = Transform::Identity();
      t.position = GridPoint(i);
      EngineEntity* e = world.Container().CreateEntity(&def, CarPart::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
      entities.push_back(e);
      WeldRecord& r = records[i];
      r.component = WeldGraphComponentType::GetOrAdd(e);
      r.editorType = kEditorBox;
      r.root = i == 0 ? 1 : 0;
      // Six base slots along the part's top; the attach slot on one of the parent's, and two more of
      // its own underside that meet nothing.
      for (u32 k = 0; k < 6; ++k) {
        const Vec3 p = GridPoint(i) + Vec3(0.1f * static_cast<f32>(k), 0.5f, 0.0f);
        r.baseSlots.slots.PushBack(WeldSlot{p, Vec3(0, 1, 0), kWeldSlotPlain});
        r.baseSlots.Grow(p);
      }
      r.baseSlots.Widen();
      const u32 parent = i == 0 ? 0 : (i - 1) / 2;
      const Vec3 a = i == 0 ? Vec3(-50, -50, -50)
                            : GridPoint(parent) + Vec3(0.3f * static_cast<f32>((i - 1) % 2), 0.5f, 0.0f);
      r.attachSlots.slots.PushBack(WeldSlot{a, Vec3(0, 1, 0), kWeldSlotPlain});
      r.attachSlots.Grow(a);
      for (u32 k = 1; k < 3; ++k) {
        const Vec3 u = GridPoint(i) + Vec3(0.2f * static_cast<f32>(k), -0.5f, 0.0f);
        r.attachSlots.slots.PushBack(WeldSlot{u, Vec3(0, -1, 0), kWeldSlotPlain});
        r.attachSlots.Grow(u);
      }
      r.attachSlots.Widen();
    }
  }
  ~Yard() {
    for (EngineEntity* e : entities) e->Remove();
    world.Shutdown();
  }
  void Empty() {
    for (WeldRecord& r : records) {
      r.component->parents.Clear();
      r.component->children.Clear();
    }
  }
  u32 Spilled() const {
    u32 n = 0;
    for (const WeldRecord& r : records) n += r.component->parents.OnHeap() + r.component->children.OnHeap();
    return n;
  }

  Setup setup;
  EntityWorld world;
  EntityDef def;
  std::vector<EngineEntity*> entities;
  std::vector<WeldRecord> records;
};

// The peer: every ordered pair, every attach slot against every base slot, no box tests.
struct PlainGraph {
  std::vector<std::vector<u32>> parents, children;
  void Build(const std::vector<WeldRecord>& records) {
    const u32 n = static_cast<u32>(records.size());
    parents.assign(n, {});
    children.assign(n, {});
    for (u32 p = 0; p < n; ++p)
      for (u32 q = 0; q < n; ++q) {
        if (p == q) continue;
        bool weld = false;
        for (const WeldSlot& a : records[p].attachSlots.slots) {
          for (const WeldSlot& b : records[q].baseSlots.slots) {
            const Vec3 d = a.position - b.position;
            if (d.x * d.x + d.y * d.y + d.z * d.z <= 0.0001f &&
                a.direction.x * b.direction.x + a.direction.y * b.direction.y + a.direction.z * b.direction.z >= 0.9f) {
              weld = true;
              break;
            }
          }
          if (weld) break;
        }
        if (weld) {
          parents[p].push_back(q);
          children[q].push_back(p);
        }
      }
  }
  u32 Bfs(std::vector<u8>& connected) const {
    const u32 n = static_cast<u32>(children.size());
    connected.assign(n, 0);
    std::vector<u32> queue;
    queue.reserve(n);
    connected[0] = 1;
    queue.push_back(0);
    for (u32 head = 0; head < queue.size(); ++head)
      for (u32 c : children[queue[head]])
        if (!connected[c]) {
          connected[c] = 1;
          queue.push_back(c);
        }
    return static_cast<u32>(queue.size());
  }
};

void WeldBuild(benchmark::State& state) {
  Yard yard(static_cast<u32>(state.range(0)));
  for (auto _ : state) {
    yard.Empty();
    WeldGraph::Build(yard.records.data(), static_cast<u32>(yard.records.size()));
    benchmark::DoNotOptimize(yard.records[1].component->connected);
  }
  state.counters["spilled"] = yard.Spilled();
}

void WeldAllPairs(benchmark::State& state) {
  Yard yard(static_cast<u32>(state.range(0)));
  PlainGraph g;
  std::vector<u8> connected;
  for (auto _ : state) {
    g.Build(yard.records);
    benchmark::DoNotOptimize(g.Bfs(connected));
  }
}

void WeldFloodPass(benchmark::State& state) {
  Yard yard(static_cast<u32>(state.range(0)));
  WeldGraph::Build(yard.records.data(), static_cast<u32>(yard.records.size()));
  for (auto _ : state) {
    WeldGraph::FloodConnected([&](auto&& mark) {
      WeldGraph::VisitRecordRoots(yard.records.data(), static_cast<u32>(yard.records.size()), mark);
    });
    benchmark::DoNotOptimize(yard.records.back().component->connected);
  }
}

// The floor of any flood over the records: the same visitor marking the same nodes (each flag
// written in its record), with every children list empty, so that nothing is walked.
void WeldFloodMarksOnly(benchmark::State& state) {
  Yard yard(static_cast<u32>(state.range(0)));
  for (auto _ : state) {
    WeldGraph::FloodConnected([&](auto&& mark) {
      WeldGraph::VisitRecordRoots(yard.records.data(), static_cast<u32>(yard.records.size()), mark);
    });
    benchmark::DoNotOptimize(yard.records.back().component->connected);
  }
}

void WeldBfs(benchmark::State& state) {
  Yard yard(static_cast<u32>(state.range(0)));
  PlainGraph g;
  g.Build(yard.records);
  std::vector<u8> connected;
  for (auto _ : state) benchmark::DoNotOptimize(g.Bfs(connected));
}

void WeldCheck(benchmark::State& state) {
  Yard yard(static_cast<u32>(state.range(0)));
  for (auto _ : state) {
    WeldGraph::CheckConnectivity(yard.records.data(), static_cast<u32>(yard.records.size()));
    benchmark::DoNotOptimize(yard.records.back().component->connected);
  }
}

void WeldBuildAndFlood(benchmark::State& state) {
  Yard yard(static_cast<u32>(state.range(0)));
  for (auto _ : state) {
    yard.Empty();
    WeldGraph::Build(yard.records.data(), static_cast<u32>(yard.records.size()));
    benchmark::DoNotOptimize(yard.records.back().component->connected);
  }
}
}  // namespace


// SpawnCarDesign/60 against BareCreateAndBuild/60: a car from a design of 60 parts stacked on one
// another (each part's model one marker under it and one over it), against 61 bare creations of the
// same entities with the slot reads and the weld build alone (goal: within 1.5x). The removal and sweep
// between iterations are not timed.
struct SpawnYard {
  SpawnYard() {
    static Process process;
    (void)process;
    world.Init(nullptr, &setup);
    carDef.classRecord = &Car::s_class;
    carDef.nameId = NameTable::Intern(StringView("bench_spawn_car"));
    partDef.classRecord = &CarPart::s_class;
    partDef.nameId = NameTable::Intern(StringView("bench_spawn_part"));
    const Matrix4 up(Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 1, 0, 1));
    const Matrix4 under(Vec4(-1, 0, 0, 0), Vec4(0, -1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 0, 0, 1));
    carModel.slotMarkers.PushBack({NameTable::Intern("slot_top"), up});
    partModel.slotMarkers.PushBack({NameTable::Intern("slot_under"), under});
    partModel.slotMarkers.PushBack({NameTable::Intern("slot_over"), up});
  }
  ~SpawnYard() {
    Clear();
    world.Shutdown();
  }
  void Clear() {
    for (EngineEntity* e : made) {
      e->m_renderModel = nullptr;
      e->Remove();
    }
    made.clear();
    world.Container().SweepPendingDeletes();
  }
  static const EntityDef* Find(void* context, u32 nameId) {
    auto* y = static_cast<SpawnYard*>(context);
    return nameId == y->carDef.nameId ? &y->carDef : nameId == y->partDef.nameId ? &y->partDef : nullptr;
  }
  static void Created(void* context, EngineEntity& e) {
    auto* y = static_cast<SpawnYard*>(context);
    e.m_renderModel = AsCar(&e) ? &y->carModel : &y->partModel;
    y->made.push_back(&e);
  }
  Setup setup;
  EntityWorld world;
  EntityDef carDef, partDef;
  RenderModel carModel, partModel;
  std::vector<EngineEntity*> made;
};

void SpawnCarDesignBench(benchmark::State& state) {
  SpawnYard yard;
  const u32 n = static_cast<u32>(state.range(0));
  CarDesignLayout design;
  design.chassisName = yard.carDef.nameId;
  for (u32 i = 0; i < n; ++i) {
    CarDesignPartEntry e;
    e.defName = yard.partDef.nameId;
    e.placement.position = Vec3(0, 1.0f + static_cast<f32>(i), 0);
    design.parts.PushBack(e);
  }
  CarDesignSpawnOptions options;
  options.context = &yard;
  options.onCreated = &SpawnYard::Created;
  options.findDef = &SpawnYard::Find;
  u32 parts = 0;
  for (auto _ : state) {
    Car* car = SpawnCarDesign(yard.world.Container(), true, design, Transform::Identity(), StringView(), false, -1, 0,
                              &options);
    parts = car ? car->PartCount() : 0;
    state.PauseTiming();
    yard.Clear();
    state.ResumeTiming();
  }
  state.counters["parts"] = static_cast<double>(parts);
}

void BareCreateAndBuild(benchmark::State& state) {
  SpawnYard yard;
  const u32 n = static_cast<u32>(state.range(0));
  std::vector<WeldRecord> records(n + 1);
  for (auto _ : state) {
    for (u32 i = 0; i <= n; ++i) {
      Transform t = Transform::Identity();
      t.position = Vec3(0, static_cast<f32>(i), 0);
      const EntityDef& def = i == 0 ? yard.carDef : yard.partDef;
      EngineEntity* e = yard.world.Container().CreateEntity(&def, *def.classRecord, Guid(), 0, 1, nullptr, t,
                                                            ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID,
                                                            nullptr, false);
      SpawnYard::Created(&yard, *e);
      WeldRecord& r = records[i];
      r = WeldRecord();
      r.root = i == 0 ? 1 : 0;
      r.editorType = kEditorNone;
      ReadBaseSlots(e->m_renderModel, r.baseSlots);
      ReadAttachSlots(e->m_renderModel, r.editorType, r.attachSlots);
      if (i) {
        const Matrix4 m(Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, static_cast<f32>(i), 0, 1));
        TransformSlots(m, r.baseSlots);
        TransformSlots(m, r.attachSlots);
      }
      r.component = WeldGraphComponentType::GetOrAdd(e);
    }
    WeldGraph::Build(records.data(), n + 1);
    benchmark::DoNotOptimize(records[n].component->connected);
    state.PauseTiming();
    yard.Clear();
    state.ResumeTiming();
  }
}

// ---- perk stage machines ----
struct PerkYard {
  explicit PerkYard(u32 n) {
    static Process process;
    (void)process;
    if (!ScriptSystem::Get()) ScriptSystem::Create();
    ScriptSystem::Get()->RunScriptChunk(
        "bench_perk = { perk_stages = { { stage_type = 'PATH_TRAVELED', max_stack = 1000000, max_value = 5,"
        " triggers = { { trigger_type = 'TARGET_STACK', max_stack = 1, result_type = 'APPLY_MODIFIER',"
        " mod_value_type = 'damage', mod_target = 'car', mod_type = 'add', mod_formula = 'per_stage_stack',"
        " mod_value = 0.01 } } } } }",
        "bench", false);
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "bench_perk");
    ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    perk = PerkDefTable::Get().Add(&table, "bench_perk");
    PerkComponentHooks().travelSpeed = [](const Car&) { return 20.0f; };
    world.Init(nullptr, &setup);
    carDef.classRecord = &Car::s_class;
    partDef.classRecord = &CarPart::s_class;
    car = world.Container().CreateEntity(&carDef, Car::s_class, Guid(), 0, 3, nullptr, Transform::Identity(),
                                         ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    for (u32 i = 0; i < n; ++i) {
      EngineEntity* e = world.Container().CreateEntity(&partDef, CarPart::s_class, Guid(), 0, 3, nullptr,
                                                       Transform::Identity(),
                                                       ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
      car->AttachChild(e, 0);
      components.push_back(PerkComponent::CreateForPart(perk, *e));
    }
  }
  ~PerkYard() { world.Shutdown(); }
  Setup setup;
  EntityWorld world;
  EntityDef carDef, partDef;
  const PerkDef* perk = nullptr;
  EngineEntity* car = nullptr;
  std::vector<PerkComponent*> components;
};

void PerkMachines(benchmark::State& state) {
  PerkYard yard(static_cast<u32>(state.range(0)));
  PerkCarModifierTable table;
  g_FrameTimer.gameDelta = 1.0f / 60.0f;
  auto frame = [&] {
    g_FrameTimer.gameTime += g_FrameTimer.gameDelta;
    table.Reset();
    for (PerkComponent* c : yard.components) c->Update(&table);
  };
  for (u32 i = 0; i < 4; ++i) frame();  // warm-up: the machines enter their stage
  u64 allocations = 0;
  for (auto _ : state) {
    const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
    frame();
    allocations += GlobalMemoryHeap::ThreadCounters().allocCount - before;
    benchmark::DoNotOptimize(table.values[1].add);
  }
  state.counters["heap_allocs"] = benchmark::Counter(static_cast<double>(allocations) / double(state.iterations()));
}

// The peer: the same per-frame arithmetic over plain records, a switch on the stage type, with the
// lookups a machine cannot do without: each record names its owner's car and power component (found
// once, as the machines now find them), asks the power component whether the part is switched off and
// the speed hook for the car's speed once a frame, as each machine does.
void PerkSwitchLoop(benchmark::State& state) {
  struct Record {
    u8 type = 2;  // PATH_TRAVELED
    i32 stacks = 0, maxStack = 1000000, triggerStack = 1;
    f32 progress = 0.0f, maxValue = 5.0f, modValue = 0.01f;
    bool active = false;
    const Car* car = nullptr;
    const PowerComponent* power = nullptr;
  };
  PerkYard yard(static_cast<u32>(state.range(0)));
  std::vector<Record> records(yard.components.size());
  for (u32 i = 0; i < records.size(); ++i) {
    records[i].car = AsCar(yard.car);
    records[i].power = FindPowerComponent(yard.components[i]->entity);
  }
  const f32 dt = 1.0f / 60.0f;
  const PerkComponentServices& hooks = PerkComponentHooks();
  f32 damageAdd = 0.0f;
  for (auto _ : state) {
    damageAdd = 0.0f;
    for (Record& r : records) {
      if (!r.car) continue;
      if (r.power && r.power->IsDisabled()) {
        r.active = false;
        continue;
      }
      switch (r.type) {
        case 2: {
          const f32 speed = hooks.travelSpeed ? hooks.travelSpeed(*r.car) : r.car->m_speedForPerks;
          r.progress += dt * speed;
          if (r.progress >= r.maxValue) {
            const i32 n = static_cast<i32>(r.progress / r.maxValue);
            r.stacks = r.stacks + n < r.maxStack ? r.stacks + n : r.maxStack;
            r.progress -= static_cast<f32>(n) * r.maxValue;
          }
          break;
        }
        default: break;
      }
      r.active = r.stacks >= r.triggerStack;
      if (r.active) damageAdd += static_cast<f32>(r.stacks) * r.modValue;
    }
    benchmark::DoNotOptimize(damageAdd);
  }
}

// ---- the car think's power step ----
// 26 cars of 24 parts each (a cabin, 12 consumers of four kinds, 11 parts that draw nothing), every
// part spawned from a definition read from script, as a battle's cars are.
struct PowerYard {
  static constexpr u32 kCars = 26;
  static constexpr u32 kParts = 24;
  PowerYard() {
    static Process process;
    (void)process;
    static bool once = false;
    if (!once) {
      once = true;
      InstallCarPowerItems();
    }
    if (!ScriptSystem::Get()) ScriptSystem::Create();
    ScriptSystem::Get()->RunScriptChunk(
        "bench_power = {"
        " cabin = { class = 'CarPart', tonnage = 4000, power = 24, engine_power = 100, ui_part_filter = '1_Cabin' },"
        " gun = { class = 'CarPart', power_require = 4, power_exhaust_priority = 3, ui_part_filter = '2_Weapons' },"
        " radar = { class = 'CarPart', power_require = 2, power_exhaust_priority = 1, ui_part_filter = '3_Hardware' },"
        " booster = { class = 'CarPart', power_require = 3, power_exhaust_priority = 2,"
        "   ui_part_filter = '4_Movement' },"
        " decor = { class = 'CarPart', power_require = 1, ui_part_filter = '6_Decor' },"
        " frame = { class = 'CarPart', ui_part_filter = '5_Structure' } }",
        "bench_power", false);
    lua_State* L = ScriptSystem::GetState();
    const char* names[] = {"cabin", "gun", "radar", "booster", "decor", "frame"};
    for (u32 k = 0; k < 6; ++k) {
      lua_getglobal(L, "bench_power");
      lua_getfield(L, -1, names[k]);
      tables[k] = ScriptTable::FromStack(L);
      lua_pop(L, 2);
      char name[64];
      std::snprintf(name, sizeof name, "bench_power_%s", names[k]);
      defs[k].classRecord = &CarPart::s_class;
      defs[k].nameId = NameTable::Intern(StringView(name));
      defs[k].scriptTable = &tables[k];
    }
    world.Init(nullptr, &setup);
    carDef.classRecord = &Car::s_class;
    carDef.nameId = NameTable::Intern(StringView("bench_power_car"));
    for (u32 c = 0; c < kCars; ++c) {
      Transform at = Transform::Identity();
      at.position = Vec3(static_cast<f32>(c) * 10.0f, 0, 0);
      Car* car = AsCar(world.Container().CreateEntity(&carDef, Car::s_class, Guid(), 0, 3, nullptr, at,
                                                      ENTITY_CREATE_NO_PHYSICS, nullptr, false));
      cars.push_back(car);
      for (u32 i = 0; i < kParts; ++i) {
        const u32 kind = i == 0 ? 0 : i <= 12 ? 1 + (i - 1) % 4 : 5;
        EngineEntity* e = world.Container().CreateEntity(&defs[kind], CarPart::s_class, Guid(), 0, 3, nullptr, at,
                                                         ENTITY_CREATE_NO_PHYSICS, nullptr, false);
        if (!FindPowerComponent(e)) CreatePowerComponent(*e, &tables[kind]);
        car->AddPart(e);
      }
    }
  }
  ~PowerYard() { world.Shutdown(); }
  Setup setup;
  EntityWorld world;
  EntityDef carDef;
  EntityDef defs[6];
  ScriptTable tables[6];
  std::vector<Car*> cars;
};

void CarPowerThink(benchmark::State& state) {
  PowerYard yard;
  for (auto _ : state) {
    for (Car* car : yard.cars) car->DistributePowerNow();
    benchmark::DoNotOptimize(yard.cars.back()->m_nonWeaponPowerUsage);
  }
  u32 consumers = 0, on = 0;
  for (Car* car : yard.cars)
    for (u32 i = 0; i < car->PartCount(); ++i)
      if (const PowerComponent* p = FindPowerComponent(car->PartAt(i)); p && p->demand > 0) {
        ++consumers;
        on += p->on;
      }
  state.counters["consumers"] = consumers;
  state.counters["on"] = on;
}

// The peer: the same cars as plain arrays, one record a part with what its definition says, and the
// same arithmetic a distribution does (the cabins' budget, the demands in definition order, the
// consumers ranked by priority and network id, switched off from the lowest rank until the demand
// fits, given back what fits, powered in rank order, the usage counted by category).
void CarPowerPlainArrays(benchmark::State& state) {
  struct Part {
    const void* definition;
    i32 cabinPower, powerRequire, priority, category, demand;
    u32 netId;
    bool hasCabin, weaponLike, switchable, on, marked;
  };
  struct PlainCar {
    Part parts[PowerYard::kParts];
    i32 usage, usageByCategory[7];
  };
  static const int defIds[6] = {};
  const i32 require[6] = {0, 4, 2, 3, 1, 0}, priority[6] = {0, 3, 1, 2, 0, 0}, category[6] = {0, 1, 2, 3, 5, 4};
  std::vector<PlainCar> cars(PowerYard::kCars);
  u32 net = 1;
  for (PlainCar& car : cars)
    for (u32 i = 0; i < PowerYard::kParts; ++i) {
      const u32 kind = i == 0 ? 0 : i <= 12 ? 1 + (i - 1) % 4 : 5;
      car.parts[i] = Part{&defIds[kind], kind == 0 ? 24 : 0, require[kind], priority[kind], category[kind], 0,
                          net++, kind == 0, false, true, true, false};
    }
  for (auto _ : state) {
    for (PlainCar& car : cars) {
      Part* c[PowerYard::kParts];
      u32 n = 0;
      i32 budget = 0;
      for (Part& p : car.parts) {
        if (p.hasCabin) budget += p.cabinPower;
        if (p.powerRequire < 1) continue;
        p.marked = false;
        c[n++] = &p;
      }
      u32 order[PowerYard::kParts];
      for (u32 i = 0; i < n; ++i) order[i] = i;
      std::sort(order, order + n, [&](u32 a, u32 b) { return c[a]->definition < c[b]->definition; });
      for (u32 i = 0; i < n; ++i) c[order[i]]->demand = c[order[i]]->powerRequire;
      for (u32 i = 1; i < n; ++i) {
        Part* x = c[i];
        u32 j = i;
        for (; j > 0 && (x->priority != c[j - 1]->priority ? x->priority < c[j - 1]->priority
                                                            : x->netId < c[j - 1]->netId);
             --j)
          c[j] = c[j - 1];
        c[j] = x;
      }
      i32 sum = 0;
      for (u32 i = 0; i < n; ++i) sum += c[i]->demand;
      if (budget < sum) {
        for (u32 k = n; k-- > 0 && sum > budget;) {
          if (!c[k]->switchable) continue;
          c[k]->on = false;
          c[k]->marked = true;
          sum -= c[k]->demand;
        }
        if (sum < budget)
          for (u32 k = n; k-- > 0;) {
            if (!c[k]->marked || !c[k]->switchable || sum + c[k]->demand > budget) continue;
            c[k]->marked = false;
            sum += c[k]->demand;
          }
      }
      i32 used = 0;
      for (u32 i = 0; i < n; ++i) {
        if (c[i]->marked) continue;
        c[i]->on = used + c[i]->demand <= budget;
        if (c[i]->on) used += c[i]->demand;
      }
      car.usage = 0;
      for (i32& u : car.usageByCategory) u = 0;
      for (u32 i = 0; i < n; ++i) {
        if (!c[i]->on || c[i]->weaponLike) continue;
        car.usage += c[i]->demand;
        if (c[i]->category >= 0 && c[i]->category < 7) car.usageByCategory[c[i]->category] += c[i]->demand;
      }
    }
    benchmark::DoNotOptimize(cars.back().usage);
  }
}

// ---- walker feet ----

void LegPose(benchmark::State& state) {
  LegStepInput in[4];
  LegGait legs[4];
  for (u32 j = 0; j < 4; ++j) {
    in[j].foot = Vec3(j & 1 ? 0.8f : -0.8f, -0.8f, j & 2 ? 1.0f : -1.0f);
    in[j].mount = in[j].foot + Vec3(0, 0, -0.2f);
    in[j].velocity = Vec3(0.5f, 0, -6.0f);
    in[j].frameVelocity = in[j].velocity;
    in[j].localVelocity = in[j].velocity;
    in[j].period = 0.5f;
    in[j].dt = 1.0f / 60.0f;
    in[j].state = j & 1 ? kLegStepping : kLegPlanted;
    in[j].mirrored = (j & 1) != 0;
    legs[j].state = in[j].state;
  }
  const Quat rotation = Quat::Identity();
  Vec3 normals[4];
  f32 t = 0.0f;
  for (auto _ : state) {
    t = t >= 0.5f ? 0.0f : t + 1.0f / 60.0f;
    for (u32 j = 0; j < 4; ++j) {
      in[j].t = t;
      const LegStepResult r = StepGaitType1(in[j], legs[j]);
      LegReach reach{in[j].mount + Vec3(0, 0.8f, 0), Vec3(0, 1, 0), in[j].foot, 0.6f, 6.0f, in[j].dt};
      Vec3 target = ClampFootTarget(r.target, reach);
      target = ClampFootTarget(target + Vec3(0, -0.01f, 0), reach);
      Vec3 n = FilterFootNormal(Vec3(0.1f, -1.0f, 0), normals[j], rotation, in[j].dt);
      normals[j] = FilterFootNormal(n, normals[j], rotation, in[j].dt);
      benchmark::DoNotOptimize(target);
    }
  }
  state.SetItemsProcessed(state.iterations() * 4);
}

void LegGroundRay(benchmark::State& state) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &config);
  btStaticPlaneShape plane(btVector3(0, 1, 0), 0);
  btCollisionObject ground;
  ground.setCollisionShape(&plane);
  world.addCollisionObject(&ground);
  world.updateAabbs();
  for (auto _ : state) {
    for (u32 j = 0; j < 4; ++j) {
      const btVector3 foot(j & 1 ? 0.8f : -0.8f, 0.4f, j & 2 ? 1.0f : -1.0f);
      btCollisionWorld::ClosestRayResultCallback cb(foot + btVector3(0, 3, 0), foot - btVector3(0, 3, 0));
      world.rayTest(cb.m_rayFromWorld, cb.m_rayToWorld, cb);
      benchmark::DoNotOptimize(cb.m_hitPointWorld);
    }
  }
  world.removeCollisionObject(&ground);
  state.SetItemsProcessed(state.iterations() * 4);
}

BENCHMARK(LegPose);
BENCHMARK(LegGroundRay);
BENCHMARK(CarPowerThink);
BENCHMARK(CarPowerPlainArrays);
BENCHMARK(PerkMachines)->Arg(1000);
BENCHMARK(PerkSwitchLoop)->Arg(1000);
BENCHMARK(WeldBuild)->Arg(40)->Arg(80)->Arg(120)->Arg(400);
BENCHMARK(WeldAllPairs)->Arg(40)->Arg(80)->Arg(120)->Arg(400);
BENCHMARK(WeldFloodPass)->Arg(120)->Arg(400);
BENCHMARK(WeldFloodMarksOnly)->Arg(120)->Arg(400);
BENCHMARK(WeldBfs)->Arg(120)->Arg(400);
BENCHMARK(WeldCheck)->Arg(120)->Arg(400);
BENCHMARK(WeldBuildAndFlood)->Arg(120)->Arg(400);
BENCHMARK(SpawnCarDesignBench)->Name("SpawnCarDesign")->Arg(60);
BENCHMARK(BareCreateAndBuild)->Arg(60);
BENCHMARK_MAIN();
