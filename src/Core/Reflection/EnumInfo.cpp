/*
 * Keeps an enumeration's values as a list in declaration order and converts between integers and
 * names. The constructor fills the list once and lookups scan it from the front, so the first of
 * two equal names or values wins. The flags kind bit decides whether text is one name or a joined
 * set, so it must be set before converting. Reading and writing memory depends only on the
 * underlying type.
 */
#include "Core/Reflection/EnumInfo.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Reflection/TypeInfo.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool NameEquals(const char* entry, StringView text, bool ignoreCase) {
  if (!entry) return false;
  const size_t n = std::strlen(entry);
  if (n != text.len) return false;
  // Lengths already match here, so the compare stays within both texts; with n 0 it is skipped, as
  // an empty text may have no pointer.
  if (!ignoreCase) return n == 0 || std::memcmp(entry, text.ptr, n) == 0;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(entry[i]) != Lower(text.ptr[i])) return false;
  }
  return true;
}

// Where the separator next occurs in text from `from`, or text.len.
u32 FindSeparator(StringView text, u32 from, StringView sep) {
  // An empty separator would match at once and never move the caller forward, so the whole text
  // counts as one part.
  if (sep.len == 0) return text.len;
  for (u32 i = from; i + sep.len <= text.len; ++i) {
    if (std::memcmp(text.ptr + i, sep.ptr, sep.len) == 0) return i;
  }
  return text.len;
}

}  // namespace

EnumInfo::EnumInfo(const EnumValueDecl* decls, u32 count, TypeInfo* underlying) : m_underlying(underlying) {
  CORE_CHECK(count == 0 || decls != nullptr);
  m_entries.Reserve(count);
  for (u32 i = 0; i < count; ++i) {
    const EnumValueDecl& d = decls[i];
    m_entries.EmplaceBack(EnumEntry{d.name, d.description, d.value, d.flags, d.attributes, d.attributeCount});
  }
}

i32 EnumInfo::FindIndex(StringView name, u32 flags) const {
  const bool ignoreCase = (flags & kIgnoreCase) != 0;
  for (u32 i = 0; i < m_entries.Size(); ++i) {
    if (NameEquals(m_entries[i].name, name, ignoreCase)) return static_cast<i32>(i);
  }
  return -1;
}

const char* EnumInfo::NameOf(i32 value) const {
  for (const EnumEntry& e : m_entries) {
    if (e.value == value) return e.name;
  }
  return nullptr;
}

bool EnumInfo::ToString(i32 value, StaticString512_t& out, StringView separator) const {
  out.Clear();
  if (!IsFlags()) {
    const char* name = NameOf(value);
    if (!name) return false;
    out.Assign(StringView(name));
    return true;
  }
  u32 left = static_cast<u32>(value);
  bool first = true;
  for (const EnumEntry& e : m_entries) {
    const u32 bits = static_cast<u32>(e.value);
    // Only bits not yet named count, so order decides: with A=1, B=2, AB=3 declared in that order,
    // 3 gives "A|B" and AB is skipped; with AB first it gives "AB". Bits that no entry covers are
    // dropped without failing.
    if (bits == 0 || (e.flags & EnumEntry::kHidden) || (left & bits) != bits) continue;
    if (!first) out.Append(separator);
    out.Append(StringView(e.name));
    first = false;
    left &= ~bits;
  }
  return true;
}

bool EnumInfo::FromString(StringView text, i32* outValue, StringView separator, u32 flags,
                          Vector<StringView>* unknown) const {
  const u32 findFlags = flags & kIgnoreCase;
  if (!IsFlags()) {
    const i32 i = FindIndex(text, findFlags);
    if (i < 0) return false;
    *outValue = m_entries[static_cast<u32>(i)].value;
    return true;
  }
  u32 bits = 0;
  // Kept apart from bits because a matched name may have the value 0, which still has to succeed.
  bool matched = false;
  u32 pos = 0;
  while (pos <= text.len) {
    const u32 end = FindSeparator(text, pos, separator);
    const StringView part = text.Sub(pos, end - pos);
    if (part.len) {
      const i32 i = FindIndex(part, findFlags);
      if (i >= 0) {
        bits |= static_cast<u32>(m_entries[static_cast<u32>(i)].value);
        matched = true;
      } else if (unknown) {
        unknown->PushBack(part);
      }
    }
    if (end >= text.len) break;
    pos = end + separator.len;
  }
  if (!matched) return false;
  *outValue = static_cast<i32>(bits);
  return true;
}

namespace {
// 4-byte values are read straight into an i32, so only the narrower signed names need telling
// apart; other 1- and 2-byte types are zero-extended.
bool IsSignedName(const TypeInfo* t) {
  static constexpr u64 kInt8 = HashBytes64(StringView("int8_t"));
  static constexpr u64 kInt16 = HashBytes64(StringView("int16_t"));
  static constexpr u64 kChar = HashBytes64(StringView("char"));
  return t->Hash() == kInt8 || t->Hash() == kInt16 || t->Hash() == kChar;
}
}  // namespace

i32 EnumInfo::ReadValue(const void* address) const {
  // An info built without an underlying type, as StaticEnumInfo does, can convert text but fails
  // this check.
  CORE_CHECK(m_underlying != nullptr);
  switch (m_underlying->Size()) {
    case 1: {
      u8 v;
      std::memcpy(&v, address, 1);
      return IsSignedName(m_underlying) ? static_cast<i32>(static_cast<i8>(v)) : static_cast<i32>(v);
    }
    case 2: {
      u16 v;
      std::memcpy(&v, address, 2);
      return IsSignedName(m_underlying) ? static_cast<i32>(static_cast<i16>(v)) : static_cast<i32>(v);
    }
    case 4: {
      i32 v;
      std::memcpy(&v, address, 4);
      return v;
    }
    default: CORE_TRAP();
  }
}

// Keeps only the low bytes: 300 stored in one byte becomes 44, and -1 becomes 0xFF, which reads
// back as -1 for int8_t but as 255 for an unsigned byte.
void EnumInfo::WriteValue(void* address, i32 value) const {
  CORE_CHECK(m_underlying != nullptr);
  switch (m_underlying->Size()) {
    case 1: {
      const u8 v = static_cast<u8>(value);
      std::memcpy(address, &v, 1);
      return;
    }
    case 2: {
      const u16 v = static_cast<u16>(value);
      std::memcpy(address, &v, 2);
      return;
    }
    case 4: std::memcpy(address, &value, 4); return;
    default: CORE_TRAP();
  }
}
