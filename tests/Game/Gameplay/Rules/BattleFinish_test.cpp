// The end of a battle: each player's result, the objective modes' end check, the round-end notice with
// its message, log line, sentences and timeline marks, the debriefing sent and applied, the stop from
// outside and a released slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Sound/MusicManager.h"
#include "Game/Gameplay/Rules/BattleRecords.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_BattleFinish_test {
namespace battlefinish_test {
using namespace Rules;

// The hooks append what they were asked to do as text, in call order, so one comparison checks the
// calls, their arguments and their sequence.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
// The point lists the rules see through the hook. Tests replace them between two checks, and the
// rules read the new content because the hook returns this same object.
ObjectivePointLists& Points() {
  static ObjectivePointLists points;
  return points;
}

// Registers itself as the music manager while it lives and notes the playlists asked for. Its
// destructor clears the registration, so two of them must not overlap. The other calls are
// ignored.
struct RecordingMusic : MusicManager {
  RecordingMusic() { MusicManager::Set(this); }
  ~RecordingMusic() override { MusicManager::Set(nullptr); }
  void Stop() override {}
  void PlayPlaylist(StringView name, f32) override { played.emplace_back(name.data(), name.size()); }
  void FadeToStop(f32) override {}
  void SetPlayMode(f32) override {}
  void FadeOutBattleMusic(f32) override {}
  std::vector<std::string> played;
};

// Starts each test with an empty player table, empty points and hooks that record into Calls().
// The clock stands at 500 seconds until a test moves it.
class BattleFinish : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    Calls().clear();
    Points() = ObjectivePointLists();
    RulesExternal() = RulesServices();
    RulesHooks() = GameplayRulesHooks();
    RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&Points()); };
    RulesExternal().playCommanderSentence = [](const char* name, const Dict& params) {
      // The suffix shows that the sentence came with a winReason parameter, without pinning its
      // value.
      Calls().push_back(std::string("sentence ") + name + (params.Contains("winReason") ? " +params" : ""));
    };
    // Written as winner, win reason, finish reason and the two round scores, for example "hud
    // round 1 27 8 2:1".
    RulesExternal().hudRoundEnd = [](i32 w, i32 r, i32 f, u32 a, u32 b) {
      Calls().push_back("hud round " + std::to_string(w) + " " + std::to_string(r) + " " + std::to_string(f) + " " +
                        std::to_string(a) + ":" + std::to_string(b));
    };
    m_local = Gameplay().localPlayerSlot;
    m_saved = g_FrameTimer;
    g_FrameTimer.realTime = 500.0;
  }
  void TearDown() override {
    Gameplay().localPlayerSlot = m_local;
    RulesExternal() = RulesServices();
    RulesHooks() = GameplayRulesHooks();
    PlayerTable::Clear();
    g_FrameTimer = m_saved;
  }
  // Enters an active player without an entity. That is enough here, as results and end checks go
  // by the team and state in the record.
  static void Enter(u32 slot, i32 team, bool bot = false) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.bot = bot;
    r.name = bot ? "bot" : "human";
  }
  // Makes a slot the local player, or none with -1. The hook is a plain function pointer, so the
  // slot is kept in a static. TearDown puts the previous function back.
  static void Local(i32 slot) {
    static i32 s_slot;
    s_slot = slot;
    Gameplay().localPlayerSlot = [] { return s_slot; };
  }
  i32 (*m_local)() = nullptr;
  FrameTimer m_saved;
};

