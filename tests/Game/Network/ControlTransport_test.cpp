// The control-state transport between a client and a server transport in one process: numbering and
// bases, the idle client that sends nothing, acknowledgements, hostile bases and payloads, the
// gamepad notice and the tick stream.
#include "Game/Network/ControlTransport.h"

#include "Game/Network/RefusalLog.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Network/BattleNetworkSystem.h"
#include "FakeNetworkSystem.h"
#include "Game/Network/SessionMessages.h"
#include "LogLines.h"

namespace Game_Network_ControlTransport_test {
namespace {

// A payload of two bytes; the server copies them per slot.
struct Payload {
  u8 a = 0, b = 0;
  bool pad = false;
  u8 got[32][2] = {};
  u32 resets = 0;
  std::vector<std::pair<u32, u32>> ticks;
};
Payload* g_p = nullptr;

ControlTransport::Payload Hooks() {
  ControlTransport::Payload h;
  h.write = [](BitStreamDelta& d) {
    d.WriteU8(g_p->a);
    d.WriteU8(g_p->b);
  };
  h.read = [](u32 slot, BitStreamDelta& d) {
    g_p->got[slot][0] = d.ReadU8();
    g_p->got[slot][1] = d.ReadU8();
  };
  h.reset = [](u32) { ++g_p->resets; };
  h.gamepadInUse = [] { return g_p->pad; };
  h.tick = [](u32, u32 n, u32 v) { g_p->ticks.push_back({n, v}); };
  return h;
}

struct Transport : ::testing::Test {
  void SetUp() override {
    RefusalLog::Reset();
    g_p = &p;
    client.SetPayload(Hooks());
    server.SetPayload(Hooks());
    serverNet.clients[3] = true;
  }
  void TearDown() override { g_p = nullptr; }

  // The client's last message to the server, read on the server as client 3; returns the server's
  // reply (empty when none).
  std::vector<FakeNetworkSystem::Sent> Deliver(size_t index) {
    const FakeNetworkSystem::Sent& m = clientNet.sent.at(index);
    BitStream s(m.bytes.data(), u32(m.bytes.size()));
    s.bitsUsed = m.bits;
    const u8 id = s.ReadU8Value();
    const size_t before = serverNet.sent.size();
    if (id == ControlTransport::kControlId) server.SV_ReadClientControl(serverNet, 3, s, 1.0);
    if (id == ControlTransport::kTickId) server.SV_ReadClientTick(serverNet, 3, s, 1.0, 100);
    return std::vector<FakeNetworkSystem::Sent>(serverNet.sent.begin() + long(before), serverNet.sent.end());
  }
  // The server's acknowledgement back to the client.
  void Ack(const FakeNetworkSystem::Sent& m) {
    BitStream s(m.bytes.data(), u32(m.bytes.size()));
    s.bitsUsed = m.bits;
    const u8 id = s.ReadU8Value();
    client.CL_OnControlsAck(clientNet, s, id == ControlTransport::kControlsAckId ? 0 : 1);
  }
  static std::pair<u32, u32> BaseAndOffset(const FakeNetworkSystem::Sent& m) {
    BitStream s(m.bytes.data(), u32(m.bytes.size()));
    s.bitsUsed = m.bits;
    s.ReadU8Value();
    const u32 base = s.ReadVarUInt32();
    return {base, s.ReadVarUInt32()};
  }

