#include "Core/Xml/XmlDocument.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Core/FileSystem/FileHandle.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"

// ---- XmlAttribute / XmlNode ----

bool XmlAttribute::Set(StringView text) {
  if (!m_attr) return false;
  return m_attr.set_value(text.ptr ? text.ptr : "", text.len);
}

u32 XmlNode::CountChildrenNamed(pugi::xml_object_range<pugi::xml_named_node_iterator> range) {
  u32 n = 0;
  for (auto it = range.begin(); it != range.end(); ++it) ++n;
  return n;
}

XmlNode XmlNode::FirstChildElement() const {
  pugi::xml_node n = m_node.first_child();
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}

XmlNode XmlNode::NextSiblingElement() const {
  pugi::xml_node n = m_node.next_sibling();
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}

const char* XmlNode::Text() const {
  if (!m_node) return "";
  if (m_node.type() == pugi::node_pcdata || m_node.type() == pugi::node_cdata) return m_node.value();
  for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) return c.value();
  }
  return "";
}

int XmlNode::TextAsInt(int def) const {
  const char* t = Text();
  if (!*t) return def;
  return static_cast<int>(std::strtol(t, nullptr, 10));
}

float XmlNode::TextAsFloat(float def) const {
  const char* t = Text();
  if (!*t) return def;
  return std::strtof(t, nullptr);
}

u32 XmlNode::TextAsFloats(float* out, u32 count) const {
  const char* p = Text();
  u32 n = 0;
  while (n < count) {
    char* end = nullptr;
    float v = std::strtof(p, &end);
    if (end == p) break;
    out[n++] = v;
    p = end;
  }
  return n;
}

XmlAttribute XmlNode::AppendAttribute(const char* name, const char* text) {
  XmlAttribute a(m_node.append_attribute(name));
  a.Set(text);
  return a;
}

XmlAttribute XmlNode::AppendAttribute(const char* name, int value) {
  XmlAttribute a(m_node.append_attribute(name));
  a.Set(value);
  return a;
}

XmlAttribute XmlNode::AppendAttribute(const char* name, u32 value) {
  XmlAttribute a(m_node.append_attribute(name));
  a.Set(value);
  return a;
}

XmlAttribute XmlNode::AppendAttribute(const char* name, float value) {
  XmlAttribute a(m_node.append_attribute(name));
  a.Set(value);
  return a;
}

void XmlNode::SetAttribute(const char* name, const char* text) {
  if (!m_node) return;
  pugi::xml_attribute a = m_node.attribute(name);
  if (!a) a = m_node.append_attribute(name);
  a.set_value(text ? text : "");
}

void XmlNode::SetAttribute(const char* name, u32 value) {
  if (!m_node) return;
  pugi::xml_attribute a = m_node.attribute(name);
  if (!a) a = m_node.append_attribute(name);
  a.set_value(value);
}

// ---- XmlDocument ----

XmlDocument::XmlDocument() = default;

XmlDocument::~XmlDocument() {
  m_doc.reset();  // the nodes point into the buffer: drop them first
  FreeBuffer();
}

void XmlDocument::FreeBuffer() {
  GlobalHeap::Free(m_buffer);
  m_buffer = nullptr;
  m_textLength = 0;
  m_lineFeeds.Free();
}

void XmlDocument::Reset() {
  m_doc.reset();
  FreeBuffer();
  m_status = kXmlStatusOk;
  m_errorOffset = -1;
  m_context[0] = 0;
}

void XmlDocument::SetContext(const char* text, size_t length, size_t offset) {
  m_context[0] = 0;
  if (offset >= length) return;
  const char* p = text + offset;
  const char* end = text + length;
  // Characters are counted by their lead bytes; a run of stray continuation bytes still ends at the
  // byte limit of the buffer.
  const size_t maxBytes = kContextChars * 4;
  size_t n = 0;
  u32 chars = 0;
  while (p + n < end && p[n] != 0 && n < maxBytes) {
    const bool lead = (static_cast<u8>(p[n]) & 0xC0) != 0x80;
    if (lead && chars == kContextChars) break;
    if (lead) ++chars;
    ++n;
  }
  std::memcpy(m_context, p, n);
  const bool cut = p + n < end && p[n] != 0;
  if (cut) {
    std::memcpy(m_context + n, "...", 3);
    n += 3;
  }
  m_context[n] = 0;
}

