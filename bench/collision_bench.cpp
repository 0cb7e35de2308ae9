// Collision shapes and the hit world beside raw Bullet on the same inputs:
// - rays against the heightfield terrain (TerrainShape::RayTest) against Bullet's own heightfield shape
//   through btCollisionWorld::rayTestSingle, 257 × 257 samples, vertical and slanted rays;
// - a frame of the hit world (a tenth of 2,000 hit boxes moved, then the broadphase's per-frame work)
//   on HitCollisionBroadphase against btDbvtBroadphase, and 256 rays through each world. The boxes come
//   as 100 clusters of 20 overlapping parts (cars), and a tenth of the cars move each frame.
// Read the figures as same-run ratios.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Physics/CollisionConfig.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/HitCollisionBroadphase.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/ShapeFactory.h"
#include "Engine/Physics/TerrainShape.h"

namespace {

// [SECTION] terrain rays

constexpr u32 kSide = 257;
// Raw samples reach at most 800 + 300 = 1100 in size, so the surface stays within 1100 × 0.01 = 11
// units of zero. Every ray runs from height 30 to -30 and so starts above the ground and ends
// below it.
constexpr f32 kHeightScale = 0.01f;
constexpr f32 kSpacing = 2.0f;

// One height function feeds both shapes, so the two ray benchmarks see the same ground. The
// collision objects and Bullet's heightfield hold plain pointers into this struct, which must
// therefore stay in place and keep its buffers unchanged while they are in use.
struct TerrainScene {
  std::vector<u8> m_chunk;
  CollisionModel* m_model = nullptr;
  std::unique_ptr<TerrainShape> m_ours;
  btCollisionObject m_oursObject;
  std::vector<short> m_heights;  // Bullet's layout: x fastest
  std::unique_ptr<btHeightfieldTerrainShape> m_bullet;
  btCollisionObject m_bulletObject;
  std::vector<std::pair<btVector3, btVector3>> m_rays;

