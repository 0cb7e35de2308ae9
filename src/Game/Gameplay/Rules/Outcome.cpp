// The outcome of a battle or a round when no end condition named the winner: by places, by the mode's
// objectives or scores, or by the cars left; and the finishing places of ranked modes.
#include "Core/Base/Log.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"

using namespace Rules;

namespace {
bool InGame(u32 slot) { return PlayerTable::At(slot).state == PlayerTable::PLAYER_ACTIVE; }
}  // namespace

// The highest team number accepted depends on the layout: kMaxTeam in a free for all, the gameplay
// team count with teams or coop, 2 in other layouts. Team 0 also passes the check, and
// DecideOutcome reads it as no winner. Use this method when naming a team so that winner and
// reason change together.
void GameplayRules_Kep::SetWinner(i32 team, i32 reason) {
  const i32 layout = GetTeamLayout();
  const i32 limit = layout == LAYOUT_FREE_FOR_ALL ? kMaxTeam
                    : layout == LAYOUT_TEAMS || layout == LAYOUT_COOP ? static_cast<i32>(GetGameplayTeamCount())
                                                                       : 2;
  CORE_CHECK(team >= 0 && team <= limit && reason >= 0 && reason < WIN_REASON_COUNT);
  winnerTeam = team;
  winReason = reason;
}

