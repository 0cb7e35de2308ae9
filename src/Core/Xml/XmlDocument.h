// XML documents over pugixml: loading from a buffer or through the virtual file system, reading and
// building nodes, saving through a writer.
//
// A document owns a copy of the text it parsed (the nodes point into it) and keeps, after a failed
// parse, the parser status, the error offset and a context text taken from the input at the error
// position; the nodes read before the error stay in the tree. Input is treated as UTF-8 whatever it
// claims. Nodes (`XmlNode`, `XmlAttribute`) are small handles into a document, valid until it is
// reset, reloaded or destroyed; a null handle reads as empty and ignores writes.
// One thread at a time per document.
#pragma once
#include <pugixml.hpp>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

// The XML library's reading of a boolean text: true when it begins with one of "1TtYy" (null: false).
bool XmlTextIsTrue(const char* text);

class FileHandle;
class IAllocator;

// pugixml's parse option bits; the default set (116) is CDATA, escapes, end-of-line normalisation
// and white-space conversion in attribute values.
enum XmlParseOptions : u32 {
  kXmlParseComments = 0x2,
  kXmlParseCdata = 0x4,
  kXmlParseWsPcdata = 0x8,
  kXmlParseEscapes = 0x10,
  kXmlParseEol = 0x20,
  kXmlParseWconvAttribute = 0x40,
  kXmlParseDefault = 116,
};

// pugixml's format flags; the default (1) indents and writes the XML declaration.
enum XmlFormatFlags : u32 {
  kXmlFormatIndent = 0x1,
  kXmlFormatWriteBom = 0x2,
  kXmlFormatRaw = 0x4,
  kXmlFormatNoDeclaration = 0x8,
  kXmlFormatDefault = 1,
};

// pugixml's parse statuses (the values that `XmlDocument::Status` reports).
enum XmlStatus : u32 {
  kXmlStatusOk = 0,
  kXmlStatusFileNotFound = 1,
  kXmlStatusIoError = 2,
  kXmlStatusOutOfMemory = 3,
  kXmlStatusNoDocumentElement = 16,
};

class XmlAttribute {
 public:
  XmlAttribute() = default;
  explicit XmlAttribute(pugi::xml_attribute a) : m_attr(a) {}

  bool IsNull() const { return !m_attr; }
  explicit operator bool() const { return bool(m_attr); }
  // The empty text for a null attribute.
  const char* Name() const { return m_attr.name(); }
  const char* Value() const { return m_attr.value(); }
  XmlAttribute Next() const { return XmlAttribute(m_attr.next_attribute()); }

  // pugixml's conversions of the value: integers skip leading white space, take a sign and decimal
  // or "0x" hexadecimal digits and clamp to the range (negative text gives 0 for unsigned); floats by
  // the standard string-to-number conversion; a boolean is true when the text begins with '1', 't',
  // 'T', 'y' or 'Y'. `def` only for a null attribute.
  int AsInt(int def = 0) const { return m_attr.as_int(def); }
  u32 AsUInt(u32 def = 0) const { return m_attr.as_uint(def); }
  float AsFloat(float def = 0) const { return m_attr.as_float(def); }
  double AsDouble(double def = 0) const { return m_attr.as_double(def); }
  bool AsBool(bool def = false) const { return m_attr.as_bool(def); }

  // Floats are written "%.*g" with 9 digits, doubles with 17, integers in decimal, booleans
  // "true"/"false". False for a null attribute.
  bool Set(const char* text) { return m_attr.set_value(text); }
  bool Set(StringView text);
  bool Set(int v) { return m_attr.set_value(v); }
  bool Set(u32 v) { return m_attr.set_value(v); }
  bool Set(float v) { return m_attr.set_value(v); }
  bool Set(double v) { return m_attr.set_value(v); }
  bool Set(bool v) { return m_attr.set_value(v); }

  pugi::xml_attribute Native() const { return m_attr; }

