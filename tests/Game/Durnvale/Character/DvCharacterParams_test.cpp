/*
 * Checks how a character definition written as a Lua table becomes movement, stamina and body part
 * parameters. Each test runs a small script, reads the resulting table into a fresh parameter
 * object and compares the fields. Missing keys, values of the wrong type and non-finite numbers
 * leave the default in place, while several negative speeds and times are raised to zero. The
 * tests on body parts and non-finite numbers also count the errors logged during the read.
 */
#include "Game/Durnvale/Character/DvCharacterParams.h"

#include <gtest/gtest.h>

#include <string>

#include "../../../Core/Utils/Misc/TestLog.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"

namespace Game_Durnvale_Character_DvCharacterParams_test {
namespace {

class CharacterParams : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ScriptSystem::Create()); }
  void TearDown() override { ScriptSystem::Shutdown(); }
  DvCharacterParams Read(const char* text) {
    // The text becomes the value of a global, which a later call in the same test would overwrite.
    const std::string chunk = std::string("CharacterDef = ") + text;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("character"), true)) << text;
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "CharacterDef");
    ScriptTable table = ScriptTable::FromStack(L);
    // The pop balances the stack after lua_getglobal. The table is read after it, so it must not
    // depend on that stack slot.
    lua_pop(L, 1);
    DvCharacterParams p;
    p.Read(table);
    return p;
  }
};

TEST_F(CharacterParams, AnEmptyDefinitionGivesTheDefaults) {
  const DvCharacterParams p = Read("{}");
  // Full height is the capsule height plus a radius at both ends; with a radius of 0.4 the default
  // 1.8 leaves 1.0 for the height. The sum may round, hence the looser comparison.
  EXPECT_FLOAT_EQ(p.fullHeight, 1.8f);
  EXPECT_EQ(p.capsuleRadius, 0.4f);
  EXPECT_EQ(p.runMaxSpeed, 4.0f);
  EXPECT_EQ(p.sprintMaxSpeed, 33.0f);
  EXPECT_EQ(p.turnAroundTime, 0.2f);
  EXPECT_EQ(p.linearDamping, 0.99f);
  EXPECT_EQ(p.maxStamina, 5.0f);
  EXPECT_EQ(p.jumpStaminaCost, 2.5f);
  EXPECT_TRUE(p.canJump);
  EXPECT_TRUE(p.dontAffectOtherBodies);
  EXPECT_TRUE(p.jumpApplyCurrentVelocity);
  EXPECT_FALSE(p.airMovementEnable);
  EXPECT_EQ(p.impulseResistenceLevel, 0);
  for (const DvCharacterParams::BodyPart& part : p.bodyParts) {
    EXPECT_EQ(part.bones, 0u);
    EXPECT_EQ(part.damageCoef, 1.0f);
  }
}

TEST_F(CharacterParams, KeysOfTheRightTypeReplaceTheirDefaults) {
  const DvCharacterParams p = Read(
      "{ capsule_radius = 0.5, capsule_height = '1.5', can_jump = 1, air_movement_enable = true,"
      "  impulse_resistence_level = '3', max_stamina = {}, gravity = 'heavy', dont_affect_other_bodies = false }");
  // The string '1.5' is taken as a number, so 1.5 + 2 * 0.5 gives 2.5.
  EXPECT_FLOAT_EQ(p.fullHeight, 2.5f);  // numeric strings count as numbers
  EXPECT_TRUE(p.canJump);               // a number is no boolean
  EXPECT_TRUE(p.airMovementEnable);
  EXPECT_FALSE(p.dontAffectOtherBodies);
  EXPECT_EQ(p.impulseResistenceLevel, 3);
  // A table and a word that is not numeric both count as the wrong type, so the defaults stay.
  EXPECT_EQ(p.maxStamina, 5.0f);
  EXPECT_EQ(p.gravity, 9.8f);
}

TEST_F(CharacterParams, SpeedsTimesAndFactorsStayAtZeroOrAbove) {
  const DvCharacterParams p = Read(
      "{ run_max_speed = -1, sprint_max_speed = -2, aim_walk_max_speed = -3, acceleration = -4,"
      "  turn_around_time = -5, health_regen = -6, health_regen_timeout = -7, jump_force_coef = -8,"
      "  crouching_max_speed = -9, aim_crouching_max_speed = -10 }");
  for (f32 v : {p.runMaxSpeed, p.sprintMaxSpeed, p.aimWalkMaxSpeed, p.acceleration, p.turnAroundTime, p.healthRegen,
                p.healthRegenTimeout, p.jumpForceCoef}) {
    EXPECT_EQ(v, 0.0f);
  }
  // The two crouching speeds are not clamped and keep their negative value, so code that uses them
  // has to expect one.
  EXPECT_EQ(p.crouchingMaxSpeed, -9.0f);
  EXPECT_EQ(p.aimCrouchingMaxSpeed, -10.0f);
}

TEST_F(CharacterParams, BodyPartsFillSixSlotsInOrder) {
  // The log must exist before Read, since the errors are raised during it.
  TestLog log;
  const DvCharacterParams p = Read(
      "{ dismemberment_settings = { { bones = { 1, 64, 70 }, damage_coef = 2 }, 'not a table', { bones = { -1, 3 } },"
      "  {}, {}, { damage_coef = 4 }, { bones = { 9 } } } }");
  // Bone indices wrap at 64 to fit the mask: 64 sets bit 0 and 70 sets bit 6.
  EXPECT_EQ(p.bodyParts[0].bones, (u64{1} << 1) | (u64{1} << 0) | (u64{1} << 6));
  EXPECT_EQ(p.bodyParts[0].damageCoef, 2.0f);
  // The string entry still uses up its slot, so the entries after it keep their positions.
  EXPECT_EQ(p.bodyParts[1].bones, 0u);
  // Bone -1 is reported and skipped, while 3 from the same list is kept.
  EXPECT_EQ(p.bodyParts[2].bones, u64{1} << 3);
  // The sixth entry is the head. The seventh has no slot and causes the error about six parts.
  EXPECT_EQ(p.bodyParts[DvCharacterParams::kHeadPart].damageCoef, 4.0f);
  EXPECT_EQ(log.Count(LOG_ERROR, "less or equal 6 parts"), 1);
  EXPECT_EQ(log.Count(LOG_ERROR, "negative bone index"), 1);
}

// Level data that says nan or inf must not reach the movement code.
TEST_F(CharacterParams, NonFiniteNumbersKeepTheDefault) {
  TestLog log;
  const DvCharacterParams p =
      Read("{ run_max_speed = 0/0, gravity = 1/0, dismemberment_settings = { { damage_coef = -1/0 } } }");
  EXPECT_EQ(p.runMaxSpeed, 4.0f);
  EXPECT_EQ(p.gravity, 9.8f);
  EXPECT_EQ(p.bodyParts[0].damageCoef, 1.0f);
  // In Lua 0/0 is nan, and 1/0 and -1/0 are the infinities; each of the three is reported once,
  // the nested one included.
  EXPECT_EQ(log.Count(LOG_ERROR, "not a finite number"), 3);
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterParams_test
