/*
 * Fills, saves and edits a water material through tables that pair each value with its text keys
 * and default. ReadWaterMaterial layers the sources, with later ones overriding earlier ones, and
 * may then turn version-1 legacy values into layered ones. SaveWaterMaterial writes texture paths
 * and legacy floats under the same attribute names, and SetWaterProperty finds a single value by
 * its property key. Layered parameters share one array of 32-bit words, so the table's colour flag
 * decides whether a word is a packed colour or the bits of a float. Texture paths are held as
 * interned ids, with 0 for no path.
 */
#include "Game/GameEntity/WaterMaterial.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Colors/Color.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/Parse.h"
#include "Core/Text/String.h"
#include "Core/Text/TextTime.h"
#include "Core/Xml/XmlDocument.h"

namespace {

// The row number is the WaterParam value and also the index into WaterParams::layered, so the rows
// must keep the order of that enum. A colour row uses only its last column as default, a float row
// only the one before it. Inserting a row in the wrong place would shift the parameters after it.
constexpr WaterParamInfo kParams[kWaterLayeredParamCount] = {
    {"waterDefaultDepth", "waterDefaultDepth", false, 0.0f, 0},
    {"waterMaxDepth", "waterMaxDepth", false, 25.0f, 0},
    {"waterMipmapBias", "waterMipmapBias", false, -3.0f, 0},
    {"indexOfRefraction", "indexOfRefraction", false, 1.333f, 0},
    {"waterReflectanceF90", "waterReflectanceF90", false, 0.75f, 0},
    {"waterReflectanceF0", "waterReflectanceF0", false, 1.0f, 0},
    {"waterGlossF90", "waterGlossF90", false, 0.65f, 0},
    {"waterGlossF0", "waterGlossF0", false, 0.9f, 0},
    {"waterAbsorptionColor", "waterAbsorptionColor", true, 0.0f, 0x00CCB299u},
    {"waterAbsorptionDensity", "waterAbsorptionDensity", false, 2.0f, 0},
    {"waterFogColor", "waterFogColor", true, 0.0f, 0x001F190Cu},
    {"waterFogDensity", "waterFogDensity", false, 5.0f, 0},
    {"waterSubsurfaceColor", "waterSubsurfaceColor", true, 0.0f, 0x004C4C4Cu},
    {"waterSubsurfaceStrength", "waterSubsurfaceStrength", false, 1.0f, 0},
    {"waterSubsurfaceWrap", "waterSubsurfaceWrap", false, 0.1f, 0},
    {"waterSubsurfaceDistribution", "waterSubsurfaceDistribution", false, 0.5f, 0},
    {"waterSubsurfaceSharpness", "waterSubsurfaceSharpness", false, 0.5f, 0},
    {"refractionBlurDensity", "refractionBlurDensity", false, 0.5f, 0},
    {"flowMapStrength", "flowMapStrength", false, 0.1f, 0},
    {"bigwaveTiling", "bigwaveTiling", false, 0.125f, 0},
    {"bigwaveHeight", "bigwaveHeight", false, 0.1f, 0},
    {"bigwaveWidth", "bigwaveWidth", false, 0.05f, 0},
    {"bigwaveNormalStrength", "bigwaveNormalStrength", false, 0.5f, 0},
    {"bigwaveAnimSpeed", "bigwaveAnimSpeed", false, 0.1333f, 0},
    {"bigwaveNoiseTiling", "bigwaveNoiseTiling", false, 0.125f, 0},
    {"bigwaveNoiseStrength", "bigwaveNoiseStrength", false, 1.0f, 0},
    {"bigwaveFadeDensity", "bigwaveFadeDensity", false, 16.0f, 0},
    {"medwaveTiling", "medwaveTiling", false, 0.5f, 0},
    {"medwaveHeight", "medwaveHeight", false, 0.1f, 0},
    {"medwaveWidth", "medwaveWidth", false, 0.05f, 0},
    // The definition key is "medwaveStrength": level content is written against that name.
    {"medwaveNormalStrength", "medwaveStrength", false, 0.25f, 0},
    {"medwaveAnimSpeed", "medwaveAnimSpeed", false, 0.3555f, 0},
    {"medwaveFlowSpeed", "medwaveFlowSpeed", false, 5.0f, 0},
    {"medwaveNoiseTiling", "medwaveNoiseTiling", false, 0.25f, 0},
    {"medwaveNoiseStrength", "medwaveNoiseStrength", false, 4.0f, 0},
    {"medwaveFadeDensity", "medwaveFadeDensity", false, 16.0f, 0},
    {"waterFoamColor", "waterFoamColor", true, 0.0f, 0x00E5E5E5u},
    {"waterFoamTiling", "waterFoamTiling", false, 1.0f, 0},
    {"waterFoamNormalStrength", "waterFoamNormalStrength", false, 1.0f, 0},
    {"waterFoamWavesBlendMix", "waterFoamWavesBlendMix", false, 0.5f, 0},
    {"waterFoamWavesBlendBias", "waterFoamWavesBlendBias", false, 0.0f, 0},
    {"waterFoamBlendMix", "waterFoamBlendMix", false, 0.35f, 0},
    {"waterFoamBlendBias", "waterFoamBlendBias", false, 0.0f, 0},
    {"waterFoamBlendSharpness", "waterFoamBlendSharpness", false, 0.0f, 0},
    {"waterFoamFadeDensity", "waterFoamFadeDensity", false, 16.0f, 0},
    {"waterFoamSubsurfaceStrength", "waterFoamSubsurfaceStrength", false, 1.0f, 0},
    {"waterFoamParallaxHeight", "waterFoamParallaxHeight", false, 0.25f, 0},
    {"causticsTiling", "causticsTiling", false, 0.25f, 0},
    {"causticsStrength", "causticsStrength", false, 8.0f, 0},
    {"causticsFadeDensity", "causticsFadeDensity", false, 0.25f, 0},
    {"dirtLayerTiling", "dirtLayerTiling", false, 0.125f, 0},
    {"dirtLayerBlendBias", "dirtLayerBlendBias", false, 0.0f, 0},
    {"dirtLayerBlendSharpness", "dirtLayerBlendSharpness", false, 0.0f, 0},
    {"dirtLayerFadeDensity", "dirtLayerFadeDensity", false, 8.0f, 0},
    {"coastlineWaveStrength", "coastlineWaveStrength", false, 0.5f, 0},
    {"coastlineWaveFrequency", "coastlineWaveFrequency", false, 20.0f, 0},
    {"coastlineWaveSpeed", "coastlineWaveSpeed", false, 2.0f, 0},
    {"coastlineWaveDensity", "coastlineWaveDensity", false, 8.0f, 0},
    {"coastlineFadeDensity", "coastlineFadeDensity", false, 16.0f, 0},
    {"coastlineWaveNoiseTiling", "coastlineWaveNoiseTiling", false, 0.25f, 0},
    {"coastlineWaveNoiseStrength", "coastlineWaveNoiseStrength", false, 1.0f, 0},
    {"coastlineWetnessHeight", "coastlineWetnessHeight", false, 0.0f, 0},
    {"coastlineWetnessDensity", "coastlineWetnessDensity", false, 2.0f, 0},
    {"coastlineWetnessOpacity", "coastlineWetnessOpacity", false, 0.25f, 0},
};

// One texture path under its names. The property key and the level attribute can differ, as with
// "detailMap" and "DetailMapPath", so an editor key can't be used to read a level node.
struct TextureSlot {
  const char* key;        // property key
  const char* attribute;  // level-file attribute
  const char* defaultPath;
};

// The row number is the index into WaterParams::samplers, for reading, saving and editing alike.
constexpr TextureSlot kSamplers[kWaterSamplerCount] = {
    {"FlowMapSamplerPath", "FlowMapSamplerPath", "textures/water/layered/flowmap_none"},
    {"BigWaveDisplacementSamplerPath", "BigWaveDisplacementSamplerPath", "textures/water/layered/water_default_v"},
    {"BigWaveWaterSamplerPath", "BigWaveWaterSamplerPath", "textures/water/layered/water_default_w"},
    {"MedWaveDisplacementSamplerPath", "MedWaveDisplacementSamplerPath", "textures/water/layered/water_default_v"},
    {"MedWaveWaterSamplerPath", "MedWaveWaterSamplerPath", "textures/water/layered/water_default_w"},
    {"FoamSamplerPath", "FoamSamplerPath", "textures/water/layered/water_foam"},
    {"CausticsSamplerPath", "CausticsSamplerPath", "textures/water/layered/caustics_e"},
    {"DirtAlbedoSamplerPath", "DirtAlbedoSamplerPath", "textures/water/layered/dirt/ground_a"},
    {"DirtGlossSamplerPath", "DirtGlossSamplerPath", "textures/water/layered/dirt/ground_g"},
    {"DirtNormalSamplerPath", "DirtNormalSamplerPath", "textures/water/layered/dirt/ground_n"},
};

// The row number is the index into WaterParams::legacyTextures. The presence of the first row's
// attribute also marks a level node without a version number as version 1.
constexpr TextureSlot kLegacyTextures[kWaterLegacyTextureCount] = {
    {"bumpAnimationFramesDirectory", "BumpAnimationFramesDirectory", "textures/water/medium_waves"},
    {"detailMap", "DetailMapPath", "textures/water_nm"},
    {"detail2Map", "Detail2MapPath", "textures/water_nm"},
    {"colorMap", "ColorMapPath", "textures/water/noise"},
};

bool Is(StringView key, const char* name) { return key.sv() == name; }

// The legacy floats as the level file packs them: "user_param0_hex" words 1-4, "user_param1_hex".
f32* LegacyParamFloat(WaterLegacyParams& l, u32 index) {
  // This order is the file format: slots 0 to 3 are the words of "user_param0_hex", slots 4 to 7
  // those of "user_param1_hex". Reading, saving and property edits all go through it, so moving an
  // entry changes the meaning of saved levels. The index must be below 8.
  f32* slots[8] = {&l.uvTiling[0],   &l.uvTiling[1],   &l.uvSpeed[0], &l.uvSpeed[1],
                   &l.bumpHeight[0], &l.bumpHeight[1], &l.density,    &l.noiseTiling};
  return slots[index];
}
// Must run parallel to the slots in LegacyParamFloat: "density" is entry 6 here and slot 6 there.
constexpr const char* kLegacyFloatKeys[8] = {"uv0Tiling",   "uv1Tiling",   "uv0Speed", "uv1Speed",
                                             "bump0Height", "bump1Height", "density",  "noiseTiling"};

// One hexadecimal float attribute; a value that is not a finite number keeps `out` (ERROR).
void ReadHexFloat(const XmlNode& node, const char* attribute, f32& out) {
  if (!node.HasAttribute(attribute)) return;
  u32 bits = 0;
  // Text that doesn't yield a number leaves the value as it was, without a message; only a parsed
  // but non-finite value is logged.
  if (ParseHexList(node.GetAttribute(attribute), &bits, 1) != 1) return;
  // The number is the float's bit pattern, not its value: "3f800000" gives 1.0.
  const f32 v = std::bit_cast<f32>(bits);
  if (!std::isfinite(v)) {
    CORE_LOG(LOG_ERROR, "WaterVolume: '%s' is not a finite number (%x); the value is kept", attribute, bits);
    return;
  }
  out = v;
}

// Writes the words in hexadecimal with one space between them, the form ParseHexList takes apart
// on loading. Bit patterns bring a float back exactly, which rounded decimal text might not. The
// words 0x3F800000 and 0 become "3f800000 0".
void SetHexAttribute(XmlNode& node, const char* name, const u32* bits, u32 count) {
  String text;
  for (u32 i = 0; i < count; ++i) text.AppendFormat(i ? " %x" : "%x", bits[i]);
  node.SetAttribute(name, text.Data());
}

}  // namespace


