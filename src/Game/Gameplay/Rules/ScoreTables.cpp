// The battle's standing drawn as a text overlay: the domination points' bars and the mode's table.
#include <algorithm>
#include <cstring>

#include "Core/Text/StaticString.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/ScoreLines.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/UI/ScoreOverlay.h"

using namespace Rules;

namespace score_tables {
constexpr u32 kSlots = GameplayRules_Kep::kSlots;
// The top byte is the alpha, which the bars' fill in DumpScores replaces.
constexpr u32 kRed = 0xff0000ffu, kBlue = 0xffff0000u, kWhite = 0xffffffffu;
using Line = StaticString<512>;

// Keeps the vertical position of the last printed line. Header must come first, since Row steps
// down one line height before it prints.
struct Printer {
  ScoreOverlayCanvas& canvas;
  f32 y;
  void Header(const char* header, const char* separator) {
    canvas.PrintText(32.0f, y, header);
    y += 7.0f;
    canvas.PrintText(32.0f, y, separator);
  }
  void Row(const char* text) {
    y += canvas.LineHeight();
    canvas.PrintText(32.0f, y, text);
  }
};
bool InGame(u32 slot) { return PlayerTable::At(slot).state == PlayerTable::PLAYER_ACTIVE; }
i32 Team(u32 slot) { return PlayerTable::At(slot).relationshipGroup; }
const char* Nick(u32 slot) { return PlayerTable::At(slot).name.c_str(); }
// The in-game slots, the local player's team first, each part in slot order.
u32 LocalTeamFirst(i32 localTeam, u32 (&order)[kSlots]) {
  // A slot passes at most one of the two loops, so n cannot exceed the array. Entries from n on
  // stay unset and must not be read.
  u32 n = 0;
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (InGame(slot) && Team(slot) == localTeam) order[n++] = slot;
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (InGame(slot) && Team(slot) != localTeam) order[n++] = slot;
  return n;
}
}  // namespace score_tables

