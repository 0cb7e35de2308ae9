// The lookup key of a type in the type registry.
//
// The name is a NUL-terminated text (for a class, its interned name from the class registry), the hash
// its `HashBytes64`. A type the registry creates takes `size2` as its size and keeps `size` as its
// value size; callers that think of the second word as the alignment pass the size twice for 4-byte
// enumerations and get the same record. Flag bit 0 marks a pointer to an object of `size2`; any
// non-zero flags make a field of this type a pointer field. Plain data, usable in constant tables.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Hash.h"

struct TypeKey {
  static constexpr u16 kPointer = 1;

  const char* name = nullptr;
  u64 hash = 0;
  u32 size = 0;
  u32 size2 = 0;
  u16 flags = 0;

  // The key of `name` with its hash computed here (at build time when constant).
  static constexpr TypeKey Make(const char* name, u32 size, u32 size2, u16 flags = 0) {
    return TypeKey{name, HashBytes64(StringView(name)), size, size2, flags};
  }
  static constexpr TypeKey Make(const char* name, u32 size) { return Make(name, size, size); }
  template <class T>
  static constexpr TypeKey Of(const char* name) {
    return Make(name, static_cast<u32>(sizeof(T)));
  }
};
