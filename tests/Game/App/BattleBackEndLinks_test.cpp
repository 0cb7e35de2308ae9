// The achievement batches as start-up installs their sending: a dedicated server's batch reaches the
// `Achievements` object of each human player's own id, a local battle's the current user's object,
// and without a back end (or without a user id) nothing is sent; the reports' session id is the
// dedicated server's session, not its server id, and the region falls back to region 0's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/App/BattleBackEndLinks.h"
#include "Game/Gameplay/Script/ExplorationBackEnd.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "LevelTestSupport.h"

namespace Game_App_BattleBackEndLinks_test {
using namespace Rules;

struct RecordingBackEnd final : ExplorationBackEnd {
  struct Call {
    SOObjId id;
    std::string local;  // the local object's class ("" for a call by id)
    std::string method;
    u32 events = 0;
    Dict params;
  };
  ResultFuture CallUserObject(const SOObjId& id, const char* method, Dict&& params) override {
    return Record(id, "", method, params);
  }
  bool LocalServicesReady() const override { return true; }
  ResultFuture CallLocalObject(const char* className, const char* method, Dict&& params) override {
    return Record(SOObjId(), className, method, params);
  }
  ResultFuture TransferToNewInstance(u32, Dict&&) override { return MakeReadyResultFuture(ErrorCode::UNKNOWN); }
  ResultFuture Record(const SOObjId& id, const char* local, const char* method, const Dict& params) {
    const DictArray* events = params.FindArray("events");
    calls.push_back({id, local, method, events ? events->Count() : 0u, params});
    return MakeReadyResultFuture(ErrorCode::OK);
  }
  std::vector<Call> calls;
};

class BattleBackEndLinksTest : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", "Def = {}");
    ASSERT_TRUE(GameLogic::Init());
    PlayerTable::Clear();
    m_hooks = Gameplay();
    ExplorationBackEnd::Install(&backEnd);
  }
  void TearDown() override {
    ExplorationBackEnd::Install(nullptr);
    Gameplay() = m_hooks;
    PlayerTable::Clear();
    GameLogicLevelTest::TearDown();
  }
  static void Seat(u32 slot, u64 uid, bool bot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.uid = uid;
    r.bot = bot;
  }
  RecordingBackEnd backEnd;
  GameplayHooks m_hooks;
};

TEST_F(BattleBackEndLinksTest, ADedicatedServerSendsEachPlayersBatchToHisOwnObject) {
  ASSERT_NE(RulesExternal().sendAchievementBatch, nullptr);
  Seat(0, 5001, false);
  Seat(1, 5002, true);  // a bot has no achievements
  Seat(3, 5004, false);
  Gameplay().dedicatedServer = [] { return true; };
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.SendAllAchievementEvents();
  ASSERT_EQ(backEnd.calls.size(), 2u);
  const u64 uids[] = {5001, 5004};
  for (u32 i = 0; i < 2; ++i) {
    const RecordingBackEnd::Call& c = backEnd.calls[i];
    EXPECT_EQ(c.id, SOMakeClassId(StringView("Achievements"), uids[i])) << i;
    EXPECT_EQ(c.local, "");
    EXPECT_EQ(c.method, BattleBackEndLinks::kMethod);
    EXPECT_GT(c.events, 0u) << "the battle's events travel in the call";
  }
}

TEST_F(BattleBackEndLinksTest, ALocalBattleSendsToTheCurrentUserAndNothingGoesWithoutABackEnd) {
  Seat(0, 0, false);  // a local player needs no id of his own
  Gameplay().dedicatedServer = [] { return false; };
  Gameplay().localPlayerSlot = [] { return 0; };
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_PVE;
  rules.SendPlayerAchievementEvents(true, 0);
  ASSERT_EQ(backEnd.calls.size(), 1u);
  EXPECT_EQ(backEnd.calls[0].local, "Achievements");
  EXPECT_EQ(backEnd.calls[0].method, BattleBackEndLinks::kMethod);

  Dict batch;
  EXPECT_FALSE(BattleBackEndLinks::Send(0, false, batch)) << "a user without an id";
  ExplorationBackEnd::Install(nullptr);
  EXPECT_FALSE(BattleBackEndLinks::Send(5001, false, batch));
  EXPECT_EQ(backEnd.calls.size(), 1u);
}
TEST_F(BattleBackEndLinksTest, AComplaintWaitingForTheResultReachesTheReportersUserObject) {
  ASSERT_NE(RulesExternal().reportPlayer, nullptr);
  Seat(0, 7001, false);
  Seat(1, 7002, false);
  DSServices services;
  services.SetGameServerId(90);
  DSServices* before = DSServices::Get();
  DSServices::Set(&services);
  GameplayRules_Kep rules;
  Dict details;
  details.SetString("comment", "rams his own team");
  rules.OnPlayerReported(7002, 7001, 4, details);  // slot 0 complains of slot 1 before the result
  EXPECT_TRUE(backEnd.calls.empty());
  rules.SendPendingPlayerReports(1);  // the reported player's result is final
  DSServices::Set(before);
  ASSERT_EQ(backEnd.calls.size(), 1u);
  const RecordingBackEnd::Call& c = backEnd.calls[0];
  EXPECT_EQ(c.id, SOMakeClassId(StringView("KepUser"), 7001));
  EXPECT_EQ(c.method, "ReportPlayer");
  EXPECT_EQ(c.params.GetInt64("uid", 0), 7002);
  EXPECT_EQ(c.params.GetInt("reason", -1), 4);
  const Dict* data = c.params.FindDict("data");
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data->GetString("comment", ""), "rams his own team");
}

