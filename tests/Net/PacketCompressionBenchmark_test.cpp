#include "Net/PacketCompressionBenchmark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "Net/PacketCapture.h"
#include "NetTestSupport.h"

namespace Net_PacketCompressionBenchmark_test {
namespace {

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class CompressionBenchmark : public ::testing::Test {
 protected:
  void SetUp() override {
    // Game-like packets: mostly small repeated words with a few varying bytes, one incompressible.
    std::mt19937 rng(3);
    PacketCapture c;
    u8 pseudo[PacketCapture::kPseudoHeaderBytes];
    PacketCapture::MakePseudoHeader(PacketCapture::kTagUncompressed, pseudo);
    for (int i = 0; i < 12; ++i) {
      std::string p;
      const size_t n = 40 + rng() % 900;
      for (size_t k = 0; k < n; ++k) p += (k % 7 == 0) ? char(rng()) : "\0\0\x01\xff\x80\0\x7f"[k % 7];
      c.Append(reinterpret_cast<const u8*>(p.data()), u32(p.size()), pseudo, u64(i) * 1000);
    }
    std::string noise(300, 0);
    for (char& ch : noise) ch = char(rng());
    c.Append(reinterpret_cast<const u8*>(noise.data()), u32(noise.size()), pseudo, 0);
    ASSERT_TRUE(c.Save(StringView(Path("packets.pcap").c_str())));
    std::string raw;
    for (int i = 0; i < 200; ++i) raw += std::string("\0\0\x01\xff\x80\0\x7f", 7) + char(rng());
    Write(Path("RawDataToCut.txt"), raw);
    Write(Path("zstdDict"), raw);  // a content-only dictionary
    NetTest::Run("mkdir -p '" + Path("results") + "'");
  }
  std::string Path(const std::string& name) const { return dir.File(name); }
  PacketCompressionBenchmark::Paths Paths() const {
    PacketCompressionBenchmark::Paths p;
    p.dictionary = StringView(dict.c_str());
    p.capture = StringView(capture.c_str());
    p.rawData = StringView(raw.c_str());
    p.resultFolder = StringView(results.c_str());
    return p;
  }
  NetTest::TempDir dir;
  std::string dict = Path("zstdDict"), capture = Path("packets.pcap"), raw = Path("RawDataToCut.txt"),
              results = Path("results");
};

TEST_F(CompressionBenchmark, MeasuresEveryCoderAndWritesTheSamples) {
  PacketCompressionBenchmark::Results r;
  ASSERT_TRUE(PacketCompressionBenchmark::Run(Paths(), &r));
  EXPECT_EQ(r.huffman.size(), 13u);  // one per packet; decoding checked byte for byte inside
  EXPECT_EQ(r.huffmanDecode.size(), 13u);
  for (const auto& s : r.huffman) EXPECT_EQ(s.ratio, s.inputSize / s.outputSize);
  // The incompressible packet gives no zstd samples; the others compress.
  EXPECT_EQ(r.zstdNoDict.size(), 12u);
  EXPECT_GE(r.zstdWithDict.size(), 12u);
  EXPECT_EQ(r.zstdDecompressWithDict.size(), 12u);
  const std::vector<u8> u = NetTest::FileBytes(results + "/huffmanU.txt");
  const std::string text(u.begin(), u.end());
  EXPECT_EQ(text.rfind(std::to_string(r.huffman[0].inputSize).substr(0, 3), 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 13);
  for (const char* f : {"huffmanR.txt", "huffmanT.txt", "zstdNoDictR.txt", "zstdWithDictT.txt",
                        "zstdDecmpWithDictU.txt", "huffDecmpT.txt"})
    EXPECT_FALSE(NetTest::FileBytes(results + "/" + f).empty()) << f;
}

TEST_F(CompressionBenchmark, MissingInputsStopWithTheirMessages) {
  NetTest::LogCatcher log;
  auto p = Paths();
  const std::string missing = Path("missing");
  p.capture = StringView(missing.c_str());
  EXPECT_FALSE(PacketCompressionBenchmark::Run(p));
  EXPECT_EQ(log.Count(LOG_ERROR, "no packets to benchmark in '" + missing + "'. Try Net.CollectPacketsToPcap."), 1);
  p = Paths();
  p.rawData = StringView(missing.c_str());
  EXPECT_FALSE(PacketCompressionBenchmark::Run(p));
  EXPECT_EQ(log.Count(LOG_ERROR, "No raw data to build huffman table from. Try Net.CollectPacketsDump."), 1);
  EXPECT_TRUE(NetTest::FileBytes(results + "/huffmanR.txt").empty());
}

}  // namespace
}  // namespace Net_PacketCompressionBenchmark_test
