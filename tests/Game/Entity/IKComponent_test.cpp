// IK on a skeleton built in code: the shortest arc's golden values, reading chains and bone constraints
// from a definition table (with its error cases), a chain that reaches its target, the per-frame speed
// limit, the hinge and look-at rules, and the cases that leave the pose as it was.
#include "Game/Entity/IKComponent.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/FileSystem/TempDir.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"

extern "C" {
#include <lua.h>
}

namespace Game_Entity_IKComponent_test {
namespace {
using Game::IKComponent;
constexpr f32 kDeg = 3.14159265f / 180.0f;

// Compares the signs too, although q and -q are the same rotation, so the golden values also fix
// which of the two is returned.
void ExpectQuat(const Quat& q, f32 x, f32 y, f32 z, f32 w, const char* what) {
  EXPECT_NEAR(q.x, x, 1e-5f) << what;
  EXPECT_NEAR(q.y, y, 1e-5f) << what;
  EXPECT_NEAR(q.z, z, 1e-5f) << what;
  EXPECT_NEAR(q.w, w, 1e-5f) << what;
}

TEST(IKShortestArc, GoldenValues) {
  // A turn by an angle has the cosine of half that angle as w and the sine on its axis; for 90°
  // both are the square root of 0.5.
  const f32 h = std::sqrt(0.5f);
  struct Case {
    Vec3 from, to;
    f32 x, y, z, w;
    const char* what;
  } cases[] = {
      {Vec3(1, 0, 0), Vec3(0, 1, 0), 0, 0, h, h, "x to y: a quarter turn about z"},
      {Vec3(0, 3, 0), Vec3(0, 0, 2), h, 0, 0, h, "lengths do not matter"},
      {Vec3(1, 0, 0), Vec3(1, 0.0005f, 0), 0, 0, 0, 1, "within 0.001: identity"},
      {Vec3(0, 0, 1), Vec3(0, 0, -1), 0, 1, 0, 0, "opposite, z: about y"},
      {Vec3(1, 0, 0), Vec3(-1, 0, 0), 0, 0, 1, 0, "opposite, x: about z"},
      {Vec3(0, 1, 0), Vec3(0, -1, 0), 0, 0, -1, 0, "opposite, y: about -z"},
      {Vec3(), Vec3(0, 1, 0), 0, 0, 0, 1, "a zero input stays zero"},
  };
  // The identity case can tell a snapped result from a computed one: an unsnapped turn of 0.0005
  // radians would leave about 0.00025 in z, well above the tolerance of 0.00001.
  for (const Case& c : cases) ExpectQuat(QuaternionFromTo(c.from, c.to), c.x, c.y, c.z, c.w, c.what);
  // An opposite pair turns `from` onto `to`.
  const Quat r = QuaternionFromTo(Vec3(0.6f, 0, 0.8f), Vec3(-0.6f, 0, -0.8f));
  // Opposite vectors have endless half-turn axes to choose from, so for this slanted pair the test
  // checks where the vector ends up and not the quaternion itself.
  const Vec3 turned = r.Rotate(Vec3(0.6f, 0, 0.8f));
  EXPECT_NEAR(turned.x, -0.6f, 1e-5f);
  EXPECT_NEAR(turned.z, -0.8f, 1e-5f);
}

// root — shoulder — elbow — hand, each one unit up from its parent; a finger off the hand and a head
// off the root.
struct Arm {
  AnimSkeleton skeleton;
  // The order of the calls gives the bone indices the tests use as plain numbers: root 0, shoulder
  // 1, elbow 2, hand 3, finger 4, head 5. At rest the shoulder, elbow, hand and finger stand at
  // heights 1, 2, 3 and 4, and the head sits at (0, 0, 2). A new bone belongs at the end, or those
  // numbers shift.
  Arm() {
    const BoneTransform up{Vec3(0, 1, 0), Quat::Identity()};
    skeleton.AddBone(StringView("root"), -1, BoneTransform{});
    skeleton.AddBone(StringView("shoulder"), 0, up);
    skeleton.AddBone(StringView("elbow"), 1, up);
    skeleton.AddBone(StringView("hand"), 2, up);
    skeleton.AddBone(StringView("finger"), 3, up);
    skeleton.AddBone(StringView("head"), 0, BoneTransform{Vec3(0, 0, 2), Quat::Identity()});
  }
};

class IKDefinition : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ScriptSystem::Create()); }
  void TearDown() override { ScriptSystem::Shutdown(); }
  // Turns a Lua table literal into a ScriptTable by assigning it to the global IK and reading that
  // back. The pop balances the getglobal, so the Lua stack is left as it was found.
  ScriptTable Table(const char* text) {
    std::string chunk = std::string("IK = ") + text;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("ik"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "IK");
    ScriptTable t = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    return t;
  }
  Arm arm;
  LogCapture log;
};

