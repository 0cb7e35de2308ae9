// Texture quality lowering: the check from fixture files and which levels a condition matches.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/ServerObject/SOUserRecordOps.h"
#include "GameShared/TextureQualityLoweringSettings.h"
#include "SettingsRoundTrip.h"
#include "SettingsTestSupport.h"

namespace GameShared_TextureQualityLoweringSettings_test {
namespace {

using namespace settingstest;

// The names put into defs decide which maps and gameplays the check finds. They are refilled
// before every test, together with fresh storages.
class TextureQualityLoweringSettingsTest : public StoragesTest {
 protected:
  void SetUp() override {
    // This override hides the base one, so the call is needed to register and create the storages;
    // without it FindByKey and SetData would have nothing to work on.
    StoragesTest::SetUp();
    defs.AddDef(DefKind::Map, "harbour");
    defs.AddDef(DefKind::Map, "canyon");
    defs.AddGameplay("pve_waves", 2);
    defs.AddGameplay("clan_capture");
  }
  FakeGameDefinitions defs;
};

TEST_F(TextureQualityLoweringSettingsTest, Checks) {
  // "Num" is a name the platform enum reads, yet the check refuses it just as it refuses Unknown.
  // 'Harbour' fails because the definitions hold 'harbour'.
  const FixtureCase cases[] = {
      {"texture_quality_lowering_settings", "texture_quality_lowering_settings.json", true, ""},
      // A misspelt platform reads as Unknown; names match with their letter case; a non-object condition
      // holds only defaults.
      {"texture_quality_lowering_settings", "texture_quality_lowering_settings_bad.json", false,
       "TextureQualityLoweringSettings: both gameplay and map in the condition are empty.\n"
       "TextureQualityLoweringSettings: unknown platform 'Unknown'.\n"
       "TextureQualityLoweringSettings: map 'no_such_map' is not found.\n"
       "TextureQualityLoweringSettings: gameplay 'no_such_gameplay' is not found.\n"
       "TextureQualityLoweringSettings: unknown platform 'Unknown'.\n"
       "TextureQualityLoweringSettings: map 'Harbour' is not found.\n"
       "TextureQualityLoweringSettings: unknown platform 'Num'.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(TextureQualityLoweringSettingsTest, MatchesLevelsOfItsPlatform) {
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("texture_quality_lowering_settings"),
                                   ReadFixture("texture_quality_lowering_settings.json"), 0));
  const auto* s = LiveStorage<TextureQualityLoweringSettings>("texture_quality_lowering_settings");
  // The table below keeps references to these strings, so they have to live as long as it does.
  const SharedString harbour("harbour"), canyon("canyon"), waves("pve_waves"), capture("clan_capture");
  const struct {
    EClientPlatform platform;
    const SharedString& map;
    const SharedString& gameplay;
    bool lowered;
  } cases[] = {
      {EClientPlatform::Ps4, harbour, waves, true},        // a map alone: every gameplay on it
      {EClientPlatform::Ps4, harbour, capture, true},      //
      {EClientPlatform::Ps4, canyon, waves, false},        //
      {EClientPlatform::XBoxOne, canyon, waves, true},     // a gameplay alone: every map it is played on
      {EClientPlatform::XBoxOne, canyon, capture, false},  //
      {EClientPlatform::Ps5, harbour, capture, true},      // both must match
      {EClientPlatform::Ps5, harbour, waves, false},       //
      {EClientPlatform::Pc, harbour, capture, false},      // never on another platform
  };
  // An empty map or gameplay in a condition matches everything, but the platform must be equal.
  // Ps4 with canyon and pve_waves shows both: the Ps4 condition fails on its map harbour, the
  // XBoxOne condition would fit the gameplay but is for another platform, so the answer is false.
  for (const auto& c : cases)
    EXPECT_EQ(s->LowersQuality(i32(c.platform), c.map, c.gameplay), c.lowered)
        << i32(c.platform) << " " << c.map.c_str() << " " << c.gameplay.c_str();
  Dict out;
  s->WriteToDict(out);
  // The side of a condition that was left open is written as an empty text, not dropped.
  EXPECT_EQ(Json(out), R"({"conditions":[{"platform":"Ps4","map":"harbour","gameplay":""},)"
                       R"({"platform":"XBoxOne","map":"","gameplay":"pve_waves"},)"
                       R"({"platform":"Ps5","map":"harbour","gameplay":"clan_capture"}]})");
}

TEST(TextureQualityLoweringSettingsRoundTrip, RandomDocuments) {
  using namespace roundtrip;
  // Unknown and Num are among the names because reading and writing must preserve them, although
  // validation reports both. The record is passed by address and must outlive Check.
  const Record condition = {
      {"platform", ENUM, nullptr, {"Unknown", "Pc", "XBoxOne", "XBoxSeries", "Ps4", "Ps5", "Num"}},
      {"map", NAME},
      {"gameplay", NAME}};
  Check<TextureQualityLoweringSettings>({{"conditions", LIST, &condition}});
}

}  // namespace
}  // namespace GameShared_TextureQualityLoweringSettings_test
