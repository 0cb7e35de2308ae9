// Two reliability layers joined by a captured link: every datagram a layer sends is caught by the
// socket's send hook, checked byte for byte where the wire format matters, and handed to the other
// layer (or dropped, reordered, duplicated) by the test.
#include "Net/RelNet/Reliability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "DatagramWriter.h"
#include "Net/RelNet/MessageIds.h"
#include "Net/RelNet/Socket.h"

namespace Net_RelNet_Reliability_test {
namespace {
using namespace RelNet;
using RelNetTest::AckDatagram;
using RelNetTest::Bytes;
using RelNetTest::DataDatagram;
using RelNetTest::NakDatagram;
using RelNetTest::WireMessage;
std::deque<Bytes> g_wire[2];

int Capture(RelNetSocket2* s, const SocketSendParameters& p) {
  g_wire[s->userSocketIndex].emplace_back(p.data, p.data + p.length);
  return p.length;
}

struct Notices : PeerPlugin {
  std::vector<std::string> texts;
  bool WantsLinkEvents() override { return true; }
  void LinkNotice(const char* text, u32, const SystemAddress&, bool) override { texts.emplace_back(text); }
};

struct Link : ::testing::Test {
  ReliabilityLayer a, b;
  RelNetSocket2 sa, sb;
  SystemAddress addrA, addrB;
  DS_List<PeerPlugin*> plugins;
  Notices notices;
  BitStream scratch{kMaxDatagramBytes + kSecurityOverheadBytes};
  u64 now = 0;

  void SetUp() override {
    g_wire[0].clear();
    g_wire[1].clear();
    sa.userSocketIndex = 0;
    sb.userSocketIndex = 1;
    sa.sendOverride = &Capture;
    sb.sendOverride = &Capture;
    addrA.SetIPv4HostOrder(0x7F000001);
    addrA.SetPortHostOrder(1000);
    addrB.SetIPv4HostOrder(0x7F000001);
    addrB.SetPortHostOrder(2000);
    a.Reset(true, 1350, false);
    b.Reset(true, 1350, false);
    plugins.Push(&notices);
    now = NowMicroseconds();
  }
  void TearDown() override {
    g_wire[0].clear();
    g_wire[1].clear();
  }

  void UpdateA() { a.Update(&sa, addrB, now, 0, plugins, scratch); }
  void UpdateB() { b.Update(&sb, addrA, now, 0, plugins, scratch); }
  bool ToB(Bytes d) {
    return b.HandleDatagram(d.data(), static_cast<u32>(d.size()), addrA, plugins, &sb, now, scratch);
  }
  bool ToA(Bytes d) {
    return a.HandleDatagram(d.data(), static_cast<u32>(d.size()), addrB, plugins, &sa, now, scratch);
  }
  // Moves everything on the wire to the other side.
  void Deliver() {
    while (!g_wire[0].empty() || !g_wire[1].empty()) {
      while (!g_wire[0].empty()) {
        Bytes d = g_wire[0].front();
        g_wire[0].pop_front();
        ToB(d);
      }
      while (!g_wire[1].empty()) {
        Bytes d = g_wire[1].front();
        g_wire[1].pop_front();
        ToA(d);
      }
    }
  }
  void Step(u64 us = 1000) {
    now += us;
    UpdateA();
    UpdateB();
    Deliver();
  }
  std::vector<Bytes> Received(ReliabilityLayer& l) {
    std::vector<Bytes> out;
    for (;;) {
      u8* data;
      u32 bits = l.Receive(&data);
      if (!bits) break;
      out.emplace_back(data, data + (bits + 7) / 8);
      REL_FREE(data);
    }
    return out;
  }
  // Acknowledges every datagram a has sent so far, without delivering them.
  void AckAllOfA() {
    u32 n = a.NextDatagramNumber();
    if (n == 0) return;
    ToA(AckDatagram({{0, n - 1}}));
  }
  static Bytes Payload(u32 n, u8 seed) {
    Bytes p(n);
    for (u32 i = 0; i < n; ++i) p[i] = static_cast<u8>(seed + i * 7);
    return p;
  }
  void SendA(const Bytes& p, DeliveryMode mode, u8 channel = 0, SendPriority pri = SendPriority::High,
             u32 receipt = 0) {
    a.Send(const_cast<u8*>(p.data()), static_cast<u32>(p.size()) * 8, pri, mode, channel, true, now, receipt);
  }
};

// A connection's steady traffic takes no heap block once its first second has passed (the meters keep
// a second of samples): the datagram history, which fills to its length over the first hundreds of
// datagrams, has its room from the start.
TEST_F(Link, SteadyTrafficTakesNoHeapBlockPastTheFirstDatagrams) {
  const Bytes small = Payload(60, 3), large = Payload(900, 5);
  auto exchange = [&](u32 steps) {
    for (u32 i = 0; i < steps; ++i) {
      SendA(small, DeliveryMode::UnreliableSequenced, 1);
      SendA(large, DeliveryMode::ReliableOrdered);
      Step(5000);
      EXPECT_EQ(Received(b).size(), 2u);
    }
  };
  exchange(300);  // 1.5 s
  const u64 before = HeapCalls();
  exchange(2 * kHistoryLength);
  EXPECT_EQ(HeapCalls(), before);
}

// The meters keep a second of samples, one per update time: a link that starts slow and then gets
// busier (a lossy link's resends, a burst of play) holds more samples a second than it started with.
// The room a connection keeps from its opening serves that without a heap block.
TEST_F(Link, ABusierSecondThanTheFirstTakesNoHeapBlockForTheMeters) {
  a.KeepRoomForBursts();
  b.KeepRoomForBursts();
  const Bytes small = Payload(60, 3), large = Payload(900, 5);
  auto exchange = [&](u32 steps, u64 stepUs) {
    for (u32 i = 0; i < steps; ++i) {
      SendA(small, DeliveryMode::UnreliableSequenced, 1);
      SendA(large, DeliveryMode::ReliableOrdered);
      Step(stepUs);
      EXPECT_EQ(Received(b).size(), 2u);
    }
  };
  exchange(50, 40000);  // 2 s at 25 updates a second
  const u64 before = HeapCalls();
  exchange(250, 8000);  // 2 s at 125
  EXPECT_EQ(HeapCalls(), before);
}

TEST_F(Link, DataAndAcknowledgementDatagramsAreByteExact) {
  Bytes msg = {0x86, 0x11, 0x22};
  SendA(msg, DeliveryMode::ReliableOrdered, 5);
  now += 1000;
  UpdateA();
  ASSERT_EQ(g_wire[0].size(), 1u);
  DatagramHeader slowStart;
  slowStart.needsRate = true;
  EXPECT_EQ(g_wire[0].front(), DataDatagram(0, {{DeliveryMode::ReliableOrdered, msg, 0, 0, 5}}, slowStart));

  Bytes unrel = {0x90};
  SendA(unrel, DeliveryMode::UnreliableSequenced, 2);
  Bytes rel = {0x91, 0x92};
  SendA(rel, DeliveryMode::Reliable);
  now += 1000;
  UpdateA();
  ASSERT_EQ(g_wire[0].size(), 2u);
  // datagram 1: sequenced (seq 0, order 0, channel 2) then reliable message 1
  WireMessage sequenced{DeliveryMode::UnreliableSequenced, unrel, 0, 0, 2, 0};
  WireMessage reliable{DeliveryMode::Reliable, rel, 1};
  EXPECT_EQ(g_wire[0].back(), DataDatagram(1, {sequenced, reliable}, slowStart));

  ToB(g_wire[0][0]);
  ToB(g_wire[0][1]);
  g_wire[0].clear();
  UpdateB();  // nothing measured yet: acknowledgements go out at once
  ASSERT_EQ(g_wire[1].size(), 1u);
  EXPECT_EQ(g_wire[1].front(), AckDatagram({{0, 1}}));
  auto got = Received(b);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], msg);
  EXPECT_EQ(got[1], unrel);
  EXPECT_EQ(got[2], rel);
  ToA(g_wire[1].front());
  EXPECT_EQ(a.ResendCount(), 0u);
  EXPECT_GE(a.SmoothedRttUs(), 0.0);
}

