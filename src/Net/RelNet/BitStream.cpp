/*
 * Writes and reads a growable buffer bit by bit, each byte filled from its highest bit down.
 * Writers secure room through AddBits and advance m_bitsUsed; readers check against m_bitsUsed and
 * advance m_readOffset, so one buffer serves both. Integers travel lowest byte first through
 * WriteBytes and ReadRaw, which copy whole bytes when aligned and shift bits otherwise. Nothing in
 * the stream describes its layout, so the reader must repeat the writer's calls in the same order.
 */
#include "Net/RelNet/BitStream.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Net/RelNet/RelAlloc.h"

namespace RelNet {

BitStream::BitStream() : m_data(m_inline) {}

BitStream::BitStream(u32 initialBytes) : m_data(m_inline) {
  if (initialBytes > kInlineBytes) {
    m_data = static_cast<u8*>(REL_ALLOC(initialBytes));
    CORE_CHECK(m_data != nullptr);
    m_bitsAllocated = initialBytes * 8;
  }
}

BitStream::BitStream(const u8* data, u32 lengthBytes, bool copy) : m_data(m_inline) {
  m_bitsUsed = lengthBytes * 8;
  if (copy) {
    if (lengthBytes > kInlineBytes) {
      m_data = static_cast<u8*>(REL_ALLOC(lengthBytes));
      CORE_CHECK(m_data != nullptr);
      m_bitsAllocated = lengthBytes * 8;
    }
    if (lengthBytes) std::memcpy(m_data, data, lengthBytes);
  } else {
    // The stream borrows the caller's bytes, which must stay alive until the first write copies
    // them or the stream is gone.
    m_data = const_cast<u8*>(data);
    m_bitsAllocated = lengthBytes * 8;
    m_ownsData = false;
  }
}

BitStream::~BitStream() {
  // Inline and borrowed memory did not come from REL_ALLOC and must not reach REL_FREE.
  if (m_ownsData && m_data != m_inline) REL_FREE(m_data);
}

void BitStream::AddBits(u32 n) {
  u32 needed = m_bitsUsed + n;
  if (needed == 0) return;
  // Compares the last byte used, not the bit count: with 12 bits allocated and 16 needed both end
  // in byte 1, so there is room. The zero test keeps m_bitsAllocated - 1 from wrapping.
  if (m_bitsAllocated != 0 && (needed - 1) / 8 <= (m_bitsAllocated - 1) / 8 && m_ownsData) return;
  if (!m_ownsData) {
    // The caller's bytes are never written: take a copy first, even when it has room.
    u32 bytes = (m_bitsAllocated + 7) / 8;
    u8* old = m_data;
    if (bytes <= kInlineBytes) {
      m_data = m_inline;
    } else {
      m_data = static_cast<u8*>(REL_ALLOC(bytes));
      CORE_CHECK(m_data != nullptr);
    }
    if (bytes) std::memcpy(m_data, old, bytes);
    m_ownsData = true;
    // The inline buffer can be larger than the borrowed one, so its full size becomes the
    // capacity.
    if (m_data == m_inline) m_bitsAllocated = kInlineBytes * 8 > m_bitsAllocated ? kInlineBytes * 8 : m_bitsAllocated;
    if ((needed - 1) / 8 <= (m_bitsAllocated - 1) / 8) return;
  }
  // Doubles up to 1048576 bits and grows by that fixed amount beyond: 1000 needed bits give 2000,
  // 2000000 give 3048576.
  u32 capacity = needed <= 1048576 ? needed * 2 : needed + 1048576;
  u32 capBytes = (capacity + 7) / 8;
  // The inline buffer cannot be passed to the reallocator, so its content is copied by hand into
  // the first heap block.
  if (m_data == m_inline) {
    if (capBytes > kInlineBytes) {
      u8* block = static_cast<u8*>(REL_ALLOC(capBytes));
      CORE_CHECK(block != nullptr);
      std::memcpy(block, m_inline, kInlineBytes);
      m_data = block;
    }
  } else {
    u8* block = static_cast<u8*>(REL_REALLOC(m_data, capBytes));
    CORE_CHECK(block != nullptr);
    m_data = block;
  }
  if (capacity > m_bitsAllocated) m_bitsAllocated = capacity;
}

void BitStream::Write1() {
  AddBits(1);
  u32 off = m_bitsUsed & 7;
  // The first bit of a byte assigns instead of OR-ing, because new memory is not cleared. It also
  // zeroes the lower bits, which the later ORs and Write0 rely on.
  if (off == 0)
    m_data[m_bitsUsed >> 3] = 0x80;
  else
    m_data[m_bitsUsed >> 3] |= static_cast<u8>(0x80 >> off);
  ++m_bitsUsed;
}

void BitStream::Write0() {
  AddBits(1);
  if ((m_bitsUsed & 7) == 0) m_data[m_bitsUsed >> 3] = 0;
  ++m_bitsUsed;
}

void BitStream::WriteBitField(const u8* bytes, u32 count) {
  if (count == 0) return;
  AddBits(count);
  // Stays valid for the whole loop, since each round but the last advances by exactly 8 bits.
  u32 off = m_bitsUsed & 7;
  u32 src = 0;
  while (count > 0) {
    u8 b = bytes[src++];
    u32 take = count >= 8 ? 8 : count;
    if (take < 8) b = static_cast<u8>(b << (8 - take));  // low bits of the last byte, moved to the top
    u32 at = m_bitsUsed >> 3;
    if (off == 0) {
      m_data[at] = b;
    } else {
      m_data[at] |= static_cast<u8>(b >> off);
      // With off 3 and 8 bits, b >> 3 fills the low five bits of this byte and b << 5 puts the
      // other three on top of the next. With 5 bits this byte is just filled and the next stays
      // untouched.
      if (off + take > 8) m_data[at + 1] = static_cast<u8>(b << (8 - off));
    }
    m_bitsUsed += take;
    count -= take;
  }
}

void BitStream::WriteBytes(const void* bytes, u32 n) {
  if (n == 0) return;
  if ((m_bitsUsed & 7) == 0) {
    // AddBits can move the buffer, so the target address is computed only after it.
    AddBits(n * 8);
    std::memcpy(m_data + (m_bitsUsed >> 3), bytes, n);
    m_bitsUsed += n * 8;
  } else {
    WriteBitField(static_cast<const u8*>(bytes), n * 8);
  }
}

void BitStream::WriteU16(u16 v) {
  u8 b[2] = {static_cast<u8>(v), static_cast<u8>(v >> 8)};
  WriteBytes(b, 2);
}

void BitStream::WriteU32(u32 v) {
  u8 b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<u8>(v >> (8 * i));
  WriteBytes(b, 4);
}

void BitStream::WriteU64(u64 v) {
  u8 b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<u8>(v >> (8 * i));
  WriteBytes(b, 8);
}

void BitStream::WriteU24(u32 v) {
  AlignWrite();
  u8 b[3] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16)};
  WriteBytes(b, 3);
}

