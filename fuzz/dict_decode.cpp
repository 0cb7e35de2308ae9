// Arbitrary bytes through the Dict reader of the bit stream.
//
// Input: the first byte's low 3 bits give a starting bit offset (unaligned reads), the rest is the
// stream, held in an exact-size copy so that a read past it is caught. A read that succeeds must give
// a tree that writes back and reads again to an equal tree with the same bits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/DictCoding.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > 0x40000) return 0;
  const u32 lead = input[0] & 7;
  std::vector<u8> bytes(input + 1, input + size);
  BitStream in(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
  if (lead > in.bitsUsed) return 0;
  in.readOffset = lead;

  DictValue value;
  const bool ok = ReadDictValue(in, value);
  Require(in.readOffset <= in.bitsUsed);
  // A failed read, or a lost count (read as an empty body): nothing more to compare.
  if (!ok || !in.m_allReadOk) return 0;

  BitStream out;
  WriteDictValue(out, value);
  BitStream again(out.data, out.BytesUsed());
  again.bitsUsed = out.bitsUsed;
  DictValue back;
  Require(ReadDictValue(again, back));
  Require(again.m_allReadOk && again.readOffset == out.bitsUsed);
  Require(DictValue::Equals(value, back));
  BitStream twice;
  WriteDictValue(twice, back);
  Require(twice.bitsUsed == out.bitsUsed && std::memcmp(twice.data, out.data, out.BytesUsed()) == 0);
  return 0;
}