TEST_F(IKDefinition, ChainsAndTheirBonesAreReadWithTheirDefaults) {
  const ScriptTable ik = Table(R"({
    chains = {
      { root = "shoulder", effector = "hand", solver_steps_num = 12, goal_threshold = 0.05,
        bones_desc = {
          shoulder = { deg_per_sec = 90, constraints_desc = { { type = "Hinge", twist_limit_low = -30 },
                                                               { type = "Pivot" }, { type = "LookAt" } } },
          elbow = { modify_disabled = true, deg_per_sec = 10 },
          hand = { mix_with_animation = true, constraints_desc = { { type = "Teleport" } } } } },
      { root = "hand", effector = "hand" },
      { root = "elbow", effector = "nowhere" },
      { root = "head", effector = "finger" },
    },
    individual_bones_constraints = {
      { bone = "head", constraint_desc = { { type = "PoleVector", axis = { x = 0, y = 0, z = 0 } },
                                           { type = "LookAt", bone = "hand" }, { type = "Hinge" } } },
      { bone = "ghost", constraint_desc = { { type = "Hinge" } } },
      { bone = "finger", constraint_desc = { { type = "BallAndSocket", cone_rot_limit = 20 } } },
    } })");
  IKComponent ik1;
  ik1.Load(arm.skeleton, &ik, "robot_arm");
  EXPECT_TRUE(ik1.Loaded());
  EXPECT_TRUE(ik1.HasIK());
  // The three chains that fail to load keep their slots with no links, so a chain's index is still
  // its position in the definition.
  ASSERT_EQ(ik1.ChainCount(), 4u);

  IKChain& c0 = ik1.Chain(0);
  // The links run from root to effector with both ends included: shoulder, elbow and hand.
  ASSERT_EQ(c0.links.Size(), 3u);
  EXPECT_EQ(c0.links[0].bone, 1);  // root first
  EXPECT_EQ(c0.links[2].bone, 3);
  EXPECT_EQ(c0.solverSteps, 12);
  EXPECT_FLOAT_EQ(c0.goalThreshold, 0.05f);
  EXPECT_FLOAT_EQ(c0.speedFactor, 1.0f);
  const IKLink& shoulder = c0.links[0];
  // The definition gives degrees a second and the link holds radians: 90° becomes half of pi.
  EXPECT_NEAR(shoulder.maxAngularSpeed, 3.14159265f / 2, 1e-6f);
  EXPECT_EQ(shoulder.constraints[0].type, EIKConstraintType::Hinge);
  // Only the low limit is given, and that alone turns the twist limits on.
  EXPECT_EQ(shoulder.constraints[0].hasTwistLimits, 1);
  // The limit is stored as a direction in the plane of y and z, not as an angle: -30° gives about
  // (0.866, -0.5).
  EXPECT_NEAR(shoulder.constraints[0].lowTwistDirection.y, std::cos(-30 * kDeg), 1e-6f);
  EXPECT_NEAR(shoulder.constraints[0].lowTwistDirection.z, std::sin(-30 * kDeg), 1e-6f);
  EXPECT_EQ(shoulder.constraints[1].type, EIKConstraintType::Pivot);  // the third entry is not read
  EXPECT_EQ(c0.links[1].modifyDisabled, 1);
  // The value is the largest f32, so a link without a speed of its own has in effect no limit.
  EXPECT_EQ(c0.links[1].maxAngularSpeed, 3.4028235e38f);  // not read once disabled
  EXPECT_EQ(c0.links[2].mixWithAnimation, 1);
  EXPECT_EQ(c0.links[2].constraints[0].type, EIKConstraintType::None);  // unknown type name

  EXPECT_EQ(ik1.Chain(1).links.Size(), 0u);  // effector is the root
  EXPECT_EQ(ik1.Chain(2).links.Size(), 0u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid IK chain in entity def `robot_arm`! Effector bone not found!"));
  // The finger's parents are hand, elbow, shoulder and root, so walking up from it never meets the
  // head.
  EXPECT_EQ(ik1.Chain(3).links.Size(), 0u);  // finger is not below head
  EXPECT_TRUE(
      log.Has(LOG_ERROR,
              "Invalid IK chain in entity def `robot_arm`! Chain is broken: can't find link from effector to root!"));

  // Unlike a failed chain, a skipped bone leaves no slot behind: head is 0 and finger is 1,
  // although finger comes third in the definition.
  ASSERT_EQ(ik1.IndividualBoneCount(), 2u);  // "ghost" is skipped quietly
  const IKLink& head = ik1.IndividualBone(0);
  EXPECT_TRUE(
      log.Has(LOG_ERROR,
              "Too much constraints for bone head, in entity def `robot_arm`! Can use only two constraints per bone!"));
  EXPECT_EQ(head.constraints[0].type, EIKConstraintType::PoleVector);
  // A zero axis has no direction to aim with, so the error is logged and the up axis takes its
  // place.
  EXPECT_EQ(head.constraints[0].axis, Vec3(0, 1, 0));
  EXPECT_TRUE(log.Has(
      LOG_ERROR, "Invalid param `axis` for constraint `PoleVector` in def: robot_arm! `axis` can't be zero vector!"));
  // The bone name is resolved to its skeleton index while loading; 3 is the hand.
  EXPECT_EQ(head.constraints[1].targetBone, 3);
  EXPECT_NEAR(ik1.IndividualBone(1).constraints[0].coneAngle, 20 * kDeg, 1e-6f);
  EXPECT_EQ(ik1.IndividualBone(1).constraints[0].hasTwistLimits, 0);
}