const WaterParamInfo& GetWaterParamInfo(WaterParam p) { return kParams[p]; }

u32 NormalizeTexturePath(StringView text) {
  // Room for 260 characters and the closing zero. Longer text is cut at 260, so two paths that
  // differ only after that point get the same id.
  char buffer[261];
  const u32 n = text.size() < 260 ? text.size() : 260;
  for (u32 i = 0; i < n; ++i) buffer[i] = text[i] == '\\' ? '/' : text[i];
  buffer[n] = 0;
  return n ? NameTable::Intern(StringView(buffer, n)) : 0;
}

// Fills only the form in use: the legacy branch returns before the samplers and layered parameters
// are touched, and the layered branch sets no legacy defaults. Anything already in the output is
// discarded.
void BuildDefaultWaterParams(bool layeredAvailable, WaterParams& out) {
  out = WaterParams();
  if (!layeredAvailable) {
    for (u32 i = 0; i < kWaterLegacyTextureCount; ++i)
      out.legacyTextures[i] = NameTable::Intern(StringView(kLegacyTextures[i].defaultPath));
    WaterLegacyParams& l = out.legacy;
    l.waterColor = 0x000C0C19u;
    l.uvTiling[0] = l.uvTiling[1] = 1.0f;
    l.bumpHeight[0] = l.bumpHeight[1] = 1.0f;
    l.density = 2.0f;
    l.noiseTiling = 0.5f;
    return;
  }
  for (u32 i = 0; i < kWaterSamplerCount; ++i)
    out.samplers[i] = NameTable::Intern(StringView(kSamplers[i].defaultPath));
  // Float defaults are stored as their bits, so 1.0 goes in as 0x3F800000, while colours go in
  // unchanged.
  for (u32 i = 0; i < kWaterLayeredParamCount; ++i)
    out.layered[i] = kParams[i].colour ? kParams[i].defaultColour : std::bit_cast<u32>(kParams[i].defaultValue);
}

