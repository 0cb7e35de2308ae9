/*
 * Writes and reads values at arbitrary bit positions in a byte buffer, the highest bit of each
 * byte coming first. Writes append at bitsUsed after reserving room, reads move readOffset, and
 * the bulk paths copy whole bytes when the position is byte-aligned and shift bits otherwise. The
 * storage is the inline buffer, an owned heap block or bytes borrowed from the caller; Grow turns
 * one into another, so a pointer into data may not survive a write. ReadBit, ReadBits and Read64
 * answer a short stream with false, while readers such as ReadBool, Read48 and ReadCString also
 * pass the outcome to Track.
 */
#include "Core/Utils/BitStream/BitStream.h"

#include <algorithm>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"

namespace {
constexpr u64 kMaxGrowthBits = 1048576;
constexpr u64 kMaxBits = 0xFFFFFFFFu;

// Own heap blocks: the bytes asked for plus the word slack, padded to a multiple of 16.
size_t OwnBlockSize(u64 bytes) { return size_t((bytes + BitStream::kSlackBytes + 15) & ~u64(15)); }
u64 BytesFor(u64 bits) { return (bits + 7) >> 3; }
}  // namespace

BitStream::BitStream()
    : bitsUsed(0),
      bitsAllocated(kInlineBits),
      readOffset(0),
      m_lastReadOK(true),
      m_allReadOk(true),
      ownsData(true),
      inlineBuffer{},
      data(inlineBuffer) {}

// Borrows the caller's bytes, which must outlive that use. Used and allocated bits start equal,
// leaving no room to append until Grow has copied the bytes into storage of its own.
BitStream::BitStream(const void* bytes, u32 n)
    : bitsUsed(0),
      bitsAllocated(0),
      readOffset(0),
      m_lastReadOK(true),
      m_allReadOk(true),
      ownsData(false),
      inlineBuffer{},
      data(const_cast<u8*>(static_cast<const u8*>(bytes))) {
  CORE_CHECK(u64(n) * 8 <= kMaxBits);
  if (!data) {
    CORE_CHECK(n == 0);
    data = inlineBuffer;
  }
  bitsUsed = bitsAllocated = n * 8;
}

BitStream::~BitStream() { FreeStorage(); }

void BitStream::FreeStorage() {
  // After the heap's teardown the block goes with the process.
  if (ownsData && data != inlineBuffer && GlobalHeap::IsAlive()) GlobalHeap::Free(data);
}

void BitStream::Swap(BitStream& other) {
  if (&other == this) return;
  const bool mineInline = data == inlineBuffer, theirsInline = other.data == other.inlineBuffer;
  if (mineInline || theirsInline) {
    // Only the bytes in use move: nothing past them is read, and the bits past the last one in its
    // byte are zero as every write leaves them.
    const u64 n = std::max(mineInline ? BytesFor(bitsUsed) : 0, theirsInline ? BytesFor(other.bitsUsed) : 0);
    u8 tmp[sizeof inlineBuffer];
    std::memcpy(tmp, inlineBuffer, n);
    std::memcpy(inlineBuffer, other.inlineBuffer, n);
    std::memcpy(other.inlineBuffer, tmp, n);
  }
  std::swap(bitsUsed, other.bitsUsed);
  std::swap(bitsAllocated, other.bitsAllocated);
  std::swap(readOffset, other.readOffset);
  std::swap(m_lastReadOK, other.m_lastReadOK);
  std::swap(m_allReadOk, other.m_allReadOk);
  std::swap(ownsData, other.ownsData);
  std::swap(data, other.data);
  // A swapped pointer to an inline buffer still aims into the other object and must be turned back
  // to its own.
  if (data == other.inlineBuffer) data = inlineBuffer;
  if (other.data == inlineBuffer) other.data = other.inlineBuffer;
}

