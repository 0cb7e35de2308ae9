// Moving a car at once and the readings it keeps after each physics step.
#include <cmath>
#include <limits>

#include "CarTestSupport.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Core/Console/CVar.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Car_CarMotion_test {
namespace carmotion_test {

using car_test::CarFixture;

struct Sent {
  u32 count = 0, number = 99, bits = 0;
  Transform transform;
  bool readable = false;
};
Sent* s_sent = nullptr;

class CarMotion : public CarFixture {
 protected:
  void TearDown() override {
    Gameplay().sendEntityNotification = m_savedSend;
    s_sent = nullptr;
    CarFixture::TearDown();
  }
  void RecordNotifications() {
    m_savedSend = Gameplay().sendEntityNotification;
    s_sent = &m_sent;
    Gameplay().sendEntityNotification = [](EngineEntity*, u32 number, const BitStream* payload) {
      ++s_sent->count;
      s_sent->number = number;
      if (payload) {
        BitStream copy;
        copy.AppendRange(*payload, 0, payload->bitsUsed);
        s_sent->bits = copy.bitsUsed;
        static CarNotificationEvent e;
        s_sent->readable = ReadCarNotification(kCarNoteTeleport, copy, e);
        s_sent->transform = e.transform;
      }
      return true;
    };
  }
  Sent m_sent;
  bool (*m_savedSend)(EngineEntity*, u32, const BitStream*) = nullptr;
};

TEST_F(CarMotion, DropToGroundFacesTheDirectionStopsTheBodyAndTellsTheClients) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  RecordNotifications();
  car->SetLinearVelocity(Vec3(3, 0, 0));
  car->SetAngularVelocity(Vec3(0, 1, 0));
  // No network id: the car moves locally only.
  ASSERT_TRUE(car->DropToGround(Vec3(5, 0.3f, 5), Vec3(1, 0, 0)));
  EXPECT_EQ(m_sent.count, 0u);
  const Vec3 forward = car->GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  EXPECT_NEAR((forward - Vec3(1, 0, 0)).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR((car->GetTransform().position - Vec3(5, 0.3f, 5)).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR(car->GetLinearVelocity().LengthSq(), 0.0f, 1e-8f);
  EXPECT_NEAR(car->GetAngularVelocity().LengthSq(), 0.0f, 1e-8f);
  // With a network id the server sends notification 0 with the 192-bit transform; a facing that is
  // not of unit length is normalised.
  car->m_networkId = 7;
  ASSERT_TRUE(car->DropToGround(Vec3(-5, 0.3f, 2), Vec3(0, 0, 3)));
  EXPECT_EQ(m_sent.count, 1u);
  EXPECT_EQ(m_sent.number, static_cast<u32>(kCarNoteTeleport));
  EXPECT_EQ(m_sent.bits, 192u);
  ASSERT_TRUE(m_sent.readable);
  EXPECT_NEAR((m_sent.transform.position - Vec3(-5, 0.3f, 2)).Length(), 0.0f, 0.01f);
  EXPECT_NEAR((m_sent.transform.rotation.Rotate(Vec3(0, 0, -1)) - Vec3(0, 0, 1)).Length(), 0.0f, 0.01f);
  // Refused: no length, or a place that is not finite; the car stays where it was.
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  EXPECT_FALSE(car->DropToGround(Vec3(1, 1, 1), Vec3(0, 0, 0)));
  EXPECT_FALSE(car->DropToGround(Vec3(nan, 1, 1), Vec3(1, 0, 0)));
  EXPECT_FALSE(car->DropToGround(Vec3(1, 1, 1), Vec3(nan, 0, 0)));
  EXPECT_EQ(m_sent.count, 1u);
  EXPECT_NEAR((car->GetTransform().position - Vec3(-5, 0.3f, 2)).Length(), 0.0f, 1e-4f);
  car->m_networkId = kNoNetworkId;
}

TEST_F(CarMotion, TheOwnViewedCarsCameraJumpsAlong) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  static Car* s_car = nullptr;
  static u32 s_jumps = 0;
  s_car = car;
  s_jumps = 0;
  const GameplayHooks saved = Gameplay();
  CarThink().cameraJump = [](Car& c) { s_jumps += &c == s_car; };
  // Nobody's car: no jump.
  ASSERT_TRUE(car->DropToGround(Vec3(1, 0.3f, 1), Vec3(1, 0, 0)));
  EXPECT_EQ(s_jumps, 0u);
  Gameplay().localPlayerSlot = [] { return 2; };
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 2 ? s_car : nullptr; };
  CarPhysOptimization().observedSlot = [] { return 2; };  // the client views its own player
  ASSERT_TRUE(car->DropToGround(Vec3(2, 0.3f, 1), Vec3(1, 0, 0)));
  EXPECT_EQ(s_jumps, 1u);
  // While spectating someone else the own car's teleport moves no camera.
  CarPhysOptimization().observedSlot = [] { return 5; };
  ASSERT_TRUE(car->DropToGround(Vec3(3, 0.3f, 1), Vec3(1, 0, 0)));
  EXPECT_EQ(s_jumps, 1u);
  CarPhysOptimization().observedSlot = nullptr;
  CarThink().cameraJump = nullptr;
  Gameplay() = saved;
}

