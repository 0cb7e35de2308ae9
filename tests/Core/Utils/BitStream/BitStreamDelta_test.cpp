#include "Core/Utils/BitStream/BitStreamDelta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/ValuePacking.h"

namespace Core_Utils_BitStream_BitStreamDelta_test {
namespace {

std::vector<u8> Bytes(const BitStream& s) { return std::vector<u8>(s.data, s.data + s.BytesUsed()); }

using bitstreamtest::BitText;

std::string Bits(u64 v, u32 n) {  // a value as the stream carries it
  BitStream s;
  if (n == 64)
    s.Write64(v);
  else
    s.WriteUIntBits(u32(v), n);
  return BitText(s);
}

struct Capture : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  Capture() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~Capture() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
};

// One writer and one reader side, each with its own baseline and copy.
struct Link {
  BitStream writerBase, readerBase, writerCopy, readerCopy, wire;
  BitStreamDelta writer{&writerBase, &writerCopy, &wire, nullptr};
  BitStreamDelta reader{&readerBase, &readerCopy, nullptr, &wire};
  template <class F>
  void Baseline(F write) {
    write(writerBase);
    write(readerBase);
  }
  void ExpectSameCopies() const {
    EXPECT_EQ(writerCopy.bitsUsed, readerCopy.bitsUsed);
    EXPECT_EQ(Bytes(writerCopy), Bytes(readerCopy));
  }
};

TEST(BitStreamDelta, IntegersSendDifferences) {
  Link l;
  l.Baseline([](BitStream& s) {
    s.WriteUInt32(7);
    s.WriteU8(250);
    s.WriteU16(100);
    s.Write64(5);
  });
  l.writer.WriteUInt32(10);
  l.writer.WriteU8(2);
  l.writer.WriteU16(100);
  l.writer.WriteDelta64(4);
  EXPECT_TRUE(l.writer.changed);
  EXPECT_EQ(BitText(l.wire), "1" + Bits(3, 32) + "1" + Bits(8, 8) + "0" + "1" + Bits(~u64(0), 64));
  EXPECT_EQ(l.reader.ReadUInt32(), 10u);
  EXPECT_EQ(l.reader.ReadU8(), 2u);
  EXPECT_EQ(l.reader.ReadU16(), 100u);
  EXPECT_EQ(l.reader.Read64(), 4u);
  EXPECT_TRUE(l.reader.changed);
  EXPECT_FALSE(l.reader.failed);
  l.ExpectSameCopies();
  l.writerCopy.readOffset = 0;
  EXPECT_EQ(l.writerCopy.ReadUInt32Value(), 10u);
}

TEST(BitStreamDelta, PlainKindsAndBools) {
  Link l;
  l.Baseline([](BitStream& s) {
    s.WriteBool(true);
    s.WriteUIntBits(5, 3);
    s.Write48(0x123456789ABCull);
    s.WriteVarUInt32(300);
    s.WriteBool(false);
  });
  l.writer.WriteBool(true);  // equal: still one bit
  EXPECT_EQ(l.wire.bitsUsed, 1u);
  EXPECT_FALSE(l.writer.changed);
  l.writer.WriteBits(6, 3);
  l.writer.Write48(0x123456789ABCull);
  l.writer.WriteVarUInt32(70000);
  l.writer.WriteBool(true);
  EXPECT_EQ(BitText(l.wire),
            "1"
            "1110"
            "0"
            "1" +
                Bits(70000, 32).insert(0, "11") + "1");
  EXPECT_TRUE(l.reader.ReadBool());
  EXPECT_FALSE(l.reader.changed);
  EXPECT_EQ(l.reader.ReadBits(3), 6u);
  EXPECT_EQ(l.reader.Read48(), 0x123456789ABCull);
  EXPECT_EQ(l.reader.ReadVarUInt32(), 70000u);
  EXPECT_TRUE(l.reader.ReadBool());
  EXPECT_TRUE(l.reader.changed);
  l.ExpectSameCopies();
}

TEST(BitStreamDelta, StickyFieldSwitchesToPlainForm) {
  Link l;
  l.Baseline([](BitStream& s) {
    s.WriteU8(1);
    s.WriteFloat(2.0f);
    s.WriteUInt32(9);
  });
  l.writer.WriteU8Sticky(3);
  EXPECT_TRUE(l.writer.noBaseline);
  u32 baseAt = l.writerBase.readOffset;
  l.writer.WriteFloat(2.0f);  // equal to the baseline, but sent plain
  l.writer.WriteUInt32(9);
  EXPECT_EQ(l.writerBase.readOffset, baseAt);
  EXPECT_EQ(BitText(l.wire), "1" + Bits(2, 8) + Bits(0x40000000, 32) + Bits(9, 32));
  EXPECT_EQ(l.reader.ReadU8Sticky(), 3u);
  EXPECT_TRUE(l.reader.noBaseline);
  EXPECT_EQ(l.reader.ReadFloat(), 2.0f);
  EXPECT_EQ(l.reader.ReadUInt32(), 9u);
  EXPECT_EQ(l.readerBase.readOffset, baseAt);
  l.ExpectSameCopies();
}

TEST(BitStreamDelta, WithoutBaselineEverythingIsPlain) {
  BitStream copyW, copyR, wire;
  BitStreamDelta w(nullptr, &copyW, &wire, nullptr);
  w.WriteU16(0x0102);
  EXPECT_TRUE(w.changed);
  w.WriteBool(false);
  w.WriteCString("hi", 2);
  EXPECT_EQ(Bytes(wire), Bytes(copyW));
  BitStreamDelta r(nullptr, &copyR, nullptr, &wire);
  EXPECT_EQ(r.ReadU16(), 0x0102);
  EXPECT_TRUE(r.changed);
  EXPECT_FALSE(r.ReadBool());
  char text[8];
  EXPECT_TRUE(r.ReadCString(text, 8));
  EXPECT_STREQ(text, "hi");
  EXPECT_EQ(Bytes(copyR), Bytes(copyW));
  // A reader with neither a baseline nor an input fails rather than inventing a value.
  Capture c;
  BitStreamDelta none;
  EXPECT_EQ(none.ReadUInt32(), 0u);
  EXPECT_TRUE(none.failed);
}

TEST(BitStreamDelta, FloatEqualityAndNaNs) {
  // A NaN on one side only is a change (a NaN baseline must not swallow every later value); two
  // NaNs and the two zeros are equal, and an equal field keeps the old bits on both sides.
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 otherNan = std::bit_cast<f32>(0xFFA00001u);
  const f32 inf = std::numeric_limits<f32>::infinity();
  struct Case {
    f32 old, now;
    bool changed;
  } cases[] = {
      {0.0f, -0.0f, false},   {-0.0f, 0.0f, false}, {1.0f, 1.0f, false}, {1.0f, 2.0f, true}, {0.0f, nan, true},
      {nan, 5.0f, true},      {nan, 0.0f, true},    {nan, inf, true},    {inf, nan, true},   {nan, nan, false},
      {nan, otherNan, false}, {inf, inf, false},    {inf, -inf, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(std::bit_cast<u32>(c.old)) + " -> " + std::to_string(std::bit_cast<u32>(c.now)));
    Link l;
    l.Baseline([&](BitStream& s) { s.WriteFloat(c.old); });
    l.writer.WriteFloat(c.now);
    const f32 arrives = c.changed ? c.now : c.old;
    EXPECT_EQ(BitText(l.wire), c.changed ? "1" + Bits(std::bit_cast<u32>(c.now), 32) : "0");
    EXPECT_EQ(l.writer.changed, c.changed);
    EXPECT_EQ(std::bit_cast<u32>(l.reader.ReadFloat()), std::bit_cast<u32>(arrives));
    EXPECT_EQ(l.reader.changed, c.changed);
    l.ExpectSameCopies();
    l.writerCopy.readOffset = 0;
    EXPECT_EQ(std::bit_cast<u32>(l.writerCopy.ReadFloat()), std::bit_cast<u32>(arrives));
  }
  // A vector component that was NaN changes on its own.
  Link n;
  n.Baseline([&](BitStream& s) { s.WriteVec3(Vec3(nan, 2, 3)); });
  n.writer.WriteVec3(Vec3(1, 2, 3));
  EXPECT_EQ(BitText(n.wire), "1" + Bits(std::bit_cast<u32>(1.0f), 32) + "00");
  EXPECT_EQ(n.reader.ReadVec3().x, 1.0f);
  n.ExpectSameCopies();
}

TEST(BitStreamDelta, VectorComponentsHaveTheirOwnChangedBits) {
  Link v;
  v.Baseline([](BitStream& s) { s.WriteVec3(Vec3(1, 2, 3)); });
  v.writer.WriteVec3(Vec3(1, 5, 3));
  EXPECT_EQ(BitText(v.wire),
            "0"
            "1" +
                Bits(std::bit_cast<u32>(5.0f), 32) + "0");
  Vec3 r = v.reader.ReadVec3();
  EXPECT_EQ(r.y, 5.0f);
  EXPECT_EQ(r.w, 0.0f);
  v.ExpectSameCopies();
}

TEST(BitStreamDelta, TruncatedRecordKeepsBaselineValues) {
  Link l;
  l.Baseline([](BitStream& s) {
    s.WriteUInt32(1);
    s.WriteUInt32(2);
    s.WriteUInt32(3);
  });
  l.writer.WriteUInt32(11);
  l.writer.WriteUInt32(2);
  l.writer.WriteUInt32(3);
  l.wire.bitsUsed = 33;  // the last two changed bits are missing
  EXPECT_EQ(l.reader.ReadUInt32(), 11u);
  EXPECT_EQ(l.reader.ReadUInt32(), 2u);
  EXPECT_EQ(l.reader.ReadUInt32(), 3u);
  EXPECT_FALSE(l.reader.failed);
  l.ExpectSameCopies();
}

TEST(BitStreamDelta, FailedReadsAreLoggedAndLeaveTheCopy) {
  Capture c;
  // Writer: the baseline runs out.
  BitStream base, copy, wire;
  base.WriteU8(1);
  BitStreamDelta w(&base, &copy, &wire, nullptr);
  w.WriteUInt32(5);
  EXPECT_TRUE(w.failed);
  EXPECT_EQ(wire.bitsUsed, 0u);
  EXPECT_EQ(copy.bitsUsed, 32u);
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0], std::make_pair(u32(LOG_FATAL), std::string("BitStreamDelta::OnWriteFailed()")));

  // Reader: a changed bit whose payload is missing.
  BitStream rbase, rcopy, in;
  rbase.WriteUInt32(7);
  rbase.WriteUInt32(8);
  in.WriteOne();
  in.WriteU8(1);
  BitStreamDelta r(&rbase, &rcopy, nullptr, &in);
  r.ReadUInt32();
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(rcopy.bitsUsed, 0u);
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[1], std::make_pair(u32(LOG_FATAL), std::string("BitStreamDelta::OnReadFailed()")));
  // A bool's bit is not optional.
  BitStream bbase, bin;
  bbase.WriteBool(true);
  BitStreamDelta b(&bbase, nullptr, nullptr, &bin);
  b.ReadBool();
  EXPECT_TRUE(b.failed);
}

