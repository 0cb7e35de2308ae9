#include "Core/Utils/BitStream/BitStreamDelta.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Core/Utils/BitStream/ScriptTableCoding.h"
#include "Core/Utils/BitStream/ValuePacking.h"

namespace {
const f32 kInv127 = std::bit_cast<f32>(0x3C010204u);
const f32 kInv255 = std::bit_cast<f32>(0x3B808081u);
const f32 kInv65535 = std::bit_cast<f32>(0x37800080u);
constexpr u32 kBaselineTextMax = 2048;

// Each field kind: its plain form, its equality, and what a changed field sends.
template <class V, bool Sticky = false>
struct IntKind {
  using T = V;
  static constexpr bool kSticky = Sticky;
  static bool Equal(T a, T b) { return a == b; }
};

struct KindU8 : IntKind<u8> {
  void Plain(BitStream& s, T v) const { s.WriteU8(v); }
  T ReadPlain(BitStream& s) const { return s.ReadU8Value(); }
  void Payload(BitStream& s, T v, T old) const { s.WriteU8(u8(v - old)); }
  T ReadPayload(BitStream& s, T old) const { return u8(old + s.ReadU8Value()); }
};
struct KindU8Sticky : KindU8 {
  static constexpr bool kSticky = true;
};
struct KindU16 : IntKind<u16> {
  void Plain(BitStream& s, T v) const { s.WriteU16(v); }
  T ReadPlain(BitStream& s) const { return s.ReadU16Value(); }
  void Payload(BitStream& s, T v, T old) const { s.WriteU16(u16(v - old)); }
  T ReadPayload(BitStream& s, T old) const { return u16(old + s.ReadU16Value()); }
};
struct KindU32 : IntKind<u32> {
  void Plain(BitStream& s, T v) const { s.WriteUInt32(v); }
  T ReadPlain(BitStream& s) const { return s.ReadUInt32Value(); }
  void Payload(BitStream& s, T v, T old) const { s.WriteUInt32(v - old); }
  T ReadPayload(BitStream& s, T old) const { return old + s.ReadUInt32Value(); }
};
struct KindU64 : IntKind<u64> {
  void Plain(BitStream& s, T v) const { s.Write64(v); }
  T ReadPlain(BitStream& s) const { return s.Read64Value(); }
  void Payload(BitStream& s, T v, T old) const { s.Write64(v - old); }
  T ReadPayload(BitStream& s, T old) const { return old + s.Read64Value(); }
};
struct Kind48 : IntKind<u64> {
  void Plain(BitStream& s, T v) const { s.Write48(v); }
  T ReadPlain(BitStream& s) const { return s.Read48(); }
  void Payload(BitStream& s, T v, T) const { s.Write48(v); }
  T ReadPayload(BitStream& s, T) const { return s.Read48(); }
};
struct KindVar : IntKind<u32> {
  void Plain(BitStream& s, T v) const { s.WriteVarUInt32(v); }
  T ReadPlain(BitStream& s) const { return s.ReadVarUInt32(); }
  void Payload(BitStream& s, T v, T) const { s.WriteVarUInt32(v); }
  T ReadPayload(BitStream& s, T) const { return s.ReadVarUInt32(); }
};
struct KindBits : IntKind<u32> {
  u32 n;
  void Plain(BitStream& s, T v) const { s.WriteUIntBits(v, n); }
  T ReadPlain(BitStream& s) const { return s.ReadBitsValue(n); }
  void Payload(BitStream& s, T v, T) const { s.WriteUIntBits(v, n); }
  T ReadPayload(BitStream& s, T) const { return s.ReadBitsValue(n); }
};
// Floats move as their bit patterns so that a copy never alters a value (NaN payloads, -0.0).
struct KindFloat {
  using T = u32;
  static constexpr bool kSticky = false;
  // +0.0 equals -0.0 and a NaN equals any NaN, but a NaN on one side only is a change: a NaN
  // baseline that equalled everything would keep every later value from the receiver.
  static bool Equal(T a, T b) {
    f32 fa = std::bit_cast<f32>(a), fb = std::bit_cast<f32>(b);
    bool na = std::isnan(fa), nb = std::isnan(fb);
    return na || nb ? na && nb : fa == fb;
  }
  void Plain(BitStream& s, T v) const { s.WriteUInt32(v); }
  T ReadPlain(BitStream& s) const { return s.ReadUInt32Value(); }
  void Payload(BitStream& s, T v, T) const { s.WriteUInt32(v); }
  T ReadPayload(BitStream& s, T) const { return s.ReadUInt32Value(); }
};

// The n (1..57) bits of s at bit pos, right-aligned; the caller has checked they lie within the data.
// A whole word is loaded only where the storage has one: the stream's own storage keeps slack bytes
// past its end, a view over the caller's bytes does not.
inline u64 BitsOf(const BitStream& s, u32 pos, u32 n) {
  const u32 byte = pos >> 3, shift = pos & 7;
  u64 w = 0;
  if (s.ownsData || u64(byte) + 8 <= (u64(s.bitsAllocated) + 7) / 8) {
    std::memcpy(&w, s.data + byte, 8);
    w = __builtin_bswap64(w);
  } else {
    const u32 need = (shift + n + 7) >> 3;
    for (u32 i = 0; i < need; ++i) w |= u64(s.data[byte + i]) << (56 - 8 * i);
  }
  return (w << shift) >> (64 - n);
}

// The k (0..8) bytes at p as one big-endian number, read with loads of whole words that overlap
// rather than through a copy on the stack, and no byte past p + k.
inline u64 LoadBE(const u8* p, u32 k) {
  if (k >= 4) {
    u32 hi, lo;
    std::memcpy(&hi, p, 4);
    std::memcpy(&lo, p + k - 4, 4);
    const u32 low = 8 * (k - 4);
    return (u64(__builtin_bswap32(hi)) << low) | (u64(__builtin_bswap32(lo)) & ((u64(1) << low) - 1));
  }
  if (k >= 2) {
    u16 hi, lo;
    std::memcpy(&hi, p, 2);
    std::memcpy(&lo, p + k - 2, 2);
    const u32 low = 8 * (k - 2);
    return (u64(__builtin_bswap16(hi)) << low) | (u64(__builtin_bswap16(lo)) & ((u64(1) << low) - 1));
  }
  return k ? p[0] : 0;
}

// The k (0..7) bytes at p as one big-endian number of k bytes, then `extra` zero bytes after them.
inline u64 BytesBE(const char* p, u32 k, u32 extra) { return LoadBE(reinterpret_cast<const u8*>(p), k) << (8 * extra); }

// Whether the unread bits of s begin with the length bytes of text and a zero byte; when they do they
// are consumed. Compared where they lie, seven bytes a step: an unchanged text is the common case
// and needs neither its baseline's length nor a copy of it.
bool TakeSameCString(BitStream& s, const char* text, u32 length) {
  if ((u64(length) + 1) * 8 > s.BitsLeftToRead()) return false;
  u32 pos = s.readOffset, i = 0;
  for (; length - i >= 7; i += 7, pos += 56)
    if (BitsOf(s, pos, 56) != BytesBE(text + i, 7, 0)) return false;
  const u32 rest = length - i;
  if (BitsOf(s, pos, 8 * (rest + 1)) != BytesBE(text + i, rest, 1)) return false;
  s.readOffset = pos + 8 * (rest + 1);
  s.m_lastReadOK = true;
  return true;
}

// Whether the n bits of s from bit pos are the first n bits of the stream bytes p.
bool SameBitsAs(const BitStream& s, u32 pos, const u8* p, u32 n) {
  for (; n >= 56; n -= 56, pos += 56, p += 7)
    if (BitsOf(s, pos, 56) != BytesBE(reinterpret_cast<const char*>(p), 7, 0)) return false;
  if (n == 0) return true;
  const u32 k = (n + 7) >> 3;
  return BitsOf(s, pos, n) == BytesBE(reinterpret_cast<const char*>(p), k, 0) >> (8 * k - n);
}

// A tracked read of n bytes into dst (unchanged on failure).
bool TrackedReadBytes(BitStream& s, void* dst, u32 n) {
  bool ok = s.ReadBits(dst, n * 8);
  s.m_lastReadOK = ok;
  if (!ok) s.m_allReadOk = false;
  return ok;
}
}  // namespace

