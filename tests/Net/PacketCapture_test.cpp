#include "Net/PacketCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Net/PacketHuffmanCoder.h"
#include "NetTestSupport.h"

namespace Net_PacketCapture_test {
namespace {

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

void AddPacket(PacketCapture& c, u16 tag, u32 size, u8 fill, u64 t = 0) {
  u8 pseudo[PacketCapture::kPseudoHeaderBytes];
  PacketCapture::MakePseudoHeader(tag, pseudo);
  const std::vector<u8> bytes(size, fill);
  c.Append(bytes.data(), size, pseudo, t);
}

TEST(PacketCapture, FileLayoutAndRoundTrip) {
  PacketCapture c;
  AddPacket(c, PacketCapture::kTagUncompressed, 3, 0x41, 2500001);
  AddPacket(c, PacketCapture::kTagZstd, 0, 0, 0);
  const std::vector<u8>& b = c.Bytes();
  const std::vector<u8> head = {0xD4, 0xC3, 0xB2, 0xA1, 2,    0,    4, 0, 0, 0, 0, 0,
                                0,    0,    0,    0,    0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(std::vector<u8>(b.begin(), b.begin() + 24), head);
  const std::vector<u8> record = {2,   0, 0, 0, 0x21, 0xA1, 0x07, 0,    15,   0,    0,    0,    15,   0,    0,   0,
                                  'u', 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xBE, 0xBA, 0xFE, 0xCA, 0x41, 0x41, 0x41};
  ASSERT_EQ(std::vector<u8>(b.begin() + 24, b.begin() + 24 + 31), record);
  u64 cursor = 0;
  const u8* r;
  u32 n;
  ASSERT_TRUE(PacketCapture::ReadNext(b.data(), b.size(), cursor, r, n));
  EXPECT_EQ(n, 15u);
  EXPECT_EQ(r[0], 'u');
  EXPECT_EQ(r[12], 0x41);
  ASSERT_TRUE(PacketCapture::ReadNext(b.data(), b.size(), cursor, r, n));
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r), 2), "cz");
  EXPECT_FALSE(PacketCapture::ReadNext(b.data(), b.size(), cursor, r, n));
}

TEST(PacketCapture, ReaderStopsAtACutRecord) {
  PacketCapture c;
  AddPacket(c, PacketCapture::kTagUncompressed, 40, 1);
  AddPacket(c, PacketCapture::kTagUncompressed, 40, 2);
  const std::vector<u8>& b = c.Bytes();
  for (size_t cut = 0; cut <= b.size(); ++cut) {
    u64 cursor = 0;
    const u8* r;
    u32 n;
    u32 records = 0;
    while (PacketCapture::ReadNext(b.data(), cut, cursor, r, n)) {
      ASSERT_LE(r + n, b.data() + cut);
      ++records;
    }
    EXPECT_EQ(records, cut >= b.size() ? 2u : cut >= 24 + 68 ? 1u : 0u) << cut;
  }
}

TEST(PacketCapture, OpensInTshark) {
  if (!NetTest::Run("command -v tshark >/dev/null")) GTEST_SKIP() << "tshark not installed";
  NetTest::TempDir dir;
  PacketCapture c;
  AddPacket(c, PacketCapture::kTagUncompressed, 100, 1, 1000000);
  AddPacket(c, PacketCapture::kTagHuffman, 7, 2, 1500000);
  const std::string path = dir.File("packets.pcap");
  ASSERT_TRUE(c.Save(StringView(path.c_str())));
  EXPECT_EQ(NetTest::CommandOutput("tshark -r '" + path + "' -T fields -e frame.len -e frame.time_epoch"),
            "112\t1.000000000\n19\t1.500000000\n");
}