TEST_F(BattleFinish, EachPlayersResultTakesTheFirstRuleThatHolds) {
  Enter(1, 1);
  Enter(2, 2);
  // Some rows satisfy several rules at once to show the precedence. The first is an exploration
  // battle that was also disbanded, and the disband wins. The second would be a victory for slot
  // 1, but the transfer comes first.
  const struct {
    i32 type, winner;
    u32 slot;
    bool finished, disbanded, transferred;
    i32 result;
  } cases[] = {
      {MODE_EXPLORATION, 1, 1, true, true, false, RESULT_DISBAND},  // a disband overrides everything
      {MODE_ASSAULT, 1, 1, true, false, true, RESULT_INSTANCE_TRANSFER},
      {MODE_EXPLORATION, 0, 1, false, false, false, RESULT_EXPLORATION_FINISH},
      {MODE_FREE_PLAY, 0, 1, false, false, false, RESULT_FREE_PLAY_FINISH},
      {MODE_ASSAULT, 1, 1, false, false, false, RESULT_UNFINISHED},  // left mid-battle
      {MODE_TEAM_CHANGE, 1, 1, true, false, false, RESULT_CHANGE_TEAM_FINISH},
      {MODE_ASSAULT, 1, 1, true, false, false, RESULT_VICTORY},
      {MODE_ASSAULT, 1, 2, true, false, false, RESULT_DEFEAT},
      {MODE_ASSAULT, 0, 2, true, false, false, RESULT_DRAW},
  };
  GameplayRules_Kep rules;
  // One rules object serves all rows, because the mode and the winner it is asked about are set
  // anew for each.
  for (const auto& c : cases) {
    rules.gameplayType = c.type;
    rules.winnerTeam = c.winner;
    EXPECT_EQ(rules.BattleResultFor(c.slot, c.finished, c.disbanded, c.transferred), c.result)
        << BattleResultName(c.result);
  }
}

TEST_F(BattleFinish, TheObjectiveModesEndByTheirPoints) {
  // The point lists are given in the order control, conquer, rivalry, domination. Winner, reason
  // and finish are zero where the battle goes on.
  struct Case {
    const char* name;
    i32 type;
    ObjectivePointLists points;
    u8 bombState;
    bool ends;
    i32 winner, reason, finish;
  };
  // The values are team, state and progress. This is team 2's own base after its capture, so the
  // win goes to team 1, whatever the variable's name suggests.
  ObjectivePoint capturedBy2{2, 3, 1.0f};
  ObjectivePoint conquered1{1, 0, 1.0f};
  // Just short of full. Next to `conquered1` it shows that a conquer point counts at 1.0 and not
  // at 0.99.
  ObjectivePoint half1{1, 0, 0.99f};
  // This and the disabled point below differ from `conquered1` in one flag, so a different outcome
  // can come from that flag alone.
  ObjectivePoint tiebreak1 = conquered1;
  tiebreak1.tiebreaker = true;
  ObjectivePoint disabled1 = conquered1;
  disabled1.disabled = true;
  ObjectivePoint rivalry2{2};
  rivalry2.decided = true;
  ObjectivePoint contested1{1};
  contested1.contested = true;
  // Domination asks for more than half of the points: two of three is enough, one of two is not.
  // With a contested point among three, team 1 is left with one and the battle goes on.
  const Case cases[] = {
      {"assault: team 2's base taken", MODE_ASSAULT, {{capturedBy2}, {}, {}, {}}, 0, true, 1, WIN_MORE_BASE_CAPTURED,
       FINISH_BASE_CAPTURED},
      {"assault: nothing captured", MODE_ASSAULT, {{ObjectivePoint{2, 2, 0.5f}}, {}, {}, {}}, 0, false, 0, 0, 0},
      {"conquer: a full point", MODE_CONQUER, {{}, {half1, conquered1}, {}, {}}, 0, true, 1, WIN_MORE_BASE_CAPTURED,
       FINISH_BASE_CAPTURED},
      {"conquer: a tiebreak point counts only in the tiebreak", MODE_CONQUER, {{}, {tiebreak1}, {}, {}}, 0, false, 0,
       0, 0},
      {"conquer: a decided rivalry", MODE_CONQUER, {{}, {half1}, {rivalry2}, {}}, 0, true, 2, WIN_MORE_BASE_CAPTURED,
       FINISH_BASE_CAPTURED},
      {"domination: two of three", MODE_DOMINATION, {{}, {}, {}, {ObjectivePoint{1}, ObjectivePoint{1}, ObjectivePoint{2}}},
       0, true, 1, WIN_DOMINATION, FINISH_BASE_CAPTURED},
      {"domination: a contested point does not count", MODE_DOMINATION,
       {{}, {}, {}, {ObjectivePoint{1}, contested1, ObjectivePoint{2}}}, 0, false, 0, 0, 0},
      {"domination: half is not more than half", MODE_DOMINATION, {{}, {}, {}, {ObjectivePoint{1}, ObjectivePoint{2}}}, 0,
       false, 0, 0, 0},
      {"bomb defused in round 0", MODE_BOMB_PLANTING, {}, 4, true, 1, WIN_BOMB_DEFUSED, FINISH_OBJECTIVE_COMPLETE},
      {"bomb planted", MODE_BOMB_PLANTING, {}, 3, false, 0, 0, 0},
      {"standoff: a disabled point waits for the overtime", MODE_MEXICAN_STANDOFF, {{}, {disabled1}, {}, {}}, 0, false,
       0, 0, 0},
      {"standoff: an enabled point", MODE_MEXICAN_STANDOFF, {{}, {disabled1, conquered1}, {}, {}}, 0, true, 1,
       WIN_MORE_BASE_CAPTURED, FINISH_BASE_CAPTURED},
  };
  // Teams 1, 2 and 3 have an active player each, so no case runs with one team standing alone,
  // which is a reason of its own to end some modes.
  Enter(0, 1);
  Enter(1, 2);
  Enter(2, 3);
  for (const Case& c : cases) {
    // A new object for each case, as the winner and the reason stay set once a check has decided.
    GameplayRules_Kep rules;
    rules.gameplayType = c.type;
    rules.bombState = c.bombState;
    rules.OnReplicatedState(BATTLE_ACTIVE);
    Points() = c.points;
    const i32 result = rules.SV_CheckObjectiveVictory();
    // STATE_STAY means the battle goes on, and any other result is a change of state.
    EXPECT_EQ(result != STATE_STAY, c.ends) << c.name;
    EXPECT_EQ(rules.winnerTeam, c.winner) << c.name;
    EXPECT_EQ(rules.winReason, c.reason) << c.name;
    if (c.ends) {
      // The finish reason travels as the parameter of the state change, so it can be read only
      // when there was one.
      EXPECT_EQ(rules.StateMachine().Parameter(), static_cast<u32>(c.finish)) << c.name;
    }
  }
}

