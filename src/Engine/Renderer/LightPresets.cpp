/*
 * Holds the light presets in one static vector and fills it from an XML list. LoadList opens the
 * file, LoadDocument clears the vector and walks the preset elements, and ReadPreset turns each
 * element into settings that Add stores. Lookups are linear scans, and an id can occur only once
 * because Add asks Find first. Indices from Find suit At until the list is cleared or reloaded.
 */
#include "Engine/Renderer/LightPresets.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Core/FileSystem/FileSystem.h"
#include "Engine/Renderer/EnvironmentPresets.h"
#include "Engine/Renderer/XmlValues.h"

namespace {
// A function-local static is built on first use, so the list is ready even for callers that run
// during static initialisation.
Vector<LightPreset>& List() {
  static Vector<LightPreset> list;
  return list;
}
}  // namespace

i32 LightPresets::Find(i32 id) {
  // A default-constructed preset carries -1, so that id means no preset and is not searched for.
  if (id == -1) return -1;
  const Vector<LightPreset>& list = List();
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i].id == id) return static_cast<i32>(i);
  return -1;
}

i32 LightPresets::FindIdByName(StringView name) {
  // Lengths are compared first, so memcmp stays within both names; at length 0 it is skipped, and
  // the pointers are not read. With equal names the earliest preset wins.
  for (const LightPreset& p : List())
    if (p.name.Length() == name.len && (name.len == 0 || std::memcmp(p.name.c_str(), name.ptr, name.len) == 0))
      return p.id;
  return -1;
}

const LightPreset& LightPresets::At(i32 index) {
  CORE_CHECK(index >= 0 && static_cast<u32>(index) < List().Size());
  return List()[static_cast<u32>(index)];
}

u32 LightPresets::Count() { return List().Size(); }

bool LightPresets::Add(const LightPreset& preset) {
  // The first preset with an id stays; a later one is refused, not merged.
  if (preset.id == -1 || Find(preset.id) >= 0) return false;
  List().PushBack(preset);
  return true;
}

void LightPresets::Clear() { List().Clear(); }

// ---- the list file ----

namespace {
bool IsType(const char* text, const char* name) { return std::strcmp(text, name) == 0; }
}  // namespace

bool LightPresets::ReadPreset(XmlNode element, LightPreset& out) {
  // The masks go straight into `out` before the type is known, so they may have changed even when
  // the result is false.
  ReadNameValue(element, "MaskXY", out.maskXY);
  ReadNameValue(element, "MaskZ", out.maskZ);
  XmlNode typeNode = element.Child("Type");
  const char* type = typeNode.IsNull() ? "" : typeNode.GetAttribute("value");
  // Values gather in a fresh local, so `out.settings` is replaced as a whole on success, with
  // nothing left from its earlier content, and stays as it was for an unknown type.
  LightPresetSettings s;  // every default of every type
  if (IsType(type, "Point")) {
    s.type = LIGHT_TYPE_POINT;
    ReadColorValue(element, "Color", s.color);
    ReadFloatValue(element, "Power", s.power);
    ReadFloatValue(element, "Radius", s.radius);
    ReadVec3Value(element, "BoxCenter", s.boxCenter);
    ReadBoolValue(element, "SpecularEnabled", s.specularEnabled);
    ReadBoolValue(element, "ShadowsEnabled", s.shadowsEnabled);
    ReadBoolValue(element, "EnableSSCS", s.enableSSCS);
    ReadBoolValue(element, "CastDynamicShadows", s.castDynamicShadows);
    ReadBoolValue(element, "LinearFalloff", s.linearFalloff);
    ReadFloatValue(element, "VolumetricScatteringScale", s.volumetricScatteringScale);
  } else if (IsType(type, "Projector")) {
    s.type = LIGHT_TYPE_PROJECTOR;
    ReadColorValue(element, "Color", s.color);
    ReadFloatValue(element, "Power", s.power);
    ReadFloatValue(element, "FovX", s.fovX);
    ReadFloatValue(element, "FovY", s.fovY);
    ReadFloatValue(element, "NearClipPlane", s.nearClipPlane);
    ReadFloatValue(element, "FarClipPlane", s.farClipPlane);
    ReadBoolValue(element, "SpecularEnabled", s.specularEnabled);
    ReadBoolValue(element, "ShadowsEnabled", s.shadowsEnabled);
    ReadBoolValue(element, "EnableSSCS", s.enableSSCS);
    ReadBoolValue(element, "CastDynamicShadows", s.castDynamicShadows);
    ReadBoolValue(element, "LinearFalloff", s.linearFalloff);
    ReadBoolValue(element, "AngleAffectsBrightness", s.angleAffectsBrightness);
    ReadFloatValue(element, "VolumetricScatteringScale", s.volumetricScatteringScale);
  } else if (IsType(type, "Directional")) {
    s.type = LIGHT_TYPE_DIRECTIONAL;
    ReadColorValue(element, "Color", s.color);
    ReadFloatValue(element, "Illuminance", s.illuminance);
    ReadBoolValue(element, "SpecularEnabled", s.specularEnabled);
    ReadBoolValue(element, "ShadowsEnabled", s.shadowsEnabled);
    ReadBoolValue(element, "EnableSSCS", s.enableSSCS);
    ReadBoolValue(element, "CastDynamicShadows", s.castDynamicShadows);
  } else {
    return false;
  }
  out.settings = s;
  return true;
}

bool LightPresets::LoadList(FilePath& path) {
  XmlDocument document;
  if (!PresetListFile::Open(path, document)) return false;
  // Open may have changed the path, so the view is taken afterwards and messages name the file
  // that was read.
  LoadDocument(document, path.View());
  return true;
}

void LightPresets::LoadDocument(const XmlDocument& document, StringView source) {
  Clear();
  // The first callback asks the live list, so it also sees presets added earlier in this same
  // pass.
  PresetListFile::ForEach(
      document, source, kPresetType, [](u32 id) { return Find(static_cast<i32>(id)) >= 0; },
      [](u32 id, const XmlNode& element, StringView name, StringView file, void*) {
        LightPreset preset;
        preset.id = static_cast<i32>(id);
        // Longer names are cut here, and FindIdByName compares whole names, so a search with the
        // uncut name finds nothing.
        if (name.len > kPresetNameMax) name.len = kPresetNameMax;
        preset.name = String(name);
        // A preset of no known type is not taken as some other type's.
        if (!ReadPreset(element, preset)) {
          // A StringView carries a length and need not end in a zero, which %s requires, hence the
          // copy.
          const String at(file);
          CORE_LOG(LOG_ERROR, "Loading '%s': skipped the light preset with id '%u' (unknown type '%s')", at.c_str(),
                   id, element.Child("Type").GetAttribute("value"));
          return;
        }
        // Id 4294967295 becomes -1 in the cast, which Find never reports as taken; Add refuses it
        // and nothing is stored.
        Add(preset);
      },
      nullptr);
}