// True means the battle is decided, not that somebody won: random design deathmatch returns true
// with winnerTeam 0. A mode case that ends in break falls through to the count of cars at the
// bottom, while one that returns false leaves the battle undecided without that count.
// Distribution by place comes before the mode switch and so overrides it.
bool GameplayRules_Kep::DecideOutcome() {
  // A winner set during the battle (a finish place, an end condition) has decided already.
  if (winnerTeam != 0) return true;
  if (distributionByPlace) {
    // The loop goes on after it finds first place, because the other slots still need their
    // running place copied as the final one.
    for (u32 slot = 0; slot < kSlots; ++slot) {
      m_playerStats[slot].finishPlace = currentPlace[slot];
      if (currentPlace[slot] == 1)
        SetWinner(PlayerTable::At(slot).relationshipGroup, gameplayType == MODE_RACE ? WIN_RACE_FIRST : WIN_OBJECTIVE_COMPLETE);
    }
    return true;
  }
  switch (gameplayType) {
    case MODE_ASSAULT:
    case MODE_CONQUER:
    case MODE_DOMINATION:
      if (DecideByObjectivePoints()) return true;
      break;
    case MODE_FIELD_BATTLE:
    case MODE_TEAM_DEATHMATCH: {
      i32 leader = 0, best = 0;
      // The flag lets the first team met lead with a score of zero or less, which a plain
      // comparison with best = 0 would pass over.
      bool first = true;
      // Walking slots rather than teams means only teams that own a slot compete. The same team
      // comes up once for each of its slots, so an equal score counts as a tie only when it
      // belongs to a team other than the leader.
      for (u32 slot = 0; slot < kSlots; ++slot) {
        const i32 team = PlayerTable::At(slot).relationshipGroup;
        if (team <= 0 || team > kMaxTeam) continue;
        const i32 score = teamScore[team];
        if (first || score > best) {
          leader = team;
          best = score;
          first = false;
        } else if (score == best && team != leader) {
          // The tie clears the leader but keeps best, so only a strictly higher score can lead
          // again. With scores 30, 30 and 40 the third team wins; with 30, 30 and 20 nobody leads
          // and the cars left decide.
          leader = 0;
        }
      }
      if (leader != 0) {
        SetWinner(leader, WIN_BEST_TEAM_TIMER);
        return true;
      }
      break;
    }
    case MODE_DRONEPOCALYPSE: {
      i32 leader = 0;
      // Starting below zero lets a team at fraction 0 take the lead. Fractions 0.4, 0.7 and 0.7
      // end with leader 0, which goes on to the count of cars.
      f32 best = -1.0f;
      for (i32 team = 1; team <= kMaxTeam; ++team) {
        const f32 f = teamObjectives[team].fractionA;  // the health fraction last seen
        if (f > best) {
          best = f;
          leader = team;
        } else if (f == best) {
          leader = 0;
        }
      }
      if (leader != 0 && leader <= static_cast<i32>(GetGameplayTeamCount())) {
        SetWinner(leader, WIN_DRONEBATTLE_TIMER);
        return true;
      }
      break;
    }
    case MODE_DEATHMATCH_RANDOM_DESIGN:
      // The fields are written directly because no team wins here, yet the reason is still
      // recorded and the battle counts as decided.
      winnerTeam = 0;
      winReason = WIN_DEATHMATCH_TIMER;
      return true;
    case MODE_BOMB_PLANTING: {
      // The parity of the round number swaps the teams each round. In round 0 with bombState 3, x
      // is 1 and team 2 wins; with another state x is 2 and team 1 wins. In round 1 the two
      // results are reversed.
      const i32 x = roundNumber + (bombState == 3 ? 1 : 2);
      SetWinner(x % 2 + 1, bombState == 3 ? WIN_OBJECTIVE_COMPLETE : WIN_OBJECTIVE_FAILED);
      return true;
    }
    case MODE_PVP_ARENA:
      // Returning here, not breaking, keeps the count of cars below from naming a winner.
      return false;
    case MODE_MEXICAN_STANDOFF:
    case MODE_MEXICAN_STANDOFF_SANDSTORM: {
      // Team 0 is tallied too, but the comparison starts at team 1, so it can't win.
      i32 alive[kTeams] = {}, kills[kTeams] = {};
      for (u32 slot = 0; slot < kSlots; ++slot) {
        if (!InGame(slot)) continue;
        const i32 team = PlayerTable::At(slot).relationshipGroup;
        if (team < 0 || team > kMaxTeam) continue;
        if (IsPlayerCarAlive(slot)) ++alive[team];
        kills[team] += m_playerStats[slot].kills;
      }
      i32 best = 0;
      bool tie = false;
      for (i32 team = 1; team <= kMaxTeam; ++team) {
        // Living cars are compared first and kills only separate equal car counts: 2 cars with 5
        // kills beat 2 cars with 3 kills, but lose to 3 cars with none. The test for best == 0
        // takes team 1 unconditionally as the starting point.
        if (best == 0 || alive[team] > alive[best] || (alive[team] == alive[best] && kills[team] > kills[best])) {
          tie = false;
          best = team;
        } else if (alive[team] == alive[best] && kills[team] == kills[best]) {
          // The later team has the same figures as the old best, so moving best changes no later
          // comparison. A strictly better team clears the tie again.
          tie = true;
          best = team;
        }
      }
      if (tie || best > static_cast<i32>(GetGameplayTeamCount())) {
        winnerTeam = 0;
        winReason = WIN_NONE;
        return false;
      }
      SetWinner(best, WIN_MORE_CARS_LEFT_TIMER);
      return true;
    }
    default:
      break;
  }
  // The cars left.
  if (IsAutoRespawnEnabled() || GetTeamLayout() > LAYOUT_COOP) return false;
  // This point is reached only without automatic respawn and in layouts up to LAYOUT_COOP, by
  // modes whose own case did not settle the matter or that have no case.
  const i32 n = static_cast<i32>(GetGameplayTeamCount());
  if (n < 1) return false;
  i32 cars[kTeams] = {};
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const i32 team = PlayerTable::At(slot).relationshipGroup;
    if (!InGame(slot) || team < 1 || team > n || !IsPlayerCarAlive(slot)) continue;
    // A car the service reports as nested is not counted. Without the service each living car
    // counts.
    if (RulesExternal().isNestedCar && RulesExternal().isNestedCar(slot)) continue;
    ++cars[team];
  }
  i32 best = 1;
  // Equality is measured against team 1. When all teams have the same count, or there is only one
  // team, the flag stays true and nobody wins.
  bool equal = true;
  for (i32 team = 2; team <= n; ++team) {
    if (cars[team] != cars[1]) equal = false;
    if (cars[team] > cars[best]) best = team;
  }
  if (equal) return false;
  SetWinner(best, WIN_MORE_CARS_LEFT_TIMER);
  return true;
}

