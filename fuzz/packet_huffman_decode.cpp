// Coded packet bits of any content through the packet Huffman decoder, and frequency tables of any
// content through the tree builder: decoding emits at most the bound, and re-coding what was decoded
// gives back the input's bits up to the last whole code; every built table round-trips its input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Net/PacketHuffmanCoder.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

bool Bit(const u8* p, u32 i) { return (p[i >> 3] >> (7 - (i & 7))) & 1; }

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static PacketHuffmanCoder builtIn;
  if (!builtIn.Root()) Require(builtIn.Build(PacketHuffmanCoder::kPacketFrequencies));
  if (size > 65536) return 0;
  const u32 bits = u32(size) * 8;
  std::vector<u8> out;
  const u32 bound = u32(size) * 4;
  const bool whole = builtIn.Decode(input, bits, out, bound);
  Require(out.size() <= bound);
  BitStream again;
  builtIn.Encode(out.data(), u32(out.size()), again);
  if (whole) {
    // The codes of the output, before their padding, are the head of the input.
    u32 codeBits = 0;
    for (u8 b : out) codeBits += builtIn.Code(b).bitLength;
    Require(codeBits <= bits && codeBits <= again.bitsUsed);
    for (u32 i = 0; i < codeBits; ++i) Require(Bit(again.data, i) == Bit(input, i));
  }

  // The input as a frequency table (when long enough), then its own bytes coded with it.
  if (size >= 1024) {
    u32 freq[256];
    std::memcpy(freq, input, sizeof(freq));
    PacketHuffmanCoder coder;
    if (coder.Build(freq)) {
      BitStream s;
      coder.Encode(input, u32(size), s);
      Require(s.bitsUsed % 8 == 0);
      std::vector<u8> back;
      Require(coder.Decode(s.data, s.bitsUsed, back, u32(size)));
      Require(back.size() == size && std::memcmp(back.data(), input, size) == 0);
    }
  }
  return 0;
}
