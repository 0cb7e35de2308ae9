// The end of a round or a battle: each player's result, the objective modes' end check, the round-end
// notice (166/2) with its log line, HUD, sentences and timeline marks, the debriefing (166/3) sent to
// every client and applied here for the local player, the stop from outside and a released slot.
//
// Sections: [RESULT] [OBJECTIVES] [ROUND END] [DEBRIEFING] [STOP AND RELEASE]
#include <algorithm>
#include <cstdlib>

#include "Core/Base/Log.h"
#include "Core/Text/StaticString.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Sound/MusicManager.h"
#include "Game/Gameplay/Rules/BattleRecords.h"
#include "Game/Car/Car.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/NetworkSystem.h"

using namespace Rules;

namespace battle_results {
// Results.cpp: the Unix ms of a past frame time (0 for a start never set).
u64 StartUnixMs(f64 frameStart, f64 frameNow);
}  // namespace battle_results

namespace battle_finish {
const PlayerTable::Record& Player(u32 slot) { return PlayerTable::At(slot); }
bool InGame(u32 slot) { return Player(slot).state == PlayerTable::PLAYER_ACTIVE; }
// Gives -1 when no hook is installed. Callers check both bounds against kSlots before they index
// with it.
i32 LocalSlot() {
  const GameplayHooks& hooks = Gameplay();
  return hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
}
bool Serving() { return GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer(); }
// True only if playCommanderSentence is set, so callers may call that hook without testing it
// again. A missing suppression hook counts as not suppressed.
bool SentencesOn() {
  const RulesServices& s = RulesExternal();
  return s.playCommanderSentence && !(s.commanderSentencesSuppressed && s.commanderSentencesSuppressed());
}
// A process without a screen of its own (the dedicated server).
bool Headless() {
  const GameplayHooks& hooks = Gameplay();
  return hooks.dedicatedServer && hooks.dedicatedServer();
}
bool TimelineOn() { return RulesExternal().timelineActive && RulesExternal().timelineActive(); }
}  // namespace battle_finish

using namespace battle_finish;

// ---- [RESULT] ----

i32 GameplayRules_Kep::BattleResultFor(u32 slot, bool finished, bool disbanded, bool transferred) const {
  // The order of the tests is the priority. A disbanded battle reports RESULT_DISBAND even if it
  // also finished with a winner, and exploration and free play report their own result whether
  // finished or not.
  if (disbanded) return RESULT_DISBAND;
  if (transferred) return RESULT_INSTANCE_TRANSFER;
  if (gameplayType == MODE_EXPLORATION) return RESULT_EXPLORATION_FINISH;
  if (gameplayType == MODE_FREE_PLAY) return RESULT_FREE_PLAY_FINISH;
  if (!finished) return RESULT_UNFINISHED;
  if (gameplayType == MODE_TEAM_CHANGE) return RESULT_CHANGE_TEAM_FINISH;
  // A winner of 0 means no team won. With winnerTeam 2, a player of group 2 gets RESULT_VICTORY
  // and one of group 1 RESULT_DEFEAT; with 0 both get RESULT_DRAW.
  if (winnerTeam != 0) return Player(slot).relationshipGroup == winnerTeam ? RESULT_VICTORY : RESULT_DEFEAT;
  return RESULT_DRAW;
}

// ---- [OBJECTIVES] ----

i32 GameplayRules_Kep::WinAndFinish(i32 team, i32 reason, i32 finish) {
  // The winner is stored before the state changes, so whatever runs on entering BATTLE_FINISH
  // already finds it.
  SetWinner(team, reason);
  return SetState(BATTLE_FINISH, static_cast<u32>(finish));
}