void BitStreamDelta::OnReadFailed() {
  CORE_LOG(LOG_FATAL, "BitStreamDelta::OnReadFailed()");
  failed = true;
}

void BitStreamDelta::OnWriteFailed() {
  CORE_LOG(LOG_FATAL, "BitStreamDelta::OnWriteFailed()");
  failed = true;
}

namespace {
template <class K>
void WriteWith(BitStreamDelta& d, const K& k, typename K::T v) {
  CORE_CHECK(d.outStream);
  if (!d.UsesBaseline()) {
    if (d.copyStream) k.Plain(*d.copyStream, v);
    k.Plain(*d.outStream, v);
    d.changed = true;
    if (K::kSticky) d.noBaseline = true;
    return;
  }
  typename K::T old = k.ReadPlain(*d.baselineStream);
  if (!d.baselineStream->m_lastReadOK) {
    if (d.copyStream) k.Plain(*d.copyStream, v);
    d.OnWriteFailed();
    return;
  }
  if (K::Equal(v, old)) {
    // The reader keeps the old value, so the copy does too: values that only compare equal (-0.0
    // against 0.0, two NaNs of different bits) must not split the two baselines.
    if (d.copyStream) k.Plain(*d.copyStream, old);
    d.outStream->WriteZero();
    return;
  }
  if (d.copyStream) k.Plain(*d.copyStream, v);
  d.outStream->WriteOne();
  k.Payload(*d.outStream, v, old);
  d.changed = true;
  if (K::kSticky) d.noBaseline = true;
}

template <class K>
typename K::T ReadWith(BitStreamDelta& d, const K& k) {
  using T = typename K::T;
  if (!d.UsesBaseline()) {
    if (!d.inStream) {
      d.OnReadFailed();
      return T{};
    }
    T v = k.ReadPlain(*d.inStream);
    if (!d.inStream->m_lastReadOK) {
      d.OnReadFailed();
      return v;
    }
    d.changed = true;
    if (K::kSticky) d.noBaseline = true;
    if (d.copyStream) k.Plain(*d.copyStream, v);
    return v;
  }
  T old = k.ReadPlain(*d.baselineStream);
  if (!d.baselineStream->m_lastReadOK) {
    d.OnReadFailed();
    return old;
  }
  T v = old;
  // A changed bit past the end of the record reads as 0: the field keeps its baseline.
  if (d.inStream && d.inStream->ReadBit()) {
    v = k.ReadPayload(*d.inStream, old);
    if (!d.inStream->m_lastReadOK) {
      d.OnReadFailed();
      return v;
    }
    d.changed = true;
    if (K::kSticky) d.noBaseline = true;
  }
  if (d.copyStream) k.Plain(*d.copyStream, v);
  return v;
}
}  // namespace

