// Reads of every kind over arbitrary bytes, in an order the input chooses.
//
// Input: one byte n, then n script bytes (each picks a read and its parameter), then the stream's
// bytes. The stream is a view over an exact-size copy of those bytes, so any read past them is
// caught. Every read must stay within the data and report a failure instead of reading on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

u32 Limit(const BitStream& s) { return s.bitsUsed < s.bitsAllocated ? s.bitsUsed : s.bitsAllocated; }
u32 Left(const BitStream& s, u32 from) { return Limit(s) > from ? Limit(s) - from : 0; }

// A fixed-width read: on success exactly `bits` consumed, on failure nothing, and failure only
// when fewer bits were there.
void CheckFixed(const BitStream& s, u32 before, u32 bits, bool ok) {
  u32 left = Left(s, before);
  Require(ok == (left >= bits));
  Require(s.readOffset == before + (ok ? bits : 0));
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1) return 0;
  size_t scriptLen = input[0];
  if (size < 1 + scriptLen) return 0;
  const uint8_t* script = input + 1;
  std::vector<u8> bytes(input + 1 + scriptLen, input + size);
  if (bytes.size() > 0xFFFF) return 0;

  BitStream s(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
  bool trackedFailed = false;
  for (size_t i = 0; i < scriptLen; ++i) {
    u8 op = script[i] & 31, arg = script[i] >> 5;
    u32 before = s.readOffset;
    switch (op) {
      case 0: {
        bool has = Left(s, before) > 0;
        s.ReadBit();
        Require(s.readOffset == before + (has ? 1 : 0));
        break;
      }
      case 1:
        s.ReadBool();
        CheckFixed(s, before, 1, s.m_lastReadOK);
        break;
      case 2:
        s.ReadU8Value();
        CheckFixed(s, before, 8, s.m_lastReadOK);
        break;
      case 3:
        s.ReadU16Value();
        CheckFixed(s, before, 16, s.m_lastReadOK);
        break;
      case 4:
        s.ReadUInt32Value();
        CheckFixed(s, before, 32, s.m_lastReadOK);
        break;
      case 5:
        s.Read64Value();
        CheckFixed(s, before, 64, s.m_lastReadOK);
        break;
      case 6:
        s.ReadFloat();
        CheckFixed(s, before, 32, s.m_lastReadOK);
        break;
      case 7: {
        u32 n = 1 + arg * 4 + (script[i] & 3);  // 1..32
        s.ReadBitsValue(n);
        CheckFixed(s, before, n, s.m_lastReadOK);
        break;
      }
      case 8:
        s.Read48();
        CheckFixed(s, before, 48, s.m_lastReadOK);
        break;
      case 9: s.ReadVec3(); break;
      case 10: s.ReadVarUInt32(); break;
      case 11: s.ReadCompactIndex(); break;
      case 12: {
        char dst[300];
        u32 maxLen = 1 + u32(arg) * 37;  // 1..260
        bool ok = s.ReadCString(dst, maxLen);
        Require(std::strlen(dst) < maxLen);
        Require(ok == s.m_lastReadOK);
        break;
      }
      case 13: {
        u32 len = s.ReadCStringPeekLength();
        Require(s.readOffset == before);
        Require(u64(len) * 8 <= Left(s, before));
        break;
      }
      case 14: {
        u8 dst[40];
        std::memset(dst, 0xEE, sizeof dst);
        u32 n = 1 + u32(script[i] >> 3) * 10;  // 1..311 bits
        bool ok = s.ReadBits(dst, n);
        CheckFixed(s, before, n, ok);
        Require(dst[(n + 7) / 8] == 0xEE);  // nothing written past ceil(n / 8) bytes
        break;
      }
      case 15: {
        u8 x;
        CheckFixed(s, before, 8, s.ReadU8(x));
        break;
      }
      case 16: {
        u16 x;
        CheckFixed(s, before, 16, s.ReadU16(x));
        break;
      }
      case 17: {
        u32 x;
        CheckFixed(s, before, 32, s.ReadUInt32(x));
        break;
      }
      case 18: {
        u64 x;
        CheckFixed(s, before, 64, s.Read64(x));
        break;
      }
      case 19:
        s.ReadNormalizedVec();
        CheckFixed(s, before, 64, s.m_lastReadOK);
        break;
      case 20:
        s.ReadShortVec3ex();
        CheckFixed(s, before, 48, s.m_lastReadOK);
        break;
      case 21: {
        Transform t;
        s.ReadTransform(t);
        break;
      }
      case 22: {
        // Rewind or skip within the data, as owners do.
        u32 limit = Limit(s);
        s.readOffset = limit ? (u32(script[i]) * 131u) % (limit + 1) : 0;
        break;
      }
      case 23: {
        // Copy what is left into a new stream and read it from there.
        BitStream t;
        t.AppendUnread(s);
        Require(s.readOffset == before);
        Require(t.bitsUsed == Left(s, before));
        for (u32 k = 0; k < t.bitsUsed && k < 64; ++k) {
          u8 a;
          Require(t.ReadBits(&a, 1));
        }
        break;
      }
      case 24: {
        // Appending after the data makes the view take its own copy.
        bool outgrows = u64(s.bitsUsed) + 8 > s.bitsAllocated;
        s.WriteUIntBits(script[i], 8);
        Require(!outgrows || s.ownsData);
        break;
      }
      case 25: s.bitsUsed = s.bitsUsed > arg ? s.bitsUsed - arg : 0; break;  // cut the end
      default: s.ReadS16Value(); break;
    }
    Require(s.readOffset <= Limit(s) || s.readOffset == before);
    if (!s.m_lastReadOK) trackedFailed = true;
    if (trackedFailed) Require(!s.m_allReadOk);
  }
  return 0;
}