// Returns STATE_STAY while the battle goes on, otherwise what SetState returned for BATTLE_FINISH.
// The first condition met decides, so the order of the points and of the teams settles a case
// where two are met at once.
i32 GameplayRules_Kep::SV_CheckObjectiveVictory() {
  // An empty list stands in when the hook is missing or returns null, so the loops below simply
  // find no points.
  static const ObjectivePointLists kNone;
  const ObjectivePointLists* listed = RulesExternal().objectivePoints ? RulesExternal().objectivePoints() : nullptr;
  const ObjectivePointLists& points = listed ? *listed : kNone;
  auto captured = [](const ObjectivePoint& p) { return p.progress >= 1.0f && p.team != 0; };

  // A running tiebreaker replaces the mode's own check: both ways out of this block return, and
  // only points marked as tiebreaker can win.
  if (tiebreakerRunning) {
    for (const ObjectivePoint& p : points.conquerPoints)
      if (p.tiebreaker && captured(p)) return WinAndFinish(p.team, WIN_MORE_BASE_CAPTURED, FINISH_BASE_CAPTURED);
    // Captures are looked at first, so a point taken on the very tick the time runs out still
    // wins. A duration of 0 or less sets no time limit here; a timeout ends with no winner.
    if (tiebreakerDuration > 0.0f && g_FrameTimer.realTime >= tiebreakerEnd) {
      winnerTeam = 0;
      winReason = WIN_NONE;
      return SetState(BATTLE_FINISH, FINISH_TIMER);
    }
    return STATE_STAY;
  }

  switch (gameplayType) {
    case MODE_ASSAULT:
    case MODE_BOMBER_ASSAULT:
      // The point's team is the one that loses: 3 - team turns 1 into 2 and 2 into 1. That sum
      // only works for those two values, hence the test on the team.
      for (const ObjectivePoint& p : points.controlPoints)
        if (p.state == 3 && (p.team == 1 || p.team == 2))
          return WinAndFinish(3 - p.team, WIN_MORE_BASE_CAPTURED, FINISH_BASE_CAPTURED);
      break;
    case MODE_CONQUER:
      // Tiebreaker points are passed over here; they count only in the block above, once the
      // tiebreaker runs.
      for (const ObjectivePoint& p : points.conquerPoints)
        if (!p.tiebreaker && captured(p)) return WinAndFinish(p.team, WIN_MORE_BASE_CAPTURED, FINISH_BASE_CAPTURED);
      for (const ObjectivePoint& p : points.rivalryPoints)
        if (p.decided && p.team != -1) return WinAndFinish(p.team, WIN_MORE_BASE_CAPTURED, FINISH_BASE_CAPTURED);
      break;
    case MODE_DOMINATION: {
      // A contested point is left out of its owner's count but stays in the total, so contesting
      // makes a majority harder to reach.
      i32 owned[kTeams] = {};
      for (const ObjectivePoint& p : points.dominationPoints)
        if (p.team > 0 && p.team <= kMaxTeam && !p.contested) ++owned[p.team];
      const i32 total = static_cast<i32>(points.dominationPoints.size());
      for (i32 team = 1; team <= kMaxTeam; ++team) {
        // Without a required number a team needs more than half of all points. Of 5 points, 3 are
        // enough (6 > 5) and 2 are not (4 < 5); of 4 points, 2 are not enough either (4 is not
        // above 4).
        const bool reached = dominationPointsRequired > 0 ? owned[team] >= dominationPointsRequired
                                                          : owned[team] * 2 > total;
        if (owned[team] > 0 && reached) return WinAndFinish(team, WIN_DOMINATION, FINISH_BASE_CAPTURED);
      }
      break;
    }
    case MODE_FIELD_BATTLE:
    case MODE_TEAM_DEATHMATCH:
      return CheckTeamScoreVictory();
    case MODE_DRONEPOCALYPSE: {
      // A team stands while its objective entity resolves and is not dead; an entity that is not a
      // DvBaseEntity stands as long as it resolves. If the last two fall on the same tick,
      // standing is 0 and the battle ends with winner 0.
      i32 standing = 0, last = 0;
      for (i32 team = 1; team <= kMaxTeam; ++team) {
        EngineEntity* e = Game::ResolveEntityReference(teamObjectives[team].entity);
        if (!e || (e->IsA(DvBaseEntity::s_class) && static_cast<DvBaseEntity*>(e)->IsDead())) continue;
        ++standing;
        last = team;
      }
      if (standing <= 1) return WinAndFinish(standing == 1 ? last : 0, WIN_DRONEBATTLE, FINISH_LAST_STAND);
      break;
    }
    case MODE_DEATHMATCH_RANDOM_DESIGN: {
      // Only a count of exactly one ends the battle here; an empty table does not. No team is
      // named as winner, because this branch calls SetState directly.
      u32 inGame = 0;
      for (u32 slot = 0; slot < kSlots; ++slot) inGame += InGame(slot);
      if (inGame == 1) return SetState(BATTLE_FINISH, FINISH_LAST_STAND);
      break;
    }
    case MODE_BOMB_PLANTING:
      // The winning team alternates with the round: round 1 gives 1 % 2 + 1 = 2, round 2 gives 1,
      // round 3 gives 2 again.
      if (bombState == 4) return WinAndFinish(roundNumber % 2 + 1, WIN_BOMB_DEFUSED, FINISH_OBJECTIVE_COMPLETE);
      break;
    case MODE_MEXICAN_STANDOFF:
      for (const ObjectivePoint& p : points.conquerPoints)
        if (!p.disabled && captured(p)) return WinAndFinish(p.team, WIN_MORE_BASE_CAPTURED, FINISH_BASE_CAPTURED);
      break;
    default:
      break;
  }
  return STATE_STAY;
}

