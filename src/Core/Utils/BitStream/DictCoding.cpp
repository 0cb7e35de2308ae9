/*
 * Turns `Dict` trees into stream data and back by recursion. WriteDictValue sends a kind byte and
 * hands objects and arrays to WriteDict and WriteDictArray, which call it again for what they
 * hold. ReadValueAt mirrors this: it picks a branch by the kind byte and goes through ReadDictAt
 * or ReadArrayAt with a depth one higher, so nesting is bounded. Success is reported through
 * return values and the stream's read flags together, and a caller needs both.
 */
#include "Core/Utils/BitStream/DictCoding.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

namespace {

// Text up to its first zero byte: the wire form cannot carry one.
u32 WireLength(StringView text) {
  // An empty view may hold a null pointer, which memchr must not be given even for length 0.
  if (text.len == 0) return 0;
  const void* zero = std::memchr(text.ptr, 0, text.len);
  return zero ? u32(static_cast<const char*>(zero) - text.ptr) : text.len;
}

void WriteText(BitStream& stream, StringView text) { stream.WriteCString(text.len ? text.ptr : "", WireLength(text)); }

// Capacity an array of count elements is given before reading: 4, then 16, 64, 256, 1024, then whole
// multiples of 1024.
u32 ArrayCapacityFor(u32 count) {
  if (count <= 4) return 4;
  if (count <= 1024) {
    // Steps by four until the count fits: 5 gives 16 and 17 gives 64.
    u32 c = 16;
    while (c < count) c *= 4;
    return c;
  }
  // Rounds up to a whole multiple: 1025 gives 2048.
  return (count + 1023) / 1024 * 1024;
}

// Kept out of line so that the 2 KB key buffer is not on the stack while the value below recurses.
__attribute__((noinline)) bool ReadKey(BitStream& stream, SharedString& key) {
  char buffer[kDictCodingMaxKeyBytes + 1];
  if (!stream.ReadCString(buffer, sizeof(buffer))) return false;
  key = SharedString::FromText(buffer, u32(std::strlen(buffer)));
  return true;
}

bool ReadValueAt(BitStream& stream, DictValue& out, u32 depth);

bool ReadDictAt(BitStream& stream, Dict& dict, u32 depth) {
  dict.Clear();
  const u32 count = stream.ReadUInt32Value();
  // The count is taken from the stream without a limit; the loop ends early at the first key or
  // value that fails to read.
  for (u32 i = 0; i < count; ++i) {
    SharedString key;
    DictValue value;
    // The caller already raised the depth for this body, so its values take it unchanged.
    if (!ReadKey(stream, key) || !ReadValueAt(stream, value, depth)) {
      dict.Clear();
      return false;
    }
    const i32 at = dict.IndexOfKey(key);
    if (at >= 0) {
      dict.ValueAt(u32(at)) = static_cast<DictValue&&>(value);
    } else {
      dict.AppendEntry(static_cast<SharedString&&>(key), static_cast<DictValue&&>(value));
    }
  }
  return true;
}

bool ReadArrayAt(BitStream& stream, DictArray& array, u32 depth) {
  array.Clear();
  const u32 count = stream.ReadUInt32Value();
  if (count == 0) return true;
  if (count > kDictCodingMaxArrayCount) return false;
  // Every element takes at least its kind byte: a count the rest of the stream cannot hold gets no
  // more room than it could fill, so a short forged stream cannot make a large allocation.
  const u32 room = stream.BitsLeftToRead() / 8;
  // A count of 1000 with 80 bits left gives a room of 10 and so a reserve of 16. The count itself
  // is not lowered: the loop still asks for 1000 values and fails when the data runs out.
  const u32 reserve = ArrayCapacityFor(count < room ? count : (room ? room : 1));
  if (array.Capacity() < reserve) array.Reallocate(reserve);
  for (u32 i = 0; i < count; ++i) {
    DictValue value;
    if (!ReadValueAt(stream, value, depth)) return false;
    array.Append(static_cast<DictValue&&>(value));
  }
  return true;
}

bool ReadValueAt(BitStream& stream, DictValue& out, u32 depth) {
  const u8 kind = stream.ReadU8Value();
  // Must come before the switch: a failed read leaves 0, which would pass for DICT_NULL and return
  // true.
  if (!stream.m_lastReadOK) return false;
  switch (kind) {
    case DICT_NULL: return true;
    case DICT_BOOL: {
      const u8 b = stream.ReadU8Value();
      out.SetBool(b != 0);
      return stream.m_lastReadOK;
    }
    case DICT_INT: {
      const u8 first = stream.ReadU8Value();
      if (!stream.m_lastReadOK) {
        out.SetInt(0);
        return false;
      }
      u64 v = first;
      u32 bytes = 0;
      // The leading 1 bits choose the branch, and the bits left in the first byte are the highest
      // of the value, placed just above the low bytes. For 0x81 followed by 0x2C, v starts as 1 <<
      // 8 = 256 and the low byte adds 44, giving 300.
      if (first >= 0x80) {
        if (first < 0xC0) {
          v = u64(first & 0x3F) << 8;
          bytes = 1;
        } else if (first < 0xE0) {
          v = u64(first & 0x1F) << 16;
          bytes = 2;
        } else if (first < 0xF0) {
          v = u64(first & 0x0F) << 24;
          bytes = 3;
        } else if (first < 0xF8) {
          v = u64(first & 0x07) << 32;
          bytes = 4;
        } else if (first < 0xFC) {
          v = u64(first & 0x03) << 40;
          bytes = 5;
        } else if (first < 0xFE) {
          v = u64(first & 0x01) << 48;
          bytes = 6;
        } else if (first == 0xFE) {
          // This prefix has no value bits, and v still holds the prefix byte itself, so it is
          // cleared before the low bytes are merged.
          v = 0;
          bytes = 7;
        } else {
          v = 0;
          bytes = 8;
        }
        u8 low[8] = {};
        const bool ok = stream.ReadBits(low, bytes * 8);
        // The result is carried into both flags by hand, because the return below and the callers
        // judge the read by them.
        stream.m_lastReadOK = ok;
        if (!ok) stream.m_allReadOk = false;
        for (u32 i = 0; i < bytes; ++i) v |= u64(low[i]) << (8 * i);
      }
      out.SetInt(i64(v));
      return stream.m_lastReadOK;
    }
    case DICT_FLOAT: {
      const f32 f = stream.ReadFloat();
      out.SetFloat(f);
      return stream.m_lastReadOK;
    }
    case DICT_STRING: {
      // A string cut by the end of the data keeps what was read; the flags show the failure.
      SharedString s = stream.ReadCStringToString();
      out.SetString(s);
      return stream.m_lastReadOK;
    }
    case DICT_OBJECT: {
      // Containers are accepted at depths 0 to 511; one at 512 is refused before its body is read.
      if (depth >= kDictCodingMaxDepth) {
        CORE_LOG(LOG_ERROR, "ReadDictValue: nesting deeper than %u", kDictCodingMaxDepth);
        return false;
      }
      Dict body;
      const bool ok = ReadDictAt(stream, body, depth + 1);
      // The body is built apart and moved over only when complete, so a failed read never puts a
      // partial object into out.
      if (ok) out.SetDictMove(body);
      body.Clear();
      return ok;
    }
    case DICT_ARRAY: {
      if (depth >= kDictCodingMaxDepth) {
        CORE_LOG(LOG_ERROR, "ReadDictValue: nesting deeper than %u", kDictCodingMaxDepth);
        return false;
      }
      DictArray body;
      const bool ok = ReadArrayAt(stream, body, depth + 1);
      if (ok) out.SetArrayMove(body);
      body.Clear();
      return ok;
    }
    default: CORE_LOG(LOG_ERROR, "Incorrect value type in ReadDictValue"); return false;
  }
}

}  // namespace

