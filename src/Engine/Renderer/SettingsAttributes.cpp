/*
 * Moves reflected records to and from XML attributes, either whole or one field at a time. Whole
 * records take a single archive visit over the caller's node. The single-field calls first resolve
 * a name to a field and the object declaring it, then convert through an attribute on a temporary
 * document, so both routes share one text format. Reading a lone float, bool, 32-bit integer, Vec2
 * or Vec3 skips the XML step.
 */
#include "Engine/Renderer/SettingsAttributes.h"

#include <cstring>

#include "Core/Math/Vector.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Text/String.h"
#include "Core/Utils/ReflectionXml/XmlArchive.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/PropertyValue.h"

namespace {

// The field of that name and the address of the object that declares it.
const FieldInfo* FindNamedField(const TypeInfo* type, const void* record, StringView name, u8*& owner) {
  if (!type || !record || !name.len) return nullptr;
  // The lookup reports where the declaring object sits inside the record; a field's address is
  // therefore owner plus field->offset, also for a field found in a base. Pointer fields are
  // refused, just like unknown names.
  u64 offset = 0;
  const FieldInfo* field = type->FindField(name, 0, &offset);
  if (!field || (field->flags & kFieldPointer) || !field->type) return nullptr;
  owner = const_cast<u8*>(static_cast<const u8*>(record)) + offset;
  return field;
}

bool IsType(const FieldInfo& field, const char* name) {
  return field.type->Name() && std::strcmp(field.type->Name(), name) == 0;
}

}  // namespace

void ReadSettingsAttributes(const XmlNode& node, void* record, const TypeInfo* type) {
  if (!record || !type || node.IsNull()) return;
  XmlAttributeArchive archive(kXmlArchiveRead, node);
  ReflectionArchive::Visit(archive, type, record);
}

void WriteSettingsAttributes(XmlNode& node, const void* record, const TypeInfo* type) {
  if (!record || !type || node.IsNull()) return;
  XmlAttributeArchive archive(kXmlArchiveWrite, node);
  // Writing only reads the record.
  ReflectionArchive::Visit(archive, type, const_cast<void*>(record));
}

bool SetSettingsField(void* record, const TypeInfo* type, StringView name, StringView text) {
  u8* owner = nullptr;
  const FieldInfo* field = FindNamedField(type, record, name, owner);
  if (!field) return false;
  // The text goes through the same reader as a level file's attribute.
  XmlDocument doc;
  XmlNode holder = doc.Native().append_child("v");
  // The view need not be null-terminated, while the attribute call takes a C string, hence the
  // copy.
  String value;
  value.Assign(text);
  holder.AppendAttribute(field->name, value.c_str());
  XmlAttributeArchive archive(kXmlArchiveRead, holder);
  return archive.VisitField(type, owner, *field);
}

bool GetSettingsField(const void* record, const TypeInfo* type, StringView name, PropertyValue& value) {
  u8* owner = nullptr;
  const FieldInfo* field = FindNamedField(type, record, name, owner);
  if (!field) return false;
  const u8* at = owner + field->offset;
  // Arrays and enums go to the text route below even when their type name would match one of these
  // cases.
  if (field->count <= 1 && !field->type->Enum()) {
    if (IsType(*field, "float")) {
      f32 f;
      std::memcpy(&f, at, sizeof f);
      value.SetFloat(f);
      return true;
    }
    if (IsType(*field, "bool")) {
      value.SetBool(*at != 0);
      return true;
    }
    if (IsType(*field, "uint32_t") || IsType(*field, "int32_t")) {
      // Both signednesses share the same four bytes and differ only in the cast: 0xFFFFFFFF is
      // stored as 4294967295 for uint32_t and as -1 for int32_t.
      u32 u;
      std::memcpy(&u, at, sizeof u);
      if (IsType(*field, "uint32_t"))
        value.SetUInt(u);
      else
        value.SetInt(static_cast<i32>(u));
      return true;
    }
    if (IsType(*field, "Vec2") || IsType(*field, "Vec3")) {
      f32 v[3];
      const u32 n = IsType(*field, "Vec2") ? 2 : 3;
      std::memcpy(v, at, n * sizeof(f32));
      value.SetFloats(v, n);
      return true;
    }
  }
  XmlDocument doc;
  XmlNode holder = doc.Native().append_child("v");
  XmlAttributeArchive archive(kXmlArchiveWrite, holder);
  if (!archive.VisitField(type, owner, *field)) return false;
  value.SetText(StringView(holder.GetAttribute(field->name)));
  return true;
}
