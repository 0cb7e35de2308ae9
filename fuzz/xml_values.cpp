// Typed values of preset and settings files over arbitrary bytes.
//
// Input: an XML text; every child element of the document element is read as every value type
// (its own name as the key) and its "mergeId" and "color" attributes are read. Invariants: no crash or
// hang; a value written back and read again is the same (integers, booleans, colours, names, GUIDs);
// a failed colour read gives 0xFFFFFFFF; floats read are finite.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Guid.h"
#include "Core/Text/FilePath.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/XmlValues.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  const XmlNode root = doc.DocumentElement();
  XmlDocument out;
  XmlNode back = out.CreateRoot("Back");
  u32 n = 0;
  for (XmlNode c = root.FirstChildElement(); c && n < 256; c = c.NextSiblingElement(), ++n) {
    const char* key = c.Name();
    bool b = false;
    u32 u = 0, color = 0, name = 0;
    i32 i = 0;
    f32 f = 0;
    Vec2 v2;
    Vec3 v3;
    Vec4 v4;
    FilePath path;
    Guid g;
    Require(ReadBoolValue(root, key, b));
    Require(ReadUIntValue(root, key, u));
    Require(ReadIntValue(root, key, i));
    ReadFloatValue(root, key, f);  // false only for a number beyond the float range, which is refused
    Require(std::isfinite(f));
    ReadVec2Value(root, key, v2);
    ReadVec3Value(root, key, v3);
    Require(v3.w == 0.0f);
    ReadVec4Value(root, key, v4);
    Require(std::isfinite(v4.x) && std::isfinite(v4.y) && std::isfinite(v4.z) && std::isfinite(v4.w));
    Require(ReadPathValue(root, key, path));
    Require(ReadNameValue(root, key, name));
    Require(ReadGuidValue(root, key, g));
    if (!ReadColorValue(root, key, color)) Require(color == 0xFFFFFFFFu);
    (void)ReadMergeId(c);
    (void)ReadColorAttribute(c, "color", 0x12345678u);

    XmlNode item = back.AppendChild("Item");
    WriteBoolValue(item, "b", b);
    WriteUIntValue(item, "u", u);
    WriteUIntValue(item, "uColor", u);
    WriteIntValue(item, "i", i);
    WriteColorValue(item, "c", color);
    WriteNameValue(item, "n", name);
    WriteGuidValue(item, "g", g);
    WriteFloatValue(item, "f", f);
    WriteVec4Value(item, "v4", v4);
    bool b2 = !b;
    u32 u2 = 0, u3 = 0, c2 = 0, n2 = 0;
    i32 i2 = 0;
    Guid g2;
    Require(ReadBoolValue(item, "b", b2) && b2 == b);
    Require(ReadUIntValue(item, "u", u2) && u2 == u);
    Require(ReadUIntValue(item, "uColor", u3) && u3 == u);
    Require(ReadIntValue(item, "i", i2) && i2 == i);
    Require(ReadColorValue(item, "c", c2) && c2 == color);
    Require(ReadNameValue(item, "n", n2) && n2 == name);
    Require(ReadGuidValue(item, "g", g2) && g2 == g);
  }
  return 0;
}