// Two checks in turn: first whether all players in game belong to one team, then the scores of
// teams 1 and 2. The first also ends the battle when nobody is left.
i32 GameplayRules_Kep::CheckTeamScoreVictory() {
  i32 players[kTeams] = {};
  i32 total = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const i32 team = Player(slot).relationshipGroup;
    // Group 0 passes this test and adds to the total, but the search for the largest team starts
    // at 1. One active player of group 0 therefore keeps the battle from ending for lack of
    // opponents.
    if (!InGame(slot) || team < 0 || team > kMaxTeam) continue;
    ++players[team];
    ++total;
  }
  const i32 teams = std::max<i32>(1, static_cast<i32>(GetGameplayTeamCount()));
  i32 most = 1;
  for (i32 team = 2; team <= teams; ++team)
    if (players[team] > players[most]) most = team;
  // The largest team holds everyone only if no other team has a player. With 3 in team 2 and none
  // elsewhere, 3 == 3 and team 2 wins; with 3 against 1, 3 != 4 and play goes on. With nobody in
  // game, 0 == 0 ends it without a winner.
  if (players[most] == total) {
    if (total >= 1) {
      SetWinner(most, WIN_MORE_CARS_LEFT);
    } else {
      winnerTeam = 0;
      winReason = WIN_NONE;
    }
    return SetState(BATTLE_FINISH, FINISH_NO_CARS);
  }
  // A definition without a target score has no end by score.
  if (teamTargetScore == 0) return STATE_STAY;
  i32 winner = 0;
  i64 best = 0;
  // One score is widened before the subtraction, so the difference is taken in 64 bits and cannot
  // overflow.
  const i64 lead = std::llabs(static_cast<i64>(teamScore[1]) - teamScore[2]);
  for (i32 team = 1; team <= 2; ++team) {
    const i64 score = teamScore[team];
    // The target score counts only before any overtime. With a target of 100 and a scoreDelta of
    // 10, 112 to 97 wins at once (lead 15), while 102 to 97 (lead 5) asks for an overtime.
    if (score >= static_cast<i64>(teamTargetScore) && overtimeCount == 0) {
      if (lead >= scoreDelta && score > best) {
        winner = team;
        best = score;
      } else if (!overtimeStarted) {
        // The overtime runs on a timer of its own: without one the battle would never end.
        overtimeStarted = true;
        timerRunning = false;
        // If no overtime can be started, the outcome is decided on the spot and the battle ends as
        // if by score.
        if (!TryStartOvertime()) {
          DecideOutcome();
          return SetState(BATTLE_FINISH, FINISH_ENOUGH_SCORE);
        }
        // The overtime counted itself; its timer starts here.
        SetBattleTimer(overtimeAddTime);
      }
      // This is set after a clear win too, and the second pass relies on it. At 120 to 105 with a
      // target of 100 and a scoreDelta of 10, team 1 wins first; team 2 is also over the target
      // but not above the best score, and without this flag it would start an overtime in a battle
      // already won.
      overtimeStarted = true;
    }
    // The hard limit asks for no lead and still applies after an overtime has been counted, when
    // the target score no longer does.
    if (winner == 0 && score >= static_cast<i64>(teamScoreHardLimit) && score >= best) {
      if (score == best) return SetState(BATTLE_FINISH, FINISH_ENOUGH_SCORE);
      winner = team;
      best = score;
    }
  }
  if (winner == 0) return STATE_STAY;
  // The reason depends on the winning score alone: a team that won by its lead but also reached
  // the hard limit is reported with WIN_MAX_SCORE.
  return WinAndFinish(winner, best >= static_cast<i64>(teamScoreHardLimit) ? WIN_MAX_SCORE : WIN_BEST_TEAM,
                      FINISH_ENOUGH_SCORE);
}

