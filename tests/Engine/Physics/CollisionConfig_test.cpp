/*
 * Checks which narrow-phase algorithm a pair of shape types gets, what contacts then come out, and
 * how pair tests and a broadphase refresh behave. FlatTerrain supplies the ground: it writes a
 * heightfield chunk in memory, loads it as a model, turns the first record into a Bullet shape and
 * hangs that on a collision object. Some tests put objects in a btCollisionWorld and read
 * manifolds or the pair cache, others pass two objects straight to Physics::ContactPairTest. The
 * last one repeats pair tests and shape creation on eight threads and then checks the shared
 * counters.
 */
#include "Engine/Physics/CollisionConfig.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Physics/CollisionChunkWriter.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/ShapeFactory.h"
#include "Engine/Physics/TerrainShape.h"

namespace Engine_Physics_CollisionConfig_test {
namespace {

using test::ChunkShape;
using test::CollisionChunkWriter;

// A flat 9 × 9 terrain at height 0 with cells of 1, both diagonals, material 1 on triangle 0 and
// material 2 on triangle 1.
struct FlatTerrain {
  // The destructor body releases the shape before members are destroyed, so the model and its
  // sample block outlive the shape made from them.
  test::ModelPtr m_model;
  Material m_materials[3];
  // These pointers refer to this very object's materials, so a copied FlatTerrain would still
  // point into the original.
  const Material* m_list[3] = {&m_materials[0], &m_materials[1], &m_materials[2]};
  btCollisionShape* m_shape = nullptr;
  btCollisionObject m_object;

  FlatTerrain() {
    CollisionChunkWriter w;
    std::vector<u32> samples;
    // Pushes 81 samples row by row. The 0x80 bit in the first material byte alternates like a
    // chessboard: row 0, column 0 gives 1 and column 1 gives 0x81.
    for (u32 r = 0; r < 9; ++r)
      for (u32 c = 0; c < 9; ++c) samples.push_back(CollisionChunkWriter::Sample(0, ((r + c) % 2 ? 0x80 : 0) | 1, 2));
    ChunkShape s;
    s.m_type = kCollisionHeightfield;
    s.m_block = w.AddHeightfield(9, 9, samples);
    // Nine samples a side make eight cells, so with scales of 1 the terrain is 8 long each way.
    // The 0.01 has no visible effect on samples of height 0.
    s.m_scales[0] = 0.01f, s.m_scales[1] = 1.0f, s.m_scales[2] = 1.0f;
    w.AddShape(s);
    const std::vector<u8> chunk = w.Build(21);
    m_model = test::LoadModel(chunk, "flat");
    // A fatal gtest assertion cannot be used in a constructor because it returns a value-less
    // return, hence CORE_CHECK.
    CORE_CHECK(m_model);
    ShapeDesc d;
    // The material numbers 1 and 2 in the samples index this list, so entry 0 should not turn up
    // as the material of a contact.
    ShapeDesc::FromRecord(&d, m_model->Shape(0), nullptr, m_list, 3);
    m_shape = Physics::CreateShape(d);
    CORE_CHECK(m_shape);
    // Bullet stores only the pointer and does not own the shape, which is why the destructor
    // releases it separately.
    m_object.setCollisionShape(m_shape);
  }
  ~FlatTerrain() { Physics::ReleaseShape(m_shape); }
};

TEST(CollisionConfig, ConvexShapesButSpheresGetTheTerrainAlgorithm) {
  PhysicsCollisionConfiguration config;
  // The qualified call bypasses the virtual override and asks Bullet's own table. Both answers
  // come from the same configuration object, so comparing the pointers is meaningful.
  auto base = [&](int a, int b) {
    return config.btDefaultCollisionConfiguration::getCollisionAlgorithmCreateFunc(a, b);
  };
  struct Case {
    int a, b;
    bool own;
  };
  // Each pair marked true must get a function other than Bullet's default, the others exactly the
  // default. Spheres on terrain and boxes on triangle meshes guard against an override that claims
  // too much.
  const Case cases[] = {
      {BOX_SHAPE_PROXYTYPE, TERRAIN_SHAPE_PROXYTYPE, true},
      {TERRAIN_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, true},
      {CAPSULE_SHAPE_PROXYTYPE, TERRAIN_SHAPE_PROXYTYPE, true},
      {CONVEX_HULL_SHAPE_PROXYTYPE, TERRAIN_SHAPE_PROXYTYPE, true},
      {SPHERE_SHAPE_PROXYTYPE, TERRAIN_SHAPE_PROXYTYPE, false},
      {TERRAIN_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, false},
      {BOX_SHAPE_PROXYTYPE, TRIANGLE_MESH_SHAPE_PROXYTYPE, false},
      {COMPOUND_SHAPE_PROXYTYPE, TERRAIN_SHAPE_PROXYTYPE, false},
      {BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config.getCollisionAlgorithmCreateFunc(c.a, c.b) != base(c.a, c.b), c.own) << c.a << " " << c.b;
  }
  EXPECT_NE(config.getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, TERRAIN_SHAPE_PROXYTYPE),
            config.getCollisionAlgorithmCreateFunc(TERRAIN_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE))
      << "one create function per order";
}

// A tilted box sunk a little into flat terrain, across triangle edges: every contact reports the face
// normal, whichever order the world pairs the two objects in.
TEST(CollisionConfig, BoxOnTerrainGetsTheFaceNormalAcrossTriangleEdges) {
  FlatTerrain terrain;
  for (bool terrainFirst : {true, false}) {
    // The world keeps pointers to these three, so they are declared first and destroyed after it.
    PhysicsCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    btBoxShape boxShape(btVector3(0.7f, 0.3f, 0.7f));
    btCollisionObject box;
    box.setCollisionShape(&boxShape);
    // The yaw of 0.6 turns the box against the grid without changing heights; the pitch of 0.05
    // lowers one bottom edge and lifts the opposite one.
    btQuaternion tilt(btVector3(0, 1, 0), 0.6f);
    tilt *= btQuaternion(btVector3(1, 0, 0), 0.05f);
    // The centre lies above the grid corner (4, 4), so the bottom face reaches into the four cells
    // that meet there.
    box.setWorldTransform(btTransform(tilt, btVector3(4.0f, 0.3f - 0.02f, 4.0f)));
    // The order of adding decides which object becomes body 0 of the pair, so the two passes cover
    // both orders.
    if (terrainFirst) world.addCollisionObject(&terrain.m_object);
    world.addCollisionObject(&box);
    if (!terrainFirst) world.addCollisionObject(&terrain.m_object);
    world.performDiscreteCollisionDetection();
    int points = 0;
    // Starts above the 0.02 that a contact may have, so the first contact replaces it and a run
    // without contacts fails the depth check as well.
    btScalar deepest = 1.0f;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
      btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
      // With the box as body 0 the raw normal is +y; with the terrain as body 0 it is -y, and the
      // factor -1 turns it back to +1.
      const btScalar sign = m->getBody0() == &box ? 1.0f : -1.0f;  // normals point from body 1 to body 0
      for (int k = 0; k < m->getNumContacts(); ++k) {
        const btManifoldPoint& p = m->getContactPoint(k);
        EXPECT_NEAR(p.m_normalWorldOnB.x(), 0.0f, 1e-4f);
        EXPECT_NEAR(p.m_normalWorldOnB.y() * sign, 1.0f, 1e-4f);
        EXPECT_NEAR(p.m_normalWorldOnB.z(), 0.0f, 1e-4f);
        // The bottom face spans heights -0.055 .. 0.015 under the tilt.
        EXPECT_LT(p.getDistance(), 0.02f);
        EXPECT_GT(p.getDistance(), -0.06f);
        deepest = std::min(deepest, p.getDistance());
        ++points;
      }
    }
    EXPECT_GT(points, 0) << "terrain first " << terrainFirst;
    // The lowest edge is at about 0.28 - 0.3 - 0.7 * sin(0.05) = -0.055, so contacts found only at
    // the middle or the high edge would not pass.
    EXPECT_LT(deepest, -0.04f);
    // The box is declared after the world and dies first, so it has to leave the world before
    // that. The terrain object goes on into the next pass.
    world.removeCollisionObject(&box);
    world.removeCollisionObject(&terrain.m_object);
  }
}

