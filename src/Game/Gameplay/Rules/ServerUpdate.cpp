// The server's frame of an ACTIVE battle: the battle timer, respawns, the end for lack of cars and for
// lack of clients, and the per-frame team counters.
#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/Random.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Landscape/HeightFieldTerrain.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Car/Car.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/NetworkSystem.h"

// Seconds of accumulated real frame time, 15 by default, that an empty dedicated server may keep
// the battle running before step 9 ends it.
CVar sv_timeoutBeforeFinishWithoutClients("sv_timeoutBeforeFinishWithoutClients", "15", 0.0f, 86400.0f, 0);

using namespace Rules;

namespace {
// Every deadline compared here (timerEnd, respawnTime, noCarsDeadline, announcementNext and the
// like) is a point on this real-time clock.
f64 Now() { return g_FrameTimer.realTime; }
const PlayerTable::Record& Player(u32 slot) { return PlayerTable::At(slot); }
bool InGame(u32 slot) { return Player(slot).state == PlayerTable::PLAYER_ACTIVE; }
bool ShutdownPending() {
  f64 seconds = 0.0;
  const DSServices* ds = DSServices::Get();
  return ds && ds->SecondsUntilShutdown(&seconds);
}
}  // namespace

// A slot without an entity has no living car. An entity that is not a DvBaseEntity cannot be asked
// whether it is dead, so its mere existence counts as alive.
bool GameplayRules_Kep::IsPlayerCarAlive(u32 slot) const {
  EngineEntity* car = EntityIdTable::Get(Player(slot).entity);
  if (!car) return false;
  return !(car->IsA(DvBaseEntity::s_class) && static_cast<DvBaseEntity*>(car)->IsDead());
}

