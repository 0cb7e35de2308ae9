#include "Game/GameEntity/WaterTextures.h"

#include "Core/Containers/NameTable.h"
#include "Core/Text/FilePath.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/GameEntity/WaterMaterial.h"

namespace {

constexpr const char* kSamplerAttributes[kWaterSamplerCount] = {
    "FlowMapSamplerPath",      "BigWaveDisplacementSamplerPath",
    "BigWaveWaterSamplerPath", "MedWaveDisplacementSamplerPath",
    "MedWaveWaterSamplerPath", "FoamSamplerPath",
    "CausticsSamplerPath",     "DirtAlbedoSamplerPath",
    "DirtGlossSamplerPath",    "DirtNormalSamplerPath"};
constexpr const char* kSamplerDefaults[kWaterSamplerCount] = {
    "textures/water/layered/flowmap_none",    "textures/water/layered/water_default_v",
    "textures/water/layered/water_default_w", "textures/water/layered/water_default_v",
    "textures/water/layered/water_default_w", "textures/water/layered/water_foam",
    "textures/water/layered/caustics_e",      "textures/water/layered/dirt/ground_a",
    "textures/water/layered/dirt/ground_g",   "textures/water/layered/dirt/ground_n"};

StringView TextOf(u32 id) { return id ? StringView(NameTable::GetText(id), NameTable::GetLength(id)) : StringView(); }

void Normalized(StringView text, String& out) {
  out.Clear();
  const u32 n = text.size() < 260 ? text.size() : 260;
  for (u32 i = 0; i < n; ++i) out.PushBack(text[i] == '\\' ? '/' : text[i]);
}

// The node's attribute when present and not empty, else the default.
void AttributeOr(const XmlNode* node, const char* attribute, const char* fallback, String& out) {
  const char* value = node ? node->GetAttribute(attribute) : "";
  Normalized(StringView(*value ? value : fallback), out);
}

void AddFrames(StringView directory, Vector<String>& out) {
  for (u32 i = 1; i <= kWaterBumpFrames; ++i) WaterBumpFramePath(directory, i, out.EmplaceBack());
}

}  // namespace

void WaterBumpFramePath(StringView directory, u32 frame, String& out) {
  FilePath base;
  base.Assign(directory);
  char part[4];
  part[0] = static_cast<char>('0' + frame / 10 % 10);
  part[1] = static_cast<char>('0' + frame % 10);
  part[2] = 0;
  const FilePath joined = PathJoinFixed(base, StringView(part, 2));
  out.Assign(joined.View());
}

void WaterMaterialTexturePaths(const WaterParams& params, bool layeredAvailable, Vector<String>& out) {
  out.Clear();
  if (layeredAvailable) {
    for (u32 i = 0; i < kWaterSamplerCount; ++i) out.EmplaceBack().Assign(TextOf(params.samplers[i]));
    return;
  }
  if (params.legacyTextures[kColorMap]) out.EmplaceBack().Assign(TextOf(params.legacyTextures[kColorMap]));
  if (params.legacy.animationType != 0) {
    out.EmplaceBack().Assign(TextOf(params.legacyTextures[kDetailMap]));
    out.EmplaceBack().Assign(TextOf(params.legacyTextures[kDetail2Map]));
  } else if (params.legacyTextures[kBumpAnimationFrames]) {
    AddFrames(TextOf(params.legacyTextures[kBumpAnimationFrames]), out);
  }
}

void WaterPrecachePaths(const XmlNode* node, bool layeredAvailable, Vector<String>& out) {
  out.Clear();
  const XmlNode* n = node && !node->IsNull() ? node : nullptr;
  String path;
  if (!layeredAvailable) {
    String colour, frames, detail, detail2;
    AttributeOr(n, "ColorMapPath", "textures/water/noise", colour);
    AttributeOr(n, "BumpAnimationFramesDirectory", "textures/water/medium_waves", frames);
    AttributeOr(n, "DetailMapPath", "textures/water_nm", detail);
    AttributeOr(n, "Detail2MapPath", "textures/water_nm", detail2);
    const bool skipFrames = n && XmlTextIsTrue(n->GetAttribute("user3"));
    for (const String* s : {&colour, &detail, &detail2})
      if (!s->Empty()) out.EmplaceBack().Assign(s->View());
    if (!skipFrames && !frames.Empty()) AddFrames(frames.View(), out);
  }
  for (u32 i = 0; i < kWaterSamplerCount; ++i) {
    AttributeOr(n, kSamplerAttributes[i], kSamplerDefaults[i], path);
    if (!path.Empty()) out.EmplaceBack().Assign(path.View());
  }
}
