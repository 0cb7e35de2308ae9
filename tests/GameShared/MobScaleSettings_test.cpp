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

// Two difficulties: 3 player entries and a bot list in the first, bands by rating below 1000 and 2000.
PveMobScale TwoDifficulties() {
  PveMobScale s;
  for (i32 k = 0; k < 2; ++k) {
    PveDifficultyMobScale d;
    d.byPlayers.PushBack({1.0f + k, 2.0f});
    d.byPlayers.PushBack({3.0f, 4.0f});
    d.byPlayers.PushBack({5.0f + k, 6.0f});
    d.ratingBands.PushBack({0.5f, 2.0f, 1000});
    d.ratingBands.PushBack({0.8f, 1.5f, 2000});
    s.difficulties.PushBack(d);
  }
  s.difficulties[0].byBotlist.PushBack({SharedString("bots_hard"), 10.0f, 100.0f});
  return s;
}

TEST_F(MobScaleSettingsTest, ApplyPicksDifficultyPlayersAndBotList) {
  const PveMobScale s = TwoDifficulties();
  const struct {
    i32 difficulty, players;
    const char* botlist;
    f32 damage, health;
  } cases[] = {
      {0, 5, "", 5.0f, 6.0f},              // 5 players, 3 entries: the third
      {0, 2, "", 3.0f, 4.0f},              // the entry for two players
      {0, 0, "", 1.0f, 1.0f},              // nobody active: no player entry
      {9, 5, "", 6.0f, 6.0f},              // above the last difficulty: the last
      {-3, 1, "", 1.0f, 2.0f},             // negative: the first
      {0, 1, "bots_hard", 10.0f, 200.0f},  // the bot list multiplies too
      {1, 1, "bots_hard", 2.0f, 2.0f},     // the second difficulty has no such list
  };
  for (const auto& c : cases) {
    f32 d = 1.0f, h = 1.0f;
    s.Apply(c.difficulty, c.players, SharedString(c.botlist), d, h);
    EXPECT_EQ(d, c.damage) << c.difficulty << " " << c.players << " " << c.botlist;
    EXPECT_EQ(h, c.health) << c.difficulty << " " << c.players << " " << c.botlist;
  }
  f32 d = 2.0f, h = 3.0f;
  PveMobScale().Apply(0, 4, SharedString("bots_hard"), d, h);
  EXPECT_EQ(d, 2.0f) << "no difficulty records: unchanged";
  EXPECT_EQ(h, 3.0f);
}

TEST_F(MobScaleSettingsTest, DamageScaleBetweenMobsAndPlayers) {
  const PveMobScale s = TwoDifficulties();
  PersonalMobScale sets;
  PersonalMobScaleEntry mission;
  mission.name = SharedString("mission_a");
  mission.ratingBands.PushBack({0.25f, 3.0f, 1500});
  for (u32 i = 0; i < PersonalMobScaleEntry::kPartySlots; ++i) {
    mission.partyIncoming[i] = 0.1f * static_cast<f32>(i + 1);
    mission.partyOutgoing[i] = -1.0f * static_cast<f32>(i + 1);
  }
  sets.entries.PushBack(mission);
  const PveHitSide mob{};
  const auto player = [](i32 rating, i32 party) { return PveHitSide{3, rating, party}; };
  const SharedString none, key("mission_a"), unknown("mission_b");
  const struct {
    bool pve;
    const SharedString* key;
    PveHitSide attacker, target;
    f32 expected;
  } cases[] = {
      {true, &none, mob, player(999, 0), 0.5f},       // incoming of the band below 1000
      {true, &none, mob, player(1000, 0), 0.8f},      // a rating equal to a bound takes the next band
      {true, &none, mob, player(5000, 0), 1.0f},      // no band above the rating
      {true, &none, player(1500, 0), mob, 1.5f},      // outgoing by the attacker's rating
      {true, &none, player(10, 0), player(10, 0), 1.0f},  // player against player
      {true, &none, mob, mob, 1.0f},                   // mob against mob
      {false, &none, mob, player(999, 0), 1.0f},      // not a PvE battle
      {false, &key, mob, player(100, 2), 0.45f},      // mission set: 0.25 + the second party term
      {false, &key, mob, player(100, 20), 1.05f},     // the party term stops at the eighth
      {false, &key, player(100, 1), mob, 2.0f},       // 3 - 1
      {false, &key, player(100, 5), mob, 0.0f},       // 3 - 5, clamped at 0
      {false, &key, mob, player(1500, 0), 1.0f},      // no band: 1, no party term
      {true, &unknown, mob, player(999, 0), 1.0f},    // an unknown set
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(PveDamageScale(&s, &sets, 0, c.pve, *c.key, c.attacker, c.target), c.expected)
        << c.key->c_str() << " " << c.attacker.player << "/" << c.target.player << " " << c.target.rating;
}

}  // namespace
}  // namespace GameShared_MobScaleSettings_test
