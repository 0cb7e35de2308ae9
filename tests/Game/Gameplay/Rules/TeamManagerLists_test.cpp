// The team manager's player and bot lists: read from "team_manager_config", written back as objects.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/TeamManagerLists.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_TeamManagerLists_test {
using namespace Rules;

// Pins down how the team manager's lists cross between a Dict and vectors of records. Reading
// replaces the whole vector and makes one record for each array element, with defaults for
// whatever an element lacks, so indexes in the vector match those in the array. Writing appends
// one object for each record and leaves earlier elements alone. The last test sends records
// through both directions.
TEST(TeamManagerLists, ObjectsAreReadByKeyAndOtherElementsGiveDefaults) {
  Dict config;
  DictArray& players = config.GetOrAddArray("players");
  players.Append().MakeDict().SetInt64("uid", 5);
  // A bare number is not skipped: it becomes a record with uid 0, which keeps the later indexes in
  // step.
  players.Append().SetInt(7);
  Dict& full = players.Append().MakeDict();
  full.SetInt64("uid", 9);
  full.SetString("nickName", "ann");
  full.SetInt("team", 2);
  Dict& bad = players.Append().MakeDict();
  bad.SetInt("team", 65);  // not a team
  // The old record must be gone after the read: four elements give four records, not five.
  std::vector<TeamManagerPlayer> read{TeamManagerPlayer{1, String("old"), 1}};
  LogLines log;
  ReadTeamManagerPlayers(config, read);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0].uid, 5u);
  EXPECT_STREQ(read[0].nickName.c_str(), "");
  EXPECT_EQ(read[0].team, 0);
  EXPECT_EQ(read[1].uid, 0u);
  EXPECT_EQ(read[2].uid, 9u);
  EXPECT_STREQ(read[2].nickName.c_str(), "ann");
  EXPECT_EQ(read[2].team, 2);
  EXPECT_EQ(read[3].team, 0);
  EXPECT_TRUE(log.Has("team 65 of team_manager_config.players is not a team", LOG_ERROR));

  DictArray& bots = config.GetOrAddArray("bots");
  Dict& bot = bots.Append().MakeDict();
  bot.SetInt("botId", 3);
  bot.SetInt("team", 1);
  bots.Append().SetString("x");
  std::vector<TeamManagerBot> readBots;
  ReadTeamManagerBots(config, readBots);
  ASSERT_EQ(readBots.size(), 2u);
  EXPECT_EQ(readBots[0].botId, 3);
  EXPECT_EQ(readBots[0].team, 1);
  EXPECT_EQ(readBots[1].botId, 0);
  EXPECT_EQ(readBots[1].team, 0);
}

// Both inputs must also clear what the vector held before.
TEST(TeamManagerLists, AMissingOrNonArrayListReadsEmpty) {
  std::vector<TeamManagerPlayer> read{TeamManagerPlayer{}};
  Dict none;
  ReadTeamManagerPlayers(none, read);
  EXPECT_TRUE(read.empty());
  Dict scalar;
  scalar.SetInt("players", 4);
  // The first read emptied the vector, so it is refilled; otherwise the second check would hold
  // even if nothing were cleared.
  read.emplace_back();
  ReadTeamManagerPlayers(scalar, read);
  EXPECT_TRUE(read.empty());
}

TEST(TeamManagerLists, WritingAppendsAfterTheArraysOldElements) {
  Dict out;
  out.GetOrAddArray("players").Append().SetInt(1);
  WriteTeamManagerPlayers({TeamManagerPlayer{11, String("a"), 1}, TeamManagerPlayer{12, String("b"), 2}}, out);
  const DictArray* players = out.FindArray("players");
  ASSERT_NE(players, nullptr);
  ASSERT_EQ(players->Count(), 3u);
  // Index 0 is the old number, so the second written record is at 2.
  const Dict* second = (*players)[2].AsDict();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetInt64("uid", 0), 12);
  EXPECT_STREQ(second->GetString("nickName"), "b");
  EXPECT_EQ(second->GetInt("team", 0), 2);
  // Read back, the written records come out as they went in.
  std::vector<TeamManagerPlayer> back;
  ReadTeamManagerPlayers(out, back);
  // The old number reads back as a default record, which makes three and puts the first written
  // one at index 1.
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].uid, 11u);
  EXPECT_STREQ(back[1].nickName.c_str(), "a");
}
}  // namespace Game_Gameplay_Rules_TeamManagerLists_test
