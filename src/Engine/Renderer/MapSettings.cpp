/*
 * Overlays the values found in a settings document on a MapSettings the caller has already filled.
 * Each reader writes its field only when both element and attribute exist, so absent ones keep
 * their previous value.
 */
#include "Engine/Renderer/MapSettings.h"

#include <cstring>

#include "Core/Text/Parse.h"

namespace {
// The first attribute of that name in the first child of that name; null when either is missing.
const char* Value(const XmlNode& settings, const char* element, const char* attribute) {
  const XmlNode e = settings.Child(element);
  if (e.IsNull()) return nullptr;
  const XmlAttribute a = e.Attribute(attribute);
  return a.IsNull() ? nullptr : a.Value();
}
void ReadFloat(const XmlNode& s, const char* element, const char* attribute, f32& out) {
  if (const char* v = Value(s, element, attribute)) out = static_cast<f32>(ParseDouble(StringView(v)));
}
void ReadBool(const XmlNode& s, const char* element, const char* attribute, bool& out) {
  // Only the first character counts: "true" and "Yes" give true, "0" and "on" give false. The v[0]
  // test is needed because strchr also finds the terminating zero, which would turn an empty value
  // into true.
  if (const char* v = Value(s, element, attribute)) out = v[0] && std::strchr("1tTyY", v[0]) != nullptr;
}
}  // namespace

void ReadMapSettings(const XmlDocument& document, MapSettings& out) {
  const XmlNode s = document.Root().Child("Settings");
  if (s.IsNull()) return;
  ReadFloat(s, "Trees", "BillboardDistanceScale", out.billboardDistanceScale);
  ReadFloat(s, "Camera", "FarClipPlane", out.farClipPlane);
  ReadBool(s, "GlobalIllumination", "ClampFloorMap", out.clampFloorMap);
  ReadFloat(s, "GlobalProbesBakingParameters", "NearClipPlane", out.probeBakingNearClipPlane);
  ReadBool(s, "GlobalProbesBakingParameters", "DisableFog", out.probeBakingDisableFog);
  ReadBool(s, "Vegetation", "EnableGrassNewRender", out.enableGrassNewRender);
  ReadBool(s, "Fog", "EnableVolumetricFog", out.enableVolumetricFog);
}
