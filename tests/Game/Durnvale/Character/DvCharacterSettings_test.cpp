// The characters' shared tuning from the global table: defaults for missing keys, the countdown's
// clamps, the unit conversions, wrongly typed keys ignored, and a missing table logged.
#include <gtest/gtest.h>

#include <string>

#include "../../../Core/Script/ScriptFixture.h"
#include "Game/Durnvale/Character/DvCharacter.h"

namespace Game_Durnvale_Character_DvCharacterSettings_test {
namespace {

class CharacterSettingsLoad : public ScriptFixture {
 protected:
  void TearDown() override {
    CharacterSettings() = DvCharacterSettings();
    ScriptFixture::TearDown();
  }
  const DvCharacterSettings& Load(const std::string& table) {
    EXPECT_EQ(Run(("DvCharacterSettings = " + table).c_str()), "ok");
    DvCharacterSettings::Load();
    return CharacterSettings();
  }
};

TEST_F(CharacterSettingsLoad, CountdownIsClamped) {
  struct Row {
    const char* table;
    f32 t, r;
  };
  for (const Row& row : {Row{"{ suicide_countdown_r = 2 }", 1.0f, 1.0f}, Row{"{ suicide_countdown_r = 0 }", 1.0f, 0.1f},
                         Row{"{ suicide_countdown_t = 30 }", 10.0f, 0.834323f},
                         Row{"{ suicide_countdown_t = -1, suicide_countdown_r = '0.5' }", 0.0f, 0.5f}}) {
    const DvCharacterSettings& s = Load(row.table);
    EXPECT_FLOAT_EQ(s.suicideCountdownT, row.t) << row.table;
    EXPECT_FLOAT_EQ(s.suicideCountdownR, row.r) << row.table;
  }
}

TEST_F(CharacterSettingsLoad, KeysOverDefaults) {
  CharacterSettings().noDeathRagdolls = true;
  CharacterSettings().enterCarTimeout = 9.0f;  // a previous load's value goes back to the default
  const DvCharacterSettings& s =
      Load("{ orient_in_cam_dir = true, min_push_speed = 36, max_push_speed = 72, death_ragdoll_duration = 8,"
           "  client_correction_enabled = false, client_correction_snap_distance = 3,"
           "  client_correction_no_controls_interpolation = 0.25, push_car_mass = 1200,"
           "  dismemberment_enable = 1, control_prediction = 'yes', fall_state_duration = {} }");
  EXPECT_TRUE(s.orientInCamDir);
  EXPECT_TRUE(s.stopOnDamage);  // absent: its default
  EXPECT_FLOAT_EQ(s.minPushSpeed, 10.0f);
  EXPECT_FLOAT_EQ(s.maxPushSpeed, 20.0f);
  EXPECT_FLOAT_EQ(s.deathRagdollDuration, 8.0f);
  EXPECT_FALSE(s.correction.enabled);
  EXPECT_FLOAT_EQ(s.correction.snapDistance, 3.0f);
  EXPECT_FLOAT_EQ(s.correctionNoControlsInterpolation, 0.25f);
  EXPECT_FLOAT_EQ(s.pushCarMass, 1200.0f);
  EXPECT_FLOAT_EQ(s.enterCarTimeout, 1.0f);
  // Wrong types keep the defaults: a number is no boolean, a string no flag, a table no number.
  EXPECT_TRUE(s.dismembermentEnable);
  EXPECT_FALSE(s.controlPrediction);
  EXPECT_FLOAT_EQ(s.fallStateDuration, 1.0f);
  EXPECT_TRUE(s.noDeathRagdolls);  // no key of the table
}

TEST_F(CharacterSettingsLoad, MissingTableKeepsDefaultsAndSaysSo) {
  CharacterSettings().deathRagdollDuration = 2.0f;
  CharacterSettings().suicideCountdownR = 5.0f;
  DvCharacterSettings::Load();
  EXPECT_FLOAT_EQ(CharacterSettings().deathRagdollDuration, 5.0f);
  EXPECT_FLOAT_EQ(CharacterSettings().suicideCountdownR, 0.834323f);
  EXPECT_TRUE(LoggedContaining("Cannot acquire global script table 'DvCharacterSettings'"));
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterSettings_test
