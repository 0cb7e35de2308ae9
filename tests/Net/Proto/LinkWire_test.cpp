// The link stream: holding buffers, framing, compression, encryption and how bad input fails a link.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Net/Proto/ProtoHoldingBuffer.h"
#include "ProtoTestSupport.h"

namespace Net_Proto_LinkWire_test {
using namespace prototest;

namespace {
// An empty buffer skips Take, since data() of an empty vector may be null.
std::vector<u8> Drain(ProtoHoldingBuffer& buf) {
  std::vector<u8> v(buf.Size());
  if (!v.empty()) buf.Take(v.data(), buf.Size());
  return v;
}
// Packs the fields into the 12 wire bytes without checking them, so tests can build headers that
// are wrong on purpose. Flags are passed in the top bits of size, together with the length.
std::vector<u8> Header(u32 signature, u32 size, u16 code, u8 channel) {
  ProtoMessageHeader h;
  h.signature = signature;
  h.size = size;
  h.code = code;
  h.channel = channel;
  std::vector<u8> v(12);
  h.Pack(v.data());
  return v;
}
}  // namespace

TEST(HoldingBuffer, AppendsAcrossChunksAndReusesThem) {
  ProtoHoldingBuffer buf;
  // Two full chunks and 100 bytes, so the data needs three chunks.
  std::vector<u8> data(ProtoHoldingChunk::kDataBytes * 2 + 100);
  // The factor is odd, so the pattern repeats only every 256 bytes and a small shift in the copied
  // data shows up.
  for (size_t i = 0; i < data.size(); ++i) data[i] = u8(i * 31);
  buf.Append(data.data(), 10);
  // This append starts inside the partly filled first chunk and runs over two chunk borders; the
  // 20-byte peek below then spans both appends.
  buf.Append(data.data() + 10, u32(data.size() - 10));
  EXPECT_EQ(buf.Size(), data.size());
  u8 peek[20];
  buf.Peek(peek, 20);
  EXPECT_EQ(0, std::memcmp(peek, data.data(), 20));
  EXPECT_EQ(buf.Size(), data.size()) << "peeking consumes nothing";
  // Empties the first chunk, which moves to the free list, and takes 5 bytes from the second, so
  // the next read starts inside a chunk.
  buf.Consume(ProtoHoldingChunk::kDataBytes + 5);
  EXPECT_EQ(buf.FreeChunkCount(), 1u);
  std::vector<u8> rest = Drain(buf);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), data.begin() + ProtoHoldingChunk::kDataBytes + 5));
  EXPECT_EQ(buf.FreeChunkCount(), 3u);
  buf.Append(data.data(), 3);
  EXPECT_EQ(buf.FreeChunkCount(), 2u) << "a free chunk was taken";
  // Of the two free chunks one is released; the chunk holding the 3 appended bytes is not touched.
  buf.TrimFree(1);
  EXPECT_EQ(buf.FreeChunkCount(), 1u);
  buf.DropAll();
  EXPECT_EQ(buf.Size(), 0u);
}

TEST(Framing, PingHeaderBytes) {
  ProtoMessageHeader h;
  h.size = kProtoSystemFlag;
  h.code = SYS_PING;
  h.channel = SYSTEM_CHANNEL;
  u8 bytes[12];
  h.Pack(bytes);
  // The signature was not set, so the first four bytes are the header's default. The size word is
  // the system flag alone, with length zero: 0x80000000 is stored low byte first, as 00 00 00 80.
  const u8 expect[12] = {0xAE, 0xAE, 0xAE, 0xAE, 0x00, 0x00, 0x00, 0x80, 0x04, 0x00, 0xFF, 0x00};
  EXPECT_EQ(0, std::memcmp(bytes, expect, 12));
}

