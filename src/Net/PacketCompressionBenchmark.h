// The packet compression benchmark: the packets of a capture coded with the packet Huffman coder (a
// table counted over a raw sample file), with zstd and a trained dictionary, and with plain zstd; each
// operation timed and written as sample files for plotting.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

namespace PacketCompressionBenchmark {

struct Sample {
  double ratio;  // input size / output size
  double inputSize;
  double outputSize;
  double timeMs;
};

struct Paths {
  StringView dictionary = "gamedata/zstd/zstdDict";
  StringView capture = "gamedata/zstd/packets.pcap";
  StringView rawData = "gamedata/zstd/RawDataToCut.txt";
  StringView resultFolder = "tests/testResults";
};

struct Results {
  std::vector<Sample> huffman, huffmanDecode, zstdWithDict, zstdDecompressWithDict, zstdNoDict;
};

// False (logged) when the capture or the raw sample is missing or empty, or the sample's byte counts
// make no usable code table; nothing is written then. Result files that cannot be opened are skipped.
bool Run(const Paths& paths, Results* out = nullptr);

}  // namespace PacketCompressionBenchmark
