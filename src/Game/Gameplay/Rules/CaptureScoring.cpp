// Captures of the objective points credit their capturers (score, capture statistics, ratings); a
// mob's or an objective's kill reward is shared by the damage of the players who hit it.
#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Text/StaticString.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Objectives/GameplaySystems.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"

using namespace Rules;

// Turns captures and damage dealt to entities into player statistics, score and ratings. Each
// capture handler takes a point with its capturers and runs them through the same small helpers;
// the handlers differ in which counters move and under which mode or completion state. The kill
// path reads the victim's assist tracker, sums damage per player and splits the reward in
// proportion, and the objective check calls it with the number of health marks crossed as
// multiplier. Results collect in m_playerStats and roundsStats and go out through AddScore, and
// player indices are range-checked before they index those arrays.
extern CVar sv_debugRankedEventRating;
extern CVar sv_debugClanPvpRating;

namespace capture_scoring {
bool ValidPlayer(i32 p) { return p >= 0 && p < static_cast<i32>(GameplayRules_Kep::kSlots); }
// Halves go upward, so 2.5 gives 3 and -2.5 gives -2. Results beyond the i32 range stick to its
// ends, because casting such a float to an integer is undefined.
i32 RoundHalfUp(f64 v) {
  const f64 r = std::floor(v + 0.5);
  return r < 2147483647.0 ? (r > -2147483648.0 ? static_cast<i32>(r) : INT32_MIN) : INT32_MAX;
}
// Without a relationship table nobody counts as a friend, so attackers are not filtered out.
bool Friends(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table && table->GetRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Friend);
}
}  // namespace capture_scoring

namespace {
// The capture part of a player's ranked-event and clan PvP ratings.
void CaptureRatings(GameplayRules_Kep& rules, i32 player) {
  const RankedRatingSettings settings = rules.GetRankedRatingSettings();
  PlayerStats& stats = rules.m_playerStats[player];
  // Widened to i64 before abs, since the magnitude of the lowest i32 does not fit an i32. The
  // absolute value also keeps the clamp's bounds in order when the setting is negative.
  const i64 limit = std::abs(static_cast<i64>(settings.max_capture_score));
  const i64 next = std::clamp<i64>(static_cast<i64>(stats.rankedEventCaptureRating) + settings.capture_coef, -limit, limit);
  // The total rating moves by what the clamp let through, not by the full coefficient: at 95 with
  // a coefficient of 10 and a limit of 100, both ratings gain 5.
  const i32 change = static_cast<i32>(next - stats.rankedEventCaptureRating);
  stats.rankedEventCaptureRating = static_cast<i32>(next);
  stats.rankedEventRating += change;
  if (sv_debugRankedEventRating.Int() != 0)
    CORE_LOG(LOG_INFO, "RankedEvent rating: playerIdx=%d, rating=%d, reason=capture", player, change);
  stats.clanPvpRating += static_cast<f32>(rules.clanPvpRating.capture);
  if (sv_debugClanPvpRating.Int() != 0)
    CORE_LOG(LOG_INFO, "m_playerStats[%d].clanPvpRating += %d (capture)", player, rules.clanPvpRating.capture);
}
void CaptureCredit(GameplayRules_Kep& rules, i32 player, f32 amount) {
  rules.m_playerStats[player].capture += amount;
  // The last entry receives the same amount as the overall total; a player with no round entries
  // gets only the total.
  if (!rules.roundsStats[player].empty()) rules.roundsStats[player].back().capture += amount;
}
// The quests hear only of a finished capture: a control point or a rivalry sector taken part way is not one.
void CaptureQuest(i32 player) {
  if (RulesExternal().questPointCapture) RulesExternal().questPointCapture(static_cast<u32>(player));
}
}  // namespace

void GameplayRules_Kep::OnControlPointCaptured(const CapturedPoint& point, const i32* players, u32 count) {
  using namespace capture_scoring;
  // A running tiebreaker stops everything here, ratings included.
  if (tiebreakerRunning) return;
  for (u32 i = 0; i < count; ++i) {
    const i32 p = players[i];
    if (!ValidPlayer(p)) continue;
    if (gameplayType == MODE_ASSAULT) {
      CaptureCredit(*this, p, 1.0f);
      if (point.completed) {
        ++m_playerStats[p].capturesCompleted;
        CaptureQuest(p);
      }
      // Paid on every call, so a partial capture scores too; only the completed count and the
      // quest wait for point.completed.
      AddScore(p, scoreRewardCapture, SCORE_POINT_CAPTURE);
    }
    CaptureRatings(*this, p);
  }
}

