// Reflected settings records on level nodes: one attribute per field, named by the field, in the text
// form of the field's type (the attribute form of the reflection XML archive). Environment entities
// keep their component's settings this way, and the editor changes single fields by name.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class TypeInfo;
class XmlNode;
class PropertyValue;

// Every field of the type (and of at most two base types) that has an attribute of its name on the
// node is set from the attribute's text; other fields keep their values and other attributes are
// ignored. A null record, type or node does nothing.
void ReadSettingsAttributes(const XmlNode& node, void* record, const TypeInfo* type);
// Appends one attribute per field with the field's text form.
void WriteSettingsAttributes(XmlNode& node, const void* record, const TypeInfo* type);

// One field by name, searched in the type and then its bases: false when no field has the name (or
// it has no text form). Setting converts the text as a level file's attribute would.
bool SetSettingsField(void* record, const TypeInfo* type, StringView name, StringView text);
// Numbers, bools and vectors as their own kinds, every other field as its text.
bool GetSettingsField(const void* record, const TypeInfo* type, StringView name, PropertyValue& value);
