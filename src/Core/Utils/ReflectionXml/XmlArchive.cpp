/*
 * Moves the values of reflected objects to or from an XML tree, using one recursive walk for both
 * directions. Visit drives the outermost object through the virtual methods; below that,
 * RecordVisit and FieldVisit call each other until Leaf recognises a type and converts it. The
 * conversion is shared, while the two archive classes choose the place through FieldVisit,
 * RecordNode and LeafSlot. The mode decides there whether a node or attribute is appended or
 * looked up, so both directions must take the same path for a text to be found again.
 */
#include "Core/Utils/ReflectionXml/XmlArchive.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Containers/NameTable.h"
#include "Core/Guid.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/Parse.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Core/Types/SharedString.h"
#include "Core/Utils/AnimCurve/AnimationCurve.h"

// VisitValue comes first because its answer decides whether the object is walked at all. The
// results of VisitBase and VisitField are not used, so a skipped pointer field does not stop the
// walk.
void ReflectionArchive::Visit(ReflectionArchive& archive, const TypeInfo* type, void* object) {
  archive.BeginObject(type, object, "[no obj name]");
  if (!archive.VisitValue(type, object)) {
    if (TypeSerializeCallback custom = type->Serializer()) {
      custom(type, object, static_cast<ReflectionArchive*>(&archive));
    } else {
      CORE_CHECK(type->BaseCount() <= kMaxArchiveBases);
      for (u32 i = 0; i < type->BaseCount(); ++i)
        archive.VisitBase(type->Base(i).type, static_cast<u8*>(object) + type->Base(i).offset);
      for (u32 i = 0; i < type->FieldCount(); ++i) archive.VisitField(type, object, type->Field(i));
    }
  }
  archive.EndObject();
}