// The order of the steps decides which source wins. Defaults come first because they reset the
// whole parameter record, the sources then replace single values, and the version-1 upgrade comes
// last so that it can use the legacy values just read. The definition and the node may both be
// null. Of the state's own fields, depth keeps its earlier value unless the node supplies one.
void ReadWaterMaterial(const ScriptTable* def, const XmlNode* node, bool layeredAvailable, WaterMaterialState& state) {
  WaterParams& p = state.params;
  BuildDefaultWaterParams(layeredAvailable, p);
  const bool validDef = def && def->IsValid();
  u32 type = 0;
  if (validDef && def->GetUInt("type_num", type)) p.type = static_cast<i32>(type);
  state.legacyWater = !layeredAvailable;
  // Without a level node this whole block is passed over, including the definition's layered
  // values; only "type_num" is then taken from the definition.
  if (node && !node->IsNull()) {
    const XmlNode& n = *node;
    // An explicit version wins. Otherwise the legacy animation directory identifies version 1, and
    // a node with neither counts as 0, which the upgrade below ignores.
    if (n.HasAttribute("water_material_version"))
      state.version = ParseUnsigned(StringView(n.GetAttribute("water_material_version")));
    else
      state.version = n.HasAttribute("BumpAnimationFramesDirectory") ? 1 : 0;
    state.exportToHeightmap = static_cast<u8>(n.GetIntAttribute("exportToHeightmap", 0));
    // An empty path normalizes to 0, which keeps the default texture instead of clearing the slot.
    for (u32 i = 0; i < kWaterLegacyTextureCount; ++i)
      if (const u32 id = NormalizeTexturePath(StringView(n.GetAttribute(kLegacyTextures[i].attribute))))
        p.legacyTextures[i] = id;
    for (u32 i = 0; i < kWaterSamplerCount; ++i)
      if (const u32 id = NormalizeTexturePath(StringView(n.GetAttribute(kSamplers[i].attribute)))) p.samplers[i] = id;
    // Group 0 fills slots 0 to 3 and group 1 slots 4 to 7, so the third word of "user_param1_hex"
    // lands in slot 6, the density.
    for (u32 group = 0; group < 2; ++group) {
      u32 bits[4];
      const u32 got = ParseHexList(n.GetAttribute(group == 0 ? "user_param0_hex" : "user_param1_hex"), bits, 4);
      // Fewer than four words keep the rest at their defaults.
      for (u32 i = 0; i < got; ++i) *LegacyParamFloat(p.legacy, group * 4 + i) = std::bit_cast<f32>(bits[i]);
    }
    ReadHexFloat(n, "depth_hex", state.depth);
    ReadHexFloat(n, "bump0Direction_hex", p.bump0Direction);
    ReadHexFloat(n, "bump1Direction_hex", p.bump1Direction);
    for (u32 i = 0; i < kWaterLayeredParamCount; ++i) {
      const WaterParamInfo& info = kParams[i];
      if (!validDef) continue;
      if (info.colour) {
        const char* text = nullptr;
        if (def->GetString(info.defKey, text) && text) {
          u32 colour = 0xFFFFFFFFu;
          // A colour that is present but can't be parsed becomes 0xFFFFFFFF, not the table
          // default. The second assignment also overwrites anything a failed parse may have left
          // in the variable.
          if (!ParseColorPacked(StringView(text), colour)) colour = 0xFFFFFFFFu;
          p.layered[i] = colour;
        }
      } else {
        f32 v = 0.0f;
        // A key the definition lacks leaves the default in place.
        if (def->GetFloat(info.defKey, v)) p.layered[i] = std::bit_cast<u32>(v);
      }
    }
  }
  // Carries version-1 values over to layered water. It runs after the definition was read, so it
  // overrides the definition for the parameters it sets. A legacy density of 2 gives fog density 2
  // and refraction blur density 0.5, and the two bump heights become the big-wave and medium-wave
  // normal strengths.
  if (state.version == 1 && !state.legacyWater) {
    p.SetColour(kWaterFogColor, p.legacy.waterColor);
    p.SetFloat(kWaterFogDensity, p.legacy.density);
    p.SetFloat(kBigWaveNormalStrength, p.legacy.bumpHeight[0]);
    p.SetFloat(kMedWaveNormalStrength, p.legacy.bumpHeight[1]);
    p.SetColour(kWaterAbsorptionColor, 0xFFFFFFFFu);
    p.SetFloat(kRefractionBlurDensity, p.legacy.density * 0.25f);
    p.SetFloat(kWaterGlossF90, 0.9f);
    p.SetFloat(kWaterReflectanceF90, 1.0f);
    p.SetFloat(kWaterSubsurfaceStrength, 0.0f);
  }
  // Must stay after the upgrade, which tests the version as loaded. From here on the version names
  // the form in use, whatever the node said.
  state.version = state.legacyWater ? 1 : 2;
}