// ---- [ROUND END] ----

namespace Rules {
void WriteRoundEnd(BitStream& out, i32 winner, i32 winReason, i32 finishReason, u32 winsTeam1, u32 winsTeam2) {
  // The message is two 8-bit ids and five 32-bit words, 176 bits in all. The fields carry no tags,
  // so a reader must take them in this order.
  out.WriteUIntBits(kRulesMessage, 8);
  out.WriteUIntBits(MSG_ROUND_END, 8);
  out.WriteInt32(winner);
  out.WriteInt32(winReason);
  out.WriteInt32(finishReason);
  out.WriteUInt32(winsTeam1);
  out.WriteUInt32(winsTeam2);
}
}  // namespace Rules

// Only the broadcast depends on serving. The log line, HUD, sentence and timeline steps run in
// whichever process calls this, each if its hook is present.
void GameplayRules_Kep::NotifyRoundEnd(i32 winner, i32 reason, i32 finish, u32 winsTeam1, u32 winsTeam2) {
  if (Serving()) {
    BitStream message;
    WriteRoundEnd(message, winner, reason, finish, winsTeam1, winsTeam2);
    GNetworkSystem->Broadcast(kNetNoClient, message, 0, kReliable, true);
  }
  const i32 local = LocalSlot();
  const bool hasLocal = local >= 0 && static_cast<u32>(local) < kSlots;
  // Without a local player the team is 0, which equals the winner of a draw; hasLocal has to be
  // tested before the two are compared.
  const i32 localTeam = hasLocal ? Player(static_cast<u32>(local)).relationshipGroup : 0;
  CORE_LOG(LOG_INFO, "Best of three match end%s: finish %s, win %s, winner %d.",
           !hasLocal ? "" : winner == localTeam ? " (win)" : " (lose)", FinishReasonName(finish), WinReasonName(reason),
           winner);
  if (RulesExternal().hudRoundEnd) RulesExternal().hudRoundEnd(winner, reason, finish, winsTeam1, winsTeam2);
  if (gameplayType == MODE_BOMB_PLANTING && SentencesOn()) {
    // A reason outside these five leaves the pointer null, and the round ends without a sentence.
    const char* sentence = reason == WIN_MORE_CARS_LEFT_ATTACKER   ? "CMDR_MORE_CARS_LEFT_ATTACKER"
                           : reason == WIN_MORE_CARS_LEFT_DEFENDER ? "CMDR_MORE_CARS_LEFT_DEFENDER"
                           : reason == WIN_OBJECTIVE_COMPLETE      ? "CMDR_BOMB_EXPLODED"
                           : reason == WIN_OBJECTIVE_FAILED        ? "CMDR_BOMB_NOT_DELIVERED"
                           : reason == WIN_BOMB_DEFUSED            ? "CMDR_BOMB_DEFUSED"
                                                                   : nullptr;
    if (sentence) RulesExternal().playCommanderSentence(sentence, Dict());
  }
  if (hasLocal && TimelineOn()) {
    // A draw is handled apart because winner 0 would not match a player of team 1 or 2 and would
    // be entered as a defeat.
    if (winner == 0) {
      if (RulesExternal().timelineAddPresetEvent) RulesExternal().timelineAddPresetEvent("draw");
    } else if (RulesExternal().timelineAddEvent) {
      const bool won = winner == localTeam;
      StaticString<96> key;
      // The same reason gets a different text key for each side: the prefix says whether the
      // viewer won or lost, and the reason's name completes it.
      key.Format(won ? "DEBR_WINREASON_%s" : "DEBR_LOSEREASON_%s", WinReasonName(reason));
      RulesExternal().timelineAddEvent(won ? "victory" : "defeat", won ? "DEBR_RESULT_VICTORY" : "DEBR_RESULT_DEFEAT",
                                       key.c_str());
    }
  }
}

