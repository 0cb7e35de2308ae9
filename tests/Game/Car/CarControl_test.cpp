// The driver's controls of a car: a received control state, the fire and headlight commands, the
// camera-relative queries, and the drive inputs the pre-step makes from the control state.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarAbility.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "GameShared/LeviathanSkillTable.h"

namespace Game_Car_CarControl_test {
namespace carcontrol_test {

using car_test::CarFixture;

struct FireLog {
  // 's' start, 'f' fire, 'F' fire with the flag, 'd' double tap
  std::vector<std::pair<EntityHandle, char>> calls;
};
FireLog* s_log = nullptr;

class CarControl : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    s_log = &m_log;
    CarWeapons().isFiringPart = [](const CarPart&) { return true; };
    CarWeapons().startFire = [](Car&, CarPart& p) { s_log->calls.push_back({p.Handle(), 's'}); };
    CarWeapons().fire = [](Car&, CarPart& p, bool flag) { s_log->calls.push_back({p.Handle(), flag ? 'F' : 'f'}); };
    CarWeapons().doubleTap = [](Car&, CarPart& p) { s_log->calls.push_back({p.Handle(), 'd'}); };
  }
  void TearDown() override {
    CarWeapons() = CarWeaponsService{};
    Gameplay().playerIsBot = m_savedBot;
    s_log = nullptr;
    CarFixture::TearDown();
  }
  // Parts 1..4 (the wheels) in weapon groups 0, 2, 2 and 5.
  Car* ArmedCar() {
    Car* car = MakeCar(Vec3(0, 0.3f, 0));
    const u32 groups[4] = {0, 2, 2, 5};
    for (u32 i = 0; i < 4; ++i) WeaponGroupComponentType::GetOrAdd(car->PartAt(i + 1))->SetGroup(groups[i]);
    return car;
  }
  u32 Count(char kind) const {
    u32 n = 0;
    for (const auto& c : m_log.calls) n += c.second == kind ? 1 : 0;
    return n;
  }
  bool Has(EntityHandle h, char kind) const {
    for (const auto& c : m_log.calls)
      if (c.first == h && c.second == kind) return true;
    return false;
  }
  FireLog m_log;
  bool (*m_savedBot)(i32) = Gameplay().playerIsBot;
};

TEST(CarControlState, PeerValuesAreBroughtIntoTheirRanges) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
  CarControlState s;
  s.axes[0] = nan;
  s.axes[1] = 5.0f;
  s.axes[2] = -inf;
  s.axes[3] = -0.5f;
  s.cameraYaw = 200.0f;
  s.driveCameraYaw = inf;
  s.thirdValue = 2.0f;
  s.pitch = -100.0f;
  s.aimOffset = Vec3(nan, 1.0f, 2.0f);
  EXPECT_FALSE(SanitizeControlState(s));
  EXPECT_EQ(s.axes[0], 0.0f);
  EXPECT_EQ(s.axes[1], 1.0f);
  EXPECT_EQ(s.axes[2], 0.0f);
  EXPECT_EQ(s.axes[3], -0.5f);
  EXPECT_EQ(s.cameraYaw, 180.0f);
  EXPECT_EQ(s.driveCameraYaw, 0.0f);
  EXPECT_EQ(s.thirdValue, 1.0f);
  EXPECT_EQ(s.pitch, -90.0f);
  EXPECT_EQ(s.aimOffset.x, 0.0f);
  EXPECT_EQ(s.aimOffset.z, 2.0f);
  // A record inside its ranges passes unchanged.
  CarControlState ok;
  ok.axes[0] = -1.0f;
  ok.cameraYaw = -180.0f;
  ok.pitch = 90.0f;
  EXPECT_TRUE(SanitizeControlState(ok));
  EXPECT_EQ(ok.axes[0], -1.0f);
  EXPECT_EQ(ok.pitch, 90.0f);
}