// Places are dealt in the order of the calls. A slot that already has a place or a finish time is
// left alone, so repeated calls can't use up a place. The first call names the winner at once, and
// DecideOutcome then keeps it.
void GameplayRules_Kep::AssignFinishPlace(u32 slot) {
  if (slot >= kSlots || !distributionByPlace) return;
  PlayerStats& stats = m_playerStats[slot];
  if (stats.finishPlace != 0 || stats.raceFinishTime != 0.0f) return;
  // Counting up before use makes places start at 1, which leaves 0 free to mean no place yet.
  ++placedCount;
  currentPlace[slot] = stats.finishPlace = placedCount;
  stats.raceFinishTime = GetBattleDuration();
  if (placedCount == 1)
    SetWinner(PlayerTable::At(slot).relationshipGroup, gameplayType == MODE_RACE ? WIN_RACE_FIRST : WIN_OBJECTIVE_COMPLETE);
}

// The eliminated flag makes a second call do nothing. It is set even when there is no car to
// freeze or no freeze service.
void GameplayRules_Kep::FinishPlayer(u32 slot) {
  if (slot >= kSlots || eliminated[slot]) return;
  if (RulesExternal().setCarFrozen && PlayerTable::At(slot).entity != kNoEntityHandle)
    RulesExternal().setCarFrozen(slot, true);
  eliminated[slot] = true;
}

// On true SetWinner has been called; on false nothing was changed and DecideOutcome goes on to the
// cars left. A mode other than assault and domination is handled as conquer.
bool GameplayRules_Kep::DecideByObjectivePoints() {
  const ObjectivePointLists* points = RulesExternal().objectivePoints ? RulesExternal().objectivePoints() : nullptr;
  if (!points) return false;
  if (gameplayType == MODE_ASSAULT) {
    // The last point of a team counts; a team without one is at 0.
    i32 state[3] = {};
    for (const ObjectivePoint& p : points->controlPoints)
      if (p.team == 1 || p.team == 2) state[p.team] = p.state;
    if (state[1] == state[2]) return false;
    // The lower state wins: states 1 for team 1 and 3 for team 2 give the win to team 1. Equal
    // states were sent back as undecided above.
    SetWinner(state[1] < state[2] ? 1 : 2, WIN_MORE_BASE_CAPTURED_TIMER);
    return true;
  }
  if (gameplayType == MODE_DOMINATION) {
    // Index 0 holds points with team 0, and they compete like a team's. If team 0 has 3 points and
    // team 1 has 1, the leader is 0 and the result stays undecided.
    i32 owned[kTeams] = {};
    for (const ObjectivePoint& p : points->dominationPoints)
      if (p.team >= 0 && p.team <= kMaxTeam) ++owned[p.team];
    i32 leader = -1, best = 0;
    for (i32 team = 0; team <= kMaxTeam; ++team) {
      if (owned[team] == 0) continue;
      if (owned[team] > best) {
        best = owned[team];
        leader = team;
      } else if (owned[team] == best) {
        // best survives the tie, so a later team needs strictly more points to lead. Counts of 2,
        // 2 and 3 give the third team the win.
        leader = -1;
      }
    }
    if (leader <= 0) return false;
    SetWinner(leader, WIN_DOMINATION_TIMER);
    return true;
  }
  // Conquer: the highest captured-sector count of any team on any rivalry point.
  i32 leader = 0, best = 0;
  bool tie = false;
  // A point's sector list may be shorter than the number of teams, so its size also bounds the
  // inner loop.
  for (const ObjectivePoint& p : points->rivalryPoints)
    for (i32 team = 1; team <= kMaxTeam && static_cast<size_t>(team) < p.capturedSectors.size(); ++team) {
      const i32 count = p.capturedSectors[static_cast<size_t>(team)];
      if (count > best) {
        best = count;
        leader = team;
        tie = false;
      } else if (count == best && count > 0) {
        tie = true;
      }
    }
  if (tie || leader == 0 || best <= 0) return false;
  SetWinner(leader, WIN_MORE_BASE_CAPTURED_TIMER);
  return true;
}
