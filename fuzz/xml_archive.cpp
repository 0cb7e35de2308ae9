// Reflected objects read from XML documents of any bytes, through both archive forms.
//
// Input: one mode byte (bit 0: the attribute form, else the element form; bit 1: parse comments and
// white-space text too), then the document text. The document's first element is read into the
// archive tests' record, which holds every kind of leaf, nested records, arrays of both, two bases,
// defaults and skipped fields. Reading never fails, so every document is a case. Property: what a
// read object writes reads back into an object that writes the same text again (a written document
// is a fixed point), once vector lanes that are not finite (written as "inf" or "nan", which vector
// texts do not read) are zeroed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Utils/ReflectionXml/ArchiveTestTypes.h"
#include "Core/Utils/ReflectionXml/XmlArchive.h"
#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

using namespace ArchiveTestTypes;

const TypeInfo* g_outer = nullptr;

// Vector texts are read as plain numbers: "inf" and "nan" read as 0, so such a lane cannot come back.
void FiniteLanes(f32* lanes, u32 n) {
  for (u32 i = 0; i < n; ++i)
    if (!std::isfinite(lanes[i])) lanes[i] = 0;
}

template <class Archive>
void Check(const XmlDocument& input) {
  Outer read;
  ReadOuter<Archive>(XmlNode(input.Root()).FirstChild(), g_outer, read);
  FiniteLanes(&read.pos.x, 4);
  FiniteLanes(&read.rot.x, 4);
  FiniteLanes(&read.uv.x, 2);
  const std::string once = WriteOuter<Archive>(g_outer, read);
  XmlDocument back;
  Require(back.LoadBuffer(once.data(), once.size()));
  Outer again;
  ReadOuter<Archive>(back.Child("Outer"), g_outer, again);
  Require(WriteOuter<Archive>(g_outer, again) == once);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  static TypeRegistry registry;
  TypeInfo* inner = nullptr;
  TypeInfo* outer = nullptr;
  Declare(registry, inner, outer);
  g_outer = outer;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const u8 mode = data[0];
  // A copy of exactly the text's size, so that a read past it is caught.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  XmlDocument doc;
  const u32 options = kXmlParseDefault | ((mode & 2) ? kXmlParseComments | kXmlParseWsPcdata : 0);
  doc.LoadBuffer(text.data(), text.size(), options);  // a failed parse keeps what was read before the error
  if (mode & 1) {
    Check<XmlAttributeArchive>(doc);
  } else {
    Check<XmlElementArchive>(doc);
  }
  return 0;
}
