// The handshake's messages, proofs and keys as buffer functions.
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/Crypto/Curve25519.h"
#include "Net/Proto/ProtoHandshake.h"

namespace Net_Proto_Handshake_test {
namespace {

struct Side {
  u8 seed[32];
  u8 identity[32];
  Side() {
    EXPECT_TRUE(ProtoHandshakeMsg::RandomBytes(seed, 32));
    Ed25519::PublicKeyFromSeed(identity, seed);
  }
};

ProtoHello MakeHello(u32 sets, u32 ids) {
  ProtoHello m;
  m.role = 2;
  for (u32 i = 0; i < sets; ++i) m.sets.PushBack(ProtoSetVersion{100 + i, 7});
  for (u32 i = 0; i < ids; ++i) {
    ObjID o;
    o.idType = 0x4001;
    o.id64 = i;
    m.servedIds.PushBack(o);
  }
  return m;
}

}  // namespace

TEST(HandshakeMessages, CountLimits) {
  struct Case {
    u32 sets, ids;
    PeerErrorCode expect;
  } cases[] = {{254, 0, PEC_OK}, {255, 0, PEC_BAD_CHANNEL_ID}, {1, 1024, PEC_OK}, {1, 1025, PEC_BAD_CHANNEL_ID}};
  for (const Case& c : cases) {
    BitStream s;
    ProtoHello m = MakeHello(c.sets < 255 ? c.sets : 0, c.ids);
    if (c.sets >= 255) {
      // Written by hand: our writer refuses to produce such a list.
      s.WriteUInt32(2);
      u8 zero[64] = {};
      s.WriteBits(zero, 512);
      s.WriteUInt32(c.sets);
    } else {
      ProtoHandshakeMsg::WriteHello(s, m);
    }
    ProtoHello back;
    EXPECT_EQ(ProtoHandshakeMsg::ReadHello(s, back), c.expect) << c.sets << "/" << c.ids;
    if (c.expect == PEC_OK) {
      EXPECT_EQ(back.sets.Size(), c.sets);
      EXPECT_EQ(back.servedIds.Size(), c.ids);
    }
  }
}

TEST(HandshakeMessages, EveryTruncationIsRefused) {
  ProtoHelloAck ack;
  ack.role = 3;
  ack.channels.PushBack(ProtoChannelAnnounce{5, 1});
  ack.ownPeerId = PeerID("server-a");
  ack.givenPeerId = PeerID("client-9");
  BitStream s;
  ProtoHandshakeMsg::WriteHelloAck(s, ack);
  for (u32 n = 0; n < s.BytesUsed(); ++n) {
    BitStream cut(s.data, n);
    ProtoHelloAck back;
    EXPECT_NE(ProtoHandshakeMsg::ReadHelloAck(cut, back), PEC_OK) << n << " of " << s.BytesUsed();
  }
  BitStream whole(s.data, s.BytesUsed());
  ProtoHelloAck back;
  ASSERT_EQ(ProtoHandshakeMsg::ReadHelloAck(whole, back), PEC_OK);
  EXPECT_EQ(back.givenPeerId, PeerID("client-9"));
  EXPECT_EQ(back.channels[0].format, 1);
}

TEST(HandshakeMessages, FormatAboveOneIsRefused) {
  ProtoHelloAck ack;
  ack.channels.PushBack(ProtoChannelAnnounce{5, 2});
  BitStream s;
  ProtoHandshakeMsg::WriteHelloAck(s, ack);
  ProtoHelloAck back;
  EXPECT_EQ(ProtoHandshakeMsg::ReadHelloAck(s, back), PEC_BAD_CHANNEL_ID);
}

TEST(HandshakeKeys, BothSidesAgreeAndTheTranscriptMatters) {
  Side client, server;
  ProtoHandshake c, s;
  u8 cEph[32], sEph[32];
  ASSERT_TRUE(ProtoHandshakeMsg::Begin(c, false, client.identity, cEph));
  ASSERT_TRUE(ProtoHandshakeMsg::Begin(s, true, server.identity, sEph));
  ASSERT_TRUE(ProtoHandshakeMsg::Agree(s, cEph));
  ASSERT_TRUE(ProtoHandshakeMsg::Agree(c, sEph));
  const u8 hello[] = {1, 2, 3}, ack[] = {4, 5};
  for (ProtoHandshake* hs : {&c, &s}) {
    ProtoHandshakeMsg::Record(*hs, hello, 3);
    ProtoHandshakeMsg::Record(*hs, ack, 2);
  }
  u8 cSend[32], cRecv[32], sSend[32], sRecv[32];
  ProtoHandshakeMsg::DeriveKeys(c, cSend, cRecv);
  ProtoHandshakeMsg::DeriveKeys(s, sSend, sRecv);
  EXPECT_EQ(0, std::memcmp(cSend, sRecv, 32));
  EXPECT_EQ(0, std::memcmp(cRecv, sSend, 32));
  EXPECT_NE(0, std::memcmp(cSend, cRecv, 32)) << "each direction has its own key";
  const u8 zero[32] = {};
  EXPECT_EQ(0, std::memcmp(c.ephemeralSecret, zero, 32)) << "the ephemeral secret is wiped once used";
  // A changed transcript (a tampered role, channel or id) gives other keys.
  ProtoHandshakeMsg::Record(s, ack, 1);
  u8 other[32], unused[32];
  ProtoHandshakeMsg::DeriveKeys(s, other, unused);
  EXPECT_NE(0, std::memcmp(other, sSend, 32));
}

TEST(HandshakeKeys, AllZeroSharedSecretIsRefused) {
  Side server;
  ProtoHandshake s;
  u8 eph[32];
  ASSERT_TRUE(ProtoHandshakeMsg::Begin(s, true, server.identity, eph));
  const u8 lowOrder[32] = {};  // the point 0: every scalar gives zero
  EXPECT_FALSE(ProtoHandshakeMsg::Agree(s, lowOrder));
}

TEST(HandshakeProofs, BindTheVerifiersIdentityAndTheSignersEphemeral) {
  Side client, server, stranger;
  u8 eph[32], otherEph[32];
  ASSERT_TRUE(ProtoHandshakeMsg::RandomBytes(eph, 32));
  ASSERT_TRUE(ProtoHandshakeMsg::RandomBytes(otherEph, 32));
  u8 sig[64];
  ProtoHandshakeMsg::SignProof(sig, server.seed, server.identity, client.identity, eph);
  EXPECT_TRUE(ProtoHandshakeMsg::VerifyProof(sig, server.identity, client.identity, eph));
  EXPECT_FALSE(ProtoHandshakeMsg::VerifyProof(sig, stranger.identity, client.identity, eph));
  EXPECT_FALSE(ProtoHandshakeMsg::VerifyProof(sig, server.identity, stranger.identity, eph));
  EXPECT_FALSE(ProtoHandshakeMsg::VerifyProof(sig, server.identity, client.identity, otherEph));
}
}  // namespace Net_Proto_Handshake_test