TEST_F(CarControl, AReceivedStateIsCopiedClampedOrDropped) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarControlState in;
  in.axes[0] = 3.0f;
  in.axes[1] = -0.25f;
  in.axes[3] = 0.5f;
  in.fireMask = 4;
  car->ApplyControlState(in, true);
  EXPECT_EQ(car->m_controlState.axes[0], 1.0f);
  EXPECT_EQ(car->m_controlState.axes[1], -0.25f);
  EXPECT_EQ(car->m_controlState.fireMask, 4);
  // Without movement the throttle, steer and strafe stay; the rest is taken.
  CarControlState next;
  next.axes[0] = -1.0f;
  next.axes[1] = 1.0f;
  next.axes[2] = 1.0f;
  next.axes[3] = -0.75f;
  car->ApplyControlState(next, false);
  EXPECT_EQ(car->m_controlState.axes[0], 1.0f);
  EXPECT_EQ(car->m_controlState.axes[1], -0.25f);
  EXPECT_EQ(car->m_controlState.axes[2], 0.0f);
  EXPECT_EQ(car->m_controlState.axes[3], -0.75f);
  // A blocked car in a repair state takes only the use flag.
  car->m_parkingBrakeForced = true;
  car->m_repairState = 1;
  CarControlState use;
  use.use = true;
  use.axes[0] = -1.0f;
  car->ApplyControlState(use, true);
  EXPECT_TRUE(car->m_controlState.use);
  EXPECT_EQ(car->m_controlState.axes[0], 1.0f);
  // A car without vehicle keeps what it holds.
  Car* bare = MakeCar(Vec3(10, 0.3f, 0), false, false);
  ASSERT_EQ(bare->Vehicle(), nullptr);
  bare->ApplyControlState(in, true);
  EXPECT_EQ(bare->m_controlState.axes[0], 0.0f);
}

TEST_F(CarControl, CameraSteeringAndCameraRelativeThrottle) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  // The car faces -z; the camera at yaw y looks along (sin y, 0, cos y), so 180 is straight ahead.
  struct Row {
    f32 yaw, steer;
  } rows[] = {{180.0f, 0.0f}, {160.0f, -0.5f}, {-160.0f, 0.5f}, {120.0f, -1.0f}, {179.5f, 0.0f}, {179.0f, -0.025f}};
  for (const Row& r : rows) EXPECT_NEAR(car->CameraSteer(r.yaw), r.steer, 2e-4f) << r.yaw;
  struct Throttle {
    f32 yaw, result;
  } throttles[] = {{180.0f, 0.6f}, {0.0f, -0.6f}, {90.0f, 0.6f}, {45.0f, -0.6f}, {50.0f, 0.6f}};
  for (const Throttle& t : throttles) EXPECT_EQ(car->CameraRelativeThrottle(t.yaw, 0.6f), t.result) << t.yaw;
}

TEST_F(CarControl, AimPointBrakingAndBlockedControls) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // An aim offset of exactly zero is no aim point, not the car's position.
  EXPECT_EQ(car->GetAimPoint(false).LengthSq(), 0.0f);
  car->m_controlState.aimOffset = Vec3(1, 2, 3);
  const Vec3 p = car->GetTransform().position;
  EXPECT_NEAR((car->GetAimPoint(false) - (p + Vec3(1, 2, 3))).Length(), 0.0f, 1e-5f);
  // An aim target that exists: its bounds centre plus the offset; once gone, the aim offset again.
  EngineEntity* target = Make("Decor", At(Vec3(20, 1, 0)), nullptr);
  target->m_localBoundsMin = Vec3(-1, 0, -1);
  target->m_localBoundsMax = Vec3(1, 2, 1);
  car->m_controlState.aimTarget = target->Handle();
  car->m_controlState.aimTargetOffset = Vec3(0, 0.5f, 0);
  EXPECT_NEAR((car->GetAimPoint(true) - Vec3(20, 2.5f, 0)).Length(), 0.0f, 1e-5f);
  target->Remove();
  EXPECT_NEAR((car->GetAimPoint(true) - (p + Vec3(1, 2, 3))).Length(), 0.0f, 1e-5f);

  // Braking: the handbrake, the brake hold, or a throttle against the drive.
  EXPECT_FALSE(car->IsBraking());
  car->m_controlState.flags[kControlHandbrake] = true;
  EXPECT_TRUE(car->IsBraking());
  car->m_controlState.flags[kControlHandbrake] = false;
  car->m_controlState.axes[0] = 1.0f;
  Frames(120, true);
  ASSERT_GT(car->GetDriveSpeed(), 1.0f);
  EXPECT_FALSE(car->IsBraking());
  car->m_controlState.axes[0] = -1.0f;
  EXPECT_TRUE(car->IsBraking());
  // The camera-relative throttle counts when the throttle axis is idle: a camera looking back reverses it.
  car->m_controlState.axes[0] = 0.0f;
  car->m_controlState.axes[4] = 1.0f;
  const Vec3 f = car->GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  const f32 aheadYaw = std::atan2(f.x, f.z) / 0.0174533f;
  car->m_controlState.driveCameraYaw = aheadYaw;
  EXPECT_FALSE(car->IsBraking());
  car->m_controlState.driveCameraYaw = aheadYaw > 0.0f ? aheadYaw - 180.0f : aheadYaw + 180.0f;
  EXPECT_TRUE(car->IsBraking());

  // Blocked controls, by repair state under the two repair switches.
  CVar* move = CVar::Find("Car.MoveOnRepair");
  ASSERT_NE(move, nullptr);
  struct Row {
    const char* moveOnRepair;
    i32 repair;
    bool blocked;
  } rows[] = {{"1", 2, false}, {"0", 0, false}, {"0", 1, false}, {"0", 2, true}, {"0", 3, true}, {"0", 4, false}};
  for (const Row& r : rows) {
    move->SetString(r.moveOnRepair);
    car->m_repairState = r.repair;
    EXPECT_EQ(car->IsControlBlocked(), r.blocked) << r.moveOnRepair << " " << r.repair;
  }
  move->SetString("1");
  car->m_repairState = 0;
  car->m_immobilised = true;
  EXPECT_TRUE(car->IsControlBlocked());
  car->m_controlState.fireMask = 1;
  EXPECT_FALSE(car->IsGroupFiring(0));  // a blocked car fires nothing
  car->m_immobilised = false;
  EXPECT_TRUE(car->IsGroupFiring(0));
  EXPECT_FALSE(car->IsGroupFiring(8));
}

