/*
 * Moves message bodies between plain structs, a bit stream and a Dict by walking tables of field
 * rows, and finds and creates messages from tables of message rows. A message's Write or Read
 * calls SOWriteFields or SOReadFields, which run each row's coder in table order; the Dict pair
 * does the same with the row's key. The stream carries no keys, so both ends need the same rows in
 * the same order. Read failures are not returned but kept in the stream's flags, which decide
 * whether a body that was read can be used.
 */
#include "GameShared/ServerObject/SOMessageTable.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/DictCoding.h"

namespace {

// Sets both flags by hand, because the callers refuse a value without a failing stream read that
// would set them. SOReadListCount tests the first flag, the id list reader the second.
void MarkFailed(BitStream& s) {
  s.m_lastReadOK = false;
  s.m_allReadOk = false;
}

// Texts stop at their first zero byte on the wire, so the reader gets back exactly what was written.
void WriteText(BitStream& s, const char* text, u32 length) {
  const void* zero = length ? std::memchr(text, 0, length) : nullptr;
  // For the five bytes a, b, 0, c, d the difference is 2, so only "ab" is written.
  if (zero) length = u32(static_cast<const char*>(zero) - text);
  s.WriteCString(text, length);
}

// Null tells a missing key apart from a stored value, which a getter with a default argument
// cannot do.
const DictValue* FindValue(const Dict& d, const char* key) { return d.Find(SharedStringKey(key)); }

// An id on the wire: its 16-bit type and the mask byte of an all-zero number.
constexpr u32 kObjIdMinBits = 16 + 8;

// Gives lower bounds, not typical sizes. SOReadListCount divides the unread bits by them, so a
// bound above the true minimum would make it refuse valid lists. The switch has no default, which
// lets a compiler warn when a new kind lacks its case.
u32 MinBitsOf(SOFieldKind kind, const SOFieldTable* record) {
  switch (kind) {
    case SOFieldKind::I32:
    case SOFieldKind::ERROR_CODE:
    case SOFieldKind::F32: return 32;
    case SOFieldKind::I64: return 64;
    case SOFieldKind::U16: return 16;
    case SOFieldKind::OBJ_ID: return kObjIdMinBits;
    case SOFieldKind::ADDRESS: return 8 + kObjIdMinBits;  // an empty peer name, then the id
    case SOFieldKind::U8:
    case SOFieldKind::TEXT:
    case SOFieldKind::SHARED_TEXT:
    case SOFieldKind::VALUE:
    case SOFieldKind::ENUM_TEXT:
    case SOFieldKind::ITEM_TEXT: return 8;  // the flags byte of an item reference
    case SOFieldKind::BOOL: return 1;
    case SOFieldKind::DICT: return 32;
    case SOFieldKind::LIST_I64:
    case SOFieldKind::LIST_U8:
    case SOFieldKind::LIST_SHARED_TEXT:
    case SOFieldKind::LIST_U16:
    case SOFieldKind::LIST_OBJ_ID:
    case SOFieldKind::RECORD_LIST: return 9;
    case SOFieldKind::PRINCIPAL: return 5 * 8;  // a user principal: two bytes and three empty texts
    case SOFieldKind::RECORD:
    // The nested table has already summed its own rows, so a record inside a record adds its whole
    // minimum here.
    case SOFieldKind::FLAT_RECORD: return record ? record->minBits : 0;
    case SOFieldKind::COMPACT:
    case SOFieldKind::CAPPED_LIST: return 9;
    case SOFieldKind::ID_TEXT: return 64;
    case SOFieldKind::FIXED_ARRAY: return 0;  // the wrapper gives its own
  }
  return 0;
}

// A fixed-size read that leaves the field as it was, and flags the stream, when the bits are not there.
bool Enough(BitStream& s, u32 bits) {
  // Nothing is consumed on failure. With 20 bits left a 32-bit field is refused, yet an 8-bit
  // field after it is still read, so a failed body can mix old and new values.
  if (s.BitsLeftToRead() >= bits) return true;
  MarkFailed(s);
  return false;
}

}  // namespace

