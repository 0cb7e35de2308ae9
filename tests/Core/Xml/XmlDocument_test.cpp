/*
 * Takes XML text to nodes and back: parsing buffers and files, walking and reading nodes, building
 * trees and saving them. A failed load drops the text but keeps the status, the error offset, a
 * short context and the nodes read so far, and the next load replaces all of it. Nodes are
 * handles, and a null one reads as empty, so lookups can be chained without a check at every step.
 * Most tests go through Load and SaveToString; the file test works in a temporary folder.
 */
#include "Core/Xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/FileSystem/FileHandle.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"

namespace Core_Xml_XmlDocument_test {
namespace {

struct StringWriter : IXmlWriter {
  std::string text;
  // Appends, so the text comes out whole whether Save writes it in one piece or in many.
  void Write(const void* data, size_t length) override { text.append(static_cast<const char*>(data), length); }
};

std::string SaveToString(const XmlDocument& doc, const char* indent = "  ", u32 flags = kXmlFormatDefault) {
  StringWriter w;
  doc.Save(w, indent, flags);
  return w.text;
}

bool Load(XmlDocument& doc, const std::string& text, u32 options = kXmlParseDefault) {
  // Passes the size explicitly, so bytes after an embedded NUL still reach the parser.
  return doc.LoadBuffer(text.data(), text.size(), options);
}

TEST(XmlDocument, WellFormedInputsParse) {
  const char* cases[] = {
      "<a/>",
      "<?xml version=\"1.0\"?><a x=\"1\"/>",
      "\xEF\xBB\xBF<a>text</a>",  // byte-order mark
      "<a/><b/>",                 // several top-level elements
      "<a><![CDATA[<not a tag>]]></a>",
      "<a>&lt;&amp;&#65;</a>",
      "<!-- c --><a b='1'\n c=\"2\">\r\n<d/></a>",
  };
  for (const char* c : cases) {
    XmlDocument doc;
    EXPECT_TRUE(Load(doc, c)) << c;
    EXPECT_EQ(doc.Status(), kXmlStatusOk) << c;
    EXPECT_STREQ(doc.Context(), "") << c;
    EXPECT_EQ(doc.ErrorOffset(), -1) << c;
    EXPECT_TRUE(doc.HoldsText()) << c;
    // Counts source bytes, including the byte-order mark: 3 for the mark and 11 for the element
    // make 14 in that case.
    EXPECT_EQ(doc.TextLength(), std::string(c).size()) << c;
  }
}

TEST(XmlDocument, MalformedInputsKeepStatusOffsetAndContext) {
  struct Case {
    const char* text;
    u32 status;
    i64 offset;
    const char* context;
  };
  // Offsets are zero-based bytes, and the context is the text from there on. In the first case <a>
  // takes bytes 0 to 2, <b> 3 to 5 and </ 6 to 7, so the wrong name starts at 8 and the context is
  // "a>".
  const Case cases[] = {
      {"<a><b></a>", 14, 8, "a>"},
      {"<a>\n<b>\n</c>", 14, 10, "c>"},
      {"<a x=1/>", 12, 5, "1/>"},
      {"<a", 5, 1, "a"},
      {"<a></a><", 5, 7, "<"},
      {"<!-- x", 7, 5, "x"},
      {"<a><![CDATA[x</a>", 8, 12, "x</a>"},
      {"</a>", 14, 2, "a>"},
      // No document element: no context.
      {"", 16, 0, ""},
      {"   ", 16, 2, ""},
      {"<!--c-->", 16, 7, ""},
      {"<?xml version='1.0'?>", 16, 20, ""},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    EXPECT_FALSE(Load(doc, c.text)) << c.text;
    EXPECT_EQ(doc.Status(), c.status) << c.text;
    // Without a document element the offset is the last byte of the input: 2 for three blanks, 7
    // for the eight-byte comment, and 0 for empty input.
    EXPECT_EQ(doc.ErrorOffset(), c.offset) << c.text;
    EXPECT_STREQ(doc.Context(), c.context) << c.text;
    EXPECT_FALSE(doc.HoldsText()) << c.text;
    EXPECT_EQ(doc.Text(), nullptr) << c.text;
    EXPECT_STRNE(doc.StatusDescription(), "No error") << c.text;
  }
  // A document that has loaded nothing starts out in the no-error state.
  EXPECT_STREQ(XmlDocument().StatusDescription(), "No error");
}

TEST(XmlDocument, ContextIsCutAt256CharactersNotBytes) {
  // ASCII: 300 characters after the error position give 256 and "...".
  std::string tail(300, 'x');
  // One document serves all the loads below, so each context must also have replaced the one
  // before it.
  XmlDocument doc;
  ASSERT_FALSE(Load(doc, "<a x=" + tail));
  // The five bytes of "<a x=" are 0 to 4, so the error is the first byte of the value, which lacks
  // its quote.
  EXPECT_EQ(doc.ErrorOffset(), 5);
  EXPECT_EQ(std::string(doc.Context()), std::string(256, 'x') + "...");

  // Exactly 256 characters: nothing cut, no "...".
  ASSERT_FALSE(Load(doc, "<a x=" + std::string(256, 'y')));
  EXPECT_EQ(std::string(doc.Context()), std::string(256, 'y'));

  // Two-byte characters: 256 of them are 512 bytes, never split.
  std::string e;
  for (int i = 0; i < 300; ++i) e += "\xC3\xA9";
  ASSERT_FALSE(Load(doc, "<a x=" + e));
  std::string expected;
  for (int i = 0; i < 256; ++i) expected += "\xC3\xA9";
  // The cut falls after 256 characters, here 512 bytes, with the dots added behind them.
  EXPECT_EQ(std::string(doc.Context()), expected + "...");

  // Stray continuation bytes cannot run past the context buffer.
  ASSERT_FALSE(Load(doc, "<a x=" + std::string(5000, '\x80')));
  // A continuation byte begins no character, so a count of characters alone would not stop in this
  // text. The bytes are limited too, to four per character: 1024, plus 3 for the dots.
  EXPECT_EQ(std::string(doc.Context()).size(), 256u * 4 + 3);

  // The context ends at an embedded NUL: the text is a C string.
  std::string withNul = "<a x=ab";
  // Pushed as a single char because appending a C string would stop at the NUL and add nothing.
  withNul.push_back('\0');
  withNul += "cd";
  ASSERT_FALSE(Load(doc, withNul));
  EXPECT_STREQ(doc.Context(), "ab");
}

TEST(XmlDocument, FailedParseKeepsNodesReadBeforeTheError) {
  XmlDocument doc;
  // </root> arrives while second is open, which is the error. Both children had been read by then,
  // so both stay reachable, even the one without an end tag.
  ASSERT_FALSE(Load(doc, "<root><first a='1'/><second></root>"));
  XmlNode root = doc.Child("root");
  ASSERT_FALSE(root.IsNull());
  EXPECT_EQ(root.Child("first").GetIntAttribute("a", 0), 1);
  EXPECT_FALSE(root.Child("second").IsNull());

  // A new load replaces everything, a reset empties the document.
  ASSERT_TRUE(Load(doc, "<other/>"));
  // The old root must be gone; nodes of two loads do not mix.
  EXPECT_TRUE(doc.Child("root").IsNull());
  EXPECT_EQ(doc.Status(), 0u);
  EXPECT_STREQ(doc.Context(), "");
  doc.Reset();
  EXPECT_TRUE(doc.DocumentElement().IsNull());
  EXPECT_FALSE(doc.HoldsText());
}

TEST(XmlDocument, NavigationByName) {
  XmlDocument doc;
  ASSERT_TRUE(Load(doc,
                   "<!-- top --><Ui><Templates><T name='a'/>text<T name='b'/><U/><T name='c'/></Templates></Ui>"
                   "<Second/>"));
  EXPECT_STREQ(doc.DocumentElement().Name(), "Ui");
  XmlNode templates = doc.Child("Ui").Child("Templates");
  std::string names;
  // Stepping by name passes over the text and the U element. After the last T the handle is null
  // and tests false, which ends the loop.
  for (XmlNode t = templates.Child("T"); t; t = t.NextSibling("T")) names += t.GetAttribute("name");
  EXPECT_EQ(names, "abc");

  std::string all;
  for (XmlNode n = templates.FirstChildElement(); n; n = n.NextSiblingElement()) all += n.Name();
  // Element steps skip the text between the first two T elements but keep U.
  EXPECT_EQ(all, "TTUT");

  // Top-level elements in order (the comment is skipped by the default options).
  std::string top;
  for (XmlNode n = doc.Root().FirstChild(); n; n = n.NextSibling()) top += n.Name();
  EXPECT_EQ(top, "UiSecond");
  EXPECT_EQ(doc.Child("Ui").Kind(), XmlNode::kElement);

  // Missing elements and attributes are null handles that read as empty.
  XmlNode missing = doc.Child("Ui").Child("Nope");
  EXPECT_TRUE(missing.IsNull());
  // A null handle yields an empty string, not a null pointer, so the result can be used directly.
  EXPECT_STREQ(missing.Name(), "");
  EXPECT_STREQ(missing.GetAttribute("x"), "");
  EXPECT_TRUE(missing.Child("y").IsNull());
  EXPECT_STREQ(templates.GetAttribute("none"), "");
  EXPECT_FALSE(templates.HasAttribute("none"));
}

TEST(XmlDocument, AttributeReadsWithDefaults) {
  XmlDocument doc;
  ASSERT_TRUE(Load(doc,
                   "<e i1='42' i2=' -7' i3='0x1F' i4='abc' i5='99999999999' i6=''"
                   " b1='1' b2='true' b3='T' b4='yes' b5='Y' b6='0' b7='false' b8='no' b9='' b10=' true'"
                   " u1='-5' u2='0x10' u3='4294967296' f1='1.5'/>"));
  XmlNode e = doc.Child("e");
  struct IntCase {
    const char* name;
    int def;
    int expected;
  };
  // The default of 5 appears only where the attribute is missing. Text that is no number and an
  // empty value both read as 0, blanks before a number and hexadecimal are accepted, and
  // 99999999999 is held at the largest int.
  const IntCase ints[] = {
      {"i1", 5, 42},         {"i2", 5, -7}, {"i3", 5, 31},     {"i4", 5, 0},
      {"i5", 5, 2147483647}, {"i6", 5, 0},  {"missing", 5, 5}, {"missing", -3, -3},
  };
  for (const IntCase& c : ints) EXPECT_EQ(e.GetIntAttribute(c.name, c.def), c.expected) << c.name;

  struct BoolCase {
    const char* name;
    bool def;
    bool expected;
  };
  // Each default is the opposite of the expected value wherever the attribute exists, so falling
  // back to it would show. A blank before the word makes b10 false, although i2 above reads past
  // its blank.
  const BoolCase bools[] = {
      {"b1", false, true}, {"b2", false, true},  {"b3", false, true},     {"b4", false, true},
      {"b5", false, true}, {"b6", true, false},  {"b7", true, false},     {"b8", true, false},
      {"b9", true, false}, {"b10", true, false}, {"missing", true, true}, {"missing", false, false},
  };
  for (const BoolCase& c : bools) EXPECT_EQ(e.GetBoolAttribute(c.name, c.def), c.expected) << c.name;

  // Values out of range are held at the ends: -5 becomes 0, and 4294967296, one more than 32 bits
  // hold, becomes 4294967295.
  EXPECT_EQ(e.GetUIntAttribute("u1", 9), 0u);
  EXPECT_EQ(e.GetUIntAttribute("u2", 9), 16u);
  EXPECT_EQ(e.GetUIntAttribute("u3", 9), 4294967295u);
  EXPECT_EQ(e.GetUIntAttribute("missing", 9), 9u);
  EXPECT_FLOAT_EQ(e.GetFloatAttribute("f1", 0), 1.5f);
  EXPECT_FLOAT_EQ(e.GetFloatAttribute("missing", 2.5f), 2.5f);
}

TEST(XmlDocument, ElementText) {
  XmlDocument doc;
  ASSERT_TRUE(Load(doc, "<r><n>12</n><f>2.5</f><v>1 2.5 -3</v><c><![CDATA[7]]></c><e/></r>"));
  XmlNode r = doc.Child("r");
  EXPECT_EQ(r.Child("n").TextAsInt(0), 12);
  // An element without text gives the default, unlike an empty attribute, which reads as 0.
  EXPECT_EQ(r.Child("e").TextAsInt(4), 4);
  EXPECT_EQ(r.Child("c").TextAsInt(0), 7);
  EXPECT_FLOAT_EQ(r.Child("f").TextAsFloat(0), 2.5f);
  EXPECT_FLOAT_EQ(r.Child("missing").TextAsFloat(8), 8.f);
  // The 9s mark slots that were not written.
  float v[5] = {9, 9, 9, 9, 9};
  // The result is the number of values stored: the text has three, though there is room for five.
  EXPECT_EQ(r.Child("v").TextAsFloats(v, 5), 3u);
  EXPECT_FLOAT_EQ(v[0], 1);
  EXPECT_FLOAT_EQ(v[1], 2.5f);
  EXPECT_FLOAT_EQ(v[2], -3);
  EXPECT_FLOAT_EQ(v[3], 9);  // missing ones keep their value
  // With room for two, reading stops there and the third number is left out.
  EXPECT_EQ(r.Child("v").TextAsFloats(v, 2), 2u);
}

TEST(XmlDocument, BuildSaveAndRoundTrip) {
  XmlDocument doc;
  XmlNode root = doc.CreateRoot("Settings");
  XmlNode item = root.AppendChild("Item");
  item.AppendAttribute("name", "first & <best>");
  item.AppendAttribute("count", 3);
  // More than a signed 32-bit integer can hold, so the unsigned value must not pass through int on
  // its way to text.
  item.AppendAttribute("mask", 4000000000u);
  // The nearest float to 0.1 is not exactly 0.1. Nine significant digits are written, enough for
  // the reader to get the same float back.
  item.AppendAttribute("scale", 0.1f);
  item.SetAttribute("name", "replaced");  // the first of that name changes
  item.SetAttribute("extra", 7u);         // appended when missing
  root.AppendChild("Empty");
  XmlNode().SetAttribute("x", "ignored");  // a null node does nothing

  const std::string saved = SaveToString(doc);
  EXPECT_EQ(saved,
            "<?xml version=\"1.0\"?>\n"
            "<Settings>\n"
            "  <Item name=\"replaced\" count=\"3\" mask=\"4000000000\" scale=\"0.100000001\" extra=\"7\" />\n"
            "  <Empty />\n"
            "</Settings>\n");

  XmlDocument again;
  ASSERT_TRUE(Load(again, saved));
  // Saving what was just loaded must give the same bytes, so repeated load and save cycles do not
  // alter a file.
  EXPECT_EQ(SaveToString(again), saved);
  XmlNode it = again.Child("Settings").Child("Item");
  EXPECT_EQ(it.GetUIntAttribute("mask", 0), 4000000000u);
  EXPECT_FLOAT_EQ(it.GetFloatAttribute("scale", 0), 0.1f);

  // Escapes survive a round trip; raw output without declaration (flags 4 | 8).
  XmlDocument esc;
  esc.CreateRoot("a").AppendAttribute("t", "x<y & \"z\"");
  const std::string raw = SaveToString(esc, "", kXmlFormatRaw | kXmlFormatNoDeclaration);
  // Raw output has no line breaks and no blank before "/>", unlike the indented form above.
  EXPECT_EQ(raw, "<a t=\"x&lt;y &amp; &quot;z&quot;\"/>");
  XmlDocument back;
  ASSERT_TRUE(Load(back, raw));
  EXPECT_STREQ(back.Child("a").GetAttribute("t"), "x<y & \"z\"");
}

TEST(XmlDocument, LineAndColumnOfNodes) {
  // An attribute value with a line feed (turned into a blank by the parse) and CR LF line ends must
  // not shift the lines of what follows.
  const std::string text = "<root a='1\n2'>\r\n  <first/>\n\n    <second>\n<third/></second></root>";
  XmlDocument doc;
  ASSERT_TRUE(Load(doc, text));
  XmlNode root = doc.Child("root");
  struct Case {
    XmlNode node;
    u32 line, column;
  };
  const Case cases[] = {
      {root, 1, 2},
      {root.Child("first"), 3, 4},
      {root.Child("second"), 5, 6},
      {root.Child("second").Child("third"), 6, 2},
  };
  for (const Case& c : cases) {
    // Preset to 99 so that an output left unwritten would be noticed.
    u32 line = 99, column = 99;
    EXPECT_TRUE(doc.GetLineColumn(c.node, &line, &column)) << c.node.Name();
    EXPECT_EQ(line, c.line) << c.node.Name();
    EXPECT_EQ(column, c.column) << c.node.Name();
  }
  u32 line = 99, column = 99;
  // Nodes made by code and documents without text have no position.
  XmlNode added = root.AppendChild("added");
  EXPECT_FALSE(doc.GetLineColumn(added, &line, &column));
  // On failure both outputs are set to 0, so a caller that ignores the result still sees no stale
  // position.
  EXPECT_EQ(line, 0u);
  EXPECT_EQ(column, 0u);
  XmlDocument other;
  ASSERT_TRUE(Load(other, "<x/>"));
  // A node of another document is refused, even though both documents hold text.
  EXPECT_FALSE(doc.GetLineColumn(other.Child("x"), &line, &column));
  EXPECT_FALSE(XmlDocument().GetLineColumn(root, &line, &column));
}

TEST(XmlDocument, FilesThroughTheFileSystem) {
  TempDir dir;
  const std::string path = dir / "sub/out.xml";
  XmlDocument doc;
  doc.CreateRoot("Layout").AppendChild("Widget").AppendAttribute("id", 5);
  ASSERT_TRUE(doc.SaveFile(SV(path), "  "));
  EXPECT_EQ(TempDir::Read(path), "<?xml version=\"1.0\"?>\n<Layout>\n  <Widget id=\"5\" />\n</Layout>\n");

  XmlDocument loaded;
  ASSERT_TRUE(loaded.LoadFile(SV(path)));
  EXPECT_EQ(loaded.Child("Layout").Child("Widget").GetIntAttribute("id", 0), 5);
  EXPECT_TRUE(loaded.HoldsText());

  // A missing file: status 1, "File not found", empty document.
  EXPECT_FALSE(loaded.LoadFile(SV(dir / "missing.xml")));
  EXPECT_EQ(loaded.Status(), kXmlStatusFileNotFound);
  EXPECT_STREQ(loaded.Context(), "File not found");
  EXPECT_TRUE(loaded.DocumentElement().IsNull());

  // A malformed file keeps its context like a buffer.
  dir.Put("bad.xml", "<a><b></a>");
  // Status and context match those the same text gives when loaded from a buffer.
  EXPECT_FALSE(loaded.LoadFile(SV(dir / "bad.xml")));
  EXPECT_EQ(loaded.Status(), 14u);
  EXPECT_STREQ(loaded.Context(), "a>");

  // Saving into an open handle, and into one that is not open.
  FileHandle file = FileSystem::OpenFile(SV(dir / "handle.xml"), 1);
  ASSERT_TRUE(file.IsOpen());
  // Save leaves the handle open, so the test closes it before reading the file back.
  EXPECT_TRUE(doc.Save(file, "\t", kXmlFormatIndent | kXmlFormatNoDeclaration));
  file.Close();
  EXPECT_EQ(TempDir::Read(dir / "handle.xml"), "<Layout>\n\t<Widget id=\"5\" />\n</Layout>\n");
  FileHandle closed;
  // The default handle was not opened, and Save reports that through its result.
  EXPECT_FALSE(doc.Save(closed));
  // A folder cannot be opened for writing.
  EXPECT_FALSE(doc.SaveFile(SV(dir.path())));
}

}  // namespace

namespace {

TEST(XmlDocument, CountChildrenNamedCountsOnlyThatName) {
  struct Case {
    const char* xml;
    const char* name;
    u32 expected;
  };
  const Case cases[] = {
      // Alternating names: the range steps from one "a" to the next, skipping the "b"s.
      {"<r><a/><b/><a/><b/><a/></r>", "a", 3},
      {"<r><a/><b/><a/><b/><a/></r>", "b", 2},
      // Exact and case-sensitive.
      {"<r><A/><a/><ab/></r>", "a", 1},
      // Text and comments between the elements do not count.
      {"<r>x<a/><!--c--><a/>y</r>", "a", 2},
      // Only direct children.
      {"<r><c><a/><a/></c></r>", "a", 0},
      {"<r/>", "a", 0},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(c.xml, strlen(c.xml))) << c.xml;
    XmlNode root = doc.Child("r");
    // The same count is asked for twice: once over a range of native nodes and once by name on the
    // wrapper, so the two ways cannot drift apart.
    EXPECT_EQ(XmlNode::CountChildrenNamed(root.Native().children(c.name)), c.expected) << c.xml << " " << c.name;
    EXPECT_EQ(root.CountChildrenNamed(c.name), c.expected) << c.xml << " " << c.name;
  }
  // A null node has no children.
  EXPECT_EQ(XmlNode().CountChildrenNamed("a"), 0u);
}

}  // namespace
}  // namespace Core_Xml_XmlDocument_test