// Returns STATE_STAY, or the result of whichever step ended or changed the battle. A return skips
// all later steps, so mobs, announcements and the storm do not advance in that frame.
i32 GameplayRules_Kep::SV_UpdateActive() {
  // 13. The kills' team counters are this frame's own, on every way out of the update (a battle held
  // by a capture at time-up or an end found early included).
  struct FrameCounters {
    u8* counters;
    // The destructor runs after the return expression has been evaluated, so step 8 and the
    // SetState calls still see this frame's counts.
    ~FrameCounters() { std::fill(counters, counters + kTeams, static_cast<u8>(0)); }
  } frameCounters{teamFrameCounters};
  // 1. Idle players; movement statistics.
  CheckAfkPlayers();
  UpdateMovementStatistics();
  // 2. The battle timer.
  if (timerRunning) {
    // TryStartOvertime is reached only once the time is up. When it returns true the battle goes
    // on, and the remaining time is worked out from timerEnd as it stands after that call.
    if (Now() < timerEnd || TryStartOvertime()) {
      const f64 remaining = std::max(0.0, timerEnd - Now());
      // The flag is set in every mode, even one that announces nothing, so this branch runs once
      // until something resets the flag.
      if (!halfTimeAnnounced && remaining < halfTime) {
        halfTimeAnnounced = true;
        if (gameplayType == MODE_BOMB_PLANTING && bombState == 3)
          BroadcastSentence(kSentenceBombPlantedHalfTime);
        else if (gameplayType == MODE_BOMB_PLANTING)
          SendGameplayEvent("BombPlantingHalfTime", 0, 0, 32);
      }
    } else {
      const bool tiebreakMode = gameplayType == MODE_ASSAULT || gameplayType == MODE_CONQUER ||
                                gameplayType == MODE_DOMINATION || gameplayType == MODE_PVP_ARENA;
      // The order of the operands matters: DecideOutcome is called only if OnTimerExpired returned
      // false. The tiebreak is reached only when neither call settled the battle, the mode has
      // one, it is switched on and no shutdown is scheduled.
      if (OnTimerExpired() || DecideOutcome() || !tiebreakMode || !suddenDeathTiebreaker || ShutdownPending())
        return SetState(BATTLE_FINISH, FINISH_TIMER);
      // In a best-of match the tiebreak is played only if at least two teams are one win short or
      // better. With roundsToWin 3, wins of 2 and 2 give close = 2 and a tiebreak; wins of 2 and 1
      // give close = 1 and the round ends on the timer.
      if (roundsToWin > 1 && !tiebreakerBestOfEveryRound) {
        u32 close = 0;
        for (i32 team = 1; team <= kMaxTeam; ++team)
          if (teamRoundWins[team] + 1 >= static_cast<u32>(roundsToWin)) ++close;
        if (close < 2) return SetState(BATTLE_FINISH, FINISH_TIMER);
      }
      return SV_TimeUpTiebreak();
    }
  }

  // 3. The tiebreak's delayed points start over once their time has come.
  if (tiebreakerPointTime != 0.0 && Now() >= tiebreakerPointTime) {
    // 0.0 means that no reset is scheduled. Clearing it first makes the reset happen once per
    // scheduled time.
    tiebreakerPointTime = 0.0;
    if (RulesExternal().resetDelayedTiebreakPoints) RulesExternal().resetDelayedTiebreakPoints();
  }

  // 4. The objective modes' end.
  if (const i32 objective = SV_CheckObjectiveVictory(); objective != STATE_STAY) return objective;

  // 5. Respawns of the players whose time has come.
  if (IsAutoRespawnEnabled()) {
    for (u32 slot = 0; slot < kSlots; ++slot) {
      // A limit of 0 means unlimited. With a limit of 2 the count goes 0, 1, 2, and on the next
      // frame the slot is marked out of respawns even if its car is still alive; step 8 then
      // counts it only through that car.
      if (autoRespawnMaxNum != 0 && static_cast<u32>(respawnCount[slot]) >= autoRespawnMaxNum) {
        outOfRespawns[slot] = true;
        continue;
      }
      if (outOfRespawns[slot] || eliminated[slot] || noAutoRespawn[slot]) continue;
      // A racer who has passed every checkpoint is not brought back into the race.
      if (gameplayType == MODE_RACE && raceCheckpointsTotal != 0 && checkpointsPassed[slot] >= raceCheckpointsTotal)
        continue;
      const RespawnInfo& info = respawnInfo[slot];
      if (!info.pending || info.respawnTime > Now()) continue;
      // The respawn is counted before the spawn and whatever comes of it, since SpawnPlayer's
      // outcome is not looked at.
      ++respawnCount[slot];
      SpawnPlayer(slot, true);
    }
  }

  // 6. Cars that fell through the ground.
  if (gameplayType != MODE_NONE) RescueCarsUnderGround();

  // 7. The mode's own frame step.
  if (gameplayType == MODE_DRONEPOCALYPSE) UpdateTeamBosses();
  else if (gameplayType == MODE_BOMB_PLANTING) SV_UpdateBomb();
  else if (gameplayType == MODE_RACE) {
    // RankRacers returning false ends the race. A level without checkpoints never ends this way.
    if (!raceCheckpoints.empty() && !RankRacers()) {
      DecideOutcome();
      return SetState(BATTLE_FINISH, FINISH_RACE_FINISHED);
    }
  } else if (distributionByPlace) {
    RankByScore();
  }
  if (gameplayType == MODE_MEXICAN_STANDOFF) StepCapturePointReveal();

  // 8. The end for lack of cars.
  if (gameplayType != MODE_NONE && gameplayType != MODE_FREE_PLAY && gameplayType != MODE_DEATHMATCH_RANDOM_DESIGN &&
      needFinishIfNoAlivePlayers) {
    const bool respawns = IsAutoRespawnEnabled();
    // Counts, per team, the players who have a living car or can still get one. Index 0 is filled
    // too, but the team loops below start at 1.
    i32 alive[kTeams] = {};
    bool livingHuman = false;
    bool anyInGame = false;
    for (u32 slot = 0; slot < kSlots; ++slot) {
      if (!InGame(slot)) continue;
      const i32 team = Player(slot).relationshipGroup;
      // The group is used as an index into alive, so a value outside 0 to kMaxTeam has to be
      // dropped here.
      if (team < 0 || team > kMaxTeam) continue;
      anyInGame = true;
      const bool respawnsLeft = respawns && !outOfRespawns[slot] &&
                                (autoRespawnMaxNum == 0 || static_cast<u32>(respawnCount[slot]) < autoRespawnMaxNum);
      // A dead player with respawns left counts as living, otherwise the battle would end while he
      // waits for his next car.
      if (IsPlayerCarAlive(slot) || respawnsLeft) {
        ++alive[team];
        if (!Player(slot).bot) livingHuman = true;
      }
    }
    const i32 layout = GetTeamLayout();
    if (layout == LAYOUT_PVE) {
      // The grace period used here is started by the block at the end of this step, which shares
      // noCarsPending and noCarsDeadline. This test uses >= and comes first, so team 2 is named
      // the winner before the general ending can fire.
      if (alive[1] > 0) {
        noCarsPending = false;
      } else if (noCarsPending && Now() >= noCarsDeadline) {
        winnerTeam = 2;
        winReason = WIN_MORE_CARS_LEFT;
        return SetState(BATTLE_FINISH, FINISH_NO_CARS);
      }
    } else if ((layout == LAYOUT_TEAMS || layout == LAYOUT_COOP) && anyInGame) {
      const i32 teams = std::max<i32>(1, static_cast<i32>(GetGameplayTeamCount()));
      i32 living = 0, leader = 0;
      for (i32 team = 1; team <= teams; ++team)
        if (alive[team] > 0) {
          ++living;
          // On equal counts the lower team number stays leader. That has no effect, because leader
          // is read only when a single team is living.
          if (leader == 0 || alive[team] > alive[leader]) leader = team;
        }
      // Every team is gone, so this frame's kill counters decide. With two teams and counts of 2
      // and 1, team 1 wins by self-sacrifice; with 1 and 1, or none at all, nobody wins.
      if (living == 0) {
        bool equal = true;
        i32 best = 1;
        for (i32 team = 1; team <= teams; ++team) {
          if (teamFrameCounters[team] != teamFrameCounters[1]) equal = false;
          if (teamFrameCounters[team] > teamFrameCounters[best]) best = team;
        }
        if (teams == 1 || equal) {
          winnerTeam = 0;
          winReason = WIN_NONE;
          return SetState(BATTLE_FINISH, FINISH_NO_CARS);
        }
        // Sides swap every round: an even sum of round and team number is the attacker. In round 1
        // team 1 attacks (1 + 1 = 2) and team 2 defends (1 + 2 = 3). Defenders get no win here
        // while bombState is 3, so the battle runs on.
        const bool defendsPlantedBomb = gameplayType == MODE_BOMB_PLANTING && bombState == 3 && (roundNumber + best) % 2;
        if (teamFrameCounters[best] != 0 && !defendsPlantedBomb) {
          winnerTeam = best;
          winReason = WIN_SELF_SACRIFICE;
          return SetState(BATTLE_FINISH, FINISH_NO_CARS);
        }
      } else if (living == 1) {
        i32 reason = WIN_MORE_CARS_LEFT;
        bool refused = false;
        if (gameplayType == MODE_BOMB_PLANTING) {
          const bool attacker = (roundNumber + leader) % 2 == 0;
          reason = attacker ? WIN_MORE_CARS_LEFT_ATTACKER : WIN_MORE_CARS_LEFT_DEFENDER;
          // Defenders who are the last team alive do not win while bombState is 3; the battle then
          // has to end by another rule.
          refused = !attacker && bombState == 3;
        }
        if (!refused) {
          winnerTeam = leader;
          winReason = reason;
          return SetState(BATTLE_FINISH, FINISH_NO_CARS);
        }
      }
    } else if (layout == LAYOUT_FREE_FOR_ALL) {
      i32 livingTeams = 0, last = 0;
      for (i32 team = 1; team <= kMaxTeam; ++team)
        if (alive[team] > 0) {
          ++livingTeams;
          last = team;
        }
      if (livingTeams == 1) {
        // Only winners whose entity still exists get first place. A nonzero finishPlace also takes
        // a slot out of RankByScore.
        for (u32 slot = 0; slot < kSlots; ++slot)
          if (InGame(slot) && Player(slot).relationshipGroup == last && EntityIdTable::Get(Player(slot).entity))
            m_playerStats[slot].finishPlace = 1;
        winnerTeam = last;
        winReason = WIN_DERBY_ENEMIES_DEAD;
        return SetState(BATTLE_FINISH, FINISH_NO_CARS);
      }
      // Without the anyInGame test, a battle that nobody has entered yet would end on its first
      // frame.
      if (anyInGame && livingTeams == 0) {
        winnerTeam = 0;
        winReason = WIN_MORE_CARS_LEFT;
        return SetState(BATTLE_FINISH, FINISH_NO_CARS);
      }
    }
    // Bots alone do not keep a networked battle alive. When the last living human goes at time 100
    // with a delay of 5, the deadline is 105 and the first frame after it ends the battle, unless
    // a human is living again before then. A custom game of kind 1 ends this way only if its
    // parameters allow it.
    if (!IsLocalGame()) {
      if (livingHuman) {
        noCarsPending = false;
      } else if (!noCarsPending) {
        noCarsPending = true;
        noCarsDeadline = Now() + noAlivePlayersFinishDelay;
      } else if (Now() > noCarsDeadline && (customGameKind != 1 || customGameParams.finishGameplayWithOnlyBots)) {
        DecideOutcome();
        return SetState(BATTLE_FINISH, FINISH_NO_ALIVE_CLIENTS);
      }
    }
  }

  // 9. A dedicated server without clients.
  const GameplayHooks& hooks = Gameplay();
  if (hooks.dedicatedServer && hooks.dedicatedServer() && !IsLocalGame()) {
    bool anyone = false;
    // A connected client counts even before its player is in the game, so a slow loader keeps the
    // server up; bots do not count.
    for (u32 slot = 0; slot < kSlots; ++slot)
      if ((InGame(slot) && !Player(slot).bot) || (GNetworkSystem && GNetworkSystem->IsClientConnected(slot)))
        anyone = true;
    if (anyone) {
      // The count restarts from zero, so only an unbroken empty stretch can reach the timeout.
      noClientsTime = 0.0f;
    } else {
      noClientsTime += g_FrameTimer.realDelta;
      if (noClientsTime > sv_timeoutBeforeFinishWithoutClients.Float()) {
        DecideOutcome();
        return SetState(BATTLE_FINISH, FINISH_ALL_CLIENTS_LEFT);
      }
    }
  }

  // 10. Mobs.
  UpdateMobs();
  // 11. A start sequence's announcements.
  StepTimedAnnouncements();
  // 12. The sudden-death storm.
  StepSuddenDeathStorm();

  return STATE_STAY;
}

