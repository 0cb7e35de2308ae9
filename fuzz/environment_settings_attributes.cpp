// Environment settings records read from level elements over arbitrary bytes.
//
// Input: an XML text whose root element's attributes are read into each environment settings record
// (whole, then attribute by attribute as the editor sets single fields). Invariants: no crash or
// hang; the text a record writes reads back into a record that writes the same text again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Reflection/TypeRegistry.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/EnvironmentComponents.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/ReflectionProbes.h"
#include "Engine/Renderer/SettingsAttributes.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {

std::string Text(const XmlNode& node) {
  std::string out;
  for (XmlAttribute a = node.FirstAttribute(); !a.IsNull(); a = a.Next()) {
    out += a.Name();
    out += '=';
    out += a.Value();
    out += '\n';
  }
  return out;
}

std::string WriteText(const void* record, const TypeInfo* type) {
  XmlDocument doc;
  XmlNode n = doc.CreateRoot("E");
  WriteSettingsAttributes(n, record, type);
  return Text(n);
}

template <class S>
void Check(const XmlNode& element, const char* typeName) {
  const TypeInfo* type = TypeRegistry::Global().FindByName(StringView(typeName));
  Require(type != nullptr);
  S a;
  ReadSettingsAttributes(element, &a, type);
  u32 n = 0;
  for (XmlAttribute at = element.FirstAttribute(); !at.IsNull() && n < 512; at = at.Next(), ++n) {
    SetSettingsField(&a, type, StringView(at.Name()), StringView(at.Value()));
    PropertyValue v;
    GetSettingsField(&a, type, StringView(at.Name()), v);
  }
  // Once written, a record's text is a fixed point of reading and writing.
  XmlDocument doc;
  XmlNode first = doc.CreateRoot("E");
  WriteSettingsAttributes(first, &a, type);
  S b;
  ReadSettingsAttributes(first, &b, type);
  const std::string once = WriteText(&b, type);
  XmlDocument doc2;
  XmlNode second = doc2.CreateRoot("E");
  WriteSettingsAttributes(second, &b, type);
  S c;
  ReadSettingsAttributes(second, &c, type);
  Require(WriteText(&c, type) == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  const XmlNode element = doc.DocumentElement();
  if (element.IsNull()) return 0;
  Check<SkyDirectionalLight::Settings>(element, EnvironmentSettingsTypes::kSkyDirectionalLight);
  Check<SkyAtmosphere::Settings>(element, EnvironmentSettingsTypes::kSkyAtmosphere);
  Check<PostProcessingComponent::Settings>(element, EnvironmentSettingsTypes::kPostProcessing);
  Check<ExponentialHeightFog::Settings>(element, EnvironmentSettingsTypes::kHeightFog);
  Check<WeatherConditionsComponent::Settings>(element, EnvironmentSettingsTypes::kWeatherConditions);
  Check<VolumetricClouds::CloudVolumeSettings>(element, EnvironmentSettingsTypes::kCloudVolume);
  Check<EnvironmentBackdrop::Settings>(element, EnvironmentSettingsTypes::kEnvironmentBackdrop);
  Check<LocalReflectionProbes::Settings>(element, LocalReflectionProbes::kSettingsTypeName);
  return 0;
}
