// The hooks' kept blocks and the room a world keeps in them for the records of touching pairs of
// compound bodies and for its bodies' own: a new high of either after a step takes nothing from the heap.
#include "Engine/Physics/BulletHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "Engine/Physics/Constraints.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/ShapeFactory.h"
#include "Engine/Physics/SolidDescs.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_BulletHooks_test {
using namespace physics_test;

namespace {

class BulletHooksTest : public PhysicsFixture {
 protected:
  // Plain boxes touching in many pairs (a static one under a moving one): the world's own tables
  // (pairs, islands, solver rows) reach a high above what compound pairs need, so only those pairs'
  // records are new later.
  static constexpr int kBoxPairs = 256;
  std::vector<RigidObject*> TouchingBoxPairs(PhysicsWorld* w) {
    std::vector<RigidObject*> boxes;
    for (int i = 0; i < kBoxPairs; ++i) {
      boxes.push_back(Box(w, At(static_cast<f32>(i) * 10.0f, 50, 0), Vec3(1, 1, 1), 0.0f));
      RigidObject* moving = Box(w, At(static_cast<f32>(i) * 10.0f, 51.9f, 0), Vec3(1, 1, 1), 1.0f);
      moving->body->setActivationState(DISABLE_DEACTIVATION);
      boxes.push_back(moving);
    }
    return boxes;
  }
  // The boxes part, and a step runs.
  void PartTheBoxes(PhysicsWorld* w, const std::vector<RigidObject*>& boxes) {
    for (int i = 0; i < kBoxPairs; ++i) boxes[2 * i + 1]->SetPose(At(static_cast<f32>(i) * 10.0f, 80, 0));
    w->Step(1.0f / 30.0f);
  }
  // Each partner (the i-th 20 m along x) meets the body at its place, overlapping child by child, over
  // three steps; the count of manifolds with contacts at the last.
  u32 MeetPartners(PhysicsWorld* w, const std::vector<RigidObject*>& partners) {
    for (size_t i = 0; i < partners.size(); ++i)
      partners[i]->SetPose(At(static_cast<f32>(i) * 20.0f + 0.3f, 0.9f, 0.2f));
    u32 touching = 0;
    for (int s = 0; s < 3; ++s) {
      w->Step(1.0f / 30.0f);
      touching = 0;
      for (int m = 0; m < w->Dispatcher()->getNumManifolds(); ++m)
        touching += w->Dispatcher()->getManifoldByIndexInternal(m)->getNumContacts() > 0 ? 1u : 0u;
    }
    return touching;
  }
  // Pairs of moving boxes 5 m apart in a world without gravity, with room for twice their bodies, after
  // a first step; the second box of each pair, which the tests move to touch its partner.
  std::vector<RigidObject*> ApartPairs(int pairs, PhysicsWorld*& w) {
    PhysicsWorldDesc desc;
    desc.gravity = 0.0f;
    w = MakeWorld(nullptr, desc);
    w->ExpectBodies(static_cast<u32>(4 * pairs));
    std::vector<RigidObject*> movers;
    for (int i = 0; i < pairs; ++i) {
      const f32 x = static_cast<f32>(i) * 10.0f;
      RigidObject* a = Box(w, At(x, 10, 0), Vec3(1, 1, 1), 1.0f);
      RigidObject* b = Box(w, At(x, 10, 5), Vec3(1, 1, 1), 1.0f);
      a->body->setActivationState(DISABLE_DEACTIVATION);
      b->body->setActivationState(DISABLE_DEACTIVATION);
      movers.push_back(b);
    }
    w->Step(1.0f / 30.0f);
    return movers;
  }
  // A car-like body: a compound of `children` boxes side by side along x.
  RigidObject* CompoundBody(PhysicsWorld* w, const Pose& at, u32 children, f32 mass) {
    btCompoundShape* compound = new btCompoundShape();
    for (u32 i = 0; i < children; ++i) {
      btBoxShape* box = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
      Physics::SetShapeMaterial(box, Physics::DefaultMaterial());
      compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(static_cast<f32>(i), 0, 0)), box);
    }
    RigidObject* o = Keep(Physics::CreateRigidObject(w, at, Vec3::One(), Pose{}, compound, 0, 1, mass, 0.0f, 0.0f));
    if (mass > 0.0f) o->body->setActivationState(DISABLE_DEACTIVATION);
    return o;
  }
};

