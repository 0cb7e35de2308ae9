// 200 level content entities thinking in one frame of a level (damage meters, high strikers, speed
// meters), beside a peer measured in the same run: as many plain game entities thinking. Goal: the
// content's frame within 1 ms (of a 16.7 ms frame), and no allocation per frame after warm-up (the
// counter "allocs/frame").
//
// A soft body's mesh of 20,000 triangles (a 100 x 100 cloth whose triangles each repeat their corners)
// welded into particles, edges and bending pairs, beside a plain grid weld that only finds each
// corner's lowest-numbered vertex within 0.01. Goal: within 1.2 x of the peer.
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
#include "Game/GameEntity/SoftBodyMesh.h"

#include <cmath>
#include <unordered_map>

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

// ---- the soft body's weld

struct Cloth {
  Vector<Vec4> corners;
  Vector<u32> indices;
  Cloth() {
    constexpr u32 kSide = 100;
    constexpr f32 kCell = 0.1f;
    const auto at = [](u32 x, u32 z) { return Vec4(x * kCell, 0.0f, z * kCell, 1.0f); };
    for (u32 z = 0; z < kSide; ++z)
      for (u32 x = 0; x < kSide; ++x) {
        const Vec4 q[6] = {at(x, z), at(x + 1, z), at(x, z + 1), at(x + 1, z), at(x + 1, z + 1), at(x, z + 1)};
        for (const Vec4& c : q) {
          indices.PushBack(corners.Size());
          corners.PushBack(c);
        }
      }
  }
};

void BM_SoftBodyWeld(benchmark::State& state) {
  const Cloth cloth;
  for (auto _ : state) {
    SoftBodyMesh::Builder b;
    b.Build(cloth.corners.Data(), cloth.corners.Size(), cloth.indices.Data(), cloth.indices.Size());
    benchmark::DoNotOptimize(b.bends.Size());
  }
  state.counters["triangles"] = static_cast<double>(cloth.indices.Size() / 3);
}

// The peer: cells of the weld distance, each corner the lowest-numbered vertex within it in the 27
// cells around, else a new one.
void BM_GridWeldPeer(benchmark::State& state) {
  const Cloth cloth;
  constexpr f32 kWeld = 0.01f;
  for (auto _ : state) {
    std::unordered_map<u64, std::vector<u32>> cells;
    std::vector<Vec4> vertices;
    std::vector<u32> remap;
    remap.reserve(cloth.corners.Size());
    const auto key = [](i64 x, i64 y, i64 z) {
      return (static_cast<u64>(x & 0x1FFFFF) << 42) | (static_cast<u64>(y & 0x1FFFFF) << 21) | static_cast<u64>(z & 0x1FFFFF);
    };
    for (const Vec4& c : cloth.corners) {
      const i64 cx = static_cast<i64>(std::floor(c.x / kWeld)), cy = static_cast<i64>(std::floor(c.y / kWeld)),
                cz = static_cast<i64>(std::floor(c.z / kWeld));
      u32 found = ~0u;
      for (i64 dx = -1; dx <= 1; ++dx)
        for (i64 dy = -1; dy <= 1; ++dy)
          for (i64 dz = -1; dz <= 1; ++dz) {
            const auto it = cells.find(key(cx + dx, cy + dy, cz + dz));
            if (it == cells.end()) continue;
            for (u32 v : it->second) {
              const Vec4& p = vertices[v];
              const f32 ex = p.x - c.x, ey = p.y - c.y, ez = p.z - c.z;
              if (ex * ex + ey * ey + ez * ez <= kWeld * kWeld && v < found) found = v;
            }
          }
      if (found == ~0u) {
        found = static_cast<u32>(vertices.size());
        vertices.push_back(c);
        cells[key(cx, cy, cz)].push_back(found);
      }
      remap.push_back(found);
    }
    benchmark::DoNotOptimize(remap.data());
  }
  state.counters["triangles"] = static_cast<double>(cloth.indices.Size() / 3);
}
BENCHMARK(BM_SoftBodyWeld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridWeldPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
