/*
 * Checks that reflected objects are written to XML and read back in two forms: XmlElementArchive
 * gives every field a child element, while XmlAttributeArchive puts simple values into attributes
 * and keeps arrays, records and Dicts as children. The fixture registers the shared test types,
 * and ReflectionArchive::Visit then drives either archive over an object in the direction the
 * archive was opened with. Round trips go through saved text, layout tests pin the exact text, and
 * reading tests feed hand-written XML for missing, malformed and oversized values. Further tests
 * cover custom serialisers, null nodes, a third base, paths and curves.
 */
#include "Core/Utils/ReflectionXml/XmlArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Core/Text/FilePath.h"
#include "Core/Utils/AnimCurve/AnimationCurve.h"
#include "Core/Utils/ReflectionXml/ArchiveTestTypes.h"

namespace Core_Utils_ReflectionXml_XmlArchive_test {
namespace {

using namespace ArchiveTestTypes;

// The registry is a member, so each test has its own, and types registered inside one test do not
// reach the next.
class XmlArchiveTest : public ::testing::Test {
 protected:
  XmlArchiveTest() { Declare(reg, inner, outer); }

  // `a` must come from Fill, because several checks use Fill's literal values instead of reading
  // them from `a`.
  static void ExpectRoundTrip(const Outer& a, const Outer& b) {
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.small, a.small);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.values[i], a.values[i]);
    EXPECT_EQ(b.inner.a, a.inner.a);
    EXPECT_EQ(std::memcmp(&b.inner.b, &a.inner.b, 4), 0);
    EXPECT_STREQ(b.inner.s.c_str(), a.inner.s.c_str());
    EXPECT_EQ(b.pair[0].a, 10);
    EXPECT_EQ(b.pair[1].a, 11);
    EXPECT_STREQ(b.pair[1].s.c_str(), "second");
    EXPECT_FLOAT_EQ(b.pos.x, 1.5f);
    EXPECT_FLOAT_EQ(b.pos.y, -2.25f);
    EXPECT_FLOAT_EQ(b.pos.z, 1e-3f);
    EXPECT_FLOAT_EQ(b.rot.y, a.rot.y);
    EXPECT_FLOAT_EQ(b.rot.w, a.rot.w);
    EXPECT_FLOAT_EQ(b.uv.y, 0.75f);
    EXPECT_FLOAT_EQ(b.color.x, 1.0f);
    EXPECT_NEAR(b.color.y, 127.0f / 255.0f, 1e-6);  // 0.5 × 255 cut to a byte
    EXPECT_FLOAT_EQ(b.color.w, 1.0f);
    // Bit for bit through 9 and 17 significant digits.
    EXPECT_EQ(std::memcmp(&b.f, &a.f, 4), 0);
    EXPECT_EQ(std::memcmp(&b.d, &a.d, 8), 0);
    EXPECT_TRUE(b.flag);
    EXPECT_EQ(b.mode, Mode::Drive);
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.plain, PLAIN_Y);
    EXPECT_EQ(b.c, -5);
    EXPECT_EQ(b.i8v, -128);
    EXPECT_EQ(b.u8v, 255);
    EXPECT_EQ(b.u16v, 65535);
    EXPECT_EQ(b.u32v, 4000000000u);
    EXPECT_EQ(b.i64v, a.i64v);
    EXPECT_EQ(b.u64v, a.u64v);
    EXPECT_TRUE(b.guid == a.guid);
    EXPECT_TRUE(Dict::Equals(b.dict, a.dict));
    EXPECT_STREQ(b.shared.c_str(), "shared text");
    EXPECT_EQ(b.asset, a.asset);
    // Fill set 77 and 88; these zeros are what a new Outer starts with, so neither field was
    // written or read.
    EXPECT_EQ(b.skipped, 0);
    EXPECT_EQ(b.pointer, 0);
    // Differs from the registered default of 42, so a value that is present must win over the
    // default.
    EXPECT_EQ(b.withDefault, 3);
  }

  // Writes a filled object, saves it, parses the text and reads it into a new Outer, for whichever
  // archive form is given. A parse failure ends the helper before the reading half and prints the
  // text.
  template <class Archive>
  void RoundTrip() {
    Outer a;
    Fill(a);
    XmlDocument doc;
    XmlNode root = XmlNode(doc.Root()).AppendChild("Outer");
    Archive w(kXmlArchiveWrite, root);
    ReflectionArchive::Visit(w, outer, &a);

    // Through text, so that what is read is what a file would hold.
    std::string text = Save(doc);
    XmlDocument back;
    ASSERT_TRUE(back.LoadBuffer(text.data(), text.size())) << text;
    Outer b;
    Archive r(kXmlArchiveRead, back.Child("Outer"));
    ReflectionArchive::Visit(r, outer, &b);
    ExpectRoundTrip(a, b);
  }

  static std::string Save(const XmlDocument& doc) { return SaveRaw(doc); }

  template <class Archive>
  std::string Write(Outer& o) {
    return WriteOuter<Archive>(outer, o);
  }

  // A failed parse returns from this helper only; the calling test goes on with `o` unchanged.
  template <class Archive>
  void Read(const char* xml, Outer& o) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(xml, std::strlen(xml)));
    ReadOuter<Archive>(doc.Child("Outer"), outer, o);
  }

  TypeRegistry reg;
  TypeInfo* inner = nullptr;
  TypeInfo* outer = nullptr;
};