// Adds up the rows' minimums; a row's own minBits function wins over the bound of its kind. An i64
// and a SharedString give 64 + 8 = 72, so 200 unread bits admit at most 2 such records in a list.
u32 SOMinBits(const SOFieldRow* rows, u32 count) {
  u32 bits = 0;
  // record() builds the nested table first, for record lists too. A record must therefore not
  // contain itself, even through a list, or its Fields() would re-enter its own static
  // initialisation.
  for (u32 i = 0; i < count; ++i)
    bits += rows[i].minBits ? rows[i].minBits() : MinBitsOf(rows[i].kind, rows[i].record ? rows[i].record() : nullptr);
  return bits;
}

// The rows cast the untyped pointer back to the body type they were made for, so table and body
// must belong together. Reordering rows changes the wire format.
void SOWriteFields(const SOFieldTable& table, const void* body, BitStream& stream) {
  for (u32 i = 0; i < table.count; ++i) table.rows[i].write(body, stream);
}

// Goes on after a field fails; there is no early exit, so the caller learns of a short stream from
// its flags only.
void SOReadFields(const SOFieldTable& table, void* body, BitStream& stream) {
  for (u32 i = 0; i < table.count; ++i) table.rows[i].read(body, stream);
}

void SOWriteFieldsToDict(const SOFieldTable& table, const void* body, Dict& dict) {
  for (u32 i = 0; i < table.count; ++i) table.rows[i].toDict(body, dict, table.rows[i].key);
}

// The number and text coders below assign a default when the key is missing, so a reused body does
// not keep its former values there. Wire reads of fixed-size fields differ: they keep the old
// value on failure.
void SOReadFieldsFromDict(const SOFieldTable& table, void* body, const Dict& dict) {
  for (u32 i = 0; i < table.count; ++i) table.rows[i].fromDict(body, dict, table.rows[i].key);
}

// Counterpart of SOReadListCount; the two must use the same count form.
void SOWriteListCount(BitStream& s, u32 count) { s.WriteVarUInt32(count); }

void SOReleasePoolIfUnused(ObjectPool& pool, const char* messageName) {
  // Live messages lie inside the pool's blocks, so freeing these would leave their holders with
  // dangling pointers. One live message is enough to keep the whole pool.
  if (pool.LiveCount() != 0) {
    CORE_LOG(LOG_WARNING, "SOMessageSet::ReleasePools: %llu %s still alive, pool kept",
             static_cast<unsigned long long>(pool.LiveCount()), messageName);
    return;
  }
  pool.ReleaseAll(false);
}

// Returns 0 on any failure, so the callers' Reserve and loops do nothing and the list stays empty.
u32 SOReadListCount(BitStream& s, u32 minElementBits) {
  const u32 n = s.ReadVarUInt32();
  if (!s.m_lastReadOK) return 0;
  // Dividing avoids the overflow of n * minElementBits: 0x20000000 elements of 8 bits would wrap
  // to 0 in 32 bits and pass. With 100 bits left and 24-bit elements, 4 are accepted and 5
  // refused. A minimum of 0 skips the test, and with it a division by zero.
  if (minElementBits && n > s.BitsLeftToRead() / minElementBits) {
    CORE_LOG(LOG_WARNING, "SOReadListCount: count %u exceeds the %u bits left", n, s.BitsLeftToRead());
    MarkFailed(s);
    return 0;
  }
  return n;
}

// 32-bit integers.
void SOCodec<i32>::Write(const i32& v, BitStream& s) { s.WriteInt32(v); }
void SOCodec<i32>::Read(i32& v, BitStream& s) {
  if (Enough(s, 32)) v = s.ReadInt32Value();
}
void SOCodec<i32>::ToDict(const i32& v, Dict& d, const char* key) { d.SetInt(SharedStringKey(key), v); }
void SOCodec<i32>::FromDict(i32& v, const Dict& d, const char* key) { v = d.GetInt(SharedStringKey(key), 0); }