TEST(BitStreamDelta, BytesAndStrings) {
  Link l;
  const u8 a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 2, 3, 4, 6};
  l.Baseline([&](BitStream& s) {
    s.WriteBits(a, 40);
    s.WriteBits(a, 40);
    s.WriteCString("same", 4);
    s.WriteCString("old", 3);
  });
  l.writer.WriteBytes(a, 5);
  l.writer.WriteBytes(b, 5);
  l.writer.WriteCString("same", 4);
  l.writer.WriteCString("newer", 5);
  EXPECT_EQ(l.wire.bitsUsed, 1 + 41 + 1 + 1 + 48u);
  u8 got[5];
  EXPECT_TRUE(l.reader.ReadBytes(got, 5));
  EXPECT_EQ(std::memcmp(got, a, 5), 0);
  EXPECT_TRUE(l.reader.ReadBytes(got, 5));
  EXPECT_EQ(std::memcmp(got, b, 5), 0);
  char text[3];  // smaller than either string
  EXPECT_TRUE(l.reader.ReadCString(text, 3));
  EXPECT_STREQ(text, "sa");
  EXPECT_TRUE(l.reader.ReadCString(text, 3));
  EXPECT_STREQ(text, "ne");
  // The copies hold the whole strings on both sides.
  l.ExpectSameCopies();
}