TEST_F(CarControl, FiringAGroupAndFiringAll) {
  StartYard();
  Car* car = ArmedCar();
  ASSERT_NE(car, nullptr);
  const EntityHandle g0 = car->PartAt(1)->Handle(), g2a = car->PartAt(2)->Handle(), g2b = car->PartAt(3)->Handle(),
                     g5 = car->PartAt(4)->Handle();
  // A group outside 0..7 is refused.
  car->StartFireGroup(9);
  car->StartFireGroup(-1);
  EXPECT_EQ(car->m_controlState.fireMask, 0);
  EXPECT_TRUE(m_log.calls.empty());
  // Group 2 starts its two parts; the second step fires them with the flag.
  car->StartFireGroup(2);
  EXPECT_EQ(car->m_controlState.fireMask, 4);
  EXPECT_EQ(Count('s'), 2u);
  EXPECT_TRUE(Has(g2a, 's') && Has(g2b, 's'));
  car->FireGroupParts(2, true);
  EXPECT_TRUE(Has(g2a, 'F') && Has(g2b, 'F'));
  EXPECT_FALSE(Has(g0, 'F') || Has(g5, 'F'));
  // Without a human player a repeated command starts again; a player's repeated command does nothing.
  m_log.calls.clear();
  car->StartFireGroup(2);
  EXPECT_EQ(Count('s'), 2u);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
  m_log.calls.clear();
  car->StartFireGroup(2);
  EXPECT_TRUE(m_log.calls.empty());
  // A bot's car is no player's: it starts again.
  Gameplay().playerIsBot = [](i32 slot) { return slot == 3; };
  car->StartFireGroup(2);
  EXPECT_EQ(Count('s'), 2u);

  // Fire all skips the groups already firing; once fire all is set, only group 0 starts again.
  m_log.calls.clear();
  car->StartFireAll(true);
  EXPECT_TRUE(car->m_controlState.fireAll);
  EXPECT_TRUE(Has(g0, 's') && Has(g5, 's') && Has(g0, 'F') && Has(g5, 'F'));
  EXPECT_FALSE(Has(g2a, 's') || Has(g2b, 's'));
  m_log.calls.clear();
  car->StartFireAll(false);
  EXPECT_TRUE(Has(g0, 's'));
  EXPECT_EQ(Count('s'), 1u);
  EXPECT_EQ(Count('f') + Count('F'), 0u);
  // A blocked car fires nothing.
  m_log.calls.clear();
  car->m_controlState = CarControlState{};
  car->m_parkingBrakeForced = true;
  car->StartFireGroup(5);
  car->StartFireAll(true);
  EXPECT_TRUE(m_log.calls.empty());
  EXPECT_EQ(car->m_controlState.fireMask, 0);
}