 private:
  pugi::xml_attribute m_attr;
};

class XmlNode {
 public:
  static constexpr u32 kElement = pugi::node_element;  // 2

  XmlNode() = default;
  XmlNode(pugi::xml_node n) : m_node(n) {}  // implicit: callers may mix in pugixml's own nodes

  bool IsNull() const { return !m_node; }
  explicit operator bool() const { return bool(m_node); }
  u32 Kind() const { return static_cast<u32>(m_node.type()); }
  bool IsElement() const { return m_node.type() == pugi::node_element; }
  const char* Name() const { return m_node.name(); }
  // The node's own value (text and CDATA nodes).
  const char* Value() const { return m_node.value(); }

  XmlNode FirstChild() const { return m_node.first_child(); }
  XmlNode NextSibling() const { return m_node.next_sibling(); }
  XmlNode Parent() const { return m_node.parent(); }
  // The first child element of that exact name / the next sibling element of that name.
  XmlNode Child(const char* name) const { return m_node.child(name); }
  XmlNode NextSibling(const char* name) const { return m_node.next_sibling(name); }
  // The first child that is an element / the next sibling that is an element.
  XmlNode FirstChildElement() const;
  XmlNode NextSiblingElement() const;
  // The number of elements in a named-children range (`Native().children(name)`): from the first
  // child of that name through each next sibling of the same name (exact, case-sensitive). Readers
  // size their arrays with it before filling them.
  static u32 CountChildrenNamed(pugi::xml_object_range<pugi::xml_named_node_iterator> range);
  u32 CountChildrenNamed(const char* name) const { return CountChildrenNamed(m_node.children(name)); }

  XmlAttribute FirstAttribute() const { return XmlAttribute(m_node.first_attribute()); }
  // The first attribute of that exact name.
  XmlAttribute Attribute(const char* name) const { return XmlAttribute(m_node.attribute(name)); }
  bool HasAttribute(const char* name) const { return bool(m_node.attribute(name)); }
  // The attribute's text; the empty text when it is missing.
  const char* GetAttribute(const char* name) const { return m_node.attribute(name).value(); }
  // Reads with a default for a missing attribute; a present one converts as `XmlAttribute` does.
  int GetIntAttribute(const char* name, int def) const { return m_node.attribute(name).as_int(def); }
  u32 GetUIntAttribute(const char* name, u32 def) const { return m_node.attribute(name).as_uint(def); }
  float GetFloatAttribute(const char* name, float def) const { return m_node.attribute(name).as_float(def); }
  bool GetBoolAttribute(const char* name, bool def) const { return m_node.attribute(name).as_bool(def); }

  // The element's text: its own value, or that of its first text or CDATA child; "" when none.
  const char* Text() const;
  // The text as an integer / a float, `def` when there is no text.
  int TextAsInt(int def) const;
  float TextAsFloat(float def) const;
  // Up to `count` blank-separated floats from the text into out; missing ones keep their value.
  // Returns how many were read.
  u32 TextAsFloats(float* out, u32 count) const;

  // Appends and returns a child element; a null node gives a null node.
  XmlNode AppendChild(const char* name) { return m_node.append_child(name); }
  XmlAttribute AppendAttribute(const char* name) { return XmlAttribute(m_node.append_attribute(name)); }
  XmlAttribute AppendAttribute(const char* name, const char* text);
  XmlAttribute AppendAttribute(const char* name, int value);
  XmlAttribute AppendAttribute(const char* name, u32 value);
  XmlAttribute AppendAttribute(const char* name, float value);
  // Replaces the value of the first attribute of that name or appends one; nothing on a null node.
  void SetAttribute(const char* name, const char* text);
  void SetAttribute(const char* name, u32 value);
  bool RemoveAttribute(const char* name) { return m_node.remove_attribute(name); }

  pugi::xml_node Native() const { return m_node; }

