// Addresses, GUIDs, the transport's bit stream, its containers, RelString and the Huffman tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Net/RelNet/Address.h"
#include "Net/RelNet/BitStream.h"
#include "Net/RelNet/Containers.h"
#include "Net/RelNet/HuffmanTree.h"
#include "Net/RelNet/RelString.h"

namespace Net_RelNet_Foundation_test {
namespace {
using namespace RelNet;

TEST(Address, TextFormsAndParsing) {
  EXPECT_STREQ(UNASSIGNED_SYSTEM_ADDRESS.ToText(true), "UNASSIGNED_SYSTEM_ADDRESS");
  EXPECT_STREQ(UNASSIGNED_SYSTEM_ADDRESS.ToText(false), "UNASSIGNED_SYSTEM_ADDRESS");
  SystemAddress a;
  ASSERT_TRUE(a.ParseText("10.0.0.1|7777"));
  EXPECT_STREQ(a.ToText(true), "10.0.0.1|7777");
  EXPECT_EQ(a.portHost, 7777);
  EXPECT_EQ(a.port, static_cast<u16>((7777 >> 8) | ((7777 & 0xFF) << 8)));
  ASSERT_TRUE(a.ParseText("10.0.0.2"));
  EXPECT_STREQ(a.ToText(true), "10.0.0.2|7777");  // keeps the port
  ASSERT_TRUE(a.ParseText("10.0.0.3|"));
  EXPECT_STREQ(a.ToText(true), "10.0.0.3|7777");
  ASSERT_TRUE(a.ParseText("localhost|99"));
  EXPECT_STREQ(a.ToText(true), "127.0.0.1|99");
  SystemAddress b;
  EXPECT_FALSE(b.ParseText("no-such-host.invalid"));
  EXPECT_EQ(b, UNASSIGNED_SYSTEM_ADDRESS);

  const char* first = a.ToText(false);
  for (int i = 0; i < 7; ++i) EXPECT_NE(a.ToText(false), first);
  EXPECT_EQ(a.ToText(false), first);  // the ninth call reuses the first buffer

  RelNetGUID g;
  EXPECT_STREQ(g.ToText(), "UNASSIGNED_RELNET_GUID");
  g.value = 18446744073709551614ull;
  EXPECT_STREQ(g.ToText(), "18446744073709551614");
  char buf[16];
  EXPECT_STREQ(FormatDecimal(-2147483647 - 1, buf), "-2147483648");
  EXPECT_STREQ(FormatDecimal(0, buf), "0");

  // equality ignores portHost and tableIndex; the hash covers port and address
  SystemAddress c = a;
  c.tableIndex = 3;
  c.portHost = 1;
  EXPECT_EQ(c, a);
  EXPECT_EQ(AddressHash(c), AddressHash(a));
  c.SetPortHostOrder(100);
  EXPECT_NE(AddressHash(c), AddressHash(a));
  u8 text[] = "hello";
  EXPECT_NE(SuperFastHashIncremental(text, 5, 5), SuperFastHashIncremental(text, 5, 6));
  EXPECT_EQ(SuperFastHashIncremental(text, 0, 5), 0u);
}

TEST(BitStream, BitOrderAndByteOrder) {
  BitStream s;
  s.Write1();
  s.Write0();
  s.Write1();
  EXPECT_EQ(s.BitsUsed(), 3u);
  EXPECT_EQ(s.Data()[0], 0xA0);
  s.WriteU24(0x010203);
  EXPECT_EQ(s.BitsUsed(), 32u);
  EXPECT_EQ(s.Data()[1], 0x03);
  EXPECT_EQ(s.Data()[2], 0x02);
  EXPECT_EQ(s.Data()[3], 0x01);
  s.Write1();
  s.WriteU16(0xBEEF);  // unaligned: EF then BE shifted by one bit
  EXPECT_EQ(s.Data()[4], 0x80 | (0xEF >> 1));
  bool bit;
  u32 v24;
  u16 v16;
  ASSERT_TRUE(s.ReadBool(&bit) && bit);
  ASSERT_TRUE(s.ReadU24(&v24));
  EXPECT_EQ(v24, 0x010203u);
  ASSERT_TRUE(s.ReadBool(&bit) && bit);
  ASSERT_TRUE(s.ReadU16(&v16));
  EXPECT_EQ(v16, 0xBEEF);
  EXPECT_FALSE(s.ReadBool(&bit));
  u8 dest[4];
  EXPECT_FALSE(s.ReadBytes(dest, 0));

  u8 partial = 0x05;  // 3 bits: its low bits 101
  BitStream t;
  t.WriteBitField(&partial, 3);
  EXPECT_EQ(t.Data()[0], 0xA0);
  u8 back = 0;
  ASSERT_TRUE(t.ReadBitField(&back, 3));
  EXPECT_EQ(back, 0x05);

  SystemAddress a;
  a.ParseText("1.2.3.4|258");
  BitStream w;
  w.WriteSystemAddress(a);
  u8 expected[7] = {4, 0xFE, 0xFD, 0xFC, 0xFB, 0x01, 0x02};
  ASSERT_EQ(w.BytesUsed(), 7u);
  EXPECT_EQ(std::memcmp(w.Data(), expected, 7), 0);
  SystemAddress r;
  ASSERT_TRUE(w.ReadSystemAddress(&r));
  EXPECT_EQ(r, a);
  EXPECT_EQ(r.portHost, 258);
  w.Data()[0] = 6;
  w.ResetReadPointer();
  EXPECT_FALSE(w.ReadSystemAddress(&r));
}

TEST(BitStream, GrowthAndForeignBuffers) {
  BitStream s;
  for (int i = 0; i < 255; ++i) s.WriteU8(static_cast<u8>(i));
  EXPECT_EQ(s.BitsUsed(), 2040u);
  EXPECT_EQ(s.BitsAllocated(), 2048u);
  s.WriteU16(0xFFFF);
  EXPECT_EQ(s.BitsAllocated(), 4112u);  // a 514-byte heap block
  EXPECT_EQ(s.Data()[254], 254);

  u8 caller[4] = {1, 2, 3, 4};
  BitStream view(caller, 4, false);
  u8 x;
  ASSERT_TRUE(view.ReadU8(&x));
  EXPECT_EQ(x, 1);
  view.SetWriteOffset(0);
  view.WriteU32(0xFFFFFFFF);
  EXPECT_EQ(caller[0], 1);  // untouched
  EXPECT_EQ(view.Data()[0], 0xFF);
  BitStream pad;
  pad.Write1();
  pad.PadToBytes(5);
  EXPECT_EQ(pad.BytesUsed(), 5u);
  EXPECT_EQ(pad.Data()[4], 0);
}

TEST(Containers, RangeListMergesAndWraps) {
  DS_RangeList r;
  r.Insert(5);
  r.Insert(7);
  r.Insert(6);
  ASSERT_EQ(r.Size(), 1u);
  EXPECT_EQ(r[0].minIndex, 5u);
  EXPECT_EQ(r[0].maxIndex, 7u);
  r.Insert(10);
  r.Insert(12);
  r.Insert(6);  // inside: nothing
  r.Insert(11);
  ASSERT_EQ(r.Size(), 2u);
  r.Insert(8);
  r.Insert(9);
  ASSERT_EQ(r.Size(), 1u);
  EXPECT_EQ(r[0].maxIndex, 12u);

  DS_RangeList w;
  w.Insert(0xFFFFFF);
  w.Insert(0);
  ASSERT_EQ(w.Size(), 2u);
  EXPECT_EQ(w[0].minIndex, 0u);
  EXPECT_EQ(w[1].minIndex, 0xFFFFFFu);
}

TEST(Containers, ListQueueOrderedHeapAndPool) {
  DS_List<int> big, small;
  for (int i = 0; i < 600; ++i) big.Push(i);
  for (int i = 0; i < 512; ++i) small.Push(i);
  big.Clear();
  small.Clear();
  EXPECT_EQ(big.Capacity(), 0u);
  EXPECT_EQ(small.Capacity(), 512u);
  DS_List<int> l;
  l.Push(1);
  EXPECT_EQ(l.Capacity(), 16u);
  l.Preallocate(17);
  EXPECT_EQ(l.Capacity(), 32u);

  DS_Queue<int> q;
  for (int i = 0; i < 40; ++i) q.Push(i);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(q.Pop(), i);
  for (int i = 40; i < 70; ++i) q.Push(i);
  EXPECT_EQ(q.Size(), 60u);
  for (u32 i = 0; i < q.Size(); ++i) EXPECT_EQ(q[i], static_cast<int>(10 + i));
  q.PushAtHead(9);
  EXPECT_EQ(q.Peek(), 9);

  DS_Map<int, int> m;
  m.Set(5, 50);
  m.Set(1, 10);
  m.Set(5, 55);
  EXPECT_EQ(m.Size(), 2u);
  EXPECT_EQ(*m.Find(5), 55);
  EXPECT_EQ(m.At(0).key, 1);
  DS_OrderedList<int, MapPair<int, int>, &MapCompare<int, int>> ol;
  EXPECT_EQ(ol.Insert(3, {3, 0}), 0);
  EXPECT_EQ(ol.Insert(3, {3, 1}), -1);
  EXPECT_EQ(ol.Size(), 1u);

  // the heavier top sifts down to the right child when both children weigh the same
  WeightHeap<char> h;
  h.Push(1, 'a');
  h.Push(5, 'l');
  h.Push(5, 'r');
  h.Push(9, 'x');
  EXPECT_EQ(h.Pop(), 'a');  // 9 moves to the top, children 5 and 5
  EXPECT_EQ(h.At(0).item, 'r');
  EXPECT_EQ(h.Pop(), 'r');
  EXPECT_EQ(h.Pop(), 'l');
  EXPECT_EQ(h.Pop(), 'x');

  DS_MemoryPool<u64> pool(64);
  std::vector<u64*> items;
  for (int i = 0; i < 100; ++i) items.push_back(pool.Allocate());
  EXPECT_LE(pool.AvailablePages(), 1u);  // only the newest page may have room
  for (u64* p : items) pool.Release(p);
  EXPECT_EQ(pool.FullPages(), 0u);
  // Emptied pages stay while they hold no more than the most in use at once: the same burst again
  // takes no page.
  EXPECT_EQ(pool.PeakInUse(), 100u);
  EXPECT_GE(pool.Capacity(), 100u);
  const u64 pages = pool.PagesTaken();
  items.clear();
  for (int i = 0; i < 100; ++i) items.push_back(pool.Allocate());
  EXPECT_EQ(pool.PagesTaken(), pages);
  for (u64* p : items) pool.Release(p);
  pool.Clear();
  EXPECT_EQ(pool.PeakInUse(), 0u);
  EXPECT_EQ(pool.Capacity(), 0u);
}

TEST(Containers, LaneQueueGivesTheLeastWeightFirst) {
  struct Push {
    u32 lane;
    u64 weight;
  };
  // Lanes with growing weights interleaved as the send queue's priorities are, ties between lanes,
  // and a weight below its lane's last (placed by the walk back).
  const std::vector<std::vector<Push>> cases = {
      {{0, 0}, {1, 3}, {0, 1}, {0, 2}, {1, 8}, {0, 3}, {2, 14}, {3, 35}, {0, 4}, {1, 13}},
      {{2, 5}, {2, 5}, {1, 5}, {0, 5}, {3, 1}},
      {{1, 10}, {1, 20}, {1, 15}, {1, 5}, {0, 12}},
      {},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    LaneQueue<u32, 4> q;
    std::vector<std::pair<std::pair<u64, u32>, u32>> expected;  // (weight, lane), push index
    for (u32 i = 0; i < cases[c].size(); ++i) {
      q.Push(cases[c][i].lane, cases[c][i].weight, i);
      expected.push_back({{cases[c][i].weight, cases[c][i].lane}, i});
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_EQ(q.Size(), expected.size()) << "case " << c;
    for (const auto& e : expected) {
      ASSERT_FALSE(q.Empty()) << "case " << c;
      EXPECT_EQ(q.TopWeight(), e.first.first) << "case " << c;
      EXPECT_EQ(q.Top(), e.second) << "case " << c;
      EXPECT_EQ(q.Pop(), e.second) << "case " << c;
    }
    EXPECT_TRUE(q.Empty()) << "case " << c;
  }
  // Pops between pushes, then a clear.
  LaneQueue<u32, 4> q;
  q.Push(1, 7, 70);
  q.Push(0, 9, 90);
  EXPECT_EQ(q.Pop(), 70u);
  q.Push(2, 8, 80);
  EXPECT_EQ(q.Pop(), 80u);
  q.Push(3, 1, 10);
  EXPECT_EQ(q.Top(), 10u);
  q.Clear();
  EXPECT_TRUE(q.Empty());
}

TEST(Containers, PoolGrowsByDoublingThroughEachBurst) {
  DS_MemoryPool<u64> pool(64);  // four blocks to the first page
  // Each burst takes a page per doubling of the blocks in use, not one per four records, and a new
  // page at most doubles the pool; once drained, the pages beyond the kept room (the most in use at
  // once, up to kKeepBytes' worth) go back, and the next burst takes pages only past that room.
  const u32 keep = DS_MemoryPool<u64>::kKeepBytes / (sizeof(u64) + sizeof(void*));
  std::vector<u64*> burst;
  for (int round = 0; round < 3; ++round) {
    const u64 pagesBefore = pool.PagesTaken();
    for (u32 i = 0; i < 5000; ++i) {
      const u32 capacity = pool.Capacity();
      burst.push_back(pool.Allocate());
      *burst.back() = i;
      if (pool.Capacity() != capacity) {  // a page was taken: it at most doubles the pool
        ASSERT_LE(pool.Capacity(), 2 * pool.InUse() + 4) << "round " << round << ", " << i + 1 << " in use";
      }
    }
    EXPECT_LE(pool.PagesTaken() - pagesBefore, 16u) << "round " << round;
    for (u32 i = 0; i < burst.size(); ++i) EXPECT_EQ(*burst[i], i);  // no block handed out twice
    for (u64* p : burst) pool.Release(p);
    burst.clear();
    EXPECT_EQ(pool.InUse(), 0u);
    EXPECT_EQ(pool.FullPages(), 0u);
    EXPECT_GE(pool.Capacity(), keep) << "round " << round;
    EXPECT_LT(pool.Capacity(), 5000u) << "round " << round << ": the burst's pages past the kept room went back";
  }
}

TEST(Containers, PoolReservesItsKeptRoomInOnePageAndKeepsIt) {
  DS_MemoryPool<u64> pool(64);
  const u32 keep = pool.KeepUpTo();
  pool.Reserve(10 * keep);  // asks past the kept room: only that much is taken
  EXPECT_EQ(pool.Capacity(), keep);
  EXPECT_EQ(pool.PagesTaken(), 1u);
  pool.Reserve(keep / 2);  // held already
  EXPECT_EQ(pool.PagesTaken(), 1u);
  std::vector<u64*> burst;
  for (int round = 0; round < 2; ++round) {
    for (u32 i = 0; i < keep; ++i) burst.push_back(pool.Allocate());
    for (u64* p : burst) pool.Release(p);
    burst.clear();
  }
  EXPECT_EQ(pool.PagesTaken(), 1u) << "bursts within the reserved room take no page";
  EXPECT_EQ(pool.Capacity(), keep);
  pool.Clear();
  EXPECT_EQ(pool.Capacity(), 0u);
}

TEST(RelString, SharedRecordsAndPool) {
  std::string hundred(99, 'x');  // 100 bytes with the terminator
  RelString a(hundred.c_str());
  EXPECT_EQ(a.Record()->capacity, 100u);
  EXPECT_EQ(a.Record()->heapText, nullptr);
  std::string hundredOne(100, 'y');
  RelString b(hundredOne.c_str());
  EXPECT_EQ(b.Record()->capacity, 202u);
  RelString copy;
  copy = b;
  b.Free();
  EXPECT_STREQ(copy.C_String(), hundredOne.c_str());
  const StringRecord* rec = copy.Record();
  u32 pooled = RelString::PooledCount();
  copy.Free();
  EXPECT_EQ(RelString::PooledCount(), pooled + 1);
  RelString again("z");
  EXPECT_EQ(again.Record(), rec);  // the most recently returned record
  std::string six(600, 'q');
  RelString f("%s", 0, six.c_str());
  EXPECT_EQ(f.Length(), 600u);
  RelString empty("");
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(Huffman, LanguageZeroCodesAndBalancedTree) {
  DS_HuffmanEncodingTree t;
  t.BuildFromFrequencies(LanguageZeroFrequencies());
  char code[300];
  t.CodeText(32, code);
  EXPECT_STREQ(code, "111");
  t.CodeText(101, code);
  EXPECT_STREQ(code, "000");
  t.CodeText(116, code);
  EXPECT_STREQ(code, "1011");
  t.CodeText(0, code);
  EXPECT_STREQ(code, "0101011110001101");
  for (int v = 0; v < 256; ++v) EXPECT_LE(t.CodeLength(static_cast<u8>(v)), 16u);
  u32 sum = 0;
  for (int v = 0; v < 256; ++v) sum += LanguageZeroFrequencies()[v];
  EXPECT_EQ(sum, 65380u);

  u32 zeros[256] = {};
  t.BuildFromFrequencies(zeros);  // frees the first tree
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(t.CodeLength(static_cast<u8>(v)), 8u);
    EXPECT_EQ(t.Code(static_cast<u8>(v)).bitLength, 8);
  }
  StringCompressor::AddReference();
  ASSERT_NE(StringCompressor::Instance(), nullptr);
  EXPECT_NE(StringCompressor::Instance()->Tree(0), nullptr);
  StringCompressor::Release();
}

}  // namespace
}  // namespace Net_RelNet_Foundation_test
