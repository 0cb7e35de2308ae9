// How often a car's update reaches a client, beside the rays the answer would otherwise take, in one run.
//
//   Relevance/64 vs FourRays/64: for 64 client views around a car, the snapshot writer's hold-back
//     query with the line-of-sight answers already cached (what it does on a warm visibility cache),
//     against four rays from each camera to the car's top corners through a yard of 16 crates
//     (goal: at least 20x faster than the rays).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Car/Car.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/ClientViews.h"
#include "PhysicsBenchSupport.h"

namespace {

constexpr int kViews = 64;

std::vector<ClientViewRecord> Views() {
  std::vector<ClientViewRecord> out;
  for (int i = 0; i < kViews; ++i) {
    const f32 a = static_cast<f32>(i) * 0.098f;
    const f32 r = 40.0f + static_cast<f32>(i) * 6.0f;
    ClientViewRecord v;
    v.playerIndex = i % 32;
    v.cameraPosition = Vec3(std::sin(a) * r, 3.0f, std::cos(a) * r);
    v.cameraForward = Vec3(-std::sin(a), 0.0f, -std::cos(a));
    v.followsPlayer = true;
    v.followedSlot = 1;
    out.push_back(v);
  }
  return out;
}

Car* g_followed = nullptr;
EngineEntity* FollowedEntity(i32 slot) { return slot == 1 ? g_followed : nullptr; }
// A warm cache: the answer for the pair is there (line clear).
u32 CachedLineOfSight(const EngineEntity*, const EngineEntity*) { return 0; }

struct Yard {
  PhysicsWorld* world = nullptr;
  std::vector<RigidObject*> objects;
  Yard() {
    physics_bench::StartPhysics();
    world = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr);
    auto add = [&](const btVector3& c, const btVector3& half) {
      btBoxShape* shape = new btBoxShape(half);
      Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
      objects.push_back(Physics::CreateRigidObject(world, physics_bench::At(c.x(), c.y(), c.z()), Vec3::One(), Pose{},
                                                   shape, 0, 1, 0.0f, 0.0f, 0.0f));
    };
    add(btVector3(0, -1, 0), btVector3(400, 1, 400));
    for (int i = 0; i < 16; ++i) add(btVector3((i % 4) * 20.0f - 30.0f, 1.0f, (i / 4) * 20.0f - 30.0f), btVector3(2, 2, 2));
    Physics::EndFrame();
  }
};

struct Cars {
  Car* car = nullptr;
  Car* followed = nullptr;
  Cars() {
    Rtti::RegisterClass(&Car::s_class);
    car = new Car();
    followed = new Car();
    car->m_localBoundsMin = Vec3(-1, 0, -2);
    car->m_localBoundsMax = Vec3(1, 1.5f, 2);
    car->m_relationshipGroup = 2;
    followed->m_relationshipGroup = 1;
    g_followed = followed;
    Gameplay().playerEntity = &FollowedEntity;
    Gameplay().lineOfSight = &CachedLineOfSight;
  }
};

void Relevance(benchmark::State& state) {
  static Cars cars;
  const std::vector<ClientViewRecord> views = Views();
  u32 held = 0;
  for (auto _ : state) {
    for (const ClientViewRecord& v : views) held += cars.car->ShouldSkipReplication(v, 0) ? 1u : 0u;
    benchmark::DoNotOptimize(held);
  }
  state.SetItemsProcessed(state.iterations() * kViews);
}
BENCHMARK(Relevance);

void FourRays(benchmark::State& state) {
  static Yard yard;
  const std::vector<ClientViewRecord> views = Views();
  const Vec3 corners[4] = {Vec3(-1, 1.5f, -2), Vec3(1, 1.5f, -2), Vec3(-1, 1.5f, 2), Vec3(1, 1.5f, 2)};
  u32 blocked = 0;
  for (auto _ : state) {
    for (const ClientViewRecord& v : views)
      for (const Vec3& c : corners)
        blocked += PhysicsWorld::RayTestAny(yard.world, v.cameraPosition, c, kCarOcclusionMask, 0xFFFFFFFFu, nullptr) ? 1u : 0u;
    benchmark::DoNotOptimize(blocked);
  }
  state.SetItemsProcessed(state.iterations() * kViews);
}
BENCHMARK(FourRays);

}  // namespace

BENCHMARK_MAIN();
