// The framing of battle packets: when compression is tried and which form wins, the hash over the
// zero-padded payload, and what received bytes the codec refuses.
#include "Game/Network/GamePacket.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Containers/Hash.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Utils/BitStream/BitStream.h"

namespace Game_Network_GamePacket_test {
namespace {

void BuildRegistry() { CVarRegistry::Init(); }

// A payload of `n` bytes with id `id`: compressible unless `random`.
void Payload(BitStream& s, u32 n, u8 id, bool random) {
  s.WriteU8(id);
  u32 x = 12345;
  for (u32 i = 1; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Mostly zero bytes with small counters, as game state looks: both coders shrink it.
    s.WriteU8(random ? u8(x >> 16) : (i % 5 == 0 ? u8(i / 5) : 0));
  }
}

// The framed bytes back through Unframe; the message must be the payload's bytes.
void ExpectRoundTrip(GamePacketCodec& codec, const BitStream& payload, const std::vector<u8>& packet) {
  const u8* msg = nullptr;
  u32 len = 0;
  ASSERT_EQ(codec.Unframe(packet.data(), u32(packet.size()), msg, len, "peer"), GamePacket::Unwrap::kOk);
  ASSERT_EQ(len, payload.BytesUsed());
  EXPECT_EQ(std::memcmp(msg, payload.data, len), 0);
}

TEST(GamePacket, CompressionIsTriedAboveFourteenHundredBytesOrWhenAskedAndZstdOnlyAboveSixSixtySix) {
  BuildRegistry();
  GamePacketCodec codec;
  struct Case {
    u32 bytes;
    u32 mode;
    bool random;
    i32 form;  // the first wire byte's form: 0 uncompressed, else 147 or 148
  } cases[] = {
      {1400, GamePacket::kCompressAuto, false, 0},
      {1401, GamePacket::kCompressAuto, false, GamePacket::kZstdId},
      {1401, GamePacket::kCompressNever, false, 0},
      {600, GamePacket::kCompressAlways, false, GamePacket::kHuffmanId},
      {700, GamePacket::kCompressAlways, false, GamePacket::kZstdId},
      // Nothing shrinks noise: sent as it is.
      {2000, GamePacket::kCompressAuto, true, 0},
  };
  for (const Case& k : cases) {
    BitStream payload;
    Payload(payload, k.bytes, 160, k.random);
    std::vector<u8> packet;
    bool compressed = false;
    codec.Frame(payload, k.mode, packet, &compressed);
    EXPECT_EQ(compressed, k.form != 0) << k.bytes << " mode " << k.mode;
    EXPECT_EQ(packet[0], k.form ? u8(k.form) : u8(160)) << k.bytes << " mode " << k.mode;
    if (!compressed) {
      EXPECT_EQ(packet.size(), k.bytes + 4u);
    }
    ExpectRoundTrip(codec, payload, packet);
  }
}

TEST(GamePacket, ZstdOffLeavesHuffmanAndAWrappedPayloadIsNeverWrappedAgain) {
  BuildRegistry();
  CVar* zstd = CVar::Find("Net.UseZstdCompression");
  ASSERT_NE(zstd, nullptr);
  GamePacketCodec codec;
  BitStream payload;
  Payload(payload, 3000, 160, false);
  zstd->SetString("0");
  std::vector<u8> packet;
  codec.Frame(payload, GamePacket::kCompressAuto, packet);
  zstd->SetString("1");
  EXPECT_EQ(packet[0], GamePacket::kHuffmanId);
  ExpectRoundTrip(codec, payload, packet);

  // A stream that already is a compressed form goes out as it is in automatic mode.
  BitStream wrapped;
  ASSERT_TRUE(codec.Compress(payload, wrapped));
  std::vector<u8> again;
  bool compressed = true;
  codec.Frame(wrapped, GamePacket::kCompressAuto, again, &compressed);
  EXPECT_FALSE(compressed);
  EXPECT_EQ(again.size(), wrapped.BytesUsed() + 4u);
}

// With room kept for payloads up to a length, ever longer packets in both forms (and a payload that
// starts mid-byte) are framed without a heap block and into the packet's kept storage.
TEST(GamePacket, RoomKeptAheadFramesEverLongerPacketsWithoutAHeapBlock) {
  BuildRegistry();
  constexpr u32 kRoom = 4096;
  GamePacketCodec codec;
  codec.KeepRoomFor(kRoom);
  struct Case {
    u32 bytes;
    u32 mode;
    bool random;
    bool midByte;
  } cases[] = {
      {600, GamePacket::kCompressAlways, false, false},  {700, GamePacket::kCompressAlways, false, false},
      {1500, GamePacket::kCompressAuto, false, false},   {2000, GamePacket::kCompressAlways, true, false},
      {3000, GamePacket::kCompressAuto, false, true},    {4000, GamePacket::kCompressAlways, false, false},
      {kRoom - 1, GamePacket::kCompressAlways, true, true},
  };
  std::vector<u8> packet;
  packet.reserve(kRoom + GamePacket::kHashBytes);
  const u8* storage = packet.data();
  for (const Case& k : cases) {
    BitStream payload;
    if (k.midByte) payload.WriteBool(true);
    Payload(payload, k.bytes, 160, k.random);
    if (k.midByte) payload.readOffset = 1;
    const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
    codec.Frame(payload, k.mode, packet);
    EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before) << k.bytes;
    EXPECT_EQ(packet.data(), storage) << k.bytes;
    const u8* msg = nullptr;
    u32 len = 0;
    ASSERT_EQ(codec.Unframe(packet.data(), u32(packet.size()), msg, len, "peer"), GamePacket::Unwrap::kOk);
    ASSERT_EQ(len, k.bytes) << k.bytes;
    BitStream expected;
    Payload(expected, k.bytes, 160, k.random);
    EXPECT_EQ(std::memcmp(msg, expected.data, len), 0) << k.bytes;
  }
}

TEST(GamePacket, TheHashCoversTheZeroPaddedPayload) {
  GamePacketCodec codec;
  BitStream payload;
  payload.WriteU8(200);
  payload.WriteOne();  // 9 bits: hashed over 2 bytes, the second 0x80
  std::vector<u8> packet;
  codec.Frame(payload, GamePacket::kCompressNever, packet);
  ASSERT_EQ(packet.size(), 6u);
  EXPECT_EQ(packet[1], 0x80);
  const u32 hash = MurmurHash2(packet.data(), 2, GamePacket::kHashSeed);
  EXPECT_EQ(u32(packet[2]) | u32(packet[3]) << 8 | u32(packet[4]) << 16 | u32(packet[5]) << 24, hash);

  // A payload read from a bit offset frames its unread bits.
  BitStream offset;
  offset.WriteUIntBits(5, 3);
  offset.WriteU8(200);
  offset.WriteOne();
  offset.readOffset = 3;
  std::vector<u8> same;
  codec.Frame(offset, GamePacket::kCompressNever, same);
  EXPECT_EQ(same, packet);
}

TEST(GamePacket, ReceivedBytesThatDoNotHoldAreDropped) {
  BuildRegistry();
  GamePacketCodec codec;
  BitStream payload;
  Payload(payload, 900, 170, false);
  std::vector<u8> huff, zstd;
  BitStream h;
  ASSERT_TRUE(codec.Compress(payload, h));
  ASSERT_EQ(h.data[0], GamePacket::kZstdId);
  codec.Frame(payload, GamePacket::kCompressAlways, zstd);
  // A Huffman form of the same payload, made with zstd off.
  CVar* useZstd = CVar::Find("Net.UseZstdCompression");
  useZstd->SetString("0");
  codec.Frame(payload, GamePacket::kCompressAlways, huff);
  useZstd->SetString("1");
  ASSERT_EQ(huff[0], GamePacket::kHuffmanId);

  // Rewrites the wrapper (id and declared size) and re-hashes it, as a hostile peer would.
  auto Forge = [](std::vector<u8> p, i32 id, i64 bits, i32 cut) {
    p.resize(p.size() - 4);
    if (id >= 0) p[0] = u8(id);
    if (bits >= 0)
      for (u32 i = 0; i < 4; ++i) p[1 + i] = u8(u64(bits) >> (8 * i));
    if (cut > 0) p.resize(p.size() - u32(cut));
    const u32 hash = GamePacket::Hash(p.data(), u32(p.size()));
    for (u32 i = 0; i < 4; ++i) p.push_back(u8(hash >> (8 * i)));
    return p;
  };
  struct Case {
    const char* what;
    std::vector<u8> packet;
    GamePacket::Unwrap result;
  } cases[] = {
      {"last byte flipped", [&] { auto p = huff; p.back() ^= 1; return p; }(), GamePacket::Unwrap::kBadHash},
      {"payload byte flipped", [&] { auto p = zstd; p[7] ^= 0x40; return p; }(), GamePacket::Unwrap::kBadHash},
      {"2^32-1 bits declared", Forge(huff, -1, 0xFFFFFFFFll, 0), GamePacket::Unwrap::kMalformed},
      {"1 MiB + 1 bit declared", Forge(zstd, -1, 8ll * 1024 * 1024 + 1, 0), GamePacket::Unwrap::kMalformed},
      {"zero bits declared over 900 coded bytes", Forge(huff, -1, 0, 0), GamePacket::Unwrap::kMalformed},
      {"Huffman more than declared", Forge(huff, -1, 800 * 8, 0), GamePacket::Unwrap::kMalformed},
      {"Huffman less than declared", Forge(huff, -1, 1000 * 8, 0), GamePacket::Unwrap::kMalformed},
      {"zstd size differs", Forge(zstd, -1, 901 * 8, 0), GamePacket::Unwrap::kMalformed},
      {"zstd cut short", Forge(zstd, -1, -1, 10), GamePacket::Unwrap::kMalformed},
      {"zstd body as Huffman", Forge(zstd, GamePacket::kHuffmanId, -1, 0), GamePacket::Unwrap::kMalformed},
      {"wrapper header only", Forge(std::vector<u8>{147, 8, 0, 0, 0, 0, 0, 0, 0}, -1, -1, 0),
       GamePacket::Unwrap::kMalformed},
      {"shorter than a wrapper header", Forge(std::vector<u8>{148, 8, 0, 0, 0, 0, 0, 0}, -1, -1, 0),
       GamePacket::Unwrap::kMalformed},
  };
  for (const Case& k : cases) {
    const u8* msg = nullptr;
    u32 len = 0;
    EXPECT_EQ(codec.Unframe(k.packet.data(), u32(k.packet.size()), msg, len, "peer"), k.result) << k.what;
  }
  // The sound packets still decode after the refusals.
  ExpectRoundTrip(codec, payload, huff);
  ExpectRoundTrip(codec, payload, zstd);
}

// The declared size in whole bytes: 1 to 8 bits are one byte, and a declared 0 sizes one byte too, so
// a wrapper of 0 bits whose body codes exactly one byte gives that one-byte message.
TEST(GamePacket, DeclaredBitsSizeTheMessage) {
  BuildRegistry();
  GamePacketCodec codec;
  CVar* useZstd = CVar::Find("Net.UseZstdCompression");
  // A wrapper of `id` whose body codes `body`, declaring `bits`, framed with its hash.
  auto Wrapper = [&](u8 id, const std::vector<u8>& body, u32 bits) {
    BitStream coded;
    useZstd->SetString(id == GamePacket::kZstdId ? "1" : "0");
    if (id == GamePacket::kZstdId) {
      // zstd is tried only above its minimum: code the body here with the same default context.
      std::vector<u8> out(ZSTD_compressBound(body.size()));
      const size_t r = ZSTD_compress(out.data(), out.size(), body.data(), body.size(), ZSTD_CLEVEL_DEFAULT);
      EXPECT_FALSE(ZSTD_isError(r));
      coded.WriteU8(GamePacket::kZstdId);
      coded.WriteUInt32(bits);
      coded.WriteBits(out.data(), u32(r) * 8);
    } else {
      codec.Compress(body.data(), u32(body.size()) * 8, coded);
      EXPECT_EQ(coded.data[0], GamePacket::kHuffmanId);
    }
    useZstd->SetString("1");
    std::vector<u8> p(coded.data, coded.data + coded.BytesUsed());
    for (u32 i = 0; i < 4; ++i) p[1 + i] = u8(bits >> (8 * i));
    const u32 hash = GamePacket::Hash(p.data(), u32(p.size()));
    for (u32 i = 0; i < 4; ++i) p.push_back(u8(hash >> (8 * i)));
    return p;
  };
  const std::vector<u8> one{GamePacket::kFirstGameId}, two{GamePacket::kFirstGameId, 0x5A}, none{};
  struct Case {
    const char* what;
    u8 id;
    std::vector<u8> body;
    u32 bits;
    bool ok;
  } cases[] = {
      {"Huffman, 0 bits, one coded byte", GamePacket::kHuffmanId, one, 0, true},
      {"Huffman, 1 bit, one coded byte", GamePacket::kHuffmanId, one, 1, true},
      {"Huffman, 8 bits, one coded byte", GamePacket::kHuffmanId, one, 8, true},
      {"Huffman, 9 bits, two coded bytes", GamePacket::kHuffmanId, two, 9, true},
      {"Huffman, 0 bits, nothing coded", GamePacket::kHuffmanId, none, 0, false},
      {"Huffman, 0 bits, two coded bytes", GamePacket::kHuffmanId, two, 0, false},
      {"zstd, 0 bits, one byte", GamePacket::kZstdId, one, 0, true},
      {"zstd, 8 bits, one byte", GamePacket::kZstdId, one, 8, true},
      {"zstd, 0 bits, two bytes", GamePacket::kZstdId, two, 0, false},
  };
  for (const Case& c : cases) {
    const std::vector<u8> packet = Wrapper(c.id, c.body, c.bits);
    ASSERT_EQ(packet[0], c.id) << c.what;
    EXPECT_EQ(std::vector<u8>(packet.begin() + 1, packet.begin() + 5),
              (std::vector<u8>{u8(c.bits), u8(c.bits >> 8), u8(c.bits >> 16), u8(c.bits >> 24)}))
        << c.what;
    const u8* msg = nullptr;
    u32 len = 0;
    const GamePacket::Unwrap got = codec.Unframe(packet.data(), u32(packet.size()), msg, len, "peer");
    EXPECT_EQ(got, c.ok ? GamePacket::Unwrap::kOk : GamePacket::Unwrap::kMalformed) << c.what;
    if (c.ok && got == GamePacket::Unwrap::kOk) {
      EXPECT_EQ(std::vector<u8>(msg, msg + len), c.body) << c.what;
    }
  }
}

TEST(GamePacket, ANestedWrapperIsRefusedAndShortPacketsCarryNoHash) {
  BuildRegistry();
  GamePacketCodec codec;
  BitStream inner;
  Payload(inner, 1000, 150, false);
  BitStream wrapped;
  ASSERT_TRUE(codec.Compress(inner, wrapped));
  // The wrapped bytes coded once more, as a hostile peer would send them.
  BitStream outer;
  codec.Compress(wrapped, outer);
  std::vector<u8> packet;
  codec.Frame(outer, GamePacket::kCompressNever, packet);
  const u8* msg = nullptr;
  u32 len = 0;
  EXPECT_EQ(codec.Unframe(packet.data(), u32(packet.size()), msg, len, "peer"), GamePacket::Unwrap::kMalformed);

  // The two-byte disconnect message arrives without hash and is taken whole.
  const u8 reason[2] = {GamePacket::kDisconnectReasonId, 7};
  ASSERT_EQ(codec.Unframe(reason, 2, msg, len, nullptr), GamePacket::Unwrap::kOk);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(msg[1], 7);
}

// The receive step's fast check takes only an intact plain packet and says whether the hash held.
TEST(GamePacket, TheFastCheckTakesOnlyIntactPlainPackets) {
  BuildRegistry();
  GamePacketCodec codec;
  BitStream small, big;
  Payload(small, 100, 170, true);
  Payload(big, 2000, 150, false);
  std::vector<u8> plain, wrapped, flipped;
  codec.Frame(small, GamePacket::kCompressNever, plain);
  codec.Frame(big, GamePacket::kCompressAlways, wrapped);
  flipped = plain;
  flipped[10] ^= 1;
  const u8 reason[2] = {GamePacket::kDisconnectReasonId, 7};
  struct Case {
    const char* what;
    const u8* bytes;
    u32 length;
    bool taken, hashRight;
  } cases[] = {
      {"plain", plain.data(), u32(plain.size()), true, true},
      {"wrapped", wrapped.data(), u32(wrapped.size()), false, true},
      {"flipped byte", flipped.data(), u32(flipped.size()), false, false},
      {"short, no hash", reason, 2, true, false},
  };
  for (const Case& k : cases) {
    const u8* msg = nullptr;
    u32 len = 0;
    bool hashRight = !k.hashRight;
    EXPECT_EQ(GamePacketCodec::IntactPlain(k.bytes, k.length, msg, len, hashRight), k.taken) << k.what;
    EXPECT_EQ(hashRight, k.hashRight) << k.what;
    if (k.taken) {
      EXPECT_EQ(len, k.length > 4 ? k.length - 4 : k.length) << k.what;
    }
  }
  // What the fast check learnt leaves the whole one's answer as it was.
  const u8* msg = nullptr;
  u32 len = 0;
  EXPECT_EQ(codec.Unframe(wrapped.data(), u32(wrapped.size()), msg, len, "peer", true), GamePacket::Unwrap::kOk);
  EXPECT_EQ(len, big.BytesUsed());
}

TEST(GamePacket, ATrainedDictionaryIsUsedByBothEndsAndAMissingOneStillWorks) {
  BuildRegistry();
  // Noise that only the dictionary knows: zstd shrinks it with the dictionary and not without.
  BitStream payload;
  Payload(payload, 1500, 160, true);
  GamePacketCodec a, b, plain;
  a.SetDictionary(payload.data, payload.BytesUsed());
  b.SetDictionary(payload.data, payload.BytesUsed());
  plain.LoadDictionary("no/such/dictionary");
  EXPECT_EQ(a.DictionarySize(), 1500u);
  EXPECT_EQ(plain.DictionarySize(), 0u);
  std::vector<u8> withDict, without;
  a.Frame(payload, GamePacket::kCompressAuto, withDict);
  plain.Frame(payload, GamePacket::kCompressAuto, without);
  ASSERT_EQ(withDict[0], GamePacket::kZstdId);
  EXPECT_LT(withDict.size(), 200u);
  EXPECT_EQ(without[0], 160);
  ExpectRoundTrip(b, payload, withDict);
  ExpectRoundTrip(plain, payload, without);
  // A frame made with the dictionary does not decode without it.
  const u8* msg = nullptr;
  u32 len = 0;
  EXPECT_EQ(plain.Unframe(withDict.data(), u32(withDict.size()), msg, len, "peer"), GamePacket::Unwrap::kMalformed);
}

}  // namespace
}  // namespace Game_Network_GamePacket_test