namespace {

// None sends the walk on into the type's bases and fields. A new kind needs a row in kLeafNames, a
// case in both switches of Leaf and, for its default value, either a width in PlainWidth or an
// assignment of its own in Leaf.
enum class LeafKind : u8 {
  None,
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  Float,
  Double,
  Bool,
  String,
  AssetName,
  SharedString,
  Vec2,
  Vec3,
  Quat,
  Guid,
  Color4f,
  Dict,
  FilePath,
  AnimationCurve,
};

struct LeafName {
  const char* name;
  LeafKind kind;
};
// Several names may share a kind: "char" is kept as a number, not as a character. The spelling
// must equal the registry name exactly.
constexpr LeafName kLeafNames[] = {
    {"int8_t", LeafKind::Int8},     {"char", LeafKind::Int8},           {"int16_t", LeafKind::Int16},
    {"int32_t", LeafKind::Int32},   {"int64_t", LeafKind::Int64},       {"uint8_t", LeafKind::UInt8},
    {"uint16_t", LeafKind::UInt16}, {"uint32_t", LeafKind::UInt32},     {"uint64_t", LeafKind::UInt64},
    {"float", LeafKind::Float},     {"double", LeafKind::Double},       {"bool", LeafKind::Bool},
    {"String", LeafKind::String},   {"AssetName", LeafKind::AssetName}, {"SharedString", LeafKind::SharedString},
    {"Vec2", LeafKind::Vec2},       {"Vec3", LeafKind::Vec3},           {"Quat", LeafKind::Quat},
    {"Guid", LeafKind::Guid},       {"Color4f", LeafKind::Color4f},     {"Dict", LeafKind::Dict},
    {"FilePath", LeafKind::FilePath}, {"AnimationCurve", LeafKind::AnimationCurve},
};

// The hash is a quick filter and strcmp settles a collision. Both must agree, so a type whose hash
// is not HashBytes64 of its name is treated as a record.
LeafKind Classify(const TypeInfo* type) {
  if (!type || !type->Name()) return LeafKind::None;
  for (const LeafName& l : kLeafNames)
    if (type->Hash() == HashBytes64(StringView(l.name)) && std::strcmp(type->Name(), l.name) == 0) return l.kind;
  return LeafKind::None;
}

// Bytes a plain leaf occupies (the default value is copied over that many).
u32 PlainWidth(LeafKind k) {
  // Vec3 counts as 16 bytes because a fourth float follows its three components. Kinds that give 0
  // here are not copied as bytes; Leaf assigns their defaults through their own types, except
  // Dict, which takes none.
  switch (k) {
    case LeafKind::Int8:
    case LeafKind::UInt8:
    case LeafKind::Bool: return 1;
    case LeafKind::Int16:
    case LeafKind::UInt16: return 2;
    case LeafKind::Int32:
    case LeafKind::UInt32:
    case LeafKind::Float:
    case LeafKind::AssetName: return 4;
    case LeafKind::Int64:
    case LeafKind::UInt64:
    case LeafKind::Double:
    case LeafKind::Vec2: return 8;
    case LeafKind::Vec3:
    case LeafKind::Quat:
    case LeafKind::Guid:
    case LeafKind::Color4f: return 16;
    default: return 0;
  }
}

// An enumeration stored as its underlying integer: 1, 2 or 4 bytes, nothing else.
LeafKind EnumStorage(const EnumInfo* info) {
  // The result stands in for the enumeration's own kind in Leaf, so the integer conversions and
  // PlainWidth work on it unchanged. Any other underlying type, 64-bit ones and bool included,
  // traps.
  const LeafKind k = Classify(info->Underlying());
  switch (k) {
    case LeafKind::Int8:
    case LeafKind::Int16:
    case LeafKind::Int32:
    case LeafKind::UInt8:
    case LeafKind::UInt16:
    case LeafKind::UInt32: return k;
    default: CORE_TRAP(); return LeafKind::None;
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Blank-separated numbers into out[0, max): a token that is not a number gives 0; the components
// after the last token keep their values. Returns how many were stored.
u32 ParseFloats(const char* text, f32* out, u32 max) {
  u32 n = 0;
  const char* p = text;
  while (n < max) {
    while (*p && IsBlank(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !IsBlank(*p)) ++p;
    const char c = *start;
    // Only the first character is tested, so "nan" and "inf" count as non-numbers and give 0.
    const bool number = c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
    // "1 x 3" stores 1, 0 and 3 and returns 3; "1 2" with max 3 returns 2 and leaves out[2] alone.
    out[n++] = number ? static_cast<f32>(ParseDouble(StringView(start, static_cast<u32>(p - start)))) : 0.0f;
  }
  return n;
}

// Truncates instead of rounding: 0.5 gives 127.5 and so 127. The limits are tested before the cast
// because converting a float outside the range of u8 is undefined.
u8 ChannelByte(f32 c) {
  const f32 v = c * 255.0f;
  if (!(v > 0.0f)) return 0;  // negative and NaN
  if (v >= 255.0f) return 255;
  return static_cast<u8>(v);
}

// Builds one JSON object in the dictionary's index order, with a comma before each entry but the
// first, such as {"a":1,"b":2}; an empty dictionary gives {}.
void WriteDictText(String& out, const Dict& dict) {
  out.Reserve(4097);
  out.Append("{", 1);
  for (u32 i = 0; i < dict.Count(); ++i) {
    if (i) out.Append(",", 1);
    // The key goes through the string writer so that quotes and control characters stay valid JSON.
    DictValue key;
    key.SetString(dict.KeyAt(i).View());
    key.WriteJson(out, false, 0);
    out.Append(":", 1);
    dict.EntryAt(i).value.WriteJson(out, false, 0);
  }
  out.Append("}", 1);
}

// Unchecked: the pointer must address an object of the type that the leaf kind stands for.
template <class T>
T& As(void* p) {
  return *static_cast<T*>(p);
}

}  // namespace

// Does for nested values what Visit does for the outermost one. A base is visited with a null
// field and on the same node, so its fields lie beside those of the derived type. The result tells
// whether anything was handled: a record made only of pointer fields gives false.
bool XmlArchiveBase::RecordVisit(XmlNode at, const TypeInfo* type, void* object, const FieldInfo* field) {
  if (Leaf(at, type, object, field)) return true;
  // Must follow the leaf test: a leaf in attribute form belongs to the parent node, and moving
  // earlier would append an empty child for it when writing.
  at = RecordNode(at, field);
  if (type->Serializer()) {
    RunCustom(at, type, object);
    return true;
  }
  CORE_CHECK(type->BaseCount() <= kMaxArchiveBases);
  // Combined with |= and not ||, which would stop visiting bases and fields after the first that
  // returned true.
  bool any = false;
  for (u32 i = 0; i < type->BaseCount(); ++i)
    any |= RecordVisit(at, type->Base(i).type, static_cast<u8*>(object) + type->Base(i).offset, nullptr);
  for (u32 i = 0; i < type->FieldCount(); ++i) any |= FieldVisit(at, object, type->Field(i));
  return any;
}

// Converts one value and returns true for every leaf type, even when reading found no text; false
// means only that the type has to be walked as a record. The field may be null (a base or the
// outermost object), in which case there is no default value to fall back on.
bool XmlArchiveBase::Leaf(XmlNode at, const TypeInfo* type, void* object, const FieldInfo* field) {
  const EnumInfo* enumInfo = type ? type->Enum() : nullptr;
  const LeafKind kind = enumInfo ? EnumStorage(enumInfo) : Classify(type);
  if (kind == LeafKind::None) return false;
  // Enumerations with this bit are stored as names joined by "|"; the others go through the
  // integer cases below.
  const bool byName = enumInfo && (enumInfo->Kind() & 1u) != 0;
  // Taken only after the type is known to be a leaf, because in write mode asking for a slot can
  // append an attribute or a child.
  Slot slot = LeafSlot(at, field, kind == LeafKind::Dict);

  if (Writing()) {
    // These buffers are declared outside the switch because text may point into any of them until
    // the slot is set at the end.
    char buf[128];
    const char* text = buf;
    String longText;
    StaticString512_t names;
    if (byName) {
      enumInfo->ToString(enumInfo->ReadValue(object), names, "|");
      text = names.c_str();
    } else {
      switch (kind) {
        case LeafKind::Int8: std::snprintf(buf, sizeof buf, "%d", As<i8>(object)); break;
        case LeafKind::Int16: std::snprintf(buf, sizeof buf, "%d", As<i16>(object)); break;
        case LeafKind::Int32: std::snprintf(buf, sizeof buf, "%d", As<i32>(object)); break;
        case LeafKind::Int64: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(As<i64>(object))); break;
        case LeafKind::UInt8: std::snprintf(buf, sizeof buf, "%u", As<u8>(object)); break;
        case LeafKind::UInt16: std::snprintf(buf, sizeof buf, "%u", As<u16>(object)); break;
        case LeafKind::UInt32: std::snprintf(buf, sizeof buf, "%u", As<u32>(object)); break;
        case LeafKind::UInt64:
          std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(As<u64>(object)));
          break;
        // Nine significant digits are enough for any f32 to read back unchanged; a double needs
        // the 17 used below.
        case LeafKind::Float: std::snprintf(buf, sizeof buf, "%.*g", 9, static_cast<double>(As<f32>(object))); break;
        case LeafKind::Double: std::snprintf(buf, sizeof buf, "%.*g", 17, As<f64>(object)); break;
        case LeafKind::Bool: text = As<bool>(object) ? "true" : "false"; break;
        case LeafKind::String: text = As<String>(object).c_str(); break;
        case LeafKind::AssetName: text = NameTable::GetText(As<u32>(object)); break;
        case LeafKind::SharedString: text = As<SharedString>(object).c_str(); break;
        case LeafKind::Vec2:
        case LeafKind::Vec3:
        case LeafKind::Quat: {
          // %g keeps six significant digits, so a component of 0.123456789 is written as 0.123457.
          const f32* v = static_cast<const f32*>(object);
          if (kind == LeafKind::Vec2)
            std::snprintf(buf, sizeof buf, "%g %g", v[0], v[1]);
          else if (kind == LeafKind::Vec3)
            std::snprintf(buf, sizeof buf, "%g %g %g", v[0], v[1], v[2]);
          else
            std::snprintf(buf, sizeof buf, "%g %g %g %g", v[0], v[1], v[2], v[3]);
          break;
        }
        case LeafKind::Guid: {
          const GuidText g = Guid::ToString(As<Guid>(object));
          // Copied into buf because g ends with this block while text is used after it.
          std::snprintf(buf, sizeof buf, "%s", g.c_str());
          break;
        }
        case LeafKind::Color4f: {
          const f32* c = static_cast<const f32*>(object);
          const u8 r = ChannelByte(c[0]), g = ChannelByte(c[1]), b = ChannelByte(c[2]), a = ChannelByte(c[3]);
          // Opaque colours leave the alpha out and the reader fills it in again: (1, 0.5, 0, 1) is
          // written as "255 127 0".
          if (a == 255)
            std::snprintf(buf, sizeof buf, "%d %d %d", r, g, b);
          else
            std::snprintf(buf, sizeof buf, "%d %d %d %d", r, g, b, a);
          break;
        }
        case LeafKind::Dict:
          WriteDictText(longText, As<Dict>(object));
          text = longText.c_str();
          break;
        case LeafKind::FilePath: text = As<FilePath>(object).c_str(); break;
        case LeafKind::AnimationCurve:
          As<AnimationCurve>(object).ToText(longText);
          text = longText.c_str();
          break;
        default: break;
      }
    }
    if (slot.isAttribute)
      slot.attr.set_value(text);
    else
      slot.text.set(text);
    return true;
  }

  // An attribute is present even with an empty value, whereas node text is present only when the
  // node holds character data.
  const bool present = slot.isAttribute ? bool(slot.attr) : bool(slot.text);
  if (!present) {
    // The fourth float is zeroed even when the three components keep their old values, so it never
    // holds leftovers after a read.
    if (kind == LeafKind::Vec3) static_cast<f32*>(object)[3] = 0.0f;
    // Without a default the object keeps its value; a Dict keeps its contents even if the field
    // has one.
    if (!field || !field->defaultValue || kind == LeafKind::Dict) return true;
    const void* def = field->defaultValue;
    // These types are assigned through their own operations, since copying their bytes would
    // duplicate whatever they manage internally. The remaining kinds, enumerations included, are
    // plain bytes.
    if (kind == LeafKind::String)
      As<String>(object).AssignString(*static_cast<const String*>(def));
    else if (kind == LeafKind::SharedString)
      As<SharedString>(object).Assign(*static_cast<const SharedString*>(def));
    else if (kind == LeafKind::FilePath)
      As<FilePath>(object) = *static_cast<const FilePath*>(def);
    else if (kind == LeafKind::AnimationCurve)
      As<AnimationCurve>(object).Assign(*static_cast<const AnimationCurve*>(def));
    else
      std::memcpy(object, def, PlainWidth(kind));
    // Needed again because the 16-byte copy also brought over the fourth float of the default.
    if (kind == LeafKind::Vec3) static_cast<f32*>(object)[3] = 0.0f;
    return true;
  }

  const char* text = slot.isAttribute ? slot.attr.value() : slot.text.get();
  if (byName) {
    // Names that cannot be parsed fall back to the default value, or leave the object as it was
    // when there is none.
    i32 value = 0;
    if (enumInfo->FromString(StringView(text), &value, "|")) {
      enumInfo->WriteValue(object, value);
    } else if (field && field->defaultValue) {
      std::memcpy(object, field->defaultValue, PlainWidth(kind));
    }
    return true;
  }
  auto asInt = [&] { return slot.isAttribute ? slot.attr.as_int() : slot.text.as_int(); };
  auto asUInt = [&] { return slot.isAttribute ? slot.attr.as_uint() : slot.text.as_uint(); };
  switch (kind) {
    // The narrow kinds keep the low bits of the parsed number: "300" read into 8 bits gives 44.
    case LeafKind::Int8: As<i8>(object) = static_cast<i8>(asInt()); break;
    case LeafKind::Int16: As<i16>(object) = static_cast<i16>(asInt()); break;
    case LeafKind::Int32: As<i32>(object) = asInt(); break;
    case LeafKind::Int64: As<i64>(object) = slot.isAttribute ? slot.attr.as_llong() : slot.text.as_llong(); break;
    case LeafKind::UInt8: As<u8>(object) = static_cast<u8>(asUInt()); break;
    case LeafKind::UInt16: As<u16>(object) = static_cast<u16>(asUInt()); break;
    case LeafKind::UInt32: As<u32>(object) = asUInt(); break;
    case LeafKind::UInt64: As<u64>(object) = slot.isAttribute ? slot.attr.as_ullong() : slot.text.as_ullong(); break;
    case LeafKind::Float: As<f32>(object) = slot.isAttribute ? slot.attr.as_float() : slot.text.as_float(); break;
    case LeafKind::Double: As<f64>(object) = slot.isAttribute ? slot.attr.as_double() : slot.text.as_double(); break;
    case LeafKind::Bool: As<bool>(object) = slot.isAttribute ? slot.attr.as_bool() : slot.text.as_bool(); break;
    case LeafKind::String: As<String>(object).Assign(text); break;
    case LeafKind::AssetName: As<u32>(object) = NameTable::Intern(StringView(text)); break;
    case LeafKind::SharedString: As<SharedString>(object).AssignText(StringView(text)); break;
    case LeafKind::Vec2: ParseFloats(text, static_cast<f32*>(object), 2); break;
    case LeafKind::Vec3:
      // With fewer than three tokens the missing components keep their old values, but the fourth
      // float is still cleared.
      ParseFloats(text, static_cast<f32*>(object), 3);
      static_cast<f32*>(object)[3] = 0.0f;
      break;
    case LeafKind::Quat: ParseFloats(text, static_cast<f32*>(object), 4); break;
    case LeafKind::Guid: As<Guid>(object) = Guid::FromString(StringView(text)); break;
    case LeafKind::Color4f: {
      // Alpha starts at 255 so that a text of three numbers is opaque: "255 0 0" gives (1, 0, 0,
      // 1). Parsing into a local keeps a short text such as "12 34" from leaving a half-changed
      // colour.
      f32 v[4] = {0, 0, 0, 255.0f};
      f32* c = static_cast<f32*>(object);
      if (ParseFloats(text, v, 4) >= 3) {
        for (u32 i = 0; i < 4; ++i) c[i] = v[i] / 255.0f;
      } else {
        c[0] = c[1] = c[2] = c[3] = 1.0f;  // unreadable colour: opaque white
      }
      break;
    }
    case LeafKind::Dict: {
      Dict& d = As<Dict>(object);
      // Emptied first so that keys held before the read do not survive beside the parsed ones.
      d.Clear();
      ParseJSONToDict(StringView(text), d);
      break;
    }
    // Clamped to the path's 260 characters.
    case LeafKind::FilePath: As<FilePath>(object).Assign(StringView(text)); break;
    // A text that is not a curve's leaves it without keys (logged by the curve).
    case LeafKind::AnimationCurve: As<AnimationCurve>(object).FromText(StringView(text)); break;
    default: break;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Element form

XmlArchiveBase::Slot XmlElementArchive::LeafSlot(XmlNode at, const FieldInfo*, bool) {
  // The field and the dict flag play no part here: FieldVisit has already moved to the value's own
  // element, so the text always belongs to `at`.
  Slot s;
  s.text = at.Native().text();
  return s;
}

// A field marked as not serialized counts as handled and gives true, a pointer field gives false;
// neither touches the tree. A count of 0 is treated like a single value.
bool XmlElementArchive::FieldVisit(XmlNode at, void* object, const FieldInfo& field) {
  if (field.flags & kFieldNotSerialized) return true;
  if (field.flags & kFieldPointer) return false;
  XmlNode child = Writing() ? at.AppendChild(field.name) : at.Child(field.name);
  u8* value = static_cast<u8*>(object) + field.offset;
  if (field.count <= 1) {
    RecordVisit(child, field.type, value, &field);
    return true;
  }
  const u32 stride = field.type->Size();
  // The field's element wraps the array, and each value gets an "it" element inside it, so an
  // array of three makes one child with three "it" children.
  if (Writing()) {
    for (u32 i = 0; i < field.count; ++i) RecordVisit(child.AppendChild("it"), field.type, value + i * stride, &field);
  } else {
    XmlNode it = child.Child("it");
    // Runs over the field's count, not over the elements found: when the "it" elements run out,
    // the remaining values take the missing-text path in Leaf, and surplus elements are ignored.
    for (u32 i = 0; i < field.count; ++i) {
      RecordVisit(it, field.type, value + i * stride, &field);
      it = it.NextSibling("it");
    }
  }
  return true;
}

void XmlElementArchive::RunCustom(XmlNode at, const TypeInfo* type, void* object) {
  // The callback sees only an archive, whose node tells it where to work. This archive's node
  // still stands for the outer object, so a nested value needs a temporary one placed on `at`.
  XmlElementArchive temp(mode, at);
  type->Serializer()(type, object, static_cast<ReflectionArchive*>(&temp));
}

// ---------------------------------------------------------------------------------------------
// Attribute form

XmlNode XmlAttributeArchive::RecordNode(XmlNode at, const FieldInfo* field) {
  // Bases stay in the element of the derived object, and array elements already received their own
  // child in FieldVisit; a second step down here would nest them twice.
  if (!field || field->count != 1) return at;
  return Writing() ? at.AppendChild(field->name) : at.Child(field->name);
}

XmlArchiveBase::Slot XmlAttributeArchive::LeafSlot(XmlNode at, const FieldInfo* field, bool dict) {
  // A single field lends its name to the attribute. Array elements, bases and the outermost value
  // have no name of their own at this point and use "v".
  const char* name = field && field->count == 1 && field->name && field->name[0] ? field->name : "v";
  Slot s;
  // A dictionary's JSON goes into the text of a child element instead of an attribute.
  if (dict) {
    s.text = (Writing() ? at.AppendChild(name) : at.Child(name)).Native().text();
    return s;
  }
  s.isAttribute = true;
  // append_attribute does not look for an existing attribute of that name, so writing expects a
  // fresh element; a second pass over the same one would add duplicates.
  s.attr = Writing() ? at.Native().append_attribute(name) : at.Native().attribute(name);
  return s;
}

bool XmlAttributeArchive::FieldVisit(XmlNode at, void* object, const FieldInfo& field) {
  if (field.flags & kFieldNotSerialized) return true;
  if (field.flags & kFieldPointer) return false;
  u8* value = static_cast<u8*>(object) + field.offset;
  if (field.count <= 1) {
    // The parent node is passed on unchanged, because only the type decides what comes next:
    // LeafSlot adds an attribute to it, or RecordNode steps into a child.
    RecordVisit(at, field.type, value, &field);
    return true;
  }
  const u32 stride = field.type->Size();
  if (Writing()) {
    // No wrapper element here: an array of three becomes three sibling elements that all bear the
    // field's name, each with its value in "v" or, for records, with the record's own fields.
    for (u32 i = 0; i < field.count; ++i)
      RecordVisit(at.AppendChild(field.name), field.type, value + i * stride, &field);
  } else {
    XmlNode c = at.Child(field.name);
    // Siblings are matched by name and in document order, so other fields' elements between them
    // do no harm. Values past the last match are handled as missing.
    for (u32 i = 0; i < field.count; ++i) {
      RecordVisit(c, field.type, value + i * stride, &field);
      c = c.NextSibling(field.name);
    }
  }
  return true;
}

void XmlAttributeArchive::RunCustom(XmlNode at, const TypeInfo* type, void* object) {
  // Carries the mode over and stays in attribute form, so whatever the callback visits is laid out
  // like the rest of the tree.
  XmlAttributeArchive temp(mode, at);
  type->Serializer()(type, object, static_cast<ReflectionArchive*>(&temp));
}
