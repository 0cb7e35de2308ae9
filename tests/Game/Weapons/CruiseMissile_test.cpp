// The cruise missile: the fire button's restricted time and phase 2 on fire, height keeping over the
// floor (rise and sink at the correction speed, no further dive past 20 degrees), the steering's
// fixed-step follow, the automatic steer's side, and the record with its 4-bit weapon group.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Core/ClassRegistry/ClassRoom.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Weapons/CruiseMissile.h"

namespace Game_Weapons_CruiseMissile_test {
namespace {

const char* const kMissileDefs = R"(
Def.Cruise = { class = "CruiseMissile", fire_restricted_time = 2, dodge_distance = 3, dodge_lin_velocity = 2 }
Def.CruiseP2 = { class = "CruiseMissile", phase2_on_fire = true, phase2_speed = 70 }
Def.CruiseCam = { class = "CruiseMissile", following_camera = true }
Def.CamGun = { class = "Weapon", innate_ai = true }
Def.DriverGun = { class = "Weapon" }
Def.Homing = { class = "HomingMissile" }
Def.CruiseCopy = { class = "CruiseMissile", dodge_lin_velocity = 0 }
Def.CruiseDriven = { class = "CruiseMissile", following_camera = true, fire_restricted_time = 1,
                     phase2_return_control = true, phase2_on_fire = true }
Def.CruiseBadDelay = { class = "CruiseMissile", fire_restricted_time = 1, effects_delay = 3 }
)";

// The server copy's record read by the client copy, on the server's clock.
bool RoundTrip(CruiseMissile& server, CruiseMissile& client) {
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  SnapshotContext context;
  context.clientSlot = 32;
  server.WriteNetState(context, w);
  BitStream in(out.data, out.BytesUsed()), copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  SnapshotContext read;
  read.serverTime = g_FrameTimer.gameTime;
  return client.ReadNetState(read, r);
}

class CruiseTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kMissileDefs);
    StartYard();
    g_FrameTimer.gameTime = 10.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  CruiseMissile* Missile(const char* def, const Vec3& at) {
    CruiseMissile* m = AsCruiseMissile(Make(def, At(at), nullptr));
    EXPECT_NE(m, nullptr);
    return m;
  }
};

TEST_F(CruiseTest, FireButtonWaitsForTheRestrictedTime) {
  CruiseMissile* m = Missile("Cruise", Vec3(0, 3, 0));
  ASSERT_NE(m, nullptr);
  g_FrameTimer.gameTime = 11.5;
  m->detonateRequest = true;
  m->HandleDetonateRequest();
  EXPECT_FALSE(m->IsDetonated()) << "at 1.5 s the press is dropped";
  EXPECT_FALSE(m->detonateRequest);
  g_FrameTimer.gameTime = 12.5;
  m->detonateRequest = true;
  m->HandleDetonateRequest();
  EXPECT_TRUE(m->IsDetonated()) << "at 2.5 s it detonates";
}

TEST_F(CruiseTest, FirstPressStartsAPendingPhaseTwo) {
  CruiseMissile* m = Missile("CruiseP2", Vec3(0, 3, 0));
  ASSERT_NE(m, nullptr);
  m->phase2Pending = true;
  m->phase2StartTime = 100.0;
  m->detonateRequest = true;
  m->HandleDetonateRequest();
  EXPECT_FALSE(m->IsDetonated());
  EXPECT_EQ(m->phase2StartTime, 0.0) << "phase 2 begins next frame";
  m->StartPhase2();
  EXPECT_TRUE(m->phase2Started);
  EXPECT_EQ(m->params.projectile_speed, 70.0f);
  m->detonateRequest = true;
  m->HandleDetonateRequest();
  EXPECT_TRUE(m->IsDetonated()) << "a later press detonates";
}

TEST_F(CruiseTest, EffectsDelayAboveTheRestrictedTimeIsLowered) {
  CruiseMissile* m = Missile("CruiseBadDelay", Vec3(0, 3, 0));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->effectsStartTime, m->fireRestrictedUntil);
  EXPECT_EQ(m->fireRestrictedUntil, 11.0);
}