TEST(PacketCaptureTools, TrainingSetsFromACapture) {
  NetTest::TempDir dir;
  PacketCapture c;
  AddPacket(c, PacketCapture::kTagUncompressed, 667, 1);  // record of 679 bytes: kept
  AddPacket(c, PacketCapture::kTagUncompressed, 666, 2);  // 678: not
  AddPacket(c, PacketCapture::kTagZstd, 900, 3);
  AddPacket(c, PacketCapture::kTagHuffman, 900, 4);
  AddPacket(c, PacketCapture::kTagUncompressed, 1000, 5);
  const std::string capture = dir.File("packets.pcap");
  ASSERT_TRUE(c.Save(StringView(capture.c_str())));
  const std::string folder = dir.File("trainSet");
  EXPECT_EQ(PacketCaptureTools::PrepareDatasetFromPcap(StringView(capture.c_str()), StringView(folder.c_str())), 2u);
  EXPECT_EQ(NetTest::FileBytes(folder + "/set0.txt"), std::vector<u8>(667, 1));
  EXPECT_EQ(NetTest::FileBytes(folder + "/set1.txt"), std::vector<u8>(1000, 5));
  EXPECT_FALSE(Exists(folder + "/set2.txt"));

  // Only the global header: no training file.
  PacketCapture empty;
  AddPacket(empty, PacketCapture::kTagUncompressed, 0, 0);
  std::vector<u8> headerOnly(empty.Bytes().begin(), empty.Bytes().begin() + 24);
  const std::string headerPath = dir.File("header.pcap");
  std::ofstream(headerPath, std::ios::binary).write(reinterpret_cast<const char*>(headerOnly.data()), 24);
  const std::string folder2 = dir.File("none");
  EXPECT_EQ(PacketCaptureTools::PrepareDatasetFromPcap(StringView(headerPath.c_str()), StringView(folder2.c_str())),
            0u);
  EXPECT_FALSE(Exists(folder2 + "/set0.txt"));
}

TEST(PacketCaptureTools, CutsRawDataIntoPieces) {
  NetTest::TempDir dir;
  std::string raw(2500, 'a');
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = char('a' + i % 26);
  const std::string rawPath = dir.File("RawDataToCut.txt");
  std::ofstream(rawPath, std::ios::binary) << raw;
  const std::string folder = dir.File("trainSet");
  EXPECT_EQ(PacketCaptureTools::PrepareDataset(StringView(rawPath.c_str()), StringView(folder.c_str())), 3u);
  const struct {
    const char* name;
    size_t from, size;
  } cases[] = {{"set0.txt", 0, 1024}, {"set1024.txt", 1024, 1024}, {"set2048.txt", 2048, 452}};
  for (const auto& k : cases) {
    const std::vector<u8> got = NetTest::FileBytes(folder + "/" + k.name);
    EXPECT_EQ(std::string(got.begin(), got.end()), raw.substr(k.from, k.size)) << k.name;
  }
  EXPECT_EQ(PacketCaptureTools::PrepareDataset(StringView(dir.File("missing").c_str()), StringView(folder.c_str())),
            0u);
}

TEST(PacketCaptureTools, FrequencyTableFileBuildsACoder) {
  NetTest::TempDir dir;
  PacketCapture c;
  const u8 packet[] = {0, 0, 0, 7, 255};
  u8 pseudo[12];
  PacketCapture::MakePseudoHeader(PacketCapture::kTagUncompressed, pseudo);
  c.Append(packet, sizeof(packet), pseudo, 0);
  AddPacket(c, PacketCapture::kTagZstd, 50, 9);          // compressed: not counted
  AddPacket(c, PacketCapture::kTagCompressedIn, 50, 9);  // compressed: not counted
  AddPacket(c, PacketCapture::kTagUncompressed, 0, 0);   // only the pseudo-header: not counted
  const std::string capture = dir.File("packets.pcap");
  ASSERT_TRUE(c.Save(StringView(capture.c_str())));
  const std::string table = dir.File("huffmanFrequency.txt");
  ASSERT_TRUE(PacketCaptureTools::WriteFrequencyTable(StringView(capture.c_str()), StringView(table.c_str())));
  const std::vector<u8> bytes = NetTest::FileBytes(table);
  ASSERT_EQ(bytes.size(), 1536u);
  EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 6), (std::vector<u8>{3, 0, 0, 0, 0x0A, 0}));
  u32 counts[256];
  ASSERT_TRUE(PacketCaptureTools::ReadFrequencyTable(bytes.data(), bytes.size(), counts));
  EXPECT_EQ(counts[0], 3u);
  EXPECT_EQ(counts[7], 1u);
  EXPECT_EQ(counts[255], 1u);
  EXPECT_EQ(counts[9], 0u);
  PacketHuffmanCoder coder;
  ASSERT_TRUE(coder.Build(counts));
  EXPECT_LT(coder.Code(0).bitLength, coder.Code(9).bitLength);

  // A missing capture gives a table of zero counts.
  ASSERT_TRUE(
      PacketCaptureTools::WriteFrequencyTable(StringView(dir.File("missing").c_str()), StringView(table.c_str())));
  ASSERT_TRUE(PacketCaptureTools::ReadFrequencyTable(NetTest::FileBytes(table).data(), 1536, counts));
  for (u32 v : counts) EXPECT_EQ(v, 0u);
  EXPECT_FALSE(PacketCaptureTools::ReadFrequencyTable(bytes.data(), 1535, counts));
}

}  // namespace
}  // namespace Net_PacketCapture_test
