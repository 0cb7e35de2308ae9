/*
 * Follows rigid objects and joints from creation to the end of the frame that frees them, together
 * with the tables and shapes they depend on. Creation settles scale, mass, damping and contact
 * values; adding to or removing from a world moves the joints along; Destroy only marks an object,
 * and Physics::EndFrame frees it in a fixed order of stages. Tests that destroy an object
 * themselves call Forget, so that the fixture does not handle it again. Dominance and group masks
 * are shared by the whole process, which is why some tests work on copies. The last test checks
 * the limits and defaults of the console variables.
 */
#include "Engine/Physics/PhysicsObject.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/ShapeDesc.h"
#include "PhysicsTestLog.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_PhysicsObject_test {
using namespace physics_test;

namespace {

class PhysicsObjectTest : public PhysicsFixture {};

// A scale closer to 1 than 0.0001 is treated as exactly 1, on the shape as well as on the object.
// Otherwise the offset grows with the shape: 2 * 1.0001 = 2.0002, while 1.00005 leaves it at 2.
TEST_F(PhysicsObjectTest, ScaleCountsOnlyFromATenThousandthAndMovesTheOffsetWithTheShape) {
  struct Case {
    f32 sx;
    bool scaled;
  } cases[] = {{1.00005f, false}, {0.99995f, false}, {1.0001f, true}, {2.0f, true}};
  for (const Case& c : cases) {
    // A new shape for each case, since Bullet stores the scale in the shape itself.
    btBoxShape* shape = new btBoxShape(btVector3(1, 1, 1));
    const Pose offset = At(2, 1, 0);
    RigidObject* o =
        Keep(Physics::CreateRigidObject(nullptr, At(0, 0, 0), Vec3(c.sx, 1, 1), offset, shape, 0, 1, 1.0f, 0.0f, 0.0f));
    SCOPED_TRACE(c.sx);
    EXPECT_EQ(shape->getLocalScaling().x() != 1.0f, c.scaled);
    EXPECT_EQ(o->scale.x != 1.0f, c.scaled);
    EXPECT_FLOAT_EQ(o->motionState.offset.getOrigin().x(), c.scaled ? 2.0f * c.sx : 2.0f);
  }
}

TEST_F(PhysicsObjectTest, MassDecidesStaticFlagsDampingAndInertia) {
  struct Case {
    f32 mass, linear, angular;
    bool moving;
    f32 expectLinear, expectAngular;
  } cases[] = {
      {0.0f, 0.5f, 0.5f, false, 0.0f, 0.0f},
      {-1.0f, 0.5f, 0.5f, false, 0.0f, 0.0f},
      {2.0f, 1.5f, -0.2f, true, 1.0f, 0.0f},
      {2.0f, 0.3f, 0.7f, true, 0.3f, 0.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mass);
    RigidObject* o = Keep(Physics::CreateRigidObject(nullptr, At(0, 0, 0), Vec3::One(), Pose{}, new btSphereShape(0.5f),
                                                     0, 1, c.mass, c.linear, c.angular));
    EXPECT_EQ((o->flags & kObjectMoving) != 0, c.moving);
    EXPECT_FLOAT_EQ(o->body->getLinearDamping(), c.expectLinear);
    EXPECT_FLOAT_EQ(o->body->getAngularDamping(), c.expectAngular);
    EXPECT_EQ(o->body->getLocalInertia().isZero(), !c.moving);
    // The way back from a Bullet body to its object, which callbacks that only see the body rely
    // on.
    EXPECT_EQ(o->body->getUserPointer(), o);
    // Made without a world, the object has no interpolation slot, which is written as -1.
    EXPECT_EQ(o->interpolationSlot, -1);
  }
}

// Each value is the largest over the children on its own, so they can come from different
// materials: friction 0.7 from b, rolling friction 0.1 from a.
TEST_F(PhysicsObjectTest, ContactValuesComeFromTheLargestOverACompoundsChildren) {
  Material* a = Physics::AllocMaterial();
  Material* b = Physics::AllocMaterial();
  a->friction = 0.2f;
  a->rollingFriction = 0.1f;
  a->restitution = 0.3f;
  b->friction = 0.7f;
  b->rollingFriction = 0.05f;
  btCompoundShape* compound = new btCompoundShape();
  btSphereShape* s1 = new btSphereShape(1);
  btSphereShape* s2 = new btSphereShape(1);
  Physics::SetShapeMaterial(s1, a);
  Physics::SetShapeMaterial(s2, b);
  compound->addChildShape(btTransform::getIdentity(), s1);
  compound->addChildShape(btTransform::getIdentity(), s2);
  RigidObject* o = Keep(Physics::CreateRigidObject(nullptr, At(0, 0, 0), Vec3::One(), Pose{}, compound, 0, 1, 1, 0, 0));
  EXPECT_FLOAT_EQ(o->body->getFriction(), 0.7f);
  EXPECT_FLOAT_EQ(o->body->getRollingFriction(), 0.1f);
  EXPECT_FLOAT_EQ(o->body->getRestitution(), 0.3f);
  // Without children there is nothing to take a largest value from, and all three stay 0.
  RigidObject* empty = Keep(
      Physics::CreateRigidObject(nullptr, At(0, 0, 0), Vec3::One(), Pose{}, new btCompoundShape(), 0, 1, 10, 0, 0));
  EXPECT_EQ(empty->body->getFriction(), 0.0f);
  EXPECT_EQ(empty->body->getRestitution(), 0.0f);
  EXPECT_EQ(empty->body->getRollingFriction(), 0.0f);
  for (RigidObject* x : {o, empty}) x->Destroy();
  Physics::EndFrame();  // the shapes go with the bodies, before their materials
  Forget(o);
  Forget(empty);
  Physics::FreeMaterial(a);
  Physics::FreeMaterial(b);
}

// Word i starts with its lowest i + 1 bits set: word 0 is 1, word 3 is 15 and word 31 is full.
// That last one is an edge case, as shifting a 32-bit value by 32 is undefined in C++.
TEST_F(PhysicsObjectTest, TablesStartAsPowersAndTheGameChangesTheFirstThreeWords) {
  DominanceTable& t = Physics::Dominance();
  EXPECT_EQ(t.words[0], 1u);
  EXPECT_EQ(t.words[3], 15u);
  EXPECT_EQ(t.words[30], 0x7FFFFFFFu);
  EXPECT_EQ(t.words[31], 0xFFFFFFFFu);
  // A copy, so that the game's rules do not leak into the shared table.
  DominanceTable game = t;
  game.ApplyGameRules();
  EXPECT_EQ(game.words[0], 5u);
  EXPECT_EQ(game.words[1], 7u);
  EXPECT_EQ(game.words[2], 4u);
  EXPECT_EQ(game.words[31], 0xFFFFFFFFu);
  // The first argument picks the word and the second the bit: word 1 is 7, with bit 0 set, while
  // word 0 is 5, with bit 1 clear.
  EXPECT_TRUE(game.Pushes(1, 0));   // a ragdoll body is pushed by a car
  EXPECT_FALSE(game.Pushes(0, 1));  // and does not push it

  CollisionGroupMasks m;
  // The predicate gives the same answer for (i, j) and (j, i), and the masks must keep that
  // symmetry: 1 + 2 = 3 sets bit 2 of word 1 and bit 1 of word 2.
  m.Fill([](u32 i, u32 j, void*) { return (i + j) % 3 == 0; }, nullptr);
  for (u32 i = 0; i < kCollisionGroupCount; ++i)
    for (u32 j = 0; j < kCollisionGroupCount; ++j) {
      EXPECT_EQ((m.words[i] >> j) & 1, (m.words[j] >> i) & 1);
      EXPECT_EQ(((m.words[i] >> j) & 1) != 0, (i + j) % 3 == 0);
    }
}

// Handed to the callbacks as their void pointer, so it has to outlive the Destroy call. It carries
// the object too, since the callbacks capture nothing.
struct CallbackLog {
  std::vector<std::string> calls;
  RigidObject* self = nullptr;
};

// Callbacks run in the order they were added, while the object is still in its world. A Destroy
// from inside one is ignored, and a callback added at that point is not run.
TEST_F(PhysicsObjectTest, DestroyRunsCallbacksOnceInOrderAndIgnoresDestroysFromInside) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* o = Box(w, At(0, 5, 0), Vec3(1, 1, 1), 1.0f);
  Forget(o);
  CallbackLog log;
  log.self = o;
  o->AddDestroyCallback([](void* u) { static_cast<CallbackLog*>(u)->calls.push_back("first"); }, &log);
  o->AddDestroyCallback(
      [](void* u) {
        CallbackLog* l = static_cast<CallbackLog*>(u);
        l->calls.push_back("second");
        l->self->Destroy();  // from inside: nothing
        l->self->AddDestroyCallback([](void* x) { static_cast<CallbackLog*>(x)->calls.push_back("late"); }, l);
        EXPECT_EQ(l->self->world != nullptr, true);  // callbacks run before the object leaves its world
      },
      &log);
  EXPECT_NE(o->flags & kObjectHasDestroyCallbacks, 0u);
  o->Destroy();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(o->IsDestroyed());
  EXPECT_EQ(o->world, nullptr);
  EXPECT_EQ(o->interpolationSlot, -1);
  // The object is destroyed but not yet freed, so this second call still reaches valid memory.
  // After EndFrame it would not.
  o->Destroy();  // twice: nothing
  EXPECT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(Physics::LiveRigidObjects(), 1u);  // valid memory until the frame's flush
  Physics::EndFrame();
  EXPECT_EQ(Physics::LiveRigidObjects(), 0u);
}

