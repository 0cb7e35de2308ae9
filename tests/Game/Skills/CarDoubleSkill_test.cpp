// The two-state module on a car: its state tables (with the third modifier left out), the perks on the
// change time and the modifiers, one switch per press, the flip after the change time and the record a
// client joining mid-switch reads.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Skills/CarDoubleSkill.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/SkillTimer.h"
#include "Game/Entity/SnapshotContext.h"
#include "Engine/Entity/EntityDef.h"

namespace Game_Skills_CarDoubleSkill_test {
namespace {

const char* const kDoubleDefs = R"(
Def.Core = { class = "CarDoubleSkill", change_time = 2, skill_cooldown_mul = 1,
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

// The item arrives after the spawn (the car design assigns it): the car's parts refresh reads the
// module again, with the bonus sources the car holds for it.
TEST_F(CarDoubleSkillTest, CarRefreshReadsTheModuleAgain) {
  SkillTimingSources& timing = SkillTimingHooks();
  const SkillTimingSources savedTiming = timing;
  static const SkillTimingDef kTiming{0, 0, 0, 4.0f, 6.0f};
  timing.itemDefinition = [](u32 name, SkillTimingItem* out) {
    if (name != 77) return false;
    out->timing = &kTiming;
    return true;
  };
  static i32 s_fills = 0;
  s_fills = 0;
  // The module's own table stands in for the owner's modifier table ("skill_cooldown_mul" 1).
  GetCarSkillServices().carTimingArgs = [](const Car&, const CarSkill& skill, SkillTimingArgs* args) {
    ++s_fills;
    args->skillScript = skill.Def() ? skill.Def()->scriptTable : nullptr;
  };
  Car* car = MakeCar(Vec3(0, 0, 0), false, false);
  ASSERT_NE(car, nullptr);
  CarDoubleSkill* core = Core();
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(car->AddPart(core));
  g_changeMul = -1.0f;
  EXPECT_EQ(core->changeTime, 2.0f);  // no item yet
  WithItem(core);
  car->RefreshParts(false);
  EXPECT_GT(s_fills, 0);
  EXPECT_FLOAT_EQ(core->changeTime, 1.0f);
  EXPECT_FLOAT_EQ(core->timer.cooldown, 8.0f);  // the owner's table doubles the item's 4 s
  EXPECT_FLOAT_EQ(core->timer.workTime, 6.0f);
  timing = savedTiming;
}

// The announced state reaches the local player's view and, for a human's switch to the second state,
// the battle statistics.
struct FocusWorld {
  bool rules = true, allow = true, validHandle = true, bot = false, viewExists = true;
  EntityHandle focus = kNoEntityHandle;
  EngineEntity* localCar = nullptr;
  i32 flagWrites = 0;
  bool flag = false;
  i32 counted = 0, countedSlot = -1;
};
FocusWorld g_focus;

TEST_F(CarDoubleSkillTest, FocusSwitchAndItsCounter) {
  GameplayHooks& g = Gameplay();
  const GameplayHooks saved = g;
  g.rulesExist = [] { return g_focus.rules; };
  g.localPlayerSlot = [] { return 3; };
  g.playerEntity = [](i32 slot) { return slot == 3 ? g_focus.localCar : nullptr; };
  g.controllingPlayer = [](const EngineEntity* e) { return e == g_focus.localCar ? 3 : -1; };
  g.playerIsBot = [](i32) { return g_focus.bot; };
  CarSkillServices& s = GetCarSkillServices();
  s.playerViewFocusEntity = [](EntityHandle* h) {
    *h = g_focus.validHandle ? g_focus.focus : kNoEntityHandle;
    return g_focus.viewExists;
  };
  s.setPlayerViewFocusSwitch = [](bool on) { g_focus.flag = on, ++g_focus.flagWrites; };
  s.rulesAllowFocusEntity = [] { return g_focus.allow; };
  s.countFocusSwitch = [](i32 slot) { ++g_focus.counted, g_focus.countedSlot = slot; };

  struct Case {
    const char* what;
    bool switchFocus, rules, allow, validHandle, bot, viewExists, local;
    i32 flagWrites;
    bool flag;
    i32 counted;  // over one switch to the second state and one back
  } cases[] = {
      {"everything holds", true, true, true, true, false, true, true, 2, true, 1},
      {"no focus wanted", false, true, true, true, false, true, true, 0, false, 0},
      {"no rules", true, false, true, true, false, true, true, 2, false, 0},
      {"rules refuse a focus entity", true, true, false, true, false, true, true, 2, false, 1},
      {"stale focus handle", true, true, true, false, false, true, true, 2, false, 1},
      {"a bot's car", true, true, true, true, true, true, true, 2, true, 0},
      {"no player view", true, true, true, true, false, false, true, 0, false, 1},
      {"another player's car", true, true, true, true, false, true, false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Car* car = MakeCar(Vec3(0, 0, 0), false, false);
    ASSERT_NE(car, nullptr);
    CarDoubleSkill* core = Core();
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(car->AddPart(core));
    core->switchFocus = c.switchFocus;
    g_focus = FocusWorld{c.rules, c.allow, c.validHandle, c.bot, c.viewExists, car->Handle(), c.local ? car : nullptr};
    for (i32 flip = 0; flip < 2; ++flip) {
      ASSERT_TRUE(core->RequestActivation(true));
      g_FrameTimer.gameTime += 2.5;
      core->Think();
      EXPECT_EQ(core->state, flip == 0 ? 1 : 0);
      EXPECT_EQ(core->appliedState, core->state);
    }
    EXPECT_EQ(g_focus.flagWrites, c.flagWrites);
    EXPECT_EQ(g_focus.flag, c.flag);
    EXPECT_EQ(g_focus.counted, c.counted);
    if (c.counted) {
      EXPECT_EQ(g_focus.countedSlot, 3);
    }
  }
  g = saved;
}

}  // namespace
}  // namespace Game_Skills_CarDoubleSkill_test