TEST_F(CruiseTest, HeightKeepingRisesAndSinksAtTheCorrectionSpeed) {
  CruiseMissile* m = Missile("Cruise", Vec3(0, 1, 0));
  ASSERT_NE(m, nullptr);
  m->params.projectile_speed = 0.0f;  // no travel: only the height correction moves it
  const f32 h = CruiseMissile::kStep;
  Transform low = m->GetTransform();
  low.position = Vec3(0, 1.0f, 0);
  const Transform up = m->StepAlongGround(low, h);
  EXPECT_NEAR(up.position.y - low.position.y, 2.0f * h, 1e-5f) << "lower than the dodge distance: rises";
  EXPECT_GT(up.rotation.Rotate(Vec3(0, 0, -1)).y, 0.0f) << "and pitches up";
  Transform high = low;
  high.position = Vec3(0, 20.0f, 0);  // no ground within twice the distance
  const Transform down = m->StepAlongGround(high, h);
  EXPECT_NEAR(down.position.y - high.position.y, -2.0f * h, 1e-5f);
  EXPECT_LT(down.rotation.Rotate(Vec3(0, 0, -1)).y, 0.0f) << "and pitches down";
  // Already diving 30 degrees: no further pitch down, but it still sinks.
  Transform diving = high;
  diving.rotation = Quat::FromAxisAngle(Vec3(1, 0, 0), -0.5235988f);
  const Transform d2 = m->StepAlongGround(diving, h);
  EXPECT_NEAR(Dot(d2.rotation.Rotate(Vec3(0, 0, -1)), diving.rotation.Rotate(Vec3(0, 0, -1))), 1.0f, 1e-6f);
  EXPECT_NEAR(d2.position.y - diving.position.y, -2.0f * h, 1e-5f);
}

TEST_F(CruiseTest, SteerFollowsItsTargetAtFourPerSecond) {
  CruiseMissile* m = Missile("Cruise", Vec3(0, 30, 0));
  ASSERT_NE(m, nullptr);
  m->params.projectile_speed = 0.0f;
  m->steerTarget = 1.0f;
  m->GetNextTransform(0.08f);  // 9 steps of 1/120 s
  EXPECT_NEAR(m->steer, 9.0f / 30.0f, 1e-4f);
  m->GetNextTransform(1.0f);  // a long frame: at most 12 steps
  EXPECT_NEAR(m->steer, 21.0f / 30.0f, 1e-4f);
}

TEST_F(CruiseTest, AutoSteerTurnsTowardTheEnemysSide) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* enemy = MakeCar(Vec3(-40, 0.3f, -40), false, false);
  ASSERT_TRUE(car && enemy);
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  ASSERT_TRUE(car->SetRelationshipGroup(1) && enemy->SetRelationshipGroup(2));
  AggroTargetComponentType::GetOrAdd(enemy);
  CruiseMissile* m = Missile("Cruise", Vec3(0, 3, 0));
  ASSERT_NE(m, nullptr);
  m->owner = Game::MakeEntityReference(car);
  m->params.projectile_speed = 20.0f;
  m->yawRate = 2.0f;  // a 10 m turning radius
  // Forward is (0, 0, -1): the enemy ahead on the left steers counter-clockwise (+1).
  EXPECT_EQ(m->AutoSteerTarget(), 1.0f);
  enemy->SetTransform(At(Vec3(40, 0.3f, -40)));
  EXPECT_EQ(m->AutoSteerTarget(), -1.0f);
  enemy->SetRelationshipGroup(1);
  EXPECT_EQ(m->AutoSteerTarget(), 0.0f) << "no enemy: no steer";
}

TEST_F(CruiseTest, CameraMissileTakesItsWeaponsGroupAndAnAiSteersItself) {
  EngineEntity* gun = Make("CamGun", At(Vec3(0, 2, 0)), nullptr);
  CruiseMissile* m = Missile("CruiseCam", Vec3(0, 3, 0));
  ASSERT_TRUE(gun && m);
  WeaponGroupComponentType::GetOrAdd(gun)->SetGroup(6);
  ShotModifiers shot;
  shot.weaponHandle = gun->Handle();
  ProjectileParams launcher;
  m->Launch(launcher, shot, false, 1);
  EXPECT_EQ(m->weaponGroup, 6);
  EXPECT_TRUE(m->autoSteer) << "the weapon's own AI fired it";
  EXPECT_EQ(m->yawRate, launcher.projectile_speed / launcher.projectile_rot_radius);
}