// Switches on the disabled conquer points near the end of the timer and remembers their indices,
// so that an overtime can reset exactly those points. Clearing the list makes that reset happen
// once.
void GameplayRules_Kep::StepCapturePointReveal() {
  const RulesServices& s = RulesExternal();
  if (overtimeCount != 0) {
    // The overtime started: the points shown for the last minute start over with it.
    for (const u32 index : revealedConquerPoints)
      if (s.resetConquerPoint) s.resetConquerPoint(index);
    revealedConquerPoints.clear();
    return;
  }
  // With a reveal time of 60 and a timerEnd of 600, points open from time 540 on.
  if (!timerRunning || timerEnd - Now() > static_cast<f64>(capturePointRevealTime)) return;
  const ObjectivePointLists* points = s.objectivePoints ? s.objectivePoints() : nullptr;
  // Without the switch nothing could be opened, so leaving here also keeps the event from being
  // sent for nothing.
  if (!points || !s.setObjectivePointEnabled) return;
  bool any = false;
  for (u32 i = 0; i < points->conquerPoints.size(); ++i) {
    const ObjectivePoint& p = points->conquerPoints[i];
    if (p.removing || !p.disabled) continue;
    s.setObjectivePointEnabled(POINT_CONQUER, i, true);
    revealedConquerPoints.push_back(i);
    any = true;
  }
  if (any) SendGameplayEvent("CapturePointReveal", 0, 0, 32);
}