void BitStreamDelta::WriteBits(u32 v, u32 n) {
  CORE_DEBUG_CHECK(n >= 1 && n <= 32 && (n == 32 || v < (1u << n)));
  KindBits k;
  k.n = n;
  WriteWith(*this, k, v);
}
void BitStreamDelta::WriteU8(u8 v) { WriteWith(*this, KindU8{}, v); }
void BitStreamDelta::WriteU8Sticky(u8 v) { WriteWith(*this, KindU8Sticky{}, v); }
void BitStreamDelta::WriteU16(u16 v) { WriteWith(*this, KindU16{}, v); }
void BitStreamDelta::WriteUInt32(u32 v) { WriteWith(*this, KindU32{}, v); }
void BitStreamDelta::WriteDelta64(u64 v) { WriteWith(*this, KindU64{}, v); }
void BitStreamDelta::Write48(u64 v) {
  CORE_DEBUG_CHECK(v < (u64(1) << 48));
  WriteWith(*this, Kind48{}, v);
}
void BitStreamDelta::WriteVarUInt32(u32 v) { WriteWith(*this, KindVar{}, v); }
void BitStreamDelta::WriteFloat(f32 v) { WriteWith(*this, KindFloat{}, std::bit_cast<u32>(v)); }
void BitStreamDelta::WriteVec3(const Vec3& v) {
  WriteFloat(v.x);
  WriteFloat(v.y);
  WriteFloat(v.z);
}