// A double tap reaches the shown, live parts of its group only, and nothing of a car that cannot act.
TEST_F(CarControl, ADoubleTapRunsTheGroupsShownParts) {
  StartYard();
  Car* car = ArmedCar();
  ASSERT_NE(car, nullptr);
  const EntityHandle g0 = car->PartAt(1)->Handle(), g2a = car->PartAt(2)->Handle(), g2b = car->PartAt(3)->Handle();
  car->DoubleTapGroupParts(2);
  EXPECT_TRUE(Has(g2a, 'd') && Has(g2b, 'd'));
  EXPECT_EQ(Count('d'), 2u);
  EXPECT_FALSE(Has(g0, 'd'));
  EXPECT_EQ(Count('s') + Count('f') + Count('F'), 0u) << "a double tap fires nothing";
  // A hidden part sits it out; a group outside 0..7 reaches nobody.
  m_log.calls.clear();
  car->PartAt(3)->m_sceneFlags |= ENTITY_SCENE_HIDDEN;
  car->DoubleTapGroupParts(2);
  car->DoubleTapGroupParts(8);
  car->DoubleTapGroupParts(-1);
  EXPECT_TRUE(Has(g2a, 'd'));
  EXPECT_EQ(Count('d'), 1u);
  car->PartAt(3)->m_sceneFlags &= u8(~ENTITY_SCENE_HIDDEN);
  // A hidden car and a blocked car: nothing.
  m_log.calls.clear();
  car->m_sceneFlags |= ENTITY_SCENE_HIDDEN;
  car->DoubleTapGroupParts(2);
  car->m_sceneFlags &= u8(~ENTITY_SCENE_HIDDEN);
  car->m_immobilised = true;
  car->DoubleTapGroupParts(2);
  car->m_immobilised = false;
  EXPECT_TRUE(m_log.calls.empty());
}

TEST_F(CarControl, LeviathanFocusLockBehaviours) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* target = Make("Decor", At(Vec3(20, 1, 0)), nullptr);
  car->m_carClass = 1;
  car->m_leviathanControl = true;
  car->m_semiAutonomousMask = 1u << 3;
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 2));
  CVar* groups = CVar::Find("car_leviathanWeaponGroups");
  CVar* lock = CVar::Find("car_leviathanLockBehaviour");
  ASSERT_TRUE(groups && lock);
  groups->SetString("1");
  g_FrameTimer.gameTime = 100.0;
  struct Row {
    const char* behaviour;
    bool hasTarget, lockBefore;
    bool lockAfter, activeAfter;
    f64 end;
  } rows[] = {
      {"0", true, false, true, true, 101.25},  {"1", false, false, true, false, 0.0},
      {"2", true, false, true, false, 0.0},    {"2", true, true, true, true, 101.25},
      {"2", false, true, false, false, 0.0},   {"3", true, false, true, true, 101.25},
      {"3", false, true, false, false, 0.0},   {"7", true, false, true, true, 101.25},  // held to 3
  };
  for (const Row& r : rows) {
    lock->SetString(r.behaviour);
    car->m_focusTarget = r.hasTarget ? Game::MakeEntityReference(target) : Game::kNoEntityReference;
    car->m_focusLock = r.lockBefore;
    car->m_focusActive = false;
    car->m_focusEndTime = 0.0;
    car->m_controlState.fireMask = 0;
    car->StartFireGroup(3);
    EXPECT_EQ(car->m_focusLock, r.lockAfter) << r.behaviour << r.hasTarget << r.lockBefore;
    EXPECT_EQ(car->m_focusActive, r.activeAfter) << r.behaviour << r.hasTarget << r.lockBefore;
    EXPECT_DOUBLE_EQ(car->m_focusEndTime, r.end) << r.behaviour << r.hasTarget << r.lockBefore;
  }
  // Behaviour 3 toggles the lock on every command; a group outside the mask leaves it alone.
  lock->SetString("3");
  car->m_focusLock = false;
  for (bool expected : {true, false, true}) {
    car->m_controlState.fireMask = 0;
    car->StartFireGroup(3);
    EXPECT_EQ(car->m_focusLock, expected);
  }
  car->StartFireGroup(4);
  EXPECT_TRUE(car->m_focusLock);
  groups->SetString("0");
  lock->SetString("3");
}