// 64-bit integers.
void SOCodec<i64>::Write(const i64& v, BitStream& s) { s.WriteS64(v); }
void SOCodec<i64>::Read(i64& v, BitStream& s) {
  if (Enough(s, 64)) v = s.ReadS64Value();
}
void SOCodec<i64>::ToDict(const i64& v, Dict& d, const char* key) { d.SetInt64(SharedStringKey(key), v); }
void SOCodec<i64>::FromDict(i64& v, const Dict& d, const char* key) {
  const DictValue* e = FindValue(d, key);
  v = e ? e->ToInt64() : 0;
}

// 8-bit values.
void SOCodec<u8>::Write(const u8& v, BitStream& s) { s.WriteU8(v); }
void SOCodec<u8>::Read(u8& v, BitStream& s) {
  if (Enough(s, 8)) v = s.ReadU8Value();
}
void SOCodec<u8>::ToDict(const u8& v, Dict& d, const char* key) { d.SetInt(SharedStringKey(key), v); }
// The cast keeps the low 8 bits, so 300 in the Dict reads as 44.
void SOCodec<u8>::FromDict(u8& v, const Dict& d, const char* key) { v = u8(d.GetInt(SharedStringKey(key), 0)); }

// 16-bit values.
void SOCodec<u16>::Write(const u16& v, BitStream& s) { s.WriteU16(v); }
void SOCodec<u16>::Read(u16& v, BitStream& s) {
  if (Enough(s, 16)) v = s.ReadU16Value();
}
void SOCodec<u16>::ToDict(const u16& v, Dict& d, const char* key) { d.SetInt(SharedStringKey(key), v); }
// Only the low 16 bits are kept: 70000 reads as 4464.
void SOCodec<u16>::FromDict(u16& v, const Dict& d, const char* key) { v = u16(d.GetInt(SharedStringKey(key), 0)); }

// Bools: one bit; integers 0 and 1 in a Dict, any non-zero value reads as true.
void SOCodec<bool>::Write(const bool& v, BitStream& s) { s.WriteBool(v); }
void SOCodec<bool>::Read(bool& v, BitStream& s) {
  if (Enough(s, 1)) v = s.ReadBool();
}
void SOCodec<bool>::ToDict(const bool& v, Dict& d, const char* key) { d.SetInt(SharedStringKey(key), v ? 1 : 0); }
void SOCodec<bool>::FromDict(bool& v, const Dict& d, const char* key) { v = d.GetInt(SharedStringKey(key), 0) != 0; }

// Floats.
void SOCodec<f32>::Write(const f32& v, BitStream& s) { s.WriteFloat(v); }
void SOCodec<f32>::Read(f32& v, BitStream& s) {
  if (Enough(s, 32)) v = s.ReadFloat();
}
void SOCodec<f32>::ToDict(const f32& v, Dict& d, const char* key) { d.SetFloat(SharedStringKey(key), v); }
void SOCodec<f32>::FromDict(f32& v, const Dict& d, const char* key) {
  const DictValue* e = FindValue(d, key);
  v = e ? e->ToFloat() : 0.0f;
}

// A key that holds a null value counts as present. SOMember relies on this to give an error code
// its new-body value only when the key is really absent.
bool SODictHas(const Dict& d, const char* key) { return FindValue(d, key) != nullptr; }

// Error codes: 0 when a Dict lacks the key (a body member takes its new value instead, SOMember).
void SOCodec<ErrorCode>::Write(const ErrorCode& v, BitStream& s) { s.WriteInt32(i32(v)); }
void SOCodec<ErrorCode>::Read(ErrorCode& v, BitStream& s) {
  if (Enough(s, 32)) v = ErrorCode(s.ReadInt32Value());
}
void SOCodec<ErrorCode>::ToDict(const ErrorCode& v, Dict& d, const char* key) {
  d.SetInt(SharedStringKey(key), i32(v));
}
void SOCodec<ErrorCode>::FromDict(ErrorCode& v, const Dict& d, const char* key) {
  v = ErrorCode(d.GetInt(SharedStringKey(key), 0));
}