void SaveWaterMaterial(const WaterMaterialState& state, XmlNode& node) {
  const WaterParams& p = state.params;
  // Id 0 stands for no path and is written as empty text, which ReadWaterMaterial takes as "keep
  // the default".
  auto text = [](u32 id) { return id ? NameTable::GetText(id) : ""; };
  for (u32 i = 0; i < kWaterSamplerCount; ++i) node.SetAttribute(kSamplers[i].attribute, text(p.samplers[i]));
  for (u32 i = 0; i < kWaterLegacyTextureCount; ++i)
    node.SetAttribute(kLegacyTextures[i].attribute, text(p.legacyTextures[i]));
  if (state.version)
    node.AppendAttribute("water_material_version", state.version);
  else
    node.AppendAttribute("water_material_version");
  // A copy, because LegacyParamFloat hands out a pointer to writable floats and the state is const
  // here.
  WaterLegacyParams legacy = p.legacy;
  u32 bits[8];
  for (u32 i = 0; i < 8; ++i) bits[i] = std::bit_cast<u32>(*LegacyParamFloat(legacy, i));
  // Splits the eight slots into four and four, matching the groups ReadWaterMaterial reads.
  SetHexAttribute(node, "user_param0_hex", bits, 4);
  SetHexAttribute(node, "user_param1_hex", bits + 4, 4);
  const u32 depth = std::bit_cast<u32>(state.depth), b0 = std::bit_cast<u32>(p.bump0Direction),
            b1 = std::bit_cast<u32>(p.bump1Direction);
  SetHexAttribute(node, "depth_hex", &depth, 1);
  SetHexAttribute(node, "bump0Direction_hex", &b0, 1);
  SetHexAttribute(node, "bump1Direction_hex", &b1, 1);
  if (state.exportToHeightmap)
    node.AppendAttribute("exportToHeightmap", static_cast<u32>(state.exportToHeightmap));
  else
    node.AppendAttribute("exportToHeightmap");
}

