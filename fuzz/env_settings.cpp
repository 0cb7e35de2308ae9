// Environment-settings files over arbitrary bytes.
//
// Input: an XML text read as "envsettings.mxml" against a small preset table, and each attribute of
// its items read as a hex float vector. Invariants: no crash or hang; at most 64 variants, each of a
// preset the table holds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/EnvSettings.h"
#include "Engine/Renderer/EnvironmentPresets.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool presets = [] {
    const char* list = "<List><Preset id='120000' name='dusk'/><Preset id='130000' name='night'/></List>";
    XmlDocument doc;
    doc.LoadBuffer(list, std::strlen(list));
    EnvironmentPresets::LoadDocument(doc, StringView("presets.xml"));
    return true;
  }();
  (void)presets;
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  const XmlNode top = doc.DocumentElement();
  EnvSettings env;
  env.LoadFromXml(top);
  Require(env.Variants().Size() <= kMaxEnvVariants);
  for (const EnvSettingsVariant& v : env.Variants()) Require(EnvironmentPresets::Find(static_cast<u32>(v.id)) >= 0);
  u32 n = 0;
  for (XmlNode item = top.FirstChildElement(); !item.IsNull() && n < 256; item = item.NextSiblingElement(), ++n)
    for (XmlAttribute a = item.FirstAttribute(); !a.IsNull(); a = a.Next()) {
      f32 v[4];
      ReadHexFloats(a.Value(), v, 4);
    }
  return 0;
}