TEST_F(XmlArchiveTest, ElementRoundTrip) { RoundTrip<XmlElementArchive>(); }
TEST_F(XmlArchiveTest, AttributeRoundTrip) { RoundTrip<XmlAttributeArchive>(); }

// Searches for pieces of the text instead of comparing the whole, so a new field disturbs only the
// pieces next to it. The expected strings also fix the order of the fields.
TEST_F(XmlArchiveTest, ElementLayout) {
  Outer o;
  Fill(o);
  const std::string x = Write<XmlElementArchive>(o);
  // The fields of the bases come first, in the order the bases were added.
  EXPECT_NE(x.find("<Outer><id>18446744073709551600</id><small>-1234</small>"), std::string::npos) << x;
  EXPECT_NE(x.find("<values><it>1</it><it>-2</it><it>2147483647</it></values>"), std::string::npos) << x;
  // In element text the angle brackets and the ampersand are escaped and quotes stay as they are;
  // the attribute form differs.
  EXPECT_NE(x.find("<inner><a>5</a><b>0.100000001</b><s>inner &lt;text&gt; &amp; \"q\"</s></inner>"), std::string::npos)
      << x;
  EXPECT_NE(x.find("<pair><it><a>10</a>"), std::string::npos) << x;
  // Nine significant digits for f32 and seventeen for f64 are enough to restore the exact bits.
  EXPECT_NE(x.find("<f>0.100000001</f><d>0.10000000000000001</d><flag>true</flag>"), std::string::npos) << x;
  EXPECT_NE(x.find("<mode>Drive</mode><flags>A|C</flags><plain>300</plain>"), std::string::npos) << x;
  EXPECT_NE(x.find("<pos>1.5 -2.25 0.001</pos>"), std::string::npos) << x;
  // 1.0, 0.5 and 0.0 become 255, 127 and 0, with 127.5 cut and not rounded. An alpha of 1 is left
  // out.
  EXPECT_NE(x.find("<color>255 127 0</color>"), std::string::npos) << x;
  EXPECT_NE(x.find("<guid>00112233-4455-6677-8899-AABBCCDDEEFF</guid>"), std::string::npos) << x;
  EXPECT_NE(x.find("<dict>{\"a\":1,\"name\":\"x\\\"y\",\"nested\":{\"on\":true}}</dict>"), std::string::npos) << x;
  EXPECT_NE(x.find("<asset>textures/tank.dds</asset>"), std::string::npos) << x;
  // The search is for the bare field names, which works because no other value in the text
  // contains them.
  EXPECT_EQ(x.find("skipped"), std::string::npos) << x;
  EXPECT_EQ(x.find("pointer"), std::string::npos) << x;
}