TEST_F(BulletHooksTest, ANewHighOfTouchingCompoundPairsTakesNoHeapBlock) {
  PhysicsWorldDesc desc;
  desc.gravity = 0.0f;
  PhysicsWorld* w = MakeWorld(nullptr, desc);
  // Plain boxes touching in many pairs first.
  std::vector<RigidObject*> boxes = TouchingBoxPairs(w);
  // Pairs of compound bodies, each static one's partner still far off.
  constexpr int kPairs = 4;
  constexpr u32 kChildren = 4;
  std::vector<RigidObject*> partners;
  for (int i = 0; i < kPairs; ++i) {
    CompoundBody(w, At(static_cast<f32>(i) * 20.0f, 0, 0), kChildren, 0.0f);
    partners.push_back(CompoundBody(w, At(static_cast<f32>(i) * 20.0f, 0, 500), kChildren, 1.0f));
  }
  for (int s = 0; s < 3; ++s) w->Step(1.0f / 30.0f);
  // The boxes part; the compound bodies meet their partners, overlapping child by child.
  PartTheBoxes(w, boxes);
  const u64 before = Physics::BulletHeapCalls();
  const u32 touching = MeetPartners(w, partners);
  EXPECT_GE(touching, static_cast<u32>(kPairs));  // the pairs' children do touch
  EXPECT_EQ(Physics::BulletHeapCalls(), before);
}

// Cars join the world as a body of one child and get their parts a moment later: the room made at the
// first step was sized for one child, and the pairs' child tables of the grown bodies are larger. The
// step after the growth makes room at the new size, with no new body in the world.
TEST_F(BulletHooksTest, CompoundBodiesThatGainChildrenInTheWorldKeepRoomForTheirPairsAtTheNewSize) {
  PhysicsWorldDesc desc;
  desc.gravity = 0.0f;
  PhysicsWorld* w = MakeWorld(nullptr, desc);
  // As above: plain boxes touching in many pairs first.
  std::vector<RigidObject*> boxes = TouchingBoxPairs(w);
  constexpr int kPairs = 8;
  constexpr u32 kChildren = 8;
  std::vector<RigidObject*> bodies, partners;
  for (int i = 0; i < kPairs; ++i) {
    bodies.push_back(CompoundBody(w, At(static_cast<f32>(i) * 20.0f, 0, 0), 1, 1.0f));
    partners.push_back(CompoundBody(w, At(static_cast<f32>(i) * 20.0f, 0, 500), 1, 1.0f));
  }
  w->Step(1.0f / 30.0f);
  // Their parts join: children side by side along x, as CompoundBody lays them.
  for (int i = 0; i < kPairs; ++i)
    for (RigidObject* o : {bodies[i], partners[i]}) {
      auto* compound = static_cast<btCompoundShape*>(o->body->getCollisionShape());
      for (u32 c = 1; c < kChildren; ++c) {
        btBoxShape* box = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
        Physics::SetShapeMaterial(box, Physics::DefaultMaterial());
        compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(static_cast<f32>(c), 0, 0)), box);
      }
    }
  for (int s = 0; s < 2; ++s) w->Step(1.0f / 30.0f);
  PartTheBoxes(w, boxes);
  const u64 before = Physics::BulletHeapCalls();
  const u32 touching = MeetPartners(w, partners);
  EXPECT_GE(touching, static_cast<u32>(kPairs));  // the grown bodies' children do touch
  EXPECT_EQ(Physics::BulletHeapCalls(), before);
}