  Payload p;
  FakeNetworkSystem serverNet{true};
  FakeNetworkSystem clientNet{false};
  ControlTransport client, server;
};

TEST_F(Transport, TheFirstStateIsWholeLaterOnesAreDeltasAndAnIdleClientSendsNothing) {
  p.a = 7;
  p.b = 9;
  ASSERT_TRUE(client.CL_SendControl(clientNet, 0.0));
  EXPECT_EQ(BaseAndOffset(clientNet.sent[0]), (std::pair<u32, u32>{0, 1}));
  auto reply = Deliver(0);
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].bytes[0], ControlTransport::kControlsAckId);
  EXPECT_EQ(p.got[3][0], 7);
  EXPECT_EQ(p.got[3][1], 9);
  // Unacknowledged: the next state is still whole (base 0), number 2.
  p.a = 8;
  ASSERT_TRUE(client.CL_SendControl(clientNet, 0.1));
  EXPECT_EQ(BaseAndOffset(clientNet.sent[1]), (std::pair<u32, u32>{0, 2}));
  Deliver(1);
  // The acknowledgement of 1 makes it the base; a state equal to state 2 ... differs from 1, so it goes.
  Ack(reply[0]);
  EXPECT_EQ(client.AckedNumber(0, 0), 1u);
  EXPECT_EQ(client.StateCount(0, 0), 2u);
  ASSERT_TRUE(client.CL_SendControl(clientNet, 0.2));
  EXPECT_EQ(BaseAndOffset(clientNet.sent[2]), (std::pair<u32, u32>{1, 2}));
  // The delta message is shorter than the whole one and reads back the same values.
  EXPECT_LT(clientNet.sent[2].bits, clientNet.sent[0].bits);
  reply = Deliver(2);
  EXPECT_EQ(p.got[3][0], 8);
  Ack(reply.at(0));
  EXPECT_EQ(client.AckedNumber(0, 0), 3u);
  // Nothing changed against the acknowledged state 3: nothing leaves.
  const size_t sent = clientNet.sent.size();
  const i32 counted = NetworkStats::Counter("Msg|Control").load();
  EXPECT_FALSE(client.CL_SendControl(clientNet, 0.3));
  EXPECT_EQ(clientNet.sent.size(), sent);
  EXPECT_EQ(NetworkStats::Counter("Msg|Control").load(), counted);
  EXPECT_EQ(client.StateCount(0, 0), 1u);
  // A state that leaves is counted with its message's bits.
  p.a = 1;
  ASSERT_TRUE(client.CL_SendControl(clientNet, 0.4));
  EXPECT_EQ(NetworkStats::Counter("Msg|Control").load(), counted + i32(clientNet.sent.back().bits));
}

TEST_F(Transport, HostileBasesNumbersAndPayloadsAreRefused) {
  p.a = 1;
  client.CL_SendControl(clientNet, 0.0);
  auto r1 = Deliver(0);
  Ack(r1[0]);
  p.a = 2;
  client.CL_SendControl(clientNet, 0.1);  // 2 against 1
  auto r2 = Deliver(1);
  Ack(r2[0]);
  p.a = 3;
  client.CL_SendControl(clientNet, 0.2);  // 3 against 2
  Deliver(2);
  EXPECT_EQ(server.AckedNumber(3, 0), 2u);
  // A reordered message with base 1 (older than the acknowledged 2) is refused without an answer.
  LineRecorder stale("that are lesser then already acknowledged state");
  EXPECT_TRUE(Deliver(1).empty());
  EXPECT_EQ(stale.lines.size(), 1u);
  struct Case {
    u32 base, offset;
    const char* marker;
  } cases[] = {
      {77, 80, "Has not baseState 77"},  // a base the server never had
      {3, 0, "refused"},                 // a number equal to its base
      {0, 0, "refused"},                 // number 0
      {2, ControlTransport::kMaxStates, "refused"},  // further ahead of its base than a history reaches
      {2, 1u << 30, "refused"},
  };
  for (const Case& k : cases) {
    RefusalLog::Reset();  // the first refusal of a client's second is logged: each case's own
    LineRecorder line(k.marker);
    BitStream m;
    m.WriteVarUInt32(k.base);
    m.WriteVarUInt32(k.offset);
    m.WriteBool(false);
    const size_t before = serverNet.sent.size();
    server.SV_ReadClientControl(serverNet, 3, m, 1.0);
    EXPECT_EQ(serverNet.sent.size(), before) << k.marker;
    EXPECT_EQ(line.lines.size(), 1u) << k.marker;
  }
  // A payload cut short: acknowledged, the sender's records reset and the sender disconnected.
  LineRecorder broken("has read error in BitStreamDelta");
  BitStream cut;
  cut.WriteVarUInt32(0);
  cut.WriteVarUInt32(50);
  cut.WriteBool(true);
  cut.WriteUIntBits(1, 3);
  server.SV_ReadClientControl(serverNet, 3, cut, 1.0);
  EXPECT_EQ(broken.lines.size(), 1u);
  EXPECT_EQ(p.resets, 1u);
  ASSERT_EQ(serverNet.disconnects.size(), 1u);
  EXPECT_EQ(serverNet.disconnects[0], (std::pair<u32, u32>{3, u32(NETWORK_FAIL)}));
  EXPECT_FALSE(server.UsesGamepad(3));
  // A client number of 32 or more reads nothing.
  BitStream far;
  far.WriteVarUInt32(0);
  far.WriteVarUInt32(1);
  server.SV_ReadClientControl(serverNet, 40, far, 1.0);
  EXPECT_EQ(far.readOffset, 0u);
}

