// Reflected types: a `TypeInfo` per named type with its fields (in declaration order), up to three
// bases with their offsets, an optional enumeration and an optional description.
//
// Records are made by the `TypeRegistry` and live as long as it does (the process-wide registry: the
// whole run); field records point at the declarations' texts, attributes and defaults, which must
// outlive them (constant data as a rule). Types are declared on the main thread at start-up and only
// read afterwards.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Reflection/TypeKey.h"

class TypeInfo;
class TypeRegistry;
class EnumInfo;

// An editor hint of a field or enumeration value: {key, value} texts ("min", "max", "category", ...).
struct FieldAttribute {
  const char* key;
  const char* value;
};

// Field flag bits.
enum FieldFlags : u32 {
  kFieldPointer = 1u << 0,        // the value is held through a pointer
  kFieldNotSerialized = 1u << 2,  // never read from or written to a layout or archive
  kFieldEditable = 1u << 4,       // shown and editable in the reflected settings editor
  kFieldReadOnly = 1u << 5,
  kFieldColor = 1u << 6,  // a uint32_t colour 0xAARRGGBB
  kFieldHidden = 1u << 7,
};

// The declaration of one field, as the declaring code writes it.
struct FieldDecl {
  const char* name;
  u64 nameHash;  // HashBytes64 of the name
  u64 offset;    // in bytes from the start of the owner
  TypeKey type;
  TypeKey owner;  // not kept in the record
  u32 count;
  u32 flags;
  const FieldAttribute* attributes;
  u32 attributeCount;
  const char* description;
  const void* defaultValue;

  // A declaration with the name hashed here and count 1.
  static constexpr FieldDecl Make(const char* name, u64 offset, TypeKey type, TypeKey owner, u32 flags = 0,
                                  const void* defaultValue = nullptr, const char* description = nullptr) {
    return FieldDecl{name,        HashBytes64(StringView(name)), offset, type, owner, 1, flags, nullptr, 0, description,
                     defaultValue};
  }
};

// The record a type keeps per field.
struct FieldInfo {
  const char* name;
  u64 nameHash;
  TypeInfo* type;
  u64 offset;
  u32 count;
  u32 flags;
  const FieldAttribute* attributes;
  u32 attributeCount;
  const char* description;
  const void* defaultValue;

  // The value of the attribute of that key (exact), or null.
  const char* FindAttribute(StringView key) const;
};
using TypeField = FieldInfo;

struct TypeBase {
  TypeInfo* type;
  u32 offset;
};

// Writes the whole object to an archive in place of the field walk.
using TypeSerializeCallback = void (*)(const TypeInfo* type, void* object, void* archive);
// Element access of container types (vectors): count and element address.
using TypeContainerAccess = void* (*)(const TypeInfo* type, void* object, u32 index, u32* outCount);

class TypeInfo {
 public:
  static constexpr u32 kMaxBases = 3;

  // Kind bits.
  enum : u32 {
    kKindEnum = 1u << 0,
    kKindFlags = 1u << 1,
  };

  TypeInfo(const char* name, u64 hash, u32 size, u32 valueSize);
  TypeInfo(const TypeInfo&) = delete;
  TypeInfo& operator=(const TypeInfo&) = delete;

  const char* Name() const { return m_name; }
  u64 Hash() const { return m_hash; }
  // The size the registry keeps (the key's second size word) and the key's first size word.
  u32 Size() const { return m_size; }
  u32 ValueSize() const { return m_valueSize; }

  // Reserves room for `count` more records when short, then appends one record per declaration in
  // order (AddField). A field's type is found or created in `registry` by its key.
  void SetFields(const FieldDecl* decls, u32 count, TypeRegistry& registry);
  // Appends one record: name and hash copied, type resolved, offset, count, flags (bit 0 added when the
  // type key's flags are non-zero), attributes, description and default copied. The list doubles
  // when full (1 when empty). Returns the new record (valid until the next append).
  FieldInfo* AddField(const FieldDecl& decl, TypeRegistry& registry);
  u32 FieldCount() const { return m_fields.Size(); }
  const FieldInfo& Field(u32 i) const { return m_fields[i]; }
  const Vector<FieldInfo>& Fields() const { return m_fields; }

  // The first own field of that name (hash, then bytes), else the same search in each base in list
  // order, recursively. *outOffset receives startOffset plus the offsets of the bases crossed. Null
  // (and *outOffset untouched) when no field has the name.
  const FieldInfo* FindField(StringView name, u64 startOffset = 0, u64* outOffset = nullptr) const;

  // Appends a base unless it is in the list already; a fourth base traps.
  void AddBase(TypeInfo* base, u32 offset = 0);
  // The single-base form: a different first base traps.
  void SetBase(TypeInfo* base, u32 offset = 0);
  u32 BaseCount() const { return m_baseCount; }
  const TypeBase& Base(u32 i) const { return m_bases[i]; }

  // Attaches an enumeration: kind bit 0, and bit 1 when it is a set of flags.
  void SetEnum(EnumInfo* info);
  EnumInfo* Enum() const { return m_enum; }
  u32 Kind() const { return m_kind; }
  void SetKind(u32 kind) { m_kind = kind; }

  const char* Description() const { return m_description; }
  void SetDescription(const char* text) { m_description = text; }
  TypeSerializeCallback Serializer() const { return m_serialize; }
  void SetSerializer(TypeSerializeCallback cb) { m_serialize = cb; }
  TypeContainerAccess ContainerAccess() const { return m_containerAccess; }
  void SetContainerAccess(TypeContainerAccess cb) { m_containerAccess = cb; }

 private:
  const char* m_name;
  u64 m_hash;
  u32 m_size;
  u32 m_valueSize;
  Vector<FieldInfo> m_fields;
  u32 m_baseCount = 0;
  TypeBase m_bases[kMaxBases] = {};
  EnumInfo* m_enum = nullptr;
  u32 m_kind = 0;
  TypeContainerAccess m_containerAccess = nullptr;
  TypeSerializeCallback m_serialize = nullptr;
  const char* m_description = nullptr;
};