TEST(CollisionConfig, PairTestsOutsideAnyWorld) {
  Physics::CreateCollisionContext();
  btSphereShape sphere(1.0f);
  btCollisionObject a, b;
  a.setCollisionShape(&sphere);
  b.setCollisionShape(&sphere);
  b.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(10, 0, 0)));
  struct Count : btCollisionWorld::ContactResultCallback {
    int m_n = 0;
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
      ++m_n;
      return 0;
    }
  } far;
  Physics::ContactPairTest(&a, &b, far);
  EXPECT_EQ(far.m_n, 0) << "far apart: nothing";

  // Centres 1.5 apart with radii of 1 overlap by 0.5, and the other sphere's near side is at x =
  // 1.5 - 1 = 0.5.
  b.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(1.5f, 0, 0)));
  ClosestContactCallback closest(&a);
  Physics::ContactPairTest(&a, &b, closest);
  ASSERT_TRUE(closest.m_hit);
  EXPECT_NEAR(closest.m_distance, -0.5f, 1e-3f);
  EXPECT_NEAR(closest.m_point.x(), 0.5f, 1e-3f) << "the point on the other sphere";
  EXPECT_NEAR(closest.m_normal.x(), -1.0f, 1e-3f) << "from the other object towards the query";
  EXPECT_EQ(closest.m_other, &b);
  // The same with the query as the second object of the pair.
  ClosestContactCallback reversed(&a);
  Physics::ContactPairTest(&b, &a, reversed);
  ASSERT_TRUE(reversed.m_hit);
  EXPECT_NEAR(reversed.m_point.x(), 0.5f, 1e-3f);
  EXPECT_NEAR(reversed.m_normal.x(), -1.0f, 1e-3f);

  // Against the terrain: the terrain shape and the material of the triangle touched.
  FlatTerrain terrain;
  btCollisionObject ball;
  ball.setCollisionShape(&sphere);
  // The ball sinks 0.1 into the ground. Its lowest point is at (0.3, 0.6) within a cell, off both
  // possible diagonals and so inside one triangle.
  ball.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(2.3f, 0.9f, 2.6f)));
  ClosestContactCallback ground(&ball);
  Physics::ContactPairTest(&ball, &terrain.m_object, ground);
  ASSERT_TRUE(ground.m_hit);
  EXPECT_EQ(ground.m_shape, terrain.m_shape);
  EXPECT_TRUE(ground.m_material == &terrain.m_materials[1] || ground.m_material == &terrain.m_materials[2]);
  EXPECT_NEAR(ground.m_normal.y(), 1.0f, 1e-3f);

  // Touch tests with a required penetration.
  CollisionContext& ctx = Physics::ThreadCollisionContext();
  // The wrapper refers to the object's transform rather than copying it, so b must stay alive
  // while wb is used. It is still 0.5 deep in a.
  btCollisionObjectWrapper wb(nullptr, &sphere, &b, b.getWorldTransform(), -1, -1);
  EXPECT_TRUE(CollisionQueries::PairContactTest(ctx.m_dispatcher, ctx.m_dispatchInfo, &a, &wb, 0.0f));
  EXPECT_TRUE(CollisionQueries::PairContactTest(ctx.m_dispatcher, ctx.m_dispatchInfo, &a, &wb, 0.4f));
  // The last argument is the depth the pair must reach: 0 and 0.4 are within the actual 0.5, 0.6
  // is not.
  EXPECT_FALSE(CollisionQueries::PairContactTest(ctx.m_dispatcher, ctx.m_dispatchInfo, &a, &wb, 0.6f));
  Physics::DestroyCollisionContext();
}

