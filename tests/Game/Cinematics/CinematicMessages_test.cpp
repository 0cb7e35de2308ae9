// The battle's cinematic messages: a start marks the listed slots and plays on the client whose slot
// is listed (or tells the server it could not), a slot past the table refuses the whole message, the
// server's stop ends the running cinematic, and a player's own stop clears the player's entry.
#include "Game/Cinematics/CinematicMessages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"

namespace Game_Cinematics_CinematicMessages_test {
namespace {

struct CinematicMessagesTest : ::testing::Test {
  void SetUp() override {
    CinematicNetState::Create();
    Gameplay().localPlayerSlot = [] { return 5; };
  }
  void TearDown() override {
    Gameplay().localPlayerSlot = nullptr;
    if (CinematicManager::Get()) CinematicManager::Destroy();
    CinematicNetState::Destroy();
  }
  // The message as the client's dispatch hands it: after the id.
  static void Deliver(BitStream& s) {
    BitStream in(s.data, s.BytesUsed());
    ASSERT_EQ(in.ReadU8Value(), CinematicMessages::kStartId);
    CinematicMessages::CL_OnStart(in);
  }
};

TEST_F(CinematicMessagesTest, AStartMarksItsSlotsAndPlaysForTheLocalOne) {
  FakeNetworkSystem net(false);
  CinematicManager& manager = CinematicManager::Create(nullptr);
  // The sequence the start names, loaded with the level.
  XmlDocument doc;
  const char* sequence = "<Cinematic length='3'/>";
  ASSERT_TRUE(doc.LoadBuffer(sequence, std::strlen(sequence)));
  ASSERT_NE(manager.Load("intro_bridge", doc), nullptr);
  const u32 slots[] = {2, 5};
  BitStream s;
  CinematicMessages::WriteStart(s, slots, 2, "intro_bridge", 77, true);
  LogCapture log;
  Deliver(s);
  const CinematicNetState& state = *CinematicNetState::Get();
  for (u32 slot : slots) {
    EXPECT_TRUE(state.Slot(slot).playing) << slot;
    EXPECT_EQ(state.Slot(slot).syncId, 77u);
    EXPECT_TRUE(state.Slot(slot).flag);
    EXPECT_EQ(state.Slot(slot).cinematic, SharedString("intro_bridge"));
  }
  EXPECT_FALSE(state.Slot(3).playing);
  EXPECT_EQ(manager.Current(), SharedString("intro_bridge"));
  EXPECT_TRUE(log.Has(LOG_INFO, "local play cinematic 'intro_bridge' syncId 77"));
  EXPECT_TRUE(net.sent.empty());

  // The server's stop ends it.
  BitStream stop;
  CinematicMessages::CL_OnStoppedByServer(stop);
  EXPECT_FALSE(manager.HasCurrentCinematic());
  EXPECT_TRUE(log.Has(LOG_INFO, "cinematic stopped by server"));
}

TEST_F(CinematicMessagesTest, AClientThatCannotPlayTellsTheServer) {
  FakeNetworkSystem net(false);
  const u32 slots[] = {5};
  BitStream s;
  CinematicMessages::WriteStart(s, slots, 1, "intro_bridge", 9, false);
  Deliver(s);  // no cinematic manager here
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_TRUE(net.sent[0].toServer);
  EXPECT_EQ(net.sent[0].reliability, kNetReliableOrdered);
  BitStream reply(net.sent[0].bytes.data(), u32(net.sent[0].bytes.size()));
  EXPECT_EQ(reply.ReadU8Value(), CinematicMessages::kPlayerStoppedId);
  EXPECT_EQ(reply.ReadUInt32Value(), 9u);
}

// A start naming a slot past the table, or more slots than there are, changes nothing.
TEST_F(CinematicMessagesTest, ASlotPastTheTableRefusesTheWholeStart) {
  CinematicManager& manager = CinematicManager::Create(nullptr);
  const u32 slots[] = {5, 40};
  BitStream s;
  CinematicMessages::WriteStart(s, slots, 2, "intro_bridge", 3, false);
  LogCapture log;
  Deliver(s);
  EXPECT_TRUE(log.Has(LOG_ERROR, "names player slot 40"));
  EXPECT_FALSE(CinematicNetState::Get()->Slot(5).playing);
  EXPECT_FALSE(manager.HasCurrentCinematic());

  BitStream many;
  many.WriteU8(CinematicMessages::kStartId);
  many.WriteVarUInt32(33);
  Deliver(many);
  EXPECT_TRUE(log.Has(LOG_ERROR, "lists 33 slots"));
  EXPECT_FALSE(manager.HasCurrentCinematic());
}

TEST_F(CinematicMessagesTest, APlayersOwnStopClearsItsEntryOnTheServer) {
  CinematicNetState& state = *CinematicNetState::Get();
  state.MarkPlaying(4, SharedString("intro_bridge"), 12, false);
  state.SV_OnPlayerStopped(4, 11, false);
  EXPECT_TRUE(state.Slot(4).playing) << "another sync id";
  state.SV_OnPlayerStopped(4, 12, true);
  EXPECT_FALSE(state.Slot(4).playing);
  EXPECT_EQ(state.LastPlayerStop().syncId, 12u);
  EXPECT_TRUE(state.LastPlayerStop().bit);
}

}  // namespace
}  // namespace Game_Cinematics_CinematicMessages_test
