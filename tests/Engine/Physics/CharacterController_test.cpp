/*
 * Drives character controllers through fixed sub-steps of a physics world and compares feet
 * positions, velocities and ground state with values worked out by hand. A test makes a world,
 * adds boxes and characters, sets a walk, a velocity or a movement mode, steps, and reads the
 * result back from the controller and its ghost object. Characters are registered with the fixture
 * through Keep, and a test that destroys an object itself calls Forget on it first. The last test
 * runs one scene with the multithreading switch off and then on and requires equal positions.
 */
#include "Engine/Physics/CharacterController.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Physics/PhysicsObjectManager.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_CharacterController_test {
using namespace physics_test;

namespace {

constexpr f32 kDt = 1.0f / 30.0f;
constexpr f32 kRadius = 0.5f;
constexpr f32 kHeight = 1.0f;  // the capsule's cylinder part: the character stands 2 m tall
// Height of the capsule's centre above the feet: 1.0 * 0.5 + 0.5 = 1.0. Character() lifts the
// shape by it and Feet() takes it off again, so both must use the same value.
constexpr f32 kCentre = kHeight * 0.5f + kRadius;

class CharacterTest : public PhysicsFixture {
 protected:
  explicit CharacterTest(u32 workers = 0) : PhysicsFixture(workers) {}
  // A character whose feet are at `feet`, as the on-foot character makes it.
  CharacterController* Character(PhysicsWorld* w, const Vec3& feet, const Material* material = nullptr) {
    CharacterControllerInterface* c =
        Physics::CreateCharacter(w, Pose{feet, Quat::Identity()}, At(0, kCentre, 0), kHeight, kRadius, false, 1,
                                 0x1010F, material ? material : Physics::DefaultMaterial());
    // The cast is unchecked: it relies on CreateCharacter returning a CharacterController behind
    // the interface.
    CharacterController* controller = static_cast<CharacterController*>(c);
    Keep(controller->Owner());
    return controller;
  }
  static btVector3 Feet(const CharacterController* c) {
    // The offset is taken along world y whatever the ghost's rotation, so the result is the feet
    // only while the character's up is +y.
    return c->Ghost()->getWorldTransform().getOrigin() - btVector3(0, kCentre, 0);
  }
  static void Steps(PhysicsWorld* w, int n) {
    for (int i = 0; i < n; ++i) w->Step(kDt);
  }
};

TEST_F(CharacterTest, StandingStaysOnTheGroundAndAJumpLeavesItAtOnce) {
  PhysicsWorld* w = MakeWorld();
  Ground(w);
  CharacterController* c = Character(w, Vec3(0, 0, 0));
  for (int i = 0; i < 40; ++i) {
    w->Step(kDt);
    EXPECT_EQ(c->GetLinearVelocity().y(), 0.0f) << "sub-step " << i;
    EXPECT_TRUE(c->OnGround()) << "sub-step " << i;
    EXPECT_NEAR(Feet(c).y(), 0.0f, 1e-4f) << "sub-step " << i;
  }
  // The ground state must change inside Jump itself, so it is checked before any step runs.
  c->Jump(btVector3(0, 5, 0));
  EXPECT_FALSE(c->OnGround());
  EXPECT_FALSE(c->CanJump());
  w->Step(kDt);
  // Gravity changes the speed before the move: (5 - 0.327) / 30 = 0.156 m. Moving with the old
  // speed would give 0.167 m.
  EXPECT_NEAR(Feet(c).y(), (5.0f - 9.8f * kDt) * kDt, 1e-4f);
  EXPECT_EQ(c->GroundObject(), nullptr);
  // Up and down again: it lands where it stood.
  Steps(w, 60);
  // The flight lasts about 2 * 5 / 9.8 = 1.02 s, so the 2 s just stepped leave time to land and
  // settle.
  EXPECT_TRUE(c->OnGround());
  EXPECT_NEAR(Feet(c).y(), 0.0f, 1e-3f);
}

TEST_F(CharacterTest, FallingWithoutGroundFollowsGravityUpToTheFallSpeed) {
  PhysicsWorld* w = MakeWorld();
  CharacterController* c = Character(w, Vec3(0, 1000, 0));
  f32 fastest = 0.0f;
  for (int i = 0; i < 240; ++i) {
    const btVector3 before = Feet(c);
    w->Step(kDt);
    const f32 vy = c->GetLinearVelocity().y();
    // The distance fallen in a sub-step matches the speed at its end, which also holds on the
    // sub-step where the fall speed is capped.
    EXPECT_NEAR(Feet(c).y(), before.y() - std::fabs(vy) * kDt, 1e-3f) << "sub-step " << i;
    EXPECT_FALSE(c->OnGround());
    fastest = std::max(fastest, c->GetLinearVelocity().length());
  }
  EXPECT_LE(fastest, 55.0f + 1e-3f);
  // At 9.8 m/s^2 the cap of 55 is reached after about 5.6 s, or 169 of the 240 sub-steps.
  EXPECT_NEAR(fastest, 55.0f, 1e-3f);  // 8 s of fall reach the cap
}

// The game's damping (0.99 per second) takes away given momentum, the horizontal and the rising, but
// neither the walk it sets before every sub-step nor the fall that gravity drives.
TEST_F(CharacterTest, DampingTakesMomentumButNeitherTheWalkNorTheFall) {
  PhysicsWorld* w = MakeWorld();
  Ground(w);
  // The share of speed left after one sub-step: 0.01^(1/30) = 0.858, which compounds to 0.01 over
  // a second.
  const f32 kept = std::pow(0.01f, kDt);
  CharacterController* walker = Character(w, Vec3(0, 0, 0));
  walker->SetLinearDamping(0.99f);
  CharacterController* faller = Character(w, Vec3(50, 1000, 0));
  faller->SetLinearDamping(0.99f);
  faller->AddVelocity(btVector3(3, 0, 0));
  CharacterController* jumper = Character(w, Vec3(-50, 1000, 0));
  jumper->SetLinearDamping(0.99f);
  jumper->Jump(btVector3(0, 5, 0));
  w->Step(kDt);
  EXPECT_NEAR(faller->GetLinearVelocity().x(), 3.0f * kept, 1e-4f);
  EXPECT_NEAR(faller->GetLinearVelocity().y(), -9.8f * kDt, 1e-4f);
  // Damping acts on the rising speed first and gravity is added undamped: 5 * 0.858 - 0.327 =
  // 3.96.
  EXPECT_NEAR(jumper->GetLinearVelocity().y(), 5.0f * kept - 9.8f * kDt, 1e-4f);
  for (int i = 0; i < 60; ++i) {
    // A walk direction is the displacement of one sub-step, not a speed, so 4 m/s is passed as 4 /
    // 30 = 0.133 m.
    walker->SetWalkDirection(btVector3(0, 0, -4.0f * kDt));
    const btVector3 before = Feet(walker);
    w->Step(kDt);
    EXPECT_NEAR(Feet(walker).z() - before.z(), -4.0f * kDt, 1e-5f) << "sub-step " << i;
  }
  // 61 sub-steps of free fall: 9.8 m/s^2 undamped, far past a walker's speeds.
  EXPECT_NEAR(faller->GetLinearVelocity().y(), -9.8f * 61.0f * kDt, 1e-3f);
  // After 61 sub-steps about 3 * 0.01^(61/30) = 0.0003 of the sideways speed is left, far under
  // the bound.
  EXPECT_LT(std::fabs(faller->GetLinearVelocity().x()), 0.1f);
}

// A step's height and whether the character is expected to get onto it; each case runs in a world
// of its own.
struct StepCase {
  f32 height;
  bool climbs;
};

TEST_F(CharacterTest, SweptMovementClimbsAStepUpToTheStepHeight) {
  for (const StepCase& s : {StepCase{0.4f, true}, StepCase{0.25f, true}, StepCase{0.6f, false}}) {
    SCOPED_TRACE(s.height);
    PhysicsWorld* w = MakeWorld();
    Ground(w);
    // The step's face at x = 1.5, running on to x = 11.5.
    Box(w, At(6.5f, s.height * 0.5f, 0), Vec3(5, s.height * 0.5f, 5), 0.0f);
    CharacterController* c = Character(w, Vec3(0, 0, 0));
    c->SetSweptMovement(true);
    c->SetMaxRecoveryPasses(4);
    // Lets the character settle on the ground before it starts to walk.
    Steps(w, 5);
    c->SetWalkDirection(btVector3(0.05f, 0, 0));  // 1.5 m/s
    Steps(w, 90);
    const btVector3 feet = Feet(c);
    if (s.climbs) {
      // Unhindered, 90 sub-steps of 0.05 cover 4.5 m, so 3.0 lies well past the face at 1.5 and
      // still short of the step's far end.
      EXPECT_GT(feet.x(), 3.0f);
      EXPECT_NEAR(feet.y(), s.height, 0.02f);
      EXPECT_TRUE(c->OnGround());
    } else {
      // The capsule's side meets the face when the feet are at 1.5 - 0.5 = 1.0; the extra 0.11
      // leaves room for a slight overlap.
      EXPECT_LT(feet.x(), 1.5f - kRadius + 0.11f);
      EXPECT_NEAR(feet.y(), 0.0f, 0.02f);
    }
  }
}

TEST_F(CharacterTest, SweptMovementSlidesAlongAWallItWalksInto) {
  PhysicsWorld* w = MakeWorld();
  Ground(w);
  Box(w, At(3, 2, 0), Vec3(1, 2, 20), 0.0f);  // its face at x = 2
  CharacterController* c = Character(w, Vec3(0, 0, 0));
  c->SetSweptMovement(true);
  c->SetMaxRecoveryPasses(4);
  Steps(w, 3);
  c->SetWalkDirection(btVector3(0.05f, 0, 0.05f));  // into the wall at 45 degrees
  // Without the wall this walk would cover 3 m on both axes. With it, x must stop near 1.5 while z
  // goes on.
  Steps(w, 60);
  const btVector3 feet = Feet(c);
  EXPECT_LE(feet.x(), 2.0f - kRadius + 0.1f);  // held by the wall (the forward sweep allows 0.1 of overlap)
  EXPECT_GT(feet.x(), 2.0f - kRadius - 0.3f);  // and standing at it
  EXPECT_GT(feet.z(), 1.0f);                   // still moving along it
  EXPECT_NEAR(feet.y(), 0.0f, 0.02f);
  EXPECT_TRUE(c->OnGround());
}

TEST_F(CharacterTest, ProbeMovementFollowsTheGroundDownASlope) {
  PhysicsWorld* w = MakeWorld();
  // A ramp falling 1 in 5 along +x.
  const f32 angle = std::atan(0.2f);
  // The turned box's top lies 1 unit from its centre along the slope's normal, which is 1 /
  // cos(angle) straight up. The character is therefore placed with its feet on the surface at x =
  // 10.
  Box(w, Pose{Vec3(10, -1, 0), Quat::FromAxisAngle(Vec3(0, 0, 1), -angle)}, Vec3(20, 1, 20), 0.0f);
  CharacterController* c = Character(w, Vec3(10, -1 + 1.0f / std::cos(angle), 0));
  Steps(w, 10);
  const f32 startY = Feet(c).y();
  c->SetWalkDirection(btVector3(0.05f, 0, 0));
  Steps(w, 40);
  const btVector3 feet = Feet(c);
  // 40 sub-steps of 0.05 give the full 2 m in x, so the slope does not shorten the horizontal
  // walk. The matching drop is 0.2 * 2 = 0.4 m.
  EXPECT_NEAR(feet.x(), 12.0f, 0.05f);
  EXPECT_NEAR(feet.y() - startY, -0.2f * (feet.x() - 10.0f), 0.1f);
  EXPECT_TRUE(c->OnGround());
}

TEST_F(CharacterTest, CharactersCloserThanTheRadiusArePushedApartByTheMissingDistance) {
  PhysicsWorld* w = MakeWorld();
  CharacterController* a = Character(w, Vec3(0, 5, 0));
  CharacterController* b = Character(w, Vec3(0.2f, 5, 0));
  for (CharacterController* c : {a, b}) c->SetGravity(btVector3(0, 0, 0));
  // Each leaves the other out of its penetration pass: only the push moves them.
  a->SetIgnoredObject(b->Owner());
  b->SetIgnoredObject(a->Owner());
  EXPECT_EQ(a->GetIgnoredObject(), b->Owner());
  w->Step(kDt);
  // The centres are 0.2 apart, 0.3 short of the radius, and each character moves by the whole 0.3:
  // a from 0 to -0.3, b from 0.2 to 0.5. They end 0.8 apart, not 0.5.
  EXPECT_NEAR(Feet(a).x(), 0.2f - kRadius, 1e-4f);
  EXPECT_NEAR(Feet(b).x(), kRadius, 1e-4f);
  EXPECT_NEAR(Feet(a).y(), 5.0f, 1e-4f);
  EXPECT_NEAR(Feet(a).z(), 0.0f, 1e-4f);
}

TEST_F(CharacterTest, CharactersInsideEachOtherAreApartAfterOneSubStep) {
  PhysicsWorld* w = MakeWorld();
  CharacterController* a = Character(w, Vec3(0, 5, 0));
  CharacterController* b = Character(w, Vec3(0.2f, 5, 0));
  for (CharacterController* c : {a, b}) c->SetGravity(btVector3(0, 0, 0));
  w->Step(kDt);
  // Here neither ignores the other, so contact correction works too and parts them to nearly two
  // radii: at least 0.95 instead of the 0.5 that the radius push looks at.
  EXPECT_GE(Feet(b).x() - Feet(a).x(), 2.0f * kRadius - 0.05f);
}

// How far the wall reaches into the capsule, and how far one sub-step should move the character
// out of it.
struct PenetrationCase {
  f32 depth;
  f32 moved;
};

TEST_F(CharacterTest, OnlyContactsDeeperThanTheLimitAreCorrectedAndThenByTheirDepth) {
  for (const PenetrationCase& p : {PenetrationCase{0.15f, 0.0f}, PenetrationCase{0.3f, 0.3f}}) {
    SCOPED_TRACE(p.depth);
    PhysicsWorld* w = MakeWorld();
    // A wall whose face at x = 0 reaches `depth` into the character's side.
    Box(w, At(-1.0f, 5, 0), Vec3(1, 5, 1), 0.0f);
    // For a depth of 0.3 the feet start at x = 0.2, so the capsule's side is at -0.3, inside the
    // wall that ends at 0. Gravity is switched off below so that only the correction moves it.
    CharacterController* c = Character(w, Vec3(kRadius - p.depth, 3, 0));
    c->SetGravity(btVector3(0, 0, 0));
    EXPECT_FLOAT_EQ(c->GetMaxPenetrationDepth(), 0.2f);
    w->Step(kDt);
    // With the limit at 0.2, a depth of 0.15 leaves x at 0.35. A depth of 0.3 is corrected in
    // full, from 0.2 to 0.5, not just by the 0.1 beyond the limit.
    EXPECT_NEAR(Feet(c).x(), kRadius - p.depth + p.moved, 0.01f);
  }
}

TEST_F(CharacterTest, GroundMaterialIsTheStoodOnShapesAndGoesWithTheGround) {
  PhysicsWorld* w = MakeWorld();
  Material* mud = Physics::AllocMaterial();
  mud->friction = 0.25f;
  RigidObject* ground = Box(w, At(0, -1, 0), Vec3(50, 1, 50), 0.0f, 0, 1, mud);
  CharacterController* c = Character(w, Vec3(0, 0, 0));
  w->Step(kDt);
  EXPECT_EQ(c->GetGroundMaterial(), mud);
  EXPECT_EQ(c->GroundObject(), ground->body);
  // The frame that frees the ground first makes the character let go of it.
  Forget(ground);
  ground->Destroy();
  Physics::EndFrame();
  EXPECT_EQ(c->GroundObject(), nullptr);
  EXPECT_EQ(c->GetGroundMaterial(), nullptr);
  // The material is freed last, after the ground that used it is destroyed and the character has
  // dropped its pointer.
  Physics::FreeMaterial(mud);
}

TEST_F(CharacterTest, SettersKeepTheirRanges) {
  PhysicsWorld* w = MakeWorld();
  CharacterController* c = Character(w, Vec3(0, 0, 0));
  // Both dampings are clamped to the range 0 to 1, so 1.5 becomes 1 and -0.5 becomes 0.
  c->SetLinearDamping(1.5f);
  c->SetAngularDamping(-0.5f);
  EXPECT_EQ(c->GetLinearDamping(), 1.0f);
  EXPECT_EQ(c->GetAngularDamping(), 0.0f);
  c->SetGravity(btVector3(0, -20, 0));
  EXPECT_EQ(c->GetGravity(), btVector3(0, -20, 0));
  c->SetGravity(btVector3(0, 0, 0));  // the magnitude goes, the direction stays
  EXPECT_EQ(c->GetGravity(), btVector3(0, 0, 0));
  c->SetWalkDirection(btVector3(0.1f, 0, 0));
  c->SetLinearVelocity(btVector3(0, 2, 0));
  // The walk set just before shows up in the reported velocity: 0.1 in x comes from it, not
  // divided by the time step, and 2 in y from the call.
  EXPECT_EQ(c->GetLinearVelocity(), btVector3(0.1f, 2, 0));
  c->SetHeight(3.0f);
  // The height is that of the cylinder part alone, so 3.0 gives a half height of 1.5 and leaves
  // the radius as it was.
  EXPECT_FLOAT_EQ(c->HalfHeight(), 1.5f);
  EXPECT_FLOAT_EQ(c->Radius(), kRadius);
}

TEST_F(CharacterTest, SetUpTurnsTheGhostByTheShortestArc) {
  PhysicsWorld* w = MakeWorld();
  CharacterController* c = Character(w, Vec3(0, 0, 0));
  const btQuaternion before = c->Ghost()->getWorldTransform().getRotation();
  c->SetUp(btVector3(0, 1, 0));
  // Setting the up it already has must leave the rotation exactly equal, not merely close.
  EXPECT_EQ(c->Ghost()->getWorldTransform().getRotation(), before);
  c->SetUp(btVector3(0, -1, 0));
  EXPECT_EQ(c->GetUp(), btVector3(0, -1, 0));
  // Opposite directions have no single shortest arc, so only where the body's own y axis ends up
  // is checked, not the rotation itself.
  const btVector3 bodyUp = c->Ghost()->getWorldTransform().getBasis() * btVector3(0, 1, 0);
  EXPECT_NEAR(bodyUp.y(), -1.0f, 1e-5f);
  c->SetUp(btVector3(0, 0, 2));  // a quarter turn, and the new up is unit length
  EXPECT_EQ(c->GetUp(), btVector3(0, 0, 1));
  const btVector3 turned = c->Ghost()->getWorldTransform().getBasis() * btVector3(0, 1, 0);
  EXPECT_NEAR(turned.z(), 1.0f, 1e-5f);
}

TEST_F(CharacterTest, DestroyedCharacterLeavesTheWorldsPhase) {
  PhysicsWorld* w = MakeWorld();
  CharacterController* c = Character(w, Vec3(0, 0, 0));
  EXPECT_EQ(w->Dynamics()->CharacterActionCount(), 1u);
  RigidObject* o = c->Owner();
  Forget(o);
  o->Destroy();
  // The count must fall on Destroy already, before EndFrame; the step afterwards runs on a world
  // without the character.
  EXPECT_EQ(w->Dynamics()->CharacterActionCount(), 0u);
  Physics::EndFrame();
  w->Step(kDt);
  EXPECT_EQ(Physics::LiveRigidObjects(), 0u);
}

// Past the index's first size, in an order unlike the creation's; characters outside a world count too.
TEST_F(CharacterTest, TheCharacterListFollowsCreationAndDestructionInAnyOrder) {
  constexpr u32 kCount = 100;
  PhysicsWorld* w = MakeWorld();
  Ground(w);
  ObjectManager& manager = Physics::Manager();
  RigidObject* objects[kCount];
  bool alive[kCount];
  for (u32 i = 0; i < kCount; ++i) {
    // Every fourth character is made without a world, so the manager's list cannot depend on a
    // world's own.
    objects[i] =
        Character(i % 4 == 0 ? nullptr : w, Vec3(static_cast<f32>(i % 10), 0, static_cast<f32>(i / 10)))->Owner();
    alive[i] = true;
  }
  Box(w, At(-5, 5, -5), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  EXPECT_EQ(manager.CharacterCount(), kCount);
  EXPECT_FALSE(manager.IsCharacter(m_objects.back()));
  for (u32 k = 0; k < kCount; ++k) {
    // 37 shares no factor with 100, so this visits each index exactly once, in the order 11, 48,
    // 85, 22 and so on.
    const u32 i = (k * 37 + 11) % kCount;
    Forget(objects[i]);
    objects[i]->Destroy();
    alive[i] = false;
    if (k % 3 == 0) Physics::EndFrame();  // survivors drop what they held of the destroyed
    ASSERT_EQ(manager.CharacterCount(), kCount - 1 - k);
    for (u32 j = 0; j < kCount; ++j) {
      ASSERT_EQ(manager.IsCharacter(objects[j]), alive[j]) << "character " << j << " after " << k;
    }
    // EndFrame last ran at k = 48, so these steps run while the objects destroyed at 49 and 50 are
    // still waiting for it.
    if (k == kCount / 2) Steps(w, 2);
  }
  Physics::EndFrame();
  EXPECT_EQ(Physics::LiveRigidObjects(), 2u);  // the ground and the box
}

// The phase over the scheduler's workers gives the bits of the serial run (enough characters for the
// loops' grain of 64 to spread them).
class CharacterThreadsTest : public CharacterTest {
 protected:
  CharacterThreadsTest() : CharacterTest(4) {}
};

TEST_F(CharacterThreadsTest, ParallelPhaseMatchesTheSerialOne) {
  constexpr int kCount = 140;
  static btVector3 result[2][kCount];
  for (int run = 0; run < 2; ++run) {
    Physics_Multithreaded.value.i = run;
    PhysicsWorld* w = MakeWorld();
    Ground(w);
    Box(w, At(3, 0.2f, 0), Vec3(1, 0.2f, 10), 0.0f);
    CharacterController* cs[kCount];
    for (int i = 0; i < kCount; ++i) {
      // Neighbours stand 0.6 apart, less than the 1 m capsule diameter, so they overlap and affect
      // one another. That makes the result sensitive to the order in which characters are handled.
      cs[i] = Character(w, Vec3(static_cast<f32>(i % 12) * 0.6f, 0, static_cast<f32>(i / 12) * 0.6f));
      // Alternates swept and probe movement so that both paths run in the same parallel phase.
      cs[i]->SetSweptMovement(i % 2 == 0);
      cs[i]->SetWalkDirection(btVector3(0.04f, 0, 0.01f * static_cast<f32>(i % 3)));
    }
    Steps(w, 30);
    for (int i = 0; i < kCount; ++i) result[run][i] = Feet(cs[i]);
  }
  // Compared without tolerance, since even a rounding difference would mean the parallel run took
  // a different course.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(result[0][i], result[1][i]) << "character " << i;
}

}  // namespace
}  // namespace Engine_Physics_CharacterController_test
