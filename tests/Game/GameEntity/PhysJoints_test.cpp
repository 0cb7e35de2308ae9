/*
 * The functions beneath the joint entities are checked here one at a time: limit ranges, anchor
 * position, body numbering, the choice of the two bodies and the list of joints. Most of these
 * need no physics world and use plain structs and addresses. The last test joins the steps in
 * CreateSphericalJoint on a real body, where limits and anchor must both pass before a constraint
 * is made.
 */
#include "Game/GameEntity/PhysJoints.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Physics/Constraints.h"
#include "Engine/Physics/PhysicsTestSupport.h"

namespace Game_GameEntity_PhysJoints_test {
namespace {

TEST(PhysJoints, LimitsTable) {
  struct Case {
    SphericalJointLimits limits;
    const char* error;  // null: accepted
  };
  // Ordered comparisons with NaN are false, so a check that only rejects values below or above the
  // range would accept it. The expected text for that row stops before the number, as NaN may
  // print differently between platforms.
  const f32 nan = std::nanf("");
  // The ends of the ranges are accepted: 10 and 360 for twist, 5 and 180 for swing. Each refused
  // row puts a single limit out of range, so the message must name that one.
  const Case cases[] = {
      {{10.0f, 5.0f, 5.0f}, nullptr},
      {{360.0f, 180.0f, 180.0f}, nullptr},
      {{9.99f, 5.0f, 5.0f}, "Invalid twist limit value '9.990' value!"},
      {{360.5f, 5.0f, 5.0f}, "Invalid twist limit value '360.500' value!"},
      {{10.0f, 180.5f, 5.0f}, "Invalid swing1 limit value '180.500' value!"},
      {{10.0f, 5.0f, 4.0f}, "Invalid swing2 limit value '4.000' value!"},
      {{nan, 5.0f, 5.0f}, "Invalid twist limit value"},
  };
  for (const Case& c : cases) {
    // A new log per row keeps an earlier row's message from satisfying this one.
    TestLog log;
    EXPECT_EQ(CheckSphericalJointLimits("hinge", c.limits), c.error == nullptr);
    if (c.error) {
      EXPECT_TRUE(log.Has(LOG_ERROR, std::string("Failed create joint 'hinge'! ") + c.error)) << c.error;
    }
  }
}

// The anchor is brought into the owner's frame before it is measured, so the slack counts in local
// units and doubles in the world at scale 2: (11.08 - 10) / 2 = 0.54 passes, (11.12 - 10) / 2 =
// 0.56 does not.
TEST(PhysJoints, AnchorMayLieJustOutsideTheOwner) {
  Transform owner;
  owner.position = Vec3(10, 0, 0);
  owner.scale = Vec3(2, 2, 2);
  const Aabb box{Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f)};
  // The box reaches x = 11 in the world; in its frame 0.04 and 0.06 outside are 0.08 and 0.12 away.
  EXPECT_TRUE(CheckJointAnchor("j", "crate", Vec3(11.08f, 0, 0), owner, box));
  TestLog log;
  EXPECT_FALSE(CheckJointAnchor("j", "crate", Vec3(11.12f, 0, 0), owner, box));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed create joint 'j'! Anchor outside entity 'crate' volume!"));
  // A turned owner: its local x runs along the world's -z.
  owner.scale = Vec3(1, 1, 1);
  owner.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f);
  const Aabb wide{Vec3(-3, -0.5f, -0.5f), Vec3(3, 0.5f, 0.5f)};
  // An offset of 2.9 along world z becomes local x = -2.9, inside the beam's half length of 3. The
  // same offset along world x becomes local z = 2.9, far past 0.5, so ignoring the rotation would
  // swap both results.
  EXPECT_TRUE(CheckJointAnchor("j", "beam", Vec3(10, 0, 2.9f), owner, wide));
  EXPECT_FALSE(CheckJointAnchor("j", "beam", Vec3(12.9f, 0, 0), owner, wide));
}

// Going into the owner's frame divides by its scale, so zero, NaN and infinity must be refused
// first. The anchor sits at the box centre, which leaves the scale as the only reason to fail.
TEST(PhysJoints, OwnerWithoutUsableScaleIsRefused) {
  const Aabb box{Vec3(-1, -1, -1), Vec3(1, 1, 1)};
  for (Vec3 scale : {Vec3(0, 1, 1), Vec3(1, std::nanf(""), 1), Vec3(1, 1, INFINITY)}) {
    TestLog log;
    Transform owner;
    owner.scale = scale;
    EXPECT_FALSE(CheckJointAnchor("j", "flat", Vec3(), owner, box));
    EXPECT_TRUE(log.Has(LOG_ERROR, "Failed create joint 'j'! Entity 'flat' has scale"));
  }
}

TEST(PhysJoints, BodyNumbering) {
  // Only the addresses matter; the values are never read.
  int a, b, c;
  // Empty slots take no number. With c as main body the order is c = 0, a = 1, b = 2, and index 3
  // is past the end.
  void* extras[] = {&a, nullptr, &b};
  EXPECT_EQ(JointBodyAt(&c, extras, 3, 0), &c);
  EXPECT_EQ(JointBodyAt(&c, extras, 3, 1), &a);
  EXPECT_EQ(JointBodyAt(&c, extras, 3, 2), &b);
  EXPECT_EQ(JointBodyAt(&c, extras, 3, 3), nullptr);
  // The main body that is also the first extra body is counted once.
  EXPECT_EQ(JointBodyAt(&a, extras, 3, 0), &a);
  EXPECT_EQ(JointBodyAt(&a, extras, 3, 1), &b);
  EXPECT_EQ(JointBodyAt(&a, extras, 3, -1), nullptr);
  EXPECT_EQ(JointBodyAt(nullptr, nullptr, 0, 0), nullptr);
}

