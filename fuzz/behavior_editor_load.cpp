// Behaviour files as the behaviour editor reads them. Input: a flags byte (bit 0: read as a macro
// descriptor, else open as a document), then the file. A document either fails to load or loads into
// a graph whose canonical text, loaded again, loads and writes back to the same bytes; a descriptor
// is refused or counts its nodes. Nothing reads or writes outside the document's lists and blocks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzBehavior.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/AI/Editor/BehaviorEditor.h"

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Text final : IXmlWriter {
  void Write(const void* data, size_t length) override { bytes.append(static_cast<const char*>(data), length); }
  std::string bytes;
};

// The canonical text of a freshly loaded document, or false when it doesn't load.
bool LoadAndWrite(const char* bytes, size_t size, std::string& out) {
  BehaviorEditor doc(nullptr, NodeCanvas::Config());
  NodeCanvas::SetCurrentEditor(doc.Canvas());
  const bool ok = doc.LoadBehaviorFromBuffer(StringView("fuzz"), bytes, size);
  if (ok) {
    XmlDocument xml;
    doc.Write(xml);
    Text text;
    xml.Save(text, "  ", kXmlFormatIndent);
    out = std::move(text.bytes);
  }
  NodeCanvas::SetCurrentEditor(nullptr);
  return ok;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::BehaviorWorld();
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  if (data[0] & 1) {
    BehaviorEditor doc(nullptr, NodeCanvas::Config());
    if (const MacroDesc* d = doc.LoadMacroDescFromBuffer(StringView("fuzz"), bytes, size - 1)) {
      // Every value with storage lies inside the defaults block, which exists exactly when it has a size.
      fuzz::Require((d->defaultsSize == 0) == (d->defaults == nullptr));
      for (const MacroDescEntry& e : d->entries)
        if (!(e.flags & kEditorPinReferenceOnly))
          fuzz::Require(e.offset + BehaviorValueType::Get(e.valueType)->Size() <= d->defaultsSize);
    }
    fuzz::Require(BehaviorEditor::LoadingStack().empty());
    return 0;
  }
  std::string first;
  if (!LoadAndWrite(bytes, size - 1, first)) return 0;
  // The writer's text is a fixed point: it loads and writes the same bytes again.
  std::string second;
  fuzz::Require(LoadAndWrite(first.data(), first.size(), second));
  fuzz::Require(second == first);
  return 0;
}
