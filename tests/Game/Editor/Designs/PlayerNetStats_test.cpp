// The server's record of its clients' performance reports: what the two named calls add, what a
// hostile client's report cannot do, and the reports of a real client over loopback (the loading time
// it hears of before its ready message, the frame times it collects while playing).
#include "Game/Editor/Designs/PlayerNetStats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Network/BattleNetworkSystem.h"
#include "Game/Network/GameMessages.h"

namespace Game_Editor_Designs_PlayerNetStats_test {
namespace {

void Report(BitStream& m, const char* name) {
  m.WriteU8(NamedCallSend::kMessageId);
  m.WriteUInt32(GameRpcManager::RpcHash(StringView(name)));
}
bool Deliver(BitStream& m, i32 slot) {
  m.readOffset = 8;
  return GameRpcManager::ServerReceive(m, slot);
}

class PlayerNetStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameRpcManager::BuildIndexes();
    PlayerNetStats::ResetAll();
  }
  void TearDown() override { PlayerNetStats::ResetAll(); }
};

TEST_F(PlayerNetStatsTest, FrameTimesFillTheRunningValuesAndTheMillisecondHistogram) {
  BitStream m;
  Report(m, "ReportFrameStats");
  const f32 times[] = {0.0166f, 0.0334f, 0.0169f, 0.002f, 0.0334f};
  m.WriteVarUInt32(5);
  for (f32 t : times) m.WriteFloat(t);
  ASSERT_TRUE(Deliver(m, 4));
  const FrameTimeStats& f = PlayerNetStats::FrameTimes(4);
  EXPECT_EQ(f.count, 5);
  EXPECT_EQ(f.min, 0.002f);
  EXPECT_EQ(f.max, 0.0334f);
  EXPECT_NEAR(f.mean, (0.0166f + 0.0334f + 0.0169f + 0.002f + 0.0334f) / 5.0f, 1e-6f);
  const struct {
    u32 key, count;
  } bins[] = {{2, 1}, {16, 2}, {33, 2}};  // truncated milliseconds, sorted
  ASSERT_EQ(f.bins.Size(), 3u);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(f.bins[i].key, bins[i].key) << i;
    EXPECT_EQ(f.bins[i].count, bins[i].count) << i;
  }
  EXPECT_EQ(f.sumMs, 16u + 33u + 16u + 2u + 33u);
  EXPECT_EQ(PlayerNetStats::FrameTimes(5).count, 0) << "another slot is untouched";

  BitStream l;
  Report(l, "ReportLoadingTime");
  l.WriteFloat(12.5f);
  ASSERT_TRUE(Deliver(l, 4));
  EXPECT_EQ(PlayerNetStats::LoadingTime(4), 12.5f);

  // The client leaves: its slot starts again, with the histogram's room given back.
  PlayerNetStats::ResetSlot(4);
  EXPECT_EQ(f.count, 0);
  EXPECT_EQ(f.min, FLT_MAX);
  EXPECT_EQ(f.sumMs, 0u);
  EXPECT_EQ(f.bins.Capacity(), 0u);
  EXPECT_EQ(PlayerNetStats::LoadingTime(4), 0.0f);
}

// A client's frame times spread into new millisecond bins all battle long: after its first report the
// bins below a second take no heap block, in order; a longer frame still gets its bin.
TEST_F(PlayerNetStatsTest, NewBinsBelowASecondTakeNoHeapBlockAfterTheFirstReport) {
  const f32 first = 0.016f;
  PlayerNetStats::OnReportFrameStats(3, &first, 1);
  std::vector<f32> spread;
  for (u32 ms = PlayerNetStats::kBinRoomMs; ms-- > 0;) spread.push_back((f32(ms) + 0.5f) * 0.001f);
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  PlayerNetStats::OnReportFrameStats(3, spread.data(), u32(spread.size()));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  const FrameTimeStats& f = PlayerNetStats::FrameTimes(3);
  ASSERT_EQ(f.bins.Size(), PlayerNetStats::kBinRoomMs);
  for (u32 i = 0; i < f.bins.Size(); ++i) {
    EXPECT_EQ(f.bins[i].key, i);
    EXPECT_EQ(f.bins[i].count, i == 16 ? 2u : 1u) << i;
  }
  const f32 hitch = 2.5f;
  PlayerNetStats::OnReportFrameStats(3, &hitch, 1);
  ASSERT_EQ(f.bins.Size(), PlayerNetStats::kBinRoomMs + 1);
  EXPECT_EQ(f.bins[PlayerNetStats::kBinRoomMs].key, 2500u);
  EXPECT_EQ(f.count, i32(PlayerNetStats::kBinRoomMs) + 2);
}

