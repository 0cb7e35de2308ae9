// 200 level content entities thinking in one frame of a level (damage meters, high strikers, speed
// meters), beside a peer measured in the same run: as many plain game entities thinking. Goal: the
// content's frame within 1 ms (of a 16.7 ms frame), and no allocation per frame after warm-up (the
// counter "allocs/frame").
#include <benchmark/benchmark.h>

#include <vector>

// The counting operators pair malloc with free; g++ sees the registrations' new and the sized delete
// inlined side by side and takes them for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include "CountingNew.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/ContactDetector.h"
#include "Game/WorldEntities/DpsMeter.h"
#include "Game/GameEntity/HighStriker.h"

namespace {

constexpr u32 kEntities = 200;

struct Level {
  Level() {
    ClassRegistry::Reset();
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AnimatedEntity::s_class, &DpsMeter::s_class,
                                &DpsMeterSensor::s_class, &HighStriker::s_class, &ContactDetector::s_class,
                                &SpeedMeter::s_class})
      Rtti::RegisterClass(cd);
    AssetsHolderComponentType::Register();
    world.Init(nullptr, nullptr);
    const ClassDescriptor* classes[] = {&BaseEntity::s_class, &DpsMeter::s_class, &HighStriker::s_class,
                                        &SpeedMeter::s_class};
    const char* names[] = {"plain", "meter", "striker", "speed"};
    for (u32 i = 0; i < 4; ++i) {
      defs[i].classRecord = classes[i];
      defs[i].nameId = NameTable::Intern(StringView(names[i]));
    }
  }
  ~Level() {
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  EngineEntity* Make(u32 kind) {
    return world.Container().CreateEntity(&defs[kind], *defs[kind].classRecord, Guid(), 0, 3, nullptr,
                                          Transform::Identity(), 0, nullptr, false);
  }
  EntityWorld world;
  EntityDef defs[4];
};

void Frames(benchmark::State& state, bool content) {
  Level level;
  std::vector<EngineEntity*> entities;
  for (u32 i = 0; i < kEntities; ++i) entities.push_back(level.Make(content ? 1 + i % 3 : 0));
  g_FrameTimer.gameTime = 100.0;
  g_FrameTimer.gameDelta = 1.0f / 60.0f;
  const auto frame = [&] {
    g_FrameTimer.gameTime += 1.0 / 60.0;
    for (EngineEntity* e : entities) e->Think();
  };
  for (u32 i = 0; i < 120; ++i) frame();  // warm-up: every meter has passed its first think
  const u64 before = countingnew::Count();
  u64 frames = 0;
  for (auto _ : state) {
    frame();
    ++frames;
  }
  state.counters["allocs/frame"] = frames ? static_cast<double>(countingnew::Count() - before) / frames : 0.0;
  state.counters["entities"] = kEntities;
  for (EngineEntity* e : entities) e->Remove();
}

void BM_PlainEntitiesThink(benchmark::State& state) { Frames(state, false); }
void BM_ContentEntitiesThink(benchmark::State& state) { Frames(state, true); }
BENCHMARK(BM_PlainEntitiesThink)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContentEntitiesThink)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