// The one place that pins the bytes: the writers lay the header, the messages and the range lists
// out as docs/relnet-datagram-format.md says, and the reader takes what the writers make (including
// the ack rate that this sender never sets but a peer may). Every other fixture is built with them.
TEST_F(Link, WritersLayDatagramsOutAsDocumented) {
  auto header = [](bool ack, bool nak, bool pair, bool continuous, bool needsRate, u32 number) {
    DatagramHeader h;
    h.isValid = true;
    h.isAck = ack;
    h.isNak = nak;
    h.isPair = pair;
    h.sendingContinuously = continuous;
    h.needsRate = needsRate;
    h.datagramNumber = number;
    return h;
  };
  DatagramHeader rated = header(true, false, false, false, false, 0);
  rated.hasRate = true;
  rated.arrivalRate = 1.5f;
  struct HeaderCase {
    const char* what;
    DatagramHeader h;
    Bytes bytes;
  } headers[] = {
      {"data, continuous", header(false, false, false, true, false, 0x123456), {0x88, 0x56, 0x34, 0x12}},
      {"data, pair, needs rate", header(false, false, true, false, true, 1), {0x94, 1, 0, 0}},
      {"ack", header(true, false, false, false, false, 7), {0xC0}},
      {"ack with rate", rated, {0xE0, 0x00, 0x00, 0xC0, 0x3F}},
      {"nak", header(false, true, false, false, false, 7), {0xA0}},
  };
  for (const HeaderCase& c : headers) {
    BitStream s;
    WriteDatagramHeader(s, c.h);
    EXPECT_EQ(RelNetTest::StreamBytes(s), c.bytes) << c.what;
  }

  // Messages after the 4-byte data header of datagram 0: mode and split flag, bit length, then the
  // fields of the mode in the document's order, then the payload.
  struct MessageCase {
    const char* what;
    WireMessage m;
    Bytes bytes;
  } messages[] = {
      {"unreliable", {DeliveryMode::Unreliable, {0xAB}}, {0x00, 0x08, 0x00, 0xAB}},
      {"unreliable sequenced",
       {DeliveryMode::UnreliableSequenced, {0x90}, 0, 0x000102, 2, 0x0A0B0C},
       {0x20, 0x08, 0x00, 0x0C, 0x0B, 0x0A, 0x02, 0x01, 0x00, 0x02, 0x90}},
      {"reliable acked travels as reliable",
       {DeliveryMode::ReliableAcked, {0x55}, 0x030201},
       {0x40, 0x08, 0x00, 1, 2, 3, 0x55}},
      {"reliable ordered",
       {DeliveryMode::ReliableOrdered, {0x86, 0x11, 0x22}, 0x030201, 0x060504, 5},
       {0x60, 0x18, 0x00, 1, 2, 3, 4, 5, 6, 5, 0x86, 0x11, 0x22}},
      {"reliable sequenced",
       {DeliveryMode::ReliableSequenced, {0x77}, 1, 2, 31, 3},
       {0x80, 0x08, 0x00, 1, 0, 0, 3, 0, 0, 2, 0, 0, 31, 0x77}},
      {"split part",
       {DeliveryMode::ReliableOrdered, {0x42}, 9, 8, 1, 0, 3, 0x0102, 2},
       {0x70, 0x08, 0x00, 9, 0, 0, 8, 0, 0, 1, 3, 0, 0, 0, 0x02, 0x01, 2, 0, 0, 0, 0x42}},
  };
  for (const MessageCase& c : messages) {
    Bytes want = {0x80, 0, 0, 0};
    want.insert(want.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(DataDatagram(0, {c.m}), want) << c.what;
  }

  // A range list: aligned u16 count, then per range the single flag, min and (for a range) max.
  EXPECT_EQ(AckDatagram({{0, 0}, {3, 0x070605}}), (Bytes{0xC0, 2, 0, 1, 0, 0, 0, 0, 3, 0, 0, 5, 6, 7}));
  EXPECT_EQ(NakDatagram({{1, 2}}), (Bytes{0xA0, 1, 0, 0, 1, 0, 0, 2, 0, 0}));

  BitStream s;
  WriteDatagramHeader(s, rated);
  NumberRange zero{0, 0};
  WriteRangeList(s, &zero, 1);
  Bytes ack = RelNetTest::StreamBytes(s);
  EXPECT_TRUE(ToA(ack));
  ack.resize(3);  // the rate cut short
  EXPECT_FALSE(ToA(ack));
}

TEST_F(Link, SplitsAtTheLimitAndReassemblesInAnyOrder) {
  u32 limit = a.PayloadBudgetBits() / 8 - kMaxMessageHeaderBytes;
  SendA(Payload(limit, 1), DeliveryMode::Reliable);
  now += 1000;
  UpdateA();
  ASSERT_EQ(g_wire[0].size(), 1u);
  EXPECT_EQ(g_wire[0][0][4] & 0x10, 0);  // not split
  g_wire[0].clear();

  Bytes big = Payload(limit * 3 + 1, 9);
  SendA(big, DeliveryMode::UnreliableSequenced, 3);
  now += 1000;
  for (int i = 0; i < 20 && g_wire[0].size() < 4; ++i) {
    now += 1000;
    UpdateA();
    AckAllOfA();
  }
  ASSERT_EQ(g_wire[0].size(), 4u);
  for (auto& d : g_wire[0]) {
    EXPECT_EQ(d[4] >> 5, 4);  // travels as reliable sequenced
    EXPECT_NE(d[4] & 0x10, 0);
  }
  // parts 3, 1, 0, 2: delivered once, whole, only after the last
  std::vector<Bytes> parts(g_wire[0].begin(), g_wire[0].end());
  g_wire[0].clear();
  ToB(parts[3]);
  ToB(parts[1]);
  ToB(parts[0]);
  EXPECT_TRUE(Received(b).empty());
  ToB(parts[2]);
  auto got = Received(b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], big);
  ToB(parts[2]);  // a duplicate part changes nothing
  EXPECT_TRUE(Received(b).empty());
}