 private:
  pugi::xml_node m_node;
};

// Where a saved document goes: receives the text in chunks.
class IXmlWriter {
 public:
  virtual void Write(const void* data, size_t length) = 0;

 protected:
  ~IXmlWriter() = default;
};

class XmlDocument {
 public:
  // At most this many UTF-8 characters of context; "..." is appended when the text goes on.
  static constexpr u32 kContextChars = 256;

  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Empties the document: no nodes, no text, status 0, no context.
  void Reset();

  // Parses a copy of text[0, length) with pugixml's parse options. True when it parsed; then the text
  // and its length are kept. On failure: false, the status, the error offset and the context are kept,
  // and so are the nodes read before the error.
  bool LoadBuffer(const char* text, size_t length, u32 options = kXmlParseDefault);
  // Reads the whole file through the virtual file system, then as LoadBuffer. A file that cannot be
  // read: status 1, context "File not found", empty document, false. Logs nothing. The scratch
  // allocator is accepted for the callers that pass one; the text is kept in the document either way.
  bool LoadFile(StringView path, u32 options = kXmlParseDefault, IAllocator* scratch = nullptr);

  // An empty document holding one element of that name, which is returned.
  XmlNode CreateRoot(const char* name);

  // Writes the document: `indent` per level when the indent flag is set, UTF-8 without a byte-order
  // mark unless asked for, the XML declaration unless flag 8 is given.
  void Save(IXmlWriter& writer, const char* indent = "\t", u32 flags = kXmlFormatDefault) const;
  // Into an open file; false when it is not open or did not take every byte.
  bool Save(FileHandle& file, const char* indent = "\t", u32 flags = kXmlFormatDefault) const;
  // Creates or replaces the file through the virtual file system; false when it cannot be opened for
  // writing or not everything was written.
  bool SaveFile(StringView path, const char* indent = "\t", u32 flags = kXmlFormatDefault) const;

  // 1-based line (1 plus the line feeds up to and including the node's offset) and column of a node
  // of this document; (0, 0) when the document keeps no text or the node's offset is unknown (nodes
  // made by code). True when known.
  bool GetLineColumn(XmlNode node, u32* line, u32* column) const;

  // The document node; its children are the top-level nodes, in order.
  XmlNode Root() const { return m_doc; }
  // The first top-level element, and the first one of that name.
  XmlNode DocumentElement() const { return m_doc.document_element(); }
  XmlNode Child(const char* name) const { return m_doc.child(name); }

  // The kept text: non-empty only after a successful parse.
  const char* Text() const { return m_textLength ? m_buffer : nullptr; }
  size_t TextLength() const { return m_textLength; }
  bool HoldsText() const { return m_textLength != 0; }

  u32 Status() const { return m_status; }
  bool Ok() const { return m_status == kXmlStatusOk; }
  // The parser's text for the status, for example "Error parsing start element tag".
  const char* StatusDescription() const;
  // Offset of the error in the input; -1 when there is none.
  i64 ErrorOffset() const { return m_errorOffset; }
  // Up to 256 characters of the input from the error position ("..." appended when cut); the empty
  // text when no document element was found or nothing failed.
  const char* Context() const { return m_context; }

  pugi::xml_document& Native() { return m_doc; }
  const pugi::xml_document& Native() const { return m_doc; }

 private:
  void FreeBuffer();
  void SetContext(const char* text, size_t length, size_t offset);

  pugi::xml_document m_doc;
  char* m_buffer = nullptr;  // the parsed copy, NUL-terminated; the nodes point into it
  size_t m_textLength = 0;
  Vector<u32> m_lineFeeds;  // offsets of the line feeds of the text, ascending
  u32 m_status = kXmlStatusOk;
  i64 m_errorOffset = -1;
  // 256 characters of at most 4 bytes, "..." and the terminator.
  char m_context[kContextChars * 4 + 4] = {};
};