TEST_F(PhysicsObjectTest, AJointJoinsTheWorldOnlyWhenBothObjectsAreInIt) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* a = Box(w, At(0, 5, 0), Vec3(1, 1, 1), 1.0f);
  // Made outside the world on purpose, so that the joint starts with one side missing.
  RigidObject* b = Box(nullptr, At(3, 5, 0), Vec3(1, 1, 1), 1.0f);
  btPoint2PointConstraint* c =
      new btPoint2PointConstraint(*a->body, *b->body, btVector3(1.5f, 0, 0), btVector3(-1.5f, 0, 0));
  Joint* j = Physics::CreateJoint(c);
  EXPECT_EQ(j->world, nullptr);
  EXPECT_EQ(w->Dynamics()->getNumConstraints(), 0);
  // Both objects count the joint from its creation, whether or not it is in a world. That is how
  // AddObject can find it later.
  EXPECT_EQ(a->jointCount, 1u);
  EXPECT_EQ(b->jointCount, 1u);
  w->AddObject(b);
  EXPECT_EQ(j->world, w);
  EXPECT_EQ(w->Dynamics()->getNumConstraints(), 1);
  // Taking out either side takes the joint out of the world as well, so Bullet does not solve a
  // constraint on a body that is not there. The joint itself lives on and returns with a.
  w->RemoveObject(a);
  EXPECT_EQ(j->world, nullptr);
  EXPECT_EQ(w->Dynamics()->getNumConstraints(), 0);
  w->AddObject(a);
  EXPECT_EQ(j->world, w);

  // Freeing one side takes the constraint with it (the packaged library cannot re-point it); the joint
  // record stays valid, destroyed, until the next flush.
  a->Destroy();
  Forget(a);
  // Frees a and its constraint. Joints are flushed before objects, so a joint that is destroyed
  // while the objects are flushed has missed its turn and waits for the next EndFrame.
  Physics::EndFrame();
  EXPECT_EQ(j->constraint, nullptr);
  EXPECT_NE(j->flags & kObjectDestroyed, 0u);
  EXPECT_EQ(b->jointCount, 0u);
  EXPECT_EQ(b->body->getNumConstraintRefs(), 0);
  EXPECT_EQ(w->Dynamics()->getNumConstraints(), 0);
  EXPECT_EQ(Physics::LiveJoints(), 1u);
  Physics::EndFrame();
  EXPECT_EQ(Physics::LiveJoints(), 0u);
  w->Step(1.0f / 30.0f);  // b steps alone
}