// needed is the total size in bits, not the increase.
void BitStream::Grow(u64 needed) {
  CORE_CHECK(needed <= kMaxBits);
  if (needed == 0) return;
  // The request ends inside bytes already held, so nothing moves: 12 allocated bits occupy 2
  // bytes, which also hold 15.
  if (BytesFor(needed) <= BytesFor(bitsAllocated)) {
    bitsAllocated = u32(needed);
    return;
  }
  // Borrowed bytes are copied before they can be extended. A small copy goes to the inline buffer,
  // which may already satisfy the request; a larger one goes to a heap block that is resized
  // further down.
  if (!ownsData) {
    CORE_DEBUG_CHECK(bitsUsed <= bitsAllocated);
    u64 bytes = BytesFor(bitsAllocated);
    if (bytes <= kInlineBytes) {
      std::memcpy(inlineBuffer, data, size_t(bytes));
      data = inlineBuffer;
      bitsAllocated = kInlineBits;
    } else {
      u8* block = static_cast<u8*>(GlobalHeap::Alloc(OwnBlockSize(bytes)));
      std::memcpy(block, data, size_t(bytes));
      data = block;
    }
    ownsData = true;
  }
  if (data == inlineBuffer && needed <= kInlineBits) {
    bitsAllocated = std::max(bitsAllocated, kInlineBits);
    return;
  }
  // Doubling, but never more than 128 KiB beyond the request.
  u64 newBits = std::min(std::max(u64(bitsAllocated) * 2, needed), needed + kMaxGrowthBits);
  // With 4000000 bits allocated and 4000100 needed, the growth limit gives 5048676 instead of
  // 8000000. This second cap keeps the result within 32 bits, and not below needed, which was
  // checked on entry.
  newBits = std::min(newBits, kMaxBits);
  u64 bytes = BytesFor(newBits);
  if (data == inlineBuffer) {
    u8* block = static_cast<u8*>(GlobalHeap::Alloc(OwnBlockSize(bytes)));
    std::memcpy(block, inlineBuffer, size_t(BytesFor(bitsAllocated)));
    data = block;
  } else {
    data = static_cast<u8*>(GlobalHeap::Realloc(data, OwnBlockSize(bytes)));
  }
  bitsAllocated = std::max(bitsAllocated, u32(newBits));
}

u64 BitStream::BitsAtSlow(u32 pos, u32 n) const {
  u64 b = 0;
  // Takes up to the end of each byte in turn: 5 bits at position 6 of the bytes 03 A0 are the low
  // 2 bits of the first (3) and the top 3 of the second (5), giving 3 * 8 + 5 = 29.
  while (n) {
    u32 byte = pos >> 3, s = pos & 7;
    u32 k = std::min(8 - s, n);
    b = (b << k) | ((data[byte] >> (8 - s - k)) & ((1u << k) - 1));
    pos += k;
    n -= k;
  }
  return b;
}

// A last partial byte is taken from its low bits: n = 11 writes one whole byte, then the low 3
// bits of the next. ReadBits puts them back in the same place.
void BitStream::WriteBits(const void* src, u32 n) {
  if (n == 0) return;
  ReserveBits(n);
  const u8* p = static_cast<const u8*>(src);
  u32 full = n >> 3, r = n & 7;
  if ((bitsUsed & 7) == 0) {
    std::memcpy(data + (bitsUsed >> 3), p, full);
    bitsUsed += full * 8;
    p += full;
  } else {
    // Loading big-endian puts the first source byte in the highest bits, so the unaligned stream
    // keeps the same byte order as the straight copy.
    for (; full >= 8; full -= 8, p += 8) PutWide(LoadBE64(p), 64);
    if (full) {
      u64 b = 0;
      for (u32 i = 0; i < full; ++i) b = (b << 8) | p[i];
      Put(b, full * 8);
      p += full;
    }
  }
  if (r) Put(*p & ((1u << r) - 1), r);
}

void BitStream::WriteCString(const char* text, u32 length) {
  CORE_CHECK(u64(length) + 1 <= kMaxBits / 8);
  CORE_DEBUG_CHECK(length == 0 || std::memchr(text, 0, length) == nullptr);
  ReserveBits((length + 1) * 8);
  WriteBits(text, length * 8);
  WriteU8(0);
}

void BitStream::AppendRange(const BitStream& source, u32 from, u32 count) {
  u32 limit = source.ReadLimit();
  if (from >= limit) return;
  // Fixed before anything is written, so a stream appended to itself copies only what it held at
  // the start. from = 10, count = 100 and a limit of 50 give 40 bits.
  count = std::min(count, limit - from);
  if (count == 0) return;
  ReserveBits(count);  // may move source.data when source is this stream
  if ((from & 7) == 0 && (bitsUsed & 7) == 0) {
    u32 bytes = count >> 3;
    std::memcpy(data + (bitsUsed >> 3), source.data + (from >> 3), bytes);
    bitsUsed += bytes * 8;
    from += bytes * 8;
    count -= bytes * 8;
  }
  while (count) {
    u32 k = std::min(count, 32u);
    Put(source.BitsAt(from, k), k);
    from += k;
    count -= k;
  }
}

void BitStream::AppendUnread(const BitStream& source) {
  AppendRange(source, source.readOffset, source.BitsLeftToRead());
}

bool BitStream::ReadBit() {
  if (!CanRead(1)) return false;
  return Take(1) != 0;
}