// Drones launched mid-battle: bodies past the most the world held before its last step. Their records
// and their broadphase entries come from the room that step made, not from the heap.
TEST_F(BulletHooksTest, ANewHighOfBodiesTakesTheirRecordsFromTheRoom) {
  PhysicsWorldDesc desc;
  desc.gravity = 0.0f;
  constexpr u32 kBodies = 300;
  PhysicsWorld* w = MakeWorld(nullptr, desc);
  auto spheres = [&](f32 z) {
    for (u32 i = 0; i < kBodies; ++i)
      Keep(Physics::CreateSphereObject(w, 0.5f, At(static_cast<f32>(i) * 4.0f, 10, z), Vec3::One(), false, nullptr,
                                       0, 1, Pose{}));
  };
  // Shapes are kept by size as bodies go: as many as the new bodies need went before.
  std::vector<btSphereShape*> gone;
  for (u32 i = 0; i < 2 * kBodies; ++i) gone.push_back(Physics::NewSmallShape<btSphereShape>(0.5f));
  for (btSphereShape* s : gone) delete s;
  spheres(0.0f);
  w->Step(1.0f / 30.0f);
  const u32 bodies = Physics::KeptRecords(sizeof(btRigidBody));
  EXPECT_GE(bodies, kBodies);  // room for as many more
  const u64 heap = Physics::BulletHeapCalls();
  spheres(40.0f);
  EXPECT_EQ(Physics::KeptRecords(sizeof(btRigidBody)), bodies - kBodies);  // the new ones took theirs
  // Their broadphase entries too, and the world's own lists of objects keep room for them.
  EXPECT_EQ(Physics::BulletHeapCalls(), heap);
  // A high within the room makes no new room; one past it does, at the next step.
  w->Step(1.0f / 30.0f);
  EXPECT_EQ(Physics::KeptRecords(sizeof(btRigidBody)), bodies - kBodies);
  spheres(80.0f);
  // The room comes as a few heap blocks, one for each kind of record (not one for each record): a
  // new high mid-battle costs the heap no burst.
  const u64 beforeRoom = Physics::BulletHeapCalls();
  w->Step(1.0f / 30.0f);
  EXPECT_GE(Physics::KeptRecords(sizeof(btRigidBody)), 2 * kBodies);  // the new high brought room again
  EXPECT_LT(Physics::BulletHeapCalls() - beforeRoom, 20u) << Physics::BulletHeapCalls() - beforeRoom;
}

// Moving bodies within the room a step made: a new high of them, or a burst the world was told of
// (a death's wreck copies in a small world) takes no block from either heap, their interpolation
// slots included.
TEST_F(BulletHooksTest, MovingBodiesWithinTheRoomOrABurstTakeNoHeapBlock) {
  const struct {
    const char* what;
    u32 first;  // bodies before the step
    u32 burst;  // told before the step (0: none)
    u32 more;   // added after it
  } rows[] = {
      {"a new high within twice the most", 200, 0, 200},
      {"a burst on a world of few bodies", 2, 32, 32},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    PhysicsWorldDesc desc;
    desc.gravity = 0.0f;
    PhysicsWorld* w = MakeWorld(nullptr, desc);
    auto spheres = [&](u32 n, f32 z) {
      for (u32 i = 0; i < n; ++i)
        Keep(Physics::CreateSphereObject(w, 0.5f, At(static_cast<f32>(i) * 4.0f, 10, z), Vec3::One(), false, nullptr,
                                         0, 1, Pose{}));
    };
    // Shapes are kept by size as bodies go: as many as the new bodies need went before.
    std::vector<btSphereShape*> gone;
    for (u32 i = 0; i < r.first + r.more; ++i) gone.push_back(Physics::NewSmallShape<btSphereShape>(0.5f));
    for (btSphereShape* s : gone) delete s;
    spheres(r.first, 0.0f);
    if (r.burst) w->KeepRoomForBurst(r.burst);
    w->Step(1.0f / 30.0f);
    EXPECT_GE(w->BodyRoom(), r.first + r.more);
    const u64 bullet = Physics::BulletHeapCalls();
    const u64 blocks = GlobalMemoryHeap::ThreadCounters().allocCount;
    spheres(r.more, 40.0f);
    EXPECT_EQ(Physics::BulletHeapCalls(), bullet);
    EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, blocks);
    w->Step(1.0f / 30.0f);  // they step as any body
    EXPECT_EQ(w->SlotCount(), r.first + r.more);
  }
}

