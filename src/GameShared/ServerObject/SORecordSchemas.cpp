/*
 * Loads named JSON schemas and checks values against them. LoadFile reads the bytes and leaves the
 * rest to LoadText, which builds a whole new list before it replaces the old one. Check finds a
 * schema by name and hands it to CheckValue, which walks schema and value side by side and calls
 * itself for references, properties and array items. The walk shares one path string, lengthened
 * before each step down and cut back after it, and the first mismatch ends it with that path in
 * the message.
 */
#include "GameShared/ServerObject/SORecordSchemas.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Types/Json.h"

namespace {

// References nest through the list; a cycle or a deep chain stops here.
constexpr u32 kMaxDepth = 64;
constexpr StringView kRefPrefix = "#/definitions/";

// Returns false in every case, so a check can report and give up in one statement; a null why only
// drops the text.
bool Fail(String* why, const String& path, const char* what) {
  if (why) {
    why->Assign(path.View());
    why->Append(": ");
    why->Append(what);
  }
  return false;
}

// Anything but a string reads as empty, so a "$ref" that is not text ends as an unsupported
// reference.
StringView ViewOf(const DictValue& v) { return v.IsString() ? v.AsStringView() : StringView(); }

// A pattern of patternProperties: "." (any non-empty name) or names joined by "|", each found
// anywhere in the property name as a regular expression search would.
bool PatternMatches(StringView pattern, StringView name) {
  if (pattern == StringView(".")) return !name.empty();
  u32 start = 0;
  // Runs one step past the end so that the last alternative is closed like the others: "Day|Week"
  // yields "Day" at i = 3 and "Week" at i = 8, and the name "Weekly" matches the second.
  for (u32 i = 0; i <= pattern.len; ++i) {
    if (i < pattern.len && pattern[i] != '|') continue;
    const StringView alt = pattern.Sub(start, i - start);
    // An empty alternative is skipped because find succeeds at once for empty text, and "Day|"
    // would then match every name.
    if (!alt.empty() && name.sv().find(alt.sv()) != std::string_view::npos) return true;
    start = i + 1;
  }
  return false;
}

bool TypeMatches(StringView type, const DictValue& v) {
  if (type == StringView("object")) return v.IsObject();
  if (type == StringView("array")) return v.IsArray();
  if (type == StringView("string")) return v.IsString();
  if (type == StringView("boolean")) return v.IsBool();
  if (type == StringView("number")) return v.IsNumber();
  // A float without a fraction counts as an integer: 3.0 passes, 3.5 does not.
  if (type == StringView("integer")) return v.IsInt() || (v.IsFloat() && std::floor(v.AsFloat()) == v.AsFloat());
  if (type == StringView("null")) return v.IsNull();
  // An unknown type name, or a type that is not a string, matches no value.
  return false;
}

void AppendKey(String& path, StringView key) {
  path.Append(".");
  path.Append(key);
}

}  // namespace

SORecordSchemas& SORecordSchemas::Global() {
  static SORecordSchemas schemas;
  return schemas;
}

bool SORecordSchemas::LoadFile(StringView path) {
  u8* buffer = nullptr;
  u64 size = 0;
  // A view need not end in a zero, which the log's %s needs.
  const String where(path);
  if (!FileSystem::ReadWholeFile(path, &buffer, &size)) {
    CORE_LOG(LOG_ERROR, "SORecordSchemas: cannot read '%s'", where.c_str());
    return false;
  }
  const bool ok = LoadText(StringView(reinterpret_cast<const char*>(buffer), u32(size)), where.c_str());
  // Freed whether or not the text was accepted.
  GlobalHeap::Free(buffer);
  return ok;
}

bool SORecordSchemas::LoadText(StringView text, const char* where) {
  DictArray list;
  JsonParseError error;
  if (!ParseJSONToDictArray(text, list, &error)) {
    CORE_LOG(LOG_ERROR, "SORecordSchemas: '%s' is not a JSON array (byte %u: %s)", where, error.offset,
             error.reason ? error.reason : "");
    return false;
  }
  Vector<SORecordSchema> loaded;
  loaded.Reserve(list.Size());
  for (u32 i = 0; i < list.Size(); ++i) {
    // An entry that is not an object leaves all three pointers null, so the one test below covers
    // it together with missing or mistyped fields.
    const Dict* entry = list[i].AsDict();
    const DictValue* name = entry ? entry->Find(SharedStringKey("name")) : nullptr;
    const DictValue* schema = entry ? entry->Find(SharedStringKey("schema")) : nullptr;
    if (!name || !name->IsString() || name->AsStringView().empty() || !schema || !schema->IsObject()) {
      CORE_LOG(LOG_ERROR, "SORecordSchemas: '%s' entry %u lacks a name or a schema object", where, i);
      return false;
    }
    // Find stops at the first match, so a second schema of the same name could never be reached.
    for (const SORecordSchema& s : loaded)
      if (s.name.View() == name->AsStringView()) {
        CORE_LOG(LOG_ERROR, "SORecordSchemas: '%s' names '%s' twice", where, s.name.c_str());
        return false;
      }
    SORecordSchema& s = loaded.EmplaceBack();
    s.name.Assign(name->AsStringView());
    schema->WriteJson(s.text);
    s.schema = *schema;
  }
  // Pointers that Find or At gave into the old list end here.
  m_schemas = std::move(loaded);
  return true;
}