// One running tiebreak is checked three times: with an ordinary captured point, with its own point
// captured, and when its time is up.
TEST_F(BattleFinish, TheTiebreakIsDecidedByItsPointOrItsTime) {
  Enter(0, 1);
  Enter(1, 2);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_CONQUER;
  rules.tiebreakerRunning = true;
  rules.tiebreakerDuration = 30.0f;
  // One second ahead, so the first two checks fall before the end.
  rules.tiebreakerEnd = g_FrameTimer.realTime + 1.0;
  // A captured point that is not the tiebreak's decides nothing now.
  Points().conquerPoints = {ObjectivePoint{1, 0, 1.0f}};
  EXPECT_EQ(rules.SV_CheckObjectiveVictory(), STATE_STAY);
  {
    // The tiebreak's own point, taken by team 2.
    ObjectivePoint point{2, 0, 1.0f};
    point.tiebreaker = true;
    Points().conquerPoints.push_back(point);
    // The ordinary point of team 1 is still in the list and comes first, yet team 2 wins, because
    // only the point marked as the tiebreak's counts now.
    EXPECT_NE(rules.SV_CheckObjectiveVictory(), STATE_STAY);
    EXPECT_EQ(rules.winnerTeam, 2);
    EXPECT_EQ(rules.winReason, WIN_MORE_BASE_CAPTURED);
    Points().conquerPoints.pop_back();
    // Takes the decision back, so that the timed end below starts from an undecided battle.
    rules.winnerTeam = 0;
    rules.winReason = WIN_NONE;
  }
  // The clock now equals tiebreakerEnd exactly, 501 seconds, which already counts as the end. No
  // winner is set, although team 1 still holds a full ordinary point.
  g_FrameTimer.realTime += 1.0;
  EXPECT_NE(rules.SV_CheckObjectiveVictory(), STATE_STAY);
  EXPECT_EQ(rules.winnerTeam, 0);
  EXPECT_EQ(rules.StateMachine().Parameter(), static_cast<u32>(FINISH_TIMER));
}

// An overtime that its owner grants.
struct OvertimeRules : GameplayRules_Kep {
  // Replaces the real attempt with a counted answer. `tries` rises on every call and overtimeCount
  // only when the overtime is granted, so a test can tell a refusal from no attempt.
  bool TryStartOvertime() override {
    ++tries;
    if (grant) ++overtimeCount;
    return grant;
  }
  // Set to false by a test to have the overtime refused.
  bool grant = true;
  i32 tries = 0;
};

