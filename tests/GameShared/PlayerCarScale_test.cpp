// Player car scale settings: the rating order check, the two forms of a scale and the step lookup.
#include "GameShared/PlayerCarScale.h"

#include <gtest/gtest.h>

#include "GameShared/SettingsFields.h"
#include "SettingsTestSupport.h"
#include "SettingsRewrite.h"

namespace GameShared_PlayerCarScale_test {
namespace {

using namespace settingstest;
using PlayerCarScaleTest = StoragesTest;

// Validates car scale fixtures, then follows one good fixture through reading, step lookup and
// writing back. A scale is an ordered list of steps, and a step's rating is the upper bound below
// which it applies, which is why the check demands rising ratings. The second test keeps using the
// container it has read, so its lookups, its written JSON and the reread copy all depend on the
// same fixture.
TEST_F(PlayerCarScaleTest, FixtureChecks) {
  const FixtureCase cases[] = {
      {"player_car_scale", "player_car_scale.json", true, ""},
      {"player_car_scale", "player_car_scale_bad.json", false,
       "rarityScale[ranked][0].rating must be less then rarityScale[ranked][1].rating\n"
       "rarityScale[ranked][1].rating must be less then rarityScale[ranked][2].rating\n"
       "rarityScale[open][0].rating must be less then rarityScale[open][1].rating\n"},
  };
  CheckFixtures(cases);
}

TEST_F(PlayerCarScaleTest, ReadsBothFormsAndFindsSteps) {
  PlayerCarScaleContainer s;
  s.ReadFromDict(ReadFixture("player_car_scale.json"));
  // The four scales include "broken", which is kept without any steps: FindStep gives null for it,
  // and the writer leaves it out, so three remain below.
  ASSERT_EQ(s.entries.Size(), 4u);
  const SharedString ranked("ranked");
  const PlayerCarScaleStep* first = s.FindStep(ranked, 0);
  ASSERT_NE(first, nullptr);
  // Index 4 is the rarity written as "EPIC"; rarities absent from the input read as 0.
  const f32 weapon[7] = {0, 0, 0, 0, 0.5f, 0, 0};
  for (u32 r = 0; r < 7; ++r) EXPECT_EQ(first->weaponHealthMul[r], weapon[r]) << r;
  EXPECT_EQ(first->wheelHealthMul[6], -0.2f);

  const struct {
    const char* name;
    i32 rating;
    i32 bound;  // of the step found, 0 for none
  } cases[] = {{"ranked", 999, 1000}, {"ranked", 1500, 2000}, {"ranked", 2000, 999999},
               {"ranked", 999999, 0}, {"flat", 5000, 999999}, {"broken", 0, 0},
               {"missing", 0, 0},     {"with_others", 0, 7},  {"with_others", 7, 999999}};
  // The bound itself is excluded: 999 finds the step for 1000, while 2000 passes the step for 2000
  // and finds the open one at 999999. A rating of 999999 finds nothing.
  for (const auto& c : cases) {
    const PlayerCarScaleStep* step = s.FindStep(SharedString(c.name), c.rating);
    EXPECT_EQ(step ? step->rating : 0, c.bound) << c.name << " " << c.rating;
  }
  // A single step object's rating is not read.
  const PlayerCarScaleStep* flat = s.FindStep(SharedString("flat"), 0);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->weaponHealthMul[2], 0.3f);
  const PlayerCarScaleStep* players = s.FindStep(ranked, 1500);
  ASSERT_EQ(players->numPlayersScale.Size(), 4u);
  EXPECT_EQ(players->numPlayersScale[2], 0.2f);
  EXPECT_EQ(players->numPlayersScale[3], 1.0f);

  Dict out;
  s.WriteToDict(out);
  const Dict& scales = Settings::Nested(out, "rarityScale");
  EXPECT_EQ(scales.Count(), 3u);  // the scale without steps is not written
  // Only the rarities given are written.
  EXPECT_EQ(Json(out).rfind(R"({"rarityScale":{"ranked":[{"rating":1000,"weaponHealthMul":{"EPIC":0.500},)", 0), 0u)
      << Json(out);
  PlayerCarScaleContainer back;
  ExpectRewritesTheSame(out, back);

  // Reading replaces the former content, so an empty object clears the entries read before.
  back.ReadFromDict(FromJson("{}"));
  EXPECT_TRUE(back.entries.Empty());
  Dict none;
  back.WriteToDict(none);
  EXPECT_EQ(Json(none), "{}");
}

}  // namespace
}  // namespace GameShared_PlayerCarScale_test