TEST_F(XmlArchiveTest, AttributeLayout) {
  Outer o;
  Fill(o);
  // 0.5 is exact in binary, so its text has no trailing digits, unlike 0.1f.
  o.f = 0.5f;
  // An alpha below 1 brings in the fourth number: 0.5 is written as 127.
  o.color.w = 0.5f;
  const std::string x = Write<XmlAttributeArchive>(o);
  EXPECT_NE(x.find("<Outer id=\"18446744073709551600\" small=\"-1234\" "), std::string::npos) << x;
  EXPECT_NE(x.find("f=\"0.5\""), std::string::npos) << x;
  EXPECT_NE(x.find("color=\"255 127 0 127\""), std::string::npos) << x;
  EXPECT_NE(x.find("flags=\"A|C\""), std::string::npos) << x;
  // An attribute name may appear only once in an element, so an array repeats the element and
  // carries each entry in `v`.
  EXPECT_NE(x.find("<values v=\"1\"/><values v=\"-2\"/><values v=\"2147483647\"/>"), std::string::npos) << x;
  // In an attribute the quote becomes an entity, while the closing angle bracket stays plain.
  EXPECT_NE(x.find("<inner a=\"5\" b=\"0.100000001\" s=\"inner &lt;text> &amp; &quot;q&quot;\"/>"), std::string::npos)
      << x;
  // Record array elements: one element per entry named after the field, holding the record's fields.
  EXPECT_NE(x.find("<pair a=\"10\" b=\"0\" s=\"\"/><pair a=\"11\" b=\"0\" s=\"second\"/>"), std::string::npos) << x;
  // A Dict remains a child element with text even in the attribute form.
  EXPECT_NE(x.find("<dict>{\"a\":1,"), std::string::npos) << x;
  EXPECT_EQ(x.find("skipped"), std::string::npos) << x;
}

// Each field starts with a value that is neither its default nor in the XML, so kept, defaulted
// and read values can be told apart.
TEST_F(XmlArchiveTest, MissingValuesTakeDefaultsOrKeepTheirs) {
  Outer o;
  o.values[0] = o.values[1] = o.values[2] = 5;
  o.mode = Mode::Drive;
  o.withDefault = 1;
  o.f = 2.5f;
  o.pos = {1, 2, 3, 9};
  o.dict.SetInt("keep", 1);
  Read<XmlElementArchive>("<Outer><values><it>1</it><it>2</it></values><mode>Nonsense</mode></Outer>", o);
  EXPECT_EQ(o.values[0], 1);
  EXPECT_EQ(o.values[1], 2);
  EXPECT_EQ(o.values[2], kValuesDefault);  // the third element is missing
  EXPECT_EQ(o.mode, kModeDefault);         // an unknown name falls to the default
  EXPECT_EQ(o.withDefault, kWithDefault);
  EXPECT_EQ(o.f, 2.5f);  // no default: unchanged
  EXPECT_EQ(o.pos.z, 3.0f);
  EXPECT_EQ(o.pos.w, 0.0f);       // the fourth lane is cleared even without text
  EXPECT_EQ(o.dict.Count(), 1u);  // a Dict without text is left as it is

  Outer p;
  p.values[2] = 5;
  // An empty attribute is not a missing one: `withDefault` becomes 0 here, where the read above
  // gave 42 for an absent element.
  Read<XmlAttributeArchive>("<Outer withDefault=\"\"><values v=\"8\"/></Outer>", p);
  EXPECT_EQ(p.values[0], 8);
  EXPECT_EQ(p.values[1], kValuesDefault);
  EXPECT_EQ(p.values[2], kValuesDefault);
  EXPECT_EQ(p.withDefault, 0);  // an attribute without a value reads as empty text: 0
}