TEST_F(CarMotion, PostStepReadings) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // The acceleration from the velocity captured before the step; its smoothing factor is 2 dt, at most 1
  // (so a step of half a second or more replaces the smoothed value).
  struct Row {
    f32 dt, before, after, accel, smoothed;
  } rows[] = {{0.1f, 0.0f, 2.0f, 20.0f, 4.0f}, {0.25f, 0.0f, 2.0f, 8.0f, 4.0f}, {0.5f, 0.0f, 1.0f, 2.0f, 2.0f}};
  for (const Row& r : rows) {
    car->m_smoothedAcceleration = Vec3();
    car->m_capturedLinearVelocity = Vec3(r.before, 0, 0);
    car->SetLinearVelocity(Vec3(r.after, 0, 0));
    car->PhysicsPostUpdate(r.dt);
    EXPECT_NEAR(car->m_postLinearVelocity.x, r.after, 1e-4f);
    EXPECT_NEAR(car->m_acceleration.x, r.accel, 1e-3f) << r.dt;
    EXPECT_NEAR(car->m_smoothedAcceleration.x, r.smoothed, 1e-3f) << r.dt;
  }
  // Without vertical legs the walker speed decays by a tenth per step; no rotors, no rotor speed.
  car->m_walkerSpeed = 10.0f;
  car->PhysicsPostUpdate(0.1f);
  EXPECT_FLOAT_EQ(car->m_walkerSpeed, 9.0f);
  car->PhysicsPostUpdate(0.1f);
  EXPECT_FLOAT_EQ(car->m_walkerSpeed, 8.1f);
  EXPECT_EQ(car->m_rotorSpeed, 0.0f);
  // The frames run it: a car driven forward has a positive drive reading.
  car->m_controlState.axes[0] = 1.0f;
  Frames(90, true);
  EXPECT_GT(car->m_wheelDriveSpeed[0], 1.0f);
  EXPECT_GT(car->m_postLinearVelocity.Length(), 1.0f);
}

TEST_F(CarMotion, HoverSpeedIsTheMeanHorizontalSpeedAtTheJets) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 2, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 2, 0)), nullptr)));
  for (const Vec3& s : {Vec3(-1, 0.6f, -0.5f), Vec3(1, 0.6f, -0.5f)})
    ASSERT_TRUE(car->AddPart(Make("TestHover", At(Vec3(0, 2, 0) + s), &m_hover)));
  InitPhysics(car);
  ASSERT_FALSE(car->Hovers().Empty());
  // Straight ahead at 6 m/s, falling at 3 m/s: the falling does not count.
  car->SetLinearVelocity(Vec3(0, -3, -6));
  car->SetAngularVelocity(Vec3());
  car->PhysicsPostUpdate(1.0f / 60.0f);
  EXPECT_NEAR(car->m_hoverSpeed, 6.0f, 1e-3f);
  // Turning on the spot: each jet moves with its distance from the centre of mass.
  car->SetLinearVelocity(Vec3());
  car->SetAngularVelocity(Vec3(0, 1, 0));
  car->PhysicsPostUpdate(1.0f / 60.0f);
  EXPECT_GT(car->m_hoverSpeed, 0.1f);
}

