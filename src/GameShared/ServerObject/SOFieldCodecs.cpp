/*
 * Does the untyped half of the field wrappers: the header's templates hand over field rows,
 * addresses and strides, and the code here moves the values between members, Dicts and bit
 * streams. Lists and arrays go through the same two element helpers, which borrow a one-key Dict
 * so that a field coder can serve as an element coder. The table comparison stands apart, walking
 * two field tables in step and descending into their records and elements.
 */
#include "GameShared/ServerObject/SOFieldCodecs.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"

namespace {

const SharedStringKey& ElementKey() {
  static const SharedStringKey key("v");
  return key;
}

// Kinds whose bits the kind alone decides are compared by kind; the two 32-bit integer kinds and the
// two text kinds write alike.
SOFieldKind WireKind(SOFieldKind k) {
  switch (k) {
    case SOFieldKind::ERROR_CODE: return SOFieldKind::I32;
    case SOFieldKind::SHARED_TEXT: return SOFieldKind::TEXT;
    case SOFieldKind::FLAT_RECORD: return SOFieldKind::RECORD;
    case SOFieldKind::ID_TEXT: return SOFieldKind::I64;
    default: return k;
  }
}

// A shared coder settles it at once; the null test keeps two rows without a coder from matching on
// that alone. Rows with counts 5 and 6 differ even when their elements agree.
bool SameRow(const SOFieldRow& a, const SOFieldRow& b) {
  if (a.codec && a.codec == b.codec) return true;
  if (WireKind(a.kind) != WireKind(b.kind) || a.count != b.count) return false;
  const SOFieldTable* ra = a.record ? a.record() : nullptr;
  const SOFieldTable* rb = b.record ? b.record() : nullptr;
  if ((ra == nullptr) != (rb == nullptr)) return false;
  if (ra && ra != rb && !SOSameWireForm(*ra, *rb)) return false;
  const SOFieldRow* ea = a.element ? a.element() : nullptr;
  const SOFieldRow* eb = b.element ? b.element() : nullptr;
  if ((ea == nullptr) != (eb == nullptr)) return false;
  return !ea || SameRow(*ea, *eb);
}

}  // namespace

// A coder that writes nothing, as SOOmitIfEmpty does for an empty value, yields null, so the
// element still holds its place in the array.
void SOElementToValue(const SOFieldRow& element, const void* p, DictValue& out) {
  Dict scratch;
  element.toDict(p, scratch, "v");
  if (DictValue* v = scratch.Find(ElementKey()))
    out = std::move(*v);
  else
    out.SetNull();
}

void SOElementFromValue(const SOFieldRow& element, void* p, const DictValue* in) {
  Dict scratch;
  if (in) scratch.SetValue(ElementKey(), *in);
  element.fromDict(p, scratch, "v");
}

u32 SOElementMinBits(const SOFieldRow& element) {
  const u32 bits = SOMinBits(&element, 1);
  return bits ? bits : 1;
}

bool SOSameWireForm(const SOFieldTable& a, const SOFieldTable& b) {
  if (a.count != b.count) return false;
  for (u32 i = 0; i < a.count; ++i)
    if (!SameRow(a.rows[i], b.rows[i])) return false;
  return true;
}

void SOWriteCompactValue(BitStream& s, u32 value) { s.WriteVarUInt32(value); }

// On a failed read the value is left as it was and the stream's overall flag is cleared.
bool SOReadCompactValue(BitStream& s, u32& value) {
  const u32 v = s.ReadVarUInt32();
  if (!s.m_lastReadOK) {
    s.m_allReadOk = false;
    return false;
  }
  value = v;
  return true;
}

// Widening from unsigned keeps the integer non-negative: an i32 member of -1 is stored as
// 4294967295, and the cast back through u32 restores -1.
void SOCompactToDict(u32 value, Dict& d, const char* key) { d.SetInt64(SharedStringKey(key), i64(value)); }

u32 SOCompactFromDict(const Dict& d, const char* key) {
  const DictValue* e = d.Find(SharedStringKey(key));
  return e ? u32(e->ToInt64()) : 0;
}

void SOFixedArrayToDict(const SOFieldRow& element, const void* first, u32 stride, u32 n, Dict& d, const char* key) {
  DictArray& out = d.GetOrAddArray(SharedStringKey(key));
  out.Clear();
  const u8* p = static_cast<const u8*>(first);
  for (u32 i = 0; i < n; ++i) SOElementToValue(element, p + size_t(i) * stride, out.Append());
}

void SOFixedArrayFromDict(const SOFieldRow& element, void* first, u32 stride, u32 n, const Dict& d, const char* key,
                          void (*reset)(void*)) {
  const DictArray* in = d.FindArray(SharedStringKey(key));
  u8* p = static_cast<u8*>(first);
  for (u32 i = 0; i < n; ++i) {
    void* at = p + size_t(i) * stride;
    // Given 3 values for n = 5, places 3 and 4 are reset, so no old contents survive.
    if (in && i < in->Size())
      SOElementFromValue(element, at, &(*in)[i]);
    else
      reset(at);
  }
}

u32 SOCappedCount(u32 count, u32 cap, const char* what) {
  if (count <= cap) return count;
  CORE_LOG(LOG_WARNING, "SOMaxCount: %s of %u elements keeps the first %u", what, count, cap);
  return cap;
}

u64 SOParseIdBeforeAt(const DictValue* v) {
  if (!v || v->IsNull() || v->IsObject() || v->IsArray()) return 0;
  if (!v->IsString()) return u64(v->ToInt64());
  const char* text = v->ToCString();
  u64 id = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9'; ++c) {
    const u64 digit = u64(*c - '0');
    // Tested before multiplying, since u64 would wrap. After 1844674407370955161 a digit 5 still
    // fits, giving the largest u64, while a 6 is refused.
    if (id > (~u64(0) - digit) / 10) return 0;  // does not fit: no id
    id = id * 10 + digit;
  }
  // Rejects text with no leading digit, such as "@node", and digits followed by anything but the
  // end or "@", such as "77x".
  if (c == text || (*c != 0 && *c != '@')) return 0;
  return id;
}
