// Enumerations a module declares as constant tables: each row is registered with the type registry
// at start-up (one `TypeDeclaration` per row) and, for code that runs before or without the registry,
// read through an `EnumInfo` made from the same row on first use.
#pragma once
#include "Core/Reflection/EnumInfo.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"

struct StaticEnumRow {
  const char* name;
  const EnumValueDecl* decls;
  u32 count;
  u32 kind;               // EnumInfo kind bits beside "serializable"
  u32 size;               // 1: an unsigned byte, otherwise a 32-bit integer
  const char* description;
};

template <u32 N>
constexpr StaticEnumRow EnumRow(const char* name, const EnumValueDecl (&decls)[N], u32 kind = 0, u32 size = 4,
                                const char* description = nullptr) {
  return StaticEnumRow{name, decls, N, kind, size, description};
}

inline TypeInfo* DeclareStaticEnum(TypeRegistry& r, const StaticEnumRow& e) {
  TypeInfo* underlying = e.size == 1 ? r.UInt8Type() : r.FindOrCreate("int32_t", 4);
  TypeInfo* type =
      r.DeclareEnum(TypeKey::Make(e.name, e.size), e.decls, e.count, underlying, e.kind | EnumInfo::kKindSerializable);
  if (type && e.description) type->SetDescription(e.description);
  return type;
}

// The declaration callback of row I of a table with static storage.
template <const StaticEnumRow* Rows, u32 I>
TypeInfo* DeclareStaticEnumRow(TypeRegistry& r) {
  return DeclareStaticEnum(r, Rows[I]);
}

// Made once per slot and kept for the whole run.
inline const EnumInfo& StaticEnumInfo(const StaticEnumRow& e, EnumInfo*& slot) {
  if (!slot) {
    slot = new EnumInfo(e.decls, e.count, nullptr);
    slot->SetKind(e.kind | EnumInfo::kKindSerializable);
  }
  return *slot;
}