// The driver's road through the running game: the launch makes the missile the car's controlled
// projectile, the car's steering reaches it, a fresh press of its group (not the press that fired it)
// starts its pending second phase and then detonates it, and that phase hands the control back.
TEST_F(CruiseTest, DriverSteersPressesAndGetsTheControlBack) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  EngineEntity* gun = Make("DriverGun", At(Vec3(0, 2, 0)), nullptr);
  CruiseMissile* m = Missile("CruiseDriven", Vec3(0, 3, 0));
  ASSERT_TRUE(car && gun && m);
  ASSERT_TRUE(car->m_vehicle) << "a car without its vehicle never fires a group";
  WeaponGroupComponentType::GetOrAdd(gun)->SetGroup(2);
  m->SetOwner(car->Handle());
  car->m_controlState.fireMask = 1u << 2;  // the press that launched it is still held
  ShotModifiers shot;
  shot.weaponHandle = gun->Handle();
  ProjectileParams launcher;
  launcher.projectile_phase2_time = 50.0f;
  m->Launch(launcher, shot, false, 1);
  EXPECT_FALSE(m->autoSteer);
  EXPECT_EQ(car->GetControlledEntity(), m) << "the car's player now steers it";
  car->m_controlState.axes[1] = -0.5f;
  m->UpdateSteerTarget();
  EXPECT_EQ(m->steerTarget, -0.5f);

  g_FrameTimer.gameTime = 12.0;  // past the restricted second
  m->ReadGroupFirePress();
  EXPECT_FALSE(m->detonateRequest) << "the launching press is not a new one";
  car->m_controlState.fireMask = 0;
  m->ReadGroupFirePress();
  car->m_controlState.fireMask = 1u << 2;
  m->ReadGroupFirePress();
  m->HandleDetonateRequest();
  EXPECT_FALSE(m->IsDetonated()) << "the first press starts the pending phase 2";
  EXPECT_EQ(m->phase2StartTime, 0.0);
  ASSERT_TRUE(CarBehaviour().returnsControl);
  EXPECT_FALSE(CarBehaviour().returnsControl(*m));
  m->StartPhase2();
  EXPECT_TRUE(CarBehaviour().returnsControl(*m)) << "phase 2 hands the control back";
  car->m_controlState.fireMask = 0;
  m->ReadGroupFirePress();
  car->m_controlState.fireMask = 1u << 3;  // another group: not this missile's
  m->ReadGroupFirePress();
  EXPECT_FALSE(m->detonateRequest);
  car->m_controlState.fireMask = 1u << 2;
  m->ReadGroupFirePress();
  m->HandleDetonateRequest();
  EXPECT_TRUE(m->IsDetonated());
}

// The driver's steering reaches the missile's model: its steering pose follows the steering at 4 per
// second.
TEST_F(CruiseTest, TheModelSteersWithTheDriver) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  EngineEntity* gun = Make("DriverGun", At(Vec3(0, 2, 0)), nullptr);
  CruiseMissile* m = Missile("CruiseCam", Vec3(0, 30, 0));
  ASSERT_TRUE(car && gun && m);
  m->SetOwner(car->Handle());
  ShotModifiers shot;
  shot.weaponHandle = gun->Handle();
  ProjectileParams launcher;
  m->Launch(launcher, shot, false, 1);
  ASSERT_EQ(car->GetControlledEntity(), m);
  m->params.projectile_speed = 0.0f;
  car->m_controlState.axes[1] = -0.5f;
  static const u32 kSteer = NameTable::Intern("WheelSteer");
  g_FrameTimer.gameDelta = 0.1f;
  m->Think();
  ASSERT_FALSE(m->IsRemoved());
  EXPECT_NEAR(m->GetPoseParameter(kSteer), -0.4f, 1e-5f);
  m->Think();
  EXPECT_NEAR(m->GetPoseParameter(kSteer), -0.5f, 1e-5f);
  g_FrameTimer.gameDelta = 0.0f;
}

// The car's missile alarm asks the homing missiles' registry at start-up's hook.
TEST_F(CruiseTest, MissileAlarmHearsAMissileHomingOnThePart) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(CarPresentation().lockedMissileDistance);
  f32 distance = 0.0f;
  EXPECT_FALSE(CarPresentation().lockedMissileDistance(*car, &distance));
  HomingMissile* missile = AsHomingMissile(Make("Homing", At(Vec3(0, 0.3f, -30)), nullptr));
  ASSERT_NE(missile, nullptr);
  missile->SetTarget(car->PartAt(0));
  ASSERT_EQ(missile->Target(), car->PartAt(0));
  ASSERT_TRUE(CarPresentation().lockedMissileDistance(*car, &distance));
  EXPECT_NEAR(distance, 30.0f, 0.01f);
}