// The game's leviathan spells: the group that fires casts each of its spells once; the slot cools down
// from the moment its spell entity is gone. A failed cast leaves its slot free, entries past the second
// are not read, and only a player's leviathan casts.
struct SpellLog {
  std::vector<std::string> casts;
  EntityHandle made = kNoEntityHandle;
};
SpellLog* s_spells = nullptr;

TEST_F(CarControl, LeviathanGroupSpellsCastOnceAndCoolDown) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* spellEntity = Make("Decor", At(Vec3(30, 1, 0)), nullptr);
  ASSERT_EQ(luaL_dostring(ScriptSystem::GetState(),
                          "KepGameData = { LeviathanSkills = {"
                          " { spell_def = 'Shock', weapon_group = 2, cooldown = 5 },"
                          " { spell_def = 'Missing', weapon_group = 2, cooldown = 1 },"
                          " { spell_def = 'Third', weapon_group = 6, cooldown = 1 } } }"),
            0);
  LeviathanSkillTable::Load(ScriptSystem::Get()->Globals());
  SpellLog log;
  log.made = spellEntity->Handle();
  s_spells = &log;
  CarSkills().castLeviathanSpell = [](Car&, u32 spell, EntityHandle* made) {
    const std::string name = NameTable::GetText(spell);
    s_spells->casts.push_back(name);
    *made = s_spells->made;
    return name != "Missing";
  };
  car->m_carClass = 1;
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 2));
  auto fire = [&](i32 group, f64 now) {
    g_FrameTimer.gameTime = now;
    log.casts.clear();
    car->FireGroupParts(group, false);
    return log.casts;
  };
  using Casts = std::vector<std::string>;
  EXPECT_EQ(fire(2, 10.0), (Casts{"Shock", "Missing"}));
  EXPECT_TRUE(car->m_leviathanSpells[0].used);
  EXPECT_FALSE(car->m_leviathanSpells[1].used);
  EXPECT_EQ(fire(2, 11.0), (Casts{"Missing"}));  // Shock still runs
  EXPECT_EQ(fire(6, 11.0), Casts{});
  car->RefreshLeviathanSpells();
  EXPECT_TRUE(car->m_leviathanSpells[0].used);
  spellEntity->Remove();
  g_FrameTimer.gameTime = 12.0;
  car->RefreshLeviathanSpells();
  EXPECT_FALSE(car->m_leviathanSpells[0].used);
  EXPECT_DOUBLE_EQ(car->m_leviathanSpells[0].readyTime, 17.0);
  EXPECT_EQ(fire(2, 16.9), (Casts{"Missing"}));
  EXPECT_EQ(fire(2, 17.0), (Casts{"Shock", "Missing"}));
  // No spells for a car that is no leviathan or has no player.
  car->m_leviathanSpells[0] = Car::LeviathanSpellSlot{};
  car->m_carClass = 0;
  EXPECT_EQ(fire(2, 20.0), Casts{});
  car->m_carClass = 1;
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, -1));
  EXPECT_EQ(fire(2, 20.0), Casts{});
  CarSkills().castLeviathanSpell = nullptr;
  s_spells = nullptr;
  LeviathanSkillTable::Clear();
}

TEST_F(CarControl, HeadlightsForcedAndLocked) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  car->ToggleHeadlights();
  EXPECT_TRUE(car->m_headlightsOn);
  car->ToggleHeadlights();
  EXPECT_FALSE(car->m_headlightsOn);
  car->ForceHeadlights(true, true);
  EXPECT_TRUE(car->m_headlightsOn && car->m_headlightsLocked);
  car->ToggleHeadlights();  // locked: nothing
  EXPECT_TRUE(car->m_headlightsOn);
  car->ForceHeadlights(false, false);
  EXPECT_FALSE(car->m_headlightsOn || car->m_headlightsLocked);
  // A car without network id marks nothing for replication.
  EXPECT_EQ(car->m_netDirty & 2u, 0u);
}

