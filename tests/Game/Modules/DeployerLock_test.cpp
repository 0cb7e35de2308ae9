// The deployed unit's target lock in a level on Bullet: the metric's cone and cylinder, the candidate
// under the aim, a press held through the confirmation time, and a target dropped a second after a
// wall hid it (kept when it comes back in time); two units allow no lock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Modules_DeployerLock_test {
namespace {

constexpr f32 kDeg = 0.017453292f;
// The score of a refused point. Lower scores win, so the largest float can never beat a point that
// was accepted.
constexpr f32 kRejected = std::numeric_limits<f32>::max();

TEST(LockMetric, ConeBeatsCylinderAndRangeAndDirectionReject) {
  const Vec3 o(0, 0, 0), d(0, 0, -1);
  // The definition's angle spans the whole cone, so an angle of 20 admits 10 degrees to each side,
  // and the metric takes the cosine of that half angle.
  const f32 cone = std::cos(10.0f * kDeg);  // "lock_angle" 20
  // Builds a point at the given distance from the origin, turned from the aim along -z towards +x.
  // 0 degrees lies on the aim and 180 directly behind.
  const auto at = [](f32 degrees, f32 distance) {
    return Vec3(std::sin(degrees * kDeg) * distance, 0, -std::cos(degrees * kDeg) * distance);
  };
  struct Case {
    Vec3 point;
    f32 cylinder;
    // Inside the cone the score is minus the cosine of the angle off the aim. Inside only the
    // cylinder it is one minus that cosine, so it is not below zero and loses to the cone. At 12
    // degrees a point 10 m away lies 2.08 m beside the aim, within a radius of 3; at 20 m it lies
    // 4.16 m beside it and is refused.
    f32 expected;
    const char* what;
  } cases[] = {
      {at(0, 10), 0, -1.0f, "on the aim"},
      {at(5, 10), 0, -std::cos(5 * kDeg), "inside the cone"},
      {at(12, 10), 3, 1.0f - std::cos(12 * kDeg), "outside the cone, inside the cylinder"},
      {at(12, 10), 0, kRejected, "outside the cone without a cylinder"},
      {at(12, 20), 3, kRejected, "outside the cylinder farther away"},
      {at(0, 101), 0, kRejected, "beyond the range"},
      {at(180, 10), 50, kRejected, "behind"},
      {o, 50, kRejected, "on the origin"},
  };
  for (const Case& c : cases) {
    const f32 m = DeployerLogic::LockMetric(o, d, c.point, cone, 100.0f, c.cylinder);
    if (c.expected == kRejected)
      EXPECT_EQ(m, kRejected) << c.what;
    else
      EXPECT_NEAR(m, c.expected, 1e-5f) << c.what;
  }
  // Every point in the cone scores before every point only in the cylinder.
  EXPECT_LT(DeployerLogic::LockMetric(o, d, at(9.9f, 10), cone, 100, 3), DeployerLogic::LockMetric(o, d, at(10.5f, 10), cone, 100, 3));
}

// The first deployer has every lock feature under test, with times the step counts below are
// chosen around. The second differs in placing two units, and has neither a cylinder nor a sight
// timeout.
const char* const kLockDefs = R"(
Def.LockTurret = { class = "Turret" }
Def.LockDeployer = { class = "DeployerSkill", deploy_def = "LockTurret", manual_lock = true, lock_angle = 20,
                     lock_cylinder_radius = 3, max_range = 100, reset_target_not_in_los = true,
                     lock_target_confirmation_duration = 1.5, lock_animation_time = 0.5, physics = { mass = 10 } }
Def.PairDeployer = { class = "DeployerSkill", deploy_def = "LockTurret", manual_lock = true, lock_angle = 20,
                     max_range = 100, deployment_size = 2, physics = { mass = 10 } }
)";