// Chooses the shortest form whose free prefix bits and low bytes hold the value. One low byte
// leaves 6 bits in the prefix, 14 in all, hence the bound 0x4000; two leave 5, 21 in all, hence
// 0x200000. The comparison is unsigned, so negative values fall through to the last branch. 300 is
// 0x12C and goes out as 0x81, 0x2C.
void WriteDictInt(BitStream& stream, i64 value) {
  const u64 v = u64(value);
  u8 first;
  u32 bytes;
  if (v < 0x80) {
    first = u8(v);
    bytes = 0;
  } else if (v < 0x4000) {
    first = u8(0x80 | (v >> 8));
    bytes = 1;
  } else if (v < 0x200000) {
    first = u8(0xC0 | (v >> 16));
    bytes = 2;
  } else if (v < 0x10000000) {
    first = u8(0xE0 | (v >> 24));
    bytes = 3;
  } else if (v < 0x800000000ull) {
    first = u8(0xF0 | (v >> 32));
    bytes = 4;
  } else if (v < 0x40000000000ull) {
    first = u8(0xF8 | (v >> 40));
    bytes = 5;
  } else if (v < 0x2000000000000ull) {
    first = u8(0xFC | (v >> 48));
    bytes = 6;
  } else if (v < 0x100000000000000ull) {
    first = 0xFE;
    bytes = 7;
  } else {
    first = 0xFF;
    bytes = 8;
  }
  stream.WriteU8(first);
  if (bytes == 0) return;
  u8 low[8];
  // Lowest byte first whatever the byte order of the machine. All eight are filled, but only the
  // first `bytes` of them are sent.
  for (u32 i = 0; i < 8; ++i) low[i] = u8(v >> (8 * i));
  stream.WriteBits(low, bytes * 8);
}

void WriteDictValue(BitStream& stream, const DictValue& value) {
  const u32 kind = value.Kind();
  CORE_CHECK(kind <= DICT_ARRAY);
  stream.WriteU8(u8(kind));
  switch (kind) {
    case DICT_NULL: break;
    case DICT_BOOL: stream.WriteU8(value.AsBool() ? 1 : 0); break;
    case DICT_INT: WriteDictInt(stream, value.AsInt()); break;
    case DICT_FLOAT: stream.WriteFloat(value.AsFloat()); break;
    case DICT_STRING: WriteText(stream, value.AsStringView()); break;
    case DICT_OBJECT: WriteDict(stream, *value.AsDict()); break;
    case DICT_ARRAY: WriteDictArray(stream, *value.AsArray()); break;
    default: CORE_TRAP(); break;
  }
}

void WriteDict(BitStream& stream, const Dict& dict) {
  // The count goes first because the body has no end mark.
  stream.WriteUInt32(dict.Count());
  for (const DictEntry& e : dict) {
    WriteText(stream, e.key.View());
    WriteDictValue(stream, e.value);
  }
}

void WriteDictArray(BitStream& stream, const DictArray& array) {
  stream.WriteUInt32(array.Count());
  for (const DictValue& v : array) WriteDictValue(stream, v);
}

bool ReadDictValue(BitStream& stream, DictValue& out) { return ReadValueAt(stream, out, 0); }
// Values directly inside the body start at depth 0 too, so the outer container does not count
// toward the nesting bound.
bool ReadDict(BitStream& stream, Dict& dict) { return ReadDictAt(stream, dict, 0); }
bool ReadDictArray(BitStream& stream, DictArray& array) { return ReadArrayAt(stream, array, 0); }
