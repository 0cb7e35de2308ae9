// PvE and personal mob scale settings: checks from fixture files, the reading rules of both forms and
// the lookups.
#include "GameShared/MobScaleSettings.h"

#include <gtest/gtest.h>

#include "GameShared/SettingsFields.h"
#include "SettingsTestSupport.h"
#include "SettingsRewrite.h"

namespace GameShared_MobScaleSettings_test {
namespace {

using namespace settingstest;
using MobScaleSettingsTest = StoragesTest;

TEST_F(MobScaleSettingsTest, FixtureChecks) {
  const FixtureCase cases[] = {
      {"pve_mob_scale", "pve_mob_scale.json", true, ""},
      {"pve_mob_scale", "pve_mob_scale_bad.json", false,
       "pveMobScale[0].mobScaleByPlayerRating[0].rating must be less then "
       "pveMobScale[0].mobScaleByPlayerRating[1].rating\n"
       "pveMobScale[0].mobScaleByPlayerRating[1].incoming must be positive\n"
       "pveMobScale[0].mobScaleByPlayerRating[1].outgoing  must be positive\n"
       "pveMobScale[0].mobScaleByPlayersNum[0].damage must be positive\n"
       "pveMobScale[0].mobScaleByBotlist.bots_weak.health must be positive\n"
       "ammoRefillByPlayersNum[1] must be in [ 0.0; 1.0 ] (current value 1.500000)."},
      {"personal_mob_scale", "personal_mob_scale.json", true, ""},
      {"personal_mob_scale", "personal_mob_scale_bad.json", false,
       "party.mobScaleByPlayerRating[0].rating must be less then party.mobScaleByPlayerRating[1].rating\n"
       "party.mobScaleByPlayerRating[2].incoming and party.mobScaleByPlayerRating[2].outgoing must be positive\n"
       "party.mobScaleByPlayerRating[3].incoming + partyIncoming must be positive\n"
       "party.mobScaleByPlayerRating[3].outgoing + partyOutgoing must be positive\n"
       "party.difficultyMobDamageScale[1] must be positive\n"
       "party.difficultyMobHealthScale[0] must be positive\n"},
  };
  CheckFixtures(cases);
}

TEST_F(MobScaleSettingsTest, PveReadsAndFindsBands) {
  PveMobScale s;
  s.ReadFromDict(ReadFixture("pve_mob_scale.json"));
  ASSERT_EQ(s.difficulties.Size(), 3u);  // the element that is not an object is skipped
  const PveDifficultyMobScale& d = s.difficulties[0];
  EXPECT_EQ(d.ratingBands[2].rating, 999999);  // no "rating": the open bound
  ASSERT_EQ(d.byBotlist.Size(), 1u);           // a member that is no object is skipped
  EXPECT_STREQ(d.byBotlist[0].name.c_str(), "bots_hard");
  ASSERT_EQ(s.ammoRefill.Size(), 3u);
  EXPECT_EQ(s.ammoRefill[2], 0.5f);

  const struct {
    i32 difficulty;
    i32 rating;
    i32 bound;  // of the band found, 0 for none
  } cases[] = {{0, 999, 1000},   {0, 1000, 2000}, {0, 999998, 999999}, {0, 999999, 0},
               {-1, 1500, 2000}, {7, 499, 0},     {1, 499, 500},       {1, 500, 0}};
  for (const auto& c : cases) {
    const RatingScaleBand* band = s.FindRatingBand(c.difficulty, c.rating);
    EXPECT_EQ(band ? band->rating : 0, c.bound) << c.difficulty << " " << c.rating;
  }
  EXPECT_EQ(PveMobScale().FindRatingBand(0, 0), nullptr);

  Dict out;
  s.WriteToDict(out);
  PveMobScale back;
  ExpectRewritesTheSame(out, back);
  ASSERT_EQ(back.difficulties.Size(), 3u);  // an empty difficulty keeps its place
  EXPECT_TRUE(back.difficulties[2].ratingBands.Empty());

  Dict empty;
  PveMobScale().WriteToDict(empty);
  EXPECT_EQ(Json(empty), "{}");
}

TEST_F(MobScaleSettingsTest, PersonalReadsPartySlotsAndBands) {
  PersonalMobScale s;
  s.ReadFromDict(ReadFixture("personal_mob_scale.json"));
  ASSERT_EQ(s.entries.Size(), 2u);
  const PersonalMobScaleEntry* hard = s.Find(SharedString("solo_hard"));
  ASSERT_NE(hard, nullptr);
  const f32 incoming[8] = {-0.2f, -0.4f, -0.4f, -0.4f, -0.4f, -0.4f, -0.4f, -0.4f};
  for (u32 k = 0; k < 8; ++k) {
    EXPECT_EQ(hard->partyIncoming[k], incoming[k]) << k;
    EXPECT_EQ(hard->partyOutgoing[k], 0.1f) << k;
  }
  ASSERT_EQ(hard->healthScale.Size(), 2u);
  EXPECT_EQ(hard->healthScale[1], 2.5f);
  EXPECT_EQ(s.Find(SharedString("missing")), nullptr);

  PersonalMobScale bad;
  bad.ReadFromDict(ReadFixture("personal_mob_scale_bad.json"));
  ASSERT_EQ(bad.entries[0].ratingBands.Size(), 4u);  // an element that is no object still adds a band
  EXPECT_EQ(bad.entries[0].ratingBands[0].rating, 999999);
  EXPECT_EQ(bad.entries[0].ratingBands[1].rating, 10);

  // The set with only zero party corrections writes nothing and drops out.
  Dict out;
  s.WriteToDict(out);
  EXPECT_EQ(Settings::Nested(out, "personalMobScale").Count(), 1u);
  PersonalMobScale back;
  ExpectRewritesTheSame(out, back);
  String errors;
  EXPECT_TRUE(back.Validate(errors)) << errors.c_str();

  s.ReadFromDict(FromJson(R"({"personalMobScale":{"x":{"partyIncoming":[],"mobScaleByPlayerRating":[]}}})"));
  ASSERT_EQ(s.entries.Size(), 1u);
  for (f32 v : s.entries[0].partyIncoming) EXPECT_EQ(v, 0.0f);
  Dict none;
  s.WriteToDict(none);
  EXPECT_EQ(Json(none), "{}");
}

}  // namespace
}  // namespace GameShared_MobScaleSettings_test
