// XML documents over arbitrary bytes.
//
// Input: one byte choosing the parse options (the default set, or the default set with comments and
// white-space text), then the document text, copied to an exact-size buffer so that any read past it
// is caught. A failed load must keep a bounded context that is a piece of the input; a successful one
// must give every node a position inside the text, and its raw save must load again and save to the
// same text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

struct StringWriter : IXmlWriter {
  std::string text;
  void Write(const void* data, size_t length) override { text.append(static_cast<const char*>(data), length); }
};

void Walk(const XmlDocument& doc, XmlNode node, u32 depth) {
  if (depth > 64) return;
  for (XmlNode n = node.FirstChild(); n; n = n.NextSibling()) {
    u32 line = 0, column = 0;
    const bool known = doc.GetLineColumn(n, &line, &column);
    // A document that failed keeps its nodes but no text, so no positions.
    if (n.IsElement()) Require(known == doc.HoldsText());
    if (known) Require(line >= 1 && column >= 1 && column <= doc.TextLength());
    for (XmlAttribute a = n.FirstAttribute(); a; a = a.Next()) {
      (void)a.AsInt();
      (void)a.AsBool();
      (void)std::strlen(a.Value());
    }
    (void)std::strlen(n.Text());
    Walk(doc, n, depth + 1);
  }
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1) return 0;
  const u32 options = (input[0] & 1) ? 126u : u32(kXmlParseDefault);
  std::vector<char> text(input + 1, input + size);

  XmlDocument doc;
  const bool ok = doc.LoadBuffer(text.data(), text.size(), options);
  const size_t contextLength = std::strlen(doc.Context());
  Require(contextLength <= XmlDocument::kContextChars * 4 + 3);
  if (!ok) {
    Require(!doc.HoldsText());
    if (contextLength > 0) {
      // The context is the input from the error offset, possibly followed by "...".
      Require(doc.ErrorOffset() >= 0 && size_t(doc.ErrorOffset()) < text.size());
      const size_t off = size_t(doc.ErrorOffset());
      const char* c = doc.Context();
      auto prefixAt = [&](size_t n) { return off + n <= text.size() && std::memcmp(text.data() + off, c, n) == 0; };
      const bool dots = contextLength >= 3 && std::memcmp(c + contextLength - 3, "...", 3) == 0;
      Require(prefixAt(contextLength) || (dots && prefixAt(contextLength - 3)));
    }
    Walk(doc, doc.Root(), 0);
    return 0;
  }
  Require(doc.TextLength() == text.size());
  Walk(doc, doc.Root(), 0);

  StringWriter first;
  doc.Save(first, "", kXmlFormatRaw);
  XmlDocument again;
  Require(again.LoadBuffer(first.text.data(), first.text.size(), options));
  StringWriter second;
  again.Save(second, "", kXmlFormatRaw);
  Require(second.text == first.text);
  return 0;
}