// Makes the running timer the last one: no overtime, no tiebreak and no further rounds can extend
// the battle past it. Nothing changes when no shutdown time is known.
void GameplayRules_Kep::GracefulShutdownInitiated() {
  f64 untilShutdown = 0.0;
  const DSServices* ds = DSServices::Get();
  if (!ds || !ds->SecondsUntilShutdown(&untilShutdown)) return;
  if (timerRunning) SetBattleTimer(static_cast<f32>(std::max(0.0, timerEnd - Now())));
  maxNumberOvertimes = 0;
  suddenDeathTiebreaker = false;
  roundsToWin = 1;
  roundsMax = 1;
  // Whole seconds, rounded down (90.7 is sent as 90). The bounds keep the value within u32,
  // because converting an out-of-range floating-point number is undefined.
  const f64 whole = std::floor(std::max(0.0, untilShutdown));
  SendGameplayEvent("GracefulShutdownInitiated", static_cast<u32>(std::min(whole, 4294967295.0)), 0, 32);
}

void NotifyBattleRulesOfShutdown() {
  if (GameplayRules_Kep* rules = GameplayRules_Kep::Current()) rules->GracefulShutdownInitiated();
}

// fractionA holds the health fraction of the previous look and fractionB the lowest one seen.
// Comparing the new fraction with fractionA finds the marks crossed since then.
void GameplayRules_Kep::UpdateTeamBosses() {
  static constexpr f32 kMarks[3] = {0.25f, 0.5f, 0.75f};
  for (i32 team = 1; team <= kMaxTeam; ++team) {
    TeamObjective& boss = teamObjectives[team];
    EngineEntity* entity = Game::ResolveEntityReference(boss.entity);
    const HealthComponent* health = entity ? HealthComponentType::Get(entity) : nullptr;
    if (!entity) {
      // With a previous fraction of 0 no mark lies below it, so the first look at a newly arrived
      // boss announces nothing.
      boss.fractionA = 0.0f;
      continue;
    }
    // A boss without maximum health has no fraction (it would travel as not a number).
    f32 f = health && health->MaxHealth() > 0.0f ? health->Health() / health->MaxHealth() : 0.0f;
    // Written so that a fraction that is not a number fails the first comparison and becomes 0.
    f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    for (const f32 mark : kMarks) {
      // The marks rise and the loop stops at the first match, so only the lowest crossed mark is
      // told. A fall from 0.8 to 0.4 skips 0.25, matches 0.5 and sends 50; 0.75 goes unannounced.
      if (!(f <= mark && mark < boss.fractionA)) continue;
      const u32 value = static_cast<u32>(100.0f - mark * 100.0f + 0.5f);
      // Its enemies are those the relationship table names so, not merely the other team numbers.
      const i32 group = entity->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(entity)->RelationshipGroup() : team;
      const RelationshipTable* relations = RelationshipTable::Get();
      for (u32 slot = 0; slot < kSlots; ++slot)
        if (InGame(slot) && relations &&
            relations->GetRelationship(Player(slot).relationshipGroup, group) ==
                static_cast<u8>(Game::ERelationshipKind::Enemy))
          SendPlayerGameplayEvent(slot, "EnemyBossDamage", value, 0);
      break;
    }
    // The marks passed since the last look pay the players who hurt the boss.
    CheckObjectiveDamageReward(boss, nullptr);
    // Must come after the mark loop and the reward check, since both are given the boss with its
    // previous fraction.
    boss.fractionA = f;
    boss.fractionB = std::min(boss.fractionB, f);
  }
}