TEST(PhysJoints, EndsTable) {
  int main0, main1, extra;
  void* twoBodies[] = {&main1, &extra};
  const JointEnd none{};
  const JointEnd missing{true, false, "0000-missing"};
  const JointEnd crate{true, true, "0000-crate", true, &main0, nullptr, 0};
  // The main body is repeated as the first extra, so this end has two bodies, not three: main1 is
  // 0 and extra is 1. That is why body1 = 1 selects extra below.
  const JointEnd pair{true, true, "0000-pair", true, &main1, twoBodies, 2};
  const JointEnd bare{true, true, "0000-bare", false};
  struct Case {
    const char* what;
    JointEnd e0, e1;
    i32 body1;
    bool ok;
    void *b0, *b1;
    const char* error;
  };
  const Case cases[] = {
      {"both", crate, pair, 1, true, &main0, &extra, nullptr},
      {"only entity1 joins the world", none, crate, 0, true, nullptr, &main0, nullptr},
      {"only entity0", crate, none, 0, true, &main0, nullptr, nullptr},
      {"neither", none, none, 0, false, nullptr, nullptr, "Failed create joint 'rope'! No entities attached!"},
      {"not found", missing, crate, 0, false, nullptr, nullptr,
       "Failed create joint 'rope'! Entity '0000-missing' not found!"},
      {"no physics", bare, none, 0, false, nullptr, nullptr,
       "Failed create joint 'rope'! Entity '0000-bare' without physics!"},
      {"body1 beyond two bodies", crate, pair, 3, false, nullptr, nullptr,
       "Failed create joint 'rope'! Invalid index 'body1'!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestLog log;
    // Both outputs start non-null, so an expected null, meaning the world, has to be written by
    // the call. After a failure their contents are not checked.
    void *b0 = &extra, *b1 = &extra;
    const bool ok = ResolveJointBodies("rope", c.e0, 0, c.e1, c.body1, b0, b1);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(b0, c.b0);
      EXPECT_EQ(b1, c.b1);
    }
    if (c.error) {
      EXPECT_TRUE(log.Has(LOG_ERROR, c.error));
    }
  }
}

// Nothing reserves the list before the first joint: the first add does.
TEST(PhysJoints, ListReservesOnFirstAddAndSwapRemoves) {
  PhysJointList::Reset();
  PhysJointListed a, b, c;
  PhysJointList::Add(&a);
  PhysJointList::Add(&b);
  PhysJointList::Add(&c);
  EXPECT_EQ(PhysJointList::Count(), 3u);
  // The last entry fills the gap: a, b, c becomes c, b. The moved entry's listIndex must follow,
  // or its own removal would later hit the wrong slot.
  PhysJointList::Remove(&a);
  EXPECT_EQ(PhysJointList::At(0), &c);
  EXPECT_EQ(c.listIndex, 0);
  EXPECT_EQ(a.listIndex, -1);
  PhysJointList::Remove(&b);
  PhysJointList::Remove(&c);
  EXPECT_EQ(PhysJointList::Count(), 0u);
  PhysJointList::Reset();
  // a is already out of the list, and removing it again must abort. The death test runs the call
  // in a child process, so this process carries on.
  EXPECT_DEATH(PhysJointList::Remove(&a), "");
}

class SphericalJointTest : public physics_test::PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    world = MakeWorld(nullptr, PhysicsWorldDesc{1.0f / 30.0f, 0.0f, 0.8f});
  }
  PhysicsWorld* world = nullptr;
};

TEST_F(SphericalJointTest, ConstraintIsMadeOnlyWithinLimitsAndOwners) {
  RigidObject* crate = Box(world, physics_test::At(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  Transform joint;
  joint.position = Vec3(0.5f, 0, 0);
  // The owner sits at the origin without rotation, so anchor positions read the same in the world
  // and in the crate's frame.
  JointOwner owner{"crate", Transform(), Aabb{Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f)}};
  TestLog log;
  EXPECT_EQ(CreateSphericalJoint("hinge", joint, SphericalJointLimits{9.99f, 5, 5}, crate, nullptr, &owner, nullptr),
            nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid twist limit value '9.990' value!"));
  // 0.6 is 0.1 past the face. The default limits have to be valid themselves for the anchor to be
  // what fails.
  joint.position = Vec3(0.6f, 0, 0);
  EXPECT_EQ(CreateSphericalJoint("hinge", joint, SphericalJointLimits{}, crate, nullptr, &owner, nullptr), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Anchor outside entity 'crate' volume!"));
  // Both refusals must come before anything is added to the physics world.
  EXPECT_EQ(world->Dynamics()->getNumConstraints(), 0);
  joint.position = Vec3(0.54f, 0, 0);
  Joint* made =
      CreateSphericalJoint("hinge", joint, SphericalJointLimits{360, 180, 5}, crate, nullptr, &owner, nullptr);
  ASSERT_NE(made, nullptr);
  const Pose inCrate = Physics::GetJointFrameA(made);
  EXPECT_NEAR(inCrate.position.x, 0.54f, 1e-5f);
  // No entity owns this joint, so the test destroys it itself.
  made->Destroy();
}

}  // namespace
}  // namespace Game_GameEntity_PhysJoints_test
