// Typed values in XML: the text each writer produces, what each reader makes of texts (and of a
// missing child or "value"), the merge id and the colour attribute of level nodes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Guid.h"
#include "Core/Text/FilePath.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Renderer/XmlValues.h"

namespace Engine_Renderer_XmlValues_test {
namespace {

// Tests that write use `root`. Tests that read literal XML load it into the same `doc` and go on
// with the node Parse returns, not with `root`.
class XmlValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { root = doc.CreateRoot("Preset"); }
  // The "value" of the n-th child named key.
  std::string Written(const char* key, int n = 0) {
    pugi::xml_node c = root.Native().child(key);
    for (int i = 0; i < n && c; ++i) c = c.next_sibling(key);
    return c ? c.attribute("value").value() : "<none>";
  }
  XmlNode Parse(const char* text) {
    EXPECT_TRUE(doc.LoadBuffer(text, std::strlen(text)));
    return doc.DocumentElement();
  }
  XmlDocument doc;
  XmlNode root;
};

TEST_F(XmlValuesTest, WritersProduceTheirTextForms) {
  // The key picks the form of an unsigned number: keys with "color" in them, in either case shown
  // here, are written as hex without padding (0x10), others as decimal.
  WriteUIntValue(root, "SunColor", 0xFF336699u);
  WriteUIntValue(root, "fogcolor", 0x10u);
  WriteUIntValue(root, "Count", 12u);
  WriteIntValue(root, "Offset", -7);
  // Colours are packed as 0xAARRGGBB but written as decimal red, green, blue. Alpha comes last and
  // is left out when it is 255: 0xFF102030 becomes "16 32 48", and 0x80102030 adds 128.
  WriteColorValue(root, "Tint", 0xFF102030u);
  WriteColorValue(root, "Glass", 0x80102030u);
  // Two and three part vectors are written with three fixed decimals, so 2.34567 is rounded to
  // 2.346. Four part vectors and single floats use a short form that may turn to an exponent, as
  // 1e-07 does.
  WriteVec2Value(root, "Size", Vec2(1.0f, 2.34567f));
  WriteVec3Value(root, "Dir", Vec3(-0.5f, 0.0f, 1234.5678f));
  WriteVec4Value(root, "Params", Vec4(1.0f, 0.1f, 1e-7f, 1.1e6f));
  WriteFloatValue(root, "Density", 0.000125f);
  WriteFloatValue(root, "Height", 100.0f);
  WriteBoolValue(root, "On", true);
  WriteBoolValue(root, "Off", false);
  WriteTextValue(root, "Path", "textures/sky.dds");
  WriteNameValue(root, "Name", NameTable::Intern(StringView("Sunset")));
  Guid g;
  // Multiples of 17 are 0x00, 0x11, up to 0xFF, so each byte shows as a doubled hex digit and a
  // swapped byte would be seen in the text.
  for (u8 i = 0; i < 16; ++i) g.bytes[i] = static_cast<u8>(i * 17);
  WriteGuidValue(root, "Id", g);
  const struct {
    const char* key;
    const char* text;
  } expected[] = {
      {"SunColor", "0xFF336699"},
      {"fogcolor", "0x10"},
      {"Count", "12"},
      {"Offset", "-7"},
      {"Tint", "16 32 48"},
      {"Glass", "16 32 48 128"},
      {"Size", "1.000 2.346"},
      {"Dir", "-0.500 0.000 1234.568"},
      {"Params", "1 0.1 1e-07 1.1e+06"},
      {"Density", "0.000125"},
      {"Height", "100"},
      {"On", "true"},
      {"Off", "false"},
      {"Path", "textures/sky.dds"},
      {"Name", "Sunset"},
      {"Id", "00112233-4455-6677-8899-AABBCCDDEEFF"},
  };
  for (const auto& e : expected) EXPECT_EQ(Written(e.key), e.text) << e.key;

  // Byte-exact document text of one element.
  struct Sink : IXmlWriter {
    std::string text;
    void Write(const void* d, size_t n) override { text.append(static_cast<const char*>(d), n); }
  } sink;
  XmlDocument one;
  WriteColorValue(one.CreateRoot("P"), "Glow", 0x7F0000FFu);
  // Raw output without a declaration leaves just the element, so the comparison covers every byte,
  // the space and quotes included.
  one.Save(sink, "", kXmlFormatRaw | kXmlFormatNoDeclaration);
  EXPECT_EQ(sink.text, "<P><Glow value=\"0 0 255 127\"/></P>");
}

TEST_F(XmlValuesTest, WritingTwiceAppendsAndReadingFindsTheFirst) {
  WriteIntValue(root, "Count", 1);
  WriteIntValue(root, "Count", 2);
  EXPECT_EQ(Written("Count", 1), "2");
  i32 v = 0;
  EXPECT_TRUE(ReadIntValue(root, "Count", v));
  EXPECT_EQ(v, 1);
  // A writer under a node that is neither element nor document does nothing.
  XmlNode text = root.Native().append_child(pugi::node_pcdata);
  WriteIntValue(text, "Count", 3);
  EXPECT_TRUE(text.FirstChild().IsNull());
  // A null node must be accepted too. There is nothing to look at afterwards, so returning is the
  // whole check.
  WriteIntValue(XmlNode(), "Count", 3);
}

TEST_F(XmlValuesTest, ReadersConvertTexts) {
  const XmlNode p = Parse(
      "<P><B1 value='yes'/><B2 value='True'/><B3 value='on'/><B4/>"
      "<U1 value='-5'/><U2 value=' 0x1F'/><U3 value='017'/><I1 value='-42'/>"
      "<F1 value='2.5e3'/><F2/><V2 value='1 2'/><V3 value='1 2'/><V3b value='1 2 3'/>"
      "<V4 value='9'/><C1 value='10 20 30'/><C2 value='nonsense'/><C3 value='10 20 30 40'/>"
      "<G1 value='00112233-4455-6677-8899-AABBCCDDEEFF'/><G2 value='0011'/>"
      "<N value='Road'/><Pa value='levels/a/b.xml'/></P>");
  const struct {
    const char* key;
    bool expected;
  } bools[] = {{"B1", true}, {"B2", true}, {"B3", false}, {"B4", false}};
  for (const auto& b : bools) {
    // The value starts as the opposite of what is expected, so a reader that returns true without
    // storing anything fails.
    bool v = !b.expected;
    EXPECT_TRUE(ReadBoolValue(p, b.key, v));
    EXPECT_EQ(v, b.expected) << b.key;
  }
  const struct {
    const char* key;
    // A negative number becomes 0, leading space is skipped before hex, and a leading zero means
    // octal: 017 is 1 * 8 + 7 = 15.
    u32 expected;
  } uints[] = {{"U1", 0}, {"U2", 31}, {"U3", 15}};
  for (const auto& u : uints) {
    u32 v = 99;
    EXPECT_TRUE(ReadUIntValue(p, u.key, v));
    EXPECT_EQ(v, u.expected) << u.key;
  }
  i32 i = 0;
  EXPECT_TRUE(ReadIntValue(p, "I1", i));
  EXPECT_EQ(i, -42);

  f32 f = 7.0f;
  EXPECT_TRUE(ReadFloatValue(p, "F1", f));
  EXPECT_EQ(f, 2500.0f);
  EXPECT_TRUE(ReadFloatValue(p, "F2", f)) << "no value: 0";
  EXPECT_EQ(f, 0.0f);
  f = 7.0f;
  // A missing child differs from a child without a "value": the first returns false and keeps the
  // caller's number, the second returns true and stores 0.
  EXPECT_FALSE(ReadFloatValue(p, "Missing", f));
  EXPECT_EQ(f, 7.0f) << "kept";
  EXPECT_FALSE(ReadFloatValue(XmlNode(), "F1", f));

  Vec2 v2;
  EXPECT_TRUE(ReadVec2Value(p, "V2", v2));
  EXPECT_EQ(v2.y, 2.0f);
  Vec3 v3(5, 5, 5, 5);
  EXPECT_FALSE(ReadVec3Value(p, "V3", v3)) << "two numbers for three";
  // A short text is refused only after its numbers are stored: x and y become 1 and 2, while z
  // keeps its 5.
  EXPECT_EQ(v3, Vec3(1, 2, 5, 0));
  EXPECT_TRUE(ReadVec3Value(p, "V3b", v3));
  // Unlike the three part reader, this one accepts too few numbers: "9" sets x, and w keeps its 1.
  Vec4 v4(1, 1, 1, 1);
  EXPECT_TRUE(ReadVec4Value(p, "V4", v4));
  EXPECT_EQ(v4.x, 9.0f);
  EXPECT_EQ(v4.w, 1.0f);

  u32 c = 0;
  EXPECT_TRUE(ReadColorValue(p, "C1", c));
  // 10, 20 and 30 are 0x0A, 0x14 and 0x1E, and the absent alpha reads as 0xFF. In C3 the fourth
  // number, 40, is the alpha 0x28.
  EXPECT_EQ(c, 0xFF0A141Eu);
  EXPECT_TRUE(ReadColorValue(p, "C3", c));
  EXPECT_EQ(c, 0x280A141Eu);
  EXPECT_FALSE(ReadColorValue(p, "C2", c));
  // A colour that cannot be read returns false and still overwrites the caller's value, with
  // opaque white.
  EXPECT_EQ(c, 0xFFFFFFFFu);

  Guid g;
  EXPECT_TRUE(ReadGuidValue(p, "G1", g));
  EXPECT_EQ(g.bytes[15], 0xFF);
  // A malformed id counts as read and gives the null id. `g` still held G1's bytes, so this also
  // shows that they are cleared.
  EXPECT_TRUE(ReadGuidValue(p, "G2", g));
  EXPECT_TRUE(g.IsNull());
  u32 name = 0;
  EXPECT_TRUE(ReadNameValue(p, "N", name));
  EXPECT_EQ(name, NameTable::Intern(StringView("Road")));
  FilePath path;
  EXPECT_TRUE(ReadPathValue(p, "Pa", path));
  EXPECT_STREQ(path.c_str(), "levels/a/b.xml");
}

TEST_F(XmlValuesTest, WrittenValuesReadBack) {
  WriteUIntValue(root, "MainColor", 0x80FF00FFu);
  WriteColorValue(root, "Tint", 0x80FF00FFu);
  WriteFloatValue(root, "F", -3.25f);
  // These parts need at most two decimals and are exact in binary, so they survive the three
  // decimal text form. A number such as 2.34567 would not come back equal.
  WriteVec3Value(root, "V", Vec3(1.5f, -2.25f, 3.0f));
  u32 u = 0, c = 0;
  f32 f = 0;
  Vec3 v;
  EXPECT_TRUE(ReadUIntValue(root, "MainColor", u));
  EXPECT_TRUE(ReadColorValue(root, "Tint", c));
  EXPECT_TRUE(ReadFloatValue(root, "F", f));
  EXPECT_TRUE(ReadVec3Value(root, "V", v));
  EXPECT_EQ(u, 0x80FF00FFu);
  EXPECT_EQ(c, 0x80FF00FFu);
  EXPECT_EQ(f, -3.25f);
  EXPECT_EQ(v, Vec3(1.5f, -2.25f, 3.0f));
}

TEST_F(XmlValuesTest, ANumberBeyondTheFloatRangeIsRefusedAndTheValueStays) {
  // The largest float is about 3.4028e38, so 1e39 is beyond it, and 1e400 is beyond a double as
  // well. One such number refuses the whole vector.
  XmlNode e = Parse(
      "<P><F value='1e39'/><N value='-1e40'/><V2 value='1 1e39'/><V3 value='1 2 1e400'/>"
      "<V4 value='1e39 0 0 0'/><Big value='3.4e38'/></P>");
  TestLog log;
  f32 f = 7.0f, n = 8.0f, big = 0.0f;
  Vec2 v2(1, 2);
  Vec3 v3(1, 2, 3);
  v3.w = 9.0f;
  Vec4 v4(1, 2, 3, 4);
  EXPECT_FALSE(ReadFloatValue(e, "F", f));
  EXPECT_FALSE(ReadFloatValue(e, "N", n));
  EXPECT_FALSE(ReadVec2Value(e, "V2", v2));
  EXPECT_FALSE(ReadVec3Value(e, "V3", v3));
  EXPECT_FALSE(ReadVec4Value(e, "V4", v4));
  EXPECT_EQ(f, 7.0f);
  EXPECT_EQ(n, 8.0f);
  EXPECT_EQ(v2, Vec2(1, 2));
  EXPECT_EQ(v3.z, 3.0f);
  EXPECT_EQ(v3.w, 9.0f) << "untouched, w included";
  // The text of V4 begins with the number that is too large and goes on with zeros, and x still
  // holds the caller's 1.
  EXPECT_EQ(v4.x, 1.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "XML value 'V3': \"1 2 1e400\" is not a finite number; the value stays"));
  EXPECT_TRUE(ReadFloatValue(e, "Big", big)) << "the largest floats still read";
  EXPECT_EQ(big, 3.4e38f);
}