TEST_F(Link, ProgressReportsEveryIntervalOnceTheFirstPartArrived) {
  b.progressInterval = 2;
  u32 limit = a.PayloadBudgetBits() / 8 - kMaxMessageHeaderBytes;
  Bytes big = Payload(limit * 4 + 10, 3);
  SendA(big, DeliveryMode::ReliableOrdered);
  for (int i = 0; i < 20 && g_wire[0].size() < 5; ++i) {
    now += 1000;
    UpdateA();
    AckAllOfA();
  }
  ASSERT_EQ(g_wire[0].size(), 5u);
  std::vector<Bytes> parts(g_wire[0].begin(), g_wire[0].end());
  g_wire[0].clear();
  std::vector<Bytes> all;
  for (auto& p : parts) {
    ToB(p);
    for (auto& m : Received(b)) all.push_back(m);
  }
  ASSERT_EQ(all.size(), 3u);  // after parts 2 and 4, then the message
  EXPECT_EQ(all[0][0], MessageId::SplitProgress);
  EXPECT_EQ(all[0][1], 2);
  EXPECT_EQ(all[1][1], 4);
  EXPECT_EQ(all[0][5], 5);  // part count
  EXPECT_EQ(all[2], big);
}

TEST_F(Link, GapsBecomeNegativeAcknowledgementsWithinBounds) {
  // Hand-built data datagrams: number 5 when 0 is expected, then far ahead.
  auto datagram = [](u32 number) { return DataDatagram(number, {{DeliveryMode::Unreliable, {0xAB}}}); };
  ToB(datagram(0));
  ToB(datagram(3));  // 1 and 2 missing
  now += 1000;
  UpdateB();
  ASSERT_EQ(g_wire[1].size(), 2u);
  EXPECT_EQ(g_wire[1][0], AckDatagram({{0, 0}, {3, 3}}));
  EXPECT_EQ(g_wire[1][1], NakDatagram({{1, 2}}));
  g_wire[1].clear();

  notices.texts.clear();
  ToB(datagram(4 + 60000));
  ASSERT_EQ(notices.texts.size(), 1u);
  EXPECT_EQ(notices.texts[0], "congestionManager.OnGotPacket failed");
  ToB(datagram(4 + 2000));  // only 1000 numbers are reported missing
  now += 1000;
  UpdateB();
  Bytes nak = NakDatagram({{4 + 1000, 4 + 1999}});
  EXPECT_NE(std::find(g_wire[1].begin(), g_wire[1].end(), nak), g_wire[1].end());
}