// Gives provisional places to players without a final one, behind those already placed. With
// placedCount 2 and scores 50, 80, 80 in slots 0 to 2, slot 1 is third, slot 2 fourth and slot 0
// fifth; the stable sort settles ties by slot.
void GameplayRules_Kep::RankByScore() {
  u32 order[kSlots];
  u32 n = 0;
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (InGame(slot) && m_playerStats[slot].finishPlace == 0 && !eliminated[slot]) order[n++] = slot;
  std::stable_sort(order, order + n,
                   [this](u32 a, u32 b) { return m_playerStats[a].score > m_playerStats[b].score; });
  for (u32 i = 0; i < n; ++i) currentPlace[order[i]] = static_cast<i32>(placedCount + i + 1);
}

namespace server_update_steps {
constexpr f32 kNoLandscapeHeight = -100.0f;
constexpr f32 kBelowGroundMargin = 100.0f;
constexpr const char* kStormStartName = "RoundSuddenDeathStart";

// The terrain's height under (x, z), between its samples; outside the field its edge holds. Without a
// height-field terrain the ground is at -100.
f32 GroundHeightAt(f32 x, f32 z) {
  HeightFieldTerrain field;
  if (!LandscapeQueries::heightField || !LandscapeQueries::heightField(&field) || !field.heights ||
      field.sectorsX == 0 || field.sectorsZ == 0 || !(field.spacing > 0.0f))
    return kNoLandscapeHeight;
  // Each sector has 16 cells a side and the field is centred on the origin. One sector with
  // spacing 2 spans -16 to 16, so x = -15 gives fx = 0.5.
  const u32 nx = 16 * field.sectorsX, nz = 16 * field.sectorsZ;
  const f32 s = field.spacing;
  const f32 x0 = -static_cast<f32>(nx) * s * 0.5f, z0 = -static_cast<f32>(nz) * s * 0.5f;
  const f32 fx = std::clamp((x - x0) / s, 0.0f, static_cast<f32>(nx));
  const f32 fz = std::clamp((z - z0) / s, 0.0f, static_cast<f32>(nz));
  // Clamping does not remove a value that is not a number, and converting one to an integer below
  // would be undefined.
  if (!std::isfinite(fx) || !std::isfinite(fz)) return kNoLandscapeHeight;
  // At the far edge the last cell is used with a weight of 1, so the reads at c + 1 and in the
  // next row stay inside the samples.
  const u32 c = std::min(static_cast<u32>(fx), nx - 1), r = std::min(static_cast<u32>(fz), nz - 1);
  const f32 tx = fx - static_cast<f32>(c), tz = fz - static_cast<f32>(r);
  const u32 stride = nx + 1;
  const f32* row0 = field.heights + r * stride;
  const f32* row1 = row0 + stride;
  const f32 a = row0[c] + (row0[c + 1] - row0[c]) * tx;
  const f32 b = row1[c] + (row1[c + 1] - row1[c]) * tx;
  return a + (b - a) * tz;
}

EntityContainer* Level() {
  EntityWorld* world = GameLogic::MainWorld();
  return world ? &world->Container() : nullptr;
}
}  // namespace server_update_steps