TEST_F(XmlArchiveTest, LeafTextReading) {
  struct Case {
    const char* xml;
    bool flag;
  };
  const Case bools[] = {{"<Outer><flag>yes</flag></Outer>", true}, {"<Outer><flag>Y</flag></Outer>", true},
                        {"<Outer><flag>1</flag></Outer>", true},   {"<Outer><flag>True</flag></Outer>", true},
                        {"<Outer><flag>no</flag></Outer>", false}, {"<Outer><flag>0</flag></Outer>", false},
                        {"<Outer><flag></flag></Outer>", true}};  // no text: unchanged
  for (const Case& c : bools) {
    Outer o;
    // Starts as true, so the rows with "no" and "0" must change it and the empty row must not.
    o.flag = true;
    Read<XmlElementArchive>(c.xml, o);
    EXPECT_EQ(o.flag, c.flag) << c.xml;
  }

  Outer o;
  // Non-zero start values show what happens to each lane. "1 2" sets x and y, leaves z at 9 and
  // clears w from 5 to 0.
  o.pos = {7, 8, 9, 5};
  o.uv = {3, 4};
  o.rot = {1, 1, 1, 1};
  Read<XmlElementArchive>(
      "<Outer><pos>1 2</pos><uv>x 6</uv><rot>0.5 0.25 abc 2</rot><i8v>300</i8v><u16v>70000</u16v>"
      "<c>-1</c><i64v>-12</i64v><plain>7</plain><mode>Reverse</mode><flags>B|C</flags><u32v>junk</u32v>"
      "<color>10 20 30</color><guid>not a guid</guid><dict>{\"k\":[1,2]}</dict><shared>abc</shared></Outer>",
      o);
  EXPECT_EQ(o.pos.x, 1.0f);
  EXPECT_EQ(o.pos.y, 2.0f);
  EXPECT_EQ(o.pos.z, 9.0f);  // kept
  EXPECT_EQ(o.pos.w, 0.0f);
  EXPECT_EQ(o.uv.x, 0.0f);  // not a number: 0
  EXPECT_EQ(o.uv.y, 6.0f);
  // The word takes up its place as a 0, so the 2 after it still lands in w.
  EXPECT_EQ(o.rot.z, 0.0f);
  EXPECT_EQ(o.rot.w, 2.0f);
  // Only the low bits stay: 300 - 256 = 44 here, and 70000 - 65536 = 4464 below.
  EXPECT_EQ(o.i8v, static_cast<i8>(300));  // cut to the width
  EXPECT_EQ(o.u16v, static_cast<u16>(70000));
  EXPECT_EQ(o.c, -1);
  EXPECT_EQ(o.i64v, -12);
  EXPECT_EQ(o.plain, PLAIN_X);
  EXPECT_EQ(o.mode, Mode::Reverse);
  // Names joined by a bar are added up bit by bit: 2 | 4 = 6.
  EXPECT_EQ(o.flags, Flags(FLAG_B | FLAG_C));
  // Text that is no number reads as 0, as do the vector lanes above. Only an unknown enum name
  // goes to the default.
  EXPECT_EQ(o.u32v, 0u);
  EXPECT_NEAR(o.color.x, 10 / 255.0f, 1e-6);
  // Three numbers mean full opacity, matching the writer, which leaves out an alpha of 1.
  EXPECT_EQ(o.color.w, 1.0f);
  // Malformed Guid text gives the null Guid, not an error.
  EXPECT_TRUE(o.guid.IsNull());
  EXPECT_EQ(o.dict.Count(), 1u);
  EXPECT_STREQ(o.shared.c_str(), "abc");

  Outer bad;
  Read<XmlElementArchive>("<Outer><color>red</color></Outer>", bad);  // unreadable: opaque white
  EXPECT_EQ(bad.color.x, 1.0f);
  EXPECT_EQ(bad.color.w, 1.0f);
}