  TerrainScene() {
    std::vector<short> h(kSide * kSide);
    for (u32 r = 0; r < kSide; ++r) {
      for (u32 c = 0; c < kSide; ++c) {
        h[r * kSide + c] = static_cast<short>(
            std::lround(800.0 * std::sin(r * 0.05) * std::cos(c * 0.07) + 300.0 * std::sin(r * 0.31 + c * 0.17)));
      }
    }
    // The chunk: one heightfield record, 32-byte block header, 4-byte samples (row r along x).
    std::vector<u8> block(32 + kSide * kSide * 4, 0);
    // These five words fill the first 20 bytes of the block's 32-byte header, and the other 12
    // stay zero. The last word is the sample count, 257 × 257 = 66,049.
    const u32 header[5] = {1, kSide, kSide, 0, kSide * kSide};
    memcpy(block.data(), header, 20);
    for (u32 i = 0; i < kSide * kSide; ++i) {
      // Only the low two bytes of a 4-byte sample hold the signed height. Byte 2 is set for two
      // samples in three, and byte 3 stays zero.
      memcpy(&block[32 + i * 4], &h[i], 2);
      block[32 + i * 4 + 2] = (i % 3) ? 0x80 : 0;
    }
    // The record is written by byte offset: rotation at 0, type at 32, two zero words at 48 and
    // 56, the block's offset at 64 and the scales at 80. Moving any of these breaks the match with
    // what the loader reads.
    std::vector<u8> record(96, 0);
    const f32 rot[4] = {0, 0, 0, 1};
    memcpy(record.data(), rot, 16);
    const u32 type = 5, strings = 0;
    memcpy(&record[32], &type, 4);
    memcpy(&record[48], &strings, 4);
    memcpy(&record[56], &strings, 4);
    const u32 blockAt = 0;
    memcpy(&record[64], &blockAt, 4);
    // The height scale comes first, then the two grid spacings. They must equal the scales given
    // to Bullet's shape below, or the rays would meet different surfaces.
    const f32 scales[3] = {kHeightScale, kSpacing, kSpacing};
    memcpy(&record[80], scales, 12);
    // The seventh word is the size of the block, 32 + 66,049 × 4 = 264,228 bytes. The chunk is
    // then laid out as this 32-byte head, the 96-byte record, 16 zero bytes and the block, which
    // starts at byte 144.
    const u32 head[8] = {21, 0, 1, 0, 0, 16, static_cast<u32>(block.size()), 0};
    m_chunk.resize(32);
    memcpy(m_chunk.data(), head, 32);
    m_chunk.insert(m_chunk.end(), record.begin(), record.end());
    m_chunk.resize(m_chunk.size() + 16, 0);
    m_chunk.insert(m_chunk.end(), block.begin(), block.end());
    m_model =
        CollisionModel::Load(m_chunk.data(), static_cast<u32>(m_chunk.size()), NameTable::Intern(StringView("bench")));
    CORE_CHECK(m_model);
    static const Material* list[1] = {Physics::DefaultMaterial()};
    ShapeDesc d;
    ShapeDesc::FromRecord(&d, m_model->Shape(0), nullptr, list, 1);
    // The cast is unchecked and holds only while the record above describes a heightfield. The
    // unique_ptr takes over the new shape.
    m_ours.reset(static_cast<TerrainShape*>(Physics::CreateShape(d)));
    m_oursObject.setCollisionShape(m_ours.get());

    // Bullet's shape over the same heights: width along x, so its data runs x fastest.
    m_heights.resize(kSide * kSide);
    // The copy is transposed because the chunk keeps x in the row and Bullet wants x fastest. For
    // r = 2 and c = 3, sample 2 × 257 + 3 = 517 goes to 3 × 257 + 2 = 773.
    for (u32 r = 0; r < kSide; ++r)
      for (u32 c = 0; c < kSide; ++c) m_heights[c * kSide + r] = h[r * kSide + c];
    // Bullet puts the shape's vertical origin halfway between the lowest and highest height given.
    // Equal limits of ±327.67 make that zero, so the heights need no vertical shift. Bullet also
    // keeps the pointer to m_heights without copying, so the vector must not be resized after
    // this.
    const f32 extent = 32767.0f * kHeightScale;
    m_bullet = std::make_unique<btHeightfieldTerrainShape>(kSide, kSide, m_heights.data(), kHeightScale, -extent,
                                                           extent, 1, false);
    // Only x and z are scaled here, since the height scale was already passed to the constructor.
    m_bullet->setLocalScaling(btVector3(kSpacing, 1, kSpacing));
    m_bulletObject.setCollisionShape(m_bullet.get());
    // Bullet centres its heightfield on the object's origin.
    const f32 half = (kSide - 1) * kSpacing * 0.5f;
    // With half = 256 × 2 × 0.5 = 256, the grid moves from -256..256 to 0..512 on x and z, the
    // area the rays are drawn over.
    m_bulletObject.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(half, 0, half)));

    // The fixed seed gives the same rays on every run.
    std::mt19937 rng(11);
    // Rays start at least 5 units inside the edge, from 5 to 507. A slanted one can drift up to 40
    // units on each axis, so it may end beyond the terrain and need not hit.
    std::uniform_real_distribution<f32> u(5.0f, (kSide - 1) * kSpacing - 5.0f);
    std::uniform_real_distribution<f32> slant(-40.0f, 40.0f);
    for (int i = 0; i < 1024; ++i) {
      const btVector3 from(u(rng), 30.0f, u(rng));
      const btVector3 to =
          i % 2 ? btVector3(from.x(), -30.0f, from.z()) : from + btVector3(slant(rng), -60.0f, slant(rng));
      m_rays.push_back({from, to});
    }
  }
  // The shape was built from the model's record, so it goes before the model is released.
  ~TerrainScene() {
    m_ours.reset();
    CollisionModel::Release(m_model);
    CollisionModel::PurgeReleased();
  }
};

// The scene is built on the first call and then shared by both terrain benchmarks, which keeps its
// cost out of the timed loops.
TerrainScene& Terrain() {
  static TerrainScene s;
  return s;
}