TEST_F(Link, MalformedAcknowledgementsFail) {
  notices.texts.clear();
  EXPECT_FALSE(ToA(AckDatagram({{0, 0xFFFFFF}})));
  EXPECT_EQ(notices.texts.back(), "incomingAcks minIndex > maxIndex or maxIndex is max value");
  EXPECT_FALSE(ToA(AckDatagram({{5, 4}})));
  Bytes shortList = AckDatagram({{0, 0}, {1, 1}});
  shortList.resize(shortList.size() - 2);  // the second range cut short
  EXPECT_FALSE(ToA(shortList));
  EXPECT_EQ(notices.texts.back(), "incomingAcks.Deserialize failed");
  EXPECT_FALSE(ToA(NakDatagram({{5, 4}})));
  EXPECT_EQ(notices.texts.back(), "incomingNAKs minIndex>maxIndex");
  Bytes invalid = DataDatagram(1, {});
  invalid[0] &= 0x7F;  // the valid flag clear
  EXPECT_TRUE(ToA(invalid));
  EXPECT_EQ(notices.texts.back(), "dhf.isValid==false");
  Bytes tooShort = DataDatagram(1, {});
  tooShort.resize(2);
  EXPECT_TRUE(ToA(tooShort));
  EXPECT_EQ(notices.texts.back(), "length <= 2 || buffer == 0");
  Bytes cutMessage = DataDatagram(0, {{DeliveryMode::Reliable, {0x55}}});
  cutMessage.resize(5);  // the message's mode byte only
  EXPECT_TRUE(ToA(cutMessage));
  EXPECT_EQ(notices.texts.back(), "CreateInternalPacketFromBitStream failed");
}

TEST_F(Link, DuplicatesOrderingAndSequencing) {
  // reliable message 0 twice: delivered once
  WireMessage dup{DeliveryMode::Reliable, {0x55}, 0};
  ToB(DataDatagram(0, {dup}));
  ToB(DataDatagram(1, {dup}));  // same message in another datagram
  EXPECT_EQ(Received(b).size(), 1u);

  // ordered 2, 1, 0 on channel 7 → 0, 1, 2; then an old order index is dropped
  auto ordered = [](u32 dg, u32 msgNo, u32 order, u8 value) {
    return DataDatagram(dg, {{DeliveryMode::ReliableOrdered, {value}, msgNo, order, 7}});
  };
  ToB(ordered(2, 3, 2, 0xC2));
  ToB(ordered(3, 2, 1, 0xC1));
  EXPECT_TRUE(Received(b).empty());
  ToB(ordered(4, 1, 0, 0xC0));
  auto got = Received(b);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0][0], 0xC0);
  EXPECT_EQ(got[1][0], 0xC1);
  EXPECT_EQ(got[2][0], 0xC2);
  ToB(ordered(5, 4, 1, 0xEE));
  EXPECT_TRUE(Received(b).empty());

  // unreliable sequenced 0, 2, 1 with the same order index: 0 and 2 delivered, 1 dropped
  auto sequenced = [](u32 dg, u32 seq, u8 value) {
    return DataDatagram(dg, {{DeliveryMode::UnreliableSequenced, {value}, 0, 0, 9, seq}});
  };
  ToB(sequenced(6, 0, 0xA0));
  ToB(sequenced(7, 2, 0xA2));
  ToB(sequenced(8, 1, 0xA1));
  got = Received(b);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0][0], 0xA0);
  EXPECT_EQ(got[1][0], 0xA2);
}

TEST_F(Link, ResendsAfterTimeoutAndAtOnceAfterNegativeAcknowledgement) {
  SendA(Bytes{0x42}, DeliveryMode::Reliable);
  now += 1000;
  UpdateA();
  ASSERT_EQ(g_wire[0].size(), 1u);
  g_wire[0].clear();  // lost
  EXPECT_EQ(a.RetransmissionTimeoutUs(), 2000000u);
  // the time the update thread sleeps until: the resend leaves then and not a microsecond before
  const u64 dueUs = a.ResendDueAtUs();
  EXPECT_EQ(dueUs, now + 2000000u);
  now = dueUs - 1;
  UpdateA();
  EXPECT_TRUE(g_wire[0].empty());
  now = dueUs;
  UpdateA();
  ASSERT_EQ(g_wire[0].size(), 1u);
  EXPECT_EQ(g_wire[0][0][1], 1);  // datagram 1 carries message 0 again
  EXPECT_EQ(g_wire[0][0][7], 0);
  g_wire[0].clear();
  EXPECT_EQ(a.ResendDueAtUs(), now + a.RetransmissionTimeoutUs());

  // A negative acknowledgement of datagram 1 makes the next update resend at once.
  ToA(NakDatagram({{1, 1}}));
  EXPECT_LE(a.ResendDueAtUs(), now);
  now += 1000;
  UpdateA();
  ASSERT_EQ(g_wire[0].size(), 1u);
  EXPECT_EQ(g_wire[0][0][7], 0);
  // acknowledged: nothing is in flight, and no resend is waited for
  AckAllOfA();
  EXPECT_EQ(a.ResendDueAtUs(), 0u);
}

// A negatively acknowledged message that was sent after one whose resend is not yet due leaves at the
// next update all the same: the resends are placed from the head of their list while it is due.
TEST_F(Link, ANegativelyAcknowledgedMessageBehindOneNotYetDueLeavesAtOnce) {
  SendA(Bytes{0x41}, DeliveryMode::Reliable);
  now += 1000;
  UpdateA();  // datagram 0: message 0
  SendA(Bytes{0x42}, DeliveryMode::Reliable);
  now += 1000;
  UpdateA();  // datagram 1: message 1, its resend due after message 0's
  ASSERT_EQ(g_wire[0].size(), 2u);
  EXPECT_EQ(g_wire[0][1][7], 1);
  g_wire[0].clear();
  ToA(NakDatagram({{1, 1}}));
  EXPECT_LE(a.ResendDueAtUs(), now);
  now += 1000;  // far before message 0's time-out
  UpdateA();
  ASSERT_EQ(g_wire[0].size(), 1u);
  EXPECT_EQ(g_wire[0][0][7], 1);  // message 1 again, alone
  g_wire[0].clear();
  // Message 0 still leaves at its own time, then message 1's next.
  const u64 firstDue = a.ResendDueAtUs();
  EXPECT_GT(firstDue, now);
  now = firstDue;
  UpdateA();
  ASSERT_EQ(g_wire[0].size(), 1u);
  EXPECT_EQ(g_wire[0][0][7], 0);
}

