// The stealth module on a car: its first use binds the car's stealth logic to it with the module's
// parameters, the logic's period and cooldown run on the module's timer and its events become the
// module's effects; in the ammunition mode a second use leaves stealth; removing the module unbinds.
#include "Game/Modules/StealthSkill.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Modules/CarStealthLogic.h"
#include "Game/Skills/StealthDetection.h"
#include "Game/Entity/SkillTimer.h"
#include "Game/GameEntity/LevelComponents.h"

namespace Game_Modules_StealthSkill_test {
namespace {

const char* const kDefs = R"(
Def.Cloak = { class = "StealthSkill", deactivate_on_fire = true, detection_radius = 40, max_detection_radius = 80,
              speed_for_min_detection_radius = 10, speed_for_max_detection_radius = 50 }
Def.AmmoCloak = { class = "StealthSkill", is_ammo_mode = true, stealth_ammo = 5, fire_rate = 60 }
)";

// The car's modifier values as its hero would give them; a key restricted to other item kinds counts 0.
struct HeroValue {
  const char* key;
  f32 value;
  bool restricted;
};
HeroValue g_heroValues[2] = {{"detection_distance_mul", 0.5f, false}, {"detection_radius_mul", 1.0f, false}};
const int g_modifierSource = 0;

bool FakeModifierValue(const ModifierDefinition& def, const char* key, SkillModifierValue* out) {
  if (reinterpret_cast<const void*>(&def) != &g_modifierSource) return false;
  for (const HeroValue& v : g_heroValues)
    if (std::string(v.key) == key) {
      out->value = v.value;
      out->restricted = v.restricted;
      out->categories = 0;
      return true;
    }
  return false;
}
void FakeCarTimingArgs(const Car&, const CarSkill&, SkillTimingArgs* args) {
  args->modifier = reinterpret_cast<const ModifierDefinition*>(&g_modifierSource);
}

class StealthSkillTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
    StealthDetectionTargetComponentType::Register();
    g_FrameTimer.gameTime = 100.0;
  }
  void TearDown() override {
    CarStealthLogic::ClearAll();
    CarFixture::TearDown();
  }
  StealthSkill* Module(const char* def, Car* car) {
    StealthSkill* s = AsStealthSkill(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(s, nullptr) << def;
    if (!s) return nullptr;
    EXPECT_TRUE(car->AddPart(s));
    s->timer.cooldown = 20.0f;
    s->timer.workTime = 10.0f;
    return s;
  }
};

TEST_F(StealthSkillTest, TheFirstUseBindsTheCarsStealthAndItsTimerRunsThePeriod) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  StealthSkill* cloak = Module("Cloak", car);
  ASSERT_NE(cloak, nullptr);
  EXPECT_FALSE(cloak->Bound()) << "it spawned before it sat on the car";

  ASSERT_TRUE(cloak->RequestActivation(true));
  EXPECT_TRUE(cloak->Bound());
  EXPECT_EQ(car->m_stealth.moduleEntity, cloak->Handle());
  EXPECT_TRUE(car->IsInStealth());
  EXPECT_TRUE(cloak->IsActive());
  EXPECT_NE(StealthDetectionTargetComponentType::Get(car), nullptr);
  // The module's own detection parameters.
  EXPECT_FLOAT_EQ(car->m_stealth.detectionRadius, 40.0f);
  EXPECT_FLOAT_EQ(car->m_stealth.maxDetectionRadius, 80.0f);
  EXPECT_FLOAT_EQ(StealthDetectionRadius(car->m_stealth, 30.0f), 60.0f);
  EXPECT_DOUBLE_EQ(cloak->timer.workEnd, 110.0);
  EXPECT_FALSE(cloak->RequestActivation(true)) << "already hidden";

  cloak->Think();
  CarStealthLogic* logic = CarStealthLogic::Find(*car);
  ASSERT_NE(logic, nullptr);
  EXPECT_EQ(logic->TakeEventFlags(), 0u) << "the think played the activation";
  g_FrameTimer.gameTime = 110.0;
  cloak->Think();
  EXPECT_FALSE(cloak->IsActive());
  EXPECT_DOUBLE_EQ(cloak->timer.cooldownEnd, 130.0);
  g_FrameTimer.gameTime = 120.0;
  EXPECT_FALSE(cloak->RequestActivation(true)) << "cooling down";
  g_FrameTimer.gameTime = 130.0;
  EXPECT_TRUE(cloak->RequestActivation(true));

  // Firing ends it (no delay here); removing the module leaves the car without stealth.
  logic->OnFired(nullptr);
  EXPECT_FALSE(cloak->IsActive());
  cloak->Remove();
  EXPECT_FALSE(logic->IsBound());
  EXPECT_EQ(StealthDetectionTargetComponentType::Get(car), nullptr);
}

