// The decal presets decals refer to by id: a process-wide table the preset database fills, with the
// values of each preset that the decal container reads. Game thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Core/Text/FilePath.h"
#include "Core/Xml/XmlDocument.h"

struct DecalPresetSettings {
  u32 normalPath = 0;  // NameTable ids of the three textures; 0 for none (the normal map is required)
  u32 albedoPath = 0;
  u32 specularPath = 0;
  Vec4 rects[3] = {Vec4(0, 0, 1, 1), Vec4(0, 0, 1, 1), Vec4(0, 0, 1, 1)};  // atlas x, y, width, height
  u32 uniformAlbedo = 0xFFFFFFFFu;
  u32 uniformGlow = 0xFFFFFFFFu;
  f32 uniformGloss = 0.0f;
  f32 uniformMetalness = 0.0f;
  f32 defaultSize = 1.0f;  // world size of a new decal; strips measure their texture repeat by it
  f32 defaultThickness = 0.2f;
  f32 defaultHeight = 0.5f;
  f32 defaultSharpness = 0.5f;
  f32 heightMid = 0.5f;
  f32 heightAmplitude = 0.0f;
  f32 zFadeFactor = 0.0f;
  f32 angleFadeFactor = 0.0f;
  f32 albedoOpacity = 1.0f;
  f32 normalOpacity = 1.0f;
  f32 specularOpacity = 1.0f;
  f32 glowLuminance = 0.0f;  // ev100
  bool useBoxNormal = false;
  bool useGlow = false;
  bool useGlowColorFromAlbedo = false;
  bool useFadeByNormal = true;
  u32 normalBlend = 1;            // 1 or 2
  u32 drawMask = 1;               // DecalDrawFlag bits
  u32 materialTraitDrawMask = 0;  // 1 on transparent, 2 on opaque
};

namespace DecalPresets {
// The preset with that id, or null.
const DecalPresetSettings* Find(u32 id);
// Adds or replaces a preset.
void Set(u32 id, const DecalPresetSettings& settings);
void Clear();
u32 Count();

// The preset type id of decals among the game's preset lists.
constexpr u32 kPresetType = 150;
// The list file the application reads at start-up.
constexpr const char* kListPath = "assets/decals.mxml";
// What a preset of the list file starts from (not a preset made in code: the file's own defaults).
DecalPresetSettings FileDefaults();
// A preset's values from its Preset element over `out`; `name` names it in messages.
void ReadPreset(XmlNode element, StringView name, DecalPresetSettings& out);
// Replaces the table by the presets of the list file; false (table untouched) when the path is not an
// ".xml" or ".mxml" path, the file does not exist or does not parse.
bool LoadList(FilePath& path);
// Replaces the table by the presets of a parsed list document; `source` names it in messages.
void LoadDocument(const XmlDocument& document, StringView source);
}  // namespace DecalPresets