// A burst of box bodies the world was told of: their shapes and broadphase entries have blocks of
// their own, though no box went before them.
TEST_F(BulletHooksTest, ABurstOfBoxBodiesTakesNoHeapBlock) {
  PhysicsWorldDesc desc;
  desc.gravity = 0.0f;
  PhysicsWorld* w = MakeWorld(nullptr, desc);
  constexpr u32 kBurst = 32;
  w->KeepRoomForBurst(kBurst);
  w->KeepRoomForBurst(kBurst / 2);  // a smaller one later changes nothing
  w->Step(1.0f / 30.0f);
  const u64 bullet = Physics::BulletHeapCalls();
  const u64 blocks = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (u32 i = 0; i < kBurst; ++i)
    Keep(Physics::CreateBoxObject(w, Vec3(0.5f, 0.3f, 0.8f), At(static_cast<f32>(i) * 4.0f, 10, 0), Vec3::One(), false,
                                  nullptr, 0, 1, Pose{}));
  EXPECT_EQ(Physics::BulletHeapCalls(), bullet);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, blocks);
  EXPECT_EQ(w->SlotCount(), kBurst);
}

// The game's bound of its bodies, given before they come: the next step makes the room for all of
// it, so they come and step without the heap, where the world alone would have made room for twice
// the few it held and then grown again mid-battle. Past the bound the room doubles as before.
TEST_F(BulletHooksTest, BodiesUpToTheExpectedCountComeAndStepWithoutTheHeap) {
  PhysicsWorldDesc desc;
  desc.gravity = 0.0f;
  constexpr u32 kLevel = 4;
  constexpr u32 kExpected = 200;
  PhysicsWorld* w = MakeWorld(nullptr, desc);
  // The default batching of islands: the lone bodies gather into one group for the solver, whose
  // lists the room covers too.
  ASSERT_GT(w->Dynamics()->getSolverInfo().m_minimumSolverBatchSize, 1);
  u32 made = 0;
  auto spheres = [&](u32 n) {
    for (u32 i = 0; i < n; ++i, ++made)
      Keep(Physics::CreateSphereObject(w, 0.5f, At(static_cast<f32>(made) * 4.0f, 10, 0), Vec3::One(), false,
                                       nullptr, 0, 1, Pose{}));
  };
  std::vector<btSphereShape*> gone;
  for (u32 i = 0; i < 2 * kExpected; ++i) gone.push_back(Physics::NewSmallShape<btSphereShape>(0.5f));
  for (btSphereShape* s : gone) delete s;
  spheres(kLevel);
  w->ExpectBodies(kExpected);
  w->ExpectBodies(kLevel);  // a lower count leaves the bound
  EXPECT_EQ(w->ExpectedBodies(), kExpected);
  w->Step(1.0f / 30.0f);
  EXPECT_EQ(w->BodyRoom(), kExpected);
  EXPECT_GE(Physics::KeptRecords(sizeof(btRigidBody)), kExpected - kLevel);
  const u64 heap = Physics::BulletHeapCalls();
  spheres(kExpected - kLevel);
  for (int s = 0; s < 3; ++s) w->Step(1.0f / 30.0f);
  // Not even the stack block a new entry's first walk of the trees takes for the walk's time (the
  // library's own, given back after it); without the room every body's record and entry and the
  // step's arrays came from the heap.
  EXPECT_EQ(Physics::BulletHeapCalls(), heap);
  EXPECT_EQ(w->BodyRoom(), kExpected);
  spheres(1);
  w->Step(1.0f / 30.0f);
  EXPECT_EQ(w->BodyRoom(), 2 * (kExpected + 1));
}