// Chains made in code: shoulder → hand.
struct CodeChain {
  Arm arm;
  // Members are built in the order they are declared, so `arm` has to stay above `pose`, which is
  // made from its skeleton.
  AnimPose pose{arm.skeleton};
  IKComponent ik;
  // Both links get the same speed. The script system is created here and shut down in the
  // destructor, so two of these must not be alive at once.
  CodeChain(f32 degPerSec, i32 steps) {
    ScriptSystem::Create();
    lua_State* L = ScriptSystem::GetState();
    // The filled-in text takes about 200 characters. A longer one would be cut off by snprintf and
    // no longer parse as Lua.
    char text[256];
    std::snprintf(
        text, sizeof(text),
        "IK = { chains = { { root = 'shoulder', effector = 'hand', solver_steps_num = %d, goal_threshold = 0.01,"
        " bones_desc = { shoulder = { deg_per_sec = %g }, elbow = { deg_per_sec = %g } } } } }",
        steps, degPerSec, degPerSec);
    ScriptSystem::Get()->RunScriptChunk(text, StringView("ik"), true);
    lua_getglobal(L, "IK");
    ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    ik.Load(arm.skeleton, &table, "arm");
    // With the chain switched on here, a test only has to set the target before it calls RunPass.
    ik.Chain(0).active = 1;
  }
  ~CodeChain() { ScriptSystem::Shutdown(); }
};

TEST(IKSolve, AChainReachesAReachableTarget) {
  // 100000° a second allows over 3000° in this frame, so the speed limit plays no part and only
  // the solver is tested.
  CodeChain c(100000.0f, 30);
  Transform world;
  world.position = Vec3(10, 0, 0);
  // Targets are given in world space: less the entity's position, this one is (1.2, 2.2, 0.5) in
  // the model. It lies about 1.77 from the shoulder, within the arm's length of 2.
  c.ik.Chain(0).targetPosition = Vec3(11.2f, 2.2f, 0.5f);
  c.ik.RunPass(c.pose, world, 1.0f / 30.0f);
  const Vec3 hand = c.pose.Model(3).translation;
  EXPECT_LT((hand - Vec3(1.2f, 2.2f, 0.5f)).Length(), 0.01f);
  EXPECT_TRUE(c.pose.written.Test(1) && c.pose.written.Test(2) && c.pose.written.Test(3));
  EXPECT_TRUE(c.pose.update.Test(3));
  // The finger moves along with the hand, but it is no link of the chain, so its own rotation is
  // not written.
  EXPECT_FALSE(c.pose.written.Test(4));
  // Bone lengths stay: only rotations change.
  EXPECT_NEAR((c.pose.Model(2).translation - c.pose.Model(1).translation).Length(), 1.0f, 1e-4f);
}

TEST(IKSolve, ALinkTurnsAtMostItsSpeedPerFrame) {
  CodeChain c(90.0f, 30);  // 90° a second, 0.1 s a frame: 9° at most
  Transform world;
  c.ik.Chain(0).targetPosition = Vec3(2, 1, 0);  // far to the side: the shoulder wants to turn 90°
  c.ik.RunPass(c.pose, world, 0.1f);
  const Quat turned = c.pose.Local(1).rotation;
  // w is the cosine of half the angle. The absolute value treats q and -q alike, and the minimum
  // keeps a w rounded to just above 1 from making acos return NaN.
  const f32 angle = 2.0f * std::acos(std::fmin(1.0f, std::fabs(turned.w)));
  EXPECT_NEAR(angle, 9 * kDeg, 0.05f * kDeg);
  const Quat elbow = c.pose.Local(2).rotation;
  // The shoulder has to use up its whole 9°, but the elbow may turn less, so only its upper bound
  // is checked.
  EXPECT_LE(2.0f * std::acos(std::fmin(1.0f, std::fabs(elbow.w))), 9 * kDeg + 0.05f * kDeg);
}

