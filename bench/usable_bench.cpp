// Usable-object matching: the usable objects system's frame (lists cleared, each user's search
// through the AABB tree, the lists filled) against a brute-force peer written here that asks the same
// candidate question of every object for every user, in the same run. Objects are static, spread
// over a 1 km square with use radius 10; users stand among them. No task graph: both run serially.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"

namespace {

struct Arena {
  Arena(u32 users, u32 objects) {
    EngineFlags::SetBattleClient(false);
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    RegisterGameWorldSystemClasses();
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("usable_bench_def"));
    world.Init(nullptr, &setup);
    system = UsableObjectsSystem::Of(&world);
    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> across(0.0f, 1000.0f), near(-8.0f, 8.0f);
    for (u32 i = 0; i < objects; ++i) {
      UsableComponent* u = UsableComponentType::GetOrAdd(At(Vec3(across(rng), 0, across(rng))));
      u->userType = Durnvale::EInteractionUserType::All;
      u->staticOnly = true;
      records.push_back(u);
    }
    for (u32 i = 0; i < users; ++i) {
      // Half the users stand near an object, the others anywhere.
      Vec3 p(across(rng), 0, across(rng));
      if (i % 2 == 0 && !records.empty()) {
        const Vec3 o = records[i % records.size()]->entity->GetTransform().position;
        p = Vec3(o.x + near(rng), 0, o.z + near(rng));
      }
      this->users.push_back(InteractionUserComponentType::GetOrAdd(At(p)));
    }
    system->Update();  // the proxies are made once
  }
  ~Arena() {
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  EngineEntity* At(const Vec3& p) {
    Transform t = Transform::Identity();
    t.position = p;
    return world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
  }
  // The peer: every object for every user, the same candidate rule.
  void BruteForceFrame() {
    for (UsableComponent* u : records) u->users.Clear();
    for (InteractionUserComponent* user : users) {
      UsableObjectsSystem::Query q;
      q.user = user->entity;
      q.userType = user->userType;
      for (UsableComponent* u : records) UsableObjectsSystem::TestCandidate(q, *u);
      user->found = q.best ? q.best->entity->Handle() : kNoEntityHandle;
      if (q.best && q.best->users.Size() < UsableComponent::kMaxUsers) q.best->users.PushBack(user->entity->Handle());
    }
  }
  u32 FoundCount() const {
    u32 n = 0;
    for (const InteractionUserComponent* u : users) n += u->found != kNoEntityHandle;
    return n;
  }

  GameWorldSetup setup;
  EntityWorld world;
  EntityDef def;
  UsableObjectsSystem* system = nullptr;
  std::vector<UsableComponent*> records;
  std::vector<InteractionUserComponent*> users;
};

void BM_UsableObjectsSystem(benchmark::State& state) {
  Arena arena(static_cast<u32>(state.range(0)), static_cast<u32>(state.range(1)));
  for (auto _ : state) {
    arena.system->Update();
    benchmark::ClobberMemory();
  }
  state.counters["found"] = arena.FoundCount();
}
void BM_UsableBruteForcePeer(benchmark::State& state) {
  Arena arena(static_cast<u32>(state.range(0)), static_cast<u32>(state.range(1)));
  for (auto _ : state) {
    arena.BruteForceFrame();
    benchmark::ClobberMemory();
  }
  state.counters["found"] = arena.FoundCount();
}
BENCHMARK(BM_UsableObjectsSystem)->Args({16, 1000})->Args({16, 2})->Args({2, 2});
BENCHMARK(BM_UsableBruteForcePeer)->Args({16, 1000})->Args({16, 2})->Args({2, 2});

}  // namespace

BENCHMARK_MAIN();