TEST_F(Transport, AnAcknowledgementTheClientCannotPlaceEndsItsGame) {
  client.CL_SendControl(clientNet, 0.0);
  p.a = 5;
  client.CL_SendControl(clientNet, 0.1);
  struct Case {
    u32 number;
    bool closes;
  } cases[] = {{2, false}, {2, false}, {1, true}, {9, true}};
  for (const Case& k : cases) {
    clientNet.closes.clear();
    BitStream m;
    m.WriteVarUInt32(k.number);
    client.CL_OnControlsAck(clientNet, m, 0);
    EXPECT_EQ(!clientNet.closes.empty(), k.closes) << k.number;
  }
  EXPECT_EQ(client.AckedNumber(0, 0), 2u);
}

TEST_F(Transport, SwitchingToTheGamepadIsToldToTheOtherClientsOncePerChange) {
  const auto notices = [&] {
    u32 n = 0;
    for (const auto& m : serverNet.sent) n += m.bytes[0] == ControlTransport::kGamepadInUseId ? 1 : 0;
    return n;
  };
  client.CL_SendControl(clientNet, 0.0);
  Ack(Deliver(0).at(0));
  EXPECT_EQ(notices(), 0u);
  p.pad = true;  // only the gamepad bit changes: the state still goes
  ASSERT_TRUE(client.CL_SendControl(clientNet, 0.1));
  Ack(Deliver(1).at(0));
  EXPECT_EQ(notices(), 1u);
  EXPECT_TRUE(server.UsesGamepad(3));
  const FakeNetworkSystem::Sent* notice = nullptr;
  for (const auto& m : serverNet.sent)
    if (m.bytes[0] == ControlTransport::kGamepadInUseId) notice = &m;
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->excepted, 3u);
  EXPECT_EQ(notice->bytes[1], 3u);
  EXPECT_EQ(notice->reliability, u32(kNetReliableOrdered));
  p.a = 4;  // a change with the pad still in use: no second notice
  client.CL_SendControl(clientNet, 0.2);
  Deliver(2);
  EXPECT_EQ(notices(), 1u);
}

TEST_F(Transport, TickValuesAreNumberedAndAcknowledged) {
  ASSERT_TRUE(client.CL_SendTick(clientNet, 1234, 0.0));
  auto r = Deliver(0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bytes[0], ControlTransport::kTickAckId);
  Ack(r[0]);
  EXPECT_EQ(client.AckedNumber(0, 1), 1u);
  client.CL_SendTick(clientNet, 99, 0.1);
  Deliver(1);
  EXPECT_EQ(p.ticks, (std::vector<std::pair<u32, u32>>{{1, 1234}, {2, 99}}));
  // The sender's estimator takes (number, value) at the server's tick 100: the first tick is applied
  // one tick ahead (101), the next one after it inside the buffer (102), and the value is the tick
  // the view lag is counted to (2 in the buffer, 99 acknowledged: 3).
  const TickDelayEstimator& e = server.Estimator(3);
  EXPECT_EQ(e.Delta(), 100);
  EXPECT_EQ(e.AppliedTick(), 102);
  EXPECT_EQ(e.ViewLag(), 3);
  EXPECT_EQ(e.HistoryCount(), 2u);
  EXPECT_EQ(server.Estimator(4).HistoryCount(), 0u);
}