// Texts.
void SOCodec<String>::Write(const String& v, BitStream& s) { WriteText(s, v.c_str(), v.Length()); }
void SOCodec<String>::Read(String& v, BitStream& s) { s.ReadString(v); }
void SOCodec<String>::ToDict(const String& v, Dict& d, const char* key) { d.SetString(SharedStringKey(key), v.View()); }
void SOCodec<String>::FromDict(String& v, const Dict& d, const char* key) {
  const DictValue* e = FindValue(d, key);
  // Null, objects and arrays have no plain text and read as empty; other values, numbers included,
  // go on to ToCString.
  if (!e || e->IsNull() || e->IsObject() || e->IsArray()) {
    v.Clear();
    return;
  }
  v.Assign(e->ToCString());
}

// Interned texts.
void SOCodec<SharedString>::Write(const SharedString& v, BitStream& s) { WriteText(s, v.c_str(), v.Length()); }
void SOCodec<SharedString>::Read(SharedString& v, BitStream& s) {
  // Even an empty text takes 8 bits, so with fewer left there is no text at all and the field
  // keeps its value.
  if (Enough(s, 8)) v = s.ReadCStringToString();
}
void SOCodec<SharedString>::ToDict(const SharedString& v, Dict& d, const char* key) {
  d.SetSharedString(SharedStringKey(key), v);
}
void SOCodec<SharedString>::FromDict(SharedString& v, const Dict& d, const char* key) {
  const DictValue* e = FindValue(d, key);
  if (!e || e->IsNull() || e->IsObject() || e->IsArray())
    v.Reset();
  else
    v = e->ToSharedString();
}

// Dictionaries: a deep copy in the Dict form, the dictionary writer on the wire.
void SOCodec<Dict>::Write(const Dict& v, BitStream& s) { WriteDict(s, v); }
void SOCodec<Dict>::Read(Dict& v, BitStream& s) {
  // A failed read may have filled part of the dictionary, so it is emptied. Unlike a fixed-size
  // field, it does not keep its earlier content.
  if (!ReadDict(s, v)) v.Clear();
}
void SOCodec<Dict>::ToDict(const Dict& v, Dict& d, const char* key) { d.SetObject(SharedStringKey(key), v); }
void SOCodec<Dict>::FromDict(Dict& v, const Dict& d, const char* key) {
  const Dict* nested = d.FindDict(SharedStringKey(key));
  if (nested)
    v = *nested;
  else
    v.Clear();
}

// Any Dict value: one tagged value.
void SOCodec<DictValue>::Write(const DictValue& v, BitStream& s) { WriteDictValue(s, v); }
void SOCodec<DictValue>::Read(DictValue& v, BitStream& s) {
  // Reading into a local keeps v untouched when the value turns out to be incomplete.
  DictValue read;
  if (ReadDictValue(s, read)) v = std::move(read);
}
void SOCodec<DictValue>::ToDict(const DictValue& v, Dict& d, const char* key) { d.SetValue(SharedStringKey(key), v); }
void SOCodec<DictValue>::FromDict(DictValue& v, const Dict& d, const char* key) {
  const DictValue* e = FindValue(d, key);
  if (e)
    v = *e;
  else
    v.SetNull();
}

