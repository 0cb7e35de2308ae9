// The JSON schemas of the records the back end keeps in server-object records, settings and messages
// (user roles, quests, ranked events, missions, blueprints, auction quotes, ...), loaded from one data
// file (data/schemas/record_schemas.json: an array of {"name", "schema"}). A reference
// "#/definitions/Name" names another schema of the list; references to schemas this list does not hold
// (those of other modules) are taken as matching.
//
// `Check` reads the keywords type, properties, patternProperties (alternations of names, "." for any
// name; a property that no pattern and no listed property describes is reported), items, $ref and
// enum; format and description are kept, not enforced. Main thread: loaded at start-up, read after.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"

struct SORecordSchema {
  String name;
  String text;  // the schema as compact JSON
  DictValue schema;
};

class SORecordSchemas {
 public:
  // Replaces the list with the file's; a file that cannot be read, is not an array of {"name",
  // "schema" object} or repeats a name is logged with its path and changes nothing.
  bool LoadFile(StringView path);
  bool LoadText(StringView text, const char* where);

  u32 Count() const { return m_schemas.Size(); }
  const SORecordSchema& At(u32 i) const { return m_schemas[i]; }
  const SORecordSchema* Find(StringView name) const;

  // True when the value matches the named schema; otherwise false and, when given, the first
  // mismatch with its path ("$.Weekly.value: integer expected").
  bool Check(StringView name, const DictValue& value, String* why = nullptr) const;

  // The module's list, filled by LoadFile at start-up.
  static SORecordSchemas& Global();

 private:
  bool CheckValue(const DictValue& schema, const DictValue& value, String& path, String* why, u32 depth) const;

  Vector<SORecordSchema> m_schemas;
};
