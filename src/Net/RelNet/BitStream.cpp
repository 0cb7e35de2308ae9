#include "Net/RelNet/BitStream.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Net/RelNet/RelAlloc.h"

namespace RelNet {

BitStream::BitStream() : data_(inline_) {}

BitStream::BitStream(u32 initialBytes) : data_(inline_) {
  if (initialBytes > kInlineBytes) {
    data_ = static_cast<u8*>(REL_ALLOC(initialBytes));
    CORE_CHECK(data_ != nullptr);
    bitsAllocated_ = initialBytes * 8;
  }
}

BitStream::BitStream(const u8* data, u32 lengthBytes, bool copy) : data_(inline_) {
  bitsUsed_ = lengthBytes * 8;
  if (copy) {
    if (lengthBytes > kInlineBytes) {
      data_ = static_cast<u8*>(REL_ALLOC(lengthBytes));
      CORE_CHECK(data_ != nullptr);
      bitsAllocated_ = lengthBytes * 8;
    }
    if (lengthBytes) std::memcpy(data_, data, lengthBytes);
  } else {
    data_ = const_cast<u8*>(data);
    bitsAllocated_ = lengthBytes * 8;
    ownsData_ = false;
  }
}

BitStream::~BitStream() {
  if (ownsData_ && data_ != inline_) REL_FREE(data_);
}

void BitStream::AddBits(u32 n) {
  u32 needed = bitsUsed_ + n;
  if (needed == 0) return;
  if (bitsAllocated_ != 0 && (needed - 1) / 8 <= (bitsAllocated_ - 1) / 8 && ownsData_) return;
  if (!ownsData_) {
    // The caller's bytes are never written: take a copy first, even when it has room.
    u32 bytes = (bitsAllocated_ + 7) / 8;
    u8* old = data_;
    if (bytes <= kInlineBytes) {
      data_ = inline_;
    } else {
      data_ = static_cast<u8*>(REL_ALLOC(bytes));
      CORE_CHECK(data_ != nullptr);
    }
    if (bytes) std::memcpy(data_, old, bytes);
    ownsData_ = true;
    if (data_ == inline_) bitsAllocated_ = kInlineBytes * 8 > bitsAllocated_ ? kInlineBytes * 8 : bitsAllocated_;
    if ((needed - 1) / 8 <= (bitsAllocated_ - 1) / 8) return;
  }
  u32 capacity = needed <= 1048576 ? needed * 2 : needed + 1048576;
  u32 capBytes = (capacity + 7) / 8;
  if (data_ == inline_) {
    if (capBytes > kInlineBytes) {
      u8* block = static_cast<u8*>(REL_ALLOC(capBytes));
      CORE_CHECK(block != nullptr);
      std::memcpy(block, inline_, kInlineBytes);
      data_ = block;
    }
  } else {
    u8* block = static_cast<u8*>(REL_REALLOC(data_, capBytes));
    CORE_CHECK(block != nullptr);
    data_ = block;
  }
  if (capacity > bitsAllocated_) bitsAllocated_ = capacity;
}

void BitStream::Write1() {
  AddBits(1);
  u32 off = bitsUsed_ & 7;
  if (off == 0)
    data_[bitsUsed_ >> 3] = 0x80;
  else
    data_[bitsUsed_ >> 3] |= static_cast<u8>(0x80 >> off);
  ++bitsUsed_;
}

void BitStream::Write0() {
  AddBits(1);
  if ((bitsUsed_ & 7) == 0) data_[bitsUsed_ >> 3] = 0;
  ++bitsUsed_;
}

void BitStream::WriteBitField(const u8* bytes, u32 count) {
  if (count == 0) return;
  AddBits(count);
  u32 off = bitsUsed_ & 7;
  u32 src = 0;
  while (count > 0) {
    u8 b = bytes[src++];
    u32 take = count >= 8 ? 8 : count;
    if (take < 8) b = static_cast<u8>(b << (8 - take));  // low bits of the last byte, moved to the top
    u32 at = bitsUsed_ >> 3;
    if (off == 0) {
      data_[at] = b;
    } else {
      data_[at] |= static_cast<u8>(b >> off);
      if (off + take > 8) data_[at + 1] = static_cast<u8>(b << (8 - off));
    }
    bitsUsed_ += take;
    count -= take;
  }
}

void BitStream::WriteBytes(const void* bytes, u32 n) {
  if (n == 0) return;
  if ((bitsUsed_ & 7) == 0) {
    AddBits(n * 8);
    std::memcpy(data_ + (bitsUsed_ >> 3), bytes, n);
    bitsUsed_ += n * 8;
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

void BitStream::WriteAligned32(const u8* bytes) { WriteBytes(bytes, 4); }

void BitStream::WriteStream(BitStream& source, u32 bits) {
  if (bits > source.UnreadBits()) bits = source.UnreadBits();
  if (bits == 0) return;
  if ((bitsUsed_ & 7) == 0 && (source.readOffset_ & 7) == 0) {
    u32 whole = bits / 8;
    WriteBytes(source.data_ + (source.readOffset_ >> 3), whole);
    source.readOffset_ += whole * 8;
    bits -= whole * 8;
  }
  while (bits-- > 0) {
    u32 at = source.readOffset_;
    bool bit = (source.data_[at >> 3] & (0x80 >> (at & 7))) != 0;
    ++source.readOffset_;
    WriteBool(bit);
  }
}

void BitStream::WriteSystemAddress(const SystemAddress& a) {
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
  u32 add = n - (bitsUsed_ >> 3);
  AddBits(add * 8);
  std::memset(data_ + (bitsUsed_ >> 3), 0, add);
  bitsUsed_ += add * 8;
}

bool BitStream::ReadBool(bool* v) {
  if (readOffset_ + 1 > bitsUsed_) return false;
  *v = (data_[readOffset_ >> 3] & (0x80 >> (readOffset_ & 7))) != 0;
  ++readOffset_;
  return true;
}

bool BitStream::ReadBitField(u8* dest, u32 count) {
  if (count == 0) return false;
  if (static_cast<u64>(readOffset_) + count > bitsUsed_) return false;
  u32 off = readOffset_ & 7;
  u32 d = 0;
  while (count > 0) {
    u32 at = readOffset_ >> 3;
    u8 b = static_cast<u8>(data_[at] << off);
    if (off > 0 && count > 8 - off) b |= static_cast<u8>(data_[at + 1] >> (8 - off));
    u32 take = count >= 8 ? 8 : count;
    if (take < 8) b = static_cast<u8>(b >> (8 - take));  // right-aligned partial byte
    dest[d++] = b;
    readOffset_ += take;
    count -= take;
  }
  return true;
}

bool BitStream::ReadRaw(u8* dest, u32 nBytes) {
  if (static_cast<u64>(readOffset_) + static_cast<u64>(nBytes) * 8 > bitsUsed_) return false;
  if ((readOffset_ & 7) == 0) {
    std::memcpy(dest, data_ + (readOffset_ >> 3), nBytes);
    readOffset_ += nBytes * 8;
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
  a->family = kAddressFamilyIPv4;
  a->ip = ~inverted;
  u16 port;
  if (!ReadRaw(reinterpret_cast<u8*>(&port), 2)) return false;
  a->port = port;
  a->portHost = static_cast<u16>((port >> 8) | (port << 8));
  return true;
}

bool BitStream::IgnoreBits(u32 bits) {
  if (static_cast<u64>(readOffset_) + bits > bitsUsed_) return false;
  readOffset_ += bits;
  return true;
}

}  // namespace RelNet
