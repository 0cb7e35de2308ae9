// The two-state module on a car: its state tables (with the third modifier left out), the perks on the
// change time and the modifiers, one switch per press, the flip after the change time and the record a
// client joining mid-switch reads.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/CarModules/CarDoubleSkill.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_CarModules_CarDoubleSkill_test {
namespace {

const char* const kDoubleDefs = R"(
Def.Core = { class = "CarDoubleSkill", change_time = 2,
             first_state = { energy_burst_charging_time_mul = 0.8, hud_type = "attack" },
             second_state = { energy_burst_projectile_speed_mul = 1.5, energy_burst_projectile_range_mul = 2,
                              energy_burst_charging_time_mul = 3, hud_type = "buff" } }
)";

// The item's perk values by perk name id: 1 and 2 are the two perks the tests hand out.
f32 g_changeMul = 0.0f;
f32 g_chargingMul = 0.0f;
bool g_hasCharging = false;

class CarDoubleSkillTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDoubleDefs);
    StartYard();
    g_FrameTimer.gameTime = 10.0;
    g_changeMul = g_chargingMul = 0.0f;
    g_hasCharging = false;
    CarSkillServices& s = GetCarSkillServices();
    s.itemDefinitionPerk = [](u32, u32* perk) {
      *perk = 1;
      return true;
    };
    s.perkFloat = [](u32 perk, const char* key, f32* out) {
      if (perk != 1) return false;
      if (std::string(key) == "change_time_mul") return *out = g_changeMul, true;
      if (g_hasCharging && std::string(key) == "energy_burst_charging_time_mul_mul") return *out = g_chargingMul, true;
      return false;
    };
  }
  void TearDown() override {
    GetCarSkillServices() = CarSkillServices{};
    CarFixture::TearDown();
  }
  CarDoubleSkill* Core() {
    CarDoubleSkill* s = AsCarDoubleSkill(Make("Core", At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(s, nullptr);
    return s;
  }
  static void WithItem(CarDoubleSkill* s) {
    DamageItems::ItemRef item;
    item.name = 77;
    SetEntityKepItem(s, item);
  }
};

TEST_F(CarDoubleSkillTest, StateTables) {
  LogCapture log;
  CarDoubleSkill* s = Core();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->states[0].modifiers[0].kind, kDoubleSkillChargingTime);
  EXPECT_EQ(s->states[0].modifiers[0].value, 0.8f);
  EXPECT_EQ(s->states[0].modifiers[1].kind, 0);
  EXPECT_EQ(s->states[0].hudType, 0);
  // Kind order: charging time and projectile speed; the range is left out with an error.
  EXPECT_EQ(s->states[1].modifiers[0].kind, kDoubleSkillChargingTime);
  EXPECT_EQ(s->states[1].modifiers[1].kind, kDoubleSkillProjectileSpeed);
  EXPECT_EQ(s->states[1].hudType, 2);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'energy_burst_projectile_range_mul' is left out"));
  EXPECT_EQ(s->changeTime, 2.0f);
}

TEST_F(CarDoubleSkillTest, PerksOnChangeTimeAndModifiers) {
  struct Case {
    f32 changeMul, chargingMul, changeTime, firstCharging;
  } cases[] = {{-1.0f, 0.25f, 1.0f, 1.0f}, {0.5f, -0.25f, 3.0f, 0.64f}};
  for (const Case& c : cases) {
    CarDoubleSkill* s = Core();
    ASSERT_NE(s, nullptr);
    WithItem(s);
    g_changeMul = c.changeMul;
    g_chargingMul = c.chargingMul;
    g_hasCharging = true;
    s->ReadPartParams(SkillTimingArgs{});
    EXPECT_FLOAT_EQ(s->changeTime, c.changeTime);
    EXPECT_FLOAT_EQ(s->states[0].modifiers[0].value, c.firstCharging);
    EXPECT_EQ(s->states[0].modifiers[0].baseValue, 0.8f);
  }
}

TEST_F(CarDoubleSkillTest, OneSwitchPerPressAndTheFlip) {
  CarDoubleSkill* s = Core();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->RequestActivation(true));
  EXPECT_FALSE(s->RequestActivation(true));  // the switch runs
  EXPECT_DOUBLE_EQ(s->nextChange, 12.0);
  g_FrameTimer.gameTime = 11.0;
  s->Think();
  EXPECT_EQ(s->state, 0);
  EXPECT_TRUE(s->changing);
  EXPECT_NEAR(s->SwitchProgressLeft(), 0.5f, 1e-6f);
  g_FrameTimer.gameTime = 12.0;
  s->Think();
  EXPECT_EQ(s->state, 1);
  EXPECT_EQ(s->nextChange, 0.0);
  EXPECT_FALSE(s->changing);
  s->m_disabled = true;
  EXPECT_FALSE(s->RequestActivation(true));
}

// A client joining mid-switch sees the rest of it on its own clock.
TEST_F(CarDoubleSkillTest, ClientJoiningMidSwitch) {
  CarDoubleSkill* server = Core();
  CarDoubleSkill* client = Core();
  ASSERT_TRUE(server && client);
  server->state = 1;
  ASSERT_TRUE(server->RequestActivation(true));  // ends at 12
  BitStream bytes;
  BitStreamDelta out;
  out.outStream = &bytes;
  SnapshotContext write;
  server->WriteNetState(write, out);
  SnapshotContext read;
  read.serverTime = 11.0;
  g_FrameTimer.gameTime = 500.0;
  BitStreamDelta in;
  in.inStream = &bytes;
  ASSERT_TRUE(client->ReadNetState(read, in));
  EXPECT_EQ(client->state, 1);
  EXPECT_NEAR(client->nextChange, 501.0, 1e-3);
  EXPECT_NEAR(client->SwitchProgressLeft(), 0.5f, 1e-3f);
}

}  // namespace
}  // namespace Game_CarModules_CarDoubleSkill_test
