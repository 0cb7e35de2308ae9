/*
 * Reads and writes typed values as child elements whose text sits in a "value" attribute, plus a
 * few values held directly as attributes. Readers look the child up through FindValue and return
 * false when it is absent, with the caller's variable unchanged, so a default can be set
 * beforehand. Writers turn the value into text and pass it to Append, which adds a child without
 * looking for an existing one; writing a key twice therefore leaves two children.
 */
#include "Engine/Renderer/XmlValues.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Colors/Color.h"
#include "Core/Containers/NameTable.h"
#include "Core/Guid.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/Parse.h"
#include "Core/Text/TextTime.h"

namespace {
// The "value" text of the key's child, or null when there is no such child.
const char* FindValue(XmlNode parent, const char* key) {
  // Null means there is no child. A child that lacks the attribute still counts as found, and the
  // readers go on to parse its text.
  if (parent.IsNull()) return nullptr;
  const XmlNode child = parent.Child(key);
  if (child.IsNull()) return nullptr;
  return child.Attribute("value").Value();  // "" when missing
}

// Only elements and documents can hold children; for a node of another kind Append does nothing.
bool Writable(XmlNode parent) {
  const u32 kind = parent.Kind();
  return kind == pugi::node_element || kind == pugi::node_document;
}

void Append(XmlNode parent, const char* key, const char* text) {
  if (!Writable(parent)) return;
  XmlNode child = parent.AppendChild(key);
  child.AppendAttribute("value", text);
}

// Joins numbers formatted by `fmt` with single blanks.
template <class Fmt>
void AppendFloats(XmlNode parent, const char* key, const f32* v, u32 n, Fmt fmt) {
  // Large enough for the widest callers. A fixed-format f32 takes up to 44 characters (sign, 39
  // digits, point, 3 decimals), so three with two blanks need 134. Four would need 179, more than
  // fits; the four-number writer uses the shorter general format.
  char text[160];
  u32 used = 0;
  for (u32 i = 0; i < n; ++i) {
    if (i) text[used++] = ' ';
    // `fmt` returns the length without the terminator, so the next blank overwrites that
    // terminator and the list stays one string.
    used += fmt(text + used, sizeof(text) - used, v[i]);
  }
  text[used] = '\0';
  Append(parent, key, text);
}

// An overflowing number reads as infinity, which written back would read as something else.
void LogNotFinite(const char* key, const char* text) {
  CORE_LOG(LOG_ERROR, "XML value '%s': \"%.40s\" is not a finite number; the value stays", key, text);
}

// Parses up to n numbers over `v` (which holds the current values); false, with `v` untouched, when
// one is not finite.
bool ParseFinite(const char* key, const char* text, f32* v, u32 n, u32& count) {
  // Room for four numbers, so n must not exceed 4. Starting from the current values lets a short
  // list replace only the front: "1 2" read over 5, 6, 7 gives 1, 2, 7 with a count of 2.
  f32 parsed[4];
  for (u32 i = 0; i < n; ++i) parsed[i] = v[i];
  count = ParseFloatList(text, parsed, n);
  // Only the numbers that came from the text are checked, not the current values kept behind them.
  for (u32 i = 0; i < count; ++i) {
    if (!std::isfinite(parsed[i])) {
      LogNotFinite(key, text);
      return false;
    }
  }
  for (u32 i = 0; i < n; ++i) v[i] = parsed[i];
  return true;
}

u32 ToChars(char* out, u32 size, f32 value, std::chars_format format, int precision) {
  // std::to_chars writes no terminator, so one byte is held back for it. When the number does not
  // fit, the length becomes 0 and the text empty. Unlike printf, the output does not depend on the
  // locale.
  const std::to_chars_result r = std::to_chars(out, out + size - 1, static_cast<double>(value), format, precision);
  const u32 n = r.ec == std::errc() ? static_cast<u32>(r.ptr - out) : 0;
  out[n] = '\0';
  return n;
}
}  // namespace