TEST_F(XmlArchiveTest, EmptyDictAndNoNode) {
  Outer o;
  // An empty Dict is written as an empty JSON object and not skipped.
  std::string x = Write<XmlElementArchive>(o);
  EXPECT_NE(x.find("<dict>{}</dict>"), std::string::npos) << x;

  // A null node: nothing is written or read and nothing breaks.
  Outer n;
  n.withDefault = 9;
  XmlElementArchive w(kXmlArchiveWrite, XmlNode());
  ReflectionArchive::Visit(w, outer, &n);
  XmlAttributeArchive r(kXmlArchiveRead, XmlNode());
  ReflectionArchive::Visit(r, outer, &n);
  // Reading from a null node counts as every value missing, so the default still replaces the 9.
  EXPECT_EQ(n.withDefault, kWithDefault);
}

// A type with its own layout: the callback gets a temporary archive over the field's node.
struct Custom {
  i32 packed = 0;
};
// Counts callback runs; CustomSerialisation sets it back to 0 before each part that checks it.
int g_customCalls = 0;
// One callback serves both directions and asks the archive which one it is. The void pointer is
// first cast to ReflectionArchive, the type it is handed over as, and only then down to
// XmlArchiveBase; a direct cast would be wrong if that base did not start at the same address. A
// missing attribute reads as -1.
void SerializeCustom(const TypeInfo*, void* object, void* archive) {
  ++g_customCalls;
  auto* a = static_cast<XmlArchiveBase*>(static_cast<ReflectionArchive*>(archive));
  Custom* c = static_cast<Custom*>(object);
  if (a->Writing())
    a->node.AppendAttribute("packed", c->packed);
  else
    c->packed = a->node.GetIntAttribute("packed", -1);
}

// The plain field after the custom one shows that the holder's archive carries on at its own node
// once the callback is done.
struct Holder {
  Custom custom;
  i32 after = 0;
};

TEST_F(XmlArchiveTest, CustomSerialisation) {
  const TypeKey ck = TypeKey::Make("Custom", sizeof(Custom)), hk = TypeKey::Make("Holder", sizeof(Holder));
  TypeInfo* custom = reg.FindOrCreate(ck);
  custom->SetSerializer(&SerializeCustom);
  const FieldDecl hf[] = {FieldDecl::Make("custom", 0, ck, hk),
                          FieldDecl::Make("after", Off(&Holder::after), TypeKey::Make("int32_t", 4), hk)};
  TypeInfo* holder = reg.FindOrCreate(hk);
  holder->SetFields(hf, 2, reg);

  // Runs everything twice: 0 is the element form, 1 the attribute form.
  for (int attr = 0; attr < 2; ++attr) {
    g_customCalls = 0;
    Holder h;
    h.custom.packed = 1234;
    h.after = 5;
    XmlDocument doc;
    XmlNode root = XmlNode(doc.Root()).AppendChild("H");
    Holder back;
    if (attr) {
      XmlAttributeArchive w(kXmlArchiveWrite, root);
      ReflectionArchive::Visit(w, holder, &h);
      // `after` becomes an attribute of H, yet the custom field still gets a child element,
      // because the callback needs a node of its own.
      EXPECT_EQ(Save(doc), "<H after=\"5\"><custom packed=\"1234\"/></H>");
      XmlAttributeArchive r(kXmlArchiveRead, root);
      ReflectionArchive::Visit(r, holder, &back);
    } else {
      XmlElementArchive w(kXmlArchiveWrite, root);
      ReflectionArchive::Visit(w, holder, &h);
      EXPECT_EQ(Save(doc), "<H><custom packed=\"1234\"/><after>5</after></H>");
      XmlElementArchive r(kXmlArchiveRead, root);
      ReflectionArchive::Visit(r, holder, &back);
    }
    EXPECT_EQ(back.custom.packed, 1234);
    EXPECT_EQ(back.after, 5);
    // One call for the write and one for the read.
    EXPECT_EQ(g_customCalls, 2);

    // At the top level the callback gets the archive itself.
    g_customCalls = 0;
    Custom top{77};
    XmlDocument d2;
    // With no field around it, the callback writes directly into C, so no child element appears.
    XmlElementArchive tw(kXmlArchiveWrite, XmlNode(d2.Root()).AppendChild("C"));
    ReflectionArchive::Visit(tw, custom, &top);
    EXPECT_EQ(Save(d2), "<C packed=\"77\"/>");
    EXPECT_EQ(g_customCalls, 1);
  }
}