void BM_TerrainRays_Ours(benchmark::State& state) {
  TerrainScene& s = Terrain();
  int hits = 0;
  for (auto _ : state) {
    for (const auto& r : s.m_rays) {
      // Each ray needs a new callback, because the callback keeps the closest hit so far and would
      // turn down farther hits from the next ray.
      btCollisionWorld::ClosestRayResultCallback cb(r.first, r.second);
      s.m_ours->RayTest(r.first, r.second, &s.m_oursObject, btTransform::getIdentity(), cb);
      hits += cb.hasHit();
    }
  }
  benchmark::DoNotOptimize(hits);
  // An item is one ray, so the reported rate is rays per second.
  state.SetItemsProcessed(state.iterations() * s.m_rays.size());
}

void BM_TerrainRays_BulletHeightfield(benchmark::State& state) {
  TerrainScene& s = Terrain();
  int hits = 0;
  for (auto _ : state) {
    for (const auto& r : s.m_rays) {
      btCollisionWorld::ClosestRayResultCallback cb(r.first, r.second);
      // Bullet takes the ray's ends as transforms, so the points are wrapped with no rotation. The
      // call also includes Bullet's choice by shape type and the move into the shape's space.
      btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), r.first),
                                      btTransform(btQuaternion::getIdentity(), r.second), &s.m_bulletObject,
                                      s.m_bullet.get(), s.m_bulletObject.getWorldTransform(), cb);
      hits += cb.hasHit();
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * s.m_rays.size());
}

BENCHMARK(BM_TerrainRays_Ours);
BENCHMARK(BM_TerrainRays_BulletHeightfield);

// [SECTION] hit world

constexpr int kBoxes = 2000;
constexpr int kPartsPerCar = 20;  // 100 cars

// Member order matters: the world points at the broadphase, dispatcher and configuration, so they
// are declared before it and destroyed after it. The same seed in both variants gives both worlds
// the same boxes and rays.
struct HitScene {
  PhysicsCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher{&m_config};
  std::unique_ptr<btBroadphaseInterface> m_broadphase;
  std::unique_ptr<btCollisionWorld> m_world;
  btBoxShape m_shape{btVector3(0.5f, 0.5f, 0.5f)};
  std::vector<std::unique_ptr<btCollisionObject>> m_objects;
  std::vector<std::pair<btVector3, btVector3>> m_rays;
  std::mt19937 m_rng{5};
  u32 m_frame = 0;

  explicit HitScene(bool ours) {
    if (ours) {
      m_broadphase = std::make_unique<HitCollisionBroadphase>();
    } else {
      m_broadphase = std::make_unique<btDbvtBroadphase>();
    }
    m_world = std::make_unique<btCollisionWorld>(&m_dispatcher, m_broadphase.get(), &m_config);
    std::uniform_real_distribution<f32> u(-100.0f, 100.0f);
    std::uniform_real_distribution<f32> part(-1.0f, 1.0f);
    btVector3 car(0, 0, 0);
    for (int i = 0; i < kBoxes; ++i) {
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(&m_shape);
      // Hit boxes come in clusters that overlap one another: the parts of one car.
      if (i % kPartsPerCar == 0) car = btVector3(u(m_rng), 1.0f, u(m_rng));
      // Parts lie within 2, 0.5 and 1 units of the car's centre on x, y and z. With boxes one unit
      // wide, that packs 20 of them tightly enough to overlap.
      const btVector3 at = car + btVector3(part(m_rng) * 2.0f, part(m_rng) * 0.5f, part(m_rng));
      o->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
      // Group 1 with a mask of all bits lets every box pair with every other under Bullet's filter
      // rule.
      m_world->addCollisionObject(o.get(), 1, -1);
      m_objects.push_back(std::move(o));
    }
    for (int i = 0; i < 256; ++i)
      m_rays.push_back({btVector3(u(m_rng), 1.0f, u(m_rng)), btVector3(u(m_rng), 0.5f, u(m_rng))});
    // The first full set of pairs is found here, so the first timed frame pays only for movement.
    m_world->computeOverlappingPairs();
  }
  // The objects are declared after the world and so are destroyed first. They must leave the world
  // here, or its destructor would reach freed objects.
  ~HitScene() {
    for (auto& o : m_objects) m_world->removeCollisionObject(o.get());
  }

