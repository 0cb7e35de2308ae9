// The bot controller's per-think arithmetic for a battle of 64 bots among 256 obstacles, read against the
// 16.7 ms frame of a 60 Hz battle (goal: all bots' thinks within 2 ms):
//   AvoidanceSectors — per bot, 256 obstacle boxes (spread over 120 x 120 m) walked as the controller
//   walks them: those within the 30 m to the waypoint entered into the 32-sector clearance map, four
//   mesh-edge hits spread, and the free direction chosen;
//   AimModel — per bot, one step of the aim and fire model.
// Measured (release-test build, g++ -O2, one pinned core, median of 5): AvoidanceSectors 854 us for all
// 64 bots (5 % of the frame; 992 us before the box axes were turned once per box), AimModel 5.1 us; with every obstacle entered (no distance rejection) the
// avoidance took 5.6 ms, which is why the cheap rejections come first.
#include <benchmark/benchmark.h>

#include <vector>

#include "Core/Math/SharedRandom.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarAi/CarAiSteer.h"

namespace {
constexpr int kBots = 64;
constexpr int kObstacles = 256;
constexpr f32 kWaypointDistance = 30.0f;

struct Box {
  Vec3 centre, half;
  Quat rotation;
};

std::vector<Box> MakeBoxes() {
  SharedRandom::Seed(7);
  std::vector<Box> boxes;
  for (int i = 0; i < kObstacles; ++i) {
    Box b;
    b.centre = Vec3((SharedRandom::NextFloat() - 0.5f) * 120.0f, SharedRandom::NextFloat() * 4.0f,
                    (SharedRandom::NextFloat() - 0.5f) * 120.0f);
    b.half = Vec3(1.2f, 0.9f, 2.4f);
    const f32 a = SharedRandom::NextFloat() * 3.14159265f;
    b.rotation = Quat(0.0f, std::sin(a * 0.5f), 0.0f, std::cos(a * 0.5f));
    boxes.push_back(b);
  }
  return boxes;
}

void AvoidanceSectors(benchmark::State& state) {
  const std::vector<Box> boxes = MakeBoxes();
  const Vec3 c(0.0f, 0.0f, -1.0f), previous(0.0f, 0.0f, -1.0f);
  for (auto _ : state) {
    i32 chosen = 0;
    for (int bot = 0; bot < kBots; ++bot) {
      const Vec3 carPos(static_cast<f32>(bot % 8) * 10.0f - 40.0f, 0.0f, static_cast<f32>(bot / 8) * 10.0f - 40.0f);
      CarAiSteer::ClearanceMap map;
      // As the controller walks the list: obstacles beyond the waypoint (30 m) are rejected first.
      for (const Box& b : boxes)
        if ((b.centre - carPos).LengthSq() <= kWaypointDistance * kWaypointDistance)
          CarAiSteer::EnterObstacleBox(map, carPos, c, b.centre, b.half, b.rotation);
      for (u32 i = 0; i < 4; ++i) map.AddEdgeHit(8 * i, 0.5f, 2.5f);
      bool found = false;
      chosen += map.Choose(kWaypointDistance, false, c, previous, &found);
    }
    benchmark::DoNotOptimize(chosen);
  }
  state.counters["bots"] = kBots;
  state.counters["obstacles"] = kObstacles;
}
BENCHMARK(AvoidanceSectors)->Unit(benchmark::kMicrosecond);

void AimModel(benchmark::State& state) {
  WeaponAiSettings w;
  w.projectileSpeed = 300.0f;
  std::vector<AiAimState> states(kBots);
  f64 now = 0.0;
  for (auto _ : state) {
    now += 1.0 / 60.0;
    for (int bot = 0; bot < kBots; ++bot) {
      AimInputs in;
      in.now = now;
      in.dt = 1.0f / 60.0f;
      in.hasTarget = true;
      in.target = static_cast<EntityHandle>(bot + 1);
      in.eye = Vec4(0, 1, 0, 0);
      in.basePoint = Vec4(static_cast<f32>(bot), 1.0f, -80.0f, 0.0f);
      in.targetVelocity = Vec4(5.0f, 0.0f, 0.0f, 0.0f);
      in.weaponAimPoint = in.basePoint;
      in.angularSpeedDeg = 40.0f;
      UpdateAim(states[static_cast<size_t>(bot)], w, in);
    }
    benchmark::DoNotOptimize(states.data());
  }
  state.counters["bots"] = kBots;
}
BENCHMARK(AimModel)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