// ---- [DEBRIEFING] ----

void GameplayRules_Kep::BuildDebriefing(u32 slot, Debriefing& out) const {
  // The slot must be below kSlots; it is not checked here. Every part that Debriefing::Write sends
  // is assigned, which lets SendDebriefing reuse one object for all receivers.
  out.record = playerBattleRecord[slot];
  // The table is built once when the results are final; a debriefing sent without them builds it now.
  if (m_debriefingTableBuilt)
    out.statistics = debriefingTable;
  else
    BuildDebriefingTable(out.statistics);
  out.playerInfo = playerInfo[slot];
  out.scriptBattleResult = scriptBattleResult[slot];
  out.crashCar = crashCarDesign[slot];
}

void GameplayRules_Kep::OnPlayerCarSpawned(u32 slot, Car& car) {
  if (slot >= kSlots) return;
  // 1. The car is in: no respawn waits, and the last killer is forgotten.
  respawnInfo[slot] = RespawnInfo();
  lastKiller[slot] = LastKiller();
  // The spawn time is taken on clients too; the coefficients and the crash record below are not
  // touched on the client side.
  carSpawnTime[slot] = g_FrameTimer.realTime;
  if (IsClientSide()) return;
  // 4-6. The mode's coefficients (a bot's hero scale is taken once by the spawn).
  ApplySpawnCoefficients(slot, car);
  const RulesServices& s = RulesExternal();
  // Bots get no crash record from a spawn. The hook is tested at each spawn, so recording stays
  // off until it is installed.
  if (!Player(slot).bot && s.crashDesignsEnabled && s.crashDesignsEnabled()) crashCarDesign[slot].OnCarSpawn(&car);
}

void GameplayRules_Kep::InstallCrashCarHooks() {
  RulesServices& s = RulesExternal();
  // Every battle keeps its players' crash records (the debriefing shows the car as it ended).
  s.crashDesignsEnabled = [] { return Current() != nullptr; };
  // The hooks capture nothing and look up the current rules at each call, so they may stay
  // installed between battles: with no rules present they do nothing.
  s.finalizeCrashCarState = [](u32 slot, EngineEntity* car) {
    GameplayRules_Kep* rules = Current();
    if (!rules || slot >= kSlots) return;
    // The type is checked before the cast; an entity that is not a Car is passed on as null, the
    // same as a missing one.
    rules->crashCarDesign[slot].CheckCar(car && car->IsA(Car::s_class) ? static_cast<Car*>(car) : nullptr);
  };
}

