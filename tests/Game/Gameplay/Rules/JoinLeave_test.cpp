// Players entering and leaving a battle on the server, through the player manager's road: late cars,
// the leaver's car, place and final result, the bomb of a leaving carrier, and the slot's release.
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/Observers.h"
#include "Game/Network/SessionMessages.h"
#include "../../Entity/DamageFixture.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_JoinLeave_test {
using namespace Rules;

std::vector<u32> s_spawned;
void RecordSpawn(u32 slot, const Transform&) { s_spawned.push_back(slot); }
struct BombCall {
  bool sites;
  u32 slot;
  bool allow;
};
std::vector<BombCall> s_bombCalls;
void RecordBombAccess(bool sites, u32 slot, bool allow) { s_bombCalls.push_back({sites, slot, allow}); }
Vec3 s_bombAt;
EngineEntity* s_bomb = nullptr;
EngineEntity* SpawnBomb(const Vec3& at) {
  s_bombAt = at;
  return s_bomb;
}
bool AnyIsCar(const EngineEntity*) { return true; }

class JoinLeave : public DamageFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    // The console variables take their defaults when the registry is built.
    CVarRegistry::Init();
    DamageFixture::SetUp();
    PlayerTable::Clear();
    PlayerManager::Events() = PlayerManager::PlayerEvents{};
    RulesExternal() = RulesServices{};
    RulesExternal().spawnPlayerCar = &RecordSpawn;
    RulesExternal().setBombAccess = &RecordBombAccess;
    s_spawned.clear();
    s_bombCalls.clear();
    s_bomb = nullptr;
    g_FrameTimer.realTime = 1000.0;
    rules = new GameplayRules_Kep();
  }
  void TearDown() override {
    delete rules;
    PlayerManager::Events() = PlayerManager::PlayerEvents{};
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
    g_FrameTimer.realTime = 0.0;
    DamageFixture::TearDown();
  }
  void Seat(u32 slot, i32 team, bool bot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.bot = bot;
  }
  BaseEntity* SeatWithCar(u32 slot, i32 team) {
    Seat(slot, team, false);
    BaseEntity* car = Fighter("car", team);
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    PlayerTable::At(slot).entity = car->Handle();
    return car;
  }
  GameplayRules_Kep* rules = nullptr;
};

TEST_F(JoinLeave, LateCarsFollowTheStateTheLayoutAndTheTimeInBattle) {
  struct Case {
    i32 mode;
    u32 state;
    f64 secondsActive;
    bool bot;
    bool spawned;
  } cases[] = {
      {MODE_ASSAULT, BATTLE_ACTIVE, 31.0, false, false},  // past the late-join time, no respawn
      {MODE_ASSAULT, BATTLE_ACTIVE, 31.0, true, true},    // bots always come
      {MODE_ASSAULT, BATTLE_ACTIVE, 20.0, false, true},
      {MODE_ASSAULT, BATTLE_COUNTDOWN, 0.0, false, true},
      {MODE_ASSAULT, BATTLE_FINISH, 0.0, false, false},
      {MODE_TEAM_DEATHMATCH, BATTLE_ACTIVE, 500.0, false, true},  // dead players come back anyway
  };
  for (const Case& c : cases) {
    s_spawned.clear();
    rules->gameplayType = c.mode;
    rules->autoRespawnDisabled = true;
    rules->OnReplicatedState(c.state);
    rules->roundStartTime = g_FrameTimer.realTime - c.secondsActive;
    Seat(7, 1, c.bot);
    rules->roundsStats[7].clear();
    rules->SV_ActivateJoiningPlayer(7);
    EXPECT_EQ(!s_spawned.empty(), c.spawned) << " " << c.mode << " " << c.state << " " << c.secondsActive << " " << c.bot;
    EXPECT_EQ(rules->roundsStats[7].size(), c.spawned ? 1u : 0u);
  }
}

