// A player's ranked seasons: the league of a season's state and the history of season results.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/RankedSeasonLookups.h"

namespace GameShared_RankedSeasonLookups_test {
namespace {

using namespace settingstest;

TEST(RankedSeasonLookups, LeagueOfASeason) {
  FakeGameDefinitions defs;
  defs.rankedEvents.PushBack({SharedString("ladder"), 1000});
  PlayerRankedSeasons p;
  RankedEventSeasonStates& ladder = p.states.EmplaceBack();
  ladder.event = SharedString("ladder");
  ladder.states.PushBack({3, {1, 2, 2500, 4}});
  ladder.states.PushBack({4, {7, 0, 0, 5}});  // the first value stands in for the second
  RankedEventSeasonStates& other = p.states.EmplaceBack();
  other.event = SharedString("unknown_event");
  other.states.PushBack({3, {1, 2, 3, 4}});
  // The fake computes third / 1000 * 100 + second * 10 + fourth.
  EXPECT_EQ(p.GetRankedEventSeasonLeague(SharedString("ladder"), 3), 2u * 100 + 20 + 4);
  EXPECT_EQ(p.GetRankedEventSeasonLeague(SharedString("ladder"), 4), 0u + 70 + 5);
  EXPECT_EQ(p.GetRankedEventSeasonLeague(SharedString("ladder"), 5), kNoLeague);  // no state of that season
  EXPECT_EQ(p.GetRankedEventSeasonLeague(SharedString("unknown_event"), 3), kNoLeague);
}

TEST(RankedSeasonLookups, HistoryReplacesTheSeasonsRecord) {
  PlayerRankedSeasons p;
  p.SetRankedEventHistory(SharedString("ladder"), 3, 150, 100, 50);
  p.SetRankedEventHistory(SharedString("ladder"), 4, 20, 10, 10);
  p.SetRankedEventHistory(SharedString("ladder"), 3, 180, 120, 60);
  p.SetRankedEventHistory(SharedString("cup"), 1, 5, 5, 0);
  ASSERT_EQ(p.history.Size(), 2u);
  ASSERT_EQ(p.history[0].records.Size(), 2u);
  const RankedSeasonResult& r = p.history[0].records[0];
  EXPECT_EQ(r.season, 3);
  EXPECT_EQ(r.totalRating, 180);
  EXPECT_EQ(r.actualRating, 120);
  EXPECT_EQ(r.cumulativeRating, 60);
  EXPECT_EQ(p.history[1].event, SharedString("cup"));
}

}  // namespace
}  // namespace GameShared_RankedSeasonLookups_test