TEST(BitStreamDelta, LongBaselineStringIsNotEqualToItsPrefix) {
  std::string longText(3000, 'q');
  Link l;
  l.Baseline([&](BitStream& s) { s.WriteCString(longText.data(), u32(longText.size())); });
  l.writer.WriteCString(longText.data(), 2047);
  EXPECT_TRUE(l.writer.changed);
  std::vector<char> got(4000);
  EXPECT_TRUE(l.reader.ReadCString(got.data(), 4000));
  EXPECT_EQ(std::strlen(got.data()), 2047u);
  l.ExpectSameCopies();

  // 2,048 bytes or more always count as changed, even against the same text.
  Link m;
  m.Baseline([&](BitStream& s) { s.WriteCString(longText.data(), 2048); });
  m.writer.WriteCString(longText.data(), 2048);
  EXPECT_TRUE(m.writer.changed);
}

// Texts are held against the baseline where they lie, seven bytes a step: at every bit offset and on
// both sides of each step's end an equal text is one 0 bit, and a text that differs in its last byte,
// or is one byte longer or shorter than the baseline, goes whole. The baseline is also a view over
// bytes that end with the text (no slack to load past).
TEST(BitStreamDelta, TextsAreComparedWhereTheyLieAtEveryOffsetAndLength) {
  const std::string pool = "abcdefghijklmnopqrstuvwxyz0123";
  for (u32 offset = 0; offset < 8; ++offset) {
    for (u32 n : {0u, 1u, 6u, 7u, 8u, 13u, 14u, 15u, 21u, 29u}) {
      const std::string same = pool.substr(0, n);
      std::string lastDiffers = same;
      if (n) lastDiffers.back() = 'Z';
      const std::string longer = pool.substr(0, n + 1), shorter = n ? pool.substr(0, n - 1) : "X";
      for (bool view : {false, true}) {
        const std::string* const cases[] = {&same, &lastDiffers, &longer, &shorter};
        for (const std::string* now : cases) {
          if (now == &lastDiffers && n == 0) continue;
          BitStream built;
          if (offset) built.WriteUIntBits(0, offset);
          built.WriteCString(same.data(), u32(same.size()));
          BitStream viewed(built.data, built.BytesUsed());
          BitStream& base = view ? viewed : built;
          base.readOffset = offset;
          BitStream copy, out;
          BitStreamDelta d(&base, &copy, &out, nullptr);
          d.WriteCString(now->data(), u32(now->size()));
          SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << n << " view " << view << " now '"
                                          << *now << "'");
          EXPECT_FALSE(d.failed);
          EXPECT_EQ(base.readOffset, offset + 8 * (n + 1)) << "the baseline's text is passed whole";
          BitStream plain;
          plain.WriteCString(now->data(), u32(now->size()));
          EXPECT_EQ(BitText(copy), BitText(plain));
          if (now == &same) {
            EXPECT_EQ(BitText(out), "0");
            EXPECT_FALSE(d.changed);
          } else {
            EXPECT_EQ(BitText(out), "1" + BitText(plain));
            EXPECT_TRUE(d.changed);
          }
        }
      }
    }
  }
}

