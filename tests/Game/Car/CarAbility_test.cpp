// The car's ability queries: the rules in order (deployer spells, shield, deployers, innate stealth), the
// progress values on a fake clock, the render mark by cabin perk, and the shield's switch-off.
#include <vector>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/GameplayHooks.h"

namespace Game_Car_CarAbility_test {
namespace carability_test {

using car_test::CarFixture;

// The fake hooks are lambdas without captures and can't reach the fixture, so their state lives at
// file scope and SetUp resets it for each test.
bool s_shield = false;
bool s_up = false;
u32 s_down = 0;

class CarAbility : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    s_shield = s_up = false;
    s_down = 0;
    CarAbilities().hasShield = [](const Car&) { return s_shield; };
    CarAbilities().shieldUp = [](const Car&) { return s_up; };
    // Lowering the shield also clears s_up, so a second call to DeactivateShield finds it already
    // down, as in the game.
    CarAbilities().takeShieldDown = [](Car&) {
      ++s_down;
      s_up = false;
    };
    m_car = MakeCar(Vec3(0, 0.3f, 0));
  }
  void TearDown() override {
    // The hooks are shared by every car in the process and must not carry the fakes into other
    // tests.
    CarAbilities() = CarAbilityHooks{};
    CarFixture::TearDown();
  }
  Car* m_car = nullptr;
};

TEST_F(CarAbility, TheRulesAnswerInOrder) {
  Car& c = *m_car;
  EXPECT_FALSE(c.HasAbility());
  EXPECT_FALSE(c.IsAbilityReady());
  // A shield and an automatic deployer: the shield rule answers (its enabled flag counts).
  s_shield = true;
  c.m_ability.deployerPresent = 1;
  c.m_deploymentMode = EDeploymentMode::AutomaticAllyNear;
  c.m_ability.shieldEnabled = false;
  EXPECT_TRUE(c.HasAbility());
  // The automatic deployer alone would be ready, as the later check without a shield shows. The
  // false answer therefore comes from the shield rule and its cleared flag.
  EXPECT_FALSE(c.IsAbilityReady());
  // Deployer spells come first.
  c.m_ability.deployerSpells.PushBack(7);
  EXPECT_TRUE(c.IsAbilityReady());
  c.m_ability.blocked = true;
  EXPECT_FALSE(c.IsAbilityReady());
  c.m_ability.blocked = false;
  c.m_ability.deployerSpells.Clear();
  s_shield = false;
  EXPECT_TRUE(c.IsAbilityReady()) << "the automatic deployer: idle and past its ready time";
  // A work end 5 seconds ahead of the clock makes the ability count as working, and a working
  // ability is not ready.
  c.m_ability.timer.workEnd = g_FrameTimer.gameTime + 5.0;
  EXPECT_FALSE(c.IsAbilityReady());
  EXPECT_TRUE(c.IsAbilityWorking());
}

TEST_F(CarAbility, ProgressOnTheClock) {
  Car& c = *m_car;
  g_FrameTimer.gameTime = 15.0;
  c.m_ability.timer.readyTime = 20.0;
  c.m_ability.timer.cooldown = 10.0f;
  // Ready at 20 with a cooldown of 10 means it began at 10, so at 15 half of it has passed.
  EXPECT_FLOAT_EQ(c.GetAbilityCooldownProgress(), 0.5f);
  g_FrameTimer.gameTime = 20.0;
  EXPECT_FLOAT_EQ(c.GetAbilityCooldownProgress(), 1.0f);
  c.m_ability.timer.workEnd = 24.0;
  c.m_ability.timer.work = 8.0f;
  // The work ends at 24 and lasts 8, so it began at 16; at 20, 4 of the 8 seconds are over.
  EXPECT_FLOAT_EQ(c.GetAbilityWorkProgress(), 0.5f);
  g_FrameTimer.gameTime = 30.0;
  // At 30 the plain ratio would be 14 / 8 = 1.75; the result is held at 1.
  EXPECT_FLOAT_EQ(c.GetAbilityWorkProgress(), 1.0f);
}