TEST_F(CarControl, ThePreStepMakesTheDriveInputsFromTheControlState) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // Heading hold on the direct path: the camera ahead and 20 degrees off gives full throttle and half lock.
  car->m_controlState.axes[4] = 1.0f;
  car->m_controlState.cameraYaw = 160.0f;
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_EQ(car->m_controls.throttle, 1.0f);
  EXPECT_NEAR(car->m_controls.steering, -0.5f, 2e-4f);
  EXPECT_NEAR(car->m_headingAngle, -0.349066f, 1e-4f);
  // A camera looking back reverses it; a heading error under 1/64 of full lock steers nothing.
  car->m_controlState.cameraYaw = 0.0f;
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_EQ(car->m_controls.throttle, -1.0f);
  car->m_controlState.cameraYaw = 179.5f;
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_EQ(car->m_controls.steering, 0.0f);
  // The throttle axis wins over heading hold.
  car->m_controlState.axes[0] = 0.5f;
  car->m_controlState.axes[1] = 0.25f;
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_EQ(car->m_controls.throttle, 0.5f);
  EXPECT_EQ(car->m_controls.steering, 0.25f);
  // A blocked car gets no drive input at all, heading hold included.
  car->m_controlState.axes[0] = 0.0f;
  for (bool* flag : {&car->m_parkingBrakeForced, &car->m_immobilised, &car->m_frozen, &car->m_controlHold}) {
    *flag = true;
    car->PrePhysicsUpdate(1.0 / 60.0);
    EXPECT_EQ(car->m_controls.throttle, 0.0f);
    EXPECT_EQ(car->m_controls.steering, 0.0f);
    *flag = false;
  }

  // The drive modifiers: scaling m is 1 + m, or 1 / (1 - m) below 0; reverse at least 0.3 on wheels.
  struct Row {
    f32 perkMax, auraMax, perkReverse, reverse, reverseMod, perkPower;
    f32 speed, reverseRatio, power;
  } rows[] = {
      {0, 0, 0, 0, 0, 0, 1.0f, 0.3f, 1.0f},
      {0.25f, 0.25f, 0, 0.6f, -1.0f, 1.0f, 1.5f, 0.3f, 2.0f},
      {-1.0f, 0, 0.5f, 0, 0.5f, -3.0f, 0.5f, 0.75f, 0.25f},
  };
  for (const Row& r : rows) {
    car->m_driveModifierInputs = Car::DriveModifierInputs{};
    car->m_driveModifierInputs.perkMaxSpeed = r.perkMax;
    car->m_driveModifierInputs.auraMaxSpeed = r.auraMax;
    car->m_driveModifierInputs.perkReverseSpeed = r.perkReverse;
    car->m_driveModifierInputs.reverseSpeed = r.reverse;
    car->m_driveModifierInputs.perkReverseSpeedMod = r.reverseMod;
    car->m_driveModifierInputs.perkEnginePower = r.perkPower;
    const DriveModifiers m = car->ComputeDriveModifiers();
    EXPECT_FLOAT_EQ(m.speedMultiplier, r.speed);
    EXPECT_FLOAT_EQ(m.reverseSpeedRatio, r.reverseRatio);
    EXPECT_FLOAT_EQ(m.powerMultiplier, r.power);
  }
}

// A car without physics skills drives on the solver's plain skill factors, whatever a skill it lost
// left there; a car with skills keeps what its skills hand over.
TEST_F(CarControl, ThePreStepClearsTheSkillFactorsOfACarWithoutSkills) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_TRUE(car && car->Vehicle());
  const auto saved = CarNetBlocks().hasPhysicsSkills;
  static bool s_skills = false;
  CarNetBlocks().hasPhysicsSkills = [](const Car&) { return s_skills; };
  const SkillDriveFactors left{0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.1f, 1.2f, true};
  for (bool skills : {true, false}) {
    s_skills = skills;
    car->Vehicle()->skillDrive = left;
    car->PrePhysicsUpdate(1.0 / 60.0);
    const SkillDriveFactors& d = car->Vehicle()->skillDrive;
    const SkillDriveFactors& want = skills ? left : SkillDriveFactors{};
    EXPECT_EQ(d.engineSpeedLimit, want.engineSpeedLimit) << skills;
    EXPECT_EQ(d.legsEngineSpeed, want.legsEngineSpeed) << skills;
    EXPECT_EQ(d.steeringEngineSpeed, want.steeringEngineSpeed) << skills;
    EXPECT_EQ(d.suspension, want.suspension) << skills;
    EXPECT_EQ(d.legsLinearConstraint, want.legsLinearConstraint) << skills;
    EXPECT_EQ(d.legsAngularConstraint, want.legsAngularConstraint) << skills;
    EXPECT_EQ(d.enginePower, want.enginePower) << skills;
    EXPECT_EQ(d.forcedForward, want.forcedForward) << skills;
  }
  CarNetBlocks().hasPhysicsSkills = saved;
}