void BitStreamDelta::WriteUnitFloatU8(f32 x) {
  CORE_DEBUG_CHECK(x >= -1.0f && x <= 1.0f);
  f32 q = (x + 1.0f) / 2.0f * 254.0f + 0.5f;
  WriteU8(q > 0.0f ? (q < 254.0f ? u8(q) : u8(254)) : u8(0));
}

void BitStreamDelta::WriteBool(bool v) {
  CORE_CHECK(outStream);
  if (!UsesBaseline()) {
    if (copyStream) copyStream->WriteBool(v);
    outStream->WriteBool(v);
    changed = true;
    return;
  }
  bool old = baselineStream->ReadBool();
  if (copyStream) copyStream->WriteBool(v);
  if (!baselineStream->m_lastReadOK) {
    OnWriteFailed();
    return;
  }
  outStream->WriteBool(v);
  if (v != old) changed = true;
}

void BitStreamDelta::WriteBytes(const void* p, u32 length) {
  CORE_CHECK(outStream);
  CORE_DEBUG_CHECK(length >= 1);
  CORE_CHECK(u64(length) * 8 <= 0xFFFFFFFFu);
  if (copyStream) copyStream->WriteBits(p, length * 8);
  if (!UsesBaseline()) {
    outStream->WriteBits(p, length * 8);
    changed = true;
    return;
  }
  BitStream& base = *baselineStream;
  if (base.BitsLeftToRead() < u64(length) * 8) {
    base.m_lastReadOK = base.m_allReadOk = false;
    OnWriteFailed();
    return;
  }
  base.m_lastReadOK = true;
  const u8* src = static_cast<const u8*>(p);
  bool equal = true;
  u8 chunk[256];
  for (u32 done = 0; done < length;) {
    u32 n = std::min(length - done, u32(sizeof chunk));
    base.ReadBits(chunk, n * 8);  // fits: checked above
    if (equal && std::memcmp(chunk, src + done, n) != 0) equal = false;
    done += n;
  }
  if (equal) {
    outStream->WriteZero();
    return;
  }
  outStream->WriteOne();
  outStream->WriteBits(p, length * 8);
  changed = true;
}

void BitStreamDelta::WriteCString(const char* text, u32 length) {
  CORE_CHECK(outStream);
  if (copyStream) copyStream->WriteCString(text, length);
  if (!UsesBaseline()) {
    outStream->WriteCString(text, length);
    changed = true;
    return;
  }
  BitStream& base = *baselineStream;
  // Texts of the buffer's size and more always count as changed (below), so they skip the quick test.
  if (length < kBaselineTextMax && TakeSameCString(base, text, length)) {
    outStream->WriteZero();
    return;
  }
  // The true length decides, not the length of the cut copy: a baseline longer than the buffer
  // must not compare equal to its own first 2047 bytes.
  u32 baseLength = base.ReadCStringPeekLength();
  char old[kBaselineTextMax];
  if (!base.ReadCString(old, kBaselineTextMax)) {
    OnWriteFailed();
    return;
  }
  if (baseLength == length && length < kBaselineTextMax && std::memcmp(old, text, length) == 0) {
    outStream->WriteZero();
    return;
  }
  outStream->WriteOne();
  outStream->WriteCString(text, length);
  changed = true;
}