TEST_F(Link, DeadWhenNothingArrivesWithReliableDataOutstanding) {
  a.timeoutMs = 500;
  SendA(Bytes{0x42}, DeliveryMode::Reliable);
  now += 1000;
  UpdateA();
  g_wire[0].clear();
  now += 400000;
  UpdateA();
  EXPECT_FALSE(a.dead);
  now += 200000;
  UpdateA();
  EXPECT_TRUE(a.dead);
}

// An ordered channel held behind a gap for the time-out ends the connection; a gap that fills, or
// that makes progress, restarts the clock. Times are ms from the first held-back message.
TEST_F(Link, OrderedGapWithoutProgressEndsTheConnection) {
  struct Arrival {
    u32 atMs, order;
  };
  struct Case {
    const char* name;
    std::vector<Arrival> later;  // after order index 2 arrives at 0 ms on channel 7
    u32 aliveAtMs, deadAtMs;     // deadAtMs 0: never dies
  };
  const Case cases[] = {
      {"gap never filled", {}, 450, 550},
      {"gap filled", {{400, 0}, {420, 1}}, 2000, 0},
      {"progress restarts the clock", {{400, 0}}, 850, 950},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.Reset(true, 1350, false);
    b.timeoutMs = 500;
    u32 dg = 0;
    auto ordered = [&](u32 order) {
      ToB(DataDatagram(dg++, {{DeliveryMode::ReliableOrdered, {static_cast<u8>(0xC0 + order)}, 10 + order, order, 7}}));
    };
    u64 start = now;
    ordered(2);
    auto at = [&](u32 ms) {
      now = start + static_cast<u64>(ms) * 1000;
      UpdateB();
      g_wire[1].clear();
    };
    for (const Arrival& a : c.later) {
      at(a.atMs);
      ordered(a.order);
    }
    at(c.aliveAtMs);
    EXPECT_FALSE(b.dead);
    if (c.deadAtMs) {
      at(c.deadAtMs);
      EXPECT_TRUE(b.dead);
    }
    Received(b);
  }
}

TEST_F(Link, ReceiptsForAcknowledgedAndLostMessages) {
  SendA(Bytes{0x10}, DeliveryMode::UnreliableAcked, 0, SendPriority::High, 77);
  SendA(Bytes{0x11}, DeliveryMode::ReliableAcked, 0, SendPriority::High, 78);
  Step();
  Step();
  auto got = Received(a);
  ASSERT_EQ(got.size(), 2u);
  Bytes acked77 = {MessageId::ReceiptAcked, 77, 0, 0, 0};
  Bytes acked78 = {MessageId::ReceiptAcked, 78, 0, 0, 0};
  EXPECT_EQ(got[0], acked77);
  EXPECT_EQ(got[1], acked78);
  Received(b);

  SendA(Bytes{0x12}, DeliveryMode::UnreliableAcked, 0, SendPriority::High, 79);
  now += 1000;
  UpdateA();
  g_wire[0].clear();  // lost
  now += a.RetransmissionTimeoutUs() + 1000;
  UpdateA();
  got = Received(a);
  ASSERT_EQ(got.size(), 1u);
  Bytes lost79 = {MessageId::ReceiptLost, 79, 0, 0, 0};
  EXPECT_EQ(got[0], lost79);
}

TEST_F(Link, AcknowledgementsWaitTenMillisecondsOnceRoundTripIsMeasured) {
  // b measures a round trip of its own first
  b.Send(const_cast<u8*>(Bytes{1}.data()), 8, SendPriority::High, DeliveryMode::Reliable, 0, true, now, 0);
  Step();
  Step();
  Received(a);
  SendA(Bytes{0x33}, DeliveryMode::Reliable);
  now += 1000;
  UpdateA();
  Deliver();  // b holds its acknowledgement
  now += 1000;
  UpdateB();
  EXPECT_TRUE(g_wire[1].empty());
  now += 10000;
  UpdateB();
  ASSERT_EQ(g_wire[1].size(), 1u);
  EXPECT_EQ(g_wire[1][0][0], 0xC0);
}

TEST_F(Link, HeldAcknowledgementsLeaveOnceTheyCoverFourDatagrams) {
  b.Send(const_cast<u8*>(Bytes{1}.data()), 8, SendPriority::High, DeliveryMode::Reliable, 0, true, now, 0);
  Step();
  Step();
  Received(a);
  // one datagram per update of a: a count below the threshold is held, reaching it is not
  for (u32 n = 1; n <= ReliabilityLayer::kAckEveryDatagrams; ++n) {
    SendA(Bytes{static_cast<u8>(n)}, DeliveryMode::Reliable);
    now += 10;
    UpdateA();
    Deliver();
    now += 10;
    UpdateB();
    if (n < ReliabilityLayer::kAckEveryDatagrams) {
      EXPECT_TRUE(g_wire[1].empty()) << n;
      EXPECT_GT(b.AcksDueAtUs(), now) << n;
    } else {
      ASSERT_EQ(g_wire[1].size(), 1u);
      EXPECT_EQ(g_wire[1][0][0], 0xC0);
    }
  }
  // the count starts again after acknowledgements left
  g_wire[1].clear();
  SendA(Bytes{9}, DeliveryMode::Reliable);
  now += 10;
  UpdateA();
  Deliver();
  now += 10;
  UpdateB();
  EXPECT_TRUE(g_wire[1].empty());
}

