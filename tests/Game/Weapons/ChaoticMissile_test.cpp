// The chaotic missile's path: the noise's values, the phases a launch number gives, the curve's
// control points, the wobble's envelope (zero at the ends, full from 200 m, 1/8 at 100 m), the
// straight flight past the path, and the record that lets a client fly the same path.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/ChaoticMissile.h"

namespace Game_Weapons_ChaoticMissile_test {
namespace {

// The values can be checked by hand. At x = 0.5 both neighbouring lattice points have a falloff of
// (1 - 0.25)^4 = 0.31640625. Entries 151 and 160 give gradients 8 and 1, so the sum is (8 * 0.5 -
// 1 * 0.5) * 0.31640625 * 0.395 = 0.43743. At whole numbers the noise is zero, and -0.5 wraps
// round to the last entry, 180.
TEST(ChaoticNoise, GoldenValues) {
  struct Case {
    f32 x, value;
  };
  // By hand from the permutation's first and last entries (151, 160, 137; 180).
  for (const Case& c : {Case{0.0f, 0.0f}, Case{0.5f, 0.437431640625f}, Case{1.5f, 0.187470703125f},
                        Case{-0.5f, -0.187470703125f}, Case{3.0f, 0.0f}})
    EXPECT_NEAR(SimplexNoise1D(c.x), c.value, 1e-6f) << c.x;
}

TEST(ChaoticNoise, LaunchZeroSeedsAsOneAndLeavesTheSharedGeneratorAlone) {
  // A known state in the shared generator shows whether working out the phases draws from it.
  // Other code's random sequence must not depend on how many missiles were launched.
  SharedRandom::Seed(77);
  const u32 before = SharedRandom::State();
  f32 a0, b0, a1, b1;
  ChaoticPhases(0, &a0, &b0);
  ChaoticPhases(1, &a1, &b1);
  EXPECT_EQ(a0, a1);
  EXPECT_EQ(b0, b1);
  EXPECT_NEAR(a1, -869.8615f, 1e-3f);
  EXPECT_NEAR(b1, -442.9713f, 1e-3f);
  // The modulus is congruent to 0, so it needs the same replacement seed as launch number 0.
  ChaoticPhases(4294967291u, &a0, &b0);  // the modulus itself seeds as 1 too
  EXPECT_EQ(a0, a1);
  EXPECT_EQ(SharedRandom::State(), before);
}

const char* const kMissileDefs = R"(
Def.Chaos = { class = "ChaoticMissile" }
)";

class ChaoticTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // The definitions must be in place before StartYard, or "Chaos" could not be made by name.
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kMissileDefs);
    StartYard();
    g_FrameTimer.gameTime = 50.0;
  }
  ChaoticMissile* Missile(const Vec3& at) {
    ChaoticMissile* m = AsChaoticMissile(Make("Chaos", At(at), nullptr));
    EXPECT_NE(m, nullptr);
    // These tests mostly skip Launch, so the speed is set here. At 40 m/s a path of a given length
    // takes length / 40 seconds. The null check is needed because EXPECT_NE does not stop the
    // helper.
    if (m) m->params.projectile_speed = 40.0f;
    return m;
  }
};

TEST_F(ChaoticTest, StraightAtThePointStillRisesAndEndsOnIt) {
  ChaoticMissile* m = Missile(Vec3(0, 1, 0));
  ASSERT_NE(m, nullptr);
  m->SetLaunchNumber(12345);
  m->SetGroundTarget(Vec3(0, 1, -200));  // the default forward is (0, 0, -1): theta = 0
  const ChaoticTrajectory& t = m->trajectory;
  // The rise is 40 * 0.05 + 200 * 0.2 = 42 m above the launch height, which puts P2 at y = 43.
  EXPECT_NEAR(t.P2.y - 1.0f, 40.0f * 0.05f + 200.0f * 0.2f, 1e-3f);
  EXPECT_NEAR(t.P1.z, -200.0f * 0.1f, 1e-3f);
  // The curve arches over the 200 m chord, so it must be longer than that.
  EXPECT_GT(t.length, 200.0f);
  const Vec3 start = t.EvaluatePosition(0.0f), end = t.EvaluatePosition(1.0f);
  EXPECT_NEAR((start - Vec3(0, 1, 0)).Length(), 0.0f, 1e-3f) << "no wobble at the launcher";
  EXPECT_NEAR((end - Vec3(0, 1, -200)).Length(), 0.0f, 1e-3f) << "no wobble on the point";
  EXPECT_NEAR(t.Envelope(0.5f), 0.5f, 1e-6f) << "a 200 m route has the full wobble";
  // The path does wobble in the middle: it leaves the plain curve there.
  const Vec3 wobbly = t.EvaluatePosition(0.37f);
  // t refers to the missile's own trajectory, so the wobbling position is saved before the
  // amplitude is cleared.
  m->noiseAmplitude = 0.0f;
  EXPECT_GT((wobbly - t.EvaluatePosition(0.37f)).Length(), 0.0f);
}

TEST_F(ChaoticTest, EnvelopeOfAHundredMetresIsAnEighth) {
  ChaoticMissile* m = Missile(Vec3(0, 1, 0));
  ASSERT_NE(m, nullptr);
  m->SetGroundTarget(Vec3(0, 1, -100));
  // Half the full-wobble distance gives (100 / 200)^3 = 1/8 of the mid-path value of 0.5, which is
  // 0.0625.
  EXPECT_NEAR(m->trajectory.Envelope(0.5f), 0.5f / 8.0f, 1e-6f);
  EXPECT_EQ(m->trajectory.Envelope(0.0f), 0.0f);
  EXPECT_EQ(m->trajectory.Envelope(1.0f), 0.0f);
}