void GameplayRules_Kep::FillResultRecord(u32 slot) {
  BattleResultRecord& r = playerBattleRecord[slot];
  const PlayerStats& st = m_playerStats[slot];
  r.winReason = static_cast<u32>(winReason);
  r.winnerTeam = static_cast<u32>(winnerTeam);
  // The winner and its reason are filled for every slot, the rest only for a player in game. Other
  // slots keep their earlier values in those fields.
  if (!InGame(slot)) return;
  r.battleResult = static_cast<u32>(st.battleResult);
  r.startTime = battle_results::StartUnixMs(st.startTime, g_FrameTimer.realTime);
  r.timeInBattle = GetTotalGameDuration();
  r.totalScore = static_cast<u32>(st.score);
  // This order fixes what each entry of the record's scores means: entry 0 is SCORE_KILL, entry 8
  // SCORE_FINISH_PLACE. The entries travel without names, so a change here must be matched by
  // whoever reads them.
  static constexpr i32 kScoreOrder[9] = {SCORE_KILL,      SCORE_POINT_CAPTURE, SCORE_PART_DETACH,
                                         SCORE_FIRST_DAMAGE, SCORE_OBJECTIVE,  SCORE_INTERCEPT,
                                         SCORE_SHIELD,    SCORE_SUPPORT_SPELL, SCORE_FINISH_PLACE};
  for (u32 i = 0; i < 9; ++i) r.scores[i] = static_cast<u32>(st.scoreByReason[kScoreOrder[i]]);
}

void GameplayRules_Kep::SendDebriefing() {
  // In the extraction module nothing is sent and nothing is applied locally either, so
  // resultsReceived is not set from here.
  if (RulesExternal().gameplayGameModule &&
      RulesExternal().gameplayGameModule(GameplayName().c_str()) == kGameModuleExtraction)
    return;
  const i32 local = LocalSlot();
  Debriefing& scratch = m_debriefScratch;
  BitStream message;
  if (Serving()) {
    for (u32 slot = 0; slot < kSlots; ++slot) {
      // The local player is served at the end of this method without the network.
      if (static_cast<i32>(slot) == local) continue;
      // Observers need not be in game to receive the debriefing; theirs is built from their own
      // slot like a player's.
      const bool observer = RulesExternal().isObserver && RulesExternal().isObserver(slot);
      if (!InGame(slot) && !observer) continue;
      BuildDebriefing(slot, scratch);
      // One stream serves all receivers. Both positions go back to 0, or each message would be
      // appended to the one before it.
      message.bitsUsed = message.readOffset = 0;
      message.WriteUIntBits(kRulesMessage, 8);
      message.WriteUIntBits(MSG_DEBRIEFING, 8);
      scratch.Write(message);
      GNetworkSystem->SendToClient(slot, message, 0, kReliable);
    }
  }
  // The local debriefing goes through the same Write and Read as a client's, so both see the same
  // data. It has no message ids in front, because CL_ApplyDebriefing starts reading at the record.
  // Without a local player, slot 0 supplies the data.
  BuildDebriefing(local >= 0 && static_cast<u32>(local) < kSlots ? static_cast<u32>(local) : 0u, scratch);
  message.bitsUsed = message.readOffset = 0;
  scratch.Write(message);
  CL_ApplyDebriefing(message);
}