// Registering a third base is accepted and the trap comes only when the object is visited.
// EXPECT_DEATH runs the visit in a child process, so the test run itself goes on.
TEST_F(XmlArchiveTest, ThreeBasesTrap) {
  const TypeKey k = TypeKey::Make("ThreeBases", 8);
  TypeInfo* t = reg.FindOrCreate(k);
  t->AddBase(reg.FindOrCreate(TypeKey::Make("BaseA", sizeof(BaseA))));
  t->AddBase(reg.FindOrCreate(TypeKey::Make("BaseB", sizeof(BaseB))));
  t->AddBase(inner);
  u8 object[64] = {};
  XmlDocument doc;
  XmlElementArchive w(kXmlArchiveWrite, XmlNode(doc.Root()).AppendChild("T"));
  EXPECT_DEATH(ReflectionArchive::Visit(w, t, object), "");
}

// Paths and curves are leaves: a path keeps its text (cut at 260 characters), a curve its text form.
TEST_F(XmlArchiveTest, PathAndCurveLeaves) {
  // Local to this test and separate from the Holder above; the key likewise has a name of its own.
  struct Holder {
    FilePath path;
    AnimationCurve curve;
  };
  const TypeKey k = TypeKey::Make("PathAndCurve", sizeof(Holder));
  const FieldDecl fields[] = {
      FieldDecl::Make("path", 0, TypeKey::Make("FilePath", sizeof(FilePath)), k),
      FieldDecl::Make("curve", offsetof(Holder, curve), TypeKey::Make("AnimationCurve", sizeof(AnimationCurve)), k)};
  TypeInfo* t = reg.FindOrCreate(k);
  t->SetFields(fields, 2, reg);

  Holder a;
  a.path.Assign(StringView("textures/sky/dome.dds"));
  a.curve.AddKey(0.0f, 1.0f);
  // 2.5 and -0.25 are exact in binary, so the checks below can compare with plain equality after
  // the text form.
  a.curve.AddKey(2.5f, -0.25f);
  XmlDocument doc;
  XmlNode root = XmlNode(doc.Root()).AppendChild("H");
  XmlAttributeArchive w(kXmlArchiveWrite, root);
  ReflectionArchive::Visit(w, t, &a);
  EXPECT_STREQ(root.GetAttribute("path"), "textures/sky/dome.dds");

  Holder b;
  XmlAttributeArchive r(kXmlArchiveRead, root);
  ReflectionArchive::Visit(r, t, &b);
  EXPECT_STREQ(b.path.c_str(), "textures/sky/dome.dds");
  ASSERT_EQ(b.curve.KeyCount(), 2u);
  EXPECT_EQ(b.curve.KeyAt(1).time, 2.5f);
  EXPECT_EQ(b.curve.KeyAt(1).value, -0.25f);

  // A path longer than a path can hold is cut, and a text that is not a curve gives no keys.
  const std::string longPath(400, 'p');
  // The 400 characters exceed kMaxPath, so the path must come back at exactly that length.
  const std::string xml = "<H path='" + longPath + "' curve='not a curve'/>";
  XmlDocument in;
  ASSERT_TRUE(in.LoadBuffer(xml.data(), xml.size()));
  XmlAttributeArchive r2(kXmlArchiveRead, in.Child("H"));
  // `b` still holds the dome path and two keys from the first read, so the checks also show that
  // old contents are replaced.
  ReflectionArchive::Visit(r2, t, &b);
  EXPECT_EQ(b.path.Length(), kMaxPath);
  EXPECT_EQ(b.curve.KeyCount(), 0u);
}

}  // namespace
}  // namespace Core_Utils_ReflectionXml_XmlArchive_test