// A baseline cut inside its text (no zero byte) is a failed write, also when the text equals what
// is there.
TEST(BitStreamDelta, ATextAgainstACutBaselineFails) {
  Capture c;
  BitStream built;
  built.WriteBool(true);
  built.WriteBits("abcdefghij", 80);
  BitStream base(built.data, built.BytesUsed());
  base.readOffset = 1;
  BitStream copy, out;
  BitStreamDelta d(&base, &copy, &out, nullptr);
  d.WriteCString("abcdefghij", 10);
  EXPECT_TRUE(d.failed);
  EXPECT_EQ(c.lines.size(), 1u);
}

// A whole record that did not change: taken when the baseline's next bits are the record's plain bits
// (any length, any offset), and otherwise nothing moves; no baseline or no copy never takes it.
TEST(BitStreamDelta, AnUnchangedRecordIsTakenWholeOnlyWhenTheBaselineHoldsItsBits) {
  BitStream record;
  record.WriteUInt32(0xDEADBEEFu);
  record.WriteBool(true);
  record.Write64(0x0123456789ABCDEFull);
  record.WriteUIntBits(5, 3);  // 100 bits: a partial last byte
  for (u32 offset : {0u, 3u, 7u}) {
    for (u32 bits : {1u, 8u, 56u, 57u, 100u}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " bits " << bits);
      BitStream built;
      if (offset) built.WriteUIntBits(1, offset);
      built.AppendRange(record, 0, record.bitsUsed);
      BitStream base(built.data, built.BytesUsed());
      base.readOffset = offset;
      BitStream copy, out;
      BitStreamDelta d(&base, &copy, &out, nullptr);
      ASSERT_TRUE(d.TakeUnchangedRecord(record.data, bits));
      EXPECT_EQ(base.readOffset, offset + bits);
      EXPECT_EQ(BitText(copy), BitText(record).substr(0, bits));
      EXPECT_EQ(out.bitsUsed, 0u) << "the owner writes the unchanged form";
      EXPECT_FALSE(d.changed);

      // One bit off, at the start or at the end of the range: nothing moves.
      for (u32 flip : {0u, bits - 1}) {
        BitStream other;
        other.AppendRange(record, 0, record.bitsUsed);
        other.data[flip / 8] ^= u8(0x80u >> (flip % 8));
        base.readOffset = offset;
        copy.bitsUsed = 0;
        EXPECT_FALSE(d.TakeUnchangedRecord(other.data, bits));
        EXPECT_EQ(base.readOffset, offset);
        EXPECT_EQ(copy.bitsUsed, 0u);
      }
    }
  }
  // Longer than the baseline holds, without a baseline, without a copy.
  BitStream shortBase(record.data, 4);
  BitStream copy, out;
  BitStreamDelta cut(&shortBase, &copy, &out, nullptr);
  EXPECT_FALSE(cut.TakeUnchangedRecord(record.data, 33));
  EXPECT_EQ(shortBase.readOffset, 0u);
  BitStreamDelta none(nullptr, &copy, &out, nullptr);
  EXPECT_FALSE(none.TakeUnchangedRecord(record.data, 8));
  BitStream base(record.data, record.BytesUsed());
  BitStreamDelta noCopy(&base, nullptr, &out, nullptr);
  EXPECT_FALSE(noCopy.TakeUnchangedRecord(record.data, 8));
  EXPECT_EQ(copy.bitsUsed, 0u);
}