// Does not align by itself, and neither does ReadAligned32; both work at whatever bit position the
// stream has.
void BitStream::WriteAligned32(const u8* bytes) { WriteBytes(bytes, 4); }

// Consumes the bits from source and copies fewer when it runs short. With both streams aligned, 20
// bits go as 2 whole bytes and 4 single bits; otherwise every bit goes through the loop.
void BitStream::WriteStream(BitStream& source, u32 bits) {
  if (bits > source.UnreadBits()) bits = source.UnreadBits();
  if (bits == 0) return;
  if ((m_bitsUsed & 7) == 0 && (source.m_readOffset & 7) == 0) {
    u32 whole = bits / 8;
    WriteBytes(source.m_data + (source.m_readOffset >> 3), whole);
    source.m_readOffset += whole * 8;
    bits -= whole * 8;
  }
  while (bits-- > 0) {
    u32 at = source.m_readOffset;
    bool bit = (source.m_data[at >> 3] & (0x80 >> (at & 7))) != 0;
    ++source.m_readOffset;
    WriteBool(bit);
  }
}

void BitStream::WriteSystemAddress(const SystemAddress& a) {
  // Any other family is sent as this lone byte without an address, which ReadSystemAddress
  // refuses.
  if (a.family != kAddressFamilyIPv4) {
    WriteU8(6);
    return;
  }
  WriteU8(4);
  u32 inverted = ~a.ip;
  WriteBytes(&inverted, 4);
  WriteBytes(&a.port, 2);
}

void BitStream::PadToBytes(u32 n) {
  if (BytesUsed() >= n) return;
  AlignWrite();
  u32 add = n - (m_bitsUsed >> 3);
  AddBits(add * 8);
  std::memset(m_data + (m_bitsUsed >> 3), 0, add);
  m_bitsUsed += add * 8;
}