// Lists of integers (64-bit values and bytes): a compact count, then each element at its own width;
// in a Dict an array of integers, each element converted like a field of that width.
namespace {

// The width on the wire follows from sizeof(T): 8 and 2 bytes have their own branches and the rest
// is written as one byte. A 4-byte element type would need a new branch here and in ReadIntList.
template <class T>
void WriteIntList(const Vector<T>& v, BitStream& s) {
  SOWriteListCount(s, v.Size());
  for (T x : v) {
    if constexpr (sizeof(T) == 8)
      s.WriteS64(x);
    else if constexpr (sizeof(T) == 2)
      s.WriteU16(x);
    else
      s.WriteU8(x);
  }
}

template <class T>
void ReadIntList(Vector<T>& v, BitStream& s) {
  // Cleared before the count is read, so a refused count leaves an empty list rather than the old
  // one.
  v.Clear();
  // The minimum here is the exact element width, so an accepted count means that every element is
  // present and the loop needs no checks. With 47 bits left, 47 / 16 = 2 and a count of three u16
  // values is refused.
  const u32 n = SOReadListCount(s, sizeof(T) * 8);
  v.Reserve(n);
  for (u32 i = 0; i < n; ++i) {
    if constexpr (sizeof(T) == 8)
      v.PushBack(s.ReadS64Value());
    else if constexpr (sizeof(T) == 2)
      v.PushBack(s.ReadU16Value());
    else
      v.PushBack(s.ReadU8Value());
  }
}

template <class T>
void IntListToDict(const Vector<T>& v, Dict& d, const char* key) {
  DictArray& out = d.GetOrAddArray(SharedStringKey(key));
  // The key may already hold an array; without clearing it, writing twice into the same Dict would
  // append the elements again.
  out.Clear();
  for (T x : v) out.Append().SetInt(i64(x));
}

template <class T>
void IntListFromDict(Vector<T>& v, const Dict& d, const char* key) {
  // A missing key or a value that is no array gives an empty list. Elements are narrowed by a
  // cast, so 300 becomes 44 in a list of bytes.
  v.Clear();
  if (const DictArray* in = d.FindArray(SharedStringKey(key)))
    for (const DictValue& e : *in) v.PushBack(T(e.ToInt64()));
}

}  // namespace

// These forwarders keep the templates private to this file. Another element width needs its
// declaration in the header and four such lines.
void SOCodec<Vector<i64>>::Write(const Vector<i64>& v, BitStream& s) { WriteIntList(v, s); }
void SOCodec<Vector<i64>>::Read(Vector<i64>& v, BitStream& s) { ReadIntList(v, s); }
void SOCodec<Vector<i64>>::ToDict(const Vector<i64>& v, Dict& d, const char* key) { IntListToDict(v, d, key); }
void SOCodec<Vector<i64>>::FromDict(Vector<i64>& v, const Dict& d, const char* key) { IntListFromDict(v, d, key); }
void SOCodec<Vector<u8>>::Write(const Vector<u8>& v, BitStream& s) { WriteIntList(v, s); }
void SOCodec<Vector<u8>>::Read(Vector<u8>& v, BitStream& s) { ReadIntList(v, s); }
void SOCodec<Vector<u8>>::ToDict(const Vector<u8>& v, Dict& d, const char* key) { IntListToDict(v, d, key); }
void SOCodec<Vector<u8>>::FromDict(Vector<u8>& v, const Dict& d, const char* key) { IntListFromDict(v, d, key); }
void SOCodec<Vector<u16>>::Write(const Vector<u16>& v, BitStream& s) { WriteIntList(v, s); }
void SOCodec<Vector<u16>>::Read(Vector<u16>& v, BitStream& s) { ReadIntList(v, s); }
void SOCodec<Vector<u16>>::ToDict(const Vector<u16>& v, Dict& d, const char* key) { IntListToDict(v, d, key); }
void SOCodec<Vector<u16>>::FromDict(Vector<u16>& v, const Dict& d, const char* key) { IntListFromDict(v, d, key); }

// Ids and addresses: their own bit forms; text forms in a Dict, parsed only by the installed id parser
// (without one an id stays zero). A missing or non-text value reads as the zero id or the empty address.
namespace {

// Accepts null, so callers can pass FindValue's result directly. Numbers are not turned into text
// here, unlike in the text coders.
ObjID ParseObjIdText(const DictValue* e) {
  ObjID id;
  if (!e || !e->IsString()) return id;
  const char* text = e->ToCString();
  ObjID::ParseText(StringView(text, u32(std::strlen(text))), id);
  return id;
}

}  // namespace