bool BitStreamDelta::TakeUnchangedRecord(const u8* plain, u32 bits) {
  CORE_CHECK(outStream);
  if (!UsesBaseline() || !copyStream || bits == 0) return false;
  BitStream& base = *baselineStream;
  if (bits > base.BitsLeftToRead() || !SameBitsAs(base, base.readOffset, plain, bits)) return false;
  base.readOffset += bits;
  base.m_lastReadOK = true;
  const u32 r = bits & 7;
  copyStream->WriteBits(plain, bits - r);
  if (r) copyStream->WriteUIntBits(u32(plain[bits >> 3]) >> (8 - r), r);
  return true;
}

u32 BitStreamDelta::ReadBits(u32 n) {
  CORE_DEBUG_CHECK(n >= 1 && n <= 32);
  KindBits k;
  k.n = n;
  return ReadWith(*this, k);
}
u8 BitStreamDelta::ReadU8() { return ReadWith(*this, KindU8{}); }
u8 BitStreamDelta::ReadU8Sticky() { return ReadWith(*this, KindU8Sticky{}); }
u16 BitStreamDelta::ReadU16() { return ReadWith(*this, KindU16{}); }
u32 BitStreamDelta::ReadUInt32() { return ReadWith(*this, KindU32{}); }
u64 BitStreamDelta::Read64() { return ReadWith(*this, KindU64{}); }
u64 BitStreamDelta::Read48() { return ReadWith(*this, Kind48{}); }
u32 BitStreamDelta::ReadVarUInt32() { return ReadWith(*this, KindVar{}); }
f32 BitStreamDelta::ReadFloat() { return std::bit_cast<f32>(ReadWith(*this, KindFloat{})); }
Vec3 BitStreamDelta::ReadVec3() {
  f32 x = ReadFloat();
  f32 y = ReadFloat();
  f32 z = ReadFloat();
  return Vec3(x, y, z, 0.0f);
}

bool BitStreamDelta::ReadBool() {
  if (!UsesBaseline()) {
    if (!inStream) {
      OnReadFailed();
      return false;
    }
    bool v = inStream->ReadBool();
    if (!inStream->m_lastReadOK) {
      OnReadFailed();
      return v;
    }
    changed = true;
    if (copyStream) copyStream->WriteBool(v);
    return v;
  }
  bool old = baselineStream->ReadBool();
  if (!baselineStream->m_lastReadOK) {
    OnReadFailed();
    return old;
  }
  bool v = old;
  if (inStream) {
    v = inStream->ReadBool();
    if (!inStream->m_lastReadOK) {
      OnReadFailed();
      return v;
    }
    if (v != old) changed = true;
  }
  if (copyStream) copyStream->WriteBool(v);
  return v;
}

bool BitStreamDelta::ReadBytes(void* p, u32 length) {
  CORE_DEBUG_CHECK(length >= 1);
  CORE_CHECK(u64(length) * 8 <= 0xFFFFFFFFu);
  if (!UsesBaseline()) {
    if (!inStream || !TrackedReadBytes(*inStream, p, length)) {
      OnReadFailed();
      return false;
    }
    changed = true;
  } else {
    if (!TrackedReadBytes(*baselineStream, p, length)) {
      OnReadFailed();
      return false;
    }
    if (inStream && inStream->ReadBit()) {
      if (!TrackedReadBytes(*inStream, p, length)) {
        OnReadFailed();
        return false;
      }
      changed = true;
    }
  }
  if (copyStream) copyStream->WriteBits(p, length * 8);
  return true;
}