void GameplayRules_Kep::OnConquerPointCaptured(const CapturedPoint& point, const CaptureShare* shares, u32 count) {
  using namespace capture_scoring;
  // Ratings get their own pass before the mode check, so they are granted even when the return
  // below skips score and statistics.
  for (u32 i = 0; i < count; ++i)
    if (ValidPlayer(shares[i].player)) CaptureRatings(*this, shares[i].player);
  if (!tiebreakerRunning && gameplayType != MODE_CONQUER) return;
  for (u32 i = 0; i < count; ++i) {
    const CaptureShare& s = shares[i];
    if (!ValidPlayer(s.player)) continue;
    CaptureCredit(*this, s.player, s.share);
    ++m_playerStats[s.player].capturesCompleted;
    CaptureQuest(s.player);
    // The cast drops the fraction: a reward of 100 with a share of 0.333 pays 33. The completed
    // count above still rises by a whole capture, whatever the share.
    AddScore(s.player, static_cast<i32>(static_cast<f32>(scoreRewardCapture) * s.share), SCORE_POINT_CAPTURE);
  }
  if (gameplayType == MODE_CONQUER && !tiebreakerRunning) {
    if (CombatLog* log = CombatLog::Get()) {
      StaticString<512> line;
      line.Format("ConquerPoint captured (%s). players:", point.name ? point.name : "");
      for (u32 i = 0; i < count; ++i) line.AppendFormat(" %d,", shares[i].player);
      log->RecordText(line.c_str());
    }
  }
}

void GameplayRules_Kep::OnDominationPointCaptured(const CapturedPoint& point, const i32* players, u32 count) {
  using namespace capture_scoring;
  u32 capturers = 0;
  for (u32 i = 0; i < count; ++i) {
    const i32 p = players[i];
    if (!ValidPlayer(p)) continue;
    // One bit per slot in a u32, which needs kSlots to be at most 32. Players 2 and 5 give 4 + 32
    // = 36.
    capturers |= 1u << p;
    // The capturing design's count, where the battle deals its own team designs.
    if (BlueprintStat* design = FindBlueprintStat(PlayerTable::At(static_cast<u32>(p)).relationshipGroup,
                                                  static_cast<u32>(p)))
      ++design->captures;
    CaptureCredit(*this, p, 1.0f);
    ++m_playerStats[p].capturesCompleted;
    CaptureQuest(p);
    std::vector<u32>& captured = capturedPoints[p];
    // The player's list of captured points only grows here, so losing a point and taking it again
    // pays the recapture reward.
    const bool again = std::find(captured.begin(), captured.end(), point.entityId) != captured.end();
    if (!again) captured.push_back(point.entityId);
    AddScore(p, again ? scoreRewardRecapture : scoreRewardCapture, SCORE_POINT_CAPTURE);
    CaptureRatings(*this, p);
  }
  // Every slot is visited, not just the capturers: a player who held this point and took no part
  // in the capture loses it, teammates included.
  for (u32 slot = 0; slot < kSlots; ++slot) {
    std::vector<u32>& held = heldPoints[slot];
    const auto at = std::find(held.begin(), held.end(), point.entityId);
    if (capturers & (1u << slot)) {
      if (at == held.end()) held.push_back(point.entityId);
    } else if (at != held.end()) {
      *at = held.back();
      // The last entry has just overwritten the removed one, so the list's order is not kept.
      held.pop_back();
    }
  }
}

void GameplayRules_Kep::OnRivalryPointCaptured(const CapturedPoint& point, const i32* players, u32 count) {
  using namespace capture_scoring;
  for (u32 i = 0; i < count; ++i) {
    const i32 p = players[i];
    if (!ValidPlayer(p)) continue;
    CaptureCredit(*this, p, 1.0f);
    // Ratings wait for completion here, unlike at control points, while the score below is paid
    // for partial captures as well.
    if (point.completed) {
      ++m_playerStats[p].capturesCompleted;
      CaptureQuest(p);
      CaptureRatings(*this, p);
    }
    AddScore(p, scoreRewardCapture, SCORE_POINT_CAPTURE);
  }
}