TEST_F(CarAbility, TheRenderMarkFollowsTheCabinPerk) {
  static u32 marks;
  marks = 0;
  auto set = [](Car&, u32 word) { marks += word == 0; };
  PerkDef def;
  def.mechanics = PerkMechanic::IMMUNITY;
  m_car->SetCabinPerk(&def);
  m_car->MarkAbilityRenderItem(set);
  EXPECT_EQ(marks, 1u);
  // The car keeps the pointer to the definition, so a change made in place takes effect without
  // another SetCabinPerk.
  def.mechanics = PerkMechanic::RATMASTER;
  m_car->MarkAbilityRenderItem(set);
  EXPECT_EQ(marks, 1u);
}

TEST_F(CarAbility, TheShieldGoesDownWithItsCooldown) {
  Car& c = *m_car;
  s_shield = s_up = true;
  c.m_ability.timer.workEnd = g_FrameTimer.gameTime + 3.0;
  // The two cooldowns differ on purpose: a ready time 12 seconds ahead shows that the forced end
  // uses this one and not the 6.
  c.m_ability.forcedEndCooldown = 12.0f;
  c.m_ability.timer.shieldEndCooldown = 6.0f;
  c.DeactivateShield(true);
  EXPECT_EQ(s_down, 1u);
  EXPECT_EQ(c.m_ability.timer.workEnd, 0.0);
  EXPECT_NEAR(c.m_ability.timer.readyTime, g_FrameTimer.gameTime + 12.0, 1e-9);
  c.DeactivateShield(false);
  EXPECT_EQ(s_down, 1u) << "not working any more";
}

TEST_F(CarAbility, DeployerSpellsWorkOnceAndTheChargeSoundPlaysOncePerCharge) {
  static u32 casts;
  static EntityHandle spellEntity;
  static bool charged;
  static u32 sounds;
  casts = sounds = 0;
  charged = false;
  Car& c = *m_car;
  // The car takes the spell as working while this entity exists, so the handle must belong to
  // something alive.
  spellEntity = c.PartAt(0)->Handle();  // an entity that lives while the spell works
  CarSkills().castDeployerSpell = [](Car&, u32, EntityHandle* e, f32* life) {
    ++casts;
    *e = spellEntity;
    *life = 5.0f;
    return true;
  };
  CarSkills().skillCharged = [](const Car&) { return charged; };
  CarSkills().playSound = [](Car&, const char*) { ++sounds; };
  c.m_ability.deployerSpells.PushBack(3);
  c.m_ability.timer.cooldown = 8.0f;
  c.ActivateCabinPerk();
  EXPECT_EQ(casts, 1u);
  EXPECT_NEAR(c.m_ability.timer.workEnd, g_FrameTimer.gameTime + 5.0, 1e-9);
  c.ActivateCabinPerk();
  EXPECT_EQ(casts, 1u) << "a second activation while the spells work does nothing";
  c.UpdateSkill(0.25f);
  EXPECT_FLOAT_EQ(c.m_ability.glow, 0.5f);
  // The spell entity is gone: the cooldown starts and the glow fades.
  spellEntity = kNoEntityHandle;
  // The cooldown counts from the moment the entity is found gone, not from the 5 seconds the cast
  // announced: the ready time becomes now + 8.
  c.m_ability.deployerSpellEntity = kNoEntityHandle;
  c.UpdateSkill(0.2f);
  EXPECT_EQ(c.m_ability.timer.workEnd, 0.0);
  EXPECT_NEAR(c.m_ability.timer.readyTime, g_FrameTimer.gameTime + 8.0, 1e-9);
  // Fading is slower than rising: 0.2 seconds take 0.25 off the 0.5 that a 0.25 second update had
  // reached.
  EXPECT_FLOAT_EQ(c.m_ability.glow, 0.25f);
  charged = true;
  for (int i = 0; i < 3; ++i) c.UpdateSkill(0.016f);
  EXPECT_EQ(sounds, 1u);
  // One update has to see the skill uncharged before the next charge can sound again.
  charged = false;
  c.UpdateSkill(0.016f);
  charged = true;
  c.UpdateSkill(0.016f);
  EXPECT_EQ(sounds, 2u);
  CarSkills() = CarSkillHooks{};
}

}  // namespace carability_test
}  // namespace Game_Car_CarAbility_test