// Compares the key with the single fields first, then with the parameter and texture tables, and
// returns at the first group that matches. The result names the kind of value concerned. Only
// textures are compared with the old value; the other kinds report a change even when the same
// value is set again.
WaterPropertyChange SetWaterProperty(WaterMaterialState& state, StringView key, const char* text) {
  WaterParams& p = state.params;
  const StringView value(text ? text : "");
  if (Is(key, "depth")) {
    state.depth = StrToFloat(text);
    return WaterPropertyChange::Depth;
  }
  if (Is(key, "waterType")) {
    p.type = static_cast<i32>(ParseUnsigned(value));
    return WaterPropertyChange::WaterType;
  }
  if (Is(key, "exportToHeightmap")) {
    state.exportToHeightmap = static_cast<u8>(ParseUnsigned(value));
    return WaterPropertyChange::ExportFlag;
  }
  for (u32 i = 0; i < kWaterLayeredParamCount; ++i) {
    if (!Is(key, kParams[i].key)) continue;
    // Colours are taken as a plain unsigned number here, while the definition's colours go through
    // ParseColorPacked. Floats are stored as bits: "0.5" becomes 0x3F000000.
    p.layered[i] = kParams[i].colour ? ParseUnsigned(value) : std::bit_cast<u32>(StrToFloat(text));
    return WaterPropertyChange::Parameters;
  }
  for (u32 i = 0; i < 8; ++i) {
    if (!Is(key, kLegacyFloatKeys[i])) continue;
    *LegacyParamFloat(p.legacy, i) = StrToFloat(text);
    return WaterPropertyChange::Parameters;
  }
  if (Is(key, "color")) {
    p.legacy.waterColor = ParseUnsigned(value);
    return WaterPropertyChange::Parameters;
  }
  // The two numbered keys select the blend type ("user2") and the animation type ("user3") of
  // legacy water.
  if (Is(key, "user2") || Is(key, "user3")) {
    (Is(key, "user2") ? p.legacy.blendType : p.legacy.animationType) = static_cast<i32>(ParseUnsigned(value));
    return WaterPropertyChange::Parameters;
  }
  if (Is(key, "bump0Direction") || Is(key, "bump1Direction")) {
    (Is(key, "bump0Direction") ? p.bump0Direction : p.bump1Direction) = StrToFloat(text);
    return WaterPropertyChange::Parameters;
  }
  // Both texture tables end in one slot pointer, so the checks and the assignment below serve
  // legacy textures and samplers alike. A key still unmatched here belongs to the caller.
  u32* slot = nullptr;
  for (u32 i = 0; i < kWaterLegacyTextureCount; ++i)
    if (Is(key, kLegacyTextures[i].key)) slot = &p.legacyTextures[i];
  for (u32 i = 0; i < kWaterSamplerCount; ++i)
    if (Is(key, kSamplers[i].key)) slot = &p.samplers[i];
  if (!slot) return WaterPropertyChange::NotMine;
  // "colorMap" can't be emptied. The other texture slots accept empty text and then hold id 0.
  if (Is(key, "colorMap") && value.empty()) return WaterPropertyChange::Refused;
  const u32 id = NormalizeTexturePath(value);
  // The comparison uses the normalized id, so "textures\water_nm" counts as unchanged when the
  // slot already holds "textures/water_nm".
  if (id == *slot) return WaterPropertyChange::Unchanged;
  *slot = id;
  return WaterPropertyChange::Textures;
}