// Sets up a yard where group 1 owns the deployer and group 2 is its enemy. Tests build the module,
// its unit and its targets, then move time by hand.
class DeployerLockTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kLockDefs);
    StartYard();
    RelationshipTable* rel = RelationshipTable::Get();
    ASSERT_NE(rel, nullptr);
    rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  }
  void TearDown() override {
    // Walls still listed here are destroyed before the base fixture tears down. A test that
    // destroys a wall itself must also take it off the list, or it would be destroyed twice.
    for (RigidObject* o : m_bodies) o->Destroy();
    CarFixture::TearDown();
  }
  // The module 2 m behind the car's centre: with no player aim it aims along -z through the car.
  DeployerSkill* Deployer(const char* def) {
    m_car = MakeCar(Vec3(0, 1, 0), false, false);
    DeployerSkill* d = AsDeployerSkill(Make(def, At(Vec3(0, 1, 2)), nullptr));
    EXPECT_TRUE(m_car && d);
    // An EXPECT does not leave the function, so the null case has to return here before the
    // pointers are used; callers assert on the result.
    if (!m_car || !d) return nullptr;
    EXPECT_TRUE(m_car->AddPart(d));
    EXPECT_TRUE(m_car->SetRelationshipGroup(1));
    InitPhysics(m_car);
    return d;
  }
  // Makes a car of group 2, which SetUp declared hostile to group 1, and gives it an aggro target
  // component.
  EngineEntity* Enemy(const Vec3& at) {
    auto* e = static_cast<BaseEntity*>(Make("TestCar", At(at), nullptr));
    EXPECT_NE(e, nullptr);
    if (!e) return nullptr;
    EXPECT_TRUE(e->SetRelationshipGroup(2));
    EXPECT_NE(AggroTargetComponentType::GetOrAdd(e), nullptr);
    return e;
  }
  // Makes a box 12 m wide, 12 m high and 1 m thick, large enough to cover the line from the module
  // to a target behind it.
  RigidObject* Wall(const Vec3& at) {
    ShapeDesc d;
    d.m_kind = kShapeBox;
    d.m_halfExtents = Vec3(6, 6, 0.5f);
    d.m_material = Physics::DefaultMaterial();
    RigidObject* o = Physics::CreateRigidObjectFromDescs(GameLogic::LevelPhysics(), Pose{at, Quat::Identity()}, Vec3::One(),
                                                         &d, 1, 0, 1, 0.0f, 0.0f, 0.0f);
    EXPECT_NE(o, nullptr);
    if (o) m_bodies.push_back(o);
    return o;
  }
  // Advances the game clock first, so that Think sees the new time. Nothing else is ticked here,
  // and at the usual 0.02 s fifty calls make one second.
  static void Step(DeployerSkill& d, f64 dt) {
    g_FrameTimer.gameTime += dt;
    d.Think();
  }
  Car* m_car = nullptr;
  std::vector<RigidObject*> m_bodies;
};

TEST_F(DeployerLockTest, ThePressHeldThroughTheConfirmationLocksTheCandidate) {
  DeployerSkill* d = Deployer("LockDeployer");
  ASSERT_NE(d, nullptr);
  Transform place = Transform::Identity();
  place.position = Vec3(0, 0, -5);
  // Spawning directly skips the press and the search for a place, so the fire key is free to mean
  // only the lock.
  auto* turret = static_cast<Turret*>(d->logic.SpawnUnit(place));
  ASSERT_NE(turret, nullptr);
  ASSERT_TRUE(turret->IsA(Turret::s_class));
  ASSERT_TRUE(d->logic.HasSingleUnit());
  // This enemy is 10 m from the module and 12 degrees off its aim: outside the 10 degree half cone
  // but 2.08 m from the axis, inside the cylinder.
  EngineEntity* inCylinder = Enemy(Vec3(0, 1, 2) + Vec3(std::sin(12 * kDeg), 0, -std::cos(12 * kDeg)) * 10.0f);
  // Seen from the module this one is 32 m ahead and 0.5 m aside, about 0.9 degrees off the aim, so
  // it is well inside the cone although farther away.
  EngineEntity* inCone = Enemy(Vec3(0.5f, 1, -30));
  ASSERT_TRUE(inCylinder && inCone);
  Step(*d, 0.02);
  EXPECT_EQ(d->logic.GetLockCandidate(false), inCone) << "the cone beats the nearer cylinder";
  EXPECT_TRUE(d->CanLockTargets());

  // Released after one second: no lock.
  FireKey(*m_car, static_cast<i32>(WeaponGroupComponent::GetGroup(d)), true);
  for (int i = 0; i < 50; ++i) Step(*d, 0.02);
  // A confirmation end of zero means that none is running; any other value is the game time at
  // which the held press locks.
  EXPECT_NE(d->logic.lockConfirmationEnd, 0.0);
  FireKey(*m_car, static_cast<i32>(WeaponGroupComponent::GetGroup(d)), false);
  Step(*d, 0.02);
  Step(*d, 0.02);
  EXPECT_EQ(d->logic.lockConfirmationEnd, 0.0) << "the release cancels the confirmation";
  // Together with the first second this passes the original 1.5 s, so a confirmation that had
  // survived the release would have locked by now.
  for (int i = 0; i < 50; ++i) Step(*d, 0.02);
  EXPECT_EQ(turret->PriorityTarget(), nullptr);

  // Held for the full 1.5 s: the turret takes the candidate, the HUD waits for the lock animation.
  FireKey(*m_car, static_cast<i32>(WeaponGroupComponent::GetGroup(d)), true);
  for (int i = 0; i < 70; ++i) Step(*d, 0.02);
  EXPECT_EQ(turret->PriorityTarget(), nullptr) << "1.4 s held";
  // Six more steps bring the hold to 1.52 s, just past the confirmation time.
  for (int i = 0; i < 6; ++i) Step(*d, 0.02);
  EXPECT_EQ(turret->PriorityTarget(), inCone);
  EXPECT_FALSE(d->HasLockedTarget(true)) << "the lock animation runs";
  EXPECT_TRUE(d->HasLockedTarget(false));
  FireKey(*m_car, static_cast<i32>(WeaponGroupComponent::GetGroup(d)), false);
  // 0.6 s outlasts the 0.5 s animation, and the key is already up, so the lock must survive the
  // release.
  for (int i = 0; i < 30; ++i) Step(*d, 0.02);
  EXPECT_TRUE(d->HasLockedTarget(true));
}