// The scores are the same in both passes and only the owner's answer differs. The two blocks after
// the loop cover the ways to end without asking for an overtime.
TEST_F(BattleFinish, ATeamScoreWithoutALeadGoesToOvertimeOnATimerOrEndsAtOnce) {
  Enter(0, 1);
  Enter(1, 2);
  for (const bool grant : {true, false}) {
    OvertimeRules rules;
    rules.gameplayType = MODE_TEAM_DEATHMATCH;
    rules.grant = grant;
    rules.SetOriginTeamScore(100);
    rules.scoreDelta = 10;
    rules.overtimeAddTime = 60.0f;
    // Team 1 has reached the target of 100 but leads by 5, less than the 10 that scoreDelta asks
    // for, so the score alone does not decide.
    rules.teamScore[1] = 100;
    rules.teamScore[2] = 95;
    rules.timerRunning = true;
    // Five seconds were left of the regular time. A granted overtime replaces this end with one 60
    // seconds from now and does not add the two.
    rules.timerEnd = g_FrameTimer.realTime + 5.0;
    const i32 result = rules.SV_CheckObjectiveVictory();
    EXPECT_EQ(rules.tries, 1);
    // Set on a refusal as well, so it records that the overtime was tried and not that one is
    // running.
    EXPECT_TRUE(rules.overtimeStarted);
    if (grant) {
      // The overtime has an end of its own.
      EXPECT_EQ(result, STATE_STAY);
      EXPECT_TRUE(rules.timerRunning);
      EXPECT_NEAR(rules.timerEnd, g_FrameTimer.realTime + 60.0, 1e-6);
      EXPECT_EQ(rules.overtimeCount, 1);
      // The scores are still 100 to 95, yet a second check does not ask again. Without that, each
      // frame would try for another overtime.
      EXPECT_EQ(rules.SV_CheckObjectiveVictory(), STATE_STAY);
      EXPECT_EQ(rules.tries, 1);
      // The hard limit ends it.
      rules.teamScore[2] = 150;
      // Team 2 now leads 150 to 100. The reason is the maximum score and not the best team, which
      // sets this end apart from a normal win by the target.
      EXPECT_NE(rules.SV_CheckObjectiveVictory(), STATE_STAY);
      EXPECT_EQ(rules.winnerTeam, 2);
      EXPECT_EQ(rules.winReason, WIN_MAX_SCORE);
    } else {
      // Refused: decided now by the scores.
      EXPECT_NE(result, STATE_STAY);
      // Team 1 wins with 100 to 95 although the lead is below scoreDelta. Once the overtime is
      // refused, the higher score is enough.
      EXPECT_EQ(rules.winnerTeam, 1);
      EXPECT_EQ(rules.StateMachine().Parameter(), static_cast<u32>(FINISH_ENOUGH_SCORE));
    }
  }
  // With a lead the target score wins outright; a team alone wins by the cars left.
  {
    OvertimeRules rules;
    rules.gameplayType = MODE_FIELD_BATTLE;
    rules.SetOriginTeamScore(100);
    rules.scoreDelta = 10;
    // 120 to 0 passes the target with a lead far above 10, so the overtime is not even tried.
    rules.teamScore[2] = 120;
    EXPECT_NE(rules.SV_CheckObjectiveVictory(), STATE_STAY);
    EXPECT_EQ(rules.tries, 0);
    EXPECT_EQ(rules.winnerTeam, 2);
    EXPECT_EQ(rules.winReason, WIN_BEST_TEAM);
  }
  // Changing the state is enough to take the player out of the count. Team 1 is then the only one
  // with an active player.
  PlayerTable::At(1).state = PlayerTable::PLAYER_LEFT;
  // No target and no scores are set here, so the win can only come from being the last team.
  OvertimeRules alone;
  alone.gameplayType = MODE_FIELD_BATTLE;
  EXPECT_NE(alone.SV_CheckObjectiveVictory(), STATE_STAY);
  EXPECT_EQ(alone.winnerTeam, 1);
  EXPECT_EQ(alone.winReason, WIN_MORE_CARS_LEFT);
  EXPECT_EQ(alone.StateMachine().Parameter(), static_cast<u32>(FINISH_NO_CARS));
}