TEST_F(PhysicsObjectTest, ADestroyedJointLeavesBothSidesAndTheWorld) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* a = Box(w, At(0, 5, 0), Vec3(1, 1, 1), 1.0f);
  // A hinge made with one body is tied to Bullet's own fixed body. That side belongs to no world
  // and does not hold the joint back, so it enters a's world at once.
  btHingeConstraint* c = new btHingeConstraint(*a->body, btVector3(0, 1, 0), btVector3(0, 0, 1));
  Joint* j = Physics::CreateJoint(c);  // to the fixed body
  EXPECT_EQ(j->world, w);
  j->Destroy();
  // The second call changes nothing: the count of a drops to 0 and does not wrap around.
  j->Destroy();
  Physics::EndFrame();
  EXPECT_EQ(Physics::LiveJoints(), 0u);
  EXPECT_EQ(a->jointCount, 0u);
  EXPECT_EQ(w->Dynamics()->getNumConstraints(), 0);
}

// The pair rule over two objects, case by case.
TEST_F(PhysicsObjectTest, PairRuleTable) {
  struct Side {
    f32 mass;
    u32 flags;
    u32 layer;
    u32 group;
  };
  // Two objects pair if at least one moves, their layers share a bit, their groups allow it and no
  // flag forbids it. The 0x20 flag refuses only static partners, so two moving objects that both
  // carry it still meet.
  struct Case {
    const char* what;
    Side a, b;
    bool pair;
  } cases[] = {
      {"two moving", {1, 0, 1, 0}, {1, 0, 1, 0}, true},
      {"two static", {0, 0, 1, 0}, {0, 0, 1, 0}, false},
      {"layers share no bit", {1, 0, 1, 0}, {1, 0, 2, 0}, false},
      {"static and 0x20", {0, 0, 1, 0}, {1, kObjectNoStaticCollision, 1, 0}, false},
      {"0x20 and static", {1, kObjectNoStaticCollision, 1, 0}, {0, 0, 1, 0}, false},
      {"two moving with 0x20", {1, kObjectNoStaticCollision, 1, 0}, {1, kObjectNoStaticCollision, 1, 0}, true},
      {"collides with nothing", {1, kObjectCollidesWithNothing, 1, 0}, {1, 0, 1, 0}, false},
      {"groups 3 and 4 apart", {1, 0, 1, 3}, {1, 0, 1, 4}, false},
      {"groups 3 and 5 together", {1, 0, 1, 3}, {1, 0, 1, 5}, true},
  };
  // Allows each pair of groups except 3 with 4, refused in both orders to keep the masks
  // symmetric.
  Physics::GroupMasks().Fill([](u32 i, u32 j, void*) { return !((i == 3 && j == 4) || (i == 4 && j == 3)); }, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RigidObject* a = Box(nullptr, At(0, 0, 0), Vec3(1, 1, 1), c.a.mass, c.a.group, c.a.layer);
    RigidObject* b = Box(nullptr, At(0, 0, 0), Vec3(1, 1, 1), c.b.mass, c.b.group, c.b.layer);
    a->flags |= c.a.flags;
    b->flags |= c.b.flags;
    // Asked both ways round, because the broadphase gives no promise about which body comes first.
    EXPECT_EQ(PhysicsObjectsPair(a->body, b->body), c.pair);
    EXPECT_EQ(PhysicsObjectsPair(b->body, a->body), c.pair);
  }
}