// Bodies that settle from an edge onto a face: the same pairs with twice the contact points, a new high
// of the solver's rows. The room the bodies brought covers them; the solve is the library's as before.
TEST_F(BulletHooksTest, ANewHighOfContactsWithinTheBodiesRoomTakesNoHeapBlock) {
  PhysicsWorldDesc desc;
  desc.gravity = 0.0f;
  PhysicsWorld* w = MakeWorld(nullptr, desc);
  constexpr int kStacks = 100;
  std::vector<RigidObject*> tops;
  const f32 edgeDown = 1.0f + 1.41421356f - 0.05f;
  const Quat onEdge = Quat::FromYawPitchRoll(0, 0, 45);
  for (int i = 0; i < kStacks; ++i) {
    const f32 x = static_cast<f32>(i) * 10.0f;
    Box(w, At(x, 0, 0), Vec3(1, 1, 1), 0.0f);
    RigidObject* top = Box(w, Pose{Vec3(x, edgeDown, 0), onEdge}, Vec3(1, 1, 1), 1.0f);
    top->body->setActivationState(DISABLE_DEACTIVATION);
    tops.push_back(top);
  }
  auto points = [&] {
    u32 n = 0;
    for (int m = 0; m < w->Dispatcher()->getNumManifolds(); ++m)
      n += static_cast<u32>(w->Dispatcher()->getManifoldByIndexInternal(m)->getNumContacts());
    return n;
  };
  w->Step(1.0f / 30.0f);
  const u32 edgePoints = points();
  const u64 before = Physics::BulletHeapCalls();
  for (int i = 0; i < kStacks; ++i) tops[i]->SetPose(At(static_cast<f32>(i) * 10.0f, 1.95f, 0));
  for (int s = 0; s < 3; ++s) w->Step(1.0f / 30.0f);
  const u32 facePoints = points();
  EXPECT_GE(facePoints, 3u * kStacks);
  EXPECT_GT(facePoints, edgePoints + kStacks);  // a new high of rows
  EXPECT_EQ(Physics::BulletHeapCalls(), before);
  // The solve pushed every face apart as it does: up along the stack, nothing sideways.
  for (RigidObject* top : tops) {
    const btVector3 v = top->body->getLinearVelocity();
    EXPECT_GT(v.y(), 0.0f);
    EXPECT_NEAR(v.x(), 0.0f, 1e-3f);
  }
}

// Boxes hung on ball joints: more joints than the world held at its last step, within the room that
// step made, take no block for their rows or their sorted list; they hold as before.
TEST_F(BulletHooksTest, ANewHighOfJointsWithinTheirRoomTakesNoHeapBlock) {
  PhysicsWorld* w = MakeWorld();
  constexpr int kFirst = 64, kMore = 48;
  std::vector<RigidObject*> boxes;
  for (int i = 0; i < kFirst + kMore; ++i)
    boxes.push_back(Box(w, At(static_cast<f32>(i) * 4.0f, 10, 0), Vec3(1, 1, 1), 1.0f));
  for (RigidObject* b : boxes) b->body->setActivationState(DISABLE_DEACTIVATION);
  std::vector<Joint*> joints;
  auto hang = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      joints.push_back(Physics::CreateBallJoint(boxes[i], nullptr, Vec3(0, 1, 0), Vec3(static_cast<f32>(i) * 4.0f, 11, 0)));
  };
  hang(0, kFirst);
  for (int s = 0; s < 2; ++s) w->Step(1.0f / 30.0f);
  hang(kFirst, kFirst + kMore);
  const u64 before = Physics::BulletHeapCalls();
  for (int s = 0; s < 10; ++s) w->Step(1.0f / 30.0f);
  // The island batches' list of joints keeps the room too.
  EXPECT_EQ(Physics::BulletHeapCalls(), before);
  for (int i = 0; i < kFirst + kMore; ++i) EXPECT_NEAR(boxes[i]->body->getCenterOfMassPosition().y(), 10.0f, 0.05f) << i;
  for (Joint* j : joints) j->Destroy();
  Physics::FlushDeletions();
}

