// Environment preset lists over arbitrary bytes.
//
// Input: an XML text read as a list of both preset kinds. Invariants: no crash or hang; every stored
// preset has an id in the valid range that finds its own position, a name of at most 79 characters,
// and no more presets are stored than the list has elements; a stored preset written out and read
// into a fresh record writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/EnvironmentPresets.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct StringWriter final : IXmlWriter {
  void Write(const void* data, size_t length) override { text.append(static_cast<const char*>(data), length); }
  std::string text;
};

std::string Written(const PresetRecord& r) {
  XmlDocument doc;
  r.Write(doc.CreateRoot("Preset"));
  StringWriter w;
  doc.Save(w);
  return w.text;
}

template <class Table, class Record>
void Check(const XmlDocument& doc, size_t elements) {
  Table::LoadDocument(doc, StringView("fuzz.xml"));
  Require(Table::Count() <= elements);
  for (u32 i = 0; i < Table::Count(); ++i) {
    const Record& r = Table::At(i);
    Require(r.Id() >= kPresetIdMin && r.Id() <= kPresetIdMax);
    Require(Table::Find(r.Id()) == static_cast<i32>(i));
    Require(std::strlen(r.Name()) <= kPresetNameMax);
    Record copy(Record::kType);
    XmlDocument out;
    XmlNode root = out.CreateRoot("Preset");
    r.Write(root);
    copy.Read(root);
    Require(Written(copy) == Written(r));
  }
  Table::Clear();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  PresetIds::Seed(1);
  Check<EnvironmentPresets, EnvironmentPreset>(doc, size);
  Check<EnvironmentTogglePresets, EnvironmentTogglePreset>(doc, size);
  return 0;
}