const SORecordSchema* SORecordSchemas::Find(StringView name) const {
  for (const SORecordSchema& s : m_schemas)
    if (s.name.View() == name) return &s;
  return nullptr;
}

bool SORecordSchemas::Check(StringView name, const DictValue& value, String* why) const {
  String path("$");
  const SORecordSchema* s = Find(name);
  if (!s) return Fail(why, path, "no schema of that name");
  return CheckValue(s->schema, value, path, why, 0);
}

bool SORecordSchemas::CheckValue(const DictValue& schemaValue, const DictValue& value, String& path, String* why,
                                 u32 depth) const {
  // References, properties and array items each add one, so a value nested more than 64 steps deep
  // fails as well as a cycle of references.
  if (depth > kMaxDepth) return Fail(why, path, "schema references nest too deep");
  const Dict* schema = schemaValue.AsDict();
  if (!schema) return Fail(why, path, "schema is not an object");

  // A reference stands for the whole schema: keywords beside it are not read.
  if (const DictValue* ref = schema->Find(SharedStringKey("$ref"))) {
    const StringView target = ViewOf(*ref);
    // The "<=" also turns down the bare prefix with no name after it.
    if (target.len <= kRefPrefix.len || target.Sub(0, kRefPrefix.len) != kRefPrefix)
      return Fail(why, path, "unsupported reference");
    const SORecordSchema* s = Find(target.Sub(kRefPrefix.len));
    if (!s) return true;  // another module's schema
    return CheckValue(s->schema, value, path, why, depth + 1);
  }
  if (const DictValue* type = schema->Find(SharedStringKey("type")); type && !TypeMatches(ViewOf(*type), value)) {
    String what(ViewOf(*type));
    what.Append(" expected");
    return Fail(why, path, what.c_str());
  }
  if (const DictArray* choices = schema->FindArray(SharedStringKey("enum"))) {
    bool found = false;
    // Only strings are compared, so a number fails even when the enum lists that number.
    for (const DictValue& c : *choices)
      if (c.IsString() && value.IsString() && c.AsStringView() == value.AsStringView()) found = true;
    if (!found) return Fail(why, path, "not one of the listed values");
  }
  if (const Dict* object = value.AsDict()) {
    const Dict* properties = schema->FindDict(SharedStringKey("properties"));
    const Dict* patterns = schema->FindDict(SharedStringKey("patternProperties"));
    // Goes over the value's names, not the schema's, so a listed property that the value lacks is
    // no mismatch.
    for (u32 i = 0; i < object->Count(); ++i) {
      const StringView key(object->KeyAt(i).c_str(), object->KeyAt(i).Length());
      // Marks the parent's path, so "$.Weekly" shrinks back to "$" before the next key. The early
      // returns skip this, as Fail has already copied the path.
      const u32 mark = path.Length();
      AppendKey(path, key);
      bool described = false;
      if (properties)
        if (const DictValue* p = properties->Find(SharedStringKey(key))) {
          described = true;
          if (!CheckValue(*p, object->ValueAt(i), path, why, depth + 1)) return false;
        }
      // A property that is listed by name must still satisfy each pattern that matches it.
      if (patterns)
        for (u32 j = 0; j < patterns->Count(); ++j) {
          const SharedString& pattern = patterns->KeyAt(j);
          if (!PatternMatches(StringView(pattern.c_str(), pattern.Length()), key)) continue;
          described = true;
          if (!CheckValue(patterns->ValueAt(j), object->ValueAt(i), path, why, depth + 1)) return false;
        }
      // A schema with neither keyword leaves its names open; with either one, an unknown name is
      // an error.
      if (!described && (properties || patterns)) return Fail(why, path, "not described by the schema");
      path.Resize(mark);
    }
  }
  if (const DictArray* array = value.AsArray())
    if (const DictValue* items = schema->Find(SharedStringKey("items")))
      for (u32 i = 0; i < array->Size(); ++i) {
        const u32 mark = path.Length();
        path.Append("[");
        path.AppendFormat("%u", i);
        path.Append("]");
        if (!CheckValue(*items, (*array)[i], path, why, depth + 1)) return false;
        path.Resize(mark);
      }
  return true;
}
