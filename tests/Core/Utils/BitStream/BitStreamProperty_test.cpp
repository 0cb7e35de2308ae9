// Random round trips over every value kind of the bit stream and of the delta coder.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"

namespace Core_Utils_BitStream_BitStreamProperty_test {
namespace {

// The delta coder logs every failure at FATAL; the truncation cases make many on purpose.
struct Silence {
  // Initialised before the constructor body runs, so it holds the mask from before the silencing.
  // The destructor puts it back even when a failed ASSERT leaves the test early.
  u32 saved = LogDispatcher::GetGlobalMask();
  Silence() { LogDispatcher::SetGlobalMask(0); }
  ~Silence() { LogDispatcher::SetGlobalMask(saved); }
};

// kKinds must stay last: it is the number of kinds, and RandomOp draws below it. A new kind also
// needs a case in WriteOp and in ReadOpMatches.
enum Kind : u32 {
  kBit,
  kBool,
  kUIntBits,
  kU8,
  kU16,
  kU32,
  k64,
  kS16,
  kFloat,
  k48,
  kVec3,
  kVar,
  kIndex,
  kCString,
  kRawBytes,
  kKinds
};

// One written value: v holds the raw bits of numeric kinds, n a length in bits, and text the bytes
// of the two text kinds. endBit is the stream length just after the op was written, which tells
// whether a cut spared it.
struct Op {
  Kind kind;
  u64 v = 0;
  u32 n = 0;
  std::string text;
  u32 endBit = 0;
};

u64 RandomWide(std::mt19937_64& rng) {
  // Mostly small values so that every size class of the compact forms comes up.
  switch (rng() % 4) {
    case 0: return rng() & 0xFF;
    case 1: return rng() & 0xFFFF;
    case 2: return rng() & 0x1FFFF;
    default: return rng();
  }
}

Op RandomOp(std::mt19937_64& rng) {
  Op op;
  // A uniform draw over all kinds; v may stay wider than the kind, since writing and checking
  // narrow it with the same casts.
  op.kind = Kind(rng() % kKinds);
  op.v = RandomWide(rng);
  switch (op.kind) {
    case kUIntBits:
      op.n = 1 + u32(rng() % 32);
      // A shift by 32 would be undefined for a 32-bit value, so the full width has its own mask.
      // With n = 3 the mask is 7.
      op.v &= op.n == 32 ? 0xFFFFFFFFu : ((1u << op.n) - 1);
      break;
    case k48: op.v &= (u64(1) << 48) - 1; break;
    case kCString:
    case kRawBytes: {
      u32 len = u32(rng() % 24);
      // Bytes run from 1 to 255. A zero would end the C string early.
      for (u32 i = 0; i < len; ++i) op.text += char(1 + rng() % 255);
      // Raw bytes get 1 to 8 extra bits, so they often end inside a byte: len = 2 with 3 extra
      // bits gives n = 19 and three bytes of text.
      op.n = len * 8 + (op.kind == kRawBytes ? 1 + u32(rng() % 8) : 0);
      // Only the low n % 8 bits of the last byte are filled, 3 of them for n = 19, so that the
      // whole-byte comparison after reading is fair. A remainder of 0 means a full byte.
      if (op.kind == kRawBytes) op.text += char(rng() & ((1u << (op.n % 8 ? op.n % 8 : 8)) - 1));
      break;
    }
    default: break;
  }
  return op;
}

// The op is not const because its end position is recorded here for the truncation check.
void WriteOp(BitStream& s, Op& op) {
  switch (op.kind) {
    case kBit: op.v & 1 ? s.WriteOne() : s.WriteZero(); break;
    case kBool: s.WriteBool(op.v & 1); break;
    case kUIntBits: s.WriteUIntBits(u32(op.v), op.n); break;
    case kU8: s.WriteU8(u8(op.v)); break;
    case kU16: s.WriteU16(u16(op.v)); break;
    case kU32: s.WriteUInt32(u32(op.v)); break;
    case k64: s.Write64(op.v); break;
    case kS16: s.WriteS16(i16(op.v)); break;
    case kFloat: s.WriteFloat(std::bit_cast<f32>(u32(op.v))); break;
    case k48: s.Write48(op.v); break;
    // x is a small whole number that a float holds exactly, while z takes any bit pattern from the
    // upper half of v, NaNs included.
    case kVec3: s.WriteVec3(Vec3(f32(op.v & 0xFFF), -1.5f, std::bit_cast<f32>(u32(op.v >> 32)))); break;
    case kVar: s.WriteVarUInt32(u32(op.v)); break;
    case kIndex: s.WriteCompactIndex(i32(op.v)); break;
    case kCString: s.WriteCString(op.text.data(), u32(op.text.size())); break;
    case kRawBytes: s.WriteBits(op.text.data(), op.n); break;
    case kKinds: break;
  }
  op.endBit = s.bitsUsed;
}

// Reads one op back; false when the read reported failure (through its result or the flags).
bool ReadOpMatches(BitStream& s, const Op& op, bool& failed) {
  // Some reads report failure through their result and others through m_allReadOk; the two are
  // joined at the end.
  bool rawOk = true;
  bool same = false;
  switch (op.kind) {
    case kBit: {
      // The check comes before the read, because afterwards the bit is already consumed.
      rawOk = s.BitsLeftToRead() >= 1;
      bool b = s.ReadBit();
      same = b == bool(op.v & 1);
      break;
    }
    case kBool: same = s.ReadBool() == bool(op.v & 1); break;
    case kUIntBits: same = s.ReadBitsValue(op.n) == u32(op.v); break;
    case kU8: {
      u8 x = 0;
      rawOk = s.ReadU8(x);
      same = x == u8(op.v);
      break;
    }
    case kU16: same = s.ReadU16Value() == u16(op.v); break;
    case kU32: same = s.ReadUInt32Value() == u32(op.v); break;
    case k64: {
      u64 x = 0;
      rawOk = s.Read64(x);
      same = x == op.v;
      break;
    }
    case kS16: same = s.ReadS16Value() == i16(op.v); break;
    case kFloat: same = std::bit_cast<u32>(s.ReadFloat()) == u32(op.v); break;
    case k48: same = s.Read48() == op.v; break;
    case kVec3: {
      Vec3 v = s.ReadVec3();
      // z is compared as bits, since a NaN is not equal to itself.
      same = v.x == f32(op.v & 0xFFF) && v.y == -1.5f && std::bit_cast<u32>(v.z) == u32(op.v >> 32) && v.w == 0.0f;
      break;
    }
    case kVar: same = s.ReadVarUInt32() == u32(op.v); break;
    case kIndex: same = s.ReadCompactIndex() == i32(op.v); break;
    case kCString: {
      // Random texts have at most 23 characters, so they fit with their zero byte.
      char buf[32];
      bool ok = s.ReadCString(buf, sizeof buf);
      same = ok && op.text == buf;
      break;
    }
    case kRawBytes: {
      // Zeroed so that the unused bits of a partial last byte match the masked ones in op.text.
      char buf[32] = {};
      rawOk = s.ReadBits(buf, op.n);
      same = std::memcmp(buf, op.text.data(), op.text.size()) == 0;
      break;
    }
    case kKinds: break;
  }
  // The flag is set but not cleared here, so one failure marks the rest of the caller's sequence.
  if (!rawOk || !s.m_allReadOk) failed = true;
  return same;
}

TEST(BitStreamProperty, RandomValuesReadBackAndTruncationsFail) {
  // The fixed seed makes every run draw the same values, so the round and op in a failure message
  // can be reproduced.
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::vector<Op> ops(1 + rng() % 60);
    BitStream s;
    for (Op& op : ops) {
      op = RandomOp(rng);
      WriteOp(s, op);
    }
    bool failed = false;
    for (size_t i = 0; i < ops.size(); ++i) ASSERT_TRUE(ReadOpMatches(s, ops[i], failed)) << round << " op " << i;
    ASSERT_FALSE(failed);
    ASSERT_EQ(s.readOffset, s.bitsUsed);

    // Cut the stream anywhere, into a buffer of exactly the bytes left, so any read past them
    // would be caught by the address checker.
    for (int cut = 0; cut < 8; ++cut) {
      // At least one bit is lost, as keep is below bitsUsed. The modulus cannot be zero: there is
      // at least one op, and even an empty text writes its zero byte.
      u32 keep = u32(rng() % s.bitsUsed);
      std::vector<u8> bytes(s.data, s.data + (keep + 7) / 8);
      BitStream t(bytes.data(), u32(bytes.size()));
      // The buffer is rounded up to whole bytes, for example 2 bytes for keep = 13, so the exact
      // end has to be set separately.
      t.bitsUsed = keep;
      bool tfailed = false;
      for (const Op& op : ops) {
        bool same = ReadOpMatches(t, op, tfailed);
        // Ops that end at or before the cut must read back correctly with no failure so far. End
        // positions only grow, so once an op crosses the cut no later one is held to this.
        if (op.endBit <= keep) {
          ASSERT_TRUE(same && !tfailed) << round << " cut " << keep;
        }
      }
      // The last op ends at bitsUsed, which is past keep, so at least one read must have failed.
      ASSERT_TRUE(tfailed) << round << " cut " << keep;
      ASSERT_LE(t.readOffset, keep);
    }
  }
}

// ---- Delta records.

enum FieldKind : u32 { fU8, fSticky, fU16, fU32, f64, fBits, fBool, f48, fVar, fFloat, fVec3, fBytes, fString, fKinds };

// One column of a record's layout. n matters to fBits as a width from 1 to 32 and to fBytes as a
// count from 1 to 16.
struct Field {
  FieldKind kind;
  u32 n = 0;  // bit width, byte count
};

// Which member counts depends on the field's kind: v for integers and bools, f for floats and
// vectors, text for bytes and strings.
struct Value {
  u64 v = 0;
  f32 f[3] = {};
  std::string text;
};

// Shorter than the longest random string, so the reader's buffer often cuts a text that its copy
// must still hold whole.
constexpr u32 kReaderTextMax = 12;

f32 RandomFloat(std::mt19937_64& rng) {
  static const f32 special[] = {0.0f,
                                -0.0f,
                                std::numeric_limits<f32>::quiet_NaN(),
                                -std::numeric_limits<f32>::quiet_NaN(),
                                std::bit_cast<f32>(0x7FA00001u),
                                std::numeric_limits<f32>::infinity(),
                                1.0f,
                                -2.5f};
  // Half the draws come from the list, so zeros of both signs, NaNs and repeats meet each other
  // often. The 8 has to match the length of the list.
  if (rng() % 2) return special[rng() % 8];
  return std::bit_cast<f32>(u32(rng()));
}

Value RandomValue(std::mt19937_64& rng, const Field& f) {
  Value x;
  x.v = RandomWide(rng);
  switch (f.kind) {
    case fU8: x.v &= 0xFF; break;
    case fU16: x.v &= 0xFFFF; break;
    case fU32:
    case fVar: x.v &= 0xFFFFFFFFu; break;
    case fBool: x.v &= 1; break;
    case fSticky: x.v &= 3; break;  // layout switches: few values, so they often stay put
    case fBits: x.v &= f.n == 32 ? 0xFFFFFFFFu : ((1u << f.n) - 1); break;
    case f48: x.v &= (u64(1) << 48) - 1; break;
    case fFloat:
    case fVec3:
      for (f32& c : x.f) c = RandomFloat(rng);
      break;
    case fBytes:
      // With only three byte values, short arrays often repeat the baseline; zeros are included
      // because the length is given, not marked.
      for (u32 i = 0; i < f.n; ++i) x.text += char(rng() % 3);
      break;
    case fString: {
      // Two thirds of the strings have 0 to 3 letters and tend to repeat; the rest run up to 39,
      // past the reader's buffer.
      u32 len = u32(rng() % 3 == 0 ? rng() % 40 : rng() % 4);
      for (u32 i = 0; i < len; ++i) x.text += char('a' + rng() % 3);
      break;
    }
    default: break;
  }
  return x;
}

// Has to stay in step with ReadValue: the wire carries no field kinds, so both sides rely on
// walking the same schema in the same order.
void WriteValue(BitStreamDelta& d, const Field& f, const Value& x) {
  switch (f.kind) {
    case fU8: d.WriteU8(u8(x.v)); break;
    case fSticky: d.WriteU8Sticky(u8(x.v)); break;
    case fU16: d.WriteU16(u16(x.v)); break;
    case fU32: d.WriteUInt32(u32(x.v)); break;
    case f64: d.WriteDelta64(x.v); break;
    case fBits: d.WriteBits(u32(x.v), f.n); break;
    case fBool: d.WriteBool(x.v & 1); break;
    case f48: d.Write48(x.v); break;
    case fVar: d.WriteVarUInt32(u32(x.v)); break;
    case fFloat: d.WriteFloat(x.f[0]); break;
    case fVec3: d.WriteVec3(Vec3(x.f[0], x.f[1], x.f[2])); break;
    case fBytes: d.WriteBytes(x.text.data(), f.n); break;
    case fString: d.WriteCString(x.text.data(), u32(x.text.size())); break;
    case fKinds: break;
  }
}

Value ReadValue(BitStreamDelta& d, const Field& f) {
  Value x;
  switch (f.kind) {
    case fU8: x.v = d.ReadU8(); break;
    case fSticky: x.v = d.ReadU8Sticky(); break;
    case fU16: x.v = d.ReadU16(); break;
    case fU32: x.v = d.ReadUInt32(); break;
    case f64: x.v = d.Read64(); break;
    case fBits: x.v = d.ReadBits(f.n); break;
    case fBool: x.v = d.ReadBool(); break;
    case f48: x.v = d.Read48(); break;
    case fVar: x.v = d.ReadVarUInt32(); break;
    case fFloat: x.f[0] = d.ReadFloat(); break;
    case fVec3: {
      Vec3 v = d.ReadVec3();
      x.f[0] = v.x, x.f[1] = v.y, x.f[2] = v.z;
      break;
    }
    case fBytes: {
      // Sixteen is the largest byte count the schema draws.
      char buf[16];
      d.ReadBytes(buf, f.n);
      x.text.assign(buf, f.n);
      break;
    }
    case fString: {
      char buf[kReaderTextMax];
      d.ReadCString(buf, kReaderTextMax);
      x.text = buf;
      break;
    }
    case fKinds: break;
  }
  return x;
}

bool SameBits(f32 a, f32 b) { return std::bit_cast<u32>(a) == std::bit_cast<u32>(b); }
// The delta coder's float equality: two NaNs, or equal numbers (the two zeros alike).
bool DeltaEqual(f32 a, f32 b) { return (a != a && b != b) || a == b; }

// Each entity keeps one random schema for 40 records, and each record is coded against the copies
// left by the one before. A difference between the two sides' copies would spoil later records, so
// the copies are compared after every one.
TEST(BitStreamProperty, DeltaBaselinesStayIdentical) {
  Silence quiet;
  std::mt19937_64 rng(777);
  for (int entity = 0; entity < 60; ++entity) {
    std::vector<Field> schema(1 + rng() % 16);
    for (Field& f : schema) {
      f.kind = FieldKind(rng() % fKinds);
      f.n = f.kind == fBits ? 1 + u32(rng() % 32) : (f.kind == fBytes ? 1 + u32(rng() % 16) : 0);
    }
    std::vector<Value> current(schema.size());
    for (size_t i = 0; i < schema.size(); ++i) current[i] = RandomValue(rng, schema[i]);

    BitStream writerBase, readerBase;
    bool haveBaseline = false;
    for (int record = 0; record < 40; ++record) {
      // About two thirds of the fields keep their value, which gives both unchanged and changed
      // fields in a record.
      for (size_t i = 0; i < schema.size(); ++i)
        if (rng() % 3 == 0) current[i] = RandomValue(rng, schema[i]);
      BitStream wire, writerCopy, readerCopy;
      BitStreamDelta w(haveBaseline ? &writerBase : nullptr, &writerCopy, &wire, nullptr);
      BitStreamDelta r(haveBaseline ? &readerBase : nullptr, &readerCopy, nullptr, &wire);
      bool ownerSwitch = rng() % 10 == 0;
      // Set on both sides before the first field, since the wire does not tell the reader that the
      // whole record is in plain form.
      w.noBaseline = r.noBaseline = ownerSwitch;
      for (size_t i = 0; i < schema.size(); ++i) WriteValue(w, schema[i], current[i]);
      std::vector<Value> got(schema.size());
      for (size_t i = 0; i < schema.size(); ++i) got[i] = ReadValue(r, schema[i]);

      ASSERT_FALSE(w.failed);
      ASSERT_FALSE(r.failed);
      ASSERT_EQ(w.changed, r.changed);
      ASSERT_EQ(wire.readOffset, wire.bitsUsed);
      ASSERT_EQ(writerCopy.bitsUsed, readerCopy.bitsUsed) << entity << " " << record;
      // The comparison covers whole bytes, including the unused bits at the end of the last one.
      ASSERT_EQ(std::memcmp(writerCopy.data, readerCopy.data, writerCopy.BytesUsed()), 0) << entity << " " << record;

      for (size_t i = 0; i < schema.size(); ++i) {
        const Value &want = current[i], &have = got[i];
        switch (schema[i].kind) {
          case fFloat:
          case fVec3:
            // A value equal to the baseline may arrive as the baseline's bits.
            for (int c = 0; c < (schema[i].kind == fFloat ? 1 : 3); ++c)
              ASSERT_TRUE(SameBits(have.f[c], want.f[c]) || DeltaEqual(have.f[c], want.f[c]))
                  << entity << " " << record;
            break;
          // The reader's buffer of 12 keeps 11 characters and the zero byte, so a text of 39
          // arrives as its first 11.
          case fString: ASSERT_EQ(have.text, want.text.substr(0, kReaderTextMax - 1)); break;
          case fBytes: ASSERT_EQ(have.text, want.text); break;
          case fBool: ASSERT_EQ(have.v, want.v & 1); break;
          default: ASSERT_EQ(have.v, want.v) << schema[i].kind; break;
        }
      }

      // Random truncations of the record never crash; the reader stays within its streams.
      for (int cut = 0; cut < 3 && wire.bitsUsed; ++cut) {
        u32 keep = u32(rng() % wire.bitsUsed);
        std::vector<u8> bytes(wire.data, wire.data + (keep + 7) / 8);
        BitStream in(bytes.data(), u32(bytes.size()));
        in.bitsUsed = keep;
        // The baseline is copied into a buffer of its exact size, and reading it there leaves
        // readerBase as it was.
        std::vector<u8> baseBytes(readerBase.data, readerBase.data + readerBase.BytesUsed());
        BitStream base(baseBytes.data(), u32(baseBytes.size()));
        base.bitsUsed = readerBase.bitsUsed;
        BitStream copy;
        BitStreamDelta t(haveBaseline ? &base : nullptr, &copy, nullptr, &in);
        // The cut record was written in this mode, so it has to be read in the same one.
        t.noBaseline = ownerSwitch;
        for (const Field& f : schema) ReadValue(t, f);
        // The values are not compared, since a cut record may yield anything for the fields behind
        // the cut; only the read position is checked.
        ASSERT_LE(in.readOffset, keep);
      }

      // Only after the truncations, which still need the baseline this record was written against.
      writerBase.Swap(writerCopy);
      readerBase.Swap(readerCopy);
      // The next record's coders start reading at this position, so both sides must begin at bit
      // 0.
      writerBase.readOffset = readerBase.readOffset = 0;
      haveBaseline = true;
    }
  }
}

}  // namespace
}  // namespace Core_Utils_BitStream_BitStreamProperty_test