// Six significant digits: 0.1 gives "0.1" and 1234567 gives "1.23457e+06", so large values are
// rounded.
u32 FormatFloatG(char* out, u32 size, f32 value) { return ToChars(out, size, value, std::chars_format::general, 6); }
// Three decimals at any size: 0.5 gives "0.500", and 0.0004 gives "0.000".
u32 FormatFloatFixed3(char* out, u32 size, f32 value) { return ToChars(out, size, value, std::chars_format::fixed, 3); }

bool ReadBoolValue(XmlNode parent, const char* key, bool& out) {
  const char* t = FindValue(parent, key);
  if (!t) return false;
  out = XmlTextIsTrue(t);
  return true;
}

bool ReadUIntValue(XmlNode parent, const char* key, u32& out) {
  const char* t = FindValue(parent, key);
  if (!t) return false;
  out = ParseUnsigned(StringView(t));
  return true;
}

bool ReadIntValue(XmlNode parent, const char* key, i32& out) {
  const char* t = FindValue(parent, key);
  if (!t) return false;
  out = ParseInt(StringView(t));
  return true;
}

bool ReadFloatValue(XmlNode parent, const char* key, f32& out) {
  const char* t = FindValue(parent, key);
  if (!t) return false;
  const f32 v = static_cast<f32>(ParseDouble(StringView(t)));
  // Checked after narrowing, because a number such as 1e39 is finite as a double but becomes
  // infinity as an f32.
  if (!std::isfinite(v)) {
    LogNotFinite(key, t);
    return false;
  }
  out = v;
  return true;
}

bool ReadVec2Value(XmlNode parent, const char* key, Vec2& out) {
  const char* t = FindValue(parent, key);
  if (!t) return false;
  f32 v[2] = {out.x, out.y};
  u32 n = 0;
  if (!ParseFinite(key, t, v, 2, n)) return false;
  out.x = v[0];
  out.y = v[1];
  // False here can also mean that the text held fewer than two numbers; those it did hold have
  // been stored by then.
  return n == 2;
}

bool ReadVec3Value(XmlNode parent, const char* key, Vec3& out) {
  const char* t = FindValue(parent, key);
  if (!t) return false;
  f32 v[3] = {out.x, out.y, out.z};
  u32 n = 0;
  if (!ParseFinite(key, t, v, 3, n)) return false;
  // The unused fourth component is reset too, but only once the whole text has been accepted.
  out.w = 0.0f;
  out.x = v[0];
  out.y = v[1];
  out.z = v[2];
  return n == 3;
}

bool ReadVec4Value(XmlNode parent, const char* key, Vec4& out) {
  const char* t = FindValue(parent, key);
  if (!t) return false;
  f32 v[4] = {out.x, out.y, out.z, out.w};
  u32 n = 0;
  if (!ParseFinite(key, t, v, 4, n)) return false;
  out = Vec4(v[0], v[1], v[2], v[3]);
  // A short list is accepted here, unlike in the two- and three-number readers: "1 2" over 0, 0,
  // 0, 1 stores 1, 2, 0, 1 and returns true.
  return true;
}

bool ReadPathValue(XmlNode parent, const char* key, FilePath& out) {
  const char* t = FindValue(parent, key);
  if (!t) return false;
  out.Assign(StringView(t));
  return true;
}

bool ReadNameValue(XmlNode parent, const char* key, u32& out) {
  const char* t = FindValue(parent, key);
  if (!t) return false;
  out = NameTable::Intern(StringView(t));
  return true;
}

bool ReadGuidValue(XmlNode parent, const char* key, Guid& out) {
  const char* t = FindValue(parent, key);
  if (!t) return false;
  out = Guid::FromString(StringView(t));
  return true;
}