void GameplayRules_Kep::UpdateMovementStatistics() {
  const f32 dt = static_cast<f32>(g_FrameTimer.realDelta);
  const bool sample = RulesExternal().heatmapEvent && Now() >= heatmapNextSample;
  // Twice the metres, cut to a whole number and saturated: 12.75 becomes 25 and 20000 becomes
  // 32767. The negated test also catches a value that is not a number.
  const auto half = [](f32 metres) {
    const f32 v = metres * 2.0f;
    if (!(v > -32768.0f)) return static_cast<i16>(-32768);
    return v >= 32767.0f ? static_cast<i16>(32767) : static_cast<i16>(v);
  };
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (!IsPlayerCarAlive(slot)) continue;
    CarMotionSample motion;
    // Only cars gather these figures (a character on foot has no speedometer).
    if (RulesExternal().carMotion && !RulesExternal().carMotion(slot, &motion)) continue;
    // One non-finite reading would spoil the running sums for good, so it counts as 0.
    const f32 speed = std::isfinite(motion.speedometer) ? motion.speedometer : 0.0f;
    const f32 v = std::isfinite(motion.velocity) ? motion.velocity : 0.0f;
    PlayerStats& stats = m_playerStats[slot];
    if (!roundsStats[slot].empty()) {
      RoundStats& round = roundsStats[slot].back();
      round.liveTime += dt;
      round.speedSamples += 1;
      // Running mean in km/h without storing samples: an average of 36 with a third sample of 72
      // becomes 36 + 36 / 3 = 48. The sample count is raised first, so the divisor is at least 1.
      round.averageSpeed += (std::fabs(v * 3.6f) - round.averageSpeed) / static_cast<f32>(round.speedSamples);
      round.maxSpeed = std::max(round.maxSpeed, std::fabs(speed));
    }
    stats.liveTime += dt;
    stats.carMoveDistance += v * dt;
    // The speedometer is in km/h, and 0.2777778 (1 / 3.6) turns it into metres per second.
    stats.wheelMoveDistance += speed * 0.2777778f * dt;
    bool aiming = false;
    if (EngineEntity* target = motion.aimTarget) {
      EngineEntity* car = EntityIdTable::Get(Player(slot).entity);
      const bool bothBase = car && car->IsA(BaseEntity::s_class) && target->IsA(BaseEntity::s_class);
      const RelationshipTable* table = RelationshipTable::Get();
      // Between two BaseEntity objects only an enemy counts as aimed at, and without a
      // relationship table nobody does. Any other target counts as it is.
      aiming = !bothBase || (table && table->AreGroupsEnemies(static_cast<const BaseEntity*>(car)->RelationshipGroup(),
                                                              static_cast<const BaseEntity*>(target)->RelationshipGroup()));
    }
    if (motion.shooting) stats.wantShootTime += dt;
    if (aiming) stats.focusAimTime += dt;
    if (motion.shooting && aiming) stats.focusShootTime += dt;
    if (sample && !Player(slot).bot) {
      // The entity exists here, because IsPlayerCarAlive has already found it for this slot.
      const Vec3& p = EntityIdTable::Get(Player(slot).entity)->GetTransform().position;
      RulesExternal().heatmapEvent(1, half(p.x), half(p.z), Player(slot).designUr, "", Player(slot).relationshipGroup,
                                   false);
    }
  }
  if (sample) heatmapNextSample = Now() + 1.0;
}