// A client copy eases a small error of the server's state in over its steps and snaps a large one.
TEST_F(CruiseTest, ClientCopyEasesSmallErrorsAndSnapsLargeOnes) {
  CruiseMissile* server = Missile("CruiseCopy", Vec3(0, 30, 0));
  CruiseMissile* client = Missile("CruiseCopy", Vec3(0, 0, 0));
  ASSERT_TRUE(server && client);
  client->m_stateFlags |= ENTITY_REPLICA;
  server->params.projectile_speed = 0.0f;  // no travel: only the correction moves the copy sideways
  auto send = [&](const Vec3& at) {
    Transform t = server->GetTransform();
    t.position = at;
    server->SetTransform(t);
    server->ResetSimulationStates();
    ASSERT_TRUE(RoundTrip(*server, *client));
  };
  send(Vec3(0, 30, 0));
  EXPECT_NEAR(client->currentState.position.x, 0.0f, 0.01f) << "the first state places it";
  send(Vec3(0.5f, 30, 0));
  EXPECT_NEAR(client->currentState.position.x, 0.0f, 0.01f) << "a small error is not snapped";
  client->GetNextTransform(1.0f / 60.0f);
  const f32 x = client->currentState.position.x;
  EXPECT_GT(x, 0.01f) << "the steps take it in";
  EXPECT_LT(x, 0.49f) << "over time, not at once";
  send(Vec3(80.0f, 30, 0));
  EXPECT_NEAR(client->currentState.position.x, 80.0f, 0.05f) << "a large error snaps";
}

TEST_F(CruiseTest, RecordCarriesTheWeaponGroupAndRefusesNonFiniteSpeeds) {
  CruiseMissile* server = Missile("Cruise", Vec3(0, 3, 0));
  CruiseMissile* client = Missile("Cruise", Vec3(0, 0, 0));
  ASSERT_TRUE(server && client);
  server->ResetSimulationStates();
  server->weaponGroup = 7;
  server->yawRate = 1.25f;
  ASSERT_TRUE(RoundTrip(*server, *client));
  SnapshotContext read;
  read.serverTime = g_FrameTimer.gameTime;
  EXPECT_EQ(client->weaponGroup, 7);
  EXPECT_EQ(client->yawRate, 1.25f);
  EXPECT_NEAR(client->currentState.position.y, 3.0f, 0.01f);

  // A non-finite rate, or a finite but absurd speed that would overflow the fixed steps: refused.
  struct Bad {
    f32 speed, rate;
  };
  for (const Bad& b : {Bad{20.0f, std::numeric_limits<f32>::infinity()}, Bad{1e30f, 2.0f}}) {
    BitStream bad, copy3;
    BitStreamDelta wb(nullptr, &copy3, &bad, nullptr);
    wb.WriteDelta64(ShortVec3::Pack(Vec3(1, 2, 3)));
    wb.WriteUInt32(PackQuaternion32(Quat()));
    wb.WriteFloat(b.speed);
    wb.WriteFloat(b.rate);
    for (int i = 0; i < 5; ++i) wb.WriteUInt32(0);
    BitStream in2(bad.data, bad.BytesUsed()), copy4;
    BitStreamDelta rb(nullptr, &copy4, nullptr, &in2);
    EXPECT_FALSE(client->ReadNetState(read, rb)) << b.speed;
    EXPECT_EQ(client->yawRate, 1.25f) << "nothing of the refused record applied";
  }
}

// A launcher's shells in flight are given class room at its build, as every other shot's: a missile's
// block then comes from what the class keeps, and one freed serves the next missile, not the heap.
TEST(CruiseMissileRoom, MissilesComeFromTheClassRoom) {
  ClassDescriptor& cd = CruiseMissile::s_class;
  Rtti::KeepRoom(cd, Rtti::RoomMade(cd) + 2);
  ASSERT_GE(Rtti::RoomMade(cd), 2u);
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (int i = 0; i < 4; ++i) {
    void* a = cd.allocator->Allocate(cd.objectSize, cd.alignment);
    void* b = cd.allocator->Allocate(cd.objectSize, cd.alignment);
    cd.allocator->Free(b, cd.objectSize, cd.alignment);
    cd.allocator->Free(a, cd.objectSize, cd.alignment);
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
}
}  // namespace
}  // namespace Game_Weapons_CruiseMissile_test