TEST_F(BattleFinish, TheRoundEndReachesClientsLogHudAndSentences) {
  FakeNetworkSystem net;
  Enter(3, 2);
  // The local player is in team 2 while team 1 wins, which is why the log line says "lose".
  Local(3);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_BOMB_PLANTING;
  LogLines log;
  rules.NotifyRoundEnd(1, WIN_BOMB_DEFUSED, FINISH_OBJECTIVE_COMPLETE, 2, 1);
  ASSERT_EQ(net.sent.size(), 1u);
  const auto& m = net.sent[0];
  EXPECT_EQ(m.client, -1);
  EXPECT_EQ(m.reliability, kReliable);
  // The five values as the bit stream's 32-bit words (low byte first, as 196 and 197 send theirs).
  EXPECT_EQ(m.bytes, (std::vector<u8>{166, 2, 1, 0, 0, 0, 27, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_TRUE(log.Has("Best of three match end (lose): finish objective_complete, win BOMB_DEFUSED, winner 1.",
                      LOG_INFO))
      << (log.lines.empty() ? "" : log.lines.back().second);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"hud round 1 27 8 2:1", "sentence CMDR_BOMB_DEFUSED"}));

  // The client reads the same message and shows it; it sends nothing.
  FakeNetworkSystem client(false);
  Calls().clear();
  BitStream in(m.bytes.data(), static_cast<u32>(m.bytes.size()));
  // The number byte is skipped and the code read here, because CL_OnGameplayMessage expects the
  // stream to stand at the first value.
  in.ReadU8Value();
  const u32 code = in.ReadU8Value();
  rules.CL_OnGameplayMessage(code, in);
  EXPECT_TRUE(client.sent.empty());
  EXPECT_EQ(Calls(), (std::vector<std::string>{"hud round 1 27 8 2:1", "sentence CMDR_BOMB_DEFUSED"}));
  // A cut message is ignored.
  Calls().clear();
  BitStream cut(m.bytes.data(), 12);
  // The offset is in bits, so 16 steps over the two leading bytes. Ten bytes remain where the five
  // values need twenty.
  cut.readOffset = 16;
  rules.CL_OnGameplayMessage(MSG_ROUND_END, cut);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(BattleFinish, TheTimelineMarksTheLocalPlayersRound) {
  RulesExternal().timelineActive = [] { return true; };
  RulesExternal().timelineAddPresetEvent = [](const char* name) { Calls().push_back(std::string("preset ") + name); };
  RulesExternal().timelineAddEvent = [](const char* name, const char* title, const char* text) {
    Calls().push_back(std::string(name) + " " + title + " " + text);
  };
  // The HUD hook from SetUp writes to the same list and would mix its lines with the timeline
  // marks.
  RulesExternal().hudRoundEnd = nullptr;
  Enter(0, 1);
  Local(0);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  LogLines log;
  rules.NotifyRoundEnd(0, WIN_NONE, FINISH_TIMER, 1, 1);
  rules.NotifyRoundEnd(1, WIN_MORE_CARS_LEFT, FINISH_NO_CARS, 2, 1);
  rules.NotifyRoundEnd(2, WIN_BEST_SCORE, FINISH_TIMER, 2, 2);
  // A draw is a preset mark without text. For the same kind of reason the text key changes with
  // the side: DEBR_WINREASON_ for the winner and DEBR_LOSEREASON_ for the loser.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"preset draw",
                                               "victory DEBR_RESULT_VICTORY DEBR_WINREASON_MORE_CARS_LEFT",
                                               "defeat DEBR_RESULT_DEFEAT DEBR_LOSEREASON_BEST_SCORE"}));
  // A draw reads as a loss for a local player; without one there is no mark at all.
  EXPECT_TRUE(log.Has("Best of three match end (lose): finish timer, win NONE, winner 0.", LOG_INFO));
  Local(-1);
  Calls().clear();
  rules.NotifyRoundEnd(1, WIN_MORE_CARS_LEFT, FINISH_NO_CARS, 2, 1);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(log.Has("Best of three match end: finish no_cars", LOG_INFO));
}

