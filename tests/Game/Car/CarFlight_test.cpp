// Rotor craft: which rotors run and the share of the craft's weight each carries while it switches, the
// flight tonnage a switched-off rotor takes away, the rotor part's switching cycle, a part of another
// class, and the helicopter mapping of the driver's inputs.
#include <cmath>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include <limits>
#include <string>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_Car_CarFlight_test {
namespace carflight_test {

using car_test::CarFixture;

class CarFlight : public CarFixture {
 protected:
  // A cabin and a rotor of each definition, side by side.
  Car* MakeCraft(std::initializer_list<const char*> rotors) {
    Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
    f32 z = -0.5f;
    for (const char* def : rotors) {
      EXPECT_TRUE(car->AddPart(Make(def, At(Vec3(0, 1.9f, z)), &m_rotor)));
      z += 3.0f;
    }
    InitPhysics(car);
    return car;
  }
  static HelicoptersPropeller* Rotor(Car* car, u32 index) { return AsHelicoptersPropeller(car->PartAt(index + 1)); }
};

TEST_F(CarFlight, SwitchingTheOnlyRotorOnOrOffRefreshesThePartsForFlightOrDriving) {
  StartYard();
  Car* car = MakeCraft({"SwitchedRotor"});
  HelicoptersPropeller* rotor = Rotor(car, 0);
  ASSERT_NE(rotor, nullptr);
  car->RefreshParts(true);
  EXPECT_FALSE(car->m_flightActive) << "a rotor that is off does not fly the craft";
  // Starting counts as switched on; the car's next think refreshes the parts for flight.
  ASSERT_TRUE(rotor->RequestActivation());
  car->m_partsRefreshed = false;
  car->Think();
  EXPECT_TRUE(car->m_flightActive);
  EXPECT_TRUE(car->m_partsRefreshed);
  // A think without a change refreshes nothing.
  car->m_partsRefreshed = false;
  car->Think();
  EXPECT_FALSE(car->m_partsRefreshed);
  // Started, worked out and stopped (a think past each of its three times), the craft drives again.
  for (u32 i = 0; i < 3; ++i) {
    g_FrameTimer.gameTime += 20.0;
    rotor->Think();
  }
  ASSERT_EQ(rotor->GetState(), HelicoptersPropeller::kOff);
  car->Think();
  EXPECT_FALSE(car->m_flightActive);
}

TEST_F(CarFlight, RunningRotorsShareTheWeightAndASwitchingOneRampsItsShare) {
  StartYard();
  Car* car = MakeCraft({"TestRotor", "SwitchedRotor"});
  ASSERT_EQ(car->Propellers().Size(), 2u);
  HelicoptersPropeller* on = Rotor(car, 0);
  HelicoptersPropeller* off = Rotor(car, 1);
  ASSERT_NE(on, nullptr);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(on->GetState(), HelicoptersPropeller::kWorking);  // "start_on_spawn"
  EXPECT_EQ(off->GetState(), HelicoptersPropeller::kOff);
  EXPECT_EQ(car->CountActivePropellers(), 1u);
  EXPECT_TRUE(car->HasActivePropeller());
  // The switched-off rotor lifts nothing and its flight tonnage leaves the drive's limit.
  car->PrePhysicsUpdate(1.0 / 60.0);
  const VehiclePropeller* a = car->Propellers()[0].unit;
  const VehiclePropeller* b = car->Propellers()[1].unit;
  EXPECT_FLOAT_EQ(a->GetThrustShare(), 0.5f);
  EXPECT_FLOAT_EQ(b->GetThrustShare(), 0.0f);
  EXPECT_FLOAT_EQ(car->m_driveModifiers.limitInput, -700.0f);
  // Half way through its 2 s start the second rotor carries half its share.
  ASSERT_TRUE(off->RequestActivation());
  EXPECT_FALSE(off->RequestActivation()) << "refused while starting";
  g_FrameTimer.gameTime += 1.0;
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_NEAR(b->GetThrustShare(), 0.25f, 1e-5f);
  EXPECT_FLOAT_EQ(car->m_driveModifiers.limitInput, 0.0f);
  EXPECT_EQ(car->CountActivePropellers(), 2u);
  // Started: the work period begins; spent, the rotor stops and cools down.
  g_FrameTimer.gameTime += 1.0;
  off->Think();
  EXPECT_EQ(off->GetState(), HelicoptersPropeller::kWorking);
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_FLOAT_EQ(b->GetThrustShare(), 0.5f);
  g_FrameTimer.gameTime += 10.0;
  off->Think();
  EXPECT_EQ(off->GetState(), HelicoptersPropeller::kStopping);
  g_FrameTimer.gameTime += 0.5;
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_NEAR(b->GetThrustShare(), 0.375f, 1e-5f);  // 1.5 s of the 2 s stop left
  g_FrameTimer.gameTime += 1.5;
  off->Think();
  EXPECT_EQ(off->GetState(), HelicoptersPropeller::kOff);
  EXPECT_FALSE(off->RequestActivation()) << "refused while cooling down";
  EXPECT_GT(off->GetCooldownLeft(g_FrameTimer.gameTime), 0.0f);
  // A wrecked car's rotors stop at once.
  car->m_wreck = true;
  on->Think();
  EXPECT_EQ(on->GetState(), HelicoptersPropeller::kOff);
  EXPECT_FLOAT_EQ(on->throttle, 0.0f);
  car->Remove();
}

TEST_F(CarFlight, APropellerPartOfAnotherClassIsListedWithoutItsPartAndLiftsNothing) {
  StartYard();
  Car* car = MakeCraft({"PlainPropeller"});
  ASSERT_EQ(car->Propellers().Size(), 1u);
  EXPECT_EQ(car->Propellers()[0].part, kNoEntityHandle);
  EXPECT_EQ(car->CountActivePropellers(), 0u);
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_FLOAT_EQ(car->Propellers()[0].unit->GetThrustShare(), 0.0f);
  // The next pass drops the record and makes it again: still one unit.
  car->RefreshPhysics(false);
  EXPECT_EQ(car->Propellers().Size(), 1u);
  EXPECT_EQ(car->Vehicle()->PropellerCount(), 1u);
  car->Remove();
}

TEST_F(CarFlight, ABotFliesRunningRotorsOnItsAttitudeHoldAPlayerAndAParkedCraftDoNot) {
  StartYard();
  // No player slot: a bot's craft, its rotor running from the spawn.
  Car* bot = MakeCraft({"TestRotor"});
  bot->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_TRUE(bot->Vehicle()->propellerAltControl);
  // Its rotor stopped, the craft drives: the switch goes off again.
  Rotor(bot, 0)->OnDetached();
  bot->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_FALSE(bot->Vehicle()->propellerAltControl);
  // A player's craft flies on his own throttle.
  Car* player = MakeCraft({"TestRotor"});
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(player, 0));
  player->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_FALSE(player->Vehicle()->propellerAltControl);
  bot->Remove();
  player->Remove();
}

