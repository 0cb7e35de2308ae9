/*
 * Pins down the bits that WriteDictValue produces and how ReadDictValue, ReadDict and
 * ReadDictArray take them back. A value is a kind byte followed by its body; objects and arrays
 * open their body with a 32-bit count and nest further values, an object putting a zero-terminated
 * key before each. Fixed byte tables guard the format itself, while seeded random trees cover
 * nesting and unaligned positions. Damaged input is judged by two signals, the return value and
 * the stream's m_allReadOk flag, which do not always agree.
 */
#include "Core/Utils/BitStream/DictCoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../Misc/TestLog.h"

namespace Core_Utils_BitStream_DictCoding_test {
namespace {

using Bytes = std::vector<u8>;

Bytes BytesOf(const BitStream& s) { return Bytes(s.data, s.data + s.BytesUsed()); }

Bytes Encode(const DictValue& v) {
  BitStream s;
  WriteDictValue(s, v);
  return BytesOf(s);
}

// Draws a length from 0 to maxLen and characters from 1 to 255. Zero is left out because it ends a
// text on the wire, and a shortened text would break the round-trip comparison.
std::string RandomText(std::mt19937& r, u32 maxLen) {
  std::string t(r() % (maxLen + 1), ' ');
  for (char& c : t) c = char(1 + r() % 255);
  return t;
}

// Picks a bit width from 0 to 64 first, so that short and long prefix codes all get a chance;
// plain 64-bit draws would nearly all need the longest forms. Width 0 is handled apart because
// shifting a 64-bit value by 64 is undefined.
i64 RandomInt(std::mt19937& r) {
  const u32 bits = r() % 65;
  u64 v = bits == 0 ? 0 : (u64(r()) << 32 | r()) >> (64 - bits);
  return r() % 4 == 0 ? -i64(v) : i64(v);
}

void RandomValue(std::mt19937& r, DictValue& v, int depth);

void RandomDict(std::mt19937& r, Dict& d, int depth) {
  for (u32 i = 0, n = r() % 8; i < n; ++i) {
    const std::string key = RandomText(r, 12);
    RandomValue(r, d.GetOrAdd(SharedStringKey(key.data(), u32(key.size()))), depth + 1);
  }
}

void RandomValue(std::mt19937& r, DictValue& v, int depth) {
  // The last two kinds are the containers. From depth 5 on only the five plain kinds can be drawn,
  // which ends the recursion.
  switch (r() % (depth > 4 ? 5 : 7)) {
    case 0: v.SetNull(); break;
    case 1: v.SetBool(r() & 1); break;
    case 2: v.SetInt(RandomInt(r)); break;
    case 3: {
      const u32 bits = r();
      f32 f;
      std::memcpy(&f, &bits, 4);
      v.SetFloat(f);
      break;
    }
    case 4: {
      const std::string t = RandomText(r, r() % 8 == 0 ? 400 : 20);
      v.SetString(StringView(t.data(), u32(t.size())));
      break;
    }
    case 5: RandomDict(r, v.MakeDict(), depth); break;
    default: {
      DictArray& a = v.MakeArray();
      for (u32 i = 0, n = r() % 9; i < n; ++i) RandomValue(r, a.Append(), depth + 1);
      break;
    }
  }
}

// The number of leading one bits in the first code byte says how many bytes follow. Its remaining
// bits hold the top of the value and the following bytes the rest, low byte first: 0x4000 becomes
// C0 00 40, where 110 announces two bytes. Most rows sit on either side of a step in length. A
// negative number has its high bits set, so even -1 takes nine bytes after the kind.
TEST(DictCoding, IntegersUseThePrefixCode) {
  struct Case {
    i64 value;
    Bytes bytes;
  } cases[] = {
      {0, {0x02, 0x00}},
      {127, {0x02, 0x7F}},
      {128, {0x02, 0x80, 0x80}},
      {0x3FFF, {0x02, 0xBF, 0xFF}},
      {0x4000, {0x02, 0xC0, 0x00, 0x40}},
      {0x1FFFFF, {0x02, 0xDF, 0xFF, 0xFF}},
      {0x200000, {0x02, 0xE0, 0x00, 0x00, 0x20}},
      {0x0FFFFFFF, {0x02, 0xEF, 0xFF, 0xFF, 0xFF}},
      {0x10000000, {0x02, 0xF0, 0x00, 0x00, 0x00, 0x10}},
      {0x7FFFFFFFFll, {0x02, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x800000000ll, {0x02, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x08}},
      {0x3FFFFFFFFFFll, {0x02, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x40000000000ll, {0x02, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}},
      {0x1FFFFFFFFFFFFll, {0x02, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x2000000000000ll, {0x02, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}},
      {0xFFFFFFFFFFFFFFll, {0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x100000000000000ll, {0x02, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {-1, {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {INT64_MIN, {0x02, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Encode(DictValue::FromInt(c.value));
    EXPECT_EQ(bytes, c.bytes) << c.value;
    BitStream s(bytes.data(), u32(bytes.size()));
    DictValue back;
    ASSERT_TRUE(ReadDictValue(s, back)) << c.value;
    EXPECT_TRUE(back.IsInt());
    EXPECT_EQ(back.AsInt(), c.value);
    EXPECT_EQ(s.BitsLeftToRead(), 0u);
  }
}

TEST(DictCoding, ScalarsAndBodiesHaveTheirWireForm) {
  EXPECT_EQ(Encode(DictValue()), (Bytes{0x00}));
  EXPECT_EQ(Encode(DictValue::FromBool(true)), (Bytes{0x01, 0x01}));
  EXPECT_EQ(Encode(DictValue::FromBool(false)), (Bytes{0x01, 0x00}));
  EXPECT_EQ(Encode(DictValue::FromFloat(1.0f)), (Bytes{0x03, 0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(Encode(DictValue::FromString("hi")), (Bytes{0x04, 'h', 'i', 0x00}));
  EXPECT_EQ(Encode(DictValue::FromString("")), (Bytes{0x04, 0x00}));
  // A text cannot carry a zero byte: it travels up to the first one.
  EXPECT_EQ(Encode(DictValue::FromString(StringView("a\0b", 3))), (Bytes{0x04, 'a', 0x00}));
  DictValue obj;
  // The expected bytes are count 2, then k with integer 5, then a with an array of count 1 holding
  // true; counts go low byte first.
  obj.MakeDict().SetInt("k", 5);
  obj.AsDict()->GetOrAddArray("a").Append().SetBool(true);
  EXPECT_EQ(Encode(obj), (Bytes{0x05, 2, 0, 0, 0, 'k', 0, 0x02, 0x05, 'a', 0, 0x06, 1, 0, 0, 0, 0x01, 0x01}));
}

TEST(DictCoding, RandomTreesRoundTripBitForBit) {
  std::mt19937 r(103);
  for (int round = 0; round < 200; ++round) {
    DictValue tree;
    RandomDict(r, tree.MakeDict(), 0);
    // Start at an odd bit so that every read is unaligned half of the time.
    const u32 lead = round & 7;
    BitStream out;
    for (u32 i = 0; i < lead; ++i) out.WriteBool(true);
    WriteDictValue(out, tree);
    const Bytes wire = BytesOf(out);

    BitStream in(wire.data(), u32(wire.size()));
    // The constructor was given whole bytes. Setting the exact bit count keeps the padding after
    // the last value from passing as data.
    in.bitsUsed = out.bitsUsed;
    in.readOffset = lead;
    DictValue back;
    ASSERT_TRUE(ReadDictValue(in, back)) << round;
    EXPECT_TRUE(in.m_allReadOk);
    EXPECT_EQ(in.readOffset, out.bitsUsed);
    ASSERT_TRUE(DictValue::Equals(tree, back)) << round;

    BitStream again;
    for (u32 i = 0; i < lead; ++i) again.WriteBool(true);
    WriteDictValue(again, back);
    ASSERT_EQ(again.bitsUsed, out.bitsUsed);
    EXPECT_EQ(BytesOf(again), wire) << round;  // same order, same bits
  }
}

TEST(DictCoding, TruncatedStreamsFailCleanly) {
  std::mt19937 r(7);
  u32 failed = 0, cuts = 0;
  for (int round = 0; round < 30; ++round) {
    DictValue tree;
    RandomDict(r, tree.MakeDict(), 0);
    // An empty object is only 40 bits, and a cut anywhere in its count still returns true, which
    // would weigh down the tally of failed reads.
    if (tree.AsDict()->Empty()) continue;
    BitStream out;
    WriteDictValue(out, tree);
    for (u32 cut = 0; cut < out.bitsUsed; cut += 1 + (r() % 5)) {
      // An exact-size copy: a read past the cut is caught by the sanitizer.
      const u32 bytes = (cut + 7) / 8;
      std::vector<u8> copy(out.data, out.data + bytes);
      BitStream in(copy.empty() ? nullptr : copy.data(), bytes);
      in.bitsUsed = cut;
      DictValue back;
      // A lost count reads as an empty body and true; every other loss fails the read. The stream's
      // flag shows either.
      if (!ReadDictValue(in, back)) ++failed;
      ++cuts;
      EXPECT_FALSE(in.m_allReadOk) << round << " cut " << cut;
      EXPECT_LE(in.readOffset, cut);
    }
  }
  // The flag checks above would pass even if the return value were true each time, so more than
  // half of the cuts must fail by return value too.
  EXPECT_GT(failed, cuts / 2);
}

// The repeated a replaces the value in its first slot, even with another type, so three entries on
// the wire give a count of 2. The entry old is gone because ReadDict replaces what the target
// held.
TEST(DictCoding, ObjectsKeepTheFirstPlaceAndLastValueOfARepeatedKey) {
  BitStream s;
  s.WriteUInt32(3);
  s.WriteCString("a", 1);
  WriteDictValue(s, DictValue::FromInt(1));
  s.WriteCString("b", 1);
  WriteDictValue(s, DictValue::FromInt(2));
  s.WriteCString("a", 1);
  WriteDictValue(s, DictValue::FromString("last"));
  Dict d;
  d.SetInt("old", 9);
  ASSERT_TRUE(ReadDict(s, d));
  ASSERT_EQ(d.Count(), 2u);
  EXPECT_TRUE(d.KeyAt(0).Equals("a"));
  EXPECT_TRUE(d.ValueAt(0).AsStringView() == StringView("last"));
  EXPECT_TRUE(d.KeyAt(1).Equals("b"));
}

// A key keeps at most 2047 characters, but the other 953 are still consumed up to the terminator.
// Otherwise the value after it would be read from the middle of the key. An empty key is valid.
TEST(DictCoding, LongKeysAreCutAndTheEntryStillParses) {
  const std::string key(3000, 'k');
  BitStream s;
  s.WriteUInt32(2);
  s.WriteCString(key.data(), u32(key.size()));
  WriteDictValue(s, DictValue::FromInt(300));
  s.WriteCString("", 0);
  WriteDictValue(s, DictValue::FromBool(true));
  Dict d;
  ASSERT_TRUE(ReadDict(s, d));
  ASSERT_EQ(d.Count(), 2u);
  EXPECT_EQ(d.KeyAt(0).View().len, 2047u);
  EXPECT_EQ(d.ValueAt(0).AsInt(), 300);
  EXPECT_EQ(d.KeyAt(1).View().len, 0u);
  EXPECT_TRUE(d.ValueAt(1).AsBool());
}

TEST(DictCoding, ArrayCountsAndCapacities) {
  {
    BitStream s;
    // One over the limit is refused straight after the 32-bit count, before any room is reserved.
    s.WriteUInt32(kDictCodingMaxArrayCount + 1);
    for (int i = 0; i < 8; ++i) WriteDictValue(s, DictValue::FromInt(i));
    DictArray a;
    EXPECT_FALSE(ReadDictArray(s, a));
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_EQ(s.readOffset, 32u);  // no element read
  }
  {
    BitStream s;
    s.WriteUInt32(5);
    for (int i = 0; i < 5; ++i) WriteDictValue(s, DictValue::FromInt(i * 100));
    DictArray a;
    ASSERT_TRUE(ReadDictArray(s, a));
    EXPECT_EQ(a.Count(), 5u);
    EXPECT_EQ(a.Capacity(), 16u);
    EXPECT_EQ(a[4].AsInt(), 400);
  }
  {
    // A forged count far beyond the data: no room reserved for it, and the elements read so far stay.
    BitStream s;
    s.WriteUInt32(kDictCodingMaxArrayCount);
    WriteDictValue(s, DictValue::FromInt(1));
    WriteDictValue(s, DictValue::FromInt(2));
    DictArray a;
    EXPECT_FALSE(ReadDictArray(s, a));
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_LE(a.Capacity(), 16u);
    EXPECT_FALSE(s.m_allReadOk);
  }
  {
    BitStream s;
    s.WriteUInt32(0);
    DictArray a;
    a.Append().SetInt(1);
    EXPECT_TRUE(ReadDictArray(s, a));
    EXPECT_EQ(a.Count(), 0u);
  }
}

TEST(DictCoding, UnknownKindsAndDeepNestingFailWithALogLine) {
  TestLog log(LOG_ERROR);
  const u8 seven[] = {0x07, 0x01};
  BitStream s(seven, 2);
  DictValue v;
  EXPECT_FALSE(ReadDictValue(s, v));
  EXPECT_TRUE(v.IsNull());
  EXPECT_TRUE(log.Has(LOG_ERROR, "Incorrect value type in ReadDictValue"));

  // Inside an object the failure empties the object.
  BitStream o;
  o.WriteUInt32(2);
  o.WriteCString("a", 1);
  WriteDictValue(o, DictValue::FromInt(1));
  o.WriteCString("b", 1);
  o.WriteU8(9);
  Dict d;
  EXPECT_FALSE(ReadDict(o, d));
  EXPECT_TRUE(d.Empty());

  // Arrays nested past the limit are refused instead of recursing on.
  BitStream deep;
  // One array too many: each level is a kind byte and a count of 1. The innermost integer does not
  // use up a level, as the passing case at the limit shows.
  for (u32 i = 0; i < kDictCodingMaxDepth + 1; ++i) {
    deep.WriteU8(DICT_ARRAY);
    deep.WriteUInt32(1);
  }
  WriteDictValue(deep, DictValue::FromInt(1));
  DictValue dv;
  EXPECT_FALSE(ReadDictValue(deep, dv));
  EXPECT_TRUE(dv.IsNull());
  EXPECT_TRUE(log.Has(LOG_ERROR, "ReadDictValue: nesting deeper than"));

  // At the limit it still reads.
  BitStream ok;
  for (u32 i = 0; i < kDictCodingMaxDepth; ++i) {
    ok.WriteU8(DICT_ARRAY);
    ok.WriteUInt32(1);
  }
  WriteDictValue(ok, DictValue::FromInt(1));
  EXPECT_TRUE(ReadDictValue(ok, dv));
  EXPECT_TRUE(dv.IsArray());
}

// A null on the wire returns true without writing the target, so a reused value keeps its old
// content and a caller that needs null must clear it first.
TEST(DictCoding, NullKindLeavesTheTargetAlone) {
  const u8 null[] = {0x00};
  BitStream s(null, 1);
  DictValue v = DictValue::FromInt(5);
  EXPECT_TRUE(ReadDictValue(s, v));
  EXPECT_EQ(v.AsInt(), 5);
}

TEST(DictCoding, SmallIntegerConversions) {
  EXPECT_EQ(DictValue::FromInt(0x1234).ToU8(), 0x34);
  EXPECT_EQ(DictValue::FromInt(-1).ToU8(), 0xFF);
  EXPECT_EQ(DictValue::FromBool(true).ToU8(), 1);
  EXPECT_EQ(DictValue::FromFloat(258.9f).ToU8(), 2);
  EXPECT_EQ(DictValue::FromFloat(-1.9f).ToU8(), 0xFF);
  EXPECT_EQ(DictValue::FromString("300").ToU8(), 44);
  EXPECT_EQ(DictValue::FromString("x").ToU8(), 0);
  EXPECT_EQ(DictValue().ToU8(), 0);
  EXPECT_EQ(DictValue::FromInt(0x100000005ll).ToInt32(), 5);
  EXPECT_EQ(DictValue::FromFloat(-7.5f).ToInt32(), -7);
}

}  // namespace
}  // namespace Core_Utils_BitStream_DictCoding_test
