// Typed values kept one per XML element: a child element named after the key whose attribute
// "value" holds the value as text. Preset files and environment settings are stored this way.
//
// Readers (parent, key, out) -> bool: false with `out` untouched when the parent is null or has no
// child of that exact name; otherwise they convert the first such child's first "value" attribute
// (the empty text when it has none) and return the conversion's result. Writers append a new child
// (they never look for an existing one) and do nothing unless the parent is an element or a document.
// Numbers are read and written without regard to the process locale. A number too large for a float
// is refused: the reader logs an ERROR, leaves `out` untouched and returns false.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Core/Xml/XmlDocument.h"

struct Guid;
class FilePath;

// True when the text begins with '1', 'T', 't', 'Y' or 'y'.
bool ReadBoolValue(XmlNode parent, const char* key, bool& out);
// Decimal, "0x" hexadecimal or leading-"0" octal; no sign ("-5" gives 0).
bool ReadUIntValue(XmlNode parent, const char* key, u32& out);
bool ReadIntValue(XmlNode parent, const char* key, i32& out);
// 0 without text.
bool ReadFloatValue(XmlNode parent, const char* key, f32& out);
// True only when exactly two numbers were read.
bool ReadVec2Value(XmlNode parent, const char* key, Vec2& out);
// w becomes 0; true only when exactly three numbers were read.
bool ReadVec3Value(XmlNode parent, const char* key, Vec3& out);
// True whatever the count; missing numbers keep their value.
bool ReadVec4Value(XmlNode parent, const char* key, Vec4& out);
bool ReadPathValue(XmlNode parent, const char* key, FilePath& out);
// The NameTable id of the text.
bool ReadNameValue(XmlNode parent, const char* key, u32& out);
// The zero Guid unless the text is a 36-character Guid.
bool ReadGuidValue(XmlNode parent, const char* key, Guid& out);
// A colour name (with an optional alpha) or colour bytes; 0xFFFFFFFF and false when neither.
bool ReadColorValue(XmlNode parent, const char* key, u32& out);

void WriteBoolValue(XmlNode parent, const char* key, bool value);
// "0x%X" when the key contains "Color" or "color", else decimal.
void WriteUIntValue(XmlNode parent, const char* key, u32 value);
void WriteIntValue(XmlNode parent, const char* key, i32 value);
void WriteFloatValue(XmlNode parent, const char* key, f32 value);         // "%g"
void WriteVec2Value(XmlNode parent, const char* key, const Vec2& value);  // "%.3f %.3f"
void WriteVec3Value(XmlNode parent, const char* key, const Vec3& value);  // "%.3f %.3f %.3f"
void WriteVec4Value(XmlNode parent, const char* key, const Vec4& value);  // "%g %g %g %g"
void WriteTextValue(XmlNode parent, const char* key, const char* text);
void WriteNameValue(XmlNode parent, const char* key, u32 nameId);
void WriteGuidValue(XmlNode parent, const char* key, const Guid& value);
// "r g b" when opaque, else "r g b a".
void WriteColorValue(XmlNode parent, const char* key, u32 color);

// The element's own "mergeId" attribute: 0 when missing; pugixml's unsigned conversion.
u32 ReadMergeId(XmlNode element);
void WriteMergeId(XmlNode element, u32 id);

// A colour straight from an attribute of a level node: the default when the attribute is missing or
// empty, 0xFFFFFFFF when it is neither a colour name nor colour bytes.
u32 ReadColorAttribute(XmlNode node, const char* name, u32 defaultColor);

// Locale-independent printf forms used by the writers: "%g" and "%.3f" of one float into `out`
// (at least 32 characters); the characters written.
u32 FormatFloatG(char* out, u32 size, f32 value);
// "r g b" when the colour is opaque, else "r g b a".
void FormatColorBytes(char* out, u32 size, u32 color);
u32 FormatFloatFixed3(char* out, u32 size, f32 value);
