#include "Core/Utils/BitStream/BitStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitTextTestSupport.h"

namespace Core_Utils_BitStream_BitStream_test {
namespace {

std::vector<u8> Bytes(const BitStream& s) { return std::vector<u8>(s.data, s.data + s.BytesUsed()); }

using bitstreamtest::BitText;

struct Capture : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  Capture() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~Capture() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
};

TEST(BitStream, BitAndByteOrder) {
  BitStream s;
  s.WriteUInt32(0x12345678);
  EXPECT_EQ(Bytes(s), (std::vector<u8>{0x78, 0x56, 0x34, 0x12}));

  BitStream t;
  t.WriteOne();
  t.WriteU16(0x0102);
  EXPECT_EQ(t.bitsUsed, 17u);
  EXPECT_EQ(Bytes(t), (std::vector<u8>{0x81, 0x00, 0x80}));

  BitStream u;
  u.WriteUIntBits(0xABC, 12);
  EXPECT_EQ(BitText(u), "101111001010");

  // A byte buffer with a partial last byte: only its low bits travel.
  BitStream w;
  const u8 src[2] = {0xA5, 0xFB};
  w.WriteZero();
  w.WriteBits(src, 11);
  EXPECT_EQ(BitText(w),
            "0"
            "10100101"
            "011");
  BitStream x;
  x.Write48(0x0000665544332211ull);
  x.Write64(0x8877665544332211ull);
  EXPECT_EQ(Bytes(x),
            (std::vector<u8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
}

TEST(BitStream, VarUIntAndCompactIndexSizes) {
  struct Case {
    u32 v;
    u32 bits;
  };
  for (Case c : {Case{0, 9}, Case{255, 9}, Case{256, 18}, Case{65535, 18}, Case{65536, 34}, Case{0xFFFFFFFFu, 34}}) {
    BitStream s;
    s.WriteOne();  // unaligned, so the prefix and the payload straddle bytes
    s.WriteVarUInt32(c.v);
    EXPECT_EQ(s.bitsUsed, 1 + c.bits) << c.v;
    s.ReadBit();
    EXPECT_EQ(s.ReadVarUInt32(), c.v);
    EXPECT_TRUE(s.m_allReadOk);
  }
  struct Index {
    i32 i;
    u32 bits;
  };
  for (Index c :
       {Index{-1, 17}, Index{0, 17}, Index{65534, 17}, Index{65535, 33}, Index{-2, 33}, Index{0x7FFFFFFF, 33}}) {
    BitStream s;
    s.WriteCompactIndex(c.i);
    EXPECT_EQ(s.bitsUsed, c.bits) << c.i;
    EXPECT_EQ(s.ReadCompactIndex(), c.i);
    EXPECT_TRUE(s.m_allReadOk);
  }
  BitStream minusOne;
  minusOne.WriteCompactIndex(-1);
  EXPECT_EQ(BitText(minusOne), std::string(17, '0'));
}

TEST(BitStream, ExhaustedReadsFailAndConsumeNothing) {
  BitStream s;
  s.WriteUIntBits(5, 31);
  u32 raw = 77;
  EXPECT_FALSE(s.ReadUInt32(raw));
  EXPECT_EQ(raw, 77u);
  EXPECT_TRUE(s.m_allReadOk);  // raw reads leave the flags alone
  EXPECT_EQ(s.ReadUInt32Value(), 0u);
  EXPECT_FALSE(s.m_lastReadOK);
  EXPECT_FALSE(s.m_allReadOk);
  EXPECT_EQ(s.readOffset, 0u);
  EXPECT_EQ(s.ReadBitsValue(31), 5u);
  EXPECT_TRUE(s.m_lastReadOK);
  EXPECT_FALSE(s.m_allReadOk);  // stays false for the life of the stream

  u8 dst[2] = {9, 9};
  EXPECT_FALSE(s.ReadBits(dst, 0));
  EXPECT_FALSE(s.ReadBit());
  EXPECT_EQ(s.ReadCompactIndex(), -1);
  EXPECT_FALSE(s.m_lastReadOK);
  EXPECT_FLOAT_EQ(s.ReadFloat(), 0.0f);
  EXPECT_EQ(s.Read48(), 0u);
  EXPECT_FALSE(s.ReadBool());
  EXPECT_EQ(s.ReadVarUInt32(), 0u);
  EXPECT_EQ(s.readOffset, 31u);

  // A stream ending inside the var-int prefix fails its payload.
  BitStream p;
  p.WriteOne();
  EXPECT_EQ(p.ReadVarUInt32(), 0u);
  EXPECT_FALSE(p.m_lastReadOK);
  EXPECT_EQ(p.readOffset, 1u);

  // ReadBits: n = 0 fails even with data there; a partial last byte comes right-aligned.
  BitStream b;
  b.WriteU8(0xFF);
  b.WriteUIntBits(0x5, 3);
  EXPECT_FALSE(b.ReadBits(dst, 0));
  b.ReadBit();
  EXPECT_TRUE(b.ReadBits(dst, 10));
  EXPECT_EQ(dst[0], 0xFF);  // bits 1..8: seven 1s and the first 1 of 101
  EXPECT_EQ(dst[1], 0x01);  // the last two bits "01", right-aligned
}

TEST(BitStream, CStrings) {
  for (u32 lead : {0u, 3u}) {
    BitStream s;
    for (u32 i = 0; i < lead; ++i) s.WriteOne();
    s.WriteCString("abcdef", 6);
    s.WriteU8(0x42);
    s.readOffset = lead;
    EXPECT_EQ(s.ReadCStringPeekLength(), 6u);
    EXPECT_EQ(s.readOffset, lead);
    char dst[8];
    std::memset(dst, 'x', sizeof dst);
    EXPECT_TRUE(s.ReadCString(dst, 4)) << lead;
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(s.readOffset, lead + 56);
    EXPECT_EQ(s.ReadU8Value(), 0x42);
    EXPECT_TRUE(s.m_allReadOk);

    // Exact fit and the empty string.
    s.readOffset = lead;
    EXPECT_TRUE(s.ReadCString(dst, 7));
    EXPECT_STREQ(dst, "abcdef");
    EXPECT_FALSE(s.ReadCString(dst, 1));  // "B" has no zero byte after it
    EXPECT_STREQ(dst, "");
    EXPECT_FALSE(s.m_lastReadOK);
    EXPECT_FALSE(s.m_allReadOk);
  }
  // The data ends before the zero byte: dst keeps what was read, both flags fall.
  for (u32 lead : {0u, 5u}) {
    BitStream s;
    for (u32 i = 0; i < lead; ++i) s.WriteZero();
    s.WriteBits("hello", 40);
    s.readOffset = lead;
    EXPECT_EQ(s.ReadCStringPeekLength(), 5u);
    EXPECT_TRUE(s.m_lastReadOK);
    EXPECT_FALSE(s.m_allReadOk);
    s.m_allReadOk = true;
    char dst[16];
    EXPECT_FALSE(s.ReadCString(dst, 16));
    EXPECT_STREQ(dst, "hello");
    EXPECT_FALSE(s.m_lastReadOK);
    EXPECT_FALSE(s.m_allReadOk);
    EXPECT_EQ(s.readOffset, lead + 40);
    s.readOffset = lead;
    EXPECT_FALSE(s.ReadCString(dst, 3));
    EXPECT_STREQ(dst, "he");
  }
}

TEST(BitStream, AppendUnreadKeepsSourceOffset) {
  for (u32 sourceLead : {0u, 8u, 3u}) {
    for (u32 targetLead : {0u, 5u}) {
      BitStream src;
      for (u32 i = 0; i < 100; ++i) src.WriteUIntBits(i & 0x7F, 7);
      src.readOffset = sourceLead;
      BitStream dst;
      for (u32 i = 0; i < targetLead; ++i) dst.WriteOne();
      dst.AppendUnread(src);
      EXPECT_EQ(src.readOffset, sourceLead);
      ASSERT_EQ(dst.bitsUsed, targetLead + 700 - sourceLead);
      std::string a = BitText(src).substr(sourceLead), b = BitText(dst).substr(targetLead);
      EXPECT_EQ(a, b) << sourceLead << " " << targetLead;
    }
  }
}

TEST(BitStream, GrowthAndOwnership) {
  BitStream s;
  for (u32 i = 0; i < 2048; ++i) s.WriteBool(i % 3 == 0);
  EXPECT_EQ(s.data, s.inlineBuffer);
  EXPECT_EQ(s.bitsAllocated, 2048u);
  s.WriteOne();
  EXPECT_NE(s.data, s.inlineBuffer);
  EXPECT_EQ(s.bitsAllocated, 4096u);
  for (u32 i = 0; i < 2048; ++i) ASSERT_EQ(s.ReadBool(), i % 3 == 0) << i;
  EXPECT_TRUE(s.ReadBool());

  // Large streams grow by at most 1,048,576 bits beyond the request.
  std::vector<u8> big(375000, 0x5A);
  BitStream v(big.data(), u32(big.size()));
  EXPECT_EQ(v.bitsAllocated, 3000000u);
  v.WriteOne();
  EXPECT_EQ(v.bitsAllocated, 4048577u);
  EXPECT_TRUE(v.ownsData);
  EXPECT_EQ(big[0], 0x5A);
  EXPECT_EQ(v.data[374999], 0x5A);
  EXPECT_EQ(v.data[375000], 0x80);

  // A view of 300 bytes moves to the heap, one of 200 into the inline buffer.
  std::vector<u8> b300(300, 0x11), b200(200, 0x22);
  BitStream h(b300.data(), 300);
  h.WriteU8(0x33);
  EXPECT_TRUE(h.ownsData);
  EXPECT_NE(h.data, b300.data());
  EXPECT_NE(h.data, h.inlineBuffer);
  EXPECT_EQ(h.data[299], 0x11);
  EXPECT_EQ(h.data[300], 0x33);
  EXPECT_EQ(b300.size(), 300u);
  BitStream i(b200.data(), 200);
  i.WriteU8(0x33);
  EXPECT_EQ(i.data, i.inlineBuffer);
  EXPECT_EQ(i.bitsAllocated, 2048u);
  EXPECT_EQ(i.data[199], 0x22);
  EXPECT_EQ(i.data[200], 0x33);
  i.readOffset = 1600;
  EXPECT_EQ(i.ReadU8Value(), 0x33);
}

TEST(BitStream, WritesIntoAViewKeepOtherCallerBytes) {
  // A write that continues a byte ORs into it, one that starts a byte stores it whole, and bytes
  // past the write are left alone: near the end of the buffer and well inside it.
  for (u32 at : {0u, 20u}) {
    std::vector<u8> mem(24, 0xF0);
    BitStream v(mem.data(), 24);
    v.bitsUsed = at * 8 + 4;
    v.WriteU8(0x0A);  // bits 0000 1010 at bit 4 of byte `at`
    v.WriteUIntBits(0x3, 2);
    EXPECT_EQ(v.data, mem.data());
    EXPECT_EQ(mem[at], 0xF0);      // 1111 | 0000
    EXPECT_EQ(mem[at + 1], 0xAC);  // 1010, then 11, rest zero
    EXPECT_EQ(mem[at + 2], 0xF0);  // untouched
    if (at) {
      EXPECT_EQ(mem[at - 1], 0xF0);
    }
  }
}

TEST(BitStream, RewrittenBitsMatchInViewsAndOwnStorage) {
  // The same wide writes at the same unaligned place give the same bits in caller memory and in the
  // stream's own storage, and leave the bits before them alone.
  std::vector<u8> mem(40, 0);
  BitStream view(mem.data(), 40), own;
  for (BitStream* s : {&view, &own}) {
    s->bitsUsed = 0;
    for (u32 i = 0; i < 70; ++i) s->WriteBool(i % 5 == 1);
    s->bitsUsed = 37;
    s->Write64(0x0123456789ABCDEFull);
    s->WriteVec3(Vec3(1.5f, -2.0f, 1e-3f));
    s->WriteBits("\x11\x22\x33\x44\x55\x66\x77\x88\x99", 72);
  }
  ASSERT_EQ(view.data, mem.data());
  ASSERT_EQ(view.bitsUsed, own.bitsUsed);
  EXPECT_EQ(BitText(view), BitText(own));
  for (u32 i = 0; i < 37; ++i) EXPECT_EQ(BitText(own)[i], i % 5 == 1 ? '1' : '0');
  own.readOffset = 37;
  EXPECT_EQ(own.Read64Value(), 0x0123456789ABCDEFull);
  Vec3 v = own.ReadVec3();
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 1e-3f);
}

// Patching a field in place: the caller moves bitsUsed back and writes again. The write follows the
// byte rule (a byte it starts is stored whole, one it continues is ORed into) and every byte past its
// last bit keeps what it held, in the inline buffer, a heap block and caller memory alike.
TEST(BitStream, PatchedFieldsLeaveTheBytesAfterThem) {
  using Writer = void (*)(BitStream&);
  struct Case {
    const char* name;
    Writer write;
  } writers[] = {
      {"bool 1", [](BitStream& s) { s.WriteOne(); }},
      {"bool 0", [](BitStream& s) { s.WriteZero(); }},
      {"bits 3", [](BitStream& s) { s.WriteUIntBits(5, 3); }},
      {"bits 9", [](BitStream& s) { s.WriteUIntBits(0x1FF, 9); }},
      {"bits 17", [](BitStream& s) { s.WriteUIntBits(0x1ABCD, 17); }},
      {"bits 31", [](BitStream& s) { s.WriteUIntBits(0x7FFFFFFF, 31); }},
      {"u8", [](BitStream& s) { s.WriteU8(0xC3); }},
      {"u16", [](BitStream& s) { s.WriteU16(0xBEEF); }},
      {"u32", [](BitStream& s) { s.WriteUInt32(0xFFFFFFFF); }},
      {"float", [](BitStream& s) { s.WriteFloat(-1.5f); }},
      {"48", [](BitStream& s) { s.Write48(0xFFFFFFFFFFFFull); }},
      {"64", [](BitStream& s) { s.Write64(0x0123456789ABCDEFull); }},
      {"vec3", [](BitStream& s) { s.WriteVec3(Vec3(1.0f, -2.0f, 3.5f)); }},
      {"var 9", [](BitStream& s) { s.WriteVarUInt32(200); }},
      {"var 18", [](BitStream& s) { s.WriteVarUInt32(60000); }},
      {"var 34", [](BitStream& s) { s.WriteVarUInt32(0xFFFFFFFF); }},
      {"index 17", [](BitStream& s) { s.WriteCompactIndex(-1); }},
      {"index 33", [](BitStream& s) { s.WriteCompactIndex(1 << 20); }},
      {"bytes 13 bits", [](BitStream& s) { s.WriteBits("\xFF\x1F", 13); }},
      {"bytes 72 bits", [](BitStream& s) { s.WriteBits("\x11\x22\x33\x44\x55\x66\x77\x88\x99", 72); }},
      {"bytes 200 bits", [](BitStream& s) { s.WriteBits("abcdefghijklmnopqrstuvwxy", 200); }},
      {"cstring", [](BitStream& s) { s.WriteCString("patch", 5); }},
      {"append 27 bits",
       [](BitStream& s) {
         static const u8 src[4] = {0xFF, 0x0F, 0xF0, 0xFF};
         const BitStream from(src, 4);
         s.AppendRange(from, 3, 27);
       }},
      {"transform", [](BitStream& s) { s.WriteTransform(Vec3(1, 2, 3), Quat(), Vec3(1, 1, 1)); }},
  };
  const u32 offsets[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 100, 203};

  std::vector<u8> background(400);
  u32 seed = 12345;
  for (u8& b : background) b = u8((seed = seed * 1103515245u + 12345u) >> 16);

  // How the stream came to hold the bytes: a view over them, one block write, byte writes, or
  // byte writes into another stream that was then swapped in.
  enum Fill { kView, kBlock, kBytes, kSwapped };
  for (u32 size : {64u, 400u}) {
    for (Fill fill : {kView, kBlock, kBytes, kSwapped}) {
      const bool view = fill == kView;
      for (const Case& w : writers) {
        // The bits this write produces, taken from a fresh stream.
        BitStream fresh;
        w.write(fresh);
        const u32 n = fresh.bitsUsed;
        for (u32 at : offsets) {
          SCOPED_TRACE(std::string(w.name) + " at bit " + std::to_string(at) + " of " + std::to_string(size) +
                       " filled by " + std::to_string(int(fill)));
          if (u64(at) + n > u64(size) * 8) continue;
          std::vector<u8> mem(background.begin(), background.begin() + size);
          BitStream viewStream(mem.data(), size), own;
          BitStream& s = view ? viewStream : own;
          if (fill == kBlock) s.WriteBits(mem.data(), size * 8);
          if (fill == kBytes)
            for (u8 b : mem) s.WriteU8(b);
          if (fill == kSwapped) {
            BitStream other;
            for (u8 b : mem) other.WriteU8(b);
            s.Swap(other);
          }
          ASSERT_EQ(s.ownsData, !view);
          ASSERT_EQ(s.data == s.inlineBuffer, !view && size * 8 <= BitStream::kInlineBits);

          std::vector<u8> expected(mem);
          for (u32 i = 0; i < n; ++i) {
            const u32 pos = at + i;
            const u8 bit = (fresh.data[i / 8] >> (7 - i % 8)) & 1;
            if (pos % 8 == 0)
              expected[pos / 8] = u8(bit << 7);
            else
              expected[pos / 8] |= u8(bit << (7 - pos % 8));
          }
          s.bitsUsed = at;
          w.write(s);
          EXPECT_EQ(s.bitsUsed, at + n);
          ASSERT_EQ(s.data == mem.data(), view);
          EXPECT_EQ(std::vector<u8>(s.data, s.data + size), expected);
        }
      }
    }
  }
}

TEST(BitStream, SwapInlineAndHeap) {
  BitStream a, b;
  a.WriteUInt32(0xAAAAAAAA);
  for (u32 i = 0; i < 100; ++i) b.Write64(0x0102030405060708ull + i);  // heap
  const u8* heap = b.data;
  a.readOffset = 8;
  a.m_allReadOk = false;
  a.Swap(b);
  EXPECT_EQ(a.data, heap);
  EXPECT_EQ(b.data, b.inlineBuffer);
  EXPECT_EQ(b.bitsUsed, 32u);
  EXPECT_EQ(b.readOffset, 8u);
  EXPECT_FALSE(b.m_allReadOk);
  EXPECT_TRUE(a.m_allReadOk);
  EXPECT_EQ(b.ReadU8Value(), 0xAA);
  EXPECT_EQ(a.Read64Value(), 0x0102030405060708ull);

  BitStream c, d;
  c.WriteU8(1);
  d.WriteU16(0x0302);
  c.Swap(d);
  EXPECT_EQ(c.data, c.inlineBuffer);
  EXPECT_EQ(d.data, d.inlineBuffer);
  EXPECT_EQ(c.ReadU16Value(), 0x0302);
  EXPECT_EQ(d.ReadU8Value(), 1);

  // Writing on after a swap of partly filled bytes: each stream's last byte moved whole.
  BitStream e, f;
  e.WriteUIntBits(5, 3);
  f.WriteUIntBits(0x1ABC, 13);
  e.Swap(f);
  e.WriteUIntBits(7, 3);
  f.WriteUIntBits(2, 3);
  EXPECT_EQ(e.ReadBitsValue(13), 0x1ABCu);
  EXPECT_EQ(e.ReadBitsValue(3), 7u);
  EXPECT_EQ(f.ReadBitsValue(3), 5u);
  EXPECT_EQ(f.ReadBitsValue(3), 2u);

  u8 mem[4] = {1, 2, 3, 4};
  BitStream view(mem, 4);
  c.Swap(view);
  EXPECT_EQ(c.data, mem);
  EXPECT_FALSE(c.ownsData);
  EXPECT_EQ(view.data, view.inlineBuffer);
  view.readOffset = 0;
  EXPECT_EQ(view.ReadU16Value(), 0x0302);
  EXPECT_EQ(c.ReadUInt32Value(), 0x04030201u);
}

TEST(BitStream, DbgLogLines) {
  BitStream s;
  for (u32 i = 0; i < 33; ++i) s.WriteU8(u8(i));
  Capture c;
  s.DbgLog(1);
  ASSERT_EQ(c.lines.size(), 3u);
  EXPECT_EQ(c.lines[0].first, u32(LOG_INFO));
  EXPECT_EQ(c.lines[0].second.rfind("\tBitStream::DbgLog(). address 0x", 0), 0u);
  EXPECT_NE(c.lines[0].second.find(". bitsUsed 264, readOffset 0, data 0x"), std::string::npos);
  EXPECT_NE(c.lines[0].second.find(", m_lastReadOK 1, m_allReadOk 1"), std::string::npos);
  std::string first = "\t\t";
  for (u32 i = 0; i < 32; ++i) {
    char b[4];
    std::snprintf(b, 4, "%02x ", i);
    first += b;
  }
  EXPECT_EQ(c.lines[1].second, first);
  EXPECT_EQ(c.lines[2].second, "\t\t20 ");

  // A byte count that is a multiple of 32 ends with a line holding only the prefix.
  BitStream e;
  Capture c2;
  e.DbgLog(0);
  ASSERT_EQ(c2.lines.size(), 2u);
  EXPECT_EQ(c2.lines[1].second, "\t");
}

}  // namespace
}  // namespace Core_Utils_BitStream_BitStream_test