bool BitStream::ReadBits(void* dst, u32 n) {
  // The whole length is checked first, so a short stream copies nothing into dst; a length of 0
  // also gives false.
  if (n == 0 || !CanRead(n)) return false;
  u8* d = static_cast<u8*>(dst);
  u32 full = n >> 3, r = n & 7;
  if ((readOffset & 7) == 0) {
    std::memcpy(d, data + (readOffset >> 3), full);
    readOffset += full * 8;
    d += full;
  } else {
    for (; full >= 4; full -= 4, d += 4) {
      u32 b = u32(Take(32));
      d[0] = u8(b >> 24);
      d[1] = u8(b >> 16);
      d[2] = u8(b >> 8);
      d[3] = u8(b);
    }
    for (; full; --full) *d++ = u8(Take(8));
  }
  if (r) *d = u8(Take(r));
  return true;
}

bool BitStream::Read64(u64& out) {
  if (!CanRead(64)) return false;
  u64 lo = FromStreamOrder(Take(32), 32);
  u64 hi = FromStreamOrder(Take(32), 32);
  out = lo | (hi << 32);
  return true;
}

bool BitStream::ReadBool() {
  bool ok = CanRead(1);
  Track(ok);
  return ok && Take(1) != 0;
}

u32 BitStream::ReadBitsValue(u32 n) {
  CORE_DEBUG_CHECK(n >= 1 && n <= 32);
  if (n < 1 || n > 32) {
    Track(false);
    return 0;
  }
  return TrackedFixed(n);
}

u64 BitStream::Read48() {
  if (!CanRead(48)) {
    Track(false);
    return 0;
  }
  Track(true);
  u64 lo = FromStreamOrder(Take(32), 32);
  u64 hi = FromStreamOrder(Take(16), 16);
  return lo | (hi << 32);
}

// Prefix bits choose the width: 0 leads to ReadU8Value, 10 to ReadU16Value and 11 to
// ReadUInt32Value.
u32 BitStream::ReadVarUInt32() {
  // A stream that ends inside the prefix reads as a shorter prefix whose payload then fails.
  if (!ReadBit()) return ReadU8Value();
  if (!ReadBit()) return ReadU16Value();
  return ReadUInt32Value();
}

i32 BitStream::ReadCompactIndex() {
  u32 w = ReadBit() ? ReadUInt32Value() : ReadU16Value();
  // Values are stored one higher, so a stored 0 comes back as -1.
  return i32(w - 1);
}

// maxLen counts the terminator. A longer text is cut but still consumed through its zero and
// reported as success: "hello" with maxLen 4 yields "hel". Without a zero, all remaining whole
// bytes are consumed and the result is false.
bool BitStream::ReadCString(char* dst, u32 maxLen) {
  CORE_DEBUG_CHECK(maxLen >= 1);
  if (maxLen == 0) {
    Track(false);
    return false;
  }
  u32 avail = BitsLeftToRead() >> 3;
  if ((readOffset & 7) == 0) {
    const u8* p = data + (readOffset >> 3);
    const void* zero = std::memchr(p, 0, avail);
    u32 len = zero ? u32(static_cast<const u8*>(zero) - p) : avail;
    u32 kept = std::min(len, maxLen - 1);
    std::memcpy(dst, p, kept);
    dst[kept] = 0;
    if (!zero) {
      readOffset += avail * 8;
      Track(false);
      return false;
    }
    readOffset += (len + 1) * 8;
    Track(true);
    return true;
  }
  u32 i = 0;
  for (;; --avail) {
    if (avail == 0) {
      if (i < maxLen) dst[i] = 0;
      Track(false);
      return false;
    }
    u8 c = u8(Take(8));
    if (c == 0) {
      if (i < maxLen) dst[i] = 0;
      Track(true);
      return true;
    }
    if (i < maxLen - 1) {
      dst[i++] = char(c);
    } else if (i == maxLen - 1) {
      dst[i++] = 0;  // full: keep maxLen - 1 characters, drop the rest through its zero byte
    }
  }
}

// Leaves readOffset alone, so the string can be read afterwards; without a zero the length is that
// of all remaining whole bytes.
u32 BitStream::ReadCStringPeekLength() {
  u32 avail = BitsLeftToRead() >> 3;
  u32 len = 0;
  bool found = false;
  if ((readOffset & 7) == 0) {
    const u8* p = data + (readOffset >> 3);
    const void* zero = std::memchr(p, 0, avail);
    found = zero != nullptr;
    len = found ? u32(static_cast<const u8*>(zero) - p) : avail;
  } else {
    for (u32 pos = readOffset; len < avail; ++len, pos += 8) {
      if (BitsAt(pos, 8) == 0) {
        found = true;
        break;
      }
    }
  }
  m_lastReadOK = true;
  if (!found) m_allReadOk = false;
  return len;
}

