// The saw part: a click saw charges, works for its work time and cools down; letting go cancels a
// charge; a hold saw works while held and at least half a second; a part without a box logs and never
// thinks; the record carries the work, charge and heat state on the local clock.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/SawTestSupport.h"

namespace Game_Weapons_ChainSaw_test {
namespace {

const char* const kSawDefs = R"(
Def.ClickSaw = { class = "ChainSaw", saw_damage = 10, activate_click = true, charging_time = 1, saw_work_time = 2,
  shooting_cooldown = 3 }
Def.HoldSaw = { class = "ChainSaw", saw_damage = 10, activate_hold = true, heat_inc = 10, heat_max = 100, heat_dec = 5 }
Def.PlainSaw = { class = "ChainSaw", saw_damage = 10 }
Def.BoxlessSaw = { class = "ChainSaw", saw_damage = 10 }
)";

using saw_test::SetVec;

class ChainSawTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSawDefs);
    StartYard();
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.1f;
    for (const char* def : {"ClickSaw", "HoldSaw", "PlainSaw"}) SetVec(DefTable(def), "saw_damage_box", Vec3(0.5f, 0.5f, 0.5f));
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  // A saw on a car, the blade high above it where it touches nothing.
  ChainSaw* Saw(const char* def, Car* car) {
    EngineEntity* e = Make(def, At(Vec3(0, 30, 0)), nullptr);
    EXPECT_TRUE(e && e->IsA(ChainSaw::s_class)) << def;
    if (!e || !e->IsA(ChainSaw::s_class)) return nullptr;
    if (car) {
      EXPECT_TRUE(car->AddPart(e));
    }
    return static_cast<ChainSaw*>(e);
  }
  static void Step(ChainSaw* saw, int thinks) {
    for (int i = 0; i < thinks; ++i) {
      g_FrameTimer.gameTime += g_FrameTimer.gameDelta;
      saw->Think();
    }
  }
};

TEST_F(ChainSawTest, ClickChargesWorksAndCoolsDown) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ChainSaw* saw = Saw("ClickSaw", car);
  ASSERT_TRUE(car && saw);
  EXPECT_EQ(saw->activationMode, ChainSaw::kClick);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(saw), 1u);
  EXPECT_FLOAT_EQ(saw->chargingTime, 1.0f);
  EXPECT_FLOAT_EQ(saw->workTime, 2.0f);
  EXPECT_TRUE(saw->saw.keepWorkingWithoutContacts) << "a click saw works out its time";
  ASSERT_TRUE(saw->OnTriggerPressed());
  Step(saw, 1);
  EXPECT_TRUE(saw->IsCharging());
  EXPECT_FALSE(saw->IsActive());
  EXPECT_NEAR(saw->GetChargeRemainingFraction(), 1.0f, 1e-3f);
  Step(saw, 10);
  EXPECT_FALSE(saw->IsCharging());
  EXPECT_TRUE(saw->IsActive()) << "a completed charge starts the work";
  EXPECT_NEAR(saw->GetTimerRemaining(), 2.0f, 0.11f);
  EXPECT_FALSE(saw->OnTriggerPressed()) << "no new charge while working";
  Step(saw, 21);
  EXPECT_FALSE(saw->IsActive());
  EXPECT_TRUE(saw->IsCoolingDown()) << "the end of the work starts the cooldown";
  EXPECT_FALSE(saw->OnTriggerPressed());
  Step(saw, 31);
  EXPECT_FALSE(saw->IsCoolingDown());

  // Letting go of the trigger while charging cancels the charge.
  ASSERT_TRUE(saw->OnTriggerPressed());
  Step(saw, 2);
  ASSERT_TRUE(saw->IsCharging());
  saw->SetTriggerHeld(false);
  Step(saw, 1);
  EXPECT_FALSE(saw->IsCharging());
  Step(saw, 12);
  EXPECT_FALSE(saw->IsActive());
}

TEST_F(ChainSawTest, HoldWorksWhileHeldAndHalfASecondAtLeast) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ChainSaw* hold = Saw("HoldSaw", car);
  ChainSaw* plain = Saw("PlainSaw", car);
  ASSERT_TRUE(car && hold && plain);
  EXPECT_EQ(plain->activationMode, ChainSaw::kAlwaysOn);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(plain), 0u) << "an always-on saw joins no trigger group";
  // Nothing is in reach here; kept working, the hold rules alone decide.
  hold->saw.keepWorkingWithoutContacts = true;
  hold->SetTriggerHeld(true);
  Step(hold, 1);
  EXPECT_TRUE(hold->IsActive());
  Step(hold, 10);
  EXPECT_TRUE(hold->IsActive());
  EXPECT_GT(hold->heat.heat, 0.0f) << "work heats a hold saw";
  hold->SetTriggerHeld(false);
  Step(hold, 1);
  EXPECT_FALSE(hold->IsActive()) << "held past the minimum: off at release";
  hold->SetTriggerHeld(true);
  Step(hold, 1);
  hold->SetTriggerHeld(false);
  Step(hold, 3);
  EXPECT_TRUE(hold->IsActive()) << "inside the minimum work time";
  Step(hold, 3);
  EXPECT_FALSE(hold->IsActive());
}

TEST_F(ChainSawTest, APartWithoutABoxLogsAndNeverThinks) {
  TestLog log;
  ChainSaw* saw = Saw("BoxlessSaw", nullptr);
  ASSERT_NE(saw, nullptr);
  EXPECT_TRUE(saw->saw.boxes.Empty());
  EXPECT_EQ(log.Count(LOG_ERROR, "BoxlessSaw: can't init saw logic."), 1);
  saw->Think();
  EXPECT_FALSE(saw->IsActive());
}

TEST_F(ChainSawTest, RecordCarriesWorkChargeAndHeat) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ChainSaw* server = Saw("ClickSaw", car);
  ChainSaw* client = Saw("ClickSaw", nullptr);
  ChainSaw* hot = Saw("HoldSaw", car);
  ChainSaw* hotClient = Saw("HoldSaw", nullptr);
  ASSERT_TRUE(server && client && hot && hotClient);
  client->m_stateFlags |= ENTITY_REPLICA;
  hotClient->m_stateFlags |= ENTITY_REPLICA;
  server->workEnd = 1003.0;
  server->chargeEnd = 1001.0;
  server->saw.working = true;
  hot->heat.heat = 40.0f;
  hot->heat.overheated = 1;
  auto roundTrip = [](ChainSaw* from, ChainSaw* to) {
    BitStream out, c;
    BitStreamDelta w(nullptr, &c, &out, nullptr);
    SnapshotContext context;  // no player slot: the receiver counts as the owner
    from->WriteNetState(context, w);
    BitStream in(out.data, out.BytesUsed()), c2;
    BitStreamDelta r(nullptr, &c2, nullptr, &in);
    SnapshotContext read;
    read.serverTime = 1000.0;
    g_FrameTimer.gameTime = 50.0;
    return to->ReadNetState(read, r);
  };
  ASSERT_TRUE(roundTrip(server, client));
  EXPECT_NEAR(client->workEnd, 53.0, 1e-3);
  EXPECT_NEAR(client->chargeEnd, 51.0, 1e-3);
  EXPECT_TRUE(client->saw.working);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(client), 1u);
  ASSERT_TRUE(roundTrip(hot, hotClient));
  EXPECT_FLOAT_EQ(hotClient->heat.heat, 40.0f);
  EXPECT_TRUE(hotClient->IsOverheated());
}

}  // namespace
}  // namespace Game_Weapons_ChainSaw_test
