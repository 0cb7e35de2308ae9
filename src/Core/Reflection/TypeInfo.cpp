/*
 * Builds the record of a reflected type and answers lookups by name over it. Field declarations
 * are copied in order and their type keys resolved through the registry, which may create a type
 * at that point. Bases are added separately and searched recursively after the type's own fields.
 * Texts, attributes and defaults are kept as pointers, not copied.
 */
#include "Core/Reflection/TypeInfo.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Reflection/TypeRegistry.h"

const char* FieldInfo::FindAttribute(StringView key) const {
  for (u32 i = 0; i < attributeCount; ++i) {
    if (attributes[i].key && StringView(attributes[i].key) == key) return attributes[i].value;
  }
  return nullptr;
}

TypeInfo::TypeInfo(const char* name, u64 hash, u32 size, u32 valueSize)
    : m_name(name), m_hash(hash), m_size(size), m_valueSize(valueSize) {}

void TypeInfo::SetFields(const FieldDecl* decls, u32 count, TypeRegistry& registry) {
  if (count == 0) return;
  CORE_CHECK(decls != nullptr);
  CORE_CHECK(m_fields.Size() <= 0xFFFFFFFFu - count);
  // Fields are declared once per type: exactly the room needed, no doubling on the way.
  if (m_fields.Capacity() - m_fields.Size() < count) m_fields.Reserve(m_fields.Size() + count);
  for (u32 i = 0; i < count; ++i) AddField(decls[i], registry);
}

FieldInfo* TypeInfo::AddField(const FieldDecl& decl, TypeRegistry& registry) {
  CORE_CHECK(m_fields.Size() != 0xFFFFFFFFu);
  if (m_fields.Size() == m_fields.Capacity()) {
    const u32 cap = m_fields.Capacity();
    CORE_CHECK(cap <= 0x7FFFFFFFu);
    // The check above keeps the doubling within 32 bits.
    m_fields.Reserve(cap ? cap * 2 : 1);
  }
  FieldInfo f;
  f.name = decl.name;
  f.nameHash = decl.nameHash;
  f.type = registry.FindOrCreate(decl.type);
  f.offset = decl.offset;
  f.count = decl.count;
  f.flags = decl.flags | (decl.type.flags != 0 ? kFieldPointer : 0u);
  f.attributes = decl.attributes;
  f.attributeCount = decl.attributeCount;
  f.description = decl.description;
  f.defaultValue = decl.defaultValue;
  return &m_fields.EmplaceBack(f);
}

const FieldInfo* TypeInfo::FindField(StringView name, u64 startOffset, u64* outOffset) const {
  const u64 hash = HashBytes64(name);
  for (const FieldInfo& f : m_fields) {
    if (f.nameHash == hash && f.name && StringView(f.name) == name) {
      // The field's own offset is not included: for a field at 8 in a base at 16, *outOffset is 16
      // and the value lies at 24.
      if (outOffset) *outOffset = startOffset;
      return &f;
    }
  }
  for (u32 i = 0; i < m_baseCount; ++i) {
    const TypeBase& b = m_bases[i];
    if (const FieldInfo* f = b.type->FindField(name, startOffset + b.offset, outOffset)) return f;
  }
  return nullptr;
}

void TypeInfo::AddBase(TypeInfo* base, u32 offset) {
  CORE_CHECK(base != nullptr && base != this);
  for (u32 i = 0; i < m_baseCount; ++i) {
    // A repeated base keeps its first offset; the new one is ignored.
    if (m_bases[i].type == base) return;
  }
  CORE_CHECK(m_baseCount < kMaxBases);
  m_bases[m_baseCount++] = TypeBase{base, offset};
}

void TypeInfo::SetBase(TypeInfo* base, u32 offset) {
  CORE_CHECK(m_baseCount == 0 || m_bases[0].type == base);
  AddBase(base, offset);
}

void TypeInfo::SetEnum(EnumInfo* info) {
  m_enum = info;
  // Both bits are cleared first so that a null or non-flags info leaves none behind from an
  // earlier one; other kind bits stay. The flags bit is copied at this moment, so the info's kind
  // must be set before this call.
  m_kind &= ~(kKindEnum | kKindFlags);
  if (info) {
    m_kind |= kKindEnum;
    if (info->IsFlags()) m_kind |= kKindFlags;
  }
}