  // One frame: a tenth of the boxes move a little, then the broadphase does its per-frame work.
  void Frame() {
    ++m_frame;
    for (int i = 0; i < kBoxes; ++i) {
      const int carIndex = i / kPartsPerCar;
      // Cars take turns by the last digit of their index: frame 1 moves cars 1, 11, up to 91,
      // which is 10 cars or 200 boxes.
      if (carIndex % 10 != static_cast<int>(m_frame % 10)) continue;
      btCollisionObject* o = m_objects[i].get();
      btTransform t = o->getWorldTransform();
      // All parts of a car share carIndex and take the same 0.05-unit step, so the cluster keeps
      // its form while its heading turns slowly.
      t.getOrigin() +=
          btVector3(std::sin(m_frame * 0.1f + carIndex) * 0.05f, 0, std::cos(m_frame * 0.1f + carIndex) * 0.05f);
      o->setWorldTransform(t);
      // Setting the transform alone leaves the old bounds in the broadphase, so this must come
      // before the pairs are computed.
      m_world->updateSingleAabb(o);
    }
    m_world->computeOverlappingPairs();
  }
};

void HitFrame(benchmark::State& state, bool ours) {
  HitScene s(ours);
  for (auto _ : state) s.Frame();
  state.SetItemsProcessed(state.iterations());
}
void BM_HitFrame_Ours(benchmark::State& state) { HitFrame(state, true); }
void BM_HitFrame_BulletDbvt(benchmark::State& state) { HitFrame(state, false); }

// The broadphase alone: the same boxes moved through setAabb, then the per-frame call, without the
// world's own bounds work around it.
void BroadphaseFrame(benchmark::State& state, bool ours) {
  HitScene s(ours);
  // These are the shapes' own bounds, without the contact margin the world adds in
  // updateSingleAabb. They are moved directly, and the objects' transforms stay where they were.
  std::vector<btVector3> lo(kBoxes), hi(kBoxes);
  for (int i = 0; i < kBoxes; ++i)
    s.m_objects[i]->getCollisionShape()->getAabb(s.m_objects[i]->getWorldTransform(), lo[i], hi[i]);
  u32 frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int i = 0; i < kBoxes; ++i) {
      const int carIndex = i / kPartsPerCar;
      if (carIndex % 10 != static_cast<int>(frame % 10)) continue;
      const btVector3 d(std::sin(frame * 0.1f + carIndex) * 0.05f, 0, std::cos(frame * 0.1f + carIndex) * 0.05f);
      lo[i] += d;
      hi[i] += d;
      s.m_broadphase->setAabb(s.m_objects[i]->getBroadphaseHandle(), lo[i], hi[i], &s.m_dispatcher);
    }
    s.m_broadphase->calculateOverlappingPairs(&s.m_dispatcher);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_Broadphase_Ours(benchmark::State& state) { BroadphaseFrame(state, true); }
void BM_Broadphase_BulletDbvt(benchmark::State& state) { BroadphaseFrame(state, false); }
BENCHMARK(BM_Broadphase_Ours);
BENCHMARK(BM_Broadphase_BulletDbvt);

void HitRays(benchmark::State& state, bool ours) {
  HitScene s(ours);
  // One frame runs first, so the rays meet a broadphase that has already handled movement.
  s.Frame();
  int hits = 0;
  for (auto _ : state) {
    for (const auto& r : s.m_rays) {
      btCollisionWorld::ClosestRayResultCallback cb(r.first, r.second);
      // The time covers both the broadphase search and the exact test against each box it reports.
      s.m_world->rayTest(r.first, r.second, cb);
      hits += cb.hasHit();
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * s.m_rays.size());
}
void BM_HitRays_Ours(benchmark::State& state) { HitRays(state, true); }
void BM_HitRays_BulletDbvt(benchmark::State& state) { HitRays(state, false); }

BENCHMARK(BM_HitFrame_Ours);
BENCHMARK(BM_HitFrame_BulletDbvt);
BENCHMARK(BM_HitRays_Ours);
BENCHMARK(BM_HitRays_BulletDbvt);

}  // namespace

BENCHMARK_MAIN();
