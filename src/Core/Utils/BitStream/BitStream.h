// The serialisation buffer for everything packed into bits: messages, snapshots, entity state,
// service records and replays.
//
// An append-only bit writer and a forward bit reader over one byte buffer. Bits go most significant
// first within each byte; values of more than one byte go as little-endian bytes. Up to 2048 bits
// live in the inline buffer, larger streams on the global heap. A stream can also be a view over the
// caller's bytes, which the caller keeps alive; the first write that does not fit copies them.
//
// Reads never touch memory past the data: a read that does not fit fails and consumes nothing.
// "Tracked" reads record their outcome in m_lastReadOK and clear m_allReadOk on failure; raw reads
// only return it. A stream belongs to one thread at a time.
#pragma once
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"

class SharedString;
class String;

class BitStream {
 public:
  static constexpr u32 kInlineBytes = 256;
  static constexpr u32 kInlineBits = kInlineBytes * 8;
  // The stream's own storage always has this many bytes past ceil(bitsAllocated / 8), so that
  // reads can load whole words without a bounds test.
  static constexpr u32 kSlackBytes = 16;

  BitStream();
  // A view over n caller bytes, all of them readable. The bytes are only written when the caller
  // moves bitsUsed back and writes again within the view's size.
  BitStream(const void* bytes, u32 n);
  ~BitStream();
  BitStream(const BitStream&) = delete;
  BitStream& operator=(const BitStream&) = delete;

  void Swap(BitStream& other);

  // Room for n more bits after bitsUsed.
  void ReserveBits(u32 n) {
    u64 needed = u64(bitsUsed) + n;
    if (needed > bitsAllocated) Grow(needed);
  }

  u32 BytesUsed() const { return (bitsUsed + 7) >> 3; }
  u32 BitsLeftToRead() const { return ReadLimit() > readOffset ? ReadLimit() - readOffset : 0; }

  // ---- Writes: append at bitsUsed.
  void WriteZero() { WriteBool(false); }
  void WriteOne() { WriteBool(true); }
  void WriteBool(bool b) {
    ReserveBits(1);
    Put(b, 1);
  }
  // The bytes in order; when n is not a multiple of 8 only the low n mod 8 bits of the last byte.
  void WriteBits(const void* src, u32 n);
  // v must be below 2^n, n in 1..32.
  void WriteUIntBits(u32 v, u32 n) {
    CORE_DEBUG_CHECK(n >= 1 && n <= 32 && (n == 32 || v < (1u << n)));
    ReserveBits(n);
    Put(StreamOrder(v, n), n);
  }
  void WriteU8(u8 v) { WriteFixed(v, 8); }
  void WriteU16(u16 v) { WriteFixed(v, 16); }
  void WriteUInt32(u32 v) { WriteFixed(v, 32); }
  void Write64(u64 v) {
    ReserveBits(64);
    PutWide(__builtin_bswap64(v), 64);
  }
  void WriteS8(i8 v) { WriteU8(u8(v)); }
  void WriteS16(i16 v) { WriteU16(u16(v)); }
  void WriteInt32(i32 v) { WriteUInt32(u32(v)); }
  void WriteS64(i64 v) { Write64(u64(v)); }
  void WriteFloat(f32 v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    WriteUInt32(bits);
  }
  // v must be below 2^48.
  void Write48(u64 v) {
    CORE_DEBUG_CHECK(v < (u64(1) << 48));
    ReserveBits(48);
    Put(StreamOrder(u32(v), 32), 32);
    Put(StreamOrder(u32(v >> 32) & 0xFFFF, 16), 16);
  }
  void WriteVec3(const Vec3& v) {
    u32 x, y, z;
    std::memcpy(&x, &v.x, 4);
    std::memcpy(&y, &v.y, 4);
    std::memcpy(&z, &v.z, 4);
    ReserveBits(96);
    PutWide((u128(__builtin_bswap32(x)) << 64) | (u128(__builtin_bswap32(y)) << 32) | __builtin_bswap32(z), 96);
  }
  void WriteVarUInt32(u32 v) {
    // Prefix and payload go out as one piece.
    if (v < 256) {
      ReserveBits(9);
      Put(StreamOrder(v, 8), 9);
    } else if (v < 65536) {
      ReserveBits(18);
      Put((u64(2) << 16) | StreamOrder(v, 16), 18);
    } else {
      ReserveBits(34);
      Put((u64(3) << 32) | StreamOrder(v, 32), 34);
    }
  }
  void WriteCompactIndex(i32 i) {
    u32 w = u32(i) + 1;
    if (w < 65536) {
      ReserveBits(17);
      Put(StreamOrder(w, 16), 17);
    } else {
      ReserveBits(33);
      Put((u64(1) << 32) | StreamOrder(w, 32), 33);
    }
  }
  // The length bytes, then a zero byte; the text holds no zero byte.
  void WriteCString(const char* text, u32 length);
  // The source's unread bits; the source's readOffset stays.
  void AppendUnread(const BitStream& source);
  // count bits of source starting at bit `from` (within its bitsUsed), exactly as they lie there.
  void AppendRange(const BitStream& source, u32 from, u32 count);