void GameplayRules_Kep::RescueCarsUnderGround() {
  if (Gameplay().remoteView && Gameplay().remoteView()) return;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    EngineEntity* car = EntityIdTable::Get(Player(slot).entity);
    if (!car) continue;
    const Vec3 p = car->GetTransform().position;
    // With the ground at 20 a car is rescued below -80; without a height field, below -200.
    if (!(p.y < server_update_steps::GroundHeightAt(p.x, p.z) - server_update_steps::kBelowGroundMargin)) continue;
    CORE_LOG(LOG_WARNING, "Player's %d '%s' car is under ground. try to respawn", slot, Player(slot).name.c_str());
    const Transform at = GetSpawnTransform(slot, true);
    // A position at exactly the origin is taken as the answer that no spawn place was found.
    if (at.position.x == 0.0f && at.position.y == 0.0f && at.position.z == 0.0f) {
      // No usable place: the car would fall on for ever, found here again every frame. It dies instead
      // and the rules' respawn brings the player back once a place is free.
      if (car->IsA(Car::s_class) && !static_cast<Car*>(car)->IsKilled()) {
        CORE_LOG(LOG_WARNING, "Player's %d '%s' car is under ground and no place is free; it is destroyed", slot,
                 Player(slot).name.c_str());
        static_cast<Car*>(car)->Suicide(false, false, false);
      }
      continue;
    }
    car->SetTransform(at);
  }
}