TEST_F(CarMotion, CabinTypeAndDeploymentModeFromTheDefinitionText) {
  StartYard();
  struct Row {
    const char* def;
    ECabinType cabin;
    EDeploymentMode mode;
  } rows[] = {{"HeavyCar", ECabinType::Heavy, EDeploymentMode::AutomaticAllyNear},
              {"OddCar", ECabinType::None, EDeploymentMode::Manual},
              {"TestCar", ECabinType::None, EDeploymentMode::None}};
  for (const Row& r : rows) {
    Car* car = AsCar(Make(r.def, At(Vec3(0, 0.3f, 0)), &m_chassis));
    ASSERT_NE(car, nullptr) << r.def;
    EXPECT_EQ(car->m_cabinType, r.cabin) << r.def;
    EXPECT_EQ(car->m_deploymentMode, r.mode) << r.def;
  }
  // The records are the registry's, sized 4, with their value names; joined names parse as one.
  TypeInfo* cabin = Car::GetCabinTypeType();
  ASSERT_TRUE(cabin && cabin->Enum());
  EXPECT_EQ(cabin, Car::GetCabinTypeType());
  i32 v = -1;
  EXPECT_TRUE(cabin->Enum()->FromString("medium", &v));
  EXPECT_EQ(v, 2);
  TypeInfo* mode = Car::GetDeploymentModeType();
  ASSERT_TRUE(mode && mode->Enum());
  EXPECT_NE(mode, cabin);
  EXPECT_TRUE(mode->Enum()->FromString("automatic_ally_near", &v));
  EXPECT_EQ(v, 2);
}

}  // namespace carmotion_test

namespace carutility_test {

using car_test::CarFixture;
class CarUtility : public CarFixture {};

TEST_F(CarUtility, KillsGroupMasksAndConcealmentZones) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* victim = MakeCar(Vec3(10, 0.3f, 0), false, false);
  Car* owner = MakeCar(Vec3(20, 0.3f, 0), false, false);
  ASSERT_TRUE(car && victim && owner);
  // Kinds: 1, +2 nested, +4 deployed by a skill; six at most, the seventh is not stored.
  victim->m_nestedCar = true;
  victim->m_deployedBySkill = true;
  car->m_deployedBySkill = true;
  car->m_ownerCar = owner->Handle();
  g_FrameTimer.gameTime = 3.0;
  for (u32 i = 0; i < 7; ++i) car->RecordKill(victim);
  EXPECT_EQ(car->m_recentKillCount, 6u);
  EXPECT_EQ(car->m_recentKills[0], 7);
  EXPECT_EQ(owner->m_recentKillCount, 6u);
  EXPECT_DOUBLE_EQ(car->m_lastKillTime, 3.0);
  car->RecordKill(nullptr);  // no car: only the time
  EXPECT_EQ(car->m_recentKillCount, 6u);

  // Leviathan groups answer only with the switch on and for a leviathan.
  CVar* groups = CVar::Find("car_leviathanWeaponGroups");
  ASSERT_NE(groups, nullptr);
  car->SetLeviathanGroupSemiAutonomous(3, true);
  car->SetLeviathanGroupAutonomous(9, true);  // outside 0..7: nothing
  EXPECT_EQ(car->m_autonomousMask, 0);
  car->m_carClass = 1;
  EXPECT_FALSE(car->IsLeviathanGroupSemiAutonomous(3));
  groups->SetString("1");
  EXPECT_TRUE(car->IsLeviathanGroupSemiAutonomous(3));
  EXPECT_FALSE(car->IsLeviathanGroupAutonomous(3));
  car->SetLeviathanGroupSemiAutonomous(3, false);
  EXPECT_FALSE(car->IsLeviathanGroupSemiAutonomous(3));
  groups->SetString("0");

