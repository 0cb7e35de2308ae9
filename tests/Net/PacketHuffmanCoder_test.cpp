#include "Net/PacketHuffmanCoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Core/Utils/BitStream/BitStream.h"

namespace Net_PacketHuffmanCoder_test {
namespace {

std::string CodeText(const PacketHuffmanCoder& c, u8 byte) {
  const PacketHuffmanCode& code = c.Code(byte);
  std::string s;
  for (u32 i = 0; i < code.bitLength; ++i) s += ((code.bits[i >> 3] >> (7 - (i & 7))) & 1) ? '1' : '0';
  return s;
}

std::string StreamBits(const BitStream& s) {
  std::string out;
  for (u32 i = 0; i < s.bitsUsed; ++i) out += ((s.data[i >> 3] >> (7 - (i & 7))) & 1) ? '1' : '0';
  return out;
}

class BuiltInTable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(coder.Build(PacketHuffmanCoder::kPacketFrequencies)); }
  PacketHuffmanCoder coder;
};

TEST_F(BuiltInTable, TableSumsAsPublished) {
  u64 sum = 0;
  for (u32 w : PacketHuffmanCoder::kPacketFrequencies) {
    EXPECT_NE(w, 0u);
    sum += w;
  }
  EXPECT_EQ(sum, 297297u);
}

TEST_F(BuiltInTable, GoldenCodes) {
  const struct {
    u8 byte;
    const char* code;
  } cases[] = {{0x00, "00"},     {0x01, "01010"},  {0x02, "101000"}, {0x03, "1011100"}, {0x05, "11110101"},
               {0x7F, "101001"}, {0x80, "111110"}, {0xFE, "101100"}, {0xFF, "1101"}};
  for (const auto& c : cases) EXPECT_EQ(CodeText(coder, c.byte), c.code) << "byte " << int(c.byte);
}

TEST_F(BuiltInTable, CodeLengthHistogram) {
  u32 histogram[33] = {};
  for (u32 b = 0; b < 256; ++b) ++histogram[coder.Code(u8(b)).bitLength];
  const u32 expected[12] = {0, 0, 1, 0, 1, 1, 6, 18, 50, 69, 78, 32};
  for (u32 len = 0; len <= 32; ++len) EXPECT_EQ(histogram[len], len < 12 ? expected[len] : 0u) << len << " bits";
}

TEST_F(BuiltInTable, PaddingTakesTheHeadOfTheLowestLongerCode) {
  // Bits already in the stream -> padding appended (r = 8 - used).
  const struct {
    u32 used;
    const char* padding;
  } cases[] = {{7, "0"}, {6, "01"}, {5, "010"}, {4, "0101"}, {3, "10100"}, {2, "101110"}, {1, "1111010"}};
  for (const auto& c : cases) {
    BitStream s;
    for (u32 i = 0; i < c.used; ++i) s.WriteOne();
    coder.Encode(nullptr, 0, s);
    EXPECT_EQ(StreamBits(s), std::string(c.used, '1') + c.padding) << c.used;
  }
  BitStream aligned;
  coder.Encode(nullptr, 0, aligned);
  EXPECT_EQ(aligned.bitsUsed, 0u);
}

TEST_F(BuiltInTable, EncodesCodesInOrder) {
  const u8 packet[] = {0x00, 0xFF, 0x01};
  BitStream s;
  coder.Encode(packet, sizeof(packet), s);
  // 00 1101 01010, 11 bits, then 5 padding bits from byte 0x02.
  EXPECT_EQ(StreamBits(s),
            "00110101010"
            "10100");
}