namespace {
// One table read with an outcome of its own (the table reader reports only through the flags).
bool TrackedReadTable(BitStream& s, ScriptTable& out) {
  const bool before = s.m_allReadOk;
  s.m_allReadOk = true;
  ReadScriptTable(s, out);
  const bool ok = s.m_allReadOk;
  s.m_allReadOk = before && ok;
  s.m_lastReadOK = ok;
  return ok;
}

// The keys a difference removes travel as values, and the table form sends numbers as 32-bit floats:
// an integer key past 2^24 would arrive as a neighbouring key. Finds, in the difference at `table`
// and its nested differences, a number under "_remove" that the float cannot carry exactly.
bool FindRemovalKeyThatCannotTravel(lua_State* L, int table, u32 depth, double& key) {
  if (depth > kMaxScriptTableDepth || !lua_checkstack(L, 4)) return false;
  lua_getfield(L, table, "_remove");
  if (lua_type(L, -1) == LUA_TTABLE) {
    const int removed = lua_gettop(L);
    for (lua_pushnil(L); lua_next(L, removed); lua_pop(L, 1)) {
      if (lua_type(L, -1) != LUA_TNUMBER) continue;
      const double d = lua_tonumber(L, -1);
      if (static_cast<double>(static_cast<f32>(d)) == d) continue;
      key = d;
      lua_pop(L, 3);
      return true;
    }
  }
  lua_pop(L, 1);
  for (lua_pushnil(L); lua_next(L, table); lua_pop(L, 1)) {
    if (lua_type(L, -1) != LUA_TTABLE) continue;
    if (FindRemovalKeyThatCannotTravel(L, lua_gettop(L), depth + 1, key)) {
      lua_pop(L, 2);
      return true;
    }
  }
  return false;
}

bool RemovalKeysTravel(const ScriptTable& diff) {
  lua_State* L = diff.State();
  diff.Push();
  double key = 0;
  const bool bad = FindRemovalKeyThatCannotTravel(L, lua_gettop(L), 0, key);
  lua_pop(L, 1);
  if (bad)
    CORE_LOG(LOG_ERROR,
             "BitStreamDelta: a script table difference removes the key %.17g, which the table form cannot carry "
             "(numbers travel as 32-bit floats); the difference is refused and the table sent as unchanged",
             key);
  return !bad;
}
}  // namespace

void BitStreamDelta::WriteScriptTable(const ScriptTable& table) {
  CORE_CHECK(outStream);
  lua_State* L = ScriptSystem::GetState();
  CORE_CHECK(L != nullptr);
  const ScriptTable given = table.IsTable() ? table : ScriptTable::CreateTable(L);
  // The table as the receiver will hold it: the plain form, read back.
  BitStream plain;
  ScriptTable now;
  if (!::WriteScriptTable(plain, given) || !TrackedReadTable(plain, now)) {
    if (UsesBaseline()) {
      ScriptTable old;
      TrackedReadTable(*baselineStream, old);  // keeps the later fields in step
    }
    OnWriteFailed();
    return;
  }
  if (!UsesBaseline()) {
    if (copyStream) ::WriteScriptTable(*copyStream, now);
    outStream->AppendRange(plain, 0, plain.bitsUsed);
    changed = true;
    return;
  }
  ScriptTable old;
  if (!TrackedReadTable(*baselineStream, old)) {
    if (copyStream) ::WriteScriptTable(*copyStream, now);
    OnWriteFailed();
    return;
  }
  ScriptTable diff;
  // A difference the script cannot give (logged by GetTableDiff) or the form cannot carry goes as no
  // change: the reader keeps the old table, and so does the copy.
  if (!ScriptTable::GetTableDiff(diff, old, now) || diff.IsEmpty() || !RemovalKeysTravel(diff)) {
    if (copyStream) ::WriteScriptTable(*copyStream, old);
    outStream->WriteZero();
    return;
  }
  if (copyStream) ::WriteScriptTable(*copyStream, now);
  outStream->WriteOne();
  if (!::WriteScriptTable(*outStream, diff)) {
    OnWriteFailed();
    return;
  }
  changed = true;
}

bool BitStreamDelta::ReadScriptTable(ScriptTable& out) {
  // out keeps what was read, or the baseline's table.
  auto fail = [&](const ScriptTable* keep) {
    if (keep) out = *keep;
    OnReadFailed();
    return false;
  };
  if (!UsesBaseline()) {
    if (!inStream || !TrackedReadTable(*inStream, out)) return fail(nullptr);
    changed = true;
  } else {
    ScriptTable old;
    if (!TrackedReadTable(*baselineStream, old)) return fail(&old);
    if (!inStream || !inStream->ReadBit()) {
      out = old;
    } else {
      ScriptTable diff;
      if (!TrackedReadTable(*inStream, diff)) return fail(&old);
      changed = true;
      // On failure the writer's copy holds the new table, which this side's copy cannot follow.
      if (!ScriptTable::ApplyTableDiff(out, old, diff)) return fail(&old);
    }
  }
  // The copy takes the table in its own plain form (not the baseline's bits as they lie), as the
  // writer's copy does.
  if (copyStream && !::WriteScriptTable(*copyStream, out)) return fail(nullptr);
  return true;
}

