/*
 * Tests the hit-box world through the Physics calls that make, move, query and destroy its
 * objects, and looks into the Bullet objects behind them. Destruction has two steps: Destroy takes
 * an object out of its world at once and queues it, and FlushHitCollisionQueue frees it. The
 * remaining tests cover the scale tolerance, the frame step of registered worlds, the refusal of
 * heightfields, and the overlap and contact queries. Most of them use HitFixture, which makes
 * cubes with a side of 1 and the user value 7.
 */
#include "Engine/Physics/HitWorld.h"

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Engine/Physics/CollisionChunkWriter.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Engine/Physics/HitCollisionBroadphase.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsTestLog.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/ShapeFactory.h"
#include "Engine/Physics/BulletTestMath.h"

namespace Engine_Physics_HitWorld_test {
namespace {

using test::Xyz;

// The world and every object made in it; objects are destroyed and the queue flushed at the end.
struct HitFixture {
  HitCollisionWorld* m_world = Physics::CreateHitCollisionWorld();
  std::vector<CollisionObject*> m_objects;
  CollisionObject* Add(const Vec3& at, const Vec3& scale = Vec3(1, 1, 1), const Vec3& offset = Vec3(),
                       bool inWorld = true) {
    // A null world still gives a complete object, only one that is in no broadphase.
    CollisionObject* o =
        Physics::CreateHitCollisionObject(inWorld ? m_world : nullptr, at, Quat::Identity(), scale, offset,
                                          Quat::Identity(), new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 7);
    m_objects.push_back(o);
    return o;
  }
  ~HitFixture() {
    // The order matters: the objects leave the world and enter the queue, the flush frees them,
    // and only then does the world go.
    for (CollisionObject* o : m_objects) o->Destroy();
    Physics::FlushHitCollisionQueue();
    Physics::DestroyHitCollisionWorld(m_world);
  }
};

TEST(HitWorld, ScaleBelowTheToleranceLeavesTheShapeAlone) {
  HitFixture f;
  struct Case {
    Vec3 scale;
    bool scaled;
  };
  // One axis is enough to count as scaled. A deviation of 0.00005 is ignored, while 1.0001 and
  // 0.9998 are applied.
  const Case cases[] = {
      {Vec3(1.00005f, 1, 1), false}, {Vec3(1, 0.99995f, 1), false}, {Vec3(1.0001f, 1, 1), true},
      {Vec3(1, 1, 0.9998f), true},   {Vec3(2, 2, 2), true},
  };
  for (const Case& c : cases) {
    CollisionObject* o = f.Add(Vec3(1, 2, 3), c.scale, Vec3(0, 1, 0));
    const btVector3 shapeScale = o->m_object.getCollisionShape()->getLocalScaling();
    if (c.scaled) {
      EXPECT_EQ(o->m_scale, c.scale);
      EXPECT_EQ(Xyz(shapeScale), Xyz(btVector3(c.scale.x, c.scale.y, c.scale.z)));
      EXPECT_FLOAT_EQ(o->m_offsetPosition.y, c.scale.y);
    } else {
      // A scale within the tolerance is stored as exactly 1 and not as the value passed in.
      EXPECT_EQ(o->m_scale, Vec3(1, 1, 1)) << c.scale.x << " " << c.scale.y;
      EXPECT_EQ(Xyz(shapeScale), Xyz(btVector3(1, 1, 1)));
      EXPECT_EQ(o->m_offsetPosition, Vec3(0, 1, 0));
    }
  }
  CollisionObject* big = f.Add(Vec3(1, 2, 3), Vec3(2, 2, 2), Vec3(0, 1, 0));
  EXPECT_EQ(big->m_offsetPosition, Vec3(0, 2, 0));
  // The offset is scaled first, (0, 1, 0) * 2 = (0, 2, 0), and then added to the position (1, 2,
  // 3).
  EXPECT_EQ(Xyz(big->m_object.getWorldTransform().getOrigin()), Xyz(btVector3(1, 4, 3))) << "transform × offset";
  // This pointer is the way back from a Bullet query result to the hit object.
  EXPECT_EQ(big->m_object.getUserPointer(), big);
  EXPECT_EQ(big->m_userValue, 7);
  EXPECT_EQ(big->m_object.getBroadphaseHandle()->m_collisionFilterGroup, 1);
  EXPECT_EQ(big->m_object.getBroadphaseHandle()->m_collisionFilterMask, -1);
}

TEST(HitWorld, DestroyIsLateAndHappensOnce) {
  HitFixture f;
  CollisionObject* loose = f.Add(Vec3(), Vec3(1, 1, 1), Vec3(), false);
  EXPECT_EQ(loose->m_object.getBroadphaseHandle(), nullptr) << "no world: in no broadphase";
  CollisionObject* placed = f.Add(Vec3(5, 0, 0));
  EXPECT_EQ(f.m_world->m_world->getNumCollisionObjects(), 1);
  Physics::FlushHitCollisionQueue();
  // Counted from here, so that only the three Destroy calls below make the difference: one entry
  // for each object.
  const u32 before = Physics::HitCollisionQueueSize();
  placed->Destroy();
  placed->Destroy();
  loose->Destroy();
  EXPECT_EQ(Physics::HitCollisionQueueSize(), before + 2) << "a second destroy queues nothing";
  EXPECT_TRUE(placed->IsDestroyed());
  // The link to the world is cut in Destroy itself; only the memory waits for the flush.
  EXPECT_EQ(placed->m_world, nullptr);
  EXPECT_EQ(f.m_world->m_world->getNumCollisionObjects(), 0);
  // Still valid memory until the frame's flush.
  EXPECT_EQ(placed->m_userValue, 7);
  Physics::FlushHitCollisionQueue();
  EXPECT_EQ(Physics::HitCollisionQueueSize(), 0u);
  // The flush freed both objects, so the fixture's destructor must not call Destroy on them again.
  f.m_objects.clear();
}

TEST(HitWorld, RaysFindHitBoxesAndNoPairsAreMade) {
  HitFixture f;
  for (int i = 0; i < 10; ++i) f.Add(Vec3(f32(i) * 0.6f, 0, 0));  // overlapping boxes
  // A copy, since the object's own transform is what the updates might change.
  const btTransform before = f.m_objects[3]->m_object.getWorldTransform();
  for (int frame = 0; frame < 3; ++frame) Physics::UpdateHitCollisionPairs(f.m_world);
  EXPECT_EQ(f.m_world->m_dispatcher->getNumManifolds(), 0);
  EXPECT_EQ(f.m_world->m_broadphase->getOverlappingPairCache()->getNumOverlappingPairs(), 0);
  EXPECT_EQ(f.m_objects[3]->m_object.getWorldTransform().getOrigin(), before.getOrigin()) << "no object changes";

  // x = 1.8 is the centre of box 3, and the boxes' tops lie at y = 0.5.
  btCollisionWorld::ClosestRayResultCallback down(btVector3(1.8f, 10, 0), btVector3(1.8f, -10, 0));
  f.m_world->m_world->rayTest(down.m_rayFromWorld, down.m_rayToWorld, down);
  ASSERT_TRUE(down.hasHit());
  EXPECT_NEAR(down.m_hitPointWorld.y(), 0.5f, 1e-4f);
  btCollisionWorld::AllHitsRayResultCallback along(btVector3(-5, 0, 0.1f), btVector3(20, 0, 0.1f));
  f.m_world->m_world->rayTest(along.m_rayFromWorld, along.m_rayToWorld, along);
  // The centres run from 0 to 5.4 and the ray from -5 to 20, so it crosses each of the ten boxes.
  EXPECT_EQ(along.m_collisionObjects.size(), 10);
}

// The frame's physics step keeps a registered hit world up: a moved box is found where it went, and
// once it rests a whole stage cycle it is back in the fixed tree; a world not registered is left alone.
TEST(HitWorld, TheFramesStepKeepsARegisteredHitWorldsBroadphaseUp) {
  HitFixture kept, left;
  CollisionObject* a = kept.Add(Vec3(0, 0, 0));
  CollisionObject* b = left.Add(Vec3(0, 0, 0));
  Physics::RegisterFrameHitWorld(kept.m_world);
  EXPECT_TRUE(Physics::IsFrameHitWorld(kept.m_world));
  EXPECT_FALSE(Physics::IsFrameHitWorld(left.m_world));
  auto stage = [](const CollisionObject* o) {
    // The handles of this world's broadphase are HitProxy objects, which is where the stage is
    // kept.
    return static_cast<const HitProxy*>(o->m_object.getBroadphaseHandle())->m_stage;
  };
  // Casts straight down at x and returns the object hit, or null when the ray meets nothing.
  auto found = [](HitFixture& f, f32 x) {
    btCollisionWorld::ClosestRayResultCallback down(btVector3(x, 10, 0), btVector3(x, -10, 0));
    f.m_world->m_world->rayTest(down.m_rayFromWorld, down.m_rayToWorld, down);
    return down.hasHit() ? static_cast<const CollisionObject*>(down.m_collisionObject->getUserPointer()) : nullptr;
  };
  // Both boxes move after they were made, which puts their proxies in the moving tree. From there
  // only pair updates bring them back.
  for (CollisionObject* o : {a, b}) o->SetPoseAndScale(Vec3(5, 0, 0), Quat::Identity(), Vec3(1, 1, 1));
  EXPECT_NE(stage(a), HitProxy::kFixedStage);
  for (int frame = 0; frame < 3; ++frame) Physics::StepRegisteredWorlds(1.0f / 30.0f);
  EXPECT_EQ(stage(a), HitProxy::kFixedStage) << "a resting box goes back to the fixed tree";
  EXPECT_NE(stage(b), HitProxy::kFixedStage) << "the world nobody registered made no pair update";
  EXPECT_EQ(found(kept, 5.0f), a);
  EXPECT_EQ(found(kept, 0.0f), nullptr);
  EXPECT_EQ(found(left, 5.0f), b);
  // Unregistered while the world still exists, as the fixture destroys it on leaving the test.
  Physics::UnregisterFrameHitWorld(kept.m_world);
  EXPECT_FALSE(Physics::IsFrameHitWorld(kept.m_world));
}

}  // namespace

namespace {

TEST(HitWorld, AHeightfieldIsNeverAHitBox) {
  test::CollisionChunkWriter w;
  test::ChunkShape s;
  s.m_type = kCollisionHeightfield;
  // The smallest field, 2 x 2 flat samples, is enough: the shape's type is what gets it refused.
  s.m_block = w.AddHeightfield(2, 2, {0, 0, 0, 0});
  s.m_scales[0] = 0.01f, s.m_scales[1] = 1, s.m_scales[2] = 1;
  w.AddShape(s);
  test::ModelPtr model = test::LoadModel(w.Build(21), "hitbox");
  ASSERT_TRUE(model);
  ShapeDesc d;
  const Material* list[1] = {Physics::DefaultMaterial()};
  ShapeDesc::FromRecord(&d, model->Shape(0), nullptr, list, 1);
  HitFixture f;
  test::PhysicsLog log;
  // The shape is handed over even when the call fails, so the refusal also has to release it and
  // with it the shape's reference to the model.
  CollisionObject* o = Physics::CreateHitCollisionObject(f.m_world, Vec3(), Quat::Identity(), Vec3(1, 1, 1), Vec3(),
                                                         Quat::Identity(), Physics::CreateShape(d), 3);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(log.Errors("A heightfield cannot be a hit box"), 1);
  EXPECT_EQ(model->References(), 0u) << "the shape was released";
  EXPECT_EQ(f.m_world->m_world->getNumCollisionObjects(), 0);
}

}  // namespace

namespace {

// Keeps the objects in the order of the visits, so a repeated report would show as an extra entry.
struct HitPairs final : QueryPairVisitor {
  std::vector<void*> objects;
  void Visit(void* object, const btCollisionShape*) override { objects.push_back(object); }
};
struct HitContacts final : QueryHitVisitor {
  std::vector<QueryHit> hits;
  void Visit(const QueryHit& h) override { hits.push_back(h); }
};

TEST(HitWorld, OverlapAndContactQueriesServeTheHitBoxes) {
  HitFixture f;
  CollisionObject* a = f.Add(Vec3(0, 0, 0));
  CollisionObject* b = f.Add(Vec3(5, 0, 0));
  // The layer mask meets the user value 7; 8 meets nothing.
  EXPECT_TRUE(f.m_world->OverlapBoxAny(Vec3(4, -1, -1), Vec3(4.6f, 1, 1), 1, nullptr));
  EXPECT_FALSE(f.m_world->OverlapBoxAny(Vec3(4, -1, -1), Vec3(4.6f, 1, 1), 8, nullptr));
  EXPECT_FALSE(f.m_world->OverlapBoxAny(Vec3(2, -1, -1), Vec3(3, 1, 1), 1, nullptr));
  const HitCollisionBroadphase& bp = *f.m_world->m_broadphase;
  // SphereAnyInTree answers true as long as nothing was found and false on a touch, so the loop
  // leaves the second tree alone once the first gave a touch.
  bool nothing = true;
  for (const btDbvt* tree : {&bp.MovingTree(), &bp.FixedTree()}) {
    // The sphere's centre is 0.5 above the top of box a, within its radius of 0.6.
    if (nothing) nothing = f.m_world->SphereAnyInTree(tree->m_root, 0.6f, Vec3(0, 1, 0), 1, nullptr);
  }
  EXPECT_FALSE(nothing);
  HitPairs pairs;
  // The sphere reaches down to y = 0.2, below the top of b at 0.5, and is far from a in x.
  f.m_world->CollectSpherePairs(1.0f, Vec3(5, 1.2f, 0), 1, nullptr, pairs);
  EXPECT_EQ(pairs.objects, std::vector<void*>{b});
  HitPairs boxPairs;
  f.m_world->CollectBoxPairs(Vec3(-10, -10, -10), Vec3(10, 10, 10), 1, nullptr, boxPairs);
  EXPECT_EQ(boxPairs.objects.size(), 2u);

  QueryShape ball;
  ball.kind = kQuerySphere;
  // The ball's lowest point is 1.3 - 1.0 = 0.3, which is 0.2 below the top of box a.
  ball.position = Vec3(0, 1.3f, 0);
  ball.rotation = Quat::Identity();
  ball.params.size.radius = 1.0f;
  ball.params.size.height = 0.0f;
  EXPECT_TRUE(f.m_world->OverlapShapeAny(ball, 1, nullptr));
  HitPairs exact;
  f.m_world->CollectShapePairs(ball, 1, nullptr, exact);
  EXPECT_EQ(exact.objects, std::vector<void*>{a});
  HitContacts contacts;
  f.m_world->CollectContacts(ball, 1, nullptr, contacts);
  ASSERT_FALSE(contacts.hits.empty());
  for (const QueryHit& h : contacts.hits) {
    EXPECT_EQ(h.object, a);
    EXPECT_NEAR(h.normal.y, 1.0f, 1e-3f);
    // For contacts the fraction carries the signed distance, negative when the shapes overlap: 0.3
    // - 0.5 = -0.2.
    EXPECT_NEAR(h.fraction, -0.2f, 1e-3f);
  }
  ball.position = Vec3(0, 1.6f, 0);  // clear of the box: the exact forms find nothing
  EXPECT_FALSE(f.m_world->OverlapShapeAny(ball, 1, nullptr));
}

}  // namespace
}  // namespace Engine_Physics_HitWorld_test
