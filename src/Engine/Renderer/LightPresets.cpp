#include "Engine/Renderer/LightPresets.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Core/FileSystem/FileSystem.h"
#include "Engine/Renderer/EnvironmentPresets.h"
#include "Engine/Renderer/XmlValues.h"

namespace {
Vector<LightPreset>& List() {
  static Vector<LightPreset> list;
  return list;
}
}  // namespace

i32 LightPresets::Find(i32 id) {
  if (id == -1) return -1;
  const Vector<LightPreset>& list = List();
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i].id == id) return static_cast<i32>(i);
  return -1;
}

i32 LightPresets::FindIdByName(StringView name) {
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
  if (preset.id == -1 || Find(preset.id) >= 0) return false;
  List().PushBack(preset);
  return true;
}

void LightPresets::Clear() { List().Clear(); }

// ---- the list file ----

namespace {
bool EndsWith(StringView text, const char* tail) {
  const u32 n = static_cast<u32>(std::strlen(tail));
  return text.len >= n && std::memcmp(text.ptr + text.len - n, tail, n) == 0;
}

bool IsType(const char* text, const char* name) { return std::strcmp(text, name) == 0; }
}  // namespace

bool LightPresets::ReadPreset(XmlNode element, LightPreset& out) {
  ReadNameValue(element, "MaskXY", out.maskXY);
  ReadNameValue(element, "MaskZ", out.maskZ);
  XmlNode typeNode = element.Child("Type");
  const char* type = typeNode.IsNull() ? "" : typeNode.GetAttribute("value");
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
  const StringView p = path.View();
  const bool xml = EndsWith(p, ".xml");
  const bool mxml = EndsWith(p, ".mxml");
  if (!xml && !mxml) return false;
  if (!FileSystem::Exists(p)) return false;
  XmlDocument document;
  if (!document.LoadFile(p)) {
    if (!mxml) return false;
    path.SetExtension(StringView("xml"));
    if (!document.LoadFile(path.View())) return false;
  }
  LoadDocument(document, path.View());
  return true;
}

void LightPresets::LoadDocument(const XmlDocument& document, StringView source) {
  Clear();
  const FilePath file(source);
  XmlNode list;
  for (XmlNode n = document.Root().FirstChildElement(); !n.IsNull(); n = n.NextSiblingElement()) {
    // Light lists carry no version: a list with one is for another reader.
    if (std::strcmp(n.Name(), "List") == 0 && n.GetAttribute("version")[0] == '\0') {
      list = n;
      break;
    }
  }
  if (list.IsNull()) return;
  for (XmlNode child = list.FirstChildElement(); !child.IsNull(); child = child.NextSiblingElement()) {
    if (std::strcmp(child.Name(), "Preset") != 0) {
      CORE_LOG(LOG_ERROR, "Loading '%s': skipped the element '%s' (not a Preset)", file.c_str(), child.Name());
      continue;
    }
    if (!child.HasAttribute("id")) continue;
    // The reader's unsigned conversion: a negative id reads as 0, one beyond 32 bits as all ones.
    u32 id = child.GetUIntAttribute("id", 0);
    if (id == kPresetIdGenerate) {
      const i64 generated = PresetIds::Generate(kPresetType);
      if (generated < 0) {
        CORE_LOG(LOG_ERROR, "Loading '%s': Skip duplicate with id '%d'.", file.c_str(), -1);
        continue;
      }
      id = static_cast<u32>(generated);
    } else if (id < kPresetIdMin || id > kPresetIdMax) {
      CORE_LOG(LOG_ERROR, "Loading '%s': skipped the preset with the invalid id %u", file.c_str(), id);
      continue;
    }
    if (Find(static_cast<i32>(id)) >= 0) {
      CORE_LOG(LOG_ERROR, "Loading '%s': Skip duplicate with id '%d'.", file.c_str(), static_cast<int>(id));
      continue;
    }
    LightPreset preset;
    preset.id = static_cast<i32>(id);
    if (child.HasAttribute("name")) {
      FilePath name(StringView(child.GetAttribute("name")));
      name.ToForwardSlashes();
      StringView n = name.View();
      if (n.len > kPresetNameMax) n.len = kPresetNameMax;
      preset.name = String(n);
    }
    // A preset of no known type is not taken as some other type's.
    if (!ReadPreset(child, preset)) {
      CORE_LOG(LOG_ERROR, "Loading '%s': skipped the light preset with id '%u' (unknown type '%s')", file.c_str(), id,
               child.Child("Type").GetAttribute("value"));
      continue;
    }
    Add(preset);
  }
}
