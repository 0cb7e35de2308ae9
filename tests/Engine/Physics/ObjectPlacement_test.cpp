/*
 * Checks that moving or scaling a physics object keeps its copies of the placement in step: the
 * Bullet body or collision object, the broadphase box, the render pose and the two interpolation
 * slots. Rigid objects are driven through SetPose, SetScale, SetPhysicsPose and MoveKinematic,
 * hit-collision objects through SetPoseAndScale, AddShapes and RemoveShapes. Expected values are
 * worked out by hand from the pose, the local offset and the scale. Hit-collision tests follow one
 * teardown order: Destroy queues the object, FlushHitCollisionQueue empties the queue, and the hit
 * world goes last.
 */
#include "Engine/Physics/ObjectPlacement.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Physics/BulletHooks.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/ShapeDesc.h"
#include "PhysicsTestLog.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_ObjectPlacement_test {
using namespace physics_test;

namespace {

// Gives each test its own world, made after the base fixture's SetUp has run.
class ObjectPlacementTest : public PhysicsFixture {
 protected:
  // Reads the box stored in the broadphase instead of computing one from the shape, so a move that
  // forgot to refresh the stored bounds would show up here.
  btVector3 BroadphaseMin(RigidObject* o) {
    btVector3 lo, hi;
    m_world->Broadphase()->getAabb(o->body->getBroadphaseHandle(), lo, hi);
    return lo;
  }
  void SetUp() override {
    PhysicsFixture::SetUp();
    m_world = MakeWorld();
  }
  PhysicsWorld* m_world = nullptr;
};

// Changes of 0.00005 and 0.00009 are dropped while 0.0001 is applied. The body and the render
// position must agree on the outcome, because a threshold applied to only one of them would let
// the two drift apart.
TEST_F(ObjectPlacementTest, PoseMovesFromATenThousandthAndRefreshesTheBoundsAtOnce) {
  struct Case {
    Vec3 delta;
    bool moves;
  } cases[] = {{Vec3(0.00005f, 0, 0), false},
               {Vec3(0, 0, -0.00009f), false},
               {Vec3(0.0001f, 0, 0), true},
               {Vec3(0, 3, 0), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.delta.x << " " << c.delta.y << " " << c.delta.z);
    // A new box for each case keeps the start at (1, 1, 1), so every delta is measured from the
    // same pose.
    RigidObject* o = Box(m_world, At(1, 1, 1), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
    const f32 before = BroadphaseMin(o).y();
    o->SetPose(At(1 + c.delta.x, 1 + c.delta.y, 1 + c.delta.z));
    EXPECT_EQ(o->body->getWorldTransform().getOrigin() != btVector3(1, 1, 1), c.moves);
    EXPECT_EQ(o->renderPosition.x != 1.0f || o->renderPosition.y != 1.0f || o->renderPosition.z != 1.0f, c.moves);
    // For the move of 3 along y the expected bottom is 1 + 3 - 0.5 - 0.02 = 3.48; for the move
    // along x it is 0.48.
    if (c.moves) {
      // Refreshed at once: the box's new bottom, less the library's contact threshold (0.02).
      EXPECT_NEAR(BroadphaseMin(o).y(), 1.0f + c.delta.y - 0.5f - 0.02f, 1e-4f);
    } else {
      EXPECT_EQ(BroadphaseMin(o).y(), before);
    }
    // Both slots must equal the render pose after SetPose. If the previous slot kept the old pose,
    // blending between the two would sweep the object across the gap instead of placing it.
    const u32 slot = static_cast<u32>(o->interpolationSlot);
    EXPECT_EQ(m_world->PreviousTransform(slot).position.y, o->renderPosition.y);
    EXPECT_EQ(m_world->CurrentTransform(slot).position.y, o->renderPosition.y);
  }
  // A rotation counts the same way.
  RigidObject* o = Box(m_world, At(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  // An x component of 0.00005 is under the threshold, so the stored rotation must stay exactly 0.
  // The 0.1 radian turn below gives x = sin(0.05), about 0.05, and is applied.
  o->SetPose(Pose{Vec3(0, 0, 0), Quat(0.00005f, 0, 0, 1)});
  EXPECT_EQ(o->renderRotation.x, 0.0f);
  o->SetPose(Pose{Vec3(0, 0, 0), Quat::FromAxisAngle(Vec3(1, 0, 0), 0.1f)});
  EXPECT_NE(o->renderRotation.x, 0.0f);
}

// Runs the same steps on a body of mass 2 and on a static one of mass 0. The offset, shape scaling
// and body origin change for both; the inertia changes only for the first.
TEST_F(ObjectPlacementTest, ScaleMovesTheOffsetAndRecomputesOnlyAMovingBodysInertia) {
  struct Case {
    f32 mass;
  } cases[] = {{2.0f}, {0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mass);
    btBoxShape* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
    RigidObject* o =
        Keep(Physics::CreateRigidObject(m_world, At(0, 0, 0), Vec3::One(), At(1, 2, 3), shape, 0, 1, c.mass, 0, 0));
    const btVector3 inertia = o->body->getLocalInertia();
    const f32 inverseMass = o->body->getInvMass();
    // A scale change of 0.00005 returns false, as a pose change of that size is ignored. False
    // therefore means that nothing was applied, not necessarily that the input was bad.
    EXPECT_FALSE(o->SetScale(Vec3(1.00005f, 1, 1)));
    EXPECT_TRUE(o->SetScale(Vec3(2, 2, 2)));
    // The offset (1, 2, 3) is multiplied by the scale 2. With the object at the origin and not
    // rotated, the body's origin is that same scaled offset.
    EXPECT_EQ(o->motionState.offset.getOrigin(), btVector3(2, 4, 6));
    EXPECT_EQ(shape->getLocalScaling(), btVector3(2, 2, 2));
    EXPECT_EQ(o->body->getWorldTransform().getOrigin(), btVector3(2, 4, 6));
    EXPECT_FLOAT_EQ(o->body->getInvMass(), inverseMass);
    if (c.mass > 0.0f) {
      // A box's inertia is mass / 12 times the sum of two squared side lengths. Sides of 1 with
      // mass 2 give 2 / 12 * 2 = 0.333, and sides of 2 give 2 / 12 * 8 = 1.333, four times as
      // much.
      EXPECT_NEAR(o->body->getLocalInertia().x(), inertia.x() * 4.0f, 1e-3f);  // same mass, twice the size
    } else {
      EXPECT_EQ(o->body->getLocalInertia(), inertia);
    }
    test::PhysicsLog log;
    // NaN and zero components are each refused with one logged error, and the scale of 2 set
    // earlier survives both calls.
    EXPECT_FALSE(o->SetScale(Vec3(NAN, 1, 1)));
    EXPECT_FALSE(o->SetScale(Vec3(0, 1, 1)));
    EXPECT_EQ(log.Errors("RigidObject::SetScale"), 2);
    EXPECT_EQ(o->scale.x, 2.0f);
  }
}

// Contrasts two ways to move a body. SetPhysicsPose writes the body and the current slot, leaving
// the previous slot and render position at 0, so there is a span from 0 to 5 to blend over.
// MoveKinematic writes both slots and the render position, so nothing is left to blend.
TEST_F(ObjectPlacementTest, PhysicsPoseKeepsThePreviousSlotPoseAndKinematicMovesSetBoth) {
  RigidObject* o = Box(m_world, At(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  const u32 slot = static_cast<u32>(o->interpolationSlot);
  o->SetPhysicsPose(At(5, 0, 0), true);
  EXPECT_EQ(m_world->PreviousTransform(slot).position.x, 0.0f);
  EXPECT_EQ(m_world->CurrentTransform(slot).position.x, 5.0f);
  EXPECT_EQ(o->renderPosition.x, 0.0f);
  EXPECT_EQ(o->body->getWorldTransform().getOrigin().x(), 5.0f);

  struct Case {
    int state;
    int expectAfter;
  } cases[] = {{ISLAND_SLEEPING, ACTIVE_TAG},
               {DISABLE_DEACTIVATION, DISABLE_DEACTIVATION},
               {DISABLE_SIMULATION, DISABLE_SIMULATION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // Bullet's setActivationState does not overwrite either DISABLE state, so the third case could
    // not be set up with it after the second. The force variant can.
    o->body->forceActivationState(c.state);
    // Starts from a non-zero timer so that the reset to 0 is visible.
    o->body->setDeactivationTime(3.0f);
    // The return value is the activation state from before the call. The second and third cases
    // repeat the same pose, and the timer must be reset even then.
    EXPECT_EQ(o->MoveKinematic(At(7, 1, 0)), c.state);
    EXPECT_EQ(o->body->getActivationState(), c.expectAfter);
    EXPECT_EQ(o->body->getDeactivationTime(), 0.0f);
    EXPECT_EQ(m_world->PreviousTransform(slot).position.x, 7.0f);
    EXPECT_EQ(m_world->CurrentTransform(slot).position.x, 7.0f);
    EXPECT_EQ(o->renderPosition.x, 7.0f);
    btTransform read;
    // Bullet asks the motion state for a kinematic body's transform when it steps, so a stale
    // answer here would pull the body back.
    o->motionState.getWorldTransform(read);
    EXPECT_EQ(read.getOrigin().x(), 7.0f);
  }
}

TEST_F(ObjectPlacementTest, LocalBoundsSpanTheChildrenWhateverThePose) {
  btCompoundShape* compound = new btCompoundShape();
  compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(-3, 0, 0)),
                          new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
  compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(5, 0, 0)),
                          new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
  const Pose placed{Vec3(10, -4, 2), Quat::FromAxisAngle(Vec3(0, 1, 0), 1.0f)};
  RigidObject* o = Keep(Physics::CreateRigidObject(m_world, placed, Vec3::One(), Pose{}, compound, 0, 1, 1.0f, 0, 0));
  const LocalAabb box = Physics::GetObjectLocalAabb(o);
  // Children at x = -3 and x = 5 with half extents of 0.5 span -3.5 to 5.5. The object stands at
  // (10, -4, 2) turned by 1 radian, so bounds that took in its pose would give other numbers.
  EXPECT_NEAR(box.min.x, -3.5f, 1e-5f);
  EXPECT_NEAR(box.max.x, 5.5f, 1e-5f);
  EXPECT_NEAR(box.min.y, -0.5f, 1e-5f);
  EXPECT_NEAR(box.max.z, 0.5f, 1e-5f);
  // A single shape is placed by the offset.
  RigidObject* single = Keep(Physics::CreateRigidObject(m_world, placed, Vec3::One(), At(0, 1, 0),
                                                        new btBoxShape(btVector3(1, 1, 1)), 0, 1, 1.0f, 0, 0));
  const LocalAabb b = Physics::GetObjectLocalAabb(single);
  // Half extents of 1 raised by the offset of 1 span y from 0 to 2.
  EXPECT_NEAR(b.min.y, 0.0f, 1e-5f);
  EXPECT_NEAR(b.max.y, 2.0f, 1e-5f);
  const Pose offset = single->GetOffsetPose();
  EXPECT_EQ(offset.position.y, 1.0f);
  EXPECT_FLOAT_EQ(offset.rotation.w, 1.0f);
  // A static object reports no offset.
  RigidObject* fixed = Keep(Physics::CreateRigidObject(m_world, placed, Vec3::One(), At(0, 1, 0),
                                                       new btBoxShape(btVector3(1, 1, 1)), 0, 1, 0.0f, 0, 0));
  // Apart from its mass of 0 this object is created like the one above, which reports 1 here.
  EXPECT_EQ(fixed->GetOffsetPose().position.y, 0.0f);
}

TEST_F(ObjectPlacementTest, HitBoxPoseAndScaleMoveTheObjectAndItsLocalPosition) {
  HitCollisionWorld* hits = Physics::CreateHitCollisionWorld();
  CollisionObject* c =
      Physics::CreateHitCollisionObject(hits, Vec3(0, 0, 0), Quat::Identity(), Vec3::One(), Vec3(0, 1, 0),
                                        Quat::Identity(), new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1);
  ASSERT_NE(c, nullptr);
  // Too small a move to count, so the stored position stays exactly 0.
  c->SetPoseAndScale(Vec3(0.00005f, 0, 0), Quat::Identity(), Vec3(1, 1, 1));
  EXPECT_EQ(c->m_position.x, 0.0f);
  c->SetPoseAndScale(Vec3(3, 0, 0), Quat::Identity(), Vec3(2, 2, 2));
  EXPECT_EQ(c->m_position.x, 3.0f);
  // The offset of 1 is scaled to 2, which puts the collision object at (3, 0, 0) + (0, 2, 0). Its
  // low x bound is 3 - 0.5 * 2 = 2, with the tolerance covering the broadphase's padding.
  EXPECT_EQ(c->m_offsetPosition.y, 2.0f);
  EXPECT_EQ(c->m_object.getCollisionShape()->getLocalScaling(), btVector3(2, 2, 2));
  EXPECT_EQ(c->m_object.getWorldTransform().getOrigin(), btVector3(3, 2, 0));
  btVector3 lo, hi;
  hits->m_world->getBroadphase()->getAabb(c->m_object.getBroadphaseHandle(), lo, hi);
  EXPECT_NEAR(lo.x(), 2.0f, 0.1f);
  c->Destroy();
  // Once destroyed the object ignores placement calls. It is read before the flush, while it is
  // still only queued.
  c->SetPoseAndScale(Vec3(9, 9, 9), Quat::Identity(), Vec3(1, 1, 1));
  EXPECT_EQ(c->m_position.x, 3.0f);
  Physics::FlushHitCollisionQueue();
  Physics::DestroyHitCollisionWorld(hits);
}

// A car's spawn adds all its hit shapes at once: the compound's child list takes the one block of its
// final size, not each smaller one on the way, whose size classes may have nothing kept mid-battle.
TEST_F(ObjectPlacementTest, ShapesAddedAtOnceTakeOnlyTheChildListsFinalBlock) {
  HitCollisionWorld* hits = Physics::CreateHitCollisionWorld();
  CollisionObject* c = Physics::CreateHitCollisionObject(hits, Vec3(0, 0, 0), Quat::Identity(), Vec3::One(), Vec3(),
                                                         Quat::Identity(), new btCompoundShape(), 1);
  constexpr u32 kShapes = 20;  // the list doubles to 32 children on its own
  ShapeDesc descs[kShapes];
  for (u32 i = 0; i < kShapes; ++i) {
    descs[i].m_kind = kShapeBox;
    descs[i].m_halfExtents = Vec3(0.5f, 0.5f, 0.5f);
    descs[i].m_position = Vec3(static_cast<f32>(i), 0, 0);
    descs[i].m_material = Physics::DefaultMaterial();
  }
  btCollisionShape* out[kShapes] = {};
  const size_t child = sizeof(btCompoundShapeChild);
  // The shapes' and tree nodes' own records are of a smaller class than any the list passes through.
  ASSERT_LE(std::max(sizeof(btBoxShape), sizeof(btDbvtNode)), 128u);
  // If two children fitted in 128 bytes, holding the list's block sizes could also withhold the
  // blocks of the shapes and nodes, and the count below would no longer be about the list alone.
  ASSERT_GT(2 * child, 128u);
  // Room for what the shapes keep: their records, their compound tree's nodes, the list's final block.
  Physics::ReserveRecords(sizeof(btBoxShape), kShapes);
  // A binary tree with 20 leaves has 19 inner nodes, 39 in all, so two per shape is enough.
  Physics::ReserveRecords(sizeof(btDbvtNode), 2 * kShapes);
  Physics::ReserveRecords(32 * child, 1);
  {
    // Covers the list's steps at 2, 4, 8 and 16 children, so passing through one would cost a
    // counted heap call. The braces end the hold before the second batch.
    physics_test::HeldKeptBlocks held({2 * child, 4 * child, 8 * child, 16 * child});
    const u64 before = Physics::BulletHeapCalls();
    c->AddShapes(descs, kShapes, out);
    EXPECT_EQ(Physics::BulletHeapCalls() - before, 0u);  // without the list's room: 4, one a doubling
  }
  btCompoundShape* compound = static_cast<btCompoundShape*>(c->m_object.getCollisionShape());
  ASSERT_EQ(compound->getNumChildShapes(), static_cast<int>(kShapes));
  for (u32 i = 0; i < kShapes; ++i) {
    // Results and children keep the descriptors' order.
    EXPECT_EQ(compound->getChildShape(static_cast<int>(i)), out[i]);
    EXPECT_EQ(compound->getChildTransform(static_cast<int>(i)).getOrigin().x(), static_cast<f32>(i));
  }
  // More later still doubles as before.
  c->AddShapes(descs, kShapes, out);
  // Adding the same descriptors again is not treated as a duplicate: 40 children result, more than
  // the 32 slots hold, so the list must grow.
  EXPECT_EQ(compound->getNumChildShapes(), static_cast<int>(2 * kShapes));
  c->Destroy();
  Physics::FlushHitCollisionQueue();
  Physics::DestroyHitCollisionWorld(hits);
}

// Follows a single shape as it is wrapped in a compound, gains children and loses them all. The
// old offset moves into the first child and the object's own offset becomes 0; otherwise it would
// be applied twice.
TEST_F(ObjectPlacementTest, HitBoxShapesAreAddedAsChildrenAndRemovedAgain) {
  HitCollisionWorld* hits = Physics::CreateHitCollisionWorld();
  btBoxShape* box = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
  Physics::SetShapeMaterial(box, Physics::DefaultMaterial());
  CollisionObject* c = Physics::CreateHitCollisionObject(hits, Vec3(0, 0, 0), Quat::Identity(), Vec3(2, 2, 2),
                                                         Vec3(0, 1, 0), Quat::Identity(), box, 1);
  ShapeDesc descs[3];
  descs[0].m_kind = kShapeSphere;
  descs[0].m_radius = 0.25f;
  descs[0].m_position = Vec3(3, 0, 0);
  descs[1].m_kind = kShapeSphere;
  descs[1].m_radius = -1.0f;  // invalid: logged, left out
  descs[2].m_kind = kShapeBox;
  descs[2].m_halfExtents = Vec3(1, 1, 1);
  for (ShapeDesc& d : descs) d.m_material = Physics::DefaultMaterial();
  btCollisionShape* out[3] = {};
  test::PhysicsLog log;
  c->AddShapes(descs, 3, out);
  EXPECT_EQ(log.ErrorCount(), 1);
  ASSERT_NE(out[0], nullptr);
  // Results stay lined up with the descriptors, so the failed one leaves a null in its place.
  // Children are packed instead: the old box, then the two shapes that succeeded.
  EXPECT_EQ(out[1], nullptr);
  ASSERT_NE(out[2], nullptr);
  ASSERT_TRUE(c->m_object.getCollisionShape()->isCompound());
  btCompoundShape* compound = static_cast<btCompoundShape*>(c->m_object.getCollisionShape());
  ASSERT_EQ(compound->getNumChildShapes(), 3);
  EXPECT_EQ(compound->getChildShape(0), box);  // first, at the old local pose (already scaled)
  EXPECT_EQ(compound->getChildTransform(0).getOrigin(), btVector3(0, 2, 0));
  EXPECT_EQ(compound->getChildTransform(1).getOrigin(), btVector3(6, 0, 0));  // times the record's scale
  EXPECT_EQ(out[0]->getLocalScaling(), btVector3(2, 2, 2));
  EXPECT_EQ(c->m_offsetPosition.y, 0.0f);
  btVector3 lo, hi;
  hits->m_world->getBroadphase()->getAabb(c->m_object.getBroadphaseHandle(), lo, hi);
  // The sphere's centre is at 3 * 2 = 6 and its radius is 0.25 * 2 = 0.5, so the bounds reach 6.5.
  EXPECT_NEAR(hi.x(), 6.5f, 0.1f);  // the new child counts at once

  c->RemoveShapes(&out[0], 1);
  EXPECT_EQ(compound->getNumChildShapes(), 2);
  btCollisionShape* rest[2] = {box, out[2]};
  c->RemoveShapes(rest, 2);
  // An emptied compound stays usable as the object's shape.
  EXPECT_EQ(compound->getNumChildShapes(), 0);

  c->Destroy();
  // A second Destroy must not queue the object twice, hence the queue size of 1.
  c->Destroy();
  EXPECT_EQ(Physics::HitCollisionQueueSize(), 1u);
  // Starts as a non-null pointer that is only compared, so the null below proves that AddShapes
  // clears its results even for a destroyed object.
  btCollisionShape* after[1] = {reinterpret_cast<btCollisionShape*>(&after)};
  c->AddShapes(descs, 1, after);
  EXPECT_EQ(after[0], nullptr);
  Physics::FlushHitCollisionQueue();

  // A record's single shape gives way to an empty compound.
  btSphereShape* sphere = new btSphereShape(1.0f);
  CollisionObject* single = Physics::CreateHitCollisionObject(hits, Vec3(0, 0, 0), Quat::Identity(), Vec3::One(),
                                                              Vec3(0, 1, 0), Quat::Identity(), sphere, 1);
  btCollisionShape* gone[1] = {sphere};
  single->RemoveShapes(gone, 1);
  ASSERT_TRUE(single->m_object.getCollisionShape()->isCompound());
  EXPECT_EQ(static_cast<btCompoundShape*>(single->m_object.getCollisionShape())->getNumChildShapes(), 0);
  single->Destroy();
  Physics::FlushHitCollisionQueue();
  Physics::DestroyHitCollisionWorld(hits);
}

}  // namespace
}  // namespace Engine_Physics_ObjectPlacement_test
