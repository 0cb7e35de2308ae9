// The car pick: which modes offer it, the choice's way to the server, what the server accepts from a
// client, and the lookups over a team's designs.
#include <gtest/gtest.h>

#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_CarPick_test {
namespace {
using namespace Rules;

class CarPick : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    PlayerTable::At(2).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(2).relationshipGroup = 1;
    for (const char* f : {"a", "b", "c", "d"}) rules.team1Designs.push_back(TeamDesign{String(f), Dict()});
    rules.team1Designs[1].design.SetInt("id", 11);
    rules.gameplayType = MODE_DEATHMATCH_RANDOM_DESIGN;
    rules.OnReplicatedState(BATTLE_PICK_CAR);
    m_local = Gameplay().localPlayerSlot;
  }
  void TearDown() override {
    Gameplay().localPlayerSlot = m_local;
    PlayerTable::Clear();
  }
  GameplayRules_Kep rules;
  i32 (*m_local)() = nullptr;
};

TEST_F(CarPick, ModesThatPick) {
  const struct {
    i32 type;
    bool custom;
    i32 picks;
    bool uses;
  } cases[] = {{MODE_FIELD_BATTLE, false, 0, true}, {MODE_DRONEPOCALYPSE, false, 0, true},
               {MODE_ASSAULT, false, 0, false},     {MODE_ASSAULT, true, 0, true},
               {MODE_ASSAULT, false, 2, true}};
  for (const auto& c : cases) {
    rules.gameplayType = c.type;
    rules.customPickFlag = c.custom;
    rules.numCarsToPick = c.picks;
    EXPECT_EQ(rules.UsesCarPick(), c.uses) << c.type;
  }
}

TEST_F(CarPick, TheServerAcceptsOnlyWhatItOffers) {
  rules.offeredDesigns[2] = {1, 3};
  struct Case {
    const char* name;
    u32 index;
    i32 picked;
  } cases[] = {{"offered", 3, 3}, {"not offered", 0, 3}, {"beyond the list", 200, 3}, {"offered again", 1, 1}};
  for (const Case& c : cases) {
    rules.SelectPickedDesign(2, c.index);
    EXPECT_EQ(rules.pickedDesignIndex[2], c.picked) << c.name;
  }
  // Nobody in the slot, or outside the pick: refused.
  rules.SelectPickedDesign(5, 3);
  EXPECT_EQ(rules.pickedDesignIndex[5], -1);
  rules.OnReplicatedState(BATTLE_COUNTDOWN);
  rules.SelectPickedDesign(2, 3);
  EXPECT_EQ(rules.pickedDesignIndex[2], 1);
  // In the battle only while waiting to come back, and not when the definition forbids it.
  rules.OnReplicatedState(BATTLE_ACTIVE);
  rules.SelectPickedDesign(2, 3);
  EXPECT_EQ(rules.pickedDesignIndex[2], 1);
  rules.respawnInfo[2].pending = true;
  rules.SelectPickedDesign(2, 3);
  EXPECT_EQ(rules.pickedDesignIndex[2], 3);
  rules.disableCarPickWhenDead = true;
  rules.SelectPickedDesign(2, 1);
  EXPECT_EQ(rules.pickedDesignIndex[2], 3);
  // An owner limit per design and team.
  rules.disableCarPickWhenDead = false;
  rules.maxBlueprintOwners = 1;
  PlayerTable::At(7).relationshipGroup = 1;
  rules.pickedDesignIndex[7] = 0;
  rules.SelectPickedDesign(2, 0);
  EXPECT_EQ(rules.pickedDesignIndex[2], 3);
}

// A blueprint queue's pick names an entry of the player's own design list (one with a name); the team
// lists, empty there, do not bound it.
TEST_F(CarPick, ABlueprintQueuePicksAmongThePlayersOwnDesigns) {
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  rules.team1Designs.clear();
  rules.blueprintPool = 3;
  std::vector<PlayerTable::DesignEntry>& own = PlayerTable::At(2).blueprints;
  own.resize(3);
  own[0].name = String("first");
  own[2].name = String("third");  // the entry between has no name
  struct Case {
    const char* name;
    u32 index;
    i32 picked;
  } cases[] = {{"named", 2, 2}, {"no name", 1, 2}, {"beyond the list", 3, 2}, {"the first", 0, 0}};
  for (const Case& c : cases) {
    rules.SelectPickedDesign(2, c.index);
    EXPECT_EQ(rules.pickedDesignIndex[2], c.picked) << c.name;
  }
  // Outside a blueprint queue the same index is bounded by the (empty) team list.
  rules.blueprintPool = 9;
  rules.customPickFlag = true;
  rules.SelectPickedDesign(2, 2);
  EXPECT_EQ(rules.pickedDesignIndex[2], 0);
}

TEST_F(CarPick, AClientsChoiceTravelsAsOneByte) {
  FakeNetworkSystem net(false);
  rules.MarkClientSide();
  rules.CL_ChooseCar(300);
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_TRUE(net.sent[0].toServer);
  EXPECT_EQ(net.sent[0].reliability, kReliable);
  EXPECT_EQ(net.sent[0].bytes, (std::vector<u8>{166, 12, 44}));
  EXPECT_EQ(rules.pickedDesignIndex[2], -1);
}

TEST_F(CarPick, ALocalBattleTakesTheChoiceAtOnce) {
  FakeNetworkSystem net;
  Gameplay().localPlayerSlot = [] { return 2; };
  rules.CL_ChooseCar(2);
  EXPECT_EQ(rules.pickedDesignIndex[2], 2);
  EXPECT_TRUE(net.sent.empty());
}

TEST_F(CarPick, ClientMessagesOnTheServer) {
  BitStream good;
  WriteChooseCar(good, 3);
  BitStream in(good.data, good.BytesUsed());
  in.bitsUsed = good.bitsUsed;
  EXPECT_EQ(in.ReadU8Value(), 166);
  const u32 code = in.ReadU8Value();
  rules.SV_OnGameplayMessage(2, code, in);
  EXPECT_EQ(rules.pickedDesignIndex[2], 3);
  // A message cut before its byte chooses nothing.
  BitStream cut(good.data, 2);
  cut.bitsUsed = 16;
  cut.ReadU8Value();
  cut.ReadU8Value();
  LogLines log;
  rules.SV_OnGameplayMessage(2, MSG_CHOOSE_CAR, cut);
  EXPECT_EQ(rules.pickedDesignIndex[2], 3);
  EXPECT_TRUE(log.Has("car choice of player 2 is cut short", LOG_WARNING));
  // Codes the server never takes from a client are ignored, as are slots beyond the table.
  BitStream empty;
  rules.SV_OnGameplayMessage(2, 0, empty);
  rules.SV_OnGameplayMessage(40, MSG_CHOOSE_CAR, empty);
}

TEST_F(CarPick, LookupsOverTheTeamsDesigns) {
  ASSERT_NE(rules.GetPickDesign(1, 1, 2), nullptr);
  EXPECT_EQ(rules.GetPickDesign(1, 1, 2)->GetInt("id"), 11);
  EXPECT_STREQ(rules.GetPickDesignName(3, 1, 2), "d");
  EXPECT_EQ(rules.GetPickDesign(4, 1, 2), nullptr);
  EXPECT_EQ(rules.GetPickDesignName(4, 1, 2), nullptr);
  EXPECT_EQ(rules.GetPickDesignEntry(0, 1, 2), &rules.team1Designs[0]);
}
}  // namespace
}  // namespace Game_Gameplay_Rules_CarPick_test