// Replaces any sequence under way. An empty list still waits half a second and then releases the
// cars and starts the race.
void GameplayRules_Kep::StartTimedAnnouncements(std::vector<TimedAnnouncement> entries) {
  timedAnnouncements = std::move(entries);
  announcementIndex = 0;
  announcementNext = Now() + (timedAnnouncements.empty() ? 0.5 : timedAnnouncements[0].delay);
}

void GameplayRules_Kep::StepTimedAnnouncements() {
  // Each pass advances the index, so the walk ends within the list's length plus one.
  while (announcementIndex != -1 && Now() >= announcementNext) {
    const u32 count = static_cast<u32>(timedAnnouncements.size());
    if (static_cast<u32>(announcementIndex) >= count) {
      // An index of -1 marks the sequence as not running, so the cars are released and the race
      // started once per sequence.
      announcementIndex = -1;
      SetCarsFrozen(false);
      if (RulesExternal().startRace) RulesExternal().startRace();
      break;
    }
    const TimedAnnouncement& entry = timedAnnouncements[static_cast<u32>(announcementIndex)];
    // An entry without an event is just a pause.
    if (!entry.event.Empty()) SendGameplayEvent(entry.event.c_str(), 0, 0, 32);
    ++announcementIndex;
    const u32 next = static_cast<u32>(announcementIndex);
    // Each delay counts from the moment the previous entry was handled. Delays of 3 and 1 started
    // at time 0 announce at about 3 and 4, and the sequence ends at about 4.5.
    announcementNext = Now() + (next < count ? static_cast<f64>(timedAnnouncements[next].delay) : 0.5);
  }
}

void GameplayRules_Kep::StepSuddenDeathStorm() {
  // A duration of 0 means the battle has no storm; stormStarted lets it begin only once.
  if (stormDuration == 0.0f || stormStarted || Now() < stormStartTime) return;
  stormStarted = true;
  Vec3 start(0.0f, 0.0f, 0.0f);
  if (EntityContainer* level = server_update_steps::Level()) {
    if (gameplayType == MODE_MEXICAN_STANDOFF_SANDSTORM) {
      // One of the start entities at random; none leaves the origin (no division by an empty list).
      EngineEntity* found[64];
      u32 count = 0;
      level->ForEachLive([&](EngineEntity* e) {
        if (count < 64 && e->GetName() == StringView(server_update_steps::kStormStartName)) found[count++] = e;
      });
      if (count != 0) {
        const u32 state = LehmerRandom::Global().Next();
        // The generator's state is turned into an index from 0: with 3 entities a state of 5 picks
        // (5 - 1) % 3 = 1.
        start = found[(state - 1u) % count]->GetTransform().position;
      }
    } else if (EngineEntity* e = level->FindFirstByName(server_update_steps::kStormStartName)) {
      start = e->GetTransform().position;
    }
  }
  StormStart storm;
  storm.definition = stormAreaName;
  // The area may be created at the origin while its centre still lies at the start entity.
  storm.placeAt = stormAtStartEntity ? start : Vec3(0.0f, 0.0f, 0.0f);
  storm.centre = start;
  storm.radius = std::max(stormRadius, 10.0f);
  storm.start = Now();
  storm.end = Now() + std::max(stormDuration, 0.0f);
  // A speed of 0 or less is passed on as no speed given, and storm.speed keeps its default.
  storm.hasSpeed = stormSpeed > 0.0f;
  if (storm.hasSpeed) storm.speed = std::clamp(stormSpeed, 0.001f, 1000.0f);
  if (RulesExternal().startStorm) RulesExternal().startStorm(storm);
  if (gameplayType == MODE_MEXICAN_STANDOFF_SANDSTORM) SendGameplayEvent("MexicanStandoffStormStart", 0, 0, 32);
}