TEST_F(BattleFinish, EveryClientGetsItsOwnDebriefingAndTheLocalOneIsApplied) {
  FakeNetworkSystem net;
  // Slot 9 has no player record. It gets a debriefing through this hook alone.
  RulesExternal().isObserver = [](u32 slot) { return slot == 9; };
  Enter(0, 1);  // the host's own player
  Enter(1, 1);
  Enter(2, 2, true);
  Local(0);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.winnerTeam = 1;
  rules.m_playerStats[1].score = 340;
  rules.m_playerStats[1].battleResult = RESULT_VICTORY;
  // Differs from the player's own result on purpose, to show that the script's choice and the
  // battle's result travel as separate values.
  rules.scriptBattleResult[1] = RESULT_DEFEAT;
  // Runs over the 32 slots, empty ones included, before the debriefing is sent. A slot without a
  // player still ends up as a row that is not present, as row 5 shows below.
  for (u32 slot = 0; slot < 32; ++slot) rules.FillResultRecord(slot);
  rules.SendDebriefing();
  std::vector<i32> to;
  for (const auto& s : net.sent) to.push_back(s.client);
  // The bot's slot is in the game too; the observer's is not, yet it gets one.
  EXPECT_EQ(to, (std::vector<i32>{1, 2, 9}));
  EXPECT_TRUE(rules.resultsReceived);
  EXPECT_EQ(rules.receivedDebriefing.statistics.rows[1].score, 340u);

  // What player 1 receives, read back.
  const auto& m = net.sent[0];
  BitStream in(m.bytes.data(), static_cast<u32>(m.bytes.size()));
  // The two leading bytes are the message number and the code. Debriefing::Read starts after them.
  EXPECT_EQ(in.ReadU8Value(), 166);
  EXPECT_EQ(in.ReadU8Value(), MSG_DEBRIEFING);
  Debriefing d;
  ASSERT_TRUE(d.Read(in));
  EXPECT_EQ(d.record.battleResult, static_cast<u32>(RESULT_VICTORY));
  EXPECT_EQ(d.record.totalScore, 340u);
  EXPECT_EQ(d.record.winnerTeam, 1u);
  EXPECT_EQ(d.scriptBattleResult, RESULT_DEFEAT);
  EXPECT_TRUE(d.statistics.rows[2].isBot);
  EXPECT_FALSE(d.statistics.rows[5].present);
  EXPECT_EQ(d.statistics.rows[1].name.c_str(), std::string("human"));

  // The extraction module has its own debriefing.
  net.sent.clear();
  RulesExternal().gameplayGameModule = [](const char*) { return kGameModuleExtraction; };
  // Cleared along with the sent messages, since the first debriefing would otherwise make the
  // check below see an old success.
  rules.resultsReceived = false;
  rules.SendDebriefing();
  EXPECT_TRUE(net.sent.empty());
  EXPECT_FALSE(rules.resultsReceived);
}

TEST_F(BattleFinish, TheDebriefingPlaysTheResultsMusicAndSentence) {
  struct Case {
    // The sentence and the music follow the result. A draw has a sentence of its own but shares
    // the defeat music.
    i32 winner, scriptResult, battleResult;
    const char* music;
    const char* sentence;
  } cases[] = {
      {1, RESULT_NO_SCRIPT_CHOICE, RESULT_VICTORY, "WinMusic", "sentence CMDR_VICTORY +params"},
      {2, RESULT_NO_SCRIPT_CHOICE, RESULT_DEFEAT, "DefeatMusic", "sentence CMDR_DEFEAT +params"},
      // A script's choice without a music key of its own in the definition: the default.
      {2, RESULT_DEFEAT, RESULT_DEFEAT, "DefeatMusic", "sentence CMDR_DEFEAT +params"},
      {1, RESULT_VICTORY, RESULT_VICTORY, "WinMusic", "sentence CMDR_VICTORY +params"},
      {0, RESULT_NO_SCRIPT_CHOICE, RESULT_DRAW, "DefeatMusic", "sentence CMDR_DRAW +params"},
  };
  Enter(0, 1);
  Local(0);
  for (const Case& c : cases) {
    // A new recorder for each case starts with an empty list and is unregistered at the end of the
    // pass, before the next one registers.
    RecordingMusic music;
    Calls().clear();
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_ASSAULT;
    rules.winnerTeam = c.winner;
    Debriefing d;
    d.record.battleResult = static_cast<u32>(c.battleResult);
    d.scriptBattleResult = c.scriptResult;
    BitStream message;
    d.Write(message);
    // Takes the body without the two leading bytes. The stream can be read right after writing,
    // because reading keeps its own offset.
    rules.CL_ApplyDebriefing(message);
    EXPECT_EQ(music.played, (std::vector<std::string>{c.music})) << c.music;
    EXPECT_EQ(Calls(), (std::vector<std::string>{c.sentence})) << c.sentence;
  }
}