TEST(Compression, DecodedLengthMustEqualTheRawSize) {
  std::vector<u8> text(1000, 'x');
  Vector<u8> packed, out;
  ASSERT_TRUE(ProtoWire::Compress(text.data(), u32(text.size()), packed));
  ASSERT_TRUE(ProtoWire::Decompress(packed.Data(), packed.Size(), out));
  EXPECT_EQ(out.Size(), 1000u);
  // The same block claiming one byte more decodes to fewer bytes than claimed: refused.
  u32 raw = 1001;
  // The block begins with its raw size in four bytes, so this changes the claim and leaves the
  // compressed data alone.
  std::memcpy(packed.Data(), &raw, 4);
  EXPECT_FALSE(ProtoWire::Decompress(packed.Data(), packed.Size(), out));
  // The values just outside the accepted range: an empty result, and one byte over the limit. Both
  // have to be refused whatever the compressed data holds.
  for (u32 bad : {0u, kProtoMaxRawSize + 1}) {
    std::memcpy(packed.Data(), &bad, 4);
    EXPECT_FALSE(ProtoWire::Decompress(packed.Data(), packed.Size(), out)) << bad;
  }
  // An incompressible payload is not offered as compressed.
  std::vector<u8> noise(200);
  // Multiplication binds tighter than the shift, so each byte is bits 13 to 20 of the product. The
  // bytes look random but are the same on every run.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = u8(i * 2654435761u >> 13);
  EXPECT_FALSE(ProtoWire::Compress(noise.data(), u32(noise.size()), packed));
}

class LinkWire : public TwoServers {};

TEST_F(LinkWire, MessageArrivesWholeInBothFormatsAndEncryptions) {
  for (ProtoMessageFormat format : {PMF_BINARY, PMF_JSON}) {
    for (bool enc : {true, false}) {
      // Each combination starts from new servers, and the check for exactly one seen message
      // relies on nothing being left from the pass before.
      Restart();
      Ready(format, enc);
      ASSERT_EQ(a->SendTo(Service("beta"), MakeEcho(41, "hello")), PEC_OK);
      Frame();
      Frame();
      ASSERT_EQ(hb.seen.size(), 1u) << int(format) << enc;
      EXPECT_EQ(hb.seen[0].first, "alpha");
      EXPECT_EQ(hb.seen[0].second, 41u);
    }
  }
}

TEST_F(LinkWire, FirstMessageUsesCounterOneAndBothEndsCountAlike) {
  Ready();
  a->SendTo(Service("beta"), MakeEcho(1));
  // Checked before any frame runs: the count goes up as the message is queued. Both counts must
  // stay in step, because Open fails when its counter differs from the one used to seal.
  EXPECT_EQ(ab->msgsSent, 1u);
  Frame();
  Frame();
  EXPECT_EQ(ba->msgsReceived, 1u);
  ASSERT_EQ(hb.seen.size(), 1u);
}

TEST_F(LinkWire, CompressionFromTheThreshold) {
  Ready(PMF_BINARY, false);
  // The routing header (flags, dest "beta" with the service id, src "alpha") and the value take 23
  // bytes, the text and its terminator the rest: a 128-byte body is never compressed, a 129-byte one
  // is when it shrinks.
  auto body = [](u32 n) { return std::string(n - 23 - 1, 'z'); };
  // The lambda subtracts the 23 fixed bytes and the terminator: body(128) is 104 characters, and
  // 23 + 104 + 1 = 128. The next message has 105 characters and so reaches 129.
  a->SendTo(Service("beta"), MakeEcho(1, body(128)));
  const ProtoMessageStatRecord* r = a->OutgoingStat().Find("TestP::Echo");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->packedCount, 0u);
  a->SendTo(Service("beta"), MakeEcho(2, body(129)));
  EXPECT_EQ(r->packedCount, 1u);
  Frame();
  Frame();
  ASSERT_EQ(hb.seen.size(), 2u);
  EXPECT_EQ(hb.seen[1].second, 2u);
}