bool BitStream::ReadBool(bool* v) {
  if (m_readOffset + 1 > m_bitsUsed) return false;
  *v = (m_data[m_readOffset >> 3] & (0x80 >> (m_readOffset & 7))) != 0;
  ++m_readOffset;
  return true;
}

bool BitStream::ReadBitField(u8* dest, u32 count) {
  // A count of zero is a failure. The range is checked before anything is copied, so a short
  // stream leaves dest and the read position unchanged.
  if (count == 0) return false;
  if (static_cast<u64>(m_readOffset) + count > m_bitsUsed) return false;
  u32 off = m_readOffset & 7;
  u32 d = 0;
  while (count > 0) {
    u32 at = m_readOffset >> 3;
    u8 b = static_cast<u8>(m_data[at] << off);
    // The next byte is touched only when the field reaches into it; otherwise a read ending in the
    // last byte would go past the data.
    if (off > 0 && count > 8 - off) b |= static_cast<u8>(m_data[at + 1] >> (8 - off));
    u32 take = count >= 8 ? 8 : count;
    if (take < 8) b = static_cast<u8>(b >> (8 - take));  // right-aligned partial byte
    dest[d++] = b;
    m_readOffset += take;
    count -= take;
  }
  return true;
}

bool BitStream::ReadRaw(u8* dest, u32 nBytes) {
  // Computed in u64, because 0x20000000 bytes times 8 would wrap to 0 in u32 and pass the check.
  if (static_cast<u64>(m_readOffset) + static_cast<u64>(nBytes) * 8 > m_bitsUsed) return false;
  if ((m_readOffset & 7) == 0) {
    std::memcpy(dest, m_data + (m_readOffset >> 3), nBytes);
    m_readOffset += nBytes * 8;
    return true;
  }
  return ReadBitField(dest, nBytes * 8);
}

bool BitStream::ReadU8(u8* v) { return ReadRaw(v, 1); }

bool BitStream::ReadU16(u16* v) {
  u8 b[2];
  if (!ReadRaw(b, 2)) return false;
  *v = static_cast<u16>(b[0] | (b[1] << 8));
  return true;
}

bool BitStream::ReadU32(u32* v) {
  u8 b[4];
  if (!ReadRaw(b, 4)) return false;
  *v = static_cast<u32>(b[0]) | (static_cast<u32>(b[1]) << 8) | (static_cast<u32>(b[2]) << 16) |
       (static_cast<u32>(b[3]) << 24);
  return true;
}

bool BitStream::ReadU64(u64* v) {
  u8 b[8];
  if (!ReadRaw(b, 8)) return false;
  u64 r = 0;
  for (int i = 7; i >= 0; --i) r = (r << 8) | b[i];
  *v = r;
  return true;
}

bool BitStream::ReadU24(u32* v) {
  AlignRead();
  u8 b[3];
  if (!ReadRaw(b, 3)) return false;
  *v = static_cast<u32>(b[0]) | (static_cast<u32>(b[1]) << 8) | (static_cast<u32>(b[2]) << 16);
  return true;
}

bool BitStream::ReadBytes(void* dest, u32 n) {
  // Aligns before the tests, so the read position can move even when the call returns false.
  // WriteBytes does not align, so the writer has to do so first.
  AlignRead();
  if (n == 0) return false;
  return ReadRaw(static_cast<u8*>(dest), n);
}

bool BitStream::ReadAligned16(u16* v) { return ReadU16(v); }
bool BitStream::ReadAligned32(u8* dest) { return ReadRaw(dest, 4); }

bool BitStream::ReadSystemAddress(SystemAddress* a) {
  u8 kind;
  if (!ReadU8(&kind)) return false;
  if (kind != 4) return false;
  u32 inverted;
  if (!ReadRaw(reinterpret_cast<u8*>(&inverted), 4)) return false;
  // The address is stored before the port is read, so a stream that ends in between returns false
  // with a partly changed.
  a->family = kAddressFamilyIPv4;
  a->ip = ~inverted;
  u16 port;
  if (!ReadRaw(reinterpret_cast<u8*>(&port), 2)) return false;
  a->port = port;
  a->portHost = static_cast<u16>((port >> 8) | (port << 8));
  return true;
}

bool BitStream::IgnoreBits(u32 bits) {
  if (static_cast<u64>(m_readOffset) + bits > m_bitsUsed) return false;
  m_readOffset += bits;
  return true;
}

}  // namespace RelNet