// Each credited player's own user object hears of the kill, only inside a game session and only for a
// player with an id; the call carries no arguments.
TEST_F(BattleBackEndLinksTest, AnExplorationKillReachesEachCreditedPlayersUserObject) {
  ASSERT_NE(RulesExternal().addExplorationScoreKill, nullptr);
  Seat(0, 8001, false);
  Seat(1, 8002, false);
  Seat(2, 0, false);  // a player without an id
  Seat(3, 8004, false);
  DSServices services;
  services.SetGameServerId(12);
  DSServices* before = DSServices::Get();
  struct Case {
    const char* what;
    u64 session;
    bool backEnd;
    u32 slot;
    u64 reached;  // the user whose object is called, 0: none
  } cases[] = {
      {"a credited player", 5150, true, 0, 8001},
      {"another one", 5150, true, 3, 8004},
      {"no game session", 0, true, 1, 0},
      {"a player without an id", 5150, true, 2, 0},
      {"a slot outside the table", 5150, true, 40, 0},
      {"no back end", 5150, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    services.SetGameSessionId(c.session);
    DSServices::Set(&services);
    ExplorationBackEnd::Install(c.backEnd ? &backEnd : nullptr);
    backEnd.calls.clear();
    RulesExternal().addExplorationScoreKill(c.slot);
    if (c.reached == 0) {
      EXPECT_TRUE(backEnd.calls.empty());
      continue;
    }
    ASSERT_EQ(backEnd.calls.size(), 1u);
    EXPECT_EQ(backEnd.calls[0].id, SOMakeClassId(StringView("KepUser"), c.reached));
    EXPECT_EQ(backEnd.calls[0].method, "AddExplorationScoreKill");
    EXPECT_EQ(backEnd.calls[0].params.Count(), 0u);
  }
  DSServices::Set(before);
}

TEST_F(BattleBackEndLinksTest, TheReportsTakeTheServersSessionAndTheFallbackRegion) {
  ASSERT_NE(RulesExternal().gameSessionId, nullptr);
  ASSERT_NE(RulesExternal().regionName, nullptr);
  EXPECT_EQ(RulesExternal().gameSessionId(), 0u) << "no dedicated server";
  DSServices services;
  services.SetGameServerId(77);
  services.SetGameSessionId(4021);
  DSServices* before = DSServices::Get();
  DSServices::Set(&services);
  EXPECT_EQ(RulesExternal().gameSessionId(), 4021u);
  DSServices::Set(before);
  EXPECT_STREQ(RulesExternal().regionName(), "UNKNOWN");
}

// A local battle's result calls reach the local user's objects: a bare method his KepUser, a
// "Class.Method" that object of his; a name without its object or method is refused and sends nothing.
// A call for a player goes to his own KepUser.
TEST_F(BattleBackEndLinksTest, UserCallsReachTheLocalUsersAndThePlayersObjects) {
  ASSERT_NE(RulesExternal().callLocalUser, nullptr);
  Dict args;
  args.SetInt("exp", 12);
  RulesExternal().callLocalUser("ProcessBattleReward", args);
  RulesExternal().callLocalUser("ClassicUser.ProcessBattleReward", args);
  for (const char* bad : {".ProcessBattleReward", "ClassicUser.", ""}) RulesExternal().callLocalUser(bad, args);
  ASSERT_EQ(backEnd.calls.size(), 2u);
  EXPECT_EQ(backEnd.calls[0].local, "KepUser");
  EXPECT_EQ(backEnd.calls[0].method, "ProcessBattleReward");
  EXPECT_EQ(backEnd.calls[0].params.GetInt("exp"), 12);
  EXPECT_EQ(backEnd.calls[1].local, "ClassicUser");
  EXPECT_EQ(backEnd.calls[1].method, "ProcessBattleReward");
  // A player's own KepUser, by his id; none for user 0.
  backEnd.calls.clear();
  ASSERT_NE(RulesExternal().callUserObject, nullptr);
  RulesExternal().callUserObject(0, "SetExplorationSessionStartTime", Dict());
  RulesExternal().callUserObject(4100, "SetExplorationSessionStartTime", Dict());
  ASSERT_EQ(backEnd.calls.size(), 1u);
  EXPECT_EQ(backEnd.calls[0].id, SOMakeClassId(StringView("KepUser"), 4100));
  EXPECT_EQ(backEnd.calls[0].method, "SetExplorationSessionStartTime");
  ExplorationBackEnd::Install(nullptr);
  EXPECT_FALSE(BattleBackEndLinks::CallLocalUser("ProcessBattleReward", args));
  ExplorationBackEnd::Install(&backEnd);
}
}  // namespace Game_App_BattleBackEndLinks_test