  // A third zone removes the oldest standing one; a dead one is dropped first.
  EngineEntity* z[4];
  for (u32 i = 0; i < 4; ++i) z[i] = Make("Decor", At(Vec3(0, 0, 5.0f * i)), nullptr);
  car->AddConcealmentZone(z[0]);
  car->AddConcealmentZone(z[1]);
  car->AddConcealmentZone(z[2]);
  EXPECT_TRUE(z[0]->IsRemoved());
  ASSERT_EQ(car->m_concealmentZones.Size(), 2u);
  EXPECT_EQ(car->m_concealmentZones[0], z[1]->Handle());
  z[1]->Remove();
  car->AddConcealmentZone(z[3]);
  EXPECT_FALSE(z[2]->IsRemoved());
  ASSERT_EQ(car->m_concealmentZones.Size(), 2u);
  EXPECT_EQ(car->m_concealmentZones[1], z[3]->Handle());
}

TEST_F(CarUtility, PropellersClimbingAndTheGroundBelowAFlyingCar) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 12, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 12, 0)), nullptr)));
  ASSERT_TRUE(car->AddPart(Make("TestPropeller", At(Vec3(0, 13, 0)), nullptr)));
  InitPhysics(car);
  ASSERT_EQ(car->Propellers().Size(), 1u);
  CarPropellerStates().flightQuery = [](const EngineEntity&) { return true; };
  HelicoptersPropeller* rotor = AsHelicoptersPropeller(EntityIdTable::Get(car->Propellers()[0].part));
  ASSERT_NE(rotor, nullptr);
  EXPECT_FALSE(car->HasActivePropeller());
  EXPECT_EQ(car->CountActivePropellers(), 0u);
  EXPECT_TRUE(car->HasPropellerControl());  // one propeller: its own flight query answers
  ASSERT_TRUE(rotor->RequestActivation());  // starting counts as running
  EXPECT_TRUE(car->HasActivePropeller());
  EXPECT_EQ(car->CountActivePropellers(), 1u);
  // The local player's flying car measures the ground below, at most twice a second.
  const GameplayHooks saved = Gameplay();
  Gameplay().localPlayerSlot = [] { return 1; };
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 1));
  const f64 start = g_FrameTimer.gameTime + 100.0;
  g_FrameTimer.gameTime = start;
  car->UpdateGroundDistance();
  const f32 first = car->m_groundDistance;
  EXPECT_GT(first, 5.0f);
  EXPECT_LT(first, 14.0f);
  car->SetTransform(At(Vec3(0, 30, 0)));
  g_FrameTimer.gameTime = start + 0.3;
  car->UpdateGroundDistance();
  EXPECT_EQ(car->m_groundDistance, first);
  g_FrameTimer.gameTime = start + 0.6;
  car->UpdateGroundDistance();
  EXPECT_GT(car->m_groundDistance, first + 10.0f);
  // Climbing needs the walker jump, vertical legs touching and an upright car; this one has no legs.
  car->m_contacts.walkerJump = true;
  car->m_contacts.touchingVerticalLeg = 1;
  EXPECT_FALSE(car->IsMovingUp());
  Gameplay() = saved;
  CarPropellerStates() = CarPropellerStateHooks{};
}

TEST(CarDeathRecord, WrittenReadAndShort) {
  CarDeathRecord r;
  r.present = true;
  r.killerSlot = 12;
  r.flags[2] = true;
  BitStream s;
  WriteCarDeathRecord(s, r);
  EXPECT_EQ(s.bitsUsed, 1u + 17u + 3u);
  CarDeathRecord out;
  ASSERT_TRUE(ReadCarDeathRecord(s, out));
  EXPECT_TRUE(out.present && out.killerSlot == 12 && out.flags[2] && !out.flags[0]);
  BitStream cut;
  BitStream full;
  WriteCarDeathRecord(full, r);
  cut.AppendRange(full, 0, 10);
  EXPECT_FALSE(ReadCarDeathRecord(cut, out));
  EXPECT_FALSE(out.present);
  EXPECT_EQ(out.killerSlot, -1);
}

