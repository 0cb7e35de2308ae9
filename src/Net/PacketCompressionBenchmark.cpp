/*
 * Measures how well and how fast the packets of a capture compress with three coders, and writes
 * the samples as text files. Run loads its inputs, builds the Huffman coder from the raw sample's
 * byte counts, then makes three separate passes over the capture: Huffman, zstd with the
 * dictionary, and plain zstd. The first two passes also decode what they coded and check it
 * against the source, so a coder that loses data stops the run. Samples gather in the Results
 * vectors, and the files are written after the last pass, outside the timed sections.
 */
#include "Net/PacketCompressionBenchmark.h"

#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CmdSystem.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Net/PacketCapture.h"
#include "Net/PacketHuffmanCoder.h"

namespace PacketCompressionBenchmark {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// An output of 0 is dropped because the ratio divides by it. A packet of 1000 bytes coded in 400
// gives a ratio of 2.5.
void Record(std::vector<Sample>& to, u32 input, u32 output, double ms) {
  if (output == 0) return;
  to.push_back(Sample{double(input) / double(output), double(input), double(output), ms});
}

enum class Field { Ratio, Input, Time };

// Writes one field of every sample on a single line, each value followed by a comma and a space.
// Files made from the same vector keep its order, so the nth values of the ratio, input and time
// files belong to the same packet.
void WriteSamples(StringView folder, const char* name, const std::vector<Sample>& samples, Field field) {
  char path[512];
  std::snprintf(path, sizeof(path), "%.*s/%s", int(folder.len), folder.ptr, name);
  FileHandle file = FileSystem::OpenFile(StringView(path), 1);
  if (!file) return;
  for (const Sample& s : samples)
    file.Printf("%f, ", field == Field::Ratio ? s.ratio : field == Field::Input ? s.inputSize : s.timeMs);
  file.Flush();
}

}  // namespace