TEST(BitStreamDelta, DecodingReaders) {
  BitStream wire, copy;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  for (f32 x : {1.0f, -1.0f, 0.0f}) w.WriteUnitFloatU8(x);
  EXPECT_EQ(Bytes(wire), (std::vector<u8>{254, 0, 127}));
  w.WriteU8(255);
  w.WriteU8(51);
  w.WriteU16(65535);
  w.WriteU16(0);
  w.WriteDelta64(ShortVec3::Pack(Vec3(3, 4, 0)));
  w.Write48(ShortVec3ex::Pack(Vec3(0, 3, 0)));
  w.WriteUInt32(PackQuaternion32(Quat()));
  w.WriteUInt32(PackDirectionSpherical(Vec3(0, 1, 0)));

  BitStreamDelta r(nullptr, nullptr, nullptr, &wire);
  EXPECT_EQ(r.ReadUnitFloatU8(), f32(254) * std::bit_cast<f32>(0x3C010204u) - 1.0f);
  EXPECT_EQ(r.ReadUnitFloatU8(), -1.0f);
  EXPECT_EQ(r.ReadUnitFloatU8(), 0.0f);
  EXPECT_NEAR(r.ReadScaledU8(10.0f), 10.0f, 1e-5f);
  EXPECT_NEAR(r.ReadRangeU8(-1.0f, 4.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(r.ReadScaledU16(3.0f), 3.0f, 1e-5f);
  EXPECT_EQ(r.ReadRangeU16(-2.0f, 2.0f), -2.0f);
  EXPECT_NEAR(r.ReadNormalizedVec().y, 4.0f, 1e-3f);
  EXPECT_NEAR(r.ReadShortVec3ex().y, 3.0f, 1e-3f);
  EXPECT_EQ(r.ReadQuaternion32().w, 1.0f);
  EXPECT_NEAR(r.ReadDirectionSpherical().y, 1.0f, 1e-5f);
  EXPECT_FALSE(r.failed);
}

}  // namespace
}  // namespace Core_Utils_BitStream_BitStreamDelta_test