TEST_F(CarFlight, TheHelicopterMappingOfTheInputs) {
  StartYard();
  Car* car = MakeCraft({"TestRotor", "TestRotor"});
  car->m_helicopterPitchGain = 10.0f;
  // Inputs after the swap: the steer slot holds the driver's strafe, the strafe slot the driver's steer.
  struct Case {
    const char* what;
    bool bot, noCamera;
    f32 throttle, steer, strafe, fourth, pitch, heading;
    f32 wantThrottle, wantSteer, wantFourth, wantHold, wantYaw;
  } cases[] = {
      // A player's push climbs; the pitch angle -30 holds the level craft at sin 30 of forward drive.
      {"player", false, false, 0.6f, 0.4f, -0.2f, 0.0f, -30.0f, 0.3f, 0.5f, 0.3f, 0.6f, 0.0f, 0.4f},
      // Above 0 the push shifts the attitude: target 0.6 x 10 = 6 degrees, pitch 20.
      {"player pitched", false, false, 0.6f, 0.0f, 0.0f, 0.0f, 20.0f, 2.0f,
       std::sin(6.0f * 0.0174532925f) - std::sin(20.0f * 0.0174532925f), 1.0f, 0.6f, 0.0f, 0.0f},
      // A bot keeps its throttle and lift; the attitude term goes to the vertical hold.
      {"bot", true, false, 0.6f, 0.0f, 0.0f, 0.2f, 20.0f, -0.5f, 0.6f, -0.5f, 0.2f,
       std::sin(8.0f * 0.0174532925f) - std::sin(20.0f * 0.0174532925f), 0.0f},
      // Without camera steering neither the attitude nor the heading steers.
      {"no camera", false, true, 0.6f, 0.4f, 0.0f, 0.0f, -30.0f, 0.3f, 0.0f, 0.0f, 0.6f, 0.0f, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Car::HelicopterInputs in{c.throttle, c.steer, c.strafe, c.fourth, c.pitch};
    car->ApplyHelicopterInputs(in, c.bot, c.noCamera, c.heading);
    EXPECT_NEAR(in.throttle, c.wantThrottle, 1e-5f);
    EXPECT_NEAR(in.steer, c.wantSteer, 1e-5f);
    EXPECT_NEAR(in.fourth, c.wantFourth, 1e-5f);
    EXPECT_NEAR(in.verticalHold, c.wantHold, 1e-5f);
    EXPECT_NEAR(in.yaw, c.wantYaw, 1e-5f);
    EXPECT_FLOAT_EQ(in.strafe, c.strafe);
  }
  car->Remove();
}

// The player switches a main rotor in group 5; a tail rotor and a fixed one sit in group 6. A replica
// takes the server's cycle on its own clock and refuses a time that is not finite, keeping its own.
TEST_F(CarFlight, TheRotorsGroupAndItsCycleReachTheReplica) {
  Put("gamedata/def/main.lua", std::string(car_test::kDefs) + R"(
Def.TailRotor = { class = "HelicoptersPropeller", type = "TailPropeller", radius = 0.5, height = 0.2 }
Def.FixedRotor = { class = "HelicoptersPropeller", type = "Propeller", radius = 1.2, height = 0.3,
                   disable_state_swithing = true }
)");
  StartYard();
  Car* car = MakeCraft({"SwitchedRotor", "TailRotor", "FixedRotor", "SwitchedRotor"});
  struct Group {
    u32 index, group;
    bool toggles;
  };
  for (const Group& g : {Group{0, 5, true}, Group{1, 6, false}, Group{2, 6, true}}) {
    HelicoptersPropeller* rotor = Rotor(car, g.index);
    ASSERT_NE(rotor, nullptr) << g.index;
    EXPECT_EQ(WeaponGroupComponent::GetGroup(rotor), g.group) << g.index;
    EXPECT_EQ(rotor->HasToggleState(), g.toggles) << g.index;
  }
  HelicoptersPropeller* server = Rotor(car, 0);
  HelicoptersPropeller* replica = Rotor(car, 3);
  g_FrameTimer.gameTime = 100.0;
  ASSERT_TRUE(server->RequestActivation());  // switch end 102
  BitStream bytes;
  BitStreamDelta out(nullptr, nullptr, &bytes, nullptr);
  SnapshotContext write;
  server->WriteNetState(write, out);
  SnapshotContext read;
  read.serverTime = 101.0;
  g_FrameTimer.gameTime = 500.0;
  BitStreamDelta in(nullptr, nullptr, nullptr, &bytes);
  ASSERT_TRUE(replica->ReadNetState(read, in));
  EXPECT_EQ(replica->GetState(), HelicoptersPropeller::kStarting);
  EXPECT_NEAR(replica->SwitchShareLeft(500.0), 0.5f, 1e-4f);  // 1 s of the 2 s start left
  EXPECT_NEAR(replica->GetCooldownLeft(500.0), 1.0f, 1e-3f);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(replica), 5u);
  // A cut-off state and a non-finite time are refused; the replica keeps what it had.
  BitStream cut;
  BitStreamDelta shortIn(nullptr, nullptr, nullptr, &cut);
  EXPECT_FALSE(replica->ReadNetState(read, shortIn));
  EXPECT_EQ(replica->GetState(), HelicoptersPropeller::kStarting);
  BitStream bad;
  BitStreamDelta badOut(nullptr, nullptr, &bad, nullptr);
  server->CarPart::WriteNetState(write, badOut);
  badOut.WriteFloat(std::numeric_limits<f32>::quiet_NaN());
  badOut.WriteFloat(0.0f);
  badOut.WriteFloat(0.0f);
  badOut.WriteU8(5);
  badOut.WriteBits(static_cast<u32>(HelicoptersPropeller::kWorking), 2);
  BitStreamDelta badIn(nullptr, nullptr, nullptr, &bad);
  LogLines log;
  EXPECT_FALSE(replica->ReadNetState(read, badIn));
  EXPECT_TRUE(log.Has("a time that is not finite", LOG_ERROR));
  EXPECT_EQ(replica->GetState(), HelicoptersPropeller::kStarting);
  car->Remove();
}

}  // namespace carflight_test
}  // namespace Game_Car_CarFlight_test