void GameplayRules_Kep::CL_ApplyDebriefing(BitStream& stream) {
  Debriefing& d = receivedDebriefing;
  // The old debriefing is cleared first, so a read that stops early leaves defaults in the parts
  // it never reached. The failure is only logged: resultsReceived is still set and the steps below
  // run on what was read.
  d = Debriefing();
  if (!d.Read(stream)) CORE_LOG(LOG_ERROR, "GameplayRules: the debriefing message could not be read whole");
  resultsReceived = true;
  const i32 local = LocalSlot();
  const bool hasLocal = local >= 0 && static_cast<u32>(local) < kSlots;
  if (RulesExternal().hudDebriefing) {
    if (hasLocal)
      RulesExternal().hudDebriefing(&d.record, &d.statistics, &d.playerInfo, &d.crashCar);
    else
      RulesExternal().hudDebriefing(nullptr, nullptr, nullptr, nullptr);
  }
  // Headless, or without a local player, team 1 stands for the viewer.
  const i32 team = hasLocal && !Headless() ? Player(static_cast<u32>(local)).relationshipGroup : 1;
  // The winner comes from the rules' own state, not from the message. In a draw it is 0, so a
  // viewer of team 1 or 2 counts as not having won.
  const bool won = team == winnerTeam;
  if (MusicManager* music = MusicManager::Get();
      music && hasLocal && Player(static_cast<u32>(local)).state != PlayerTable::PLAYER_EMPTY) {
    const char* name = won || gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN ? "WinMusic" : "DefeatMusic";
    // Declared outside the inner block because name may point into it until PlayPlaylist is
    // called.
    String chosen;
    if (d.scriptBattleResult != RESULT_NO_SCRIPT_CHOICE) {
      StaticString<64> key;
      key.Format("music_%s", BattleResultName(d.scriptBattleResult));
      // The definition's playlist replaces the default only if the key exists and is not empty;
      // otherwise the win or defeat music stays.
      if (GameplayDefTable().IsValid() && GameplayDefTable().GetString(key.c_str(), chosen) && !chosen.Empty())
        name = chosen.c_str();
    }
    music->PlayPlaylist(StringView(name), 0.0f);
  }
  const i32 result = static_cast<i32>(d.record.battleResult);
  // This range test relies on the order of the result values; a new value placed between the two
  // ends would start to play sentences.
  if (SentencesOn() && result >= RESULT_DRAW && result <= RESULT_CHANGE_TEAM_FINISH) {
    const char* sentence = nullptr;
    if (result == RESULT_DRAW) {
      sentence = "CMDR_DRAW";
    } else {
      switch (gameplayType) {
        case MODE_ASSAULT:
        case MODE_CONQUER:
        case MODE_DOMINATION:
        case MODE_FIELD_BATTLE:
        case MODE_DRONEPOCALYPSE:
          sentence = won ? "CMDR_VICTORY" : "CMDR_DEFEAT";
          break;
        case MODE_DEATHMATCH_RANDOM_DESIGN:
        case MODE_TEAM_DEATHMATCH:
          sentence = won ? "CMDR_DM_VICTORY" : "CMDR_DM_DEFEAT";
          break;
        default:
          // Modes not named above speak only for a win in the PVE layout; any other outcome there
          // stays silent.
          if (GetTeamLayout() == LAYOUT_PVE && won) sentence = "CMDR_PVE_VICTORY";
          break;
      }
    }
    if (sentence) {
      Dict params;
      params.SetString("gameplay", GameplayName().c_str());
      params.SetInt("winReason", winReason);
      RulesExternal().playCommanderSentence(sentence, params);
    }
  }
  if (TimelineOn() && RulesExternal().timelineAddBattleRecap)
    RulesExternal().timelineAddBattleRecap(d.record, d.statistics);
}

// ---- [STOP AND RELEASE] ----

void GameplayRules_Kep::SV_StopBattle() {
  const i32 state = BattleStateId();
  // A battle already finishing is left alone, so a late stop cannot decide the outcome a second
  // time or replace the finish reason.
  if (state == BATTLE_FINISH || state == BATTLE_FINALIZATION || state == BATTLE_FINALIZED) return;
  // The outcome is decided before the state changes, in the same order as in WinAndFinish.
  DecideOutcome();
  SetState(BATTLE_FINISH, FINISH_DSFARM_DISCONNECT);
}

void GameplayRules_Kep::SV_OnPlayerRemoved(u32 player) {
  if (player >= kSlots) return;
  // The slot's own data is reset first, then the objects and records behind the hooks, and last
  // the preset team, so the next player in this slot does not inherit it.
  ResetPlayerSlot(player);
  if (RulesExternal().clearPlayerModeObjects) RulesExternal().clearPlayerModeObjects(player);
  if (RulesExternal().resetNetworkPlayerRecord) RulesExternal().resetNetworkPlayerRecord(player);
  presetTeam[player] = 0;
}