TEST_F(CarControl, HeldVelocityAndImmobilisedDecay) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  Frames(20, true);
  g_FrameTimer.gameTime = 50.0;
  // A held velocity is set every step until its end, then forgotten; one that is not finite is refused.
  EXPECT_FALSE(car->SetContinuousVelocity(Vec3(std::numeric_limits<f32>::quiet_NaN(), 0, 0), 1.0f));
  ASSERT_TRUE(car->SetContinuousVelocity(Vec3(0, 0, -5), 0.5f));
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_NEAR(car->GetLinearVelocity().z, -5.0f, 1e-4f);
  g_FrameTimer.gameTime = 50.5;
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_EQ(car->m_heldVelocity.LengthSq(), 0.0f);
  // A negative duration holds nothing past now.
  ASSERT_TRUE(car->SetContinuousVelocity(Vec3(0, 0, -5), -2.0f));
  EXPECT_DOUBLE_EQ(car->m_heldVelocityEnd, 50.5);

  // Immobilised: the velocity of the first step fades to 0 over one second.
  car->m_heldVelocity = Vec3();
  car->SetLinearVelocity(Vec3(4, 0, 0));
  car->m_immobilised = true;
  g_FrameTimer.gameTime = 60.0;
  car->PrePhysicsUpdate(1.0 / 60.0);  // remembers (4, 0, 0) until 61
  g_FrameTimer.gameTime = 60.5;
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_NEAR(car->GetLinearVelocity().x, 2.0f, 1e-4f);
  g_FrameTimer.gameTime = 61.0;
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_NEAR(car->GetLinearVelocity().LengthSq(), 0.0f, 1e-8f);
  EXPECT_FALSE(car->m_decayActive);
}

TEST_F(CarControl, SmallQueriesAndSetters) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  EXPECT_FLOAT_EQ(car->GetThresholdSpeedFixedSpread(false), 60.0f / 3.6f);
  car->m_thresholdSpeedModifier = -1.0f;
  car->m_heroThresholdSpeedModifier = 2.0f;
  EXPECT_FLOAT_EQ(car->GetThresholdSpeedMul(false), 0.5f);
  EXPECT_FLOAT_EQ(car->GetThresholdSpeedMul(true), 2.0f);
  EXPECT_FLOAT_EQ(car->GetThresholdSpeedHeatInc(true), 80.0f * 2.0f / 3.6f);
  car->SetHealthScale(0.0f);
  EXPECT_FLOAT_EQ(car->m_healthScale, 0.0001f);
  // The parking brake puts the controls back to rest and drops a pending suicide; the aim stays.
  car->m_controlState.axes[0] = 1.0f;
  car->m_controlState.fireMask = 7;
  car->m_controlState.aimOffset = Vec3(0, 0, -9);
  car->m_suicidePending = true;
  car->ForceParkingBrake(true);
  EXPECT_EQ(car->m_controlState.axes[0], 0.0f);
  EXPECT_EQ(car->m_controlState.fireMask, 0);
  EXPECT_EQ(car->m_controlState.aimOffset.z, -9.0f);
  EXPECT_FALSE(car->m_suicidePending);
  EXPECT_TRUE(car->IsControlBlocked());
  // The firing direction: forward, or the right axis, or the left.
  const Vec3 rows[3] = {Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(-1, 0, 0)};
  for (u8 facing = 0; facing < 3; ++facing) {
    car->m_weaponsFacing = facing;
    EXPECT_NEAR((car->GetFiringDirection() - rows[facing]).Length(), 0.0f, 1e-5f) << int(facing);
  }
}

}  // namespace carcontrol_test
}  // namespace Game_Car_CarControl_test
