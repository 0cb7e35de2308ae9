// Reflected enumerations: the named values of an enumeration type in declaration order, their text
// conversions and reads of stored values by the underlying width.
//
// Entries point at the declarations' texts and attributes, which must outlive them (constant data as
// a rule). Kind bit 1 makes the enumeration a set of flags: text is the names of the set values joined
// by a separator, and is parsed the same way. Read-only after start-up; any thread may read.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Reflection/TypeKey.h"
#include "Core/Text/StaticString.h"

class TypeInfo;
struct FieldAttribute;

// The declaration of one value.
struct EnumValueDecl {
  const char* name;
  const char* description;  // or null
  i32 value;
  u32 flags;
  TypeKey enumKey;
  const FieldAttribute* attributes;
  u32 attributeCount;
};

// The entry an enumeration keeps per value.
struct EnumEntry {
  static constexpr u32 kHidden = 1u << 2;  // left out when a set of flags is turned into text

  const char* name;
  const char* description;
  i32 value;
  u32 flags;
  const FieldAttribute* attributes;
  u32 attributeCount;
};
static_assert(sizeof(EnumEntry) == 40);

class EnumInfo {
 public:
  // Kind bits.
  enum : u32 {
    kKindSerializable = 1u << 0,  // the layout serializer may read and write fields of this type
    kKindFlags = 1u << 1,
  };
  // FromString flag bit 0: names compared without regard to ASCII case.
  static constexpr u32 kIgnoreCase = 1;

  // Fills the entries from the declarations in order; kind 0. `underlying` is the integer type the
  // values are stored as (1, 2 or 4 bytes).
  EnumInfo(const EnumValueDecl* decls, u32 count, TypeInfo* underlying);
  EnumInfo(const EnumInfo&) = delete;
  EnumInfo& operator=(const EnumInfo&) = delete;

  u32 Count() const { return m_entries.Size(); }
  const EnumEntry& Entry(u32 i) const { return m_entries[i]; }
  TypeInfo* Underlying() const { return m_underlying; }
  u32 Kind() const { return m_kind; }
  void SetKind(u32 kind) { m_kind = kind; }
  bool IsFlags() const { return (m_kind & kKindFlags) != 0; }

  // The index of the first entry of that name, or -1. Flags 0: exact bytes; kIgnoreCase: ASCII case
  // folded.
  i32 FindIndex(StringView name, u32 flags = 0) const;
  // The name of the first entry holding the value, or null.
  const char* NameOf(i32 value) const;

  // Plain enumeration: the name of the first entry holding the value (false and empty text when
  // none). Set of flags: walking the entries in order, every non-zero, non-hidden value whose bits
  // are all still left is written and its bits taken away, the names joined by the separator (true
  // also for the empty text). Cut silently at the capacity of the text.
  bool ToString(i32 value, StaticString512_t& out, StringView separator = "|") const;

  // Plain enumeration: the whole text names one entry. Set of flags: the parts between separators
  // are looked up and their values combined; empty parts are skipped and unknown ones appended to
  // `unknown` when given (a plain enumeration collects nothing). True, with *outValue written, when at least one name
  // matched; otherwise false and *outValue untouched.
  bool FromString(StringView text, i32* outValue, StringView separator = "|", u32 flags = 0,
                  Vector<StringView>* unknown = nullptr) const;
  // Alias used by callers of the older name.
  bool Parse(StringView text, i32* outValue, StringView separator = "|", u32 flags = 0) const {
    return FromString(text, outValue, separator, flags);
  }

  // The value stored at `address` with the underlying width (1, 2 or 4 bytes; sign-extended for the
  // signed integer types); another width traps. WriteValue stores with that width.
  i32 ReadValue(const void* address) const;
  void WriteValue(void* address, i32 value) const;

 private:
  Vector<EnumEntry> m_entries;
  TypeInfo* m_underlying;
  u32 m_kind = 0;
};