TEST_F(PhysicsObjectTest, ObjectsOfDisjointLayersFallThroughEachOtherAndAGroupChangeAppliesAtOnce) {
  PhysicsWorld* w = MakeWorld();
  // Layers are bit masks: 3 & 2 = 2 lets the ground meet the faller, while 1 & 2 = 0 lets the
  // faller pass the box.
  RigidObject* ground = Box(w, At(0, -1, 0), Vec3(200, 1, 200), 0.0f, 0, 3);      // the ground meets both layers
  Box(w, At(0, 0.5f, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f, 0, 1);                     // layer 1 only
  RigidObject* faller = Box(w, At(0, 3, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f, 1, 2);  // layer 2
  for (int i = 0; i < 90; ++i) w->Step(1.0f / 30.0f);
  // It passed the box of layer 1 and rests on the ground.
  EXPECT_NEAR(faller->motionState.world.getOrigin().y(), 0.5f, 0.05f);

  // Group 1 stops colliding with the ground's group 0: the existing pair goes at once.
  btOverlappingPairCache* pairs = w->Broadphase()->getOverlappingPairCache();
  // Looks the pair up in the broadphase, which holds overlapping boxes that passed the pair rule,
  // before any contact is computed.
  auto paired = [&] {
    return pairs->findPair(ground->body->getBroadphaseHandle(), faller->body->getBroadphaseHandle()) != nullptr;
  };
  EXPECT_TRUE(paired());
  // Changing the table does not touch pairs that already exist, nor the mask the object carries.
  Physics::GroupMasks().SetPair(0, 1, false);
  // Setting the group it already has returns without reading the table again, so the old pair
  // survives.
  faller->SetCollisionGroup(1);  // the same group: nothing
  EXPECT_TRUE(paired());
  // Going to group 2 and back is a real change each time. The mask is then read anew, with bit 0
  // clear for the ground's group, and the old pair is dropped.
  faller->SetCollisionGroup(2);
  faller->SetCollisionGroup(1);
  EXPECT_EQ(faller->collisionMask & 1u, 0u);
  EXPECT_FALSE(paired());
  // A body at rest may have been put to sleep, and losing its pair does not wake it. Without this
  // call it could hang in the air.
  faller->body->activate(true);
  for (int i = 0; i < 30; ++i) w->Step(1.0f / 30.0f);
  EXPECT_LT(faller->motionState.world.getOrigin().y(), -1.0f);
}

TEST_F(PhysicsObjectTest, AxisPlanesAndPairContacts) {
  // Only the sign of the direction counts: -3 gives the normal (0, -1, 0). With distance 2 the
  // solid side is -y <= 2, so y starts at -2 and the upper bound stays open at 1e18. Axis 7 is out
  // of range and is taken as x.
  struct Case {
    i32 axis;
    f32 direction, distance;
    btVector3 normal;
    int boundAxis;
    f32 lo, hi;
  } cases[] = {
      {1, -3.0f, 2.0f, btVector3(0, -1, 0), 1, -2.0f, 1e18f},
      {1, 1.0f, 2.0f, btVector3(0, 1, 0), 1, -1e18f, 2.0f},
      {2, 1.0f, 0.5f, btVector3(0, 0, 1), 2, -1e18f, 0.5f},
      {7, -1.0f, 4.0f, btVector3(-1, 0, 0), 0, -4.0f, 1e18f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    RigidObject* p = Keep(Physics::CreateAxisPlane(nullptr, c.axis, c.direction, c.distance, 1));
    const btStaticPlaneShape* shape = static_cast<const btStaticPlaneShape*>(p->body->getCollisionShape());
    EXPECT_EQ(shape->getPlaneNormal(), c.normal);
    EXPECT_EQ(p->Group(), kPlaneGroup);
    EXPECT_EQ(p->flags & kObjectMoving, 0u);
    EXPECT_EQ(Physics::ShapeMaterial(shape), Physics::DefaultMaterial());
    btVector3 mn, mx;
    btTransform far;
    far.setIdentity();
    far.setOrigin(btVector3(100, 100, 100));
    shape->getAabb(far, mn, mx);  // the stored box, whatever the transform
    EXPECT_FLOAT_EQ(mn[c.boundAxis], c.lo);
    EXPECT_FLOAT_EQ(mx[c.boundAxis], c.hi);
    // The two axes along the plane have no limit, so they keep the full range of 1e18 either way.
    for (int k = 0; k < 3; ++k) {
      if (k == c.boundAxis) continue;
      EXPECT_FLOAT_EQ(mn[k], -1e18f);
      EXPECT_FLOAT_EQ(mx[k], 1e18f);
    }
  }

  PhysicsWorld* w = MakeWorld();
  struct Overlap {
    f32 by;
    bool touching;
  } overlaps[] = {{0.05f, false}, {0.2f, true}};
  // Boxes of half extent 1 just touch at a centre distance of 2, so 2 - by makes them overlap by
  // that amount. With a limit of 0.1, an overlap of 0.05 is not yet a contact and 0.2 is.
  for (const Overlap& o : overlaps) {
    RigidObject* a = Box(nullptr, At(0, 0, 0), Vec3(1, 1, 1), 0.0f);
    RigidObject* b = Box(nullptr, At(2.0f - o.by, 0, 0), Vec3(1, 1, 1), 0.0f);
    EXPECT_EQ(Physics::PairContactTest(w, a, b, 0.1f), o.touching) << o.by;
  }
}

}  // namespace

namespace {

// Notes each flush with the number of live objects at that moment.
struct OrderList final : PendingDeleteList {
  const char* name;
  std::vector<std::string>* log;
  OrderList(const char* n, std::vector<std::string>* l) : name(n), log(l) {}
  void Init() override { log->push_back(std::string("init ") + name); }
  void Shutdown() override { log->push_back(std::string("shutdown ") + name); }
  void Flush() override {
    log->push_back(std::string(name) + " " + std::to_string(Physics::LiveRigidObjects()) + " " +
                   std::to_string(Physics::LiveJoints()));
  }
  // Claims to be empty and is flushed all the same, as the log in the test below shows.
  bool IsEmpty() const override { return true; }
};

// The stage decides the order, not the registration: models is registered first and flushed last.
// The two numbers in each entry are live objects and live joints, so 1 0 means that the joints are
// gone and the objects are not.
TEST_F(PhysicsObjectTest, TheFramesMaintenanceFlushesInStages) {
  std::vector<std::string> log;
  OrderList first("first", &log), vehicles("vehicles", &log), models("models", &log);
  Physics::RegisterDeletionList(&models, Physics::FlushStage::kLast);
  Physics::RegisterDeletionList(&first, Physics::FlushStage::kBeforeRecords);
  Physics::RegisterDeletionList(&vehicles, Physics::FlushStage::kAfterJoints);
  RigidObject* a = Box(nullptr, At(0, 0, 0), Vec3(1, 1, 1), 1.0f);
  Joint* j = Physics::CreateJoint(new btPoint2PointConstraint(*a->body, btVector3(0, 1, 0)));
  j->Destroy();
  a->Destroy();
  Forget(a);
  // Drops the entries made so far, such as those of Init, to leave only the flushes for the
  // comparison.
  log.clear();
  Physics::EndFrame();
  // Records of the hit world first; the joints, then the vehicles' lists, then the objects; models last.
  EXPECT_EQ(log, (std::vector<std::string>{"first 1 1", "vehicles 1 0", "models 0 0"}));
  // The lists are locals, so they must be unregistered before they go out of scope. Models goes
  // last, which makes its shutdown the final entry.
  for (OrderList* l : {&first, &vehicles, &models}) Physics::UnregisterDeletionList(l);
  EXPECT_EQ(log.back(), "shutdown models");
}

// The body stands at the object's pose followed by the local one: (5, 0, 0) and (0, 1, 0) give (5,
// 1, 0). Without a local pose the body stands at the object's own. Without a shape no object is
// made and the result is null.
TEST_F(PhysicsObjectTest, ASingleDescriptionsPoseIsTheBodysOffset) {
  const Pose local = At(0, 1, 0);
  RigidObject* o = Keep(Physics::CreateRigidObjectFromShape(nullptr, At(5, 0, 0), Vec3::One(), new btSphereShape(0.5f),
                                                            &local, 0, 1, 1.0f, 0, 0));
  btTransform body;
  o->motionState.getWorldTransform(body);
  EXPECT_FLOAT_EQ(body.getOrigin().y(), 1.0f);
  EXPECT_FLOAT_EQ(body.getOrigin().x(), 5.0f);
  RigidObject* compound = Keep(Physics::CreateRigidObjectFromShape(nullptr, At(5, 0, 0), Vec3::One(),
                                                                   new btCompoundShape(), nullptr, 0, 1, 10.0f, 0, 0));
  compound->motionState.getWorldTransform(body);
  EXPECT_FLOAT_EQ(body.getOrigin().y(), 0.0f);
  EXPECT_EQ(Physics::CreateRigidObjectFromShape(nullptr, At(0, 0, 0), Vec3::One(), nullptr, nullptr, 0, 1, 1, 0, 0),
            nullptr);
}

// A negative radius makes the description invalid, which the test below uses. The share of 0.25 is
// there to show that it does not change the body's mass.
ShapeDesc SphereDesc(f32 radius, const Vec3& at) {
  ShapeDesc d;
  d.m_kind = kShapeSphere;
  d.m_radius = radius;
  d.m_position = at;
  d.m_rotation = Quat::Identity();
  d.m_massShare = 0.25f;
  d.m_material = Physics::DefaultMaterial();
  return d;
}

// A single description becomes the body's own shape and its pose the body's offset, hence y = 1.
// Several become children of a compound that stays at the object's frame, hence y = 0, and invalid
// ones are left out: three give two children. No descriptions at all still give an empty compound,
// but a single invalid one gives null.
TEST_F(PhysicsObjectTest, DescriptionListsGiveOneShapeAtItsPoseOrACompoundAtTheObjectFrame) {
  test::PhysicsLog log;
  const ShapeDesc one[1] = {SphereDesc(0.5f, Vec3(0, 1, 0))};
  const ShapeDesc three[3] = {SphereDesc(0.5f, Vec3(0, 1, 0)), SphereDesc(-1.0f, Vec3(0, 0, 0)),
                              SphereDesc(0.5f, Vec3(2, 0, 0))};
  const ShapeDesc badOne[1] = {SphereDesc(-1.0f, Vec3(0, 1, 0))};
  struct Case {
    const char* name;
    const ShapeDesc* descs;
    u32 count;
    bool made;
    int shapeType;
    int children;  // of a compound
    f32 bodyY;
  };
  const Case cases[] = {
      {"one at (0, 1, 0)", one, 1, true, SPHERE_SHAPE_PROXYTYPE, 0, 1.0f},
      {"three, one invalid", three, 3, true, COMPOUND_SHAPE_PROXYTYPE, 2, 0.0f},
      {"none", nullptr, 0, true, COMPOUND_SHAPE_PROXYTYPE, 0, 0.0f},
      {"one invalid", badOne, 1, false, 0, 0, 0.0f},
  };
  PhysicsWorld* w = MakeWorld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RigidObject* o =
        Physics::CreateRigidObjectFromDescs(w, At(5, 0, 0), Vec3::One(), c.descs, c.count, 0, 1, 10.0f, 0.0f, 0.0f);
    ASSERT_EQ(o != nullptr, c.made);
    // Null was the expected result here, so there is nothing to keep or inspect.
    if (!o) continue;
    Keep(o);
    const btCollisionShape* shape = o->body->getCollisionShape();
    ASSERT_EQ(shape->getShapeType(), c.shapeType);
    if (shape->isCompound()) {
      EXPECT_EQ(static_cast<const btCompoundShape*>(shape)->getNumChildShapes(), c.children);
    }
    btTransform body;
    o->motionState.getWorldTransform(body);
    EXPECT_FLOAT_EQ(body.getOrigin().x(), 5.0f);
    EXPECT_FLOAT_EQ(body.getOrigin().y(), c.bodyY);
    // The whole body's mass, whatever the shares of its descriptions.
    EXPECT_FLOAT_EQ(o->body->getInvMass(), 0.1f);
  }
  // Each invalid description said why it was left out.
  EXPECT_GE(log.ErrorCount(), 2);
}

// Values outside a variable's range are moved to the nearest limit rather than refused: 5 becomes
// 10 and 5000 becomes 1000. The -1 for Car.Physics.MeasureAcceleration lies within its range and
// stays.
TEST(PhysicsVariables, SetsAreHeldToTheirRanges) {
  // Find depends on the registry, and this test has no fixture to set it up.
  CVarRegistry::Init();
  struct Case {
    const char* name;
    const char* text;
    f32 expected;
  } cases[] = {
      {"Physics.SolverIterations", "5", 10},
      {"Physics.SolverIterations", "5000", 1000},
      {"car_frictionNormalMass", "0", 1},
      {"Physics.Multithreaded", "7", 1},
      {"Car.Physics.MeasureAcceleration", "-1", -1},
      {"Physics.Propeller.ControlLossFallTime", "20", 10},
  };
  for (const Case& c : cases) {
    CVar* v = CVar::Find(c.name);
    ASSERT_NE(v, nullptr) << c.name;
    // SetString reports success even where the value had to be moved into range.
    ASSERT_TRUE(v->SetString(c.text)) << c.name;
    EXPECT_EQ(v->Type() == CVAR_INT ? static_cast<f32>(v->Int()) : v->Float(), c.expected) << c.name;
    // The variables are global; without the reset, the limits set here would remain for later
    // tests and break the default of 15 checked below.
    v->ResetToDefault();
  }
  EXPECT_EQ(Physics_SolverIterations.Int(), 15);
  // Fixed sizes and constants that a change elsewhere could shift unnoticed.
  EXPECT_EQ(Physics::MaterialPool().SlotSize(), 64u);
  EXPECT_EQ(Physics::SpaceShipPool().BlockSize(), 65536u);
  EXPECT_FLOAT_EQ(Physics::g_vehicleConstants[2], 2500.0f);
  EXPECT_EQ(Physics::kDown, Vec3(0, -1, 0));
}

}  // namespace
}  // namespace Engine_Physics_PhysicsObject_test