bool Run(const Paths& paths, Results* out) {
  Results local;
  // Without an out argument the samples live only until the files are written. The vectors are not
  // cleared first, so a caller's Results that already holds samples gets the new ones added behind
  // them.
  Results& r = out ? *out : local;
  const std::vector<u8> dictionary = ReadWholeFile(paths.dictionary);
  const std::vector<u8> capture = ReadWholeFile(paths.capture);
  if (capture.empty()) {
    CORE_LOG(LOG_ERROR, "Net.ZstdEncoding.Benchmark: no packets to benchmark in '%.*s'. Try Net.CollectPacketsToPcap.",
             int(paths.capture.len), paths.capture.ptr);
    return false;
  }
  const std::vector<u8> raw = ReadWholeFile(paths.rawData);
  if (raw.empty()) {
    CORE_LOG(LOG_ERROR,
             "Net.ZstdEncoding.Benchmark: No raw data to build huffman table from. Try Net.CollectPacketsDump.");
    return false;
  }
  u32 frequencies[256] = {};
  for (u8 b : raw) ++frequencies[b];
  PacketHuffmanCoder coder;
  // Failing here needs no cleanup, because the zstd contexts are created only afterwards.
  if (!coder.Build(frequencies)) return false;

  ZSTD_CCtx* cctxDict = ZSTD_createCCtx();
  ZSTD_CCtx* cctxPlain = ZSTD_createCCtx();
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  // Compression with a prepared dictionary uses the level given here, 22, which is why the call in
  // the pass below takes no level. Preparing both dictionary forms once also keeps that cost out
  // of the per-packet times.
  ZSTD_CDict* cdict = ZSTD_createCDict(dictionary.data(), dictionary.size(), 22);
  ZSTD_DDict* ddict = ZSTD_createDDict(dictionary.data(), dictionary.size());
  CORE_CHECK(cctxDict && cctxPlain && dctx && cdict && ddict);

  // Hands over whole records, so the sizes measured include the 12-byte pseudo-header. A record of
  // length 0 ends the walk, and the packets after it are not measured.
  auto forEachPacket = [&](auto&& step) {
    u64 cursor = 0;
    const u8* record;
    u32 length;
    while (PacketCapture::ReadNext(capture.data(), capture.size(), cursor, record, length) && length > 0)
      step(record, length);
  };

  std::vector<u8> decoded;
  forEachPacket([&](const u8* packet, u32 length) {
    BitStream coded;
    auto t = Clock::now();
    coder.Encode(packet, length, coded);
    // The elapsed time is an argument and is therefore taken before Record runs, so growing the
    // sample vector is not counted.
    Record(r.huffman, length, coded.BytesUsed(), MsSince(t));
    decoded.clear();
    t = Clock::now();
    // The bit count is rounded up to whole bytes and so covers the encoder's padding. The size
    // check below relies on that padding decoding to no extra byte.
    const bool whole = coder.Decode(coded.data, coded.BytesUsed() * 8, decoded, length);
    Record(r.huffmanDecode, length, coded.BytesUsed(), MsSince(t));
    CORE_CHECK(whole && decoded.size() == length && std::memcmp(decoded.data(), packet, length) == 0);
  });

  std::vector<u8> buffer;
  forEachPacket([&](const u8* packet, u32 length) {
    buffer.resize(length);
    auto t = Clock::now();
    // The destination is only as large as the packet, so a result that would grow comes back as an
    // error and leaves no sample. A result of equal size is recorded with a ratio of 1 but is not
    // decompressed.
    const size_t n = ZSTD_compress_usingCDict(cctxDict, buffer.data(), length, packet, length, cdict);
    const double ms = MsSince(t);
    if (ZSTD_isError(n) || n > length) return;
    Record(r.zstdWithDict, length, u32(n), ms);
    if (n == length) return;
    // Allocated before the clock restarts, so the decompression time does not include it.
    std::vector<u8> back(length);
    t = Clock::now();
    const size_t m = ZSTD_decompress_usingDDict(dctx, back.data(), length, buffer.data(), n, ddict);
    // The sample keeps the original size as input and the compressed size as output, although this
    // step runs the other way; ratios thus mean the same for both directions.
    Record(r.zstdDecompressWithDict, length, u32(n), MsSince(t));
    CORE_CHECK(!ZSTD_isError(m) && m == length && std::memcmp(back.data(), packet, length) == 0);
  });

  forEachPacket([&](const u8* packet, u32 length) {
    buffer.resize(length);
    const auto t = Clock::now();
    // This pass reuses one context at zstd's default level and has no decompression step. Unlike
    // the dictionary pass, it records only packets that became strictly smaller.
    const size_t n = ZSTD_compressCCtx(cctxPlain, buffer.data(), length, packet, length, ZSTD_CLEVEL_DEFAULT);
    const double ms = MsSince(t);
    if (!ZSTD_isError(n) && n < length) Record(r.zstdNoDict, length, u32(n), ms);
  });

  const StringView folder = paths.resultFolder;
  // In the file names R stands for the ratio, U for the input size and T for the time in
  // milliseconds. The decoding runs get no ratio file, as their sizes repeat those of the encoding
  // runs.
  WriteSamples(folder, "huffmanR.txt", r.huffman, Field::Ratio);
  WriteSamples(folder, "huffmanU.txt", r.huffman, Field::Input);
  WriteSamples(folder, "huffmanT.txt", r.huffman, Field::Time);
  WriteSamples(folder, "zstdNoDictR.txt", r.zstdNoDict, Field::Ratio);
  WriteSamples(folder, "zstdNoDictU.txt", r.zstdNoDict, Field::Input);
  WriteSamples(folder, "zstdNoDictT.txt", r.zstdNoDict, Field::Time);
  WriteSamples(folder, "zstdWithDictR.txt", r.zstdWithDict, Field::Ratio);
  WriteSamples(folder, "zstdWithDictU.txt", r.zstdWithDict, Field::Input);
  WriteSamples(folder, "zstdWithDictT.txt", r.zstdWithDict, Field::Time);
  WriteSamples(folder, "zstdDecmpWithDictT.txt", r.zstdDecompressWithDict, Field::Time);
  WriteSamples(folder, "zstdDecmpWithDictU.txt", r.zstdDecompressWithDict, Field::Input);
  WriteSamples(folder, "huffDecmpT.txt", r.huffmanDecode, Field::Time);
  WriteSamples(folder, "huffDecmpU.txt", r.huffmanDecode, Field::Input);

  // No path returns from Run between the creation of these objects and this point, so they are
  // released in one place.
  ZSTD_freeCDict(cdict);
  ZSTD_freeDDict(ddict);
  ZSTD_freeCCtx(cctxDict);
  ZSTD_freeCCtx(cctxPlain);
  ZSTD_freeDCtx(dctx);
  return true;
}

namespace {

void CmdBenchmark(const CmdArgs&) { Run(Paths{}); }
ConsoleCommand cmd_benchmark("Net.Zstd.Benchmark", CmdBenchmark);

}  // namespace

}  // namespace PacketCompressionBenchmark
