// Leaving players' records: one per human in a battle mode, numbered on across levels, told to the
// clients as 178, with the server's result record under the same number.
#include "Game/Gameplay/Rules/DepartedPlayers.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CoreStartup.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Weapons/PlayerInfoRecord.h"

namespace Game_Gameplay_Rules_DepartedPlayers_test {
namespace {

// Fixture with a team deathmatch, a mode in which leavers are recorded. Tests change the mode
// through rules.
class DepartedPlayersRecord : public testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    // Empties the records but does not set the numbering back, so a test must not expect a fixed
    // first number.
    DepartedPlayers::Clear();
    // The calls under test take only a slot and a code. They find this object's mode and
    // statistics by themselves, so it has to exist before the first record is made.
    rules = new GameplayRules_Kep();
    rules->gameplayType = Rules::MODE_TEAM_DEATHMATCH;
  }
  void TearDown() override {
    delete rules;
    DepartedPlayers::Clear();
    PlayerTable::Clear();
  }
  // Each value can be told apart in a record: slot 5 gets uid 1005, and 3 kills with 1 mob kill
  // make 4 when added up.
  void Player(u32 slot, bool bot = false) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.bot = bot;
    r.uid = 1000 + slot;
    r.relationshipGroup = 2;
    r.name.Assign("pilot");
    r.designUr = 640;
    rules->m_playerStats[slot].score = 70;
    rules->m_playerStats[slot].kills = 3;
    rules->m_playerStats[slot].mobKills = 1;
    rules->m_playerStats[slot].finishPlace = 4;
  }
  GameplayRules_Kep* rules = nullptr;
};

// Follows one leaver through all that is made of him: the client record, the server's result, the
// hook that hands the results out, and the message as a client reads it.
TEST_F(DepartedPlayersRecord, AHumanLeavesOneRecordToldToEveryClient) {
  FakeNetworkSystem net(true);
  Player(5);
  PlayerTable::At(5).appearance.banner = SharedString("flag");
  PlayerTable::At(5).appearance.stampLevel = 2;
  PlayerTable::At(5).platform = 5;
  ASSERT_TRUE(DepartedPlayers::RecordDepartedPlayer(5, 9));
  const Vector<PlayerInfo>& infos = LeftPlayerInfos().Records();
  ASSERT_EQ(infos.Size(), 1u);
  EXPECT_EQ(infos[0].leaveCode, 9u);
  EXPECT_EQ(infos[0].userId, 1005u);
  EXPECT_EQ(infos[0].team, 2u);
  EXPECT_FALSE(infos[0].bot);
  EXPECT_EQ(infos[0].counters[0], 70u);
  EXPECT_EQ(infos[0].counters[1], 4u);  // both kill counters
  EXPECT_EQ(infos[0].counters[3], 640u);
  ASSERT_EQ(DepartedPlayers::Results().size(), 1u);
  // The shared number is what ties the client's record to the server's result.
  EXPECT_EQ(DepartedPlayers::Results()[0].sequence, infos[0].recordNumber);
  EXPECT_EQ(DepartedPlayers::Results()[0].finishPlace, 4);
  EXPECT_EQ(DepartedPlayers::Results()[0].kills, 4);
  EXPECT_EQ(DepartedPlayers::Results()[0].look[1].c_str(), std::string("flag"));
  EXPECT_EQ(DepartedPlayers::Results()[0].lookLevel, 2);
  EXPECT_EQ(DepartedPlayers::Results()[0].platform, 5);
  // The battle results read the same list through the rules' hook.
  DepartedPlayers::Install();
  ASSERT_NE(Rules::RulesExternal().leftPlayers, nullptr);
  // The hook returns the address of the list itself and no copy, so its caller also sees leavers
  // recorded later.
  EXPECT_EQ(Rules::RulesExternal().leftPlayers(), &DepartedPlayers::Results());
  // TearDown does not reset the rules' hooks, so the test takes its own back.
  Rules::RulesExternal().leftPlayers = nullptr;
  ASSERT_EQ(net.sent.size(), 1u);
  BitStream in(net.sent[0].bytes.data(), u32(net.sent[0].bytes.size()));
  // The first byte is the message kind. It must be read off before ReadPlayerInfo, which starts at
  // the record itself.
  EXPECT_EQ(in.ReadU8Value(), PlayerInfo::kMessage);
  PlayerInfo back;
  ASSERT_TRUE(ReadPlayerInfo(back, in));
  EXPECT_EQ(back.recordNumber, infos[0].recordNumber);

  // A client that hears the same record twice keeps one entry.
  PlayerInfoList client;
  // The second reading still returns true: a repeat is a valid message that adds no entry.
  for (int i = 0; i < 2; ++i) {
    BitStream again(net.sent[0].bytes.data(), u32(net.sent[0].bytes.size()));
    again.ReadU8Value();
    EXPECT_TRUE(client.ReadMessage(again));
  }
  EXPECT_EQ(client.Records().Size(), 1u);
}

TEST_F(DepartedPlayersRecord, BotsAndFreeModesLeaveNoneAndNumbersRunOnAcrossLevels) {
  Player(1, true);
  EXPECT_FALSE(DepartedPlayers::RecordDepartedPlayer(1, 0));
  Player(2);
  // Slot 2 is a human and is accepted further down, so here the mode alone refuses him.
  for (i32 mode : {Rules::MODE_FREE_PLAY, Rules::MODE_EXPLORATION}) {
    rules->gameplayType = mode;
    EXPECT_FALSE(DepartedPlayers::RecordDepartedPlayer(2, 0)) << mode;
  }
  EXPECT_EQ(LeftPlayerInfos().Records().Size(), 0u);
  rules->gameplayType = Rules::MODE_TEAM_DEATHMATCH;
  // The server does not merge: the same slot recorded twice gives two records with two numbers.
  ASSERT_TRUE(DepartedPlayers::RecordDepartedPlayer(2, 0));
  ASSERT_TRUE(DepartedPlayers::RecordDepartedPlayer(2, 1));
  // Read and not assumed, because the numbering may already have moved on in earlier tests.
  const u32 first = LeftPlayerInfos().Records()[0].recordNumber;
  EXPECT_EQ(LeftPlayerInfos().Records()[1].recordNumber, first + 1);  // in leave order
  DepartedPlayers::Clear();  // the next level
  EXPECT_EQ(DepartedPlayers::Results().size(), 0u);
  ASSERT_TRUE(DepartedPlayers::RecordDepartedPlayer(2, 0));
  // The two records before Clear() took first and first + 1, so the next level goes on at first +
  // 2.
  EXPECT_EQ(LeftPlayerInfos().Records()[0].recordNumber, first + 2);
  EXPECT_EQ(DepartedPlayers::Results()[0].sequence, first + 2);
}

}  // namespace
}  // namespace Game_Gameplay_Rules_DepartedPlayers_test
