// The material record of one water instance, as the water volume keeps it and the water container
// copies it: the legacy form (texture slots and the `_legacy` fields) and the layered form (samplers
// and the layered parameters), and the water type. Plain values only (texture names are name ids), so
// the record copies by value.
#pragma once
#include <bit>

#include "Core/Base/Types.h"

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

  f32 Float(WaterParam p) const { return std::bit_cast<f32>(layered[p]); }
  void SetFloat(WaterParam p, f32 v) { layered[p] = std::bit_cast<u32>(v); }
  u32 Colour(WaterParam p) const { return layered[p]; }
  void SetColour(WaterParam p, u32 c) { layered[p] = c; }
};

// The renderer's name for the same record.
using WaterMaterialInfo = WaterParams;