TEST_F(Link, BurstBeyondTheResendSlotsArrivesInOrderWithinTheHold) {
  // b measures a round trip first, so that it holds acknowledgements from the start of the burst
  b.Send(const_cast<u8*>(Bytes{1}.data()), 8, SendPriority::High, DeliveryMode::Reliable, 0, true, now, 0);
  Step();
  Step();
  Received(a);
  constexpr u32 kCount = 5 * kResendSlots;
  for (u32 i = 0; i < kCount; ++i) {
    Bytes p = Payload(100, static_cast<u8>(i));
    p[0] = static_cast<u8>(i);
    p[1] = static_cast<u8>(i >> 8);
    SendA(p, DeliveryMode::ReliableOrdered);
  }
  // well inside one acknowledgement hold: the resend slots are freed by acknowledgements of
  // datagram counts, not of elapsed time
  std::vector<Bytes> got;
  bool wasWindowBound = false;
  for (int i = 0; i < 80 && got.size() < kCount; ++i) {
    Step(100);
    wasWindowBound = wasWindowBound || a.WindowBound();  // the window held the rest back
    for (Bytes& m : Received(b)) got.push_back(std::move(m));
  }
  ASSERT_EQ(got.size(), kCount);
  EXPECT_TRUE(wasWindowBound);
  EXPECT_FALSE(a.WindowBound());
  for (u32 i = 0; i < kCount; ++i) {
    ASSERT_EQ(got[i][0] | (got[i][1] << 8), static_cast<int>(i & 0xFFFF)) << i;
    Bytes want = Payload(100, static_cast<u8>(i));
    EXPECT_TRUE(std::equal(want.begin() + 2, want.end(), got[i].begin() + 2)) << i;
  }
  // the tail of the burst is acknowledged when the hold ends, and nothing was sent twice; nothing
  // is in flight any more, so an update thread that carries the link alone stops looking for it
  Step(ReliabilityLayer::kAckHoldUs);
  Step();
  EXPECT_FALSE(a.DataWaiting());
  EXPECT_EQ(a.ResendCount(), 0u);
  TransportStatistics st;
  EXPECT_EQ(a.FillStatistics(&st)->total[kMeterResent], 0u);
}

TEST_F(Link, UpdateInTheSameMicrosecondAsksToRunAgain) {
  SendA(Bytes{0x10}, DeliveryMode::Reliable);
  now += 1000;
  UpdateA();
  ASSERT_EQ(g_wire[0].size(), 1u);
  EXPECT_EQ(a.DueAtUs(), 0u);
  // queued after an update, then updated with the clock not advanced: nothing leaves, and the
  // layer says it is due at once instead of letting the update thread sleep on the message
  SendA(Bytes{0x11}, DeliveryMode::Reliable);
  UpdateA();
  EXPECT_EQ(g_wire[0].size(), 1u);
  EXPECT_NE(a.DueAtUs(), 0u);
  EXPECT_LE(a.DueAtUs(), now);
  // the message waits for the clock, not for room in the window: no stream is under way
  EXPECT_FALSE(a.WindowBound());
  now += 1;
  UpdateA();
  EXPECT_EQ(g_wire[0].size(), 2u);
  EXPECT_EQ(a.DueAtUs(), 0u);
}

TEST_F(Link, LowerPriorityNumbersAreSentMoreOften) {
  for (int i = 0; i < 60; ++i) {
    SendA(Bytes{0x00}, DeliveryMode::Unreliable, 0, SendPriority::Immediate);
    SendA(Bytes{0x01}, DeliveryMode::Unreliable, 0, SendPriority::High);
  }
  // take the first 36 sent: about 5 of priority 0 for every one of priority 1
  now += 1000;
  UpdateA();
  int zeros = 0, ones = 0, seen = 0;
  for (auto& d : g_wire[0]) {
    for (size_t at = 4; at + 3 < d.size() && seen < 36; at += 4, ++seen) (d[at + 3] == 0 ? zeros : ones)++;
  }
  EXPECT_EQ(seen, 36);
  EXPECT_EQ(zeros, 30);
  EXPECT_EQ(ones, 6);
}

TEST_F(Link, StatisticsCountLoss) {
  SendA(Payload(100, 1), DeliveryMode::Reliable);
  now += 1000;
  UpdateA();
  g_wire[0].clear();
  now += a.RetransmissionTimeoutUs() + 1000;
  UpdateA();
  SendA(Payload(100, 2), DeliveryMode::Reliable);
  SendA(Payload(100, 3), DeliveryMode::Reliable);
  now += 1000;
  UpdateA();
  TransportStatistics st;
  a.FillStatistics(&st);
  EXPECT_EQ(st.total[kMeterSent], 300u);
  EXPECT_EQ(st.total[kMeterResent], 100u);
  EXPECT_FLOAT_EQ(st.lossTotal, 0.25f);
  EXPECT_EQ(st.resendMessages, 3u);
}

// Bytes leave the last-second sums one second after their time, whether they were queued alone or
// in a burst that shares one time.
TEST_F(Link, LastSecondSumsAgeOut) {
  u64 t0 = now;
  SendA(Payload(100, 1), DeliveryMode::Reliable);
  SendA(Payload(50, 2), DeliveryMode::Reliable);  // same time as the first
  now = t0 + 400000;
  SendA(Payload(30, 3), DeliveryMode::Reliable);
  UpdateA();
  TransportStatistics st;
  EXPECT_EQ(a.FillStatistics(&st)->lastSecond[kMeterQueued], 180u);
  EXPECT_EQ(st.lastSecond[kMeterSent], 180u);
  now = t0 + 1200000;  // the first two are over a second old, the third is not
  UpdateA();
  a.FillStatistics(&st);
  EXPECT_EQ(st.lastSecond[kMeterQueued], 30u);
  EXPECT_EQ(st.total[kMeterQueued], 180u);
  EXPECT_EQ(st.lastSecond[kMeterSent], 180u);  // all three were first sent at t0 + 0.4 s
  now = t0 + 1500000;
  UpdateA();
  a.FillStatistics(&st);
  EXPECT_EQ(st.lastSecond[kMeterQueued], 0u);
  EXPECT_EQ(st.lastSecond[kMeterSent], 0u);
  EXPECT_EQ(st.total[kMeterSent], 180u);
}