#include "Core/Text/String.h"
#include "Core/Utils/BitStream/BitTextTestSupport.h"

namespace Core_Utils_BitStream_BitStreamDelta_test {
namespace {

TEST(BitStreamDelta, ReadStringTakesTheWholeDeliveredText) {
  struct Case {
    std::string baseline, now;
  } cases[] = {
      {"old", "a much longer new text than the baseline"},
      {"a long baseline text that stays", "a long baseline text that stays"},
      {"long baseline text", "x"},
      {"", ""},
      {std::string(3000, 'q'), std::string(3000, 'q')},  // too long to compare: sent again
  };
  for (const Case& c : cases) {
    Link l;
    l.Baseline([&](BitStream& s) { s.WriteCString(c.baseline.data(), u32(c.baseline.size())); });
    l.writer.WriteCString(c.now.data(), u32(c.now.size()));
    String out("stale");
    EXPECT_TRUE(l.reader.ReadString(out));
    EXPECT_EQ(std::string(out.View().sv()), c.now);
    EXPECT_EQ(l.reader.changed, l.writer.changed);
    EXPECT_FALSE(l.reader.failed);
    l.ExpectSameCopies();
  }

  // Without a baseline.
  BitStream wire, copyW, copyR;
  BitStreamDelta w(nullptr, &copyW, &wire, nullptr);
  w.WriteCString("plain text", 10);
  BitStreamDelta r(nullptr, &copyR, nullptr, &wire);
  String out;
  EXPECT_TRUE(r.ReadString(out));
  EXPECT_EQ(out, "plain text");
  EXPECT_EQ(Bytes(copyR), Bytes(copyW));
}

TEST(BitStreamDelta, ReadStringFailureKeepsWhatWasRead) {
  Capture c;
  BitStreamDelta none;
  String out("stale");
  EXPECT_FALSE(none.ReadString(out));
  EXPECT_TRUE(none.failed);
  EXPECT_TRUE(out.Empty());

  // A changed string cut off by the end of the input.
  BitStream base, in, copy;
  base.WriteCString("old", 3);
  in.WriteOne();
  in.WriteBits("partial", 56);
  BitStreamDelta r(&base, &copy, nullptr, &in);
  EXPECT_FALSE(r.ReadString(out));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(out, "partial");
  EXPECT_EQ(out.Length(), 7u);
}

}  // namespace
}  // namespace Core_Utils_BitStream_BitStreamDelta_test