bool XmlDocument::LoadBuffer(const char* text, size_t length, u32 options) {
  Reset();
  if (!text) length = 0;
  if (length > 0xFFFFFFF0u) {
    // Offsets are kept in 32 bits; no real document comes near this.
    m_status = kXmlStatusOutOfMemory;
    return false;
  }
  m_buffer = static_cast<char*>(GlobalHeap::Alloc(length + 1));
  if (length) std::memcpy(m_buffer, text, length);
  m_buffer[length] = 0;

  // UTF-8 is forced so that pugixml parses our copy in place and its offsets are offsets of the input.
  pugi::xml_parse_result r = m_doc.load_buffer_inplace(m_buffer, length, options, pugi::encoding_utf8);
  m_status = static_cast<u32>(r.status);
  if (r.status != pugi::status_ok) {
    m_errorOffset = r.offset;
    if (r.status != pugi::status_no_document_element && r.offset >= 0) {
      SetContext(text, length, static_cast<size_t>(r.offset));
    }
    return false;
  }
  m_errorOffset = -1;
  m_textLength = length;
  // The parse rewrites the copy (escapes, line ends, attribute white space), so line numbers are taken
  // from the input now.
  const char* end = text + length;
  for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p) {
    m_lineFeeds.PushBack(static_cast<u32>(p - text));
  }
  return true;
}

bool XmlDocument::LoadFile(StringView path, u32 options, IAllocator* /*scratch*/) {
  u8* data = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(path, &data, &size)) {
    Reset();
    m_status = kXmlStatusFileNotFound;
    std::memcpy(m_context, "File not found", sizeof("File not found"));
    return false;
  }
  const bool ok = LoadBuffer(reinterpret_cast<const char*>(data), static_cast<size_t>(size), options);
  GlobalHeap::Free(data);
  return ok;
}

XmlNode XmlDocument::CreateRoot(const char* name) {
  Reset();
  return m_doc.append_child(name);
}

const char* XmlDocument::StatusDescription() const {
  pugi::xml_parse_result r;
  r.status = static_cast<pugi::xml_parse_status>(m_status);
  return r.description();
}

namespace {

class PugiWriterAdapter final : public pugi::xml_writer {
 public:
  explicit PugiWriterAdapter(IXmlWriter& out) : m_out(out) {}
  void write(const void* data, size_t size) override { m_out.Write(data, size); }

 private:
  IXmlWriter& m_out;
};

class FileXmlWriter final : public IXmlWriter {
 public:
  explicit FileXmlWriter(FileHandle& file) : m_file(file) {}
  void Write(const void* data, size_t length) override {
    const u8* p = static_cast<const u8*>(data);
    while (length > 0 && ok) {
      const u32 chunk = length > 0x40000000u ? 0x40000000u : static_cast<u32>(length);
      if (m_file.Write(p, chunk) != chunk) ok = false;
      p += chunk;
      length -= chunk;
    }
  }
  bool ok = true;

 private:
  FileHandle& m_file;
};

}  // namespace

void XmlDocument::Save(IXmlWriter& writer, const char* indent, u32 flags) const {
  PugiWriterAdapter adapter(writer);
  m_doc.save(adapter, indent ? indent : "", flags, pugi::encoding_utf8);
}

bool XmlDocument::Save(FileHandle& file, const char* indent, u32 flags) const {
  if (!file.IsOpen()) return false;
  FileXmlWriter w(file);
  Save(w, indent, flags);
  return file.Flush() && w.ok;
}

bool XmlDocument::SaveFile(StringView path, const char* indent, u32 flags) const {
  FileHandle file = FileSystem::OpenFile(path, 1, 1);
  if (!file.IsOpen()) return false;
  return Save(file, indent, flags);
}

bool XmlDocument::GetLineColumn(XmlNode node, u32* line, u32* column) const {
  *line = 0;
  *column = 0;
  if (!m_textLength || node.IsNull()) return false;
  const ptrdiff_t off = node.Native().offset_debug();
  if (off < 0 || static_cast<size_t>(off) >= m_textLength) return false;
  // Nodes of another document report offsets into its own text.
  if (node.Native().root() != m_doc) return false;
  const u32 o = static_cast<u32>(off);
  const u32* begin = m_lineFeeds.begin();
  const u32* end = m_lineFeeds.end();
  const u32* after = std::upper_bound(begin, end, o);  // first line feed past the offset
  *line = 1 + static_cast<u32>(after - begin);
  const u32 lineStart = after == begin ? 0 : after[-1] + 1;
  *column = o >= lineStart ? o - lineStart + 1 : 1;
  return true;
}

bool XmlTextIsTrue(const char* text) { return text && text[0] && std::strchr("1TtYy", text[0]) != nullptr; }