void SOCodec<ObjID>::Write(const ObjID& v, BitStream& s) { v.Write(s); }
void SOCodec<ObjID>::Read(ObjID& v, BitStream& s) {
  // The 24 bits cover only the type and the mask byte; the further bytes of a non-zero number are
  // left to ObjID::Read.
  if (Enough(s, kObjIdMinBits)) v.Read(s);
}
void SOCodec<ObjID>::ToDict(const ObjID& v, Dict& d, const char* key) { v.WriteToDict(d, key); }
void SOCodec<ObjID>::FromDict(ObjID& v, const Dict& d, const char* key) { v = ParseObjIdText(FindValue(d, key)); }

void SOCodec<NetObjID>::Write(const NetObjID& v, BitStream& s) { v.Write(s); }
void SOCodec<NetObjID>::Read(NetObjID& v, BitStream& s) {
  // The same 8 + 24 bits that MinBitsOf gives for ADDRESS; the two must stay in step.
  if (Enough(s, 8 + kObjIdMinBits)) v.Read(s);
}
void SOCodec<NetObjID>::ToDict(const NetObjID& v, Dict& d, const char* key) {
  d.SetString(SharedStringKey(key), v.ToString().View());
}
void SOCodec<NetObjID>::FromDict(NetObjID& v, const Dict& d, const char* key) {
  v.Reset();
  const DictValue* e = FindValue(d, key);
  if (!e || !e->IsString()) return;
  const char* text = e->ToCString();
  // Parsed into a local, so a text that fails halfway leaves the address reset rather than half
  // filled.
  NetObjID parsed;
  if (parsed.Parse(StringView(text, u32(std::strlen(text))))) v = parsed;
}

void SOCodec<Vector<ObjID>>::Write(const Vector<ObjID>& v, BitStream& s) {
  SOWriteListCount(s, v.Size());
  for (const ObjID& x : v) x.Write(s);
}
void SOCodec<Vector<ObjID>>::Read(Vector<ObjID>& v, BitStream& s) {
  v.Clear();
  const u32 n = SOReadListCount(s, kObjIdMinBits);
  v.Reserve(n);
  // The count was checked against the smallest id only, and longer ids can still run out of bits,
  // so the loop stops at the first failure. The element that failed stays in the list. If an
  // earlier field already failed, no element is read at all.
  for (u32 i = 0; i < n && s.m_allReadOk; ++i) v.EmplaceBack().Read(s);
}
void SOCodec<Vector<ObjID>>::ToDict(const Vector<ObjID>& v, Dict& d, const char* key) {
  DictArray& out = d.GetOrAddArray(SharedStringKey(key));
  out.Clear();
  for (const ObjID& x : v) x.ToDictValue(out.Append());
}
void SOCodec<Vector<ObjID>>::FromDict(Vector<ObjID>& v, const Dict& d, const char* key) {
  // An element that does not parse is still added, as a zero id, so positions match the Dict
  // array.
  v.Clear();
  if (const DictArray* in = d.FindArray(SharedStringKey(key)))
    for (const DictValue& e : *in) v.PushBack(ParseObjIdText(&e));
}