// Joints the game expects (the drones' motors) before they come: the first step makes their room, a new
// high within it takes no heap block, and one past it doubles the room as before.
TEST_F(BulletHooksTest, JointsUpToTheExpectedCountComeAndStepWithoutTheHeap) {
  PhysicsWorld* w = MakeWorld();
  constexpr u32 kLevel = 4, kExpected = 100;
  std::vector<RigidObject*> boxes;
  for (u32 i = 0; i <= kExpected; ++i) {
    boxes.push_back(Box(w, At(static_cast<f32>(i) * 4.0f, 10, 0), Vec3(1, 1, 1), 1.0f));
    boxes.back()->body->setActivationState(DISABLE_DEACTIVATION);
  }
  std::vector<Joint*> joints;
  // A box may hang on several joints at one pivot: past the boxes, the joints start again at the first.
  auto hang = [&](u32 n) {
    for (u32 i = 0; i < n; ++i) {
      const u32 at = static_cast<u32>(joints.size()) % static_cast<u32>(boxes.size());
      joints.push_back(
          Physics::CreateBallJoint(boxes[at], nullptr, Vec3(0, 1, 0), Vec3(static_cast<f32>(at) * 4.0f, 11, 0)));
    }
  };
  hang(kLevel);
  w->ExpectJoints(kExpected);
  w->ExpectJoints(kLevel);  // a lower count leaves the bound
  EXPECT_EQ(w->ExpectedJoints(), kExpected);
  w->Step(1.0f / 30.0f);
  // The expected count, or the joints the bodies' room may bring where that is more.
  const u32 room = std::max(kExpected, kLevel + (w->BodyRoom() - w->Bodies()));
  EXPECT_EQ(w->JointRoom(), room);
  hang(kExpected - kLevel);
  const u64 before = Physics::BulletHeapCalls();
  for (int s = 0; s < 3; ++s) w->Step(1.0f / 30.0f);
  EXPECT_EQ(Physics::BulletHeapCalls(), before);  // without the bound: room for 8, and the rows grew
  EXPECT_EQ(w->JointRoom(), room);
  for (u32 i = 0; i < kExpected; ++i) EXPECT_NEAR(boxes[i]->body->getCenterOfMassPosition().y(), 10.0f, 0.05f) << i;
  hang(room + 1 - kExpected);
  w->Step(1.0f / 30.0f);
  EXPECT_EQ(w->JointRoom(), 2 * (room + 1));
  for (Joint* j : joints) j->Destroy();
  Physics::FlushDeletions();
}

