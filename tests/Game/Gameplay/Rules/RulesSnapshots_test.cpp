// The battle rules' state from a server to a client through the snapshots: an Assault runs from the
// ready check to its end on a dedicated server whose snapshot manager serves the client of slot 1 over
// a lossless link (each chunk acknowledged as it leaves); that client's own snapshot manager then
// reads the chunks in order into its rules object, which must end with the server's replicated state.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesNetState.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/RulesStateChannel.h"
#include "Game/Network/SnapshotManager.h"
#include "../../GameTestSupport.h"

namespace Game_Gameplay_Rules_RulesSnapshots_test {
namespace rulessnapshots_test {
using namespace Rules;

// The clock starts well above zero, so an absolute time cannot pass for a duration. At this step
// the 120 s limit below is 12000 updates.
constexpr u32 kClient = 1;
constexpr f64 kStart = 3000.0;
constexpr f64 kDt = 0.01;

// Hands out one shared object by reference, so what the test changes during the battle is what the
// rules see through the service.
ObjectivePointLists& Points() {
  static ObjectivePointLists points;
  return points;
}

struct Chunk {
  std::vector<u8> bytes;
  // The server's time when the chunk left, replayed later as the client's clock.
  f64 arrival = 0.0;
};

// The test plays both server and client in one process by swapping global hooks, so the fixture
// saves the timer, the two gameplay hooks and the channel and puts them back.
class RulesSnapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    EnsureGameConsole();
    PlayerTable::Clear();
    Points() = ObjectivePointLists();
    Points().controlPoints = {ObjectivePoint{1}, ObjectivePoint{2}};
    RulesHooks() = GameplayRulesHooks();
    RulesExternal() = RulesServices();
    RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&Points()); };
    m_saved = g_FrameTimer;
    m_dedicated = Gameplay().dedicatedServer;
    m_local = Gameplay().localPlayerSlot;
    m_channel = RulesState();
    g_FrameTimer.realTime = g_FrameTimer.gameTime = kStart;
  }
  void TearDown() override {
    // Removal comes first, as the saved channel has to be the last one written.
    RemoveRulesStateChannel();
    RulesState() = m_channel;
    Gameplay().dedicatedServer = m_dedicated;
    Gameplay().localPlayerSlot = m_local;
    RulesExternal() = RulesServices();
    RulesHooks() = GameplayRulesHooks();
    PlayerTable::Clear();
    g_FrameTimer = m_saved;
  }
  FrameTimer m_saved;
  bool (*m_dedicated)() = nullptr;
  i32 (*m_local)() = nullptr;
  RulesStateChannel m_channel;
};