TEST(CollisionConfig, RefreshingTheBroadphaseAppliesANewMaskAtOnce) {
  PhysicsCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &config);
  btSphereShape sphere(1.0f);
  btCollisionObject a, b;
  a.setCollisionShape(&sphere);
  b.setCollisionShape(&sphere);
  b.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(1, 0, 0)));
  // Bullet's default filter needs each object's group in the other's mask. With masks of -1 both
  // sides agree, so the pair forms.
  world.addCollisionObject(&a, 1, -1);
  world.addCollisionObject(&b, 2, -1);
  world.performDiscreteCollisionDetection();
  EXPECT_EQ(broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 1);
  // Writing the mask does not touch pairs already in the cache, since the filter is consulted when
  // a pair is added. The refresh has to drop the old one.
  b.getBroadphaseHandle()->m_collisionFilterMask = 0;
  Physics::RefreshBroadphase(&world, &b);
  EXPECT_EQ(broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 0);
  // The bounds still overlap, so this pass would bring the pair back if the new mask were ignored.
  world.performDiscreteCollisionDetection();
  EXPECT_EQ(broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 0) << "the mask holds after the refresh";
  world.removeCollisionObject(&a);
  world.removeCollisionObject(&b);
}

}  // namespace

namespace {

// Pair tests and terrain rays from several threads at once: each thread tests with its own
// dispatcher, and shapes made and released over one block on several threads keep its count right.
TEST(CollisionConfig, PairTestsAndTerrainShapesOnSeveralThreads) {
  FlatTerrain terrain;
  btSphereShape sphere(1.0f);
  btCollisionObject ball;
  ball.setCollisionShape(&sphere);
  ball.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(3.3f, 0.8f, 4.6f)));
  // The single-threaded answer is the reference. Workers repeat the same computation on the same
  // input, so they compare for exact equality.
  ClosestContactCallback once(&ball);
  Physics::ContactPairTest(&ball, &terrain.m_object, once);
  ASSERT_TRUE(once.m_hit);
  const CollisionHeightfieldGeometry* block = terrain.m_model->Shape(0).m_params.m_heightfield.m_geometry;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The lambda captures by reference, so everything it uses must live until the joins below.
    threads.emplace_back([&] {
      ShapeDesc d;
      ShapeDesc::FromRecord(&d, terrain.m_model->Shape(0), nullptr, terrain.m_list, 3);
      for (int i = 0; i < 50; ++i) {
        ClosestContactCallback cb(&ball);
        Physics::ContactPairTest(&ball, &terrain.m_object, cb);
        if (!cb.m_hit || cb.m_distance != once.m_distance || cb.m_material != once.m_material) ++mismatches;
        // Eight threads make and release 400 shapes over one block; a lost increment or decrement
        // would leave the count off 1.
        btCollisionShape* extra = Physics::CreateShape(d);
        Physics::ReleaseShape(extra);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(block->m_instanceCount.load(), 1u) << "only the fixture's shape is left";
  EXPECT_EQ(terrain.m_model->References(), 1u);
}

}  // namespace
}  // namespace Engine_Physics_CollisionConfig_test
