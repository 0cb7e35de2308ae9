// The material of a water volume in its two forms (legacy water: texture slots and the `_legacy`
// fields; layered water: samplers and the layered parameters), where each value comes from (built-in
// defaults, the definition's table, the level file), the text properties of editors and scripts, and
// the upgrade of legacy level files when layered water is available.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class ScriptTable;
class XmlNode;

// The layered parameters in record order: floats, and the four colours as 32-bit words.
enum WaterParam : u32 {
  kWaterDefaultDepth,
  kWaterMaxDepth,
  kWaterMipmapBias,
  kIndexOfRefraction,
  kWaterReflectanceF90,
  kWaterReflectanceF0,
  kWaterGlossF90,
  kWaterGlossF0,
  kWaterAbsorptionColor,
  kWaterAbsorptionDensity,
  kWaterFogColor,
  kWaterFogDensity,
  kWaterSubsurfaceColor,
  kWaterSubsurfaceStrength,
  kWaterSubsurfaceWrap,
  kWaterSubsurfaceDistribution,
  kWaterSubsurfaceSharpness,
  kRefractionBlurDensity,
  kFlowMapStrength,
  kBigWaveTiling,
  kBigWaveHeight,
  kBigWaveWidth,
  kBigWaveNormalStrength,
  kBigWaveAnimSpeed,
  kBigWaveNoiseTiling,
  kBigWaveNoiseStrength,
  kBigWaveFadeDensity,
  kMedWaveTiling,
  kMedWaveHeight,
  kMedWaveWidth,
  kMedWaveNormalStrength,
  kMedWaveAnimSpeed,
  kMedWaveFlowSpeed,
  kMedWaveNoiseTiling,
  kMedWaveNoiseStrength,
  kMedWaveFadeDensity,
  kWaterFoamColor,
  kWaterFoamTiling,
  kWaterFoamNormalStrength,
  kWaterFoamWavesBlendMix,
  kWaterFoamWavesBlendBias,
  kWaterFoamBlendMix,
  kWaterFoamBlendBias,
  kWaterFoamBlendSharpness,
  kWaterFoamFadeDensity,
  kWaterFoamSubsurfaceStrength,
  kWaterFoamParallaxHeight,
  kCausticsTiling,
  kCausticsStrength,
  kCausticsFadeDensity,
  kDirtLayerTiling,
  kDirtLayerBlendBias,
  kDirtLayerBlendSharpness,
  kDirtLayerFadeDensity,
  kCoastlineWaveStrength,
  kCoastlineWaveFrequency,
  kCoastlineWaveSpeed,
  kCoastlineWaveDensity,
  kCoastlineFadeDensity,
  kCoastlineWaveNoiseTiling,
  kCoastlineWaveNoiseStrength,
  kCoastlineWetnessHeight,
  kCoastlineWetnessDensity,
  kCoastlineWetnessOpacity,
  kWaterLayeredParamCount
};

// Sampler slots in holder order.
enum WaterSampler : u32 {
  kFlowMapSampler,
  kBigWaveDisplacementSampler,
  kBigWaveWaterSampler,
  kMedWaveDisplacementSampler,
  kMedWaveWaterSampler,
  kFoamSampler,
  kCausticsSampler,
  kDirtAlbedoSampler,
  kDirtGlossSampler,
  kDirtNormalSampler,
  kWaterSamplerCount
};

enum WaterLegacyTexture : u32 { kBumpAnimationFrames, kDetailMap, kDetail2Map, kColorMap, kWaterLegacyTextureCount };

struct WaterLegacyParams {
  u32 waterColor = 0;
  f32 uvTiling[2] = {0, 0};
  f32 uvSpeed[2] = {0, 0};
  f32 bumpHeight[2] = {0, 0};
  f32 density = 0.0f;
  f32 noiseTiling = 0.0f;
  i32 animationType = 0;
  i32 blendType = 0;
};

struct WaterParams {
  u32 legacyTextures[kWaterLegacyTextureCount] = {};  // name ids, 0 none
  WaterLegacyParams legacy;
  f32 bump0Direction = 0.0f;
  f32 bump1Direction = 0.0f;
  u32 layered[kWaterLayeredParamCount] = {};  // float bits, or the colour word
  u32 samplers[kWaterSamplerCount] = {};      // name ids, 0 none
  i32 type = 0;                               // 0 Water, 1 Acid, 2 WaterRusty

  f32 Float(WaterParam p) const;
  void SetFloat(WaterParam p, f32 v);
  u32 Colour(WaterParam p) const { return layered[p]; }
  void SetColour(WaterParam p, u32 c) { layered[p] = c; }
};

struct WaterParamInfo {
  const char* key;     // property and member-table key
  const char* defKey;  // definition key
  bool colour;
  f32 defaultValue;
  u32 defaultColour;
};
const WaterParamInfo& GetWaterParamInfo(WaterParam p);

// A zeroed record filled with the legacy or the layered defaults.
void BuildDefaultWaterParams(bool layeredAvailable, WaterParams& out);

struct WaterMaterialState {
  WaterParams params;
  u32 version = 0;  // 0 none, 1 legacy, 2 layered
  u8 exportToHeightmap = 0;
  f32 depth = 1.0f;
  bool legacyWater = true;
};

// The spawn steps of the material: defaults, water type from "type_num", the level node's attributes
// and the definition's layered values (the medium-wave normal strength from "medwaveStrength"), the
// version-1 upgrade when layered water is available, and the version the water is saved with.
void ReadWaterMaterial(const ScriptTable* def, const XmlNode* node, bool layeredAvailable, WaterMaterialState& state);
// The material's attributes after the path's own.
void SaveWaterMaterial(const WaterMaterialState& state, XmlNode& node);

enum class WaterPropertyChange { NotMine, Unchanged, Refused, Parameters, Textures, Depth, WaterType, ExportFlag };
// One property from text (keys matched exactly). What changed tells the caller what to redo.
WaterPropertyChange SetWaterProperty(WaterMaterialState& state, StringView key, const char* text);

// At most 260 characters, "\" turned into "/", interned; 0 for an empty text.
u32 NormalizeTexturePath(StringView text);