// Runs in two halves that never overlap. The server plays the whole battle while its chunks are
// recorded, and after its rules are gone a fresh client reads them in order. Two captures, midway
// and final, are the yardsticks for the client.
TEST_F(RulesSnapshots, AClientFollowsTheServersRulesThroughItsSnapshots) {
  Gameplay().dedicatedServer = +[] { return true; };
  Gameplay().localPlayerSlot = +[] { return -1; };
  for (u32 slot = 0; slot < 8; ++slot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    // Even slots are team 1 and odd ones team 2, so the client of slot 1 is in team 2.
    r.relationshipGroup = static_cast<i32>(slot % 2 + 1);
    r.bot = slot >= 2;
    r.name = slot < 2 ? "human" : "bot";
  }
  // Both snapshot managers reach the rules only through this channel, so it must be in place
  // before the first build and stay until the last read.
  InstallRulesStateChannel();
  std::vector<Chunk> chunks;
  RulesNetRecord serverFinal, serverMidway;
  size_t midway = 0;
  {
    // Declared before the manager that keeps a pointer to it, so it is destroyed after it.
    FakeNetworkSystem net;
    net.clients[0] = net.clients[1] = true;
    net.loaded[0] = net.loaded[1] = true;
    SnapshotManager snapshots;
    snapshots.SetNetwork(&net);
    GameplayRules_Kep server;
    server.gameplayType = MODE_ASSAULT;
    server.OnServerBattleStart();
    snapshots.StartClient(kClient);
    // The fake network keeps everything sent; this index makes the loop look at each message once.
    size_t seen = 0;
    // The time limit turns a battle that never finishes into a failed assertion below instead of
    // an endless loop.
    while (server.BattleStateId() != BATTLE_FINALIZED && g_FrameTimer.realTime < kStart + 120.0) {
      g_FrameTimer.realTime += kDt;
      g_FrameTimer.gameTime += kDt;
      const f64 t = g_FrameTimer.realTime - kStart;
      // The test for zero makes this a single award: once the score is 25 the condition no longer
      // holds.
      if (t >= 40.0 && server.m_playerStats[1].score == 0) server.AddScore(1, 25, SCORE_KILL);
      if (t >= 60.0) Points().controlPoints[1].state = 3;
      // The rules go before the snapshots, so a chunk carries the state of this step and a capture
      // taken right after it can match.
      server.Update(static_cast<f32>(kDt));
      snapshots.SV_Update(g_FrameTimer.realTime, g_FrameTimer.gameTime, static_cast<f32>(kDt));
      for (; seen < net.sent.size(); ++seen) {
        const FakeNetworkSystem::Sent& s = net.sent[seen];
        if (s.snapshot == 0 || s.client != static_cast<i32>(kClient)) continue;
        chunks.push_back(Chunk{s.bytes, g_FrameTimer.realTime});
        // Acknowledged at once, so later builds can be taken against this snapshot.
        snapshots.OnSnapshotAck(kClient, s.snapshot);
        // The state as a chunk built during the battle carried it.
        if (midway == 0 && t >= 45.0) {
          // Holds a count and not an index: the chunk in question is number midway - 1, hence the
          // i + 1 in the reading loop.
          midway = chunks.size();
          server.CaptureNetState(kClient, serverMidway);
        }
      }
    }
    ASSERT_EQ(server.BattleStateId(), BATTLE_FINALIZED);
    // A last build after the end, so that the final state has left.
    g_FrameTimer.realTime += 1.0;
    g_FrameTimer.gameTime += 1.0;
    snapshots.SV_Update(g_FrameTimer.realTime, g_FrameTimer.gameTime, static_cast<f32>(kDt));
    // The same filter as in the loop, without an acknowledgement because no build follows.
    for (; seen < net.sent.size(); ++seen)
      if (net.sent[seen].snapshot != 0 && net.sent[seen].client == static_cast<i32>(kClient))
        chunks.push_back(Chunk{net.sent[seen].bytes, g_FrameTimer.realTime});
    server.CaptureNetState(kClient, serverFinal);
    EXPECT_TRUE(net.disconnects.empty());
  }
  // Zero would mean that no chunk left after 45 s and that the midway comparison never ran.
  ASSERT_NE(midway, 0u);
  // Not a record every frame: unchanged builds send nothing.
  ASSERT_GT(chunks.size(), 10u);
  EXPECT_LT(chunks.size(), static_cast<size_t>(120.0 / kDt));

  // The client of slot 1.
  Gameplay().localPlayerSlot = +[] { return static_cast<i32>(kClient); };
  Gameplay().dedicatedServer = +[] { return false; };
  FakeNetworkSystem clientNet(false);
  SnapshotManager reader;
  reader.SetNetwork(&clientNet);
  reader.CL_StartClient(kClient);
  GameplayRules_Kep client;
  client.MarkClientSide();
  client.gameplayType = MODE_ASSAULT;
  for (size_t i = 0; i < chunks.size(); ++i) {
    // The clock has to be set before the read, since times in the record are converted to the
    // client's clock as they arrive.
    g_FrameTimer.realTime = chunks[i].arrival;
    BitStream in(chunks[i].bytes.data(), static_cast<u32>(chunks[i].bytes.size()));
    // Takes the message id off the stream, as the manager's read starts behind it.
    ASSERT_EQ(in.ReadU8Value(), SnapshotManager::kSnapshotId);
    reader.CL_ReadSnapshot(in);
    // Stops at the first chunk that makes the client close its connection, so the failure names
    // its cause.
    ASSERT_TRUE(clientNet.closes.empty()) << "chunk " << i;
    if (i + 1 == midway) {
      RulesNetRecord got;
      client.CaptureNetState(kClient, got);
      EXPECT_TRUE(got == serverMidway) << "midway";
      EXPECT_EQ(client.m_playerStats[1].score, 25);
    }
  }
  RulesNetRecord clientFinal;
  client.CaptureNetState(kClient, clientFinal);
  // Covers the whole record; the two checks after it make sure that it is a finished battle with a
  // winner and not two equally empty states.
  EXPECT_TRUE(clientFinal == serverFinal);
  EXPECT_EQ(client.BattleStateId(), BATTLE_FINALIZED);
  EXPECT_EQ(client.winnerTeam, 1);
}

}  // namespace rulessnapshots_test
}  // namespace Game_Gameplay_Rules_RulesSnapshots_test