TEST_F(BuiltInTable, RandomPacketsRoundTrip) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<u8> packet(rng() % 1500);
    // Mostly the table's own distribution, sometimes uniform bytes.
    for (u8& b : packet) b = (round % 2) ? u8(rng()) : (rng() % 3 ? 0x00 : u8(0xF0 + rng() % 16));
    BitStream s;
    const u32 lead = round % 8;
    for (u32 i = 0; i < lead; ++i) s.WriteZero();
    coder.Encode(packet.data(), u32(packet.size()), s);
    ASSERT_EQ(s.bitsUsed % 8, 0u);
    // Decode only what follows the lead bits.
    std::vector<u8> bits(s.data, s.data + s.BytesUsed());
    std::vector<u8> shifted;
    BitStream rest;
    for (u32 i = lead; i < s.bitsUsed; ++i) rest.WriteBool((bits[i >> 3] >> (7 - (i & 7))) & 1);
    std::vector<u8> out;
    ASSERT_TRUE(coder.Decode(rest.data, rest.bitsUsed, out, 1u << 20));
    EXPECT_EQ(out, packet) << "round " << round;
  }
}

TEST_F(BuiltInTable, DecodeStopsAtItsOutputBound) {
  const std::vector<u8> packet(100, 0x00);
  BitStream s;
  coder.Encode(packet.data(), u32(packet.size()), s);
  // Byte 0x00 is "00": every four bits give two bytes, so odd bounds stop inside a nibble.
  for (u32 bound : {0u, 1u, 50u, 51u, 99u}) {
    std::vector<u8> out = {7};
    EXPECT_FALSE(coder.Decode(s.data, s.bitsUsed, out, bound)) << bound;
    EXPECT_EQ(out.size(), 1u + bound) << bound;
  }
  std::vector<u8> out;
  EXPECT_TRUE(coder.Decode(s.data, s.bitsUsed, out, 100));
  EXPECT_EQ(out, packet);
}

TEST(PacketHuffmanCoder, AllZeroTableGivesEightBitCodesAndNoPadding) {
  u32 zeros[256] = {};
  PacketHuffmanCoder c;
  ASSERT_TRUE(c.Build(zeros));
  for (u32 b = 0; b < 256; ++b) ASSERT_EQ(c.Code(u8(b)).bitLength, 8u);
  BitStream s;
  const u8 bytes[] = {1, 2, 3};
  c.Encode(bytes, 3, s);
  EXPECT_EQ(s.bitsUsed, 24u);
}

TEST(PacketHuffmanCoder, EqualWeightsTakeTheLowerByteAsLeftChild) {
  u32 zeros[256] = {};
  PacketHuffmanCoder c;
  ASSERT_TRUE(c.Build(zeros));
  // Leaves 0 and 1 are the first pair taken: 0 left, 1 right, under the first inner node.
  const PacketHuffmanNode* first = &c.Nodes()[256];
  EXPECT_EQ(first->left, &c.Nodes()[0]);
  EXPECT_EQ(first->right, &c.Nodes()[1]);
  EXPECT_EQ(c.Root(), &c.Nodes()[PacketHuffmanCoder::kNodeCount - 1]);
  EXPECT_EQ(c.Root()->parent, nullptr);
}

TEST(PacketHuffmanCoder, RebuildAndClear) {
  PacketHuffmanCoder c;
  ASSERT_TRUE(c.Build(PacketHuffmanCoder::kPacketFrequencies));
  u32 zeros[256] = {};
  ASSERT_TRUE(c.Build(zeros));  // the first block is freed (the sanitizer build checks for leaks)
  EXPECT_EQ(c.Code(0).bitLength, 8u);
  c.Clear();
  EXPECT_EQ(c.Root(), nullptr);
  EXPECT_EQ(c.Code(0).bitLength, 8u);  // codes stay
}

TEST(PacketHuffmanCoder, RefusesATreeDeeperThanItsCodes) {
  // Fibonacci weights above the sum of the other bytes make a chain: the rarest bytes' codes would be
  // far longer than 32 bits.
  u32 w[256];
  for (u32 i = 0; i < 256; ++i) w[i] = 1;
  u32 a = 256, b = 256;
  for (u32 i = 0; i < 33; ++i) {
    w[i] = a;
    const u32 n = a + b;
    a = b;
    b = n;
  }
  PacketHuffmanCoder c;
  EXPECT_FALSE(c.Build(w));
  EXPECT_EQ(c.Root(), nullptr);
  for (u32 i = 0; i < 256; ++i) EXPECT_EQ(c.Code(u8(i)).bitLength, 0u);
}

}  // namespace
}  // namespace Net_PacketHuffmanCoder_test
