// The visitor through which archives read and write reflected objects, and the generic walk that
// drives it over a type's bases and fields.
//
// An archive is a short-lived object on the caller's stack; one thread at a time. The type records
// belong to the type registry and are only read.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Reflection/TypeInfo.h"

class ReflectionArchive {
 public:
  // Bases an archive walks; a type with more is a programming error.
  static constexpr u32 kMaxArchiveBases = 2;

  virtual ~ReflectionArchive() = default;
  virtual void BeginObject(const TypeInfo* type, void* object, const char* name) = 0;
  virtual void EndObject() = 0;
  // Converts one leaf value; false when the type is not a leaf.
  virtual bool VisitValue(const TypeInfo* type, void* object) = 0;
  // A base-class part of an object.
  virtual bool VisitBase(const TypeInfo* type, void* object) = 0;
  // One field of the object; `owner` is the type that declares it.
  virtual bool VisitField(const TypeInfo* owner, void* object, const FieldInfo& field) = 0;

  // BeginObject with "[no obj name]", then the value; when it is not a leaf, the type's custom
  // callback (given this archive) or each base and each field in declaration order; then EndObject.
  static void Visit(ReflectionArchive& archive, const TypeInfo* type, void* object);
};