void BitStreamDelta::CopyRange(const BitStream& from, u32 start) {
  if (copyStream) copyStream->AppendRange(from, start, from.readOffset - start);
}

bool BitStreamDelta::ReadCString(char* dst, u32 maxLen) {
  // The copy takes the string as it lies in the stream it came from, whole, even when dst keeps
  // only its first maxLen - 1 bytes: the writer's copy holds the whole text too.
  if (!UsesBaseline()) {
    if (!inStream) {
      OnReadFailed();
      if (maxLen) dst[0] = 0;
      return false;
    }
    u32 start = inStream->readOffset;
    if (!inStream->ReadCString(dst, maxLen)) {
      OnReadFailed();
      return false;
    }
    changed = true;
    CopyRange(*inStream, start);
    return true;
  }
  u32 start = baselineStream->readOffset;
  if (!baselineStream->ReadCString(dst, maxLen)) {
    OnReadFailed();
    return false;
  }
  if (inStream && inStream->ReadBit()) {
    u32 inStart = inStream->readOffset;
    if (!inStream->ReadCString(dst, maxLen)) {
      OnReadFailed();
      return false;
    }
    changed = true;
    CopyRange(*inStream, inStart);
    return true;
  }
  CopyRange(*baselineStream, start);
  return true;
}

bool BitStreamDelta::ReadString(String& out) {
  // With a baseline the text is the baseline's or, after a 1 bit, the new one; the buffer is sized for
  // the longer of the two so that neither is cut.
  u32 length = 0;
  if (!UsesBaseline()) {
    if (inStream) length = inStream->ReadCStringPeekLength();
  } else {
    length = baselineStream->ReadCStringPeekLength();
    if (inStream) {
      const u32 at = inStream->readOffset;
      if (inStream->ReadBit()) length = std::max(length, inStream->ReadCStringPeekLength());
      inStream->readOffset = at;
    }
  }
  out.Resize(length, ' ');
  const bool ok = ReadCString(out.Data(), length + 1);
  // A failed read stops early; the length follows the text actually read.
  out.SetLength(u32(std::strlen(out.c_str())));
  return ok;
}

f32 BitStreamDelta::ReadUnitFloatU8() {
  u8 q = ReadU8();
  return q == 127 ? 0.0f : f32(q) * kInv127 - 1.0f;
}
f32 BitStreamDelta::ReadScaledU8(f32 max) {
  CORE_DEBUG_CHECK(max >= 0.0f);
  return f32(ReadU8()) * kInv255 * max;
}
f32 BitStreamDelta::ReadRangeU8(f32 min, f32 max) {
  CORE_DEBUG_CHECK(max - min >= 0.0f);
  return f32(ReadU8()) * kInv255 * (max - min) + min;
}
f32 BitStreamDelta::ReadScaledU16(f32 max) {
  CORE_DEBUG_CHECK(max >= 0.0f);
  return f32(ReadU16()) * kInv65535 * max;
}
f32 BitStreamDelta::ReadRangeU16(f32 min, f32 max) {
  CORE_DEBUG_CHECK(max - min >= 0.0f);
  return f32(ReadU16()) * kInv65535 * (max - min) + min;
}
Vec3 BitStreamDelta::ReadNormalizedVec() { return ShortVec3::Unpack(Read64()); }
Vec3 BitStreamDelta::ReadShortVec3ex() { return ShortVec3ex::Unpack(Read48()); }
Quat BitStreamDelta::ReadQuaternion32() { return UnpackQuaternion32(ReadUInt32()); }
Vec3 BitStreamDelta::ReadDirectionSpherical() { return UnpackDirectionSpherical(ReadUInt32()); }
