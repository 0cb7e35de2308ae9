// The player report's part statistics object.
#include <gtest/gtest.h>

#include "Core/Containers/NameTable.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"

namespace Game_Gameplay_Rules_PartStats_test {
namespace {
using namespace Rules;

// Fifteen keys in their order even for a record of zeros; a later record of the same item replaces
// the earlier; no records, no entries.
TEST(PartStats, OneObjectPerItemWithFifteenKeys) {
  Dict out;
  PartStatsToDict({}, out);
  EXPECT_TRUE(out.Empty());
  std::vector<PartStatsRecord> records;
  const u32 gun = NameTable::Intern(StringView("gun_a"));
  const u32 cab = NameTable::Intern(StringView("cab_b"));
  FindOrAddPartStats(records, gun);
  // Taken after the gun record is in and written before the push_back below, because growing the
  // vector can move its records and leave this reference dangling.
  PartStatsRecord& c = FindOrAddPartStats(records, cab);
  c.count = 2;
  c.hitCount = 9;
  c.dmgTaken = 12.5f;
  EXPECT_EQ(&FindOrAddPartStats(records, cab), &records[1]) << "found, not added again";
  PartStatsRecord later;
  later.item = gun;
  later.takedowns = 3;
  // Pushed directly, since FindOrAddPartStats would return the existing gun record. The list now
  // holds three records for two items, so the object must have two entries.
  records.push_back(later);
  PartStatsToDict(records, out);
  ASSERT_EQ(out.Count(), 2u);
  const Dict* g = out.FindDict("gun_a");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Count(), 15u);
  const char* keys[] = {"count",           "takedowns",   "detached",     "activated",         "shot_count",
                        "hit_count",       "dmg_player_cabins", "dmg_player_wheels", "dmg_player_weapons",
                        "dmg_player_skills", "dmg_players", "dmg_bots",   "dmg_other",         "life_time",
                        "dmg_taken"};
  // Compares by position, so the order of the names above matters as much as their spelling. A key
  // added to the object needs its place in that list and a new count in both checks of 15.
  for (u32 i = 0; i < 15; ++i) EXPECT_STREQ(g->KeyAt(i).c_str(), keys[i]);
  EXPECT_EQ(g->GetInt("takedowns"), 3) << "the later record of the item";
  const Dict* b = out.FindDict("cab_b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetInt("count"), 2);
  EXPECT_EQ(b->GetInt("hit_count"), 9);
  EXPECT_FLOAT_EQ(b->GetFloat("dmg_taken"), 12.5f);
}
}  // namespace
}  // namespace Game_Gameplay_Rules_PartStats_test