TEST_F(StealthSkillTest, InTheAmmunitionModeASecondUseLeavesStealth) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  StealthSkill* cloak = Module("AmmoCloak", car);
  ASSERT_NE(cloak, nullptr);
  ASSERT_TRUE(cloak->RequestActivation(true));
  CarStealthLogic* logic = CarStealthLogic::Find(*car);
  ASSERT_NE(logic, nullptr);
  ASSERT_TRUE(logic->IsAmmoMode());
  EXPECT_DOUBLE_EQ(cloak->timer.workEnd, 105.0) << "five units at one a second";
  g_FrameTimer.gameTime = 102.0;
  EXPECT_TRUE(cloak->RequestActivation(true));
  EXPECT_FALSE(cloak->IsActive());
  EXPECT_DOUBLE_EQ(cloak->timer.cooldownEnd, 122.0) << "left by hand: the full cooldown without an out delay";
}

TEST_F(StealthSkillTest, OffACarTheModuleCannotHide) {
  StealthSkill* loose = AsStealthSkill(Make("Cloak", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_NE(loose, nullptr);
  EXPECT_FALSE(loose->CanActivate());
  EXPECT_FALSE(loose->RequestActivation(true));
  EXPECT_FALSE(loose->IsActive());
}

// The parts refresh hands the module the car's modifiers: they scale both radii (a key the hero
// restricts to other items counts nothing) and give the car its factor against detectors.
TEST_F(StealthSkillTest, TheCarsModifiersReachItsStealthAndItsDetectors) {
  SkillTimingSources& timing = SkillTimingHooks();
  CarSkillServices& skills = GetCarSkillServices();
  const auto savedValue = timing.modifierValue;
  const auto savedArgs = skills.carTimingArgs;
  timing.modifierValue = &FakeModifierValue;
  skills.carTimingArgs = &FakeCarTimingArgs;
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  StealthSkill* cloak = Module("Cloak", car);
  ASSERT_NE(cloak, nullptr);
  const auto factor = GetStealthDetectionServices().detectionFactor;
  ASSERT_NE(factor, nullptr) << "the game logic's start installs the car's detection factor";
  struct Case {
    f32 distanceMul;
    bool restricted;
    f32 radiusMul, radius, maxRadius, factor;
  } cases[] = {{0.5f, false, 1.0f, 60.0f, 120.0f, 2.0f},
               {-1.0f, false, -1.0f, 20.0f, 40.0f, 0.5f},
               {0.5f, true, 0.0f, 40.0f, 80.0f, 1.0f}};
  for (const Case& c : cases) {
    g_heroValues[0] = {"detection_distance_mul", c.distanceMul, c.restricted};
    g_heroValues[1] = {"detection_radius_mul", c.radiusMul, false};
    cloak->ReadCarParams(*car);
    EXPECT_TRUE(cloak->Bound());
    EXPECT_FLOAT_EQ(car->m_stealth.detectionRadius, c.radius) << c.distanceMul << " " << c.restricted;
    EXPECT_FLOAT_EQ(car->m_stealth.maxDetectionRadius, c.maxRadius) << c.distanceMul << " " << c.restricted;
    EXPECT_FLOAT_EQ(factor(*car), c.factor) << c.radiusMul;
  }
  timing.modifierValue = savedValue;
  skills.carTimingArgs = savedArgs;
}

// A module broken off its car no longer hides it: the car's next parameter set-up unbinds it, and the
// loose module does not bind again.
TEST_F(StealthSkillTest, AModuleThatLeftTheCarStopsHidingIt) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  StealthSkill* cloak = Module("Cloak", car);
  ASSERT_NE(cloak, nullptr);
  ASSERT_TRUE(cloak->RequestActivation(true));
  ASSERT_TRUE(car->IsInStealth());
  cloak->OnDetached();
  EXPECT_FALSE(cloak->Bound());
  EXPECT_TRUE(cloak->IsActive()) << "still the source until the car's set-up";
  ASSERT_TRUE(car->RemovePart(cloak));
  car->RecalcParams();
  EXPECT_FALSE(car->IsInStealth());
  CarStealthLogic* logic = CarStealthLogic::Find(*car);
  ASSERT_NE(logic, nullptr);
  EXPECT_FALSE(logic->IsBound());
  g_FrameTimer.gameTime = 200.0;
  EXPECT_FALSE(cloak->RequestActivation(true));
  EXPECT_FALSE(logic->IsBound());
}

}  // namespace
}  // namespace Game_Modules_StealthSkill_test