TEST_F(BattleFinish, ADebriefingCutShortKeepsItsDefaults) {
  Debriefing d;
  d.record.totalScore = 77;
  d.playerInfo.missionName = "m";
  d.playerInfo.loot.push_back(LootItemRef{7, String("a"), String("b"), 99});
  BitStream message;
  d.Write(message);
  {
    // The uncut message is read first, so that the failures below can be put down to the missing
    // bytes.
    BitStream whole(message.data, message.BytesUsed());
    Debriefing back;
    ASSERT_TRUE(back.Read(whole));
    ASSERT_EQ(back.playerInfo.loot.size(), 1u);
    EXPECT_EQ(back.playerInfo.loot[0].value, 99u);
    EXPECT_EQ(back.record.totalScore, 77u);
  }
  // Cut near the start, a little further in, and eight bytes before the end. Eight bytes are more
  // than the unused bits of the last byte, so real data is missing in the last case too.
  for (const u32 bytes : {4u, 40u, message.BytesUsed() - 8}) {
    BitStream cut(message.data, bytes);
    Debriefing back;
    EXPECT_FALSE(back.Read(cut)) << bytes;
    EXPECT_EQ(back.scriptBattleResult, RESULT_NO_SCRIPT_CHOICE);
  }
  // A count larger than the message can hold is refused before anything is made.
  BattleStatisticsBlock block;
  BitStream blockBits;
  block.Write(blockBits);
  blockBits.bitsUsed -= 18;  // drop the two empty counts
  // Lands where the first of the two counts stood and claims 2147483647 entries with nothing
  // behind it.
  blockBits.WriteVarUInt32(0x7FFFFFFF);
  BitStream readBack(blockBits.data, blockBits.BytesUsed());
  LogLines log;
  EXPECT_FALSE(block.Read(readBack));
  EXPECT_TRUE(block.leftRows.empty());
  EXPECT_TRUE(log.Has("cannot fit", LOG_ERROR));
}

// The same call is made in two states. In the finish state it must not touch the result, and in
// the active state it decides by the scores.
TEST_F(BattleFinish, StoppingFromOutsideDecidesUnlessTheBattleIsEnding) {
  Enter(0, 1);
  Enter(1, 2);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  // Team 2 leads 10 to 0, so a decision made too early would show up as winner 2 after the first
  // call.
  rules.teamScore[2] = 10;
  rules.OnReplicatedState(BATTLE_FINISH);
  rules.SV_StopBattle();
  EXPECT_EQ(rules.winnerTeam, 0);
  rules.OnReplicatedState(BATTLE_ACTIVE);
  rules.SV_StopBattle();
  EXPECT_EQ(rules.winnerTeam, 2);
  EXPECT_EQ(rules.BattleStateId(), BATTLE_FINISH);
  // The reason tells a stop from outside apart from a battle that ended by its score or its timer.
  EXPECT_EQ(rules.StateMachine().Parameter(), static_cast<u32>(FINISH_DSFARM_DISCONNECT));
}

TEST_F(BattleFinish, AReleasedSlotStartsFresh) {
  // Statics for the hooks, which capture nothing. They start at 99, which is not a slot used here,
  // so a hook that was not called would be noticed.
  static u32 cleared = 99, reset = 99;
  RulesExternal().clearPlayerModeObjects = [](u32 slot) { cleared = slot; };
  RulesExternal().resetNetworkPlayerRecord = [](u32 slot) { reset = slot; };
  GameplayRules_Kep rules;
  rules.presetTeam[4] = 2;
  rules.m_playerStats[4].score = 50;
  rules.scriptBattleResult[4] = RESULT_VICTORY;
  rules.SV_OnPlayerRemoved(4);
  // The hooks must not run for this slot either: `cleared` and `reset` are still 4 afterwards and
  // not 40.
  rules.SV_OnPlayerRemoved(40);  // no such slot: nothing
  EXPECT_EQ(rules.presetTeam[4], 0);
  EXPECT_EQ(rules.m_playerStats[4].score, 0);
  // The cleared value is the marker for no choice by the script, so the next player in the slot
  // does not inherit a victory.
  EXPECT_EQ(rules.scriptBattleResult[4], RESULT_NO_SCRIPT_CHOICE);
  EXPECT_EQ(cleared, 4u);
  EXPECT_EQ(reset, 4u);
}
}  // namespace battlefinish_test
}  // namespace Game_Gameplay_Rules_BattleFinish_test
