// The transport's bit buffer: every datagram and handshake message is read and written through it.
// Bit k of the stream is bit (7 - k mod 8) of byte k / 8 (first bit = most significant bit of byte
// 0); multi-byte integers are written little-endian at the current bit position. Not the engine's
// BitStream.
//
// Rules: one thread at a time. Small streams (up to 2048 bits) stay in the 256-byte inline buffer;
// a stream over a caller's buffer copies it before the first write that must grow it, and never
// writes into a buffer it does not own.
#pragma once
#include "Core/Base/Types.h"
#include "Net/RelNet/Address.h"

namespace RelNet {

class BitStream {
 public:
  static constexpr u32 kInlineBytes = 256;

  BitStream();
  explicit BitStream(u32 initialBytes);
  // Over the caller's bytes: copied when `copy`, else read in place (written only after a copy).
  BitStream(const u8* data, u32 lengthBytes, bool copy);
  BitStream(const BitStream&) = delete;
  BitStream& operator=(const BitStream&) = delete;
  ~BitStream();

  // Empties the stream (keeps its buffer).
  void Reset() {
    m_bitsUsed = 0;
    m_readOffset = 0;
  }
  void ResetReadPointer() { m_readOffset = 0; }

  u8* Data() const { return m_data; }
  u32 BitsUsed() const { return m_bitsUsed; }
  u32 BytesUsed() const { return (m_bitsUsed + 7) / 8; }
  u32 BitsAllocated() const { return m_bitsAllocated; }
  u32 ReadOffset() const { return m_readOffset; }
  void SetReadOffset(u32 bits) { m_readOffset = bits; }
  void SetWriteOffset(u32 bits) { m_bitsUsed = bits; }
  u32 UnreadBits() const { return m_bitsUsed > m_readOffset ? m_bitsUsed - m_readOffset : 0; }
  bool OwnsData() const { return m_ownsData; }

  void WriteBool(bool v) {
    if (v)
      Write1();
    else
      Write0();
  }
  void Write1();
  void Write0();
  // `count` bits from `bytes`, most significant bit first; a last partial byte gives its low bits.
  void WriteBitField(const u8* bytes, u32 count);
  void WriteBytes(const void* bytes, u32 n);
  void WriteU8(u8 v) { WriteBytes(&v, 1); }
  void WriteU16(u16 v);
  void WriteU32(u32 v);
  void WriteU64(u64 v);
  // Aligns, then the three low bytes, least significant first.
  void WriteU24(u32 v);
  void WriteAligned32(const u8* bytes);
  // `bits` bits of another stream from its read offset (advances it; stops when it runs out).
  void WriteStream(BitStream& source, u32 bits);
  void WriteSystemAddress(const SystemAddress& a);
  void PadToBytes(u32 n);
  void AlignWrite() { m_bitsUsed = (m_bitsUsed + 7) & ~7u; }
  void AlignRead() { m_readOffset = (m_readOffset + 7) & ~7u; }
  // Makes room for n more bits.
  void Reserve(u32 bits) { AddBits(bits); }

  bool ReadBool(bool* v);
  bool ReadBitField(u8* dest, u32 count);
  bool ReadU8(u8* v);
  bool ReadU16(u16* v);
  bool ReadU32(u32* v);
  bool ReadU64(u64* v);
  bool ReadU24(u32* v);
  // Aligns first; false for n = 0 or when 8n bits are not there.
  bool ReadBytes(void* dest, u32 n);
  bool ReadAligned16(u16* v);
  bool ReadAligned32(u8* dest);
  bool ReadSystemAddress(SystemAddress* a);
  bool IgnoreBits(u32 bits);

 private:
  void AddBits(u32 n);
  bool ReadRaw(u8* dest, u32 nBytes);

  u32 m_bitsUsed = 0;
  u32 m_bitsAllocated = kInlineBytes * 8;
  u32 m_readOffset = 0;
  u8* m_data;
  bool m_ownsData = true;
  u8 m_inline[kInlineBytes];
};

}  // namespace RelNet
