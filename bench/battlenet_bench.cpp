// Battle packet framing beside raw zstd on the same chunk-like payloads: the codec's form 148 (hash,
// wrapper, zstd with the trained dictionary) against ZSTD_compress_usingCDict / _usingDDict with the
// same dictionary, and the wire bytes of a chunk with a trained dictionary against zstd without one.
#include <benchmark/benchmark.h>
#include <zdict.h>
#include <zstd.h>

#include <random>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Network/GamePacket.h"

namespace {

// A snapshot-like chunk: records of owner id, channel, a few flags and slowly moving coordinates.
std::vector<u8> MakeChunk(std::mt19937& rng, u32 bytes) {
  std::vector<u8> out;
  out.push_back(136);
  u32 owner = 1024 + rng() % 64;
  while (out.size() < bytes) {
    owner += 1 + rng() % 3;
    out.push_back(u8(owner));
    out.push_back(u8(owner >> 8));
    out.push_back(u8(rng() % 3));
    for (u32 i = 0; i < 12; ++i) out.push_back(i % 4 == 3 ? u8(rng() % 4) : u8(0x40 + rng() % 8));
    out.push_back(0);
    out.push_back(0);
  }
  out.resize(bytes);
  return out;
}

struct Fixture {
  std::vector<std::vector<u8>> chunks;
  std::vector<u8> dictionary;
  GamePacketCodec codec;
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  ZSTD_CDict* cdict = nullptr;
  ZSTD_DDict* ddict = nullptr;
  Fixture() {
    CVarRegistry::Init();
    std::mt19937 train(3), use(17);
    std::vector<u8> samples;
    std::vector<size_t> sizes;
    for (u32 i = 0; i < 400; ++i) {
      std::vector<u8> c = MakeChunk(train, 1200);
      samples.insert(samples.end(), c.begin(), c.end());
      sizes.push_back(c.size());
    }
    dictionary.resize(16 * 1024);
    const size_t n = ZDICT_trainFromBuffer(dictionary.data(), dictionary.size(), samples.data(), sizes.data(),
                                           unsigned(sizes.size()));
    dictionary.resize(ZDICT_isError(n) ? 0 : n);
    codec.SetDictionary(dictionary.data(), u32(dictionary.size()));
    cdict = ZSTD_createCDict(dictionary.data(), dictionary.size(), ZSTD_CLEVEL_DEFAULT);
    ddict = ZSTD_createDDict(dictionary.data(), dictionary.size());
    for (u32 i = 0; i < 64; ++i) chunks.push_back(MakeChunk(use, 1200));
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_CodecFrame148(benchmark::State& state) {
  Fixture& f = F();
  std::vector<u8> packet;
  size_t i = 0, in = 0, out = 0;
  for (auto _ : state) {
    const std::vector<u8>& c = f.chunks[i++ % f.chunks.size()];
    BitStream payload(c.data(), u32(c.size()));
    f.codec.Frame(payload, GamePacket::kCompressAlways, packet);
    benchmark::DoNotOptimize(packet.data());
    in += c.size();
    out += packet.size();
  }
  state.SetBytesProcessed(i64(in));
  state.counters["out/in"] = double(out) / double(in);
  state.counters["bytes/chunk"] = double(out) / double(i);
}
BENCHMARK(BM_CodecFrame148);

void BM_ZstdCompressUsingCDict(benchmark::State& state) {
  Fixture& f = F();
  std::vector<u8> dst(4096);
  size_t i = 0, in = 0, out = 0;
  for (auto _ : state) {
    const std::vector<u8>& c = f.chunks[i++ % f.chunks.size()];
    const size_t r = ZSTD_compress_usingCDict(f.cctx, dst.data(), dst.size(), c.data(), c.size(), f.cdict);
    benchmark::DoNotOptimize(dst.data());
    in += c.size();
    out += r;
  }
  state.SetBytesProcessed(i64(in));
  state.counters["out/in"] = double(out) / double(in);
}
BENCHMARK(BM_ZstdCompressUsingCDict);

void BM_CodecUnframe148(benchmark::State& state) {
  Fixture& f = F();
  std::vector<std::vector<u8>> packets(f.chunks.size());
  for (size_t k = 0; k < f.chunks.size(); ++k) {
    BitStream payload(f.chunks[k].data(), u32(f.chunks[k].size()));
    f.codec.Frame(payload, GamePacket::kCompressAlways, packets[k]);
  }
  size_t i = 0, in = 0;
  for (auto _ : state) {
    const std::vector<u8>& p = packets[i % packets.size()];
    const u8* msg = nullptr;
    u32 len = 0;
    benchmark::DoNotOptimize(f.codec.Unframe(p.data(), u32(p.size()), msg, len, "bench"));
    in += f.chunks[i++ % packets.size()].size();
  }
  state.SetBytesProcessed(i64(in));
}
BENCHMARK(BM_CodecUnframe148);

void BM_ZstdDecompressUsingDDict(benchmark::State& state) {
  Fixture& f = F();
  std::vector<std::vector<u8>> frames(f.chunks.size());
  for (size_t k = 0; k < f.chunks.size(); ++k) {
    frames[k].resize(4096);
    frames[k].resize(ZSTD_compress_usingCDict(f.cctx, frames[k].data(), frames[k].size(), f.chunks[k].data(),
                                              f.chunks[k].size(), f.cdict));
  }
  std::vector<u8> dst(4096);
  size_t i = 0, in = 0;
  for (auto _ : state) {
    const std::vector<u8>& z = frames[i % frames.size()];
    benchmark::DoNotOptimize(ZSTD_decompress_usingDDict(f.dctx, dst.data(), dst.size(), z.data(), z.size(), f.ddict));
    in += f.chunks[i++ % frames.size()].size();
  }
  state.SetBytesProcessed(i64(in));
}
BENCHMARK(BM_ZstdDecompressUsingDDict);

// Wire bytes of a chunk without a dictionary, beside BM_CodecFrame148's with the trained one.
void BM_ChunkBytesZstdNoDictionary(benchmark::State& state) {
  Fixture& f = F();
  std::vector<u8> dst(4096);
  size_t i = 0, in = 0, out = 0;
  for (auto _ : state) {
    const std::vector<u8>& c = f.chunks[i++ % f.chunks.size()];
    out += ZSTD_compressCCtx(f.cctx, dst.data(), dst.size(), c.data(), c.size(), ZSTD_CLEVEL_DEFAULT);
    in += c.size();
  }
  state.counters["bytes/chunk"] = double(out) / double(i);
  state.counters["out/in"] = double(out) / double(in);
}
BENCHMARK(BM_ChunkBytesZstdNoDictionary);

}  // namespace

BENCHMARK_MAIN();
