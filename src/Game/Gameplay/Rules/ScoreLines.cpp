/*
 * Ranks scoreboard lines and answers what a player's score column shows. SortScoreLines picks one
 * order from the rules, then sorts light references, which LineOf resolves to lines in the table,
 * so the lines themselves never move. Column reads go through IsSubstituteScoreColumn, which swaps
 * in the total score for the specially named column. The overloads without a rules argument use
 * the current rules.
 */
#include "Game/Gameplay/Rules/ScoreLines.h"

#include <algorithm>
#include <cstring>

#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "GameShared/GameDefinitions.h"

namespace {
const ScoreLine& LineOf(const ScoreLineTable& table, const ScoreLineRef& ref) {
  // Static, because the function returns a reference: a bad index must yield a line that outlives
  // the call.
  static const ScoreLine kEmpty;
  if (ref.index < 0) return kEmpty;
  const u32 i = static_cast<u32>(ref.index);
  if (ref.outside) return table.outside && i < table.outsideCount ? table.outside[i] : kEmpty;
  return i < ScoreLineTable::kSlots ? table.lines[i] : kEmpty;
}

enum class Order { kRating, kColumn, kPlace, kScore };
}  // namespace

bool IsSubstituteScoreColumn(const GameplayRules_Kep* rules, i32 column) {
  if (!rules) return false;
  const char* name = rules->GetScoreColumnName(column);
  return name && std::strcmp(name, "substitute_score") == 0;
}

// Reads live values from the rules, while ScoreLine::GetColumn reads those stored in the line.
i32 GetPlayerColumnScore(const GameplayRules_Kep* rules, u32 player, i32 column) {
  if (!rules || player >= GameplayRules_Kep::kSlots) return 0;
  if (IsSubstituteScoreColumn(rules, column)) return rules->m_playerStats[player].score;
  return rules->GetScoreColumnValue(column, player);
}

i32 GetPlayerColumnScore(u32 player, i32 column) {
  return GetPlayerColumnScore(GameplayRules_Kep::Current(), player, column);
}

i32 ScoreLine::GetColumn(i32 column) const {
  if (column < 0 || column >= kColumns) return 0;
  if (IsSubstituteScoreColumn(GameplayRules_Kep::Current(), column)) return score;
  return columns[column];
}

void SortScoreLines(const ScoreLineTable& table, ScoreLineRef* refs, u32 count) {
  SortScoreLines(GameplayRules_Kep::Current(), table, refs, count);
}

void SortScoreLines(const GameplayRules_Kep* rules, const ScoreLineTable& table, ScoreLineRef* refs, u32 count) {
  if (!refs || count < 2) return;
  Order order = Order::kScore;
  i32 column = 0;
  if (rules && rules->GetScoreColumnCount() > 0) {
    const i32 n = rules->GetScoreColumnCount();
    // The clamp allows n itself, which means no column: with 3 columns a sort column of 5 becomes
    // 3, fails the column test below and falls to place or total score.
    column = std::clamp(rules->GetScoreSortColumn(), 0, n);
    const GameplayDefInfo* def = GameDefinitions::Get().FindGameplay(rules->GameplayName());
    if (def && !def->ratingOrderFlag)
      order = Order::kRating;
    else if (column < n)
      order = Order::kColumn;
    else if (rules->gameplayType == Rules::MODE_RACE || rules->gameplayType == Rules::MODE_DEATHMATCH_RANDOM_DESIGN ||
             rules->distributionByPlace)
      order = Order::kPlace;
  }
  // Wraps a comparison of two lines into a sort of references. Each comparison must be strict, as
  // std::sort requires.
  auto by = [&](auto key) {
    std::sort(refs, refs + count, [&](const ScoreLineRef& a, const ScoreLineRef& b) {
      return key(LineOf(table, a), LineOf(table, b));
    });
  };
  switch (order) {
    case Order::kRating: by([](const ScoreLine& a, const ScoreLine& b) { return a.rating > b.rating; }); break;
    case Order::kColumn:
      // The substitute test is the same for both lines: ask once.
      if (IsSubstituteScoreColumn(rules, column))
        by([](const ScoreLine& a, const ScoreLine& b) { return a.score > b.score; });
      else
        by([column](const ScoreLine& a, const ScoreLine& b) { return a.columns[column] > b.columns[column]; });
      break;
    case Order::kPlace:
      by([](const ScoreLine& a, const ScoreLine& b) {
        // Lines without a place go after every placed line.
        const u32 pa = static_cast<u32>(a.place - 1), pb = static_cast<u32>(b.place - 1);
        // Subtracting 1 as unsigned makes place 1 into 0 and the missing place 0 into 4294967295,
        // the largest key.
        return pa < pb;
      });
      break;
    case Order::kScore: by([](const ScoreLine& a, const ScoreLine& b) { return a.score > b.score; }); break;
  }
}