// What a client sends is not trusted: a count its bits cannot hold refuses the report; times that are
// no frame times are dropped and the rest kept.
TEST_F(PlayerNetStatsTest, AHostileReportAddsNothingItCannotBackWithValues) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
  const struct Case {
    const char* why;
    u32 declared;
    std::vector<f32> values;
    i32 count;  // what the slot holds afterwards
  } cases[] = {
      {"a count past the message", 1000000, {0.016f, 0.016f}, 0},
      {"the largest count", 0xFFFFFFFFu, {}, 0},
      {"not a time", 4, {nan, inf, -0.01f, 0.02f}, 1},
      {"an hour is no frame", 2, {3600.0f, 0.5f}, 1},
  };
  for (const Case& c : cases) {
    PlayerNetStats::ResetAll();
    BitStream m;
  Report(m, "ReportFrameStats");
    m.WriteVarUInt32(c.declared);
    for (f32 v : c.values) m.WriteFloat(v);
    Deliver(m, 2);
    const FrameTimeStats& f = PlayerNetStats::FrameTimes(2);
    EXPECT_EQ(f.count, c.count) << c.why;
    EXPECT_EQ(f.bins.Size(), u32(c.count)) << c.why;
    EXPECT_TRUE(std::isfinite(f.mean)) << c.why;
  }
  const f32 loading[] = {nan, -1.0f, 1.0e9f};
  for (f32 v : loading) {
    BitStream l;
  Report(l, "ReportLoadingTime");
    l.WriteFloat(v);
    Deliver(l, 2);
    EXPECT_EQ(PlayerNetStats::LoadingTime(2), 0.0f) << v;
  }
  BitStream shortReport;
  Report(shortReport, "ReportLoadingTime");  // no value at all
  Deliver(shortReport, 2);
  EXPECT_EQ(PlayerNetStats::LoadingTime(2), 0.0f);
}

// ---- a client over loopback ----

struct End : NetworkGameLink {
  BattleNetworkSystem net;
  bool ready = false;
  End() { net.SetGameLink(this); }
  u32 LevelSerial() const override { return 7; }
  const char* BuildText() const override { return "2.36.10.344899"; }
  u64 GameDataHash() const override { return 0x1122334455667788ull; }
  void WriteLevel(BitStream& s) override { s.WriteCString("levels/arena", 12); }
  bool IsPlayerSlotFree(u32) const override { return true; }
  void OnClientReady(u32, const ClientReadyInfo&, bool) override { ready = true; }
  void OnClientRemoved(u32, u32) override {}
  void OnServerMessage(u32 c, BitStream& s) override { GameMessages::SV_OnMsg(c, s); }
  void OnAssignedNumber(u32) override {}
  bool LoadLevel(BitStream&, u32) override { return true; }
  void OnClientMessage(BitStream& s) override { GameMessages::CL_OnMsg(s); }
  void OnClosed(bool, u32) override {}
};

class PerformanceReports : public PlayerNetStatsTest {
 protected:
  void SetUp() override {
    PlayerNetStatsTest::SetUp();
    CVarRegistry::Init();
    CVar::Find("net_autoGamePort")->SetString("1");
    CVar::Find("net_gamePort")->SetString("36600");
    CVar::Find("sv_maxClients")->SetString("32");
  }
  void TearDown() override {
    client.net.Disconnect();
    server.net.Disconnect();
    CVar::Find("net_autoGamePort")->SetString("0");
    PlayerNetStatsTest::TearDown();
  }
  bool Pump(const std::function<bool()>& done, f32 dt = 0.016f) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      server.net.Step(dt);
      client.net.Step(dt);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  End server, client;
};

TEST_F(PerformanceReports, AClientsLoadingTimeAndFrameTimesReachItsSlot) {
  ASSERT_TRUE(server.net.OpenServer(LAN_LOCATOR, nullptr));
  const u8 token[32] = {};
  ASSERT_TRUE(client.net.CL_Connect("127.0.0.1", server.net.ServerPort(), LAN_LOCATOR, token, 0, false));
  ASSERT_TRUE(Pump([&] { return client.net.Session(0).state == SessionState::LEVEL_LOADING; }));
  // The level road reports the load before the ready message: nothing may go yet, nor be lost.
  EXPECT_FALSE(client.net.ClientSampleActive()) << "no frame times while the level loads";
  client.net.ReportLoadingTime(3.25f);
  client.net.CL_SendReady();
  ASSERT_TRUE(Pump([&] { return PlayerNetStats::LoadingTime(1) == 3.25f; }));
  EXPECT_TRUE(server.ready);

  // While playing, one sample a frame: the frame's step.
  EXPECT_TRUE(client.net.ClientSampleActive());
  client.net.Step(0.025f);
  EXPECT_EQ(client.net.ClientSample(), 0.025f);
  Vector<f32> samples;
  for (f32 t : {0.016f, 0.025f, 0.016f}) samples.PushBack(t);
  client.net.SendClientSamples(samples);
  ASSERT_TRUE(Pump([&] { return PlayerNetStats::FrameTimes(1).count == 3; }));
  const FrameTimeStats& f = PlayerNetStats::FrameTimes(1);
  ASSERT_EQ(f.bins.Size(), 2u);
  EXPECT_EQ(f.bins[0].key, 16u);
  EXPECT_EQ(f.bins[0].count, 2u);
  EXPECT_EQ(f.bins[1].key, 25u);
  EXPECT_EQ(f.max, 0.025f);
  // Sent once: later steps do not report the load again.
  PlayerNetStats::OnReportLoadingTime(1, 0.0f);
  for (u32 i = 0; i < 50; ++i) {
    server.net.Step(0.016f);
    client.net.Step(0.016f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(PlayerNetStats::LoadingTime(1), 0.0f);
}

}  // namespace
}  // namespace Game_Editor_Designs_PlayerNetStats_test