// The window grows in slow start; a loss (here everything of one round, found by the resend timer)
// ends the slow start, and cuts the window only when the round trip has grown over the shortest
// seen: to 70%, not below eight datagrams. A link that loses at random keeps its window.
TEST_F(Link, LossCutsTheWindowOnlyWhenTheRoundTripGrew) {
  for (bool grown : {false, true}) {
    SCOPED_TRACE(grown);
    SetUp();
    double w0 = a.Window();
    for (int i = 0; i < 50; ++i) SendA(Payload(1000, static_cast<u8>(i)), DeliveryMode::ReliableOrdered);
    for (int i = 0; i < 10; ++i) Step(2000);  // round trips of 2 ms
    EXPECT_GT(a.Window(), w0 * 4);
    EXPECT_EQ(Received(b).size(), 50u);
    if (grown) {  // round trips of 20 ms with the queue kept full
      for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 20; ++k) SendA(Payload(1000, static_cast<u8>(k)), DeliveryMode::ReliableOrdered);
        Step(20000);
      }
      Step(20000);
      Step(20000);
      Received(b);
    }
    for (int i = 0; i < 100; ++i) SendA(Payload(1000, static_cast<u8>(i)), DeliveryMode::ReliableOrdered);
    now += 1000;
    UpdateA();
    g_wire[0].clear();
    double before = a.Window();
    now += a.RetransmissionTimeoutUs() + 1000;
    UpdateA();
    ASSERT_GT(a.ResendCount(), 0u);
    const double floor = std::min(before, 8.0 * a.MtuBytes());
    EXPECT_DOUBLE_EQ(a.Window(), grown ? std::max(before * 0.7, floor) : before);
    EXPECT_DOUBLE_EQ(a.SlowStartThreshold(), a.Window());
  }
}

// An acknowledgement that also repeats an older datagram (its own acknowledgement was lost) gives the
// round trip of the datagram that made the other side acknowledge, not the older one's wait; one that
// acknowledges nothing new gives none.
TEST_F(Link, RoundTripComesFromTheLastDatagramAnAcknowledgementCovers) {
  SendA(Payload(50, 1), DeliveryMode::Reliable);
  now += 1000;
  UpdateA();  // datagram 0
  now += 500000;
  SendA(Payload(50, 2), DeliveryMode::Reliable);
  UpdateA();  // datagram 1, half a second later
  ASSERT_EQ(g_wire[0].size(), 2u);
  g_wire[0].clear();
  now += 100000;
  ASSERT_TRUE(ToA(AckDatagram({{0, 1}})));
  EXPECT_EQ(a.ResendCount(), 0u);
  EXPECT_DOUBLE_EQ(a.SmoothedRttUs(), 100000.0);
  EXPECT_EQ(a.RetransmissionTimeoutUs(), 2u * 100000u + 4u * 100000u + 30000u);
  now += 300000;
  ASSERT_TRUE(ToA(AckDatagram({{0, 1}})));
  EXPECT_DOUBLE_EQ(a.SmoothedRttUs(), 100000.0);
}

// Once the link has lost a datagram, each acknowledgement repeats the numbers of the ones before
// it: a message whose acknowledgement was lost is not resent when the next one arrives.
TEST_F(Link, AcknowledgementsRepeatWhileTheLinkLoses) {
  auto sendOne = [&](u8 seed) {
    SendA(Payload(100, seed), DeliveryMode::Reliable);
    now += 1000;
    UpdateA();
    Bytes d = g_wire[0].back();
    g_wire[0].clear();
    return d;
  };
  // two datagrams that arrive swapped: b sees a gap
  Bytes first = sendOne(1), second = sendOne(2);
  ToB(second);
  ToB(first);
  for (int i = 0; i < 5; ++i) Step(1000);
  TransportStatistics st;
  const u64 resentBefore = a.FillStatistics(&st)->total[kMeterResent];
  ToB(sendOne(3));
  now += 1000;
  UpdateB();
  ASSERT_FALSE(g_wire[1].empty());
  g_wire[1].clear();  // its acknowledgement is lost
  ToB(sendOne(4));
  now += 1000;
  UpdateB();
  Deliver();
  now += a.RetransmissionTimeoutUs() + 1000;
  UpdateA();
  EXPECT_EQ(a.FillStatistics(&st)->total[kMeterResent], resentBefore);
  EXPECT_EQ(Received(b).size(), 4u);
}


// ---- what a hostile sender can make the receiving side hold ----
namespace {
// Hand-built datagrams from a sender that never completes anything: each a part of a split message.
struct Forger {
  u32 datagram = 0;
  u32 messageNumber = 0;
  Bytes Part(DeliveryMode mode, u16 splitId, u32 splitCount, u32 splitIndex, u32 bytes, u32 orderIndex = 0) {
    WireMessage m;
    m.mode = mode;
    m.payload = Bytes(bytes, 0x5A);
    m.messageNumber = messageNumber++;
    m.orderIndex = orderIndex;
    m.splitCount = splitCount;
    m.splitId = splitId;
    m.splitIndex = splitIndex;
    return DataDatagram(datagram++, {m});
  }
  Bytes Ordered(u32 orderIndex, u32 bytes, u8 channel = 0) {
    WireMessage m;
    m.mode = DeliveryMode::ReliableOrdered;
    m.payload = Bytes(bytes, 0x33);
    m.messageNumber = messageNumber++;
    m.orderIndex = orderIndex;
    m.channel = channel;
    return DataDatagram(datagram++, {m});
  }
};
}  // namespace

