// The player lines of the battle scoreboard and the debriefing list, and their order: by rating, by
// the mode's preferred score column, by finishing place or by total score, as the current rules rank.
// A score column named "substitute_score" shows the player's total score. Main thread.
#pragma once
#include "Core/Base/Types.h"

class GameplayRules_Kep;

struct ScoreLine {
  static constexpr i32 kColumns = 7;
  i32 score = 0;
  f32 rating = 0.0f;  // higher is better
  i32 place = 0;      // 1 first; 0 no place
  i32 columns[kColumns] = {};
  // The value shown in the column: 0 past the last column, the total score for "substitute_score".
  i32 GetColumn(i32 column) const;
};

// 32 lines by slot, then the lines of players kept outside the slots.
struct ScoreLineTable {
  static constexpr u32 kSlots = 32;
  ScoreLine lines[kSlots];
  ScoreLine* outside = nullptr;
  u32 outsideCount = 0;
};

struct ScoreLineRef {
  u8 outside = 0;
  i32 index = 0;
};

// The current rules' score of the player (0-31) in the column; 0 without rules.
i32 GetPlayerColumnScore(u32 player, i32 column);
// The rules' score of the player in the column, the total score for "substitute_score".
i32 GetPlayerColumnScore(const GameplayRules_Kep* rules, u32 player, i32 column);
// True when the rules name the column "substitute_score".
bool IsSubstituteScoreColumn(const GameplayRules_Kep* rules, i32 column);

// Orders the references in place by what the current rules rank by; lines that compare equal keep no
// defined order. A reference that names no line sorts as an empty line.
void SortScoreLines(const ScoreLineTable& table, ScoreLineRef* refs, u32 count);
void SortScoreLines(const GameplayRules_Kep* rules, const ScoreLineTable& table, ScoreLineRef* refs, u32 count);