  // Packed forms: position, rotation and scale in 192 bits.
  void WriteTransform(const Vec3& position, const Quat& rotation, const Vec3& scale);
  void WriteTransform(const Transform& t) { WriteTransform(t.position, t.rotation, t.scale); }

  // ---- Raw reads: they return the outcome and leave both flags alone.
  // The next bit; false when none is left.
  bool ReadBit();
  // n = 0 fails. The first ceil(n/8) bytes of dst get the bits, the last partial byte right-aligned.
  bool ReadBits(void* dst, u32 n);
  bool ReadU8(u8& out) { return ReadFixed(out, 8); }
  bool ReadU16(u16& out) { return ReadFixed(out, 16); }
  bool ReadUInt32(u32& out) { return ReadFixed(out, 32); }
  bool Read64(u64& out);

  // ---- Tracked reads: the value, or the failure value (0, false, 0.0).
  bool ReadBool();
  u8 ReadU8Value() { return u8(TrackedFixed(8)); }
  u16 ReadU16Value() { return u16(TrackedFixed(16)); }
  u32 ReadUInt32Value() { return TrackedFixed(32); }
  u64 Read64Value() {
    u64 v = 0;
    Track(Read64(v));
    return v;
  }
  i8 ReadS8Value() { return i8(ReadU8Value()); }
  i16 ReadS16Value() { return i16(ReadU16Value()); }
  i32 ReadInt32Value() { return i32(ReadUInt32Value()); }
  i64 ReadS64Value() { return i64(Read64Value()); }
  f32 ReadFloat() {
    u32 bits = TrackedFixed(32);
    f32 f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // n in 1..32, as WriteUIntBits wrote it.
  u32 ReadBitsValue(u32 n);
  u64 Read48();
  Vec3 ReadVec3() {
    f32 x = ReadFloat();
    f32 y = ReadFloat();
    f32 z = ReadFloat();
    return Vec3(x, y, z, 0.0f);
  }
  u32 ReadVarUInt32();
  i32 ReadCompactIndex();
  // maxLen >= 1. dst is always zero-terminated and keeps at most maxLen - 1 characters; the rest of
  // an over-long string is consumed and dropped.
  bool ReadCString(char* dst, u32 maxLen);
  // Bytes before the next zero byte (or before the end of the data); consumes nothing.
  u32 ReadCStringPeekLength();
  // The next zero-terminated string, whole, interned as a shared string / a name id of the global
  // name table. When the data ends before the zero byte the text read so far is taken and both flags
  // are cleared.
  SharedString ReadCStringToString();
  u32 ReadName();
  // out is cleared and gets the string through its zero byte; at most kMaxReadStringBytes + 1 bytes
  // are kept (a warning is logged and the rest dropped). False, with both flags cleared and what was
  // read kept, when the data ends first.
  static constexpr u32 kMaxReadStringBytes = 0x1000000;
  bool ReadString(String& out);

  // Packed forms (tracked reads, then unpacked).
  Vec3 ReadNormalizedVec();
  Vec3 ReadShortVec3ex();
  // False when a part failed to read or is not valid (a non-finite position, a rotation that is not
  // of unit length, a scale out of range); out is then left as it was.
  bool ReadTransform(Transform& out);

  // Logs the stream's fields and bytes at INFO.
  void DbgLog(u32 indent) const;

  // Fields are public: users read bitsUsed, readOffset and data directly, and rewind by setting them.
  u32 bitsUsed;
  u32 bitsAllocated;
  u32 readOffset;
  bool m_lastReadOK;
  bool m_allReadOk;
  bool ownsData;
  u8 inlineBuffer[kInlineBytes + kSlackBytes];
  u8* data;

 private:
  using u128 = unsigned __int128;
  // Value bits in the order they travel, right-aligned: the little-endian bytes of v, then the
  // top n mod 8 bits.
  static u64 StreamOrder(u32 v, u32 n) {
    u32 m = n >> 3, r = n & 7;
    u64 full = m ? u64(v) & ((u64(1) << (8 * m)) - 1) : 0;
    u64 rev = m ? __builtin_bswap64(full) >> (64 - 8 * m) : 0;
    return (rev << r) | (u64(v) >> (8 * m));
  }
  static u32 FromStreamOrder(u64 b, u32 n) {
    u32 m = n >> 3, r = n & 7;
    u64 top = b & ((u64(1) << r) - 1);
    u64 full = b >> r;
    u64 low = m ? __builtin_bswap64(full) >> (64 - 8 * m) : 0;
    return u32(low | (top << (8 * m)));
  }
  static u64 LoadBE64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  // Stored through an unaligned 64-bit type rather than bytes: the compiler then knows the buffer
  // store leaves the stream's own fields alone and keeps them in registers across writes. Byte reads
  // of the buffer still see the store.
  typedef u64 UnalignedU64 __attribute__((aligned(1)));
  static void StoreBE64(u8* p, u64 v) { *reinterpret_cast<UnalignedU64*>(p) = __builtin_bswap64(v); }
  typedef u32 UnalignedU32 __attribute__((aligned(1)));
  typedef u16 UnalignedU16 __attribute__((aligned(1)));
  static void StoreBE32(u8* p, u32 v) { *reinterpret_cast<UnalignedU32*>(p) = __builtin_bswap32(v); }
  static void StoreBE16(u8* p, u16 v) { *reinterpret_cast<UnalignedU16*>(p) = __builtin_bswap16(v); }
  u32 ReadLimit() const { return bitsUsed < bitsAllocated ? bitsUsed : bitsAllocated; }
  bool CanRead(u32 n) const { return u64(readOffset) + n <= ReadLimit(); }
  void Track(bool ok) {
    m_lastReadOK = ok;
    if (!ok) m_allReadOk = false;
  }

  // Appends the low n (1..57) bits of b, most significant first, without reserving. A partly
  // written first byte is ORed into, every later byte the write reaches is stored whole, and the
  // bytes past the write keep what they hold: a caller may move bitsUsed back to patch a field.
  // Only the bytes the write reaches are stored, so nothing past them is read either (a wide load
  // over the last store would stall its forwarding).
  void Put(u64 b, u32 n) {
    b &= (u64(1) << n) - 1;
    u32 s = bitsUsed & 7;
    u8* p = data + (bitsUsed >> 3);
    if (s == 0) {
      StoreTop(p, b << (64 - n), (n + 7) >> 3);  // a byte count known where n is
    } else {
      StoreTop(p, (u64(*p) << 56) | (b << (64 - s - n)), (s + n + 7) >> 3);
    }
    bitsUsed += n;
  }
  // Put for 58..121 bits.
  void PutWide(u128 b, u32 n) {
    b &= (u128(1) << n) - 1;
    u32 s = bitsUsed & 7;
    u8* p = data + (bitsUsed >> 3);
    u128 w = (s ? u128(*p) << 120 : 0) | (b << (128 - s - n));
    u32 k = (s + n + 7) >> 3;  // 8..16: two 8-byte stores that overlap as needed
    StoreBE64(p, u64(w >> 64));
    StoreBE64(p + k - 8, u64(w >> (128 - 8 * k)));
    bitsUsed += n;
  }
  // The k (1..8) top bytes of w at p, in order, and nothing else.
  static void StoreTop(u8* p, u64 w, u32 k) {
    if (k >= 4) {
      StoreBE32(p, u32(w >> 32));
      StoreBE32(p + k - 4, u32(w >> (64 - 8 * k)));
    } else if (k >= 2) {
      StoreBE16(p, u16(w >> 48));
      StoreBE16(p + k - 2, u16(w >> (64 - 8 * k)));
    } else {
      *p = u8(w >> 56);
    }
  }
  // The n (1..57) bits at bit pos, right-aligned; the caller has checked they lie within the data.
  u64 BitsAt(u32 pos, u32 n) const {
    u32 byte = pos >> 3, s = pos & 7;
    if (ownsData || u64(byte) + 8 <= (u64(bitsAllocated) + 7) / 8) return (LoadBE64(data + byte) << s) >> (64 - n);
    return BitsAtSlow(pos, n);
  }
  u64 BitsAtSlow(u32 pos, u32 n) const;
  u64 Take(u32 n) {
    u64 b = BitsAt(readOffset, n);
    readOffset += n;
    return b;
  }

  void WriteFixed(u32 v, u32 n) {
    ReserveBits(n);
    Put(StreamOrder(v, n), n);
  }
  template <class T>
  bool ReadFixed(T& out, u32 n) {
    if (!CanRead(n)) return false;
    out = T(FromStreamOrder(Take(n), n));
    return true;
  }
  u32 TrackedFixed(u32 n) {
    if (!CanRead(n)) {
      Track(false);
      return 0;
    }
    Track(true);
    return FromStreamOrder(Take(n), n);
  }

  void Grow(u64 needed);
  void FreeStorage();
};
