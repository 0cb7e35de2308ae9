// A level's physics as game start builds it: a terrain and boxes from a collision-model file, made
// through the shape factory and the object front door, stepped in the world and asked by the ray
// queries; beside it the hit world with its hit boxes.
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/Physics/CollisionChunkWriter.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Physics/ShapeDesc.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_LevelScene_test {
using namespace physics_test;
using test::ChunkShape;
using test::CollisionChunkWriter;

namespace {

EngineEntity* Entity(int i) { return reinterpret_cast<EngineEntity*>(static_cast<uintptr_t>(0x1000 * i)); }

constexpr u32 kSamples = 17;  // a 16 × 16 terrain of unit cells

// The level's file: record 0 a bumpy terrain whose cells carry material 1 on triangle 0 and material 2
// on triangle 1 (diagonal bit clear everywhere); record 1 a box of half extents 0.5.
std::vector<u8> LevelChunk() {
  CollisionChunkWriter w;
  std::vector<u32> samples;
  for (u32 r = 0; r < kSamples; ++r)
    for (u32 c = 0; c < kSamples; ++c)
      samples.push_back(CollisionChunkWriter::Sample(static_cast<i16>(((r * 7 + c * 3) % 5) * 4), 1, 2));
  ChunkShape terrain;
  terrain.m_type = kCollisionHeightfield;
  terrain.m_block = w.AddHeightfield(kSamples, kSamples, samples);
  terrain.m_scales[0] = 0.01f, terrain.m_scales[1] = 1.0f, terrain.m_scales[2] = 1.0f;
  w.AddShape(terrain);
  ChunkShape box;
  box.m_type = kCollisionBox;
  box.m_params[0] = box.m_params[1] = box.m_params[2] = 0.5f;
  box.m_rotation = Quat::Identity();
  w.AddShape(box);
  return w.Build(21);
}

class LevelSceneTest : public PhysicsFixture {
 protected:
  LevelSceneTest() : PhysicsFixture(8) {}

  void SetUp() override {
    PhysicsFixture::SetUp();
    for (u32 i = 0; i < 3; ++i) m_terrainMaterials[i].gameMaterialIndex = static_cast<i32>(10 + i);
    m_boxMaterial.gameMaterialIndex = 20;
    m_model = test::LoadModel(LevelChunk(), "level");
    ASSERT_TRUE(m_model);
  }
  void TearDown() override {
    PhysicsFixture::TearDown();
    m_model.reset();
  }

  struct Scene {
    PhysicsWorld* world = nullptr;
    RigidObject* terrain = nullptr;
    std::vector<RigidObject*> boxes;
  };

  // The terrain at the origin and a grid of boxes dropped onto it.
  Scene Build(PhysicsStepListener* listener) {
    Scene s;
    s.world = MakeWorld(listener);
    ShapeDesc terrain;
    ShapeDesc::FromRecord(&terrain, m_model->Shape(0), nullptr, m_list, 3);
    s.terrain = Keep(
        Physics::CreateRigidObjectFromDescs(s.world, At(0, 0, 0), Vec3::One(), &terrain, 1, 0, 1, 0.0f, 0.0f, 0.0f));
    ShapeDesc box;
    ShapeDesc::FromRecord(&box, m_model->Shape(1), &m_boxMaterial, nullptr, 0);
    int n = 0;
    for (f32 x : {2.5f, 6.5f, 10.5f, 13.5f})
      for (f32 z : {8.5f, 11.5f, 14.5f}) {
        RigidObject* o = Keep(Physics::CreateRigidObjectFromDescs(s.world, At(x, 1.0f + 0.3f * (n % 3), z), Vec3::One(),
                                                                  &box, 1, 0, 1, 1.0f, 0.0f, 0.0f));
        o->owner = Entity(++n);
        s.boxes.push_back(o);
      }
    return s;
  }

  void TearDownScene(Scene& s) {
    for (RigidObject* o : s.boxes) {
      o->Destroy();
      Forget(o);
    }
    s.terrain->Destroy();
    Forget(s.terrain);
    Physics::EndFrame();
  }

  // Every field of every contact record in delivery order, objects named by their place in `order`.
  struct Recorder final : PhysicsStepListener {
    const std::vector<RigidObject*>* order = nullptr;
    std::vector<u32> out;
    u32 terrainPoints = 0;
    void OnPreStep(u32, u32) override {}
    void OnPostStep(u32) override {}
    void OnContacts(const SensorContact*, u32, const PairContact* pairs, u32 n, const PointContact* points, u32 np,
                    u32 subStep) override {
      auto index = [&](RigidObject* o) {
        return static_cast<u32>(std::find(order->begin(), order->end(), o) - order->begin());
      };
      out.push_back(subStep);
      for (u32 i = 0; i < n; ++i) {
        out.insert(out.end(), {index(pairs[i].a), index(pairs[i].b), pairs[i].firstPoint, pairs[i].endPoint});
        if (pairs[i].a == order->front() || pairs[i].b == order->front())
          terrainPoints += pairs[i].endPoint - pairs[i].firstPoint;
      }
      for (u32 i = 0; i < np; ++i) {
        const PointContact& p = points[i];
        const f32 values[] = {p.positionOnB.x, p.positionOnB.y, p.positionOnB.z,  p.normalOnB.x,
                              p.normalOnB.y,   p.normalOnB.z,   p.appliedImpulse, p.distance};
        for (f32 v : values) {
          u32 bits;
          std::memcpy(&bits, &v, 4);
          out.push_back(bits);
        }
        out.insert(out.end(), {static_cast<u32>(p.partA), static_cast<u32>(p.indexA), static_cast<u32>(p.partB),
                               static_cast<u32>(p.indexB)});
      }
    }
  };

  std::vector<u32> RunContacts(i32 multithreaded, u32* terrainPoints) {
    Physics_Multithreaded.value.i = multithreaded;
    Recorder recorder;
    std::vector<RigidObject*> order;
    recorder.order = &order;
    Scene s = Build(&recorder);
    order.push_back(s.terrain);
    order.insert(order.end(), s.boxes.begin(), s.boxes.end());
    for (int i = 0; i < 60; ++i) s.world->Step(1.0f / 30.0f);
    for (RigidObject* o : s.boxes) {
      const btVector3& p = o->motionState.world.getOrigin();
      for (f32 v : {p.x(), p.y(), p.z()}) {
        u32 bits;
        std::memcpy(&bits, &v, 4);
        recorder.out.push_back(bits);
      }
    }
    *terrainPoints = recorder.terrainPoints;
    TearDownScene(s);
    return recorder.out;
  }

  test::ModelPtr m_model;
  Material m_terrainMaterials[3];
  const Material* m_list[3] = {&m_terrainMaterials[0], &m_terrainMaterials[1], &m_terrainMaterials[2]};
  Material m_boxMaterial;
};

TEST_F(LevelSceneTest, ContactsAreTheSameWithOneAndEightWorkers) {
  u32 inlinePoints = 0, spreadPoints = 0;
  const std::vector<u32> inlineRun = RunContacts(0, &inlinePoints);
  const std::vector<u32> spreadRun = RunContacts(1, &spreadPoints);
  EXPECT_GT(inlinePoints, 0u) << "the boxes never touched the terrain";
  EXPECT_EQ(inlinePoints, spreadPoints);
  EXPECT_EQ(inlineRun, spreadRun);
}

// A small fast body crosses several metres per sub-step: only continuous collision keeps it above the
// terrain, whose shape answers the body's sweeps like any mesh.
TEST_F(LevelSceneTest, ContinuousCollisionStopsAFastBodyAtTheTerrain) {
  for (bool ccd : {false, true}) {
    SCOPED_TRACE(ccd ? "continuous" : "discrete");
    Scene s = Build(nullptr);
    btSphereShape* ball = new btSphereShape(0.1f);
    Physics::SetShapeMaterial(ball, Physics::DefaultMaterial());
    RigidObject* o = Keep(
        Physics::CreateRigidObject(s.world, At(5.3f, 6.0f, 3.7f), Vec3::One(), Pose{}, ball, 0, 1, 1.0f, 0.0f, 0.0f));
    if (ccd) {
      PhysicsObjectInterface::SetCcdMotionThreshold(o, 0.05f);
      PhysicsObjectInterface::SetCcdSweptSphereRadius(o, 0.08f);
    }
    o->body->setLinearVelocity(btVector3(0, -150, 0));
    f32 lowest = 6.0f;
    for (int i = 0; i < 10; ++i) {
      s.world->Step(1.0f / 30.0f);
      lowest = std::min(lowest, o->body->getWorldTransform().getOrigin().y());
    }
    if (ccd) {
      EXPECT_GT(lowest, -0.1f);  // the terrain lies between 0 and 0.16 here
    } else {
      EXPECT_LT(lowest, -1.0f);
    }
    o->Destroy();
    Forget(o);
    TearDownScene(s);
  }
}

TEST_F(LevelSceneTest, RaysFindTheBoxesRestingOnTheTerrainAndTheTrianglesMaterials) {
  Scene s = Build(nullptr);
  for (int i = 0; i < 60; ++i) s.world->Step(1.0f / 30.0f);
  PhysicsQueryWorld level;
  level.physicsWorld = s.world;
  s.world->SetUserPointer(&level);
  // Straight down onto every box where it came to rest: it lies on the terrain (not in it, not through
  // it) and the ray finds it with its material.
  for (size_t i = 0; i < s.boxes.size(); ++i) {
    SCOPED_TRACE(i);
    const btVector3 p = s.boxes[i]->motionState.world.getOrigin();
    EXPECT_GT(p.y(), 0.45f);
    EXPECT_LT(p.y(), 0.9f);
    TraceHit hit;
    Physics::TraceLine(hit, level, Vec3(p.x(), 20.0f, p.z()), Vec3(p.x(), -20.0f, p.z()), nullptr, 1, 1);
    EXPECT_EQ(hit.body, s.boxes[i]);
    EXPECT_EQ(hit.owner, static_cast<EngineEntity*>(s.boxes[i]->owner));
    EXPECT_EQ(hit.materialIndex, 20);
    EXPECT_GT(hit.point.y, p.y());
    EXPECT_LT(hit.point.y, p.y() + 0.9f);
    EXPECT_NEAR(hit.distance, 20.0f - hit.point.y, 1e-3f);
  }
  // Bare terrain, away from the boxes: each triangle of a cell answers with its own material.
  struct Case {
    const char* what;
    f32 x, z;
    i32 material;
  };
  const Case cases[] = {
      {"triangle 0", 3.2f, 5.2f, 11},
      {"triangle 1", 3.8f, 5.8f, 12},
      {"triangle 0 of another cell", 12.1f, 2.3f, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceHit hit;
    Physics::TraceLine(hit, level, Vec3(c.x, 20.0f, c.z), Vec3(c.x, -20.0f, c.z), nullptr, 1, 1);
    EXPECT_EQ(hit.body, s.terrain);
    EXPECT_EQ(hit.materialIndex, c.material);
    EXPECT_GE(hit.point.y, -0.001f);
    EXPECT_LE(hit.point.y, 0.161f);
    EXPECT_GT(hit.normal.y, 0.9f);
  }
  // A ray of a layer the terrain lacks passes through it.
  TraceHit none;
  Physics::TraceLine(none, level, Vec3(3.2f, 20.0f, 5.2f), Vec3(3.2f, -20.0f, 5.2f), nullptr, 1, 2);
  EXPECT_EQ(none.body, nullptr);
  TearDownScene(s);
}

// Hit boxes beside the simulated world: a ray whose mask asks for the hit world finds them, the hit
// box's owner and user value answer, and on an equal distance the simulated body wins.
TEST_F(LevelSceneTest, TracesReachTheHitWorldAndTheSimulatedBodyWinsTies) {
  PhysicsWorld* w = MakeWorld();
  HitCollisionWorld* hits = Physics::CreateHitCollisionWorld();
  PhysicsQueryWorld level;
  level.physicsWorld = w;
  level.hitWorld = hits;
  level.sceneCollisionEntity = Entity(9);
  w->SetUserPointer(&level);
  hits->m_userPointer = &level;
  RigidObject* body = Box(w, At(10.5f, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f);
  body->owner = Entity(1);
  auto hitBox = [&](const Vec3& at, i32 userValue, EngineEntity* owner, u32 flags) {
    CollisionObject* o =
        Physics::CreateHitCollisionObject(hits, at, Quat::Identity(), Vec3::One(), Vec3(), Quat::Identity(),
                                          new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), userValue);
    o->m_extra[0] = reinterpret_cast<uintptr_t>(owner);
    o->m_flags |= flags;
    return o;
  };
  CollisionObject* sameFace = hitBox(Vec3(10.5f, 0, 0), 1, Entity(2), 0);  // face at x 10, as the body's
  CollisionObject* nearer = hitBox(Vec3(5.5f, 3, 0), 2, Entity(3), 0);     // face at x 5, layer 2
  CollisionObject* scene = hitBox(Vec3(5.5f, -3, 0), 1, nullptr, kSecondarySceneOwner);
  struct Case {
    const char* what;
    f32 y;
    u32 mask, layer;
    EngineEntity* owner;
    void* hitObject;
    f32 distance;
  };
  const Case cases[] = {
      {"tie: the simulated body", 0, kHitWorldMaskBit | 1, 1, Entity(1), nullptr, 10.0f},
      {"hit world only", 0, kHitWorldMaskBit, 1, Entity(2), sameFace, 10.0f},
      {"a nearer hit box of the asked layer", 3, kHitWorldMaskBit | 1, 2, Entity(3), nearer, 5.0f},
      {"the same box outside the asked layer", 3, kHitWorldMaskBit | 1, 1, nullptr, nullptr, 20.0f},
      {"the scene flag names the scene entity", -3, kHitWorldMaskBit, 1, Entity(9), scene, 5.0f},
      {"hit world not asked", -3, 1, 1, nullptr, nullptr, 20.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceHit hit;
    Physics::TraceLine(hit, level, Vec3(0, c.y, 0), Vec3(20, c.y, 0), nullptr, c.mask, c.layer);
    EXPECT_EQ(hit.owner, c.owner);
    EXPECT_EQ(hit.hitObject, c.hitObject);
    EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
    if (c.hitObject) {
      EXPECT_EQ(hit.body, nullptr);
      EXPECT_EQ(hit.objectFlags, static_cast<CollisionObject*>(c.hitObject)->m_flags);
      EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);
    }
    EXPECT_EQ(Physics::TraceLineAny(level, Vec3(0, c.y, 0), Vec3(20, c.y, 0), nullptr, c.mask, c.layer),
              c.owner != nullptr);
  }

  // Sweeps of the query layer over the hit world: a sphere moving along x meets the nearer box.
  QueryShape sphere;
  sphere.kind = kQuerySphere;
  sphere.position = Vec3(0, 3, 0);
  sphere.rotation = Quat::Identity();
  sphere.params.size.radius = 0.25f;
  sphere.params.size.height = 0.0f;
  QueryHit swept;
  EXPECT_EQ(hits->SweepClosest(&swept, sphere, Vec3(20, 0, 0), 2, nullptr), nearer);
  EXPECT_NEAR(swept.fraction, (5.0f - 0.25f) / 20.0f, 1e-3f);
  EXPECT_TRUE(hits->SweepAny(sphere, Vec3(20, 0, 0), 2, nullptr));
  EXPECT_FALSE(hits->SweepAny(sphere, Vec3(20, 0, 0), 1, nullptr));
  struct Count final : QueryHitVisitor {
    std::vector<void*> objects;
    void Visit(const QueryHit& h) override { objects.push_back(h.object); }
  } all;
  sphere.position = Vec3(0, 0, 0);
  hits->SweepAll(sphere, Vec3(20, 0, 0), 0xFFFFFFFFu, nullptr, all);
  EXPECT_EQ(all.objects, std::vector<void*>{sameFace});
  // A destroyed hit box is out of the world: no query finds it, though its record lives until the flush.
  sameFace->Destroy();
  TraceHit after;
  Physics::TraceLine(after, level, Vec3(0, 0, 0), Vec3(20, 0, 0), nullptr, kHitWorldMaskBit, 1);
  EXPECT_EQ(after.owner, nullptr);
  nearer->Destroy();
  scene->Destroy();
  Physics::FlushHitCollisionQueue();
  Physics::DestroyHitCollisionWorld(hits);
}

}  // namespace
}  // namespace Engine_Physics_LevelScene_test