TEST_F(XmlValuesTest, MergeIdAndColourAttributes) {
  const XmlNode p = Parse(
      "<P><A mergeId='17'/><B/><C mergeId='0x10'/><D mergeId='-3'/><E mergeId='99999999999'/>"
      "<L color='1 2 3' empty='' bad='zzz'/></P>");
  const struct {
    const char* element;
    // A missing or negative id reads as 0, hex is accepted, and a number too large for 32 bits
    // stops at the largest value instead of wrapping.
    u32 id;
  } ids[] = {{"A", 17}, {"B", 0}, {"C", 16}, {"D", 0}, {"E", 0xFFFFFFFFu}};
  for (const auto& i : ids) EXPECT_EQ(ReadMergeId(p.Child(i.element)), i.id) << i.element;
  XmlNode b = p.Child("B");
  // B had no such attribute, so the writer has to create it.
  WriteMergeId(b, 42);
  EXPECT_STREQ(b.GetAttribute("mergeId"), "42");

  const XmlNode l = p.Child("L");
  EXPECT_EQ(ReadColorAttribute(l, "color", 7), 0xFF010203u);
  EXPECT_EQ(ReadColorAttribute(l, "empty", 7), 7u);
  EXPECT_EQ(ReadColorAttribute(l, "missing", 7), 7u);
  // The fallback of 7 serves only an absent or empty attribute. Text that is no colour gives
  // opaque white instead.
  EXPECT_EQ(ReadColorAttribute(l, "bad", 7), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace Engine_Renderer_XmlValues_test