// Lists of interned texts; each element keeps at most 2047 bytes.
void SOCodec<Vector<SharedString>>::Write(const Vector<SharedString>& v, BitStream& s) {
  SOWriteListCount(s, v.Size());
  for (const SharedString& x : v) WriteText(s, x.c_str(), x.Length());
}
void SOCodec<Vector<SharedString>>::Read(Vector<SharedString>& v, BitStream& s) {
  v.Clear();
  const u32 n = SOReadListCount(s, 8);
  v.Reserve(n);
  // Holds 2047 bytes and the terminator. The buffer is shared by all elements, which is why its
  // first byte is reset on each turn: a read that writes nothing then gives an empty text, not the
  // previous element's.
  char buffer[2048];
  for (u32 i = 0; i < n; ++i) {
    buffer[0] = 0;
    s.ReadCString(buffer, sizeof buffer);
    v.PushBack(SharedString::FromText(buffer, u32(std::strlen(buffer))));
  }
}
void SOCodec<Vector<SharedString>>::ToDict(const Vector<SharedString>& v, Dict& d, const char* key) {
  DictArray& out = d.GetOrAddArray(SharedStringKey(key));
  out.Clear();
  for (const SharedString& x : v) out.Append().SetString(x);
}
// Null, object and array elements become empty texts instead of being skipped, so the list keeps
// the array's length and order.
void SOCodec<Vector<SharedString>>::FromDict(Vector<SharedString>& v, const Dict& d, const char* key) {
  v.Clear();
  if (const DictArray* in = d.FindArray(SharedStringKey(key)))
    for (const DictValue& e : *in)
      v.PushBack(e.IsNull() || e.IsObject() || e.IsArray() ? SharedString() : e.ToSharedString());
}

// Principals: their own forms, nested under the key in a Dict.
void SOCodec<Principal>::Write(const Principal& v, BitStream& s) { v.Write(s); }
void SOCodec<Principal>::Read(Principal& v, BitStream& s) { v.Read(s); }
void SOCodec<Principal>::ToDict(const Principal& v, Dict& d, const char* key) {
  v.WriteToDict(d.GetOrAddDict(SharedStringKey(key)));
}
void SOCodec<Principal>::FromDict(Principal& v, const Dict& d, const char* key) {
  const Dict* nested = d.FindDict(SharedStringKey(key));
  // Stands in for a missing or non-object value, so the principal goes through the same
  // ReadFromDict in either case.
  const Dict empty;
  v.ReadFromDict(nested ? *nested : empty);
}

// Texts of a fixed capacity.
void SOWriteFixedText(const char* text, u32 length, BitStream& s) { WriteText(s, text, length); }
// The capacity counts the terminator; the StaticString<N> coder passes N + 1. Nothing is written
// when the stream is too short, so the caller must set buffer[0] to 0 first, as that coder does.
void SOReadFixedText(char* buffer, u32 capacity, BitStream& s) {
  if (Enough(s, 8)) s.ReadCString(buffer, capacity);
}
// The returned pointer may belong to the Dict's value, so copy the text before the Dict changes or
// goes away.
const char* SOFixedTextFromDict(const Dict& d, const char* key) {
  const DictValue* e = FindValue(d, key);
  return !e || e->IsNull() || e->IsObject() || e->IsArray() ? "" : e->ToCString();
}

// Enumerations as text.
void SOWriteEnumText(const EnumInfo& info, i32 value, BitStream& s) {
  StaticString512_t text;
  info.ToString(value, text, "|");
  WriteText(s, text.c_str(), text.Length());
}
void SOReadEnumText(const EnumInfo& info, i32& value, BitStream& s) {
  // Two failures end differently: a stream without a text keeps the old value, while a text that
  // names nothing sets 0 below.
  if (!Enough(s, 8)) return;
  char buffer[2048];
  buffer[0] = 0;
  s.ReadCString(buffer, sizeof buffer);
  // FromString fills a separate local, so a partial result from a text it rejects never reaches
  // the value.
  i32 parsed = 0;
  value = info.FromString(StringView(buffer, u32(std::strlen(buffer))), &parsed, "|") ? parsed : 0;
}
void SOEnumTextToDict(const EnumInfo& info, i32 value, Dict& d, const char* key) {
  StaticString512_t text;
  info.ToString(value, text, "|");
  d.SetString(SharedStringKey(key), StringView(text.c_str(), text.Length()));
}
void SOEnumTextFromDict(const EnumInfo& info, i32& value, const Dict& d, const char* key) {
  // A missing key is handled as an empty text; the null test below protects strlen.
  const char* text = d.GetString(SharedStringKey(key), "");
  i32 parsed = 0;
  value = text && info.FromString(StringView(text, u32(std::strlen(text))), &parsed, "|") ? parsed : 0;
}