// A racer joining a running race starts at the first checkpoint; before the race runs nothing is set.
std::vector<std::pair<u32, u32>> s_activated;
TEST_F(JoinLeave, ALateRacerStartsAtTheFirstCheckpoint) {
  s_activated.clear();
  RulesExternal().setCheckpointActive = [](u32 id, u32 slot, bool active) {
    if (active) s_activated.emplace_back(id, slot);
  };
  rules->gameplayType = MODE_RACE;
  rules->raceCheckpoints = {41, 42, 43};
  Seat(9, 1, false);
  rules->OnReplicatedState(BATTLE_COUNTDOWN);
  rules->SV_ActivateJoiningPlayer(9);
  EXPECT_TRUE(s_activated.empty());
  rules->OnReplicatedState(BATTLE_ACTIVE);
  rules->SV_ActivateJoiningPlayer(9);
  EXPECT_EQ(s_activated, (std::vector<std::pair<u32, u32>>{{41u, 9u}}));
}

// Each joining player's design names go once into his side's list (the humans' from the player
// table's design, the bots' from their record), until the battle is being finalised.
TEST_F(JoinLeave, JoiningPlayersAddTheirDesignsPartNamesToTheirSidesList) {
  static const char* const kHumanItems[] = {"cabin_a", "rocket_d", "cabin_a"};
  RulesExternal().selectedDesignItems = [](u32 slot, std::vector<u32>* out) {
    if (slot != 2) return;
    for (const char* name : kHumanItems) out->push_back(NameTable::Intern(StringView(name)));
  };
  Dict& design = rules->playerCarDesign[4];
  Dict& chassis = design.GetOrAddArray(SharedStringKey("Chassis")).Append().MakeDict();
  chassis.SetString(SharedStringKey("def"), "cabin_a");
  chassis.SetString(SharedStringKey("pos"), "0 0 0");
  for (const char* part : {"gun_b", "gun_b", "armor_c"})
    design.GetOrAddArray(SharedStringKey("Part")).Append().MakeDict().SetString(SharedStringKey("def"), part);
  const auto names = [](const std::vector<u32>& ids) {
    std::vector<std::string> out;
    for (u32 id : ids) out.emplace_back(NameTable::GetText(id));
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Farm : DSServices {
    u32 itemSetChanges = 0;
    void NotifyItemSetsChanged() override { ++itemSetChanges; }
  } farm;
  DSServices::Set(&farm);
  rules->gameplayType = MODE_ASSAULT;
  rules->OnReplicatedState(BATTLE_COUNTDOWN);
  Seat(2, 1, false);
  Seat(4, 2, true);
  // A design the human may choose between adds its items too.
  Dict& choice = PlayerTable::At(2).blueprints.emplace_back().design.data;
  Dict& choiceChassis = choice.GetOrAddArray(SharedStringKey("Chassis")).Append().MakeDict();
  choiceChassis.SetString(SharedStringKey("def"), "cabin_z");
  choiceChassis.SetString(SharedStringKey("pos"), "0 0 0");
  choice.GetOrAddArray(SharedStringKey("Part")).Append().MakeDict().SetString(SharedStringKey("def"), "rocket_d");
  rules->SV_ActivateJoiningPlayer(2);
  rules->SV_ActivateJoiningPlayer(4);
  rules->SV_ActivateJoiningPlayer(4);  // a second activation adds nothing new
  EXPECT_EQ(farm.itemSetChanges, 3u);
  EXPECT_EQ(names(rules->humanPartNames), (std::vector<std::string>{"cabin_a", "cabin_z", "rocket_d"}));
  EXPECT_EQ(names(rules->botPartNames), (std::vector<std::string>{"armor_c", "cabin_a", "gun_b"}));
  EXPECT_TRUE(std::is_sorted(rules->botPartNames.begin(), rules->botPartNames.end()));

  Seat(6, 1, true);
  rules->playerCarDesign[6] = design;
  rules->botPartNames.clear();
  rules->OnReplicatedState(BATTLE_FINALIZATION);
  rules->SV_ActivateJoiningPlayer(6);
  EXPECT_TRUE(rules->botPartNames.empty()) << "nothing while the battle is finalised";
  EXPECT_EQ(farm.itemSetChanges, 3u);
  DSServices::Set(nullptr);
}

// The statuses logged at each entry name each player's clan and his design's part count: a bot's from
// the design the rules gave it, a human's from the one his client brought.
TEST_F(JoinLeave, TheStatusLinesCountEachDesignsPartsAndNameTheClan) {
  const auto design = [](Dict& d, u32 parts) {
    Dict& chassis = d.GetOrAddArray(SharedStringKey("Chassis")).Append().MakeDict();
    chassis.SetString(SharedStringKey("def"), "cabin_a");
    chassis.SetString(SharedStringKey("pos"), "0 0 0");
    for (u32 i = 0; i < parts; ++i)
      d.GetOrAddArray(SharedStringKey("Part")).Append().MakeDict().SetString(SharedStringKey("def"), "gun_b");
  };
  Seat(1, 1, false);
  PlayerTable::At(1).name = "rook";
  PlayerTable::At(1).clanId = 77;
  design(PlayerTable::At(1).design.data, 3);
  Seat(2, 2, true);
  PlayerTable::At(2).name = "drone";
  design(rules->playerCarDesign[2], 5);
  Seat(3, 2, false);
  PlayerTable::At(3).name = "walker";
  rules->OnReplicatedState(BATTLE_COUNTDOWN);
  LogLines log;
  rules->LogPlayerStatuses();
  const auto line = [&](const char* name) {
    for (const auto& [level, text] : log.lines)
      if (text.find(name) != std::string::npos && text.find("numParts") != std::string::npos) return text;
    return std::string();
  };
  EXPECT_NE(line("rook").find("clan:77, team:1, ur:  0, numParts   3"), std::string::npos) << line("rook");
  EXPECT_NE(line("drone").find("clan:0, team:2, ur:  0, numParts   5"), std::string::npos) << line("drone");
  EXPECT_NE(line("walker").find("numParts   0"), std::string::npos) << line("walker");
  EXPECT_TRUE(log.Errors().empty()) << "a player without a design is no fault";
}

TEST_F(JoinLeave, ALeaversResultIsFinalisedOnceAndKeepsHisPlace) {
  rules->gameplayType = MODE_RACE;
  rules->OnReplicatedState(BATTLE_ACTIVE);
  SeatWithCar(2, 1);
  SeatWithCar(3, 2);
  rules->m_playerStats[2].finishPlace = 1;
  // A racer with a place counts as finished: no winner yet gives a draw, never "unfinished".
  rules->SV_OnPlayerLeaveGame(2, QUIT);
  EXPECT_EQ(rules->m_playerStats[2].battleResult, RESULT_DRAW);
  EXPECT_TRUE(rules->m_playerStats[2].resultFinalised);
  EXPECT_EQ(rules->playerBattleRecord[2].battleResult, static_cast<u32>(RESULT_DRAW));
  rules->winnerTeam = 1;
  rules->SV_OnPlayerLeaveGame(2, QUIT);
  EXPECT_EQ(rules->m_playerStats[2].battleResult, RESULT_DRAW);

  // Without a place he has not finished; a disband and a transfer name their own results.
  const struct {
    u32 reason;
    i32 result;
  } reasons[] = {{QUIT, RESULT_UNFINISHED}, {GAME_DISBANDED, RESULT_DISBAND}, {INSTANCE_TRANSFER, RESULT_INSTANCE_TRANSFER}};
  for (const auto& r : reasons) {
    rules->m_playerStats[3] = PlayerStats{};
    rules->SV_OnPlayerLeaveGame(3, r.reason);
    EXPECT_EQ(rules->m_playerStats[3].battleResult, r.result) << r.reason;
  }

  // A platform session fault gives back the stamina charged for the battle; a plain quit keeps it charged.
  for (const u32 reason : {XBOX_SESSION_ERROR, QUIT}) {
    rules->m_playerStats[3] = PlayerStats{};
    rules->m_playerStats[3].staminaSpent = 5.0f;
    rules->SV_OnPlayerLeaveGame(3, reason);
    EXPECT_FLOAT_EQ(rules->m_playerStats[3].staminaSpent, reason == QUIT ? 5.0f : 0.0f) << reason;
  }

  // Leaving during the finalisation finalises nothing.
  rules->OnReplicatedState(BATTLE_FINALIZATION);
  rules->m_playerStats[3] = PlayerStats{};
  rules->SV_OnPlayerLeaveGame(3, QUIT);
  EXPECT_FALSE(rules->m_playerStats[3].resultFinalised);
}

TEST_F(JoinLeave, TheLeaversCarGoesUnlessHeQuit) {
  rules->gameplayType = MODE_ASSAULT;
  rules->OnReplicatedState(BATTLE_ACTIVE);
  const struct {
    u32 reason;
    bool destroyed;
  } cases[] = {{QUIT, false}, {KICK_EXCESSIVE_BOT, true}, {NETWORK_FAIL, true}};
  for (const auto& c : cases) {
    BaseEntity* car = SeatWithCar(4, 1);
    rules->AssignFinishPlaceOnLeave(4, c.reason);
    EXPECT_EQ(Health(car)->Health() <= 0.0f, c.destroyed) << c.reason;
  }
  // Outside ACTIVE the car stays.
  rules->OnReplicatedState(BATTLE_FINISH);
  BaseEntity* car = SeatWithCar(5, 1);
  rules->AssignFinishPlaceOnLeave(5, NETWORK_FAIL);
  EXPECT_GT(Health(car)->Health(), 0.0f);
}

TEST_F(JoinLeave, ALeavingBombCarrierLeavesTheBombWhereHisCarWas) {
  Gameplay().isCar = &AnyIsCar;
  RulesExternal().spawnPortableBomb = &SpawnBomb;
  rules->gameplayType = MODE_BOMB_PLANTING;
  rules->OnReplicatedState(BATTLE_ACTIVE);
  BaseEntity* car = SeatWithCar(6, 1);
  ASSERT_TRUE(car->SetPos(Vec3(10.0f, 2.0f, -4.0f)));
  s_bomb = Fighter("bomb", 0);
  rules->bombCarrierSlot = 6;
  rules->roundNumber = 0;
  rules->SV_OnPlayerLeaveGame(6, NETWORK_FAIL);
  EXPECT_EQ(rules->bombCarrierSlot, -1);
  EXPECT_FLOAT_EQ(s_bombAt.x, 10.0f);
  EXPECT_FLOAT_EQ(s_bombAt.z, -4.0f);
  EXPECT_EQ(rules->bombEntity.kind, 1);  // the new bomb has no network id: referred to by handle
  // Team 1 in round 0 is on the sites' side: his access there goes.
  ASSERT_EQ(s_bombCalls.size(), 1u);
  EXPECT_TRUE(s_bombCalls[0].sites);
  EXPECT_EQ(s_bombCalls[0].slot, 6u);
  EXPECT_FALSE(s_bombCalls[0].allow);

  // Without a bomb made there is nothing to refer to; the next round swaps the sides.
  s_bomb = nullptr;
  s_bombCalls.clear();
  SeatWithCar(6, 1);
  rules->bombCarrierSlot = 6;
  rules->roundNumber = 1;
  rules->SV_OnPlayerLeaveGame(6, NETWORK_FAIL);
  EXPECT_EQ(rules->bombEntity.index, -1);
  ASSERT_EQ(s_bombCalls.size(), 1u);
  EXPECT_FALSE(s_bombCalls[0].sites);
}

TEST_F(JoinLeave, ThePlayerManagersRoadReachesTheRules) {
  InstallBattleRulesHooks();
  rules->gameplayType = MODE_ASSAULT;
  rules->OnReplicatedState(BATTLE_COUNTDOWN);
  Seat(9, 1, false);  // a reserved slot is a human's: bots enter from an empty one
  PlayerTable::At(9).state = PlayerTable::PLAYER_RESERVED;
  {
    LogLines log;
    PlayerManager::EnterGame(9);
    // Entered: a team, a start time, a status line of the occupied slot only, and a car in the countdown.
    EXPECT_NE(PlayerTable::At(9).relationshipGroup, 0);
    EXPECT_DOUBLE_EQ(rules->m_playerStats[9].startTime, 1000.0);
    EXPECT_EQ(log.Count("player  9"), 1u);
    EXPECT_EQ(log.Count("status"), 1u);
    EXPECT_EQ(s_spawned, std::vector<u32>{9});
  }
  rules->m_playerStats[9].kills = 3;
  // Kept for a reconnect: marked left, not released.
  PlayerManager::LeaveGame(9, NETWORK_FAIL, true);
  EXPECT_EQ(PlayerTable::At(9).state, static_cast<u32>(PlayerTable::PLAYER_LEFT));
  EXPECT_EQ(rules->m_playerStats[9].kills, 3);
  // Released: the rules forget the slot and the record is empty.
  PlayerManager::ReleasePlayer(9);
  EXPECT_TRUE(PlayerTable::IsEmpty(9));
  EXPECT_EQ(rules->m_playerStats[9].kills, 0);
  RemoveBattleRulesHooks();
  EXPECT_EQ(PlayerManager::Events().entered, nullptr);
}

// The back end hears of a joining player's session start (in a game session, for a user) and of an
// observer who joined a server, with the battle's map, mode and queue; nothing without a user id.
// What a call carried (no Dict kept: a global one would outlive the string table at exit).
struct UserCall {
  u64 uid;
  std::string method;
  u32 argCount;
  std::string event;
  std::vector<std::string> paramKeys;
};
std::vector<UserCall> s_userCalls;
TEST_F(JoinLeave, TheBackEndHearsOfJoiningPlayersAndObservers) {
  s_userCalls.clear();
  RulesExternal().callUserObject = [](u64 uid, const char* method, const Dict& args) {
    UserCall call{uid, method, args.Count(), args.GetString(SharedStringKey("event"), ""), {}};
    if (const Dict* params = args.FindDict(SharedStringKey("params")))
      for (const char* key : {"mapName", "gameMode", "queueTag"})
        if (params->Contains(SharedStringKey(key))) call.paramKeys.emplace_back(key);
    s_userCalls.push_back(std::move(call));
  };
  static u64 session = 0;
  RulesExternal().gameSessionId = [] { return session; };
  for (u64 gsid : {0ull, 9ull}) {
    session = gsid;
    s_userCalls.clear();
    Seat(3, 1, false);
    PlayerTable::At(3).uid = 501;
    Seat(4, 2, false);  // no user id
    rules->SV_SetupJoiningPlayer(3);
    rules->SV_SetupJoiningPlayer(4);
    if (gsid == 0) {
      EXPECT_TRUE(s_userCalls.empty()) << "no game session";
    } else {
      ASSERT_EQ(s_userCalls.size(), 1u);
      EXPECT_EQ(s_userCalls[0].uid, 501u);
      EXPECT_EQ(s_userCalls[0].method, "SetExplorationSessionStartTime");
      EXPECT_EQ(s_userCalls[0].argCount, 0u);
    }
  }

  s_userCalls.clear();
  Observers::Clear();
  Observers::Record watcher;
  watcher.clientNum = 20;
  watcher.uid = 777;
  ASSERT_TRUE(Observers::Add(watcher));
  Observers::Record anonymous;
  anonymous.clientNum = 21;
  ASSERT_TRUE(Observers::Add(anonymous));
  const auto savedDedicated = Gameplay().dedicatedServer;
  Gameplay().dedicatedServer = nullptr;
  rules->SV_OnObserverJoined(0);
  EXPECT_TRUE(s_userCalls.empty()) << "not a server";
  Gameplay().dedicatedServer = +[] { return true; };
  rules->SV_OnObserverJoined(1);
  rules->SV_OnObserverJoined(5);  // no such observer
  EXPECT_TRUE(s_userCalls.empty());
  rules->SV_OnObserverJoined(0);
  Gameplay().dedicatedServer = savedDedicated;
  Observers::Clear();
  ASSERT_EQ(s_userCalls.size(), 1u);
  EXPECT_EQ(s_userCalls[0].uid, 777u);
  EXPECT_EQ(s_userCalls[0].method, "Analytics_SendEvent");
  EXPECT_EQ(s_userCalls[0].event, "player_observer");
  EXPECT_EQ(s_userCalls[0].paramKeys, (std::vector<std::string>{"mapName", "gameMode", "queueTag"}));
}
}  // namespace Game_Gameplay_Rules_JoinLeave_test