// The aim assist may hold on an aim-assist target that is shown, on a layer of the car, no friend of
// it, alive and outside the car's own hierarchy. A rope from the car's hierarchy whose other end's
// definition sets "disable_aim_assist_by_harpoon" turns it off for every target.
TEST_F(CarUtility, AimAssistTargetsAreShownLiveNonFriendsOutsideTheCarsHierarchy) {
  std::string defs(car_test::kDefs);
  defs.insert(defs.rfind('}'), "  Harpooned = { class = \"Decor\", disable_aim_assist_by_harpoon = true },\n");
  Put("gamedata/def/main.lua", defs);
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* other = MakeCar(Vec3(10, 0.3f, 0), false, false);
  ASSERT_TRUE(car && other && car->PartCount() > 0);
  ASSERT_NE(AggroTargetComponentType::Get(other), nullptr) << "a car is an aim-assist target";
  ASSERT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(car))->SetRelationshipGroup(1));
  ASSERT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(other))->SetRelationshipGroup(2));
  RelationshipTable& relations = *RelationshipTable::Get();
  const u8 enemy = static_cast<u8>(Game::ERelationshipKind::Enemy);
  relations.SetRelationship(1, 2, enemy);
  EXPECT_TRUE(car->CanAimAssistTarget(other));
  EXPECT_FALSE(car->CanAimAssistTarget(nullptr));
  EXPECT_FALSE(car->CanAimAssistTarget(car));
  EXPECT_FALSE(car->CanAimAssistTarget(car->PartAt(0))) << "the car's own part";

  // One change at a time, each put back afterwards.
  const struct {
    const char* what;
    void (*change)(Car& target, bool on);
    bool allowed;
  } cases[] = {
      {"friend", [](Car&, bool on) {
         RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(on ? Game::ERelationshipKind::Friend
                                                                                : Game::ERelationshipKind::Enemy));
       }, false},
      {"neutral", [](Car&, bool on) {
         RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(on ? Game::ERelationshipKind::Neutral
                                                                                : Game::ERelationshipKind::Enemy));
       }, true},
      {"hidden", [](Car& t, bool on) { t.m_sceneFlags = on ? t.m_sceneFlags | ENTITY_SCENE_HIDDEN : t.m_sceneFlags & ~ENTITY_SCENE_HIDDEN; }, false},
      {"dead", [](Car& t, bool on) { t.m_stateFlags = on ? t.m_stateFlags | ENTITY_DEAD : t.m_stateFlags & ~ENTITY_DEAD; }, false},
      {"no shared layer", [](Car& t, bool on) {
         static u32 saved = 0;
         if (on) saved = t.m_layerMask, t.m_layerMask = 0;
         else t.m_layerMask = saved;
       }, false},
      {"not an aim-assist target", [](Car& t, bool on) {
         if (on) AggroTargetComponentType::Remove(&t);
         else AggroTargetComponentType::GetOrAdd(&t);
       }, false},
  };
  for (const auto& c : cases) {
    c.change(*other, true);
    EXPECT_EQ(car->CanAimAssistTarget(other), c.allowed) << c.what;
    c.change(*other, false);
    EXPECT_TRUE(car->CanAimAssistTarget(other)) << c.what << " put back";
  }

  // Ropes: only one held by the car's hierarchy, ending at an entity that sets the key, turns it off.
  EngineEntity* harpooned = Make("Harpooned", At(Vec3(20, 0, 0)), nullptr);
  EngineEntity* plain = Make("Decor", At(Vec3(30, 0, 0)), nullptr);
  ASSERT_TRUE(harpooned && plain);
  static EngineEntity* s_ends[2] = {};
  const auto savedRopes = Gameplay().forEachRope;
  Gameplay().forEachRope = [](const EntityWorld*, bool (*visit)(EngineEntity*, EngineEntity*, void*), void* context) {
    visit(s_ends[0], s_ends[1], context);
  };
  const struct {
    EngineEntity* first;
    EngineEntity* second;
    bool allowed;
  } ropes[] = {{car->PartAt(0), harpooned, false}, {car, harpooned, false}, {other, harpooned, true}, {car, plain, true}};
  for (const auto& r : ropes) {
    s_ends[0] = r.first;
    s_ends[1] = r.second;
    EXPECT_EQ(car->CanAimAssistTarget(other), r.allowed) << (r.first == other ? "another car's rope" : "the car's rope");
  }
  Gameplay().forEachRope = savedRopes;
}

}  // namespace carutility_test
}  // namespace Game_Car_CarMotion_test