TEST_F(LinkWire, TamperedMessageFailsTheLinkWithBadSignature) {
  Ready();
  a->SendTo(Service("beta"), MakeEcho(5, "payload"));
  // Only alpha updates, so the sealed bytes are left waiting in the pipe, where the next lines can
  // change one before beta gets them.
  a->Update();
  ASSERT_FALSE(pipe->end[0].pending.Empty());
  // Flips one bit in the last byte of the encrypted payload. The header and its length stay
  // intact, so framing succeeds and the tag check has to catch it.
  pipe->end[0].pending.Back() ^= 1;
  LogLines log;
  pipe->Pump();
  b->Update();
  EXPECT_TRUE(hb.seen.empty());
  EXPECT_EQ(ba->lastError, PEC_BAD_SIGNATURE);
  EXPECT_EQ(ba->state, PPS_DISCONNECTING);
  EXPECT_TRUE(log.Has("PEC_BAD_SIGNATURE"));
}

// Bytes put straight on beta's inbound side, as a misbehaving peer would send them.
class RawInput : public TwoServers {
 protected:
  // Goes past alpha and the pipe. The bytes are just buffered here; they are parsed when beta next
  // updates, so every test calls b->Update() before it checks anything.
  void Feed(const std::vector<u8>& bytes) { b->OnPeerDataRead(*ba, bytes.data(), u32(bytes.size())); }
  // A header of the given signature and flags over the body, code kEchoCode on channel 0.
  void FeedMessage(u32 signature, u32 flags, const u8* body, u32 length) {
    // The flags take the top bits of the size word and the length the low ones, so they combine
    // without overlap. The length is always the true one; tests that want a bad body have to spoil
    // the body itself.
    std::vector<u8> bytes = Header(signature, flags | length, kEchoCode, 0);
    bytes.insert(bytes.end(), body, body + length);
    Feed(bytes);
  }
};

TEST_F(RawInput, BadHeadersFailTheLink) {
  struct Case {
    const char* what;
    bool ready;
    std::vector<u8> bytes;
    PeerErrorCode error;
  };
  const Case cases[] = {
      {"system message with a zero signature", true, Header(0, kProtoSystemFlag, SYS_PING, 255), PEC_BAD_SIGNATURE},
      {"system flag off the system channel", true, Header(HANDSHAKE_SIGNATURE, kProtoSystemFlag, 0, 3),
       PEC_BAD_SIGNATURE},
      {"one byte over the largest message", true, Header(0, MAX_MESSAGE_SIZE + 1, 1, 0), PEC_BAD_MESSAGE_SIZE},
      {"channel past the map", true, Header(0, 0, 1, 200), PEC_BAD_CHANNEL_ID},
      {"unknown message code", true, Header(0, 0, 99, 0), PEC_BAD_MESSAGE_CODE},
      {"large message before the link is ready", false, Header(HANDSHAKE_SIGNATURE, 100000, 1, 0),
       PEC_BAD_MESSAGE_SIZE},
  };
  for (const Case& c : cases) {
    Restart();
    // Encryption is off so that a zero signature passes on ordinary messages and each case reaches
    // the check it is meant for.
    if (c.ready) Ready(PMF_BINARY, false);
    // Only the 12 header bytes are fed, so the link must fail on the header alone and not wait for
    // a payload that never comes.
    Feed(c.bytes);
    b->Update();
    EXPECT_EQ(ba->state, PPS_DISCONNECTING) << c.what;
    if (c.error != PEC_BAD_SIGNATURE || !c.ready)
      EXPECT_EQ(ba->lastError, c.error) << c.what;
    else
      EXPECT_EQ(ba->lastError, PEC_BAD_SIGNATURE) << c.what;
    EXPECT_TRUE(hb.seen.empty()) << c.what;
  }
}

TEST_F(RawInput, LargestMessageWaitsForItsPayload) {
  Ready(PMF_BINARY, false);
  // Exactly the limit is still valid; one byte more is refused in the test above.
  Feed(Header(0, MAX_MESSAGE_SIZE, 1, 0));
  b->Update();
  EXPECT_EQ(ba->state, PPS_READY);
  EXPECT_EQ(ba->inbound.Size(), 12u) << "nothing consumed until the payload is there";
}