// Wrecks keep their modules' joints: bodies that come with a joint each, within the bodies' room a
// step made, step without a heap block for the joints' rows and lists, past the count of joints the
// world held then (twice as many) and up to what the bodies' room brings.
TEST_F(BulletHooksTest, JointsThatComeWithBodiesWithinTheBodiesRoomTakeNoHeapBlock) {
  PhysicsWorld* w = MakeWorld();
  std::vector<RigidObject*> boxes;
  std::vector<Joint*> joints;
  auto hangBoxes = [&](u32 n) {
    for (u32 i = 0; i < n; ++i) {
      const f32 x = static_cast<f32>(boxes.size()) * 4.0f;
      boxes.push_back(Box(w, At(x, 10, 0), Vec3(1, 1, 1), 1.0f));
      boxes.back()->body->setActivationState(DISABLE_DEACTIVATION);
      joints.push_back(Physics::CreateBallJoint(boxes.back(), nullptr, Vec3(0, 1, 0), Vec3(x, 11, 0)));
    }
  };
  // The level's own bodies, without joints, and the first jointed ones.
  constexpr u32 kLevel = 48, kFirst = 16;
  for (u32 i = 0; i < kLevel; ++i) Box(w, At(static_cast<f32>(i) * 4.0f, -20, 0), Vec3(1, 1, 1), 0.0f);
  hangBoxes(kFirst);
  w->Step(1.0f / 30.0f);
  const u32 bodyRoom = w->BodyRoom();
  ASSERT_GT(bodyRoom - w->Bodies(), 2 * kFirst);  // more than the joints' own doubling would hold
  EXPECT_GE(w->JointRoom(), kFirst + (bodyRoom - w->Bodies()));
  hangBoxes(bodyRoom - w->Bodies());
  const u64 before = Physics::BulletHeapCalls();
  for (int s = 0; s < 3; ++s) w->Step(1.0f / 30.0f);
  EXPECT_EQ(Physics::BulletHeapCalls(), before);  // without the bound: the rows' pools grow
  EXPECT_EQ(w->BodyRoom(), bodyRoom);
  for (size_t i = 0; i < boxes.size(); ++i) EXPECT_NEAR(boxes[i]->body->getCenterOfMassPosition().y(), 10.0f, 0.05f) << i;
  for (Joint* j : joints) j->Destroy();
  Physics::FlushDeletions();
}

// Pairs that come to touch within the bodies' room: a new high of touching pairs, whose manifolds the
// dispatcher lists.
TEST_F(BulletHooksTest, ANewHighOfTouchingPairsWithinTheBodiesRoomTakesNoHeapBlock) {
  constexpr int kPairs = 100;
  PhysicsWorld* w = nullptr;
  const std::vector<RigidObject*> movers = ApartPairs(kPairs, w);
  EXPECT_EQ(w->Dispatcher()->getNumManifolds(), 0);
  const u64 before = Physics::BulletHeapCalls();
  for (int i = 0; i < kPairs; ++i) movers[i]->SetPose(At(static_cast<f32>(i) * 10.0f, 10, 1.9f));
  for (int s = 0; s < 3; ++s) w->Step(1.0f / 30.0f);
  EXPECT_EQ(w->Dispatcher()->getNumManifolds(), kPairs);
  EXPECT_EQ(Physics::BulletHeapCalls(), before);
}

// The islands' manager gathers the awake islands' touching pairs in a list of its own: a new high of
// them within the bodies' room takes no block, even when every kept block of the list's sizes went to
// other records first.
TEST_F(BulletHooksTest, ANewHighOfIslandPairsTakesNoHeapBlockWhenOthersHoldTheKeptBlocks) {
  constexpr int kPairs = 60;
  PhysicsWorld* w = nullptr;
  const std::vector<RigidObject*> movers = ApartPairs(kPairs, w);
  auto touch = [&](int pairs, f32 z) {
    for (int i = 0; i < pairs; ++i) movers[i]->SetPose(At(static_cast<f32>(i) * 10.0f, 10, z));
  };
  // Half the pairs touch first, so the list has grown to them, and part again.
  touch(kPairs / 2, 1.9f);
  for (int s = 0; s < 2; ++s) w->Step(1.0f / 30.0f);
  touch(kPairs / 2, 5.0f);
  w->Step(1.0f / 30.0f);
  // Other records hold every kept block of the size the list doubles into next.
  const HeldKeptBlocks held({kPairs * sizeof(void*)});
  const u64 before = Physics::BulletHeapCalls();
  touch(kPairs, 1.9f);
  for (int s = 0; s < 3; ++s) w->Step(1.0f / 30.0f);
  EXPECT_EQ(w->Dispatcher()->getNumManifolds(), kPairs);
  EXPECT_EQ(Physics::BulletHeapCalls(), before);  // without the room: the list doubles from the heap
}

}  // namespace
}  // namespace Engine_Physics_BulletHooks_test