// Assemblies that never complete fill a link only up to its bound, then the link is closed; every
// byte counted (the link's and the peer's count) is given back when the link goes. Unreliable and
// reliable parts alike, a few large assemblies or many small ones.
TEST_F(Link, SplitPartsThatNeverCompleteCloseTheLinkAtItsBound) {
  struct Case {
    DeliveryMode mode;
    u32 splitCount;
    u32 parts;  // parts sent of each message (never all)
  } cases[] = {{DeliveryMode::Unreliable, 8192, 8000}, {DeliveryMode::Reliable, 8192, 8000},
               {DeliveryMode::ReliableOrdered, 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    b.Reset(true, 1350, false);
    std::atomic<u64> peer{0};
    b.peerSplitBytes = &peer;
    Forger f;
    u32 sent = 0;
    for (u16 id = 0; !b.dead && sent < 100000; ++id)
      for (u32 k = 0; k < c.parts && !b.dead; ++k, ++sent) {
        ToB(f.Part(c.mode, id, c.splitCount, k, 1200, id));
        ASSERT_LE(b.SplitBytesHeld(), kSplitBytesPerLink);
      }
    EXPECT_TRUE(b.dead) << "after " << sent << " parts";
    ASSERT_NE(b.closeReason, nullptr);
    EXPECT_NE(std::string(b.closeReason).find("split"), std::string::npos);
    EXPECT_EQ(peer.load(), b.SplitBytesHeld());
    EXPECT_GT(b.SplitBytesHeld(), kSplitBytesPerLink / 2);
    b.Reset(false, 1350, false);  // the link closes
    EXPECT_EQ(b.SplitBytesHeld(), 0u);
    EXPECT_EQ(peer.load(), 0u);
    b.peerSplitBytes = nullptr;
  }
}

// A link not yet admitted holds a log-in's worth; admitted, the same message completes and leaves
// nothing counted.
TEST_F(Link, ALinkBeforeAdmissionRefusesALargeSplitMessage) {
  const u32 limit = a.PayloadBudgetBits() / 8 - kMaxMessageHeaderBytes;
  const Bytes big = Payload(limit * 20, 4);  // about 26 KB
  for (u32 allowed : {16u << 10, kSplitBytesPerLink}) {
    SCOPED_TRACE(allowed);
    a.Reset(true, 1350, false);
    b.Reset(true, 1350, false);
    b.splitBytesLimit = allowed;
    SendA(big, DeliveryMode::ReliableOrdered);
    for (int i = 0; i < 200 && !b.dead; ++i) Step(2000);
    const auto got = Received(b);
    if (allowed < big.size()) {
      EXPECT_TRUE(b.dead);
      EXPECT_TRUE(got.empty());
    } else {
      EXPECT_FALSE(b.dead);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], big);
    }
    EXPECT_LE(b.SplitBytesHeld(), allowed);
    if (!b.dead) {
      EXPECT_EQ(b.SplitBytesHeld(), 0u);
    }
  }
}

// An assembly that gets no part for the time-out is dropped: an unreliable one quietly, a reliable one
// (whose parts were acknowledged, so its message is lost to the link) closing the link.
TEST_F(Link, AnAssemblyThatStopsGrowingIsDroppedAfterTheTimeOut) {
  for (DeliveryMode mode : {DeliveryMode::Unreliable, DeliveryMode::Reliable}) {
    SCOPED_TRACE(static_cast<int>(mode));
    b.Reset(true, 1350, false);
    b.timeoutMs = 1000;
    Forger f;
    ToB(f.Part(mode, 7, 3, 0, 1000));
    ToB(f.Part(mode, 7, 3, 1, 1000));
    EXPECT_GT(b.SplitBytesHeld(), 2000u);
    Step(500000);
    EXPECT_GT(b.SplitBytesHeld(), 2000u);  // within the time-out it waits
    for (int i = 0; i < 4; ++i) Step(500000);
    EXPECT_EQ(b.SplitBytesHeld(), 0u);
    EXPECT_EQ(b.dead, mode == DeliveryMode::Reliable);
  }
}

// Ordered messages held back behind a gap that never fills close the link at the channel's bound; a
// gap that fills delivers them all and leaves nothing counted.
TEST_F(Link, OrderedMessagesHeldBackBehindAGapAreBounded) {
  Forger f;
  for (u32 i = 1; i < 100 && !b.dead; ++i) ToB(f.Ordered(i, 1000));
  EXPECT_GT(b.HeldBackBytes(), 99u * 1000);
  ToB(f.Ordered(0, 1000));  // the gap fills
  EXPECT_EQ(Received(b).size(), 100u);
  EXPECT_EQ(b.HeldBackBytes(), 0u);

  b.Reset(true, 1350, false);
  Forger g;
  u32 sent = 0;
  for (u32 i = 1; !b.dead && sent < 10000; ++i, ++sent) {
    ToB(g.Ordered(i, 1200));
    ASSERT_LE(b.HeldBackBytes(), kHeldBackBytesPerChannel);
  }
  EXPECT_TRUE(b.dead);
  ASSERT_NE(b.closeReason, nullptr);
  EXPECT_NE(std::string(b.closeReason).find("held back"), std::string::npos);
  b.Reset(false, 1350, false);
  EXPECT_EQ(b.HeldBackBytes(), 0u);
}

// Parts of later messages do not keep a stalled channel open: only the awaited message's parts count
// as its progress.
TEST_F(Link, PartsOfALaterMessageDoNotResetTheStallTimeOut) {
  b.timeoutMs = 1000;
  Forger f;
  ToB(f.Ordered(2, 100));  // 0 and 1 never come
  for (u32 i = 0; i < 30 && !b.dead; ++i) {
    ToB(f.Part(DeliveryMode::ReliableOrdered, static_cast<u16>(i), 4, 0, 500, 1 + i));
    Step(100000);
  }
  EXPECT_TRUE(b.dead);
}

}  // namespace
}  // namespace Net_RelNet_Reliability_test
