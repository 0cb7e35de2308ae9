#include "Net/PacketsDumpCollector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "NetTestSupport.h"

namespace Net_PacketsDumpCollector_test {
namespace {

constexpr u16 kLinkUser0 = 147;

u32 LE32(const std::vector<u8>& v, size_t at) {
  return u32(v[at]) | u32(v[at + 1]) << 8 | u32(v[at + 2]) << 16 | u32(v[at + 3]) << 24;
}

void Add(PacketsDumpCollector& c, u32 iface, u32 size, u8 fill, u64 ts, bool inbound) {
  std::vector<u8> bytes(size, fill);
  // Two pieces, so the concatenation is exercised.
  const u32 half = size / 2;
  const PacketPiece pieces[2] = {{bytes.data(), half}, {bytes.data() + half, size - half}};
  c.AddPacket(iface, pieces, 2, ts, inbound);
}

TEST(PacketsDumpCollector, HeaderBlocksByteForByte) {
  PacketsDumpCollector c(1 << 20, 32768);
  EXPECT_TRUE(c.Header().empty());
  EXPECT_EQ(c.AddInterface(kLinkUser0, "socket", ""), 0u);
  const std::vector<u8>& h = c.Header();
  ASSERT_EQ(h.size(), 76u + 40u);  // 6-byte name padded to 8, empty description
  EXPECT_EQ(LE32(h, 0), 0x0A0D0D0Au);
  EXPECT_EQ(LE32(h, 4), 76u);
  EXPECT_EQ(LE32(h, 8), 0x1A2B3C4Du);
  EXPECT_EQ(std::string(h.begin() + 28, h.begin() + 66), "Written by Vesnor PacketsDumpCollector");
  EXPECT_EQ(LE32(h, 72), 76u);
  const size_t i = 76;
  EXPECT_EQ(LE32(h, i), 1u);
  EXPECT_EQ(LE32(h, i + 4), 40u);
  EXPECT_EQ(LE32(h, i + 8), kLinkUser0);
  EXPECT_EQ(LE32(h, i + 12), 32768u);
  EXPECT_EQ(LE32(h, i + 16), 2u | (6u << 16));
  EXPECT_EQ(std::string(h.begin() + i + 20, h.begin() + i + 28), std::string("socket\0\0", 8));
  EXPECT_EQ(LE32(h, i + 28), 3u);  // description option, length 0
  EXPECT_EQ(LE32(h, i + 32), 0u);
  EXPECT_EQ(LE32(h, i + 36), 40u);
  EXPECT_EQ(c.AddInterface(kLinkUser0, "x", "second one"), 1u);
  EXPECT_EQ(c.Header().size(), 76u + 40u + 32u + 4u + 12u);
}

TEST(PacketsDumpCollector, PacketBlockLayout) {
  PacketsDumpCollector c(1 << 20, 32768);
  c.AddInterface(kLinkUser0, "socket", "");
  const u8 data[5] = {1, 2, 3, 4, 5};
  const PacketPiece piece{data, 5};
  c.AddPacket(0, &piece, 1, 0x0000000123456789ull, false);
  const std::vector<u8> b = c.Blocks();
  ASSERT_EQ(b.size(), 52u);
  const u32 expected[] = {6, 52, 0, 1, 0x23456789, 5, 5};
  for (u32 k = 0; k < 7; ++k) EXPECT_EQ(LE32(b, k * 4), expected[k]) << k;
  EXPECT_EQ(std::vector<u8>(b.begin() + 28, b.begin() + 36), (std::vector<u8>{1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(LE32(b, 36), 2u | (4u << 16));
  EXPECT_EQ(LE32(b, 40), PacketsDumpCollector::kFlagOutbound);
  EXPECT_EQ(LE32(b, 44), 0u);
  EXPECT_EQ(LE32(b, 48), 52u);
}

TEST(PacketsDumpCollector, CutsLongPacketsAndKeepsTheirLength) {
  PacketsDumpCollector c(1 << 20, 100);
  c.AddInterface(kLinkUser0, "socket", "");
  Add(c, 0, 1000, 0xAB, 1, true);
  const std::vector<u8> b = c.Blocks();
  ASSERT_EQ(b.size(), 144u);
  EXPECT_EQ(LE32(b, 20), 100u);
  EXPECT_EQ(LE32(b, 24), 1000u);
  EXPECT_EQ(LE32(b, 132), PacketsDumpCollector::kFlagInbound);
}

TEST(PacketsDumpCollector, DropsTheOldestPacketsAtItsLimit) {
  PacketsDumpCollector c(1000, 32768);
  c.AddInterface(kLinkUser0, "socket", "");
  for (u32 i = 0; i < 3; ++i) Add(c, 0, 356, u8(i), i, true);  // 400-byte blocks
  EXPECT_EQ(c.DroppedPackets(), 1u);
  EXPECT_EQ(c.DroppedBytes(), 400u);
  EXPECT_EQ(c.UsedBytes(), 800u);
  const std::vector<u8> b = c.Blocks();
  ASSERT_EQ(b.size(), 800u);
  EXPECT_EQ(b[28], 1);
  EXPECT_EQ(b[428], 2);
  // A block larger than the limit is kept alone.
  Add(c, 0, 2000, 9, 9, false);
  EXPECT_EQ(c.DroppedPackets(), 3u);
  EXPECT_EQ(c.UsedBytes(), 2044u);
}

TEST(PacketsDumpCollector, LongCaptureAcrossChunksStaysInOrder) {
  PacketsDumpCollector c(200000, 32768);
  c.AddInterface(kLinkUser0, "socket", "");
  for (u32 i = 0; i < 3000; ++i) Add(c, 0, 1 + i % 997, u8(i), i, i % 2);
  EXPECT_LE(c.UsedBytes(), 200000u);
  const std::vector<u8> b = c.Blocks();
  ASSERT_EQ(b.size(), c.UsedBytes());
  // Walk the blocks: consecutive time stamps up to the last packet, each block well formed.
  size_t at = 0;
  u32 expectTs = c.DroppedPackets();
  while (at < b.size()) {
    const u32 len = LE32(b, at + 4);
    ASSERT_EQ(LE32(b, at), 6u);
    ASSERT_EQ(LE32(b, at + len - 4), len);
    ASSERT_EQ(LE32(b, at + 16), expectTs);
    ASSERT_EQ(b[at + 28], u8(expectTs));
    ++expectTs;
    at += len;
  }
  EXPECT_EQ(expectTs, 3000u);
}

TEST(PacketsDumpCollector, SavedFileOpensInTshark) {
  if (!NetTest::Run("command -v tshark >/dev/null && command -v capinfos >/dev/null"))
    GTEST_SKIP() << "tshark/capinfos not installed (scripts/install-deps.sh)";
  NetTest::TempDir dir;
  PacketsDumpCollector c(1000, 300);
  c.AddInterface(kLinkUser0, "socket", "link to node 7");
  c.AddInterface(kLinkUser0, "ws", "");
  const u32 sizes[] = {10, 356, 356, 500, 61};  // the first two are dropped at the 1000-byte limit
  for (u32 i = 0; i < 5; ++i) Add(c, i % 2, sizes[i], u8(i), 1700000000000000ull + i * 1000, i % 2 == 0);
  EXPECT_EQ(c.DroppedPackets(), 2u);
  const std::string path = dir.File("dumps/link.pcapng");
  ASSERT_TRUE(c.Save(StringView(path.c_str())));
  const std::string fields =
      NetTest::CommandOutput("tshark -r '" + path + "' -T fields -e frame.len -e frame.cap_len -e frame.interface_id");
  EXPECT_EQ(fields, "356\t300\t0\n500\t300\t1\n61\t61\t0\n");
  const std::string info = NetTest::CommandOutput("capinfos -c -M '" + path + "'");
  EXPECT_NE(info.find("Number of packets:   3"), std::string::npos) << info;
  // A second save adds a second complete section.
  ASSERT_TRUE(c.Save(StringView(path.c_str())));
  const std::vector<u8> file = NetTest::FileBytes(path);
  const size_t section = c.Header().size() + c.UsedBytes();
  ASSERT_EQ(file.size(), 2 * section);
  EXPECT_EQ(LE32(file, section), 0x0A0D0D0Au);
  EXPECT_EQ(NetTest::CommandOutput("tshark -r '" + path + "' -T fields -e frame.len"), "356\n500\n61\n356\n500\n61\n");
}

TEST(PacketsDumpCollector, UnopenableFileIsLoggedAndKeepsTheContents) {
  NetTest::TempDir dir;
  PacketsDumpCollector c(1000, 300);
  c.AddInterface(kLinkUser0, "socket", "");
  Add(c, 0, 10, 1, 1, true);
  const std::string blocker = dir.File("file");
  std::ofstream(blocker) << "x";
  NetTest::LogCatcher log;
  EXPECT_FALSE(c.Save(StringView((blocker + "/below.pcapng").c_str())));
  EXPECT_EQ(log.Count(LOG_ERROR, "PacketsDumpCollector failed to open file"), 1);
  EXPECT_EQ(c.UsedBytes(), 56u);  // 10 bytes padded to 12
}

TEST(PacketsDumpCollectorDeathTest, UnknownInterfaceTraps) {
  PacketsDumpCollector c(1000, 300);
  c.AddInterface(kLinkUser0, "socket", "");
  const u8 b = 0;
  const PacketPiece piece{&b, 1};
  EXPECT_DEATH(c.AddPacket(1, &piece, 1, 0, true), "");
}

}  // namespace
}  // namespace Net_PacketsDumpCollector_test