// Draws the bars and then at most one table, chosen by the mode. Tables need a valid local slot;
// the bars do not. Every value is read from the rules at the time of the call and nothing is kept
// between calls.
void GameplayRules_Kep::DumpScores(ScoreOverlayCanvas& canvas) {
  using namespace score_tables;
  if (scoreOverlaySwitch == 0) return;
  canvas.SetOverlayBlend(true);
  const GameplayHooks& hooks = Gameplay();
  const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  const bool localKnown = local >= 0 && local < static_cast<i32>(kSlots);
  // With no local player the team is 0, and the tables below are skipped.
  const i32 localTeam = localKnown ? Team(static_cast<u32>(local)) : 0;

  // 1. The domination points' bars.
  const ObjectivePointLists* points = RulesExternal().objectivePoints ? RulesExternal().objectivePoints() : nullptr;
  if ((gameplayType == MODE_DOMINATION || gameplayType == MODE_FIELD_BATTLE) && BattleStateId() == BATTLE_ACTIVE &&
      points && !points->dominationPoints.empty()) {
    const f32 n = static_cast<f32>(points->dominationPoints.size());
    // Bars are w wide with gaps of w, and the row is centred on 0. Three points give w = 0.1 and
    // left = -0.25, so the last bar ends at 0.25. With twenty, w shrinks to 0.05 and the row runs
    // from -0.975 to 0.975.
    const f32 w = std::min(1.0f / n, 0.1f);
    f32 left = (0.5f - n) * w;
    for (const ObjectivePoint& p : points->dominationPoints) {
      const u32 colour = p.team == -1 ? kWhite : p.team == localTeam ? kRed : kBlue;
      canvas.DrawOutline(left, 0.125f, left + w, 0.175f, colour);
      // A second, slightly larger frame in the capturing team's colour surrounds a point under
      // capture; 0 means nobody is capturing.
      if (p.capturingTeam != 0)
        canvas.DrawOutline(left - 0.005f, 0.12f, left + w + 0.005f, 0.18f, p.capturingTeam == localTeam ? kRed : kBlue);
      // The fill grows upwards from the lower edge: progress 0.5 puts its top at 0.15, and 1
      // reaches the frame's top at 0.125. The colour keeps its lower three bytes and gets half
      // alpha.
      canvas.FillRect(left, 0.175f - 0.05f * p.progress, left + w, 0.175f, (colour & 0x00ffffffu) | 0x80000000u);
      left += 2.0f * w;
    }
  }

  // The table starts one line below the middle of the render target.
  Printer out{canvas, std::max(canvas.RenderTargetHeight() * 0.5f, 0.0f) + canvas.LineHeight()};
  Line line;
  u32 order[kSlots];
  if (localKnown && (gameplayType == MODE_FIELD_BATTLE || gameplayType == MODE_TEAM_DEATHMATCH)) {
    out.Header(" # | nick                   | team | add points | score | target | overtime | delta ",
               "---+------------------------+------+------------+-------+--------+----------+-------+");
    const u32 n = LocalTeamFirst(localTeam, order);
    for (u32 i = 0; i < n; ++i) {
      const u32 slot = order[i];
      const i32 team = Team(slot);
      // A group outside 0 to kMaxTeam would index past the team arrays, so such a player's row
      // shows 0 for team values.
      const bool known = team >= 0 && team <= kMaxTeam;
      // In team deathmatch this column shows the player's own score; in field battle it shows the
      // team's additional points.
      const i32 add = gameplayType == MODE_TEAM_DEATHMATCH ? m_playerStats[slot].score : known ? teamAddPoints[team] : 0;
      line.Format("%3d| %-22s | %4d | %10d | %5d | %6d | %8d | %5d |", slot + 1, Nick(slot), team, add,
                  known ? teamScore[team] : 0, static_cast<i32>(teamTargetScore), overtimeCount, scoreDelta);
      out.Row(line.c_str());
    }
  } else if (localKnown && gameplayType == MODE_RACE) {
    line.Format(" # | nick                   | place | checkpoints (total %d)", raceCheckpointsTotal);
    out.Header(line.c_str(), "---+------------------------+-------|---------------------------");
    // Rows stay in slot order; the place is only printed, not sorted by.
    for (u32 slot = 0; slot < kSlots; ++slot) {
      if (!InGame(slot)) continue;
      line.Format("%3d| %-22s | %5d | %11d", slot + 1, Nick(slot), currentPlace[slot], checkpointsPassed[slot]);
      out.Row(line.c_str());
    }
  } else if (localKnown && gameplayType == MODE_BOMB_PLANTING) {
    out.Header(" # | nick                   |   team   | bomb ", "---+------------------------+----------+-----+");
    const u32 n = LocalTeamFirst(localTeam, order);
    for (u32 i = 0; i < n; ++i) {
      const u32 slot = order[i];
      // The sum's parity gives the side, so teams swap every round. In round 1, team 1 gives 2 and
      // attacks while team 2 gives 3 and defends; in round 2 it is the reverse. The dash is left
      // for odd negative sums.
      const i32 s = roundNumber + Team(slot);
      const char* side = s % 2 == 0 ? "Attacker" : s > 0 ? "Defender" : " - ";
      line.Format("%3d| %-22s | %7s | %1u", slot + 1, Nick(slot), side, bombCarrierSlot == static_cast<i32>(slot) ? 1u : 0u);
      out.Row(line.c_str());
    }
  } else if (localKnown && (gameplayType == MODE_TEAM_PVP || gameplayType == MODE_FREE_FOR_ALL ||
                            gameplayType == MODE_TEAM_CHANGE)) {
    i32 columns = 0;
    // The shown columns end at the first one without a name, even if the rules count more.
    for (const i32 count = GetScoreColumnCount(); columns < count; ++columns) {
      const char* name = GetScoreColumnName(columns);
      if (!name || !*name) break;
    }
    // All slots are sorted, active or not, and the inactive ones are skipped when printing.
    // Without a valid sort column this slot order stays.
    for (u32 slot = 0; slot < kSlots; ++slot) order[slot] = slot;
    const i32 sortColumn = GetScoreSortColumn();
    if (sortColumn >= 0 && sortColumn < GetScoreColumnCount())
      std::sort(order, order + kSlots, [&](u32 a, u32 b) {
        return GetScoreColumnValue(sortColumn, a) > GetScoreColumnValue(sortColumn, b);
      });
    Line header(" # | nick                   "), separator("---+------------------------");
    StaticString<32> cell;
    for (i32 j = 0; j < columns; ++j) {
      // Each cell is nine characters for values of up to six, matching the nine of the separator
      // piece, so the columns line up.
      cell.Format("| %6s ", GetScoreColumnName(j));
      header.Append(cell.c_str());
      separator.Append("+--------");
    }
    out.Header(header.c_str(), separator.c_str());
    for (u32 i = 0; i < kSlots; ++i) {
      const u32 slot = order[i];
      if (!InGame(slot)) continue;
      line.Format("%3d| %-22s ", slot + 1, Nick(slot));
      for (i32 j = 0; j < columns; ++j) {
        cell.Format("| %6d ", GetPlayerColumnScore(this, slot, j));
        line.Append(cell.c_str());
      }
      out.Row(line.c_str());
    }
  }
  // Pairs with the call at the top. The early return there comes before blending is switched on; a
  // new return in between would leave it on.
  canvas.SetOverlayBlend(false);
}