TEST_F(ChaoticTest, FlightFollowsThePathThenGoesStraight) {
  ChaoticMissile* m = Missile(Vec3(0, 1, 0));
  ASSERT_NE(m, nullptr);
  m->SetGroundTarget(Vec3(30, 1, -120));
  const f32 length = m->trajectory.length;
  ASSERT_GT(length, 0.0f);
  // Half the flight time, length / 40 seconds, puts the missile at u = 0.5.
  g_FrameTimer.gameTime = 50.0 + 0.5 * length / 40.0;
  const Transform mid = m->PredictTransform(1.0f / 30.0f);
  EXPECT_NEAR((mid.position - m->trajectory.EvaluatePosition(0.5f)).Length(), 0.0f, 1e-2f);
  EXPECT_NEAR(mid.rotation.Rotate(Vec3(0, 0, -1)).Length(), 1.0f, 1e-4f);
  g_FrameTimer.gameTime = 50.0 + 1.5 * length / 40.0;  // u past 1: straight on
  const Transform past = m->PredictTransform(0.1f);
  // Past the end, the step is taken from the missile's current transform: 40 m/s for 0.1 s is 4 m.
  EXPECT_NEAR((past.position - m->GetTransform().position).Length(), 4.0f, 1e-3f);
}

TEST_F(ChaoticTest, PathRecordRebuildsTheSamePathOnAClient) {
  ChaoticMissile* server = Missile(Vec3(5, 2, 0));
  // The client starts somewhere else, so a matching path can only come from the record.
  ChaoticMissile* client = Missile(Vec3(0, 0, 0));
  ASSERT_TRUE(server && client);
  server->SetLaunchNumber(987654321u);
  server->SetGroundTarget(Vec3(40, 0, -160));
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  SnapshotContext context;
  context.clientSlot = 32;
  server->WriteNetState(context, w);
  BitStream in(out.data, out.BytesUsed()), copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  SnapshotContext read;
  read.serverTime = g_FrameTimer.gameTime;  // the same clock
  ASSERT_TRUE(client->ReadNetState(read, r));
  EXPECT_EQ(client->launchNumber, 987654321u);
  // The phase follows from the integer launch number and must match exactly, while length and
  // position are allowed 5 cm.
  EXPECT_EQ(client->trajectory.phaseLateral, server->trajectory.phaseLateral);
  EXPECT_NEAR(client->trajectory.length, server->trajectory.length, 0.05f);
  EXPECT_NEAR((client->trajectory.EvaluatePosition(0.3f) - server->trajectory.EvaluatePosition(0.3f)).Length(), 0.0f,
              0.05f);
}

// Each missile of a salvo takes its pellet's seed at the launch, so two missiles sent to the same
// point weave different ways.
TEST_F(ChaoticTest, LaunchTakesThePelletSeedAsItsLaunchNumber) {
  ChaoticMissile* first = Missile(Vec3(0, 2, 0));
  ChaoticMissile* second = Missile(Vec3(0, 2, 0));
  ASSERT_TRUE(first && second);
  ProjectileParams launcher;
  launcher.projectile_speed = 40.0f;
  ShotModifiers shot;
  shot.randomSeed = 123456789u;
  first->Launch(launcher, shot, false, 1);
  // Start, target and speed are the same for both missiles, so only the seed can make their phases
  // differ.
  shot.randomSeed = 555u;
  second->Launch(launcher, shot, false, 1);
  EXPECT_EQ(first->launchNumber, 123456789u);
  EXPECT_EQ(second->launchNumber, 555u);
  first->SetGroundTarget(Vec3(30, 0, -120));
  second->SetGroundTarget(Vec3(30, 0, -120));
  EXPECT_NE(first->trajectory.phaseLateral, second->trajectory.phaseLateral);
}

TEST_F(ChaoticTest, ForgedHomingRecordIsRefused) {
  ChaoticMissile* client = Missile(Vec3(0, 0, 0));
  ASSERT_NE(client, nullptr);
  const f32 turnRate = client->turnRate;
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  w.WriteU8Sticky(1);
  w.WriteDelta64(ShortVec3::Pack(Vec3(1, 2, 3)));
  w.WriteUInt32(PackQuaternion32(Quat()));
  w.WriteFloat(40.0f);
  // NaN fails every ordered comparison, so a plain "too large" test would let it through.
  w.WriteFloat(std::numeric_limits<f32>::quiet_NaN());  // turn rate
  // The padding keeps the stream from running short, so the refusal comes from the NaN.
  for (int i = 0; i < 12; ++i) w.WriteUInt32(0);
  BitStream in(out.data, out.BytesUsed()), copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  SnapshotContext read;
  EXPECT_FALSE(client->ReadNetState(read, r));
  EXPECT_TRUE(r.failed);
  // The turn rate must be checked before it is stored, so a refused record leaves the old one in
  // place.
  EXPECT_EQ(client->turnRate, turnRate) << "nothing half-applied";
}

}  // namespace
}  // namespace Game_Weapons_ChaoticMissile_test