TEST(IKSolve, TargetsThatNeedNothingAndZeroScalesLeaveThePose) {
  struct Case {
    Vec3 target;
    Vec3 scale;
    const char* what;
  } cases[] = {
      {Vec3(0, 3.005f, 0), Vec3(1, 1, 1), "already within the goal threshold"},
      {Vec3(2, 1, 0), Vec3(1, 0, 1), "a zero scale component skips the solve"},
  };
  // The first target is 0.005 from the resting hand, inside the threshold of 0.01. The second is
  // the one that turns the shoulder in the speed test, so here only the zero scale can hold the
  // pose still.
  for (const Case& k : cases) {
    // A new chain for each case gives it an untouched pose, and the script system of the last case
    // is gone before the next one starts.
    CodeChain c(100000.0f, 10);
    Transform world;
    world.scale = k.scale;
    c.ik.Chain(0).targetPosition = k.target;
    c.ik.RunPass(c.pose, world, 0.1f);
    for (u32 b = 1; b <= 3; ++b) {
      const Quat q = c.pose.Local(b).rotation;
      EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-6f) << k.what << " bone " << b;
    }
  }
}

TEST(IKSolve, HingeKeepsOnlyTheTurnAboutItsSideAxisAndLookAtAims) {
  CodeChain c(100000.0f, 30);
  // The constraint is put straight on the loaded link, which leaves the chain's speeds and steps
  // as CodeChain set them.
  c.ik.Chain(0).links[0].constraints[0].type = EIKConstraintType::Hinge;
  Transform world;
  c.ik.Chain(0).targetPosition = Vec3(0.3f, 2.0f, 1.5f);  // reachable only by leaving the hinge plane
  c.ik.RunPass(c.pose, world, 0.1f);
  const Quat q = c.pose.Local(1).rotation;
  // A turn about x leaves the x axis where it was; any other part of the rotation would tilt it.
  const Vec3 side = q.Rotate(Vec3(1, 0, 0));
  EXPECT_NEAR(side.x, 1.0f, 1e-4f);  // the side axis did not move
  // The elbow hangs off the hinged shoulder, so it stays in the plane x = 0 even though the target
  // lies at x = 0.3.
  EXPECT_NEAR(c.pose.Model(2).translation.x, 0.0f, 1e-4f);
}
TEST_F(IKDefinition, IndividualBonesLookAtTheirTargetAndConesHoldTheirAngle) {
  const ScriptTable ik = Table(R"({
    chains = { { root = 'shoulder', effector = 'hand', solver_steps_num = 30, goal_threshold = 0.01,
                 bones_desc = { shoulder = { constraints_desc = { { type = 'BallAndSocket', cone_rot_limit = 20 } } } } } },
    individual_bones_constraints = {
      { bone = 'head', constraint_desc = { { type = 'LookAt', bone = 'hand' } } },
      { bone = 'finger', constraint_desc = { { type = 'PoleVector', axis = { x = 1, y = 0, z = 0 } } } },
    } })");
  IKComponent component;
  component.Load(arm.skeleton, &ik, "arm");
  component.Chain(0).active = 1;
  component.Chain(0).targetPosition = Vec3(2.5f, 1.2f, 0);  // far off to the side
  AnimPose pose(arm.skeleton);
  component.RunPass(pose, Transform(), 1.0f);
  // The shoulder's up axis stays within 20° of its rest direction.
  const Vec3 up = pose.Local(1).rotation.Rotate(Vec3(0, 1, 0));
  // up.y is the cosine of the shoulder's tilt. With the next check it holds the tilt between 15°
  // and 20°, so a cone that blocked all movement would fail as well.
  EXPECT_GE(up.y, std::cos(20 * kDeg) - 1e-3f);
  EXPECT_LT(up.y, std::cos(15 * kDeg));  // and it did lean towards the target
  // The head's up axis points at the hand (both relative to the root).
  const Vec3 toHand = (pose.Model(3).translation - pose.Model(5).translation).Normalized();
  const Vec3 headUp = pose.Model(5).rotation.Rotate(Vec3(0, 1, 0));
  EXPECT_NEAR(Dot(toHand, headUp), 1.0f, 1e-3f);
  EXPECT_TRUE(pose.written.Test(5));
  // No pole vector on the chain: the finger keeps its rotation.
  EXPECT_NEAR(std::fabs(pose.Local(4).rotation.w), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace Game_Entity_IKComponent_test