// With no rows the field loops do nothing. Its minBits is 0, for which the record list reader uses
// 1 bit per element, so counts of such records stay bounded too.
const SOFieldTable& SOEmptyBody::Fields() {
  static const SOFieldTable table{};
  return table;
}

// Row and CreateFrom index the table with id - 1, so a gap or a swapped row would yield the wrong
// message; the check stops that at construction. Fill an unused id with SOMsgUndescribed. Only a
// reference to the definition is kept, so it must outlive the set.
SOMessageSet::SOMessageSet(const SOMsgSetDef& def) : m_def(def) {
  for (u16 i = 0; i < def.count; ++i) CORE_CHECK(def.rows[i].id == i + 1);
}

void SOMessageSet::RegisterInto(ProtoChannelTable& channels) {
  if (const ProtoChannel* known = channels.Find(m_def.setId)) {
    // The factory identifies the set: a repeated registration passes, while a different set under
    // the same id stops here.
    CORE_CHECK(known->factory == m_def.factory);
    return;
  }
  channels.Register(m_def.setId, m_def.signature, m_def.factory);
  // Confirms that the table took the entry, since Register's outcome is not looked at above.
  CORE_CHECK(channels.Find(m_def.setId) != nullptr);
}

// Undescribed rows have no release function and are passed over. Each pool decides for itself, so
// live messages of one type do not keep the others' memory.
void SOMessageSet::ReleasePools() {
  for (u16 i = 0; i < m_def.count; ++i)
    if (m_def.rows[i].releasePool) m_def.rows[i].releasePool();
}

const SOMsgRow* SOMessageSet::Row(u32 id) const {
  // Only the low 16 bits select the row, so 0x30002 finds id 2. Testing id >= 1 keeps id - 1 from
  // wrapping at 0.
  id &= 0xFFFF;
  return id >= 1 && id <= m_def.count ? &m_def.rows[id - 1] : nullptr;
}

// An undescribed row also gives "", so an empty name does not prove that the code is out of range.
const char* SOMessageSet::GetMessageName(u16 code) const {
  const SOMsgRow* row = Row(code);
  return row ? row->name : "";
}

u16 SOMessageSet::GetMessageId(StringView shortName) const {
  // The length of the set name plus "::". For a set named "MMP" it is 5, and the 11 characters of
  // "MMP::Result" leave 6 to compare with "Result".
  const u32 prefix = u32(std::strlen(m_def.name)) + 2;
  for (u16 i = 0; i < m_def.count; ++i) {
    const char* full = m_def.rows[i].name;
    const u32 len = u32(std::strlen(full));
    // Skips undescribed rows, whose name is empty; the unsigned len - prefix below would wrap for
    // them.
    if (len <= prefix) continue;
    // Equal lengths are required first, which keeps memcmp inside both texts and stops "Result"
    // from matching a longer name that begins with it.
    if (len - prefix == shortName.len && std::memcmp(full + prefix, shortName.ptr, shortName.len) == 0)
      return m_def.rows[i].id;
  }
  return 0;
}

u16 SOMessageSet::GetMessageCode(const char* shortName) const {
  return shortName ? GetMessageId(StringView(shortName, u32(std::strlen(shortName)))) : 0;
}

// Static and driven by the definition alone, so SOSetFactory can offer it as a plain function
// pointer without a set object. Undescribed ids give null, like ids out of range.
ProtoMessage* SOMessageSet::CreateFrom(const SOMsgSetDef& def, u32 id) {
  id &= 0xFFFF;
  if (id < 1 || id > def.count || !def.rows[id - 1].create) return nullptr;
  return def.rows[id - 1].create();
}

ProtoMessage* SOMessageSet::CreateMessage(u32 id) const { return CreateFrom(m_def, id); }