TEST_F(RawInput, MessageByteByByteIsHandledOnItsLastByte) {
  Ready(PMF_BINARY, false);
  TestMessage m(kEchoCode);
  m.dest = Service("beta");
  m.value = 77;
  BitStream s;
  m.Write(s);
  std::vector<u8> bytes = Header(0, s.BytesUsed(), kEchoCode, 0);
  bytes.insert(bytes.end(), s.data, s.data + s.BytesUsed());
  for (size_t i = 0; i < bytes.size(); ++i) {
    Feed({bytes[i]});
    b->Update();
    // The count must stay 0 until the last index and be 1 there, so a message handled too early
    // fails as well as one handled late.
    EXPECT_EQ(hb.seen.size(), i + 1 == bytes.size() ? 1u : 0u) << i;
  }
  EXPECT_EQ(hb.seen[0].second, 77u);
}

TEST_F(RawInput, CompressedBlockThatDecodesShortFailsAndIsNotDispatched) {
  Ready(PMF_BINARY, false);
  TestMessage m(kEchoCode);
  m.dest = Service("beta");
  m.text = std::string(300, 'q');
  BitStream s;
  m.Write(s);
  Vector<u8> packed;
  ASSERT_TRUE(ProtoWire::Compress(s.data, s.BytesUsed(), packed));
  u32 raw = s.BytesUsed() + 8;  // claims more than the block holds
  // Overwrites the raw size in front of the block. The header's length still matches the bytes
  // sent, so framing passes and the failure comes from decompression.
  std::memcpy(packed.Data(), &raw, 4);
  FeedMessage(0, kProtoCompressedFlag, packed.Data(), packed.Size());
  b->Update();
  EXPECT_TRUE(hb.seen.empty());
  EXPECT_EQ(ba->lastError, PEC_BAD_MESSAGE_BODY);
}

TEST_F(RawInput, TruncatedBodyFailsAndIsNotDispatched) {
  Ready(PMF_BINARY, false);
  TestMessage m(kEchoCode);
  m.dest = Service("beta");
  BitStream s;
  // The qualified call skips the override and writes only the base part. The header then gives the
  // true length of this short body, so the error arises in reading the message's fields.
  m.ProtoMessage::Write(s);  // the routing header without the message's own fields
  FeedMessage(0, 0, s.data, s.BytesUsed());
  b->Update();
  EXPECT_TRUE(hb.seen.empty());
  EXPECT_EQ(ba->lastError, PEC_BAD_MESSAGE_BODY);
}

TEST_F(RawInput, UnencryptedReadyLinkTakesAnySignature) {
  Ready(PMF_BINARY, false);
  TestMessage m(kEchoCode);
  m.dest = Service("beta");
  BitStream s;
  m.Write(s);
  FeedMessage(0x12345678, 0, s.data, s.BytesUsed());
  b->Update();
  EXPECT_EQ(hb.seen.size(), 1u);
}

TEST_F(RawInput, PingIsAnsweredAlsoWhileDisconnecting) {
  Ready(PMF_BINARY, false);
  // Disconnect queues a goodbye and leaves the link open for a while, so input is still read in
  // this state.
  b->Disconnect(*ba, ErrorCode::GENERIC);
  const u32 before = ba->outbound.Size();
  // A system message needs the handshake signature even on an unencrypted link; with a zero
  // signature it would be refused before being answered.
  Feed(Header(HANDSHAKE_SIGNATURE, kProtoSystemFlag, SYS_PING, 255));
  b->Update();
  // The answer may still be in beta's outbound buffer or already handed to the pipe, so both
  // places are added up.
  EXPECT_GT(ba->outbound.Size() + pipe->end[1].pending.Size(), 0u);
  (void)before;
  // System messages share one record under this name, so the goodbye and the pong are counted
  // together.
  const ProtoMessageStatRecord* sys = b->OutgoingStat().Find("[system_msg]");
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->count, 2u) << "the goodbye and the pong";
}
}  // namespace Net_Proto_LinkWire_test