void GameplayRules_Kep::AddMobKillReward(EngineEntity* victim, const DamageInfo* damage, bool clear, i32 multiplier) {
  using namespace capture_scoring;
  if (!victim || !victim->Def()) return;
  AssistTrackingComponent* tracker = AssistTrackingComponentType::Get(victim);
  if (!tracker) return;
  const i32 team = victim->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(victim)->RelationshipGroup() : 0;
  const bool leviathan = RulesExternal().isLeviathan && RulesExternal().isLeviathan(victim);
  const bool anyAge = assistNoTimeLimit || (gameplayType == MODE_DRONEPOCALYPSE && leviathan);
  const f64 clock = g_FrameTimer.gameTime;
  struct Sum {
    i32 player;
    f32 damage;
  } sums[kSlots];
  // Each valid player gets at most one entry, so n cannot pass kSlots.
  u32 n = 0;
  f32 total = 0.0f;
  for (const AssistAttacker& a : tracker->attackers) {
    if (Friends(a.attackerGroup, team)) continue;
    // The newest hit decides for the whole attacker: if it is less than 15 seconds old, all the
    // attacker's older hits count too.
    if (!anyAge && !(a.LatestHitTime() > clock - 15.0)) continue;
    if (!ValidPlayer(a.attackerPlayer)) continue;
    f32 d = 0.0f;
    for (const AssistHit& h : a.hits) d += h.damage;
    // Several tracker entries can name the same player; their damage is merged into one sum.
    u32 i = 0;
    while (i < n && sums[i].player != a.attackerPlayer) ++i;
    if (i == n) sums[n++] = Sum{a.attackerPlayer, 0.0f};
    sums[i].damage += d;
    total += d;
  }
  // With no damage info, kills and assists are left alone, but the rewards below are still shared
  // out.
  if (damage) {
    const i32 killer = GetKillerPlayerIndex(victim, *damage);
    const bool credited = ValidPlayer(killer) && !Friends(PlayerTable::At(static_cast<u32>(killer)).relationshipGroup, team);
    if (credited) {
      ++m_playerStats[killer].mobKills;
      if (leviathan) ++m_playerStats[killer].leviathanKills;
    }
    for (u32 i = 0; i < n; ++i) {
      // The killer gets no assist for the same kill. If the killer is invalid or a friend of the
      // victim, everyone in the sums gets an assist.
      if (credited && sums[i].player == killer) continue;
      ++m_playerStats[sums[i].player].mobAssists;
      if (leviathan) ++m_playerStats[sums[i].player].leviathanAssists;
    }
  }
  // Guards the divisions by total below.
  if (total > 0.0f) {
    i32 reward = 0;
    if (const ScriptTable* table = victim->Def()->scriptTable; table && table->IsValid())
      table->GetInt("score_reward_kill", reward);
    const f64 rm = static_cast<f64>(reward) * multiplier;
    // With a reward of 100, a multiplier of 2 and damage of 30 and 70, the players get 60 and 140.
    // Shares are rounded one by one, so three equal shares of 100 pay 99 in all.
    if (rm > 0.0)
      for (u32 i = 0; i < n; ++i) AddScore(sums[i].player, RoundHalfUp(rm / total * sums[i].damage), SCORE_KILL);
    const f64 lm = static_cast<f64>(GetRankedRatingSettings().dronebattle_leviathan_cost) * multiplier;
    if (lm > 0.0 && gameplayType == MODE_DRONEPOCALYPSE && leviathan) {
      for (u32 i = 0; i < n; ++i) {
        const i32 v = RoundHalfUp(lm / total * sums[i].damage);
        PlayerStats& stats = m_playerStats[sums[i].player];
        stats.rankedEventRating += v;
        stats.rankedEventLeviathanRating += v;
        if (sv_debugRankedEventRating.Int() != 0)
          CORE_LOG(LOG_INFO, "RankedEvent rating: playerIdx=%d, rating=%d, reason=leviathan", sums[i].player, v);
      }
    }
  }
  // Emptying the tracker keeps the same hits from being paid again by a later call.
  if (clear) tracker->attackers.Clear();
}

void GameplayRules_Kep::CheckObjectiveDamageReward(TeamObjective& objective, const DamageInfo* damage) {
  EngineEntity* entity = Game::ResolveEntityReference(objective.entity);
  if (!entity) return;
  const HealthComponent* health = HealthComponentType::Get(entity);
  // An entity without a health component, or with no maximum health, counts as being at zero.
  const f32 f = health && health->MaxHealth() > 0.0f ? health->Health() / health->MaxHealth() : 0.0f;
  if (!(f < objective.fractionB)) return;
  i32 marks = 0;
  // Counts the marks from the current fraction up to, but not including, fractionA. Falling from
  // 0.8 to 0.3 crosses 0.75 and 0.5, which doubles the reward; falling from 1 to 0 crosses all
  // four.
  for (const i32 percent : {0, 25, 50, 75}) {
    const f32 mark = static_cast<f32>(percent) * 0.01f;
    if (mark >= f && mark < objective.fractionA) ++marks;
  }
  AddMobKillReward(entity, damage, true, marks);
}