TEST_F(DeployerLockTest, ATargetOutOfSightForASecondIsDropped) {
  DeployerSkill* d = Deployer("LockDeployer");
  ASSERT_NE(d, nullptr);
  Transform place = Transform::Identity();
  place.position = Vec3(0, 0, -5);
  auto* turret = static_cast<Turret*>(d->logic.SpawnUnit(place));
  ASSERT_NE(turret, nullptr);
  EngineEntity* target = Enemy(Vec3(0, 1, -30));
  ASSERT_NE(target, nullptr);
  // The target is set on the turret itself, which leaves out the candidate search and the
  // confirmation.
  turret->SetPriorityTarget(target);
  Step(*d, 0.02);
  EXPECT_EQ(d->logic.notInLosDeadline, 0.0);

  // Hidden behind a wall, back in sight before the second is over: kept, the deadline reset.
  RigidObject* wall = Wall(Vec3(0, 1, -15));
  // 0.7 s is long enough for the lost sight to be noticed but shorter than the timeout of one
  // second.
  for (int i = 0; i < 35; ++i) Step(*d, 0.02);
  EXPECT_NE(d->logic.notInLosDeadline, 0.0);
  wall->Destroy();
  // The wall is already gone, so TearDown must not find it in the list.
  m_bodies.clear();
  // This ends 1.3 s after the wall went up.
  for (int i = 0; i < 30; ++i) Step(*d, 0.02);
  EXPECT_EQ(d->logic.notInLosDeadline, 0.0);
  EXPECT_EQ(turret->PriorityTarget(), target);

  // Hidden for good: dropped once the second has passed.
  Wall(Vec3(0, 1, -15));
  bool dropped = false;
  f64 hiddenFor = 0.0;
  // The loop gives up after 3 s, so a target that is never dropped fails the test instead of
  // hanging it.
  for (int i = 0; i < 150 && !dropped; ++i) {
    Step(*d, 0.02);
    hiddenFor += 0.02;
    dropped = turret->PriorityTarget() == nullptr;
  }
  EXPECT_TRUE(dropped);
  EXPECT_GE(hiddenFor, 1.0) << "not before the timeout";
  EXPECT_LE(hiddenFor, 1.6) << "the timeout plus at most the sight cache's age";
}

// A bot car the module placed takes the lock as its AI's scripted enemy (installed at start-up); the
// drop clears it again.
TEST_F(DeployerLockTest, ABotCarUnitTakesTheLockAsItsScriptedEnemy) {
  DeployerSkill* d = Deployer("LockDeployer");
  ASSERT_NE(d, nullptr);
  Car* bot = MakeCar(Vec3(0, 1, -5), false, false);
  ASSERT_NE(bot, nullptr);
  ASSERT_TRUE(bot->SetRelationshipGroup(1));
  d->logic.lockConfirmationDuration = 0.0f;  // the press locks at once
  // The bot is registered as the unit by hand, since this deployer's own definition would place a
  // turret.
  d->logic.RegisterUnit(bot);
  ASSERT_TRUE(d->logic.HasSingleUnit());
  EngineEntity* enemy = Enemy(Vec3(0.5f, 1, -30));
  ASSERT_NE(enemy, nullptr);
  Step(*d, 0.02);
  ASSERT_EQ(d->logic.GetLockCandidate(false), enemy);
  // Clears the tally so that the counts below hold only this test's lock.
  ModuleEffects::Reset();
  EXPECT_TRUE(d->logic.CommitLock());
  EXPECT_EQ(bot->m_ai.scriptedEnemy, enemy->Handle());
  // The battle's tally takes the lock once; a second press on the same enemy changes nothing.
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::LocksCommitted), 1u);
  EXPECT_FALSE(d->logic.CommitLock());
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::LocksCommitted), 1u);
  EXPECT_EQ(d->logic.GetUnitTarget(), enemy);
  d->logic.ClearUnitTarget(*bot);
  EXPECT_EQ(bot->m_ai.scriptedEnemy, kNoEntityHandle);
  EXPECT_EQ(d->logic.GetUnitTarget(), nullptr);
}

TEST_F(DeployerLockTest, TwoUnitsAllowNoLock) {
  DeployerSkill* d = Deployer("PairDeployer");
  ASSERT_NE(d, nullptr);
  Transform place = Transform::Identity();
  place.position = Vec3(0, 0, -5);
  ASSERT_NE(d->logic.SpawnUnit(place), nullptr);
  place.position = Vec3(3, 0, -5);
  ASSERT_NE(d->logic.SpawnUnit(place), nullptr);
  // The enemy stands straight ahead at 32 m, inside both cone and range, so the number of units is
  // what leaves the candidate null.
  ASSERT_NE(Enemy(Vec3(0, 1, -30)), nullptr);
  Step(*d, 0.02);
  EXPECT_FALSE(d->logic.HasSingleUnit());
  EXPECT_EQ(d->logic.GetLockCandidate(false), nullptr);
  EXPECT_FALSE(d->logic.CanLockNow());
}

}  // namespace
}  // namespace Game_Modules_DeployerLock_test
