// Proto messages inside WebSocket frames: one binary frame per message, masks, control frames and the
// frames a link refuses.
#include <gtest/gtest.h>

#include <vector>

#include "ProtoTestSupport.h"

namespace Net_Proto_WsFraming_test {
using namespace prototest;

namespace {

// A frame as a peer would send it; masked with a fixed key when asked.
std::vector<u8> WsFrame(u8 first, const std::vector<u8>& payload, bool mask) {
  std::vector<u8> f = {first};
  const u8 bit = mask ? 0x80 : 0;
  if (payload.size() < 126) {
    f.push_back(u8(bit | payload.size()));
  } else {
    f.push_back(u8(bit | 126));
    f.push_back(u8(payload.size() >> 8));
    f.push_back(u8(payload.size()));
  }
  const u8 key[4] = {0x11, 0x22, 0x33, 0x44};
  if (mask) f.insert(f.end(), key, key + 4);
  for (size_t i = 0; i < payload.size(); ++i) f.push_back(mask ? u8(payload[i] ^ key[i & 3]) : payload[i]);
  return f;
}

std::vector<u8> Message(const TestMessage& m, u16 code = kEchoCode) {
  BitStream s;
  m.Write(s);
  ProtoMessageHeader h;
  h.signature = 0;
  h.size = s.BytesUsed();
  h.code = code;
  std::vector<u8> out(12);
  h.Pack(out.data());
  out.insert(out.end(), s.data, s.data + s.BytesUsed());
  return out;
}

}  // namespace

class WsFraming : public TwoServers {
 protected:
  void SetUp() override {
    TwoServers::SetUp();
    ab->ws = new ProtoWsSession();  // alpha opened the link: its frames are masked
    ba->ws = new ProtoWsSession();
  }
  void Feed(const std::vector<u8>& bytes) { b->OnPeerDataRead(*ba, bytes.data(), u32(bytes.size())); }
  TestMessage Echo(u32 value) {
    TestMessage m(kEchoCode);
    m.dest = Service("beta");
    m.value = value;
    return m;
  }
};

TEST_F(WsFraming, MessagesTravelBothWaysAndOnlyTheConnectingSideMasks) {
  Ready();
  ASSERT_EQ(a->SendTo(Service("beta"), MakeEcho(21, std::string(300, 'w'))), PEC_OK);
  a->Update();
  const Vector<u8>& out = pipe->end[0].pending;
  ASSERT_GE(out.Size(), 2u);
  EXPECT_EQ(out[0], 0x82) << "FIN and the binary opcode";
  EXPECT_TRUE(out[1] & 0x80) << "masked";
  pipe->Pump();
  b->Update();
  ASSERT_EQ(hb.seen.size(), 1u);
  EXPECT_EQ(hb.seen[0].second, 21u);

  NetObjID back = Service("alpha");
  ASSERT_EQ(b->SendTo(back, MakeEcho(22)), PEC_OK);
  b->Update();
  const Vector<u8>& reply = pipe->end[1].pending;
  ASSERT_GE(reply.Size(), 2u);
  EXPECT_FALSE(reply[1] & 0x80) << "the accepting side does not mask";
  pipe->Pump();
  a->Update();
  ASSERT_EQ(ha.seen.size(), 1u);
  EXPECT_EQ(ha.seen[0].second, 22u);
}

TEST_F(WsFraming, MaskKeysDifferFromFrameToFrame) {
  Ready();
  a->SendTo(Service("beta"), MakeEcho(1));
  a->SendTo(Service("beta"), MakeEcho(1));
  a->Update();
  const Vector<u8>& out = pipe->end[0].pending;
  const u32 frame = out.Size() / 2;
  ASSERT_GE(frame, 6u);
  EXPECT_NE(std::vector<u8>(out.Data() + 2, out.Data() + 6),
            std::vector<u8>(out.Data() + frame + 2, out.Data() + frame + 6));
}

TEST_F(WsFraming, RefusedFrames) {
  struct Case {
    const char* what;
    u8 first;
    int body;  // 0: one message, 1: 11 bytes, 2: two messages, 3: 126 bytes
    bool mask;
    PeerErrorCode error;
  } cases[] = {
      {"text frame", 0x81, 0, true, PEC_WS_ERROR},
      {"close frame", 0x88, 0, true, PEC_WS_ERROR},
      {"fragment", 0x02, 0, true, PEC_WS_ERROR},
      {"unmasked from the connecting side", 0x82, 0, false, PEC_WS_ERROR},
      {"11-byte binary frame", 0x82, 1, true, PEC_BAD_MESSAGE_SIZE},
      {"two messages in one frame", 0x82, 2, true, PEC_BAD_MESSAGE_SIZE},
      {"reserved bit 1 on a binary frame", 0xC2, 0, true, PEC_WS_ERROR},
      {"reserved bit 3 on a ping", 0x99, 1, true, PEC_WS_ERROR},
      {"a ping of 126 bytes", 0x89, 3, true, PEC_WS_ERROR},
      {"a pong of 126 bytes", 0x8A, 3, true, PEC_WS_ERROR},
  };
  for (const Case& c : cases) {
    Restart();  // WebSocket sessions again, by SetUp
    Ready(PMF_BINARY, false);
    std::vector<u8> body = Message(Echo(3));
    if (c.body == 1) body.resize(11);
    if (c.body == 3) body.resize(126);
    if (c.body == 2) {
      const std::vector<u8> second = body;
      body.insert(body.end(), second.begin(), second.end());
    }
    Feed(WsFrame(c.first, body, c.mask));
    b->Update();
    EXPECT_EQ(ba->lastError, c.error) << c.what;
    EXPECT_EQ(ba->state, PPS_DISCONNECTING) << c.what;
    EXPECT_TRUE(hb.seen.empty()) << c.what;
  }
}

TEST_F(WsFraming, PingIsAnsweredWithTheSamePayload) {
  Ready(PMF_BINARY, false);
  Feed(WsFrame(0x89, {1, 2, 3}, true));
  b->Update();
  b->Update();
  const Vector<u8>& out = pipe->end[1].pending;
  ASSERT_EQ(out.Size(), 5u);
  EXPECT_EQ(out[0], 0x8A);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(out[4], 3);
  EXPECT_EQ(ba->msgsReceived, 0u) << "control frames are not messages";
  Feed(WsFrame(0x8A, {}, true));
  b->Update();
  EXPECT_EQ(ba->state, PPS_READY);
}

// Pings get answers only once the link is ready; the largest control payload, 125 bytes, comes back whole.
TEST_F(WsFraming, PingsBeforeTheHandshakeGetNoAnswer) {
  const std::vector<u8> payload(125, 0x5A);
  for (int i = 0; i < 3; ++i) Feed(WsFrame(0x89, payload, true));
  b->Update();
  b->Update();
  EXPECT_EQ(pipe->end[1].pending.Size(), 0u);
  EXPECT_EQ(ba->outbound.Size(), 0u);
  EXPECT_EQ(ba->state, PPS_CONNECTING) << "ignored, not refused";
  EXPECT_EQ(ba->inbound.Size(), 0u) << "and consumed";

  Ready(PMF_BINARY, false);
  Feed(WsFrame(0x89, payload, true));
  b->Update();
  b->Update();
  const Vector<u8>& out = pipe->end[1].pending;
  ASSERT_EQ(out.Size(), 127u);
  EXPECT_EQ(out[0], 0x8A);
  EXPECT_EQ(out[1], 125);
  EXPECT_EQ(std::vector<u8>(out.Data() + 2, out.Data() + 127), payload);
}

TEST_F(WsFraming, ConnectingSideMasksEvenAnEmptyPong) {
  Ready(PMF_BINARY, false);
  a->OnPeerDataRead(*ab, std::vector<u8>{0x89, 0x00}.data(), 2);
  a->Update();
  a->Update();
  const Vector<u8>& out = pipe->end[0].pending;
  ASSERT_EQ(out.Size(), 6u);
  EXPECT_EQ(out[0], 0x8A);
  EXPECT_EQ(out[1], 0x80);
}

// A peer whose answers pile up unsent: the link takes in no more once it holds the limit, what the peer
// sends meanwhile waits (in the pipe here), and it all goes on once the answers drained below half.
TEST_F(WsFraming, ReadingWaitsWhileAnswersPileUpUnsent) {
  Ready(PMF_BINARY, false);
  proto_readPauseUnsentBytes.SetInt(4096);
  pipe->capacity = 1024;  // beta's writes drain slowly
  const std::vector<u8> payload(125, 0x33);
  std::vector<u8> pings;
  for (int i = 0; i < 100; ++i) {
    const std::vector<u8> f = WsFrame(0x89, payload, true);
    pings.insert(pings.end(), f.begin(), f.end());
  }
  Feed(pings);
  b->Update();
  EXPECT_TRUE(ba->readingPaused);
  EXPECT_TRUE(pipe->end[1].paused);
  EXPECT_GE(ba->outbound.Size() + pipe->end[1].pending.Size(), 4096u) << "answered up to the limit";
  EXPECT_LT(ba->outbound.Size(), 4096u + 127u) << "at most one answer past it";
  EXPECT_FALSE(ba->inbound.Empty()) << "the rest waits";

  ASSERT_EQ(a->SendTo(Service("beta"), MakeEcho(7)), PEC_OK);
  a->Update();
  pipe->Pump();
  EXPECT_FALSE(pipe->end[0].pending.Empty()) << "held for beta while it does not read";
  for (int i = 0; i < 100 && hb.seen.empty(); ++i) Frame();
  ASSERT_EQ(hb.seen.size(), 1u);
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_FALSE(ba->readingPaused);
  EXPECT_EQ(ab->bytesIn, 100u * 127u) << "every ping answered once";
  proto_readPauseUnsentBytes.ResetToDefault();
}
}  // namespace Net_Proto_WsFraming_test
