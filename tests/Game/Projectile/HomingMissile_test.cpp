// Homing missile guidance: the steering step (turn limit, unlimited turns, a target straight behind,
// the 1 m drop of the target point, the launch blend), the cone search, the registry's missile warning
// and the net state.
#include "Game/Projectile/HomingMissile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Entity/EntityContainer.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Entity/DeltaChannel.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "ProjectileFixture.h"

namespace Game_Projectile_HomingMissile_test {
namespace {

// Drives homing missiles by hand, with no running game loop: the tests set fields, call one
// guidance method and check the result. SetUp loads script definitions, registers them under their
// classes, installs the relationship table and sets the game clock to 100 s, so launch and expiry
// times depend on what a test writes to that clock. Missile() spawns at the origin in group 1, to
// which group 2 is hostile. The relationship table is a fixture member and is uninstalled in
// TearDown before it goes away.
class HomingTest : public ProjectileEntityFixture {
 protected:
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    Rtti::RegisterClass(&HomingMissile::s_class);
    // The definition "nan" uses 0/0, which a script evaluates to not-a-number, so its keys are
    // present but unusable. "missile" gets its turn rate from speed over radius, and "free" has a
    // zero radius to ask for unlimited turns.
    ASSERT_EQ(Run("Def = { missile = { speed = 100, rot_radius = 50 }, free = { speed = 100, rot_radius = 0 },"
                  " seeker = { speed = 100, search_targets = true, guide_angle = 0, guide_distance = 500 },"
                  " nan = { speed = 100, maneuver_duration = 0/0, guide_angle = 0/0 }, car = {} }"),
              "ok");
    AddScriptDefs(L, defs, {"missile", "free", "seeker", "nan"}, &HomingMissile::s_class);
    AddScriptDefs(L, defs, {"car"}, &BaseEntity::s_class);
    RelationshipTable::Install(&table);
    table.SetRelationship(1, 2, 2);
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  void TearDown() override {
    RelationshipTable::Install(nullptr);
    ProjectileList::Clear();
    ScriptEntityFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
  }
  // The class passed to CreateEntity is the plain BaseEntity one, yet "missile" yields a
  // HomingMissile, so the class comes from the definition. The replica flag is set after creation,
  // when the entity has already spawned as a normal one.
  EngineEntity* Make(const char* def, const Vec3& at, bool replica = false) {
    Transform t = Transform::Identity();
    t.position = at;
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(def)));
    EngineEntity* e = world.Container().CreateEntity(d, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    if (e && replica) e->m_stateFlags |= ENTITY_REPLICA;
    return e;
  }
  HomingMissile* Missile(const char* def) {
    HomingMissile* m = AsHomingMissile(Make(def, Vec3(0, 0, 0)));
    EXPECT_NE(m, nullptr);
    m->SetRelationshipGroup(1);
    return m;
  }
  // Forward is the local -z axis. The dot product is clamped because rounding can push it just
  // past 1, where acos returns not-a-number.
  static f32 AngleTo(const Transform& t, const Vec3& point) {
    const Vec3 f = t.rotation.Rotate(Vec3(0, 0, -1));
    return std::acos(std::clamp(Dot(f, (point - t.position).Normalized()), -1.0f, 1.0f));
  }
  RelationshipTable table;
};

TEST_F(HomingTest, TheSteeringStepTurnsByAtMostItsRate) {
  HomingMissile* m = Missile("missile");
  EXPECT_FLOAT_EQ(m->turnRate, 2.0f);  // 100 / 50
  const f32 dt = 0.1f;
  // 45 degrees off: a turn of 0.2 rad in one step.
  m->targetPoint = Vec3(100.0f, 0.0f, -100.0f);
  // The wanted turn is about 0.785 rad, but 2 rad/s over 0.1 s allows 0.2 rad. The start heading
  // is -z, so -f.z below is the cosine of the turn made. The position moves 100 * 0.1 = 10 m.
  Transform t = m->SteerStep(Vec3(0, 0, 0), Vec3(0, 0, -1), dt);
  const Vec3 f = t.rotation.Rotate(Vec3(0, 0, -1));
  EXPECT_NEAR(std::acos(-f.z), 0.2f, 1e-3f);
  EXPECT_NEAR(t.position.Length(), 10.0f, 1e-3f);
  // A target straight behind gives no turn.
  m->targetPoint = Vec3(0.0f, 0.0f, 100.0f);
  // The heading and the target direction are exactly opposite here, so they define no single plane
  // to turn in.
  t = m->SteerStep(Vec3(0, 0, 0), Vec3(0, 0, -1), dt);
  EXPECT_NEAR(t.rotation.Rotate(Vec3(0, 0, -1)).z, -1.0f, 1e-5f);
  // A target point closer than 1 m is dropped: straight on.
  m->targetPoint = Vec3(0.5f, 0.0f, 0.0f);
  t = m->SteerStep(Vec3(0, 0, 0), Vec3(0, 0, -1), dt);
  // The point lay at x = 0.5, so reading 0 shows that the step cleared the stored target and did
  // not just ignore it once.
  EXPECT_EQ(m->targetPoint.x, 0.0f);
  EXPECT_NEAR(t.position.z, -10.0f, 1e-4f);
}

TEST_F(HomingTest, AZeroRotationRadiusPointsStraightAtTheTargetAfterOneStep) {
  HomingMissile* m = Missile("free");
  m->targetPoint = Vec3(100.0f, 20.0f, -100.0f);
  const Transform t = m->SteerStep(Vec3(0, 0, 0), Vec3(0, 0, -1), 0.016f);
  // The origin replaces the stepped position, so the check measures the heading alone. The missile
  // itself has moved 1.6 m, and from there the angle to the target would differ.
  EXPECT_LT(AngleTo(Transform{Vec3(0, 0, 0), t.rotation, Vec3(1, 1, 1)}, m->targetPoint), 1e-3f);
}

TEST_F(HomingTest, TheLaunchVelocityFadesOutOverTheLaunchPhase) {
  HomingMissile* m = Missile("missile");
  m->launchTime = 1.0f;
  m->launchEndTime = g_FrameTimer.gameTime + 1.0;
  // With 1 s of launch phase ending at 101 s, the launch share is 1 at 100 s, giving 50 * 0.1 = 5
  // m up and nothing forward. At 100.5 s the share is 0.5, giving 2.5 m up and 5 m forward.
  m->launchVelocity = Vec3(0.0f, 50.0f, 0.0f);
  Transform t = m->SteerStep(Vec3(0, 0, 0), Vec3(0, 0, -1), 0.1f);
  EXPECT_NEAR(t.position.y, 5.0f, 1e-3f);  // all launch velocity at the start
  EXPECT_NEAR(t.position.z, 0.0f, 1e-3f);
  g_FrameTimer.gameTime += 0.5;
  t = m->SteerStep(Vec3(0, 0, 0), Vec3(0, 0, -1), 0.1f);
  EXPECT_NEAR(t.position.y, 2.5f, 1e-3f);
  EXPECT_NEAR(t.position.z, -5.0f, 1e-3f);
  // The clock is now at 101.1 s, past the end of the phase. A share that went on falling would be
  // -0.1 and push the missile 0.5 m down instead of 0.
  g_FrameTimer.gameTime += 0.6;
  t = m->SteerStep(Vec3(0, 0, 0), Vec3(0, 0, -1), 0.1f);
  EXPECT_NEAR(t.position.y, 0.0f, 1e-3f);
}

TEST_F(HomingTest, BrokenKeysTakeTheirDefaults) {
  HomingMissile* m = Missile("nan");
  EXPECT_EQ(m->maneuverDuration, 0.0f);
  EXPECT_FLOAT_EQ(m->guideCosHalfAngle, 1.0f);  // cos(0)
  // A manoeuvre coefficient is set while the duration is 0, so a division by that duration would
  // show up as an invalid position or rotation.
  m->maneuverRotRadiusCoef = 0.5f;
  m->targetPoint = Vec3(10.0f, 0.0f, -10.0f);
  const Transform t = m->SteerStep(Vec3(0, 0, 0), Vec3(0, 0, -1), 0.1f);
  EXPECT_TRUE(t.position.IsValid());
  EXPECT_TRUE(t.rotation.IsUnit());
}

TEST_F(HomingTest, ARandomAimOffsetDrawsItsLengthFirst) {
  HomingMissile* m = Missile("missile");
  SharedRandom::Seed(12345);
  const f32 length = SharedRandom::NextFloat() * 4.0f;
  // Separate declarators are evaluated left to right, which fixes the draw order as z, y, x. Drawn
  // as constructor arguments, their order would be unspecified and the comparison could fail.
  const f32 z = SharedRandom::NextSigned(), y = SharedRandom::NextSigned(), x = SharedRandom::NextSigned();
  const Vec3 expected = Vec3(x, y, z).Normalized() * length;
  // Seeding again with the same number rewinds the sequence, so the missile draws the values just
  // consumed.
  SharedRandom::Seed(12345);
  m->SetRandomAimOffset(4.0f);
  EXPECT_NEAR(m->aimOffset.x, expected.x, 1e-5f);
  EXPECT_NEAR(m->aimOffset.y, expected.y, 1e-5f);
  EXPECT_NEAR(m->aimOffset.z, expected.z, 1e-5f);
  m->SetRandomAimOffset(0.0f);
  EXPECT_EQ(m->aimOffset.LengthSq(), 0.0f);
}

TEST_F(HomingTest, ANarrowSearchConeFallsBackToTheLockedTarget) {
  BaseEntity* car = static_cast<BaseEntity*>(Make("car", Vec3(0, 0, -50)));
  car->SetRelationshipGroup(2);
  AggroTargetComponentType::GetOrAdd(car)->entity = car;
  HomingMissile* m = Missile("seeker");
  ASSERT_EQ(m->guidanceMode, HomingMissile::kSearch);
  // guide_angle 0: the cone test (c > 1) never passes, so nothing is acquired on its own...
  m->UpdateTarget();
  EXPECT_EQ(m->Target(), nullptr);
  // ...and a wide cone finds the enemy ahead.
  m->guideCosHalfAngle = 0.5f;
  m->UpdateTarget();
  EXPECT_EQ(m->Target(), car);
  // A friend is never taken.
  m->SetTarget(nullptr);
  car->SetRelationshipGroup(1);
  m->UpdateTarget();
  EXPECT_EQ(m->Target(), nullptr);
}

TEST_F(HomingTest, TheRegistryAnswersTheMissileWarning) {
  BaseEntity* car = static_cast<BaseEntity*>(Make("car", Vec3(0, 0, -50)));
  car->SetRelationshipGroup(2);
  f32 distance = -1.0f;
  EXPECT_FALSE(HomingMissile::FindNearestHomingOn(nullptr, &distance));
  EXPECT_EQ(distance, -1.0f) << "untouched for a null entity";
  HomingMissile* near = Missile("missile");
  HomingMissile* far = Missile("missile");
  Transform t = far->GetTransform();
  t.position = Vec3(0, 0, 200);
  far->SetTransform(t);
  EXPECT_FALSE(HomingMissile::FindNearestHomingOn(car, &distance));
  // With no missile on the car the result is still written, as the largest float, unlike the
  // null-entity case.
  EXPECT_EQ(distance, 3.4028235e38f);
  // The first missile is 50 m from the car and the second 250 m, so the answer must pick the
  // smaller distance.
  near->SetTarget(car);
  far->SetTarget(car);
  EXPECT_TRUE(HomingMissile::FindNearestHomingOn(car, &distance));
  EXPECT_NEAR(distance, 50.0f, 1e-3f);
  const u32 before = HomingMissileRegistry::Count();
  EXPECT_GE(before, 2u);
}

TEST_F(HomingTest, TheNetStateCarriesTheGuidanceOntoTheReadersClock) {
  HomingMissile* m = Missile("missile");
  m->turnRate = 3.0f;
  m->aimOffset = Vec3(1, 2, 3);
  m->targetPoint = Vec3(10, 20, -30);
  m->launchEndTime = 101.0;
  m->launchVelocity = Vec3(0, 40, 0);
  m->maneuverTurnRate = 6.0f;
  m->lifeTime = 8.0f;
  m->expiryTime = 108.0;
  HomingMissile* r = AsHomingMissile(Make("missile", Vec3(0, 0, 0), true));
  ASSERT_NE(r, nullptr);
  SnapshotContext ctx;
  ctx.serverTime = 100.0;
  g_FrameTimer.gameTime = 50.0;  // the reader's clock runs 50 s behind
  DeltaChannel ch;
  ch.Send([&](BitStreamDelta& w) { m->WriteNetState(ctx, w); });
  ASSERT_TRUE(ch.Receive([&](BitStreamDelta& rd) { return r->ReadNetState(ctx, rd); }));
  EXPECT_EQ(r->turnRate, 3.0f);
  EXPECT_NEAR(r->targetPoint.z, -30.0f, 0.01f);
  // The launch ended 1 s after the writer's 100 s, so it must end 1 s after the reader's 50 s. The
  // expiry likewise moves from 108 to 58.
  EXPECT_NEAR(r->launchEndTime, 51.0, 1e-3);
  EXPECT_NEAR(r->expiryTime, 58.0, 1e-3);
  EXPECT_NEAR(r->launchVelocity.y, 40.0f, 0.05f);
  EXPECT_EQ(r->maneuverTurnRate, 6.0f);
  EXPECT_EQ(r->lifeTime, 8.0f);
  // A turn rate that is no number fails the record and leaves the replica as it was.
  DeltaChannel bad;
  // The record is written by hand in the order the reader takes it, with the bad turn rate fourth.
  // The remaining fields follow so that the failure comes from that value and not from a stream
  // that ends early.
  bad.Send([&](BitStreamDelta& w) {
    w.WriteDelta64(ShortVec3::Pack(Vec3(1, 2, 3)));
    w.WriteUInt32(PackQuaternion32(Quat::Identity()));
    w.WriteFloat(100.0f);
    w.WriteFloat(std::numeric_limits<f32>::quiet_NaN());
    w.WriteVarUInt32(0);
    w.WriteDelta64(ShortVec3::Pack(Vec3()));
    w.WriteDelta64(ShortVec3::Pack(Vec3()));
    w.WriteFloat(0.0f);
    w.Write48(ShortVec3ex::Pack(Vec3()));
    w.WriteFloat(0.0f);
    w.WriteFloat(0.0f);
    w.WriteFloat(0.0f);
  });
  EXPECT_FALSE(bad.Receive([&](BitStreamDelta& rd) { return r->ReadNetState(ctx, rd); }));
  EXPECT_EQ(r->turnRate, 3.0f);
}

}  // namespace
}  // namespace Game_Projectile_HomingMissile_test