// The client's acknowledgements are lost for a while: it keeps its old base; when one gets through,
// the server reports how many states in a row it never saw used as a base, with the player's name,
// from a gap of 32 on.
TEST_F(Transport, ARunOfLostAcknowledgementsIsReportedWithThePlayersName) {
  ControlTransport::Payload h = Hooks();
  h.clientName = [](u32 slot) { return slot == 3 ? "Tirra" : "?"; };
  const struct {
    u32 lost;  // states sent while no acknowledgement came back
    bool reported;
  } cases[] = {{32, false}, {33, true}, {40, true}};
  for (const auto& c : cases) {
    ControlTransport freshClient, freshServer;
    freshClient.SetPayload(Hooks());
    freshServer.SetPayload(h);
    FakeNetworkSystem toServer{false}, toClient{true};
    toClient.clients[3] = true;
    auto deliver = [&](size_t i) {
      const FakeNetworkSystem::Sent& m = toServer.sent.at(i);
      BitStream s(m.bytes.data(), u32(m.bytes.size()));
      s.bitsUsed = m.bits;
      s.ReadU8Value();
      freshServer.SV_ReadClientControl(toClient, 3, s, 1.0);
    };
    auto ack = [&](size_t i) {
      const FakeNetworkSystem::Sent& m = toClient.sent.at(i);
      BitStream s(m.bytes.data(), u32(m.bytes.size()));
      s.bitsUsed = m.bits;
      s.ReadU8Value();
      freshClient.CL_OnControlsAck(toServer, s, 0);
    };
    p.a = 0;
    ASSERT_TRUE(freshClient.CL_SendControl(toServer, 0.0));
    deliver(0);
    ack(0);  // state 1 is the base
    for (u32 i = 0; i < c.lost; ++i) {
      p.a = u8(i + 1);
      ASSERT_TRUE(freshClient.CL_SendControl(toServer, 0.01 * (i + 1)));
      deliver(toServer.sent.size() - 1);  // acknowledged on the server, the answer lost
    }
    ack(toClient.sent.size() - 1);  // the last one gets through: state lost + 1 is the base
    ASSERT_EQ(freshClient.AckedNumber(0, 0), c.lost + 1);
    LineRecorder log("not receive");
    p.a = 200;
    ASSERT_TRUE(freshClient.CL_SendControl(toServer, 1.0));
    deliver(toServer.sent.size() - 1);
    EXPECT_EQ(p.got[3][0], 200) << c.lost << ": the state is read all the same";
    if (c.reported) {
      ASSERT_EQ(log.lines.size(), 1u) << c.lost;
      EXPECT_EQ(log.lines[0].first, u32(LOG_WARNING));
      EXPECT_EQ(log.lines[0].second, "server: not receive " + std::to_string(c.lost - 1) +
                                         " control state in a row from clientNum 3 (Tirra)");
    } else {
      EXPECT_TRUE(log.lines.empty()) << c.lost;
    }
  }
}

// Ten times the states a client sends: what passes twice the most in a second is refused unread and
// unanswered, with one line for the second; the next second takes states again.
TEST_F(Transport, StatesBeyondTheRateAreRefusedForTheRestOfTheSecond) {
  LineRecorder rate("a second refused");
  u32 answered = 0;
  const auto send = [&](f64 now) {
    p.a = u8(p.a + 1);
    ASSERT_TRUE(client.CL_SendControl(clientNet, now));
    const FakeNetworkSystem::Sent& m = clientNet.sent.back();
    BitStream s(m.bytes.data(), u32(m.bytes.size()));
    s.bitsUsed = m.bits;
    s.ReadU8Value();
    const size_t before = serverNet.sent.size();
    server.SV_ReadClientControl(serverNet, 3, s, now);
    EXPECT_EQ(s.readOffset, s.bitsUsed) << "the message is consumed whole";
    answered += serverNet.sent.size() > before ? 1u : 0u;
  };
  for (u32 i = 0; i < 10 * 60; ++i) send(5.0 + 0.99 * i / 600.0);
  EXPECT_EQ(answered, ControlTransport::kMaxStatesPerSecond);
  EXPECT_EQ(rate.lines.size(), 1u) << "the rest of the second is counted, not logged";
  EXPECT_EQ(server.RefusedCount(), 600u - ControlTransport::kMaxStatesPerSecond);
  answered = 0;
  send(6.0);
  EXPECT_EQ(answered, 1u) << "a new second";
  EXPECT_EQ(p.got[3][0], p.a) << "and its state is read";
}

TEST_F(Transport, AClientThatIsNeverAcknowledgedKeepsABoundedHistory) {
  for (u32 i = 0; i < 3 * ControlTransport::kMaxStates; ++i) {
    p.a = u8(i);
    client.CL_SendControl(clientNet, 0.01 * i);
  }
  EXPECT_EQ(client.StateCount(0, 0), ControlTransport::kMaxStates);
  EXPECT_EQ(client.NewestNumber(0, 0), 3 * ControlTransport::kMaxStates);
}

}  // namespace
}  // namespace Game_Network_ControlTransport_test