namespace {

// The next string of the stream read whole into a temporary buffer: on the stack when short, on the
// heap otherwise (the only bound is the data).
class WholeCString {
 public:
  // The buffer is sized from the peeked length plus the terminator, so ReadCString has room for
  // the whole text; up to 255 characters stay on the stack.
  explicit WholeCString(BitStream& s) : m_length(s.ReadCStringPeekLength()) {
    m_text = m_length < sizeof(m_local) ? m_local : static_cast<char*>(GlobalHeap::Alloc(size_t(m_length) + 1));
    s.ReadCString(m_text, m_length + 1);
  }
  ~WholeCString() {
    if (m_text != m_local) GlobalHeap::Free(m_text);
  }
  WholeCString(const WholeCString&) = delete;
  WholeCString& operator=(const WholeCString&) = delete;
  const char* Text() const { return m_text; }
  u32 Length() const { return m_length; }

 private:
  u32 m_length;
  char* m_text;
  char m_local[256];
};

// Capacity grows to twice the capacity plus 2 until the text fits.
void AppendGrowing(String& out, const void* p, u32 n) {
  if (n == 0) return;
  const u64 needed = u64(out.Length()) + n;
  u64 capacity = out.Capacity();
  // A capacity of 10 and a need of 50 step through 22 and 46 to 94. The 64-bit arithmetic keeps
  // the doubling from wrapping.
  if (needed > capacity) {
    while (capacity < needed) capacity = capacity * 2 + 2;
    out.Reserve(u32(std::min<u64>(capacity, 0xFFFFFFF0u)));
  }
  out.Append(static_cast<const char*>(p), n);
}

void WarnLongString() {
  CORE_LOG(LOG_WARNING, "BitStream::ReadString(). string size are greater then %d bytes",
           int(BitStream::kMaxReadStringBytes));
}

}  // namespace

SharedString BitStream::ReadCStringToString() {
  WholeCString text(*this);
  return SharedString::FromText(text.Text(), text.Length());
}

u32 BitStream::ReadName() {
  WholeCString text(*this);
  return NameTable::Intern(StringView(text.Text(), text.Length()));
}

bool BitStream::ReadString(String& out) {
  out.Clear();
  // One byte more than the limit is kept; the rest of a longer string is consumed but dropped.
  constexpr u32 kKeep = kMaxReadStringBytes + 1;
  u32 avail = BitsLeftToRead() >> 3;
  if ((readOffset & 7) == 0) {
    const u8* p = data + (readOffset >> 3);
    const void* zero = std::memchr(p, 0, avail);
    const u32 len = zero ? u32(static_cast<const u8*>(zero) - p) : avail;
    AppendGrowing(out, p, std::min(len, kKeep));
    if (len >= kKeep) WarnLongString();
    readOffset += (zero ? len + 1 : len) * 8;
    Track(zero != nullptr);
    return zero != nullptr;
  }
  // Unaligned: bytes gathered in a small run, then appended.
  char run[256];
  u32 used = 0;
  bool dropping = false;
  for (;; --avail) {
    if (avail == 0) {
      AppendGrowing(out, run, used);
      Track(false);
      return false;
    }
    const char c = char(Take(8));
    if (c == 0) {
      AppendGrowing(out, run, used);
      Track(true);
      return true;
    }
    // Still reads on to the terminator so that the next read starts after this string.
    if (dropping) continue;
    run[used++] = c;
    if (used == sizeof(run) || out.Length() + used >= kKeep) {
      AppendGrowing(out, run, used);
      used = 0;
      if (out.Length() >= kKeep) {
        WarnLongString();
        dropping = true;
      }
    }
  }
}

void BitStream::DbgLog(u32 indent) const {
  char prefix[258];
  u32 depth = std::min(indent, 256u);
  std::memset(prefix, '\t', depth);
  prefix[depth] = 0;
  CORE_LOG(
      LOG_INFO,
      "%sBitStream::DbgLog(). address 0x%8p. bitsUsed %d, readOffset %d, data 0x%8p, m_lastReadOK %d, m_allReadOk %d",
      prefix, static_cast<const void*>(this), int(bitsUsed), int(readOffset), static_cast<const void*>(data),
      m_lastReadOK ? 1 : 0, m_allReadOk ? 1 : 0);
  if (depth < 256) prefix[depth++] = '\t';
  prefix[depth] = 0;

  char line[258 + 32 * 3 + 1];
  std::memcpy(line, prefix, depth);
  u32 len = depth, inLine = 0;
  u32 bytes = BytesUsed();
  for (u32 i = 0; i < bytes; ++i) {
    // Size 4 covers two digits, the space and a terminator that the next byte's text overwrites,
    // hence len grows by 3.
    std::snprintf(line + len, 4, "%02x ", data[i]);
    len += 3;
    if (++inLine == 32) {
      line[len] = 0;
      CORE_LOG(LOG_INFO, "%s", line);
      len = depth;
      inLine = 0;
    }
  }
  // Logs the unfinished row; when the byte count is a multiple of 32, this row holds only the
  // tabs.
  line[len] = 0;
  CORE_LOG(LOG_INFO, "%s", line);
}
