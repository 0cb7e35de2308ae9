// Game packet coding: the packet Huffman coder (built-in table) beside zstd on the same packets, in
// bytes of packet per second. zstd runs at level 1 (its fastest ordinary level) and at its default.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <random>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Net/PacketHuffmanCoder.h"

namespace {

// Bytes drawn from the coder's own table (what game packets look like to it), 200-byte packets.
std::vector<std::vector<u8>> MakePackets() {
  // The fixed seed makes each run code the same packets, so figures of separate runs can be
  // compared.
  std::mt19937 rng(11);
  // Each table entry is the weight of its own index: an entry twice as large is drawn twice as
  // often, and one of zero is not drawn at all.
  std::discrete_distribution<int> bytes(std::begin(PacketHuffmanCoder::kPacketFrequencies),
                                        std::end(PacketHuffmanCoder::kPacketFrequencies));
  // The count must stay a power of two: the benchmarks pick a packet with i & 255, so index 256
  // wraps to packet 0.
  std::vector<std::vector<u8>> packets(256, std::vector<u8>(200));
  for (auto& p : packets)
    for (u8& b : p) b = u8(bytes(rng));
  return packets;
}

const std::vector<std::vector<u8>>& Packets() {
  static const auto packets = MakePackets();
  return packets;
}

const PacketHuffmanCoder& Coder() {
  static PacketHuffmanCoder coder;
  // The table is built on the first call only. Callers fetch the coder before their timed loop,
  // which keeps the build out of the figures.
  if (!coder.Root()) coder.Build(PacketHuffmanCoder::kPacketFrequencies);
  return coder;
}

void BM_HuffmanEncode(benchmark::State& state) {
  const auto& packets = Packets();
  const auto& coder = Coder();
  size_t i = 0, in = 0, out = 0;
  for (auto _ : state) {
    // A new stream for each packet, so its setup and any growth are part of the encoding time.
    BitStream s;
    const auto& p = packets[i++ & 255];
    coder.Encode(p.data(), u32(p.size()), s);
    benchmark::DoNotOptimize(s.data);
    in += p.size();
    out += s.BytesUsed();
  }
  state.SetBytesProcessed(i64(in));
  // Bytes in over bytes out: 2.0 means the packets shrank to half.
  state.counters["ratio"] = double(in) / double(out);
}

void BM_HuffmanDecode(benchmark::State& state) {
  const auto& packets = Packets();
  const auto& coder = Coder();
  std::vector<std::vector<u8>> coded;
  for (const auto& p : packets) {
    BitStream s;
    coder.Encode(p.data(), u32(p.size()), s);
    // Copied out because the stream ends with this pass of the loop.
    coded.emplace_back(s.data, s.data + s.BytesUsed());
  }
  std::vector<u8> out;
  // Reserved once; clear() keeps the capacity, so the vector need not grow in the timed loop while
  // a packet stays within 4096 bytes.
  out.reserve(4096);
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const auto& c = coded[i++ & 255];
    out.clear();
    // The input length is in bits: 150 coded bytes are passed as 1200.
    coder.Decode(c.data(), u32(c.size() * 8), out, 4096);
    benchmark::DoNotOptimize(out.data());
    bytes += out.size();
  }
  state.SetBytesProcessed(i64(bytes));
}

void BM_ZstdCompress(benchmark::State& state) {
  const auto& packets = Packets();
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  // Room for the worst case of a 200-byte packet. It must follow the packet size in MakePackets,
  // or compression could run out of space.
  std::vector<u8> buffer(ZSTD_compressBound(200));
  size_t i = 0, in = 0, out = 0;
  for (auto _ : state) {
    const auto& p = packets[i++ & 255];
    const size_t n = ZSTD_compressCCtx(ctx, buffer.data(), buffer.size(), p.data(), p.size(), int(state.range(0)));
    benchmark::DoNotOptimize(n);
    in += p.size();
    out += n;
  }
  ZSTD_freeCCtx(ctx);
  state.SetBytesProcessed(i64(in));
  state.counters["ratio"] = double(in) / double(out);
}

void BM_ZstdDecompress(benchmark::State& state) {
  const auto& packets = Packets();
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  std::vector<std::vector<u8>> coded;
  for (const auto& p : packets) {
    std::vector<u8> b(ZSTD_compressBound(p.size()));
    // Cut to the size really written, since zstd expects the exact length of the frame when it
    // decompresses.
    b.resize(ZSTD_compressCCtx(cctx, b.data(), b.size(), p.data(), p.size(), 1));
    coded.push_back(std::move(b));
  }
  std::vector<u8> out(200);
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const auto& c = coded[i++ & 255];
    const size_t n = ZSTD_decompressDCtx(dctx, out.data(), out.size(), c.data(), c.size());
    benchmark::DoNotOptimize(n);
    bytes += n;
  }
  ZSTD_freeCCtx(cctx);
  ZSTD_freeDCtx(dctx);
  state.SetBytesProcessed(i64(bytes));
}

BENCHMARK(BM_HuffmanEncode);
BENCHMARK(BM_ZstdCompress)->Arg(1)->Arg(ZSTD_CLEVEL_DEFAULT);
BENCHMARK(BM_HuffmanDecode);
BENCHMARK(BM_ZstdDecompress);

}  // namespace

BENCHMARK_MAIN();