bool ReadColorValue(XmlNode parent, const char* key, u32& out) {
  const char* t = FindValue(parent, key);
  if (!t) return false;
  return ParseColor(StringView(t), out);
}

void WriteBoolValue(XmlNode parent, const char* key, bool value) { Append(parent, key, value ? "true" : "false"); }

void WriteUIntValue(XmlNode parent, const char* key, u32 value) {
  char text[16];
  // The key's spelling picks the format: under a key containing "Color" or "color" 255 is written
  // as "0xFF", under another as "255". The match is case-sensitive, so renaming a key can change
  // its format. Either form needs at most 10 characters.
  const bool color = std::strstr(key, "Color") || std::strstr(key, "color");
  std::snprintf(text, sizeof text, color ? "0x%X" : "%u", value);
  Append(parent, key, text);
}

void WriteIntValue(XmlNode parent, const char* key, i32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  Append(parent, key, text);
}

void WriteFloatValue(XmlNode parent, const char* key, f32 value) { AppendFloats(parent, key, &value, 1, FormatFloatG); }

void WriteVec2Value(XmlNode parent, const char* key, const Vec2& value) {
  const f32 v[2] = {value.x, value.y};
  AppendFloats(parent, key, v, 2, FormatFloatFixed3);
}

void WriteVec3Value(XmlNode parent, const char* key, const Vec3& value) {
  const f32 v[3] = {value.x, value.y, value.z};
  AppendFloats(parent, key, v, 3, FormatFloatFixed3);
}

void WriteVec4Value(XmlNode parent, const char* key, const Vec4& value) {
  const f32 v[4] = {value.x, value.y, value.z, value.w};
  AppendFloats(parent, key, v, 4, FormatFloatG);
}

void WriteTextValue(XmlNode parent, const char* key, const char* text) { Append(parent, key, text ? text : ""); }

void WriteNameValue(XmlNode parent, const char* key, u32 nameId) {
  // Id 0 stands for no name and is written as an empty text without a table lookup.
  const char* t = nameId ? NameTable::GetText(nameId) : "";
  Append(parent, key, t ? t : "");
}

void WriteGuidValue(XmlNode parent, const char* key, const Guid& value) {
  const GuidText t = Guid::ToString(value);
  Append(parent, key, t.c_str());
}

void FormatColorBytes(char* out, u32 size, u32 color) {
  const int a = static_cast<int>(color >> 24), r = static_cast<int>((color >> 16) & 0xFF),
            g = static_cast<int>((color >> 8) & 0xFF), b = static_cast<int>(color & 0xFF);
  // Alpha is the top byte of the word but comes last in the text, and is left out when opaque:
  // 0xFF102030 gives "16 32 48", and 0x80102030 gives "16 32 48 128".
  if (a == 255)
    std::snprintf(out, size, "%d %d %d", r, g, b);
  else
    std::snprintf(out, size, "%d %d %d %d", r, g, b, a);
}

void WriteColorValue(XmlNode parent, const char* key, u32 color) {
  char text[24];
  FormatColorBytes(text, sizeof text, color);
  Append(parent, key, text);
}

u32 ReadMergeId(XmlNode element) {
  const XmlAttribute a = element.Attribute("mergeId");
  // A missing attribute and a stored 0 both read as 0, so callers cannot tell them apart.
  return a.IsNull() ? 0u : a.AsUInt(0);
}

void WriteMergeId(XmlNode element, u32 id) {
  if (element.IsNull()) return;
  element.AppendAttribute("mergeId", id);
}

u32 ReadColorAttribute(XmlNode node, const char* name, u32 defaultColor) {
  const XmlAttribute a = node.Attribute(name);
  // The default serves only a missing or empty attribute; for other text the result starts as
  // opaque white.
  if (a.IsNull() || !a.Value()[0]) return defaultColor;
  u32 out = 0xFFFFFFFFu;
  ParseColor(StringView(a.Value()), out);
  return out;
}
