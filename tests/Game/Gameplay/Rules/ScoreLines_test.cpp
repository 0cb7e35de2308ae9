// The order of the scoreboard's player lines: rating, preferred column (with the substitute column),
// place with the unplaced last, and total score, and the column look-ups.
#include "Game/Gameplay/Rules/ScoreLines.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/CoreStartup.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "GameShared/GameDefinitions.h"
#include "../../../GameShared/FakeGameDefinitions.h"

namespace Game_Gameplay_Rules_ScoreLines_test {
using namespace Rules;

struct ColumnRules : GameplayRules_Kep {
  std::vector<const char*> names;
  i32 sortColumn = 0;
  i32 GetScoreColumnCount() const override { return static_cast<i32>(names.size()); }
  const char* GetScoreColumnName(i32 c) const override {
    return c >= 0 && c < static_cast<i32>(names.size()) ? names[static_cast<size_t>(c)] : "";
  }
  i32 GetScoreColumnValue(i32 c, u32 slot) const override { return 100 * c + static_cast<i32>(slot); }
  i32 GetScoreSortColumn() const override { return sortColumn; }
  void Name(const char* gameplay) { SetGameplayName(SharedString(gameplay)); }
};

class ScoreLines : public testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    defs.AddGameplay("ranked");
    GameDefinitions::Install(&defs);
    // Line i: score 10·i, rating falling with i, places 3, 0, 1, 2, column 2 rising with i.
    const i32 places[] = {3, 0, 1, 2};
    for (i32 i = 0; i < 4; ++i) {
      ScoreLine& l = table.lines[i];
      l.score = 10 * i;
      l.rating = 5.0f - static_cast<f32>(i);
      l.place = places[i];
      l.columns[2] = i;
    }
    table.outside = &left;
    table.outsideCount = 1;
    left.score = 25;
    left.rating = 4.5f;
    left.place = 0;
    left.columns[2] = 9;
  }
  void TearDown() override { GameDefinitions::Install(nullptr); }
  std::vector<i32> Sorted(const GameplayRules_Kep* rules) {
    ScoreLineRef refs[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}};
    SortScoreLines(rules, table, refs, 5);
    std::vector<i32> out;
    for (const ScoreLineRef& r : refs) out.push_back(r.outside ? 100 + r.index : r.index);
    return out;
  }
  settingstest::FakeGameDefinitions defs;
  ScoreLineTable table;
  ScoreLine left;
};

TEST_F(ScoreLines, EachRulesRankByTheirOrder) {
  EXPECT_EQ(Sorted(nullptr), (std::vector<i32>{3, 100, 2, 1, 0}));  // no rules: total score

  ColumnRules rules;
  rules.names = {"kills", "deaths", "points"};
  rules.sortColumn = 2;
  rules.Name("ranked");  // a known gameplay without the flag ranks by rating
  EXPECT_EQ(Sorted(&rules), (std::vector<i32>{0, 100, 1, 2, 3}));
  defs.gameplays[0].ratingOrderFlag = true;
  EXPECT_EQ(Sorted(&rules), (std::vector<i32>{100, 3, 2, 1, 0}));  // the preferred column
  rules.names[2] = "substitute_score";
  EXPECT_EQ(Sorted(&rules), (std::vector<i32>{3, 100, 2, 1, 0}));
  rules.names[2] = "points";

  // A preferred column past the last falls through to place (a race) or to score.
  rules.sortColumn = 7;
  rules.gameplayType = MODE_RACE;
  const std::vector<i32> byPlace = Sorted(&rules);
  ASSERT_EQ(byPlace.size(), 5u);
  EXPECT_EQ((std::vector<i32>{byPlace[0], byPlace[1], byPlace[2]}), (std::vector<i32>{2, 3, 0}));
  EXPECT_TRUE((byPlace[3] == 1 && byPlace[4] == 100) || (byPlace[3] == 100 && byPlace[4] == 1));
  rules.gameplayType = MODE_FIELD_BATTLE;
  EXPECT_EQ(Sorted(&rules), (std::vector<i32>{3, 100, 2, 1, 0}));
  rules.distributionByPlace = true;
  EXPECT_EQ(Sorted(&rules)[0], 2);
  rules.names.clear();  // no columns at all: score, whatever else the rules say
  EXPECT_EQ(Sorted(&rules), (std::vector<i32>{3, 100, 2, 1, 0}));
}

TEST_F(ScoreLines, ShortListsAndColumnLookups) {
  ScoreLineRef one[] = {{0, 2}};
  SortScoreLines(nullptr, table, one, 1);
  EXPECT_EQ(one[0].index, 2);
  SortScoreLines(nullptr, table, nullptr, 0);
  // A reference past the lines sorts as an empty line instead of reading past the table.
  ScoreLineRef bad[] = {{1, 5}, {0, 3}, {0, 40}};
  SortScoreLines(nullptr, table, bad, 3);
  EXPECT_EQ(bad[0].index, 3);

  EXPECT_EQ(table.lines[3].GetColumn(2), 3);
  EXPECT_EQ(table.lines[3].GetColumn(7), 0);
  EXPECT_EQ(table.lines[3].GetColumn(-1), 0);

  ColumnRules rules;
  rules.names = {"kills", "substitute_score"};
  rules.m_playerStats[4].score = 77;
  EXPECT_EQ(GetPlayerColumnScore(&rules, 4, 0), 4);
  EXPECT_EQ(GetPlayerColumnScore(&rules, 4, 1), 77);
  EXPECT_EQ(GetPlayerColumnScore(nullptr, 4, 0), 0);
  EXPECT_EQ(GetPlayerColumnScore(&rules, 40, 0), 0);
}

}  // namespace Game_Gameplay_Rules_ScoreLines_test
