// The network traffic at the end of the game-logic update: the client's control state at its rate,
// the server's running statistics of its clients, and the client's samples sent every half second.
#include "Game/App/NetworkTraffic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Network/NetworkSystem.h"
#include "../Network/FakeNetworkSystem.h"
#include "LevelTestSupport.h"

namespace Game_App_NetworkTraffic_test {
namespace {

class NetworkTraffic : public DataFolderTest {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    DataFolderTest::SetUp();
    Put("levels/maps/arena/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
  }
  void TearDown() override {
    Net_Snapshot_ClUpdateRate.SetInt(60);
    GameLogic::SetLevelActive(false);
    GameLogic::Shutdown();
    g_FrameTimer.realTime = 0.0;
    DataFolderTest::TearDown();
  }
  static void Start(i32 kind) {
    LevelLoadRequest request;
    request.mapPath = "levels/maps/arena";
    request.kind = kind;
    ASSERT_TRUE(GameLogic::LoadLevel(request));
    GameLogic::SetLevelActive(true);
  }
  // `count` updates `step` seconds of real time apart.
  static void Frames(u32 count, f64 step) {
    for (u32 i = 0; i < count; ++i) {
      g_FrameTimer.realTime += step;
      GameLogic::Update(static_cast<f32>(step));
    }
  }
  FakeNetworkSystem m_net{false};
};
}  // namespace

// More than 1/rate s must pass between two sends: at 60 a second and frames of 0.01 s every other
// frame sends, at 10 a second and frames of 1/128 s every 13th, and frames longer than the period
// send every time. A replay, a server, an inactive or unconnected network send nothing.
TEST_F(NetworkTraffic, TheClientSendsItsControlStateAtItsRate) {
  Start(LevelLoadRequest::KIND_CLIENT);
  const struct {
    i32 rate;
    u32 frames;
    f64 step;
    u32 sends;
  } table[] = {{60, 120, 0.01, 60}, {10, 130, 0.0078125, 10}, {60, 10, 0.1, 10}};
  for (const auto& t : table) {
    Net_Snapshot_ClUpdateRate.SetInt(t.rate);
    Frames(1, 1.0);  // a fresh start: more than a period since the last send
    m_net.controlSends = 0;
    Frames(t.frames, t.step);
    EXPECT_EQ(m_net.controlSends, t.sends) << "rate " << t.rate << " step " << t.step;
  }
  m_net.controlSends = 0;
  for (bool* off : {&m_net.active, &m_net.connected}) {
    *off = false;
    Frames(10, 0.1);
    *off = true;
  }
  m_net.server = true;
  Frames(10, 0.1);
  m_net.server = false;
  EXPECT_EQ(m_net.controlSends, 0u);

  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(m_net.pendingCleared, 1u) << "the reset drops the network's pending objects";
  Start(LevelLoadRequest::KIND_REPLAY);
  Frames(10, 0.1);
  EXPECT_EQ(m_net.controlSends, 0u) << "a replay";
}

// A server adds each connected client's ping and further values to their running statistics.
TEST_F(NetworkTraffic, TheServerKeepsRunningStatisticsOfItsClients) {
  Start(LevelLoadRequest::KIND_HOST);
  m_net.server = true;
  m_net.clients[3] = true;
  const f32 pings[] = {40, 60, 50, 90};
  for (f32 p : pings) {
    m_net.pings[3] = p;
    Frames(1, 0.02);
  }
  const RunningStats& ping = GameLogic::ClientStats(3, 0);
  EXPECT_EQ(ping.count, 4u);
  EXPECT_DOUBLE_EQ(ping.mean, 60.0);
  EXPECT_DOUBLE_EQ(ping.Variance(), (400.0 + 0.0 + 100.0 + 900.0) / 4.0);
  EXPECT_EQ(ping.minimum, 40.0f);
  EXPECT_EQ(ping.maximum, 90.0f);
  EXPECT_EQ(ping.last, 90.0f);
  EXPECT_EQ(ping.largestRise, 40.0f);
  EXPECT_EQ(GameLogic::ClientStats(3, 2).count, 4u);
  EXPECT_FLOAT_EQ(static_cast<f32>(GameLogic::ClientStats(3, 2).mean), 1.6f) << "the second further value";
  EXPECT_EQ(GameLogic::ClientStats(4, 0).count, 0u) << "no client in that slot";
  EXPECT_TRUE(m_net.sampleSends.empty()) << "a server collects no samples";
}

// A client takes one sample a frame after the first 9 active frames; an inactive source starts the 9
// again. What was collected goes to the server every half second (frames of 1/64 s: the 33rd frame).
TEST_F(NetworkTraffic, TheClientSendsItsSamplesEveryHalfSecond) {
  Start(LevelLoadRequest::KIND_CLIENT);
  constexpr f64 kStep = 1.0 / 64.0;
  m_net.sample = 7.0f;
  Frames(20, kStep);
  EXPECT_EQ(GameLogic::PendingClientSamples(), 11u);
  m_net.sampling = false;
  Frames(5, kStep);
  m_net.sampling = true;
  Frames(7, kStep);  // warming up again
  EXPECT_EQ(GameLogic::PendingClientSamples(), 11u);
  EXPECT_TRUE(m_net.sampleSends.empty());
  Frames(1, kStep);
  ASSERT_EQ(m_net.sampleSends.size(), 1u);
  EXPECT_EQ(m_net.sampleSends[0], std::vector<f32>(11, 7.0f));
  EXPECT_EQ(GameLogic::PendingClientSamples(), 0u);
  Frames(2, kStep);
  EXPECT_EQ(GameLogic::PendingClientSamples(), 1u) << "the ninth frame of the new warm-up, then a sample";
}
}  // namespace Game_App_NetworkTraffic_test
