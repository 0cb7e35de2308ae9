// The environment components of a scene as the environment entities see them: the settings record of
// each component (directional sky light, sky atmosphere, post-processing, exponential height fog,
// weather conditions, cloud volumes, environment backdrop), registered with the type registry under
// its component's name with its fields in order, and the scene container of each component, whose
// items hold the record.
//
// The records' fields are read from and written to level nodes by name (SettingsAttributes.h); what
// each component does with them is the renderer's. The containers keep the records and mark the items
// whose settings changed so that the renderer rereads them. Game thread only.
#pragma once
#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"
#include "Core/Text/FilePath.h"
#include "Core/Utils/AnimCurve/AnimationCurve.h"
#include "Engine/Renderer/SceneRecordContainers.h"

// Find returns only a pointer to it, so a forward declaration is enough here.
class TypeInfo;
// An item stores only a pointer to it, so the full type is not needed to lay out the item.
struct ModelPose;

// Each list below is (C++ type, field name, registry type name, field flags, default value...), in the
// registry's order. Vec3 defaults give x, y, z (w stays 0).
#define DURN_COLOR_FIELD (kFieldEditable | kFieldColor)
// The flags are what separates a colour from an offset or direction, because both share one
// registry type name: diskTint and diskDirectionOffset are each a "Vec3", but only diskTint
// carries kFieldColor. A new Vec3 row has to pick the right one of the two.
#define DURN_PLAIN_FIELD kFieldEditable

// A list is plain text that calls F once per row. DURN_SETTINGS_MEMBER turns the rows into the
// members of a record, and DURN_FIELD_DECL in the .cpp turns the same rows into its field
// declarations, so a field added or moved in the list changes both together. Renaming a field also
// changes the name under which level nodes hold it, because the declaration takes that name from
// the member's spelling.
#define DURN_SKY_DIRECTIONAL_LIGHT_FIELDS(F)                                                \
  F(f32, outerSpaceIlluminance, "float", DURN_PLAIN_FIELD, 135000.0f)                       \
  F(f32, colorTemperature, "float", DURN_PLAIN_FIELD, 6500.0f)                              \
  F(f32, colorTint, "float", DURN_PLAIN_FIELD, 0.0f)                                        \
  F(f32, diskAngularDiameter, "float", DURN_PLAIN_FIELD, 0.5357f)                           \
  F(FilePath, fakeShadowsMaskName, "FilePath", DURN_PLAIN_FIELD, )                          \
  F(Vec2, fakeShadowsMaskRemap, "Vec2", DURN_PLAIN_FIELD, 0.0f, 1.0f)                       \
  F(f32, fakeShadowsMaskWorldSize, "float", DURN_PLAIN_FIELD, 2048.0f)                      \
  F(f32, fakeShadowsWindDirAngle, "float", DURN_PLAIN_FIELD, 0.0f)                          \
  F(f32, fakeShadowsWindSpeed, "float", DURN_PLAIN_FIELD, 0.0f)                             \
  F(bool, fakeShadowsEnable, "bool", DURN_PLAIN_FIELD, false)                               \
  F(Vec3, diskDirectionOffset, "Vec3", DURN_PLAIN_FIELD, 0.0f, 0.0f, 0.0f)                  \
  F(Vec3, diskTint, "Vec3", DURN_COLOR_FIELD, 1.0f, 1.0f, 1.0f)                             \
  F(Vec3, atmosphereLightDirectionOffset, "Vec3", DURN_PLAIN_FIELD, 0.0f, 0.0f, 0.0f)       \
  F(Vec3, lightDirectionOffset, "Vec3", DURN_PLAIN_FIELD, 0.0f, 0.0f, 0.0f)                 \
  F(Vec3, groundLevelIlluminanceColorTint, "Vec3", DURN_COLOR_FIELD, 1.0f, 1.0f, 1.0f)      \
  F(f32, groundLevelIlluminanceScale, "float", DURN_PLAIN_FIELD, 1.0f)                      \
  F(bool, ignoreAtmosphere, "bool", DURN_PLAIN_FIELD, false)                                \
  F(bool, drawDisk, "bool", DURN_PLAIN_FIELD, true)                                         \
  F(bool, castShadows, "bool", DURN_PLAIN_FIELD, true)                                      \
  F(bool, enableLightshafts, "bool", DURN_PLAIN_FIELD, false)                               \
  F(Vec3, lightshaftsCustomColor, "Vec3", DURN_COLOR_FIELD, 1.0f, 1.0f, 1.0f)               \
  F(f32, lightshaftsDirectionalLightLuminanceCompensation, "float", DURN_PLAIN_FIELD, 0.0f) \
  F(f32, lightshaftsRadialAttenuationPower, "float", DURN_PLAIN_FIELD, 20.0f)               \
  F(bool, lightshaftsUseCustomColor, "bool", DURN_PLAIN_FIELD, false)

// The scattering and absorption coefficients are each split over two rows: a colour whose default
// components stay within 0 to 1, and the f32 scale right after it that holds the small magnitude.
// The Rayleigh pair, for instance, defaults to (0.176471, 0.407843, 1.0) and 0.0331. Changing the
// colour or the scale alone therefore changes only half of the stored coefficient.
#define DURN_SKY_ATMOSPHERE_FIELDS(F)                                                          \
  F(f32, planetRadius, "float", DURN_PLAIN_FIELD, 6360.0f)                                     \
  F(Vec3, planetGroundAlbedo, "Vec3", DURN_COLOR_FIELD, 0.403922f, 0.403922f, 0.403922f)       \
  F(f32, altitudeOverSeaLevel, "float", DURN_PLAIN_FIELD, 100.0f)                              \
  F(f32, atmosphereHeight, "float", DURN_PLAIN_FIELD, 60.0f)                                   \
  F(Vec3, mieScatteringCoefficient, "Vec3", DURN_COLOR_FIELD, 1.0f, 1.0f, 1.0f)                \
  F(f32, mieScatteringScale, "float", DURN_PLAIN_FIELD, 0.003996f)                             \
  F(Vec3, mieAbsorptionCoefficient, "Vec3", DURN_COLOR_FIELD, 1.0f, 1.0f, 1.0f)                \
  F(f32, mieAbsorptionScale, "float", DURN_PLAIN_FIELD, 0.000444f)                             \
  F(f32, miePhase, "float", DURN_PLAIN_FIELD, 0.8f)                                            \
  F(f32, mieHeight, "float", DURN_PLAIN_FIELD, 1.2f)                                           \
  F(Vec3, rayleighScatteringCoefficient, "Vec3", DURN_COLOR_FIELD, 0.176471f, 0.407843f, 1.0f) \
  F(f32, rayleighScatteringScale, "float", DURN_PLAIN_FIELD, 0.0331f)                          \
  F(f32, rayleighHeight, "float", DURN_PLAIN_FIELD, 8.0f)                                      \
  F(Vec3, absorptionCoefficient, "Vec3", DURN_COLOR_FIELD, 0.345098f, 1.0f, 0.0470588f)        \
  F(f32, absorptionScale, "float", DURN_PLAIN_FIELD, 0.001881f)                                \
  F(f32, aerialFogStartDistance, "float", DURN_PLAIN_FIELD, 100.0f)                            \
  F(f32, aerialPerspectiveViewDistanceScale, "float", DURN_PLAIN_FIELD, 1.0f)

namespace PostProcessingComponent {
// The value names in kExposureModes carry these same numbers, so a new enumerator needs a row
// there as well. The u32 base keeps the size at the 4 bytes that the enumeration's type key
// states.
enum class EExposureMode : u32 { Auto = 0, Manual = 1 };
// The enumerators and the names in level files differ in spelling: Filmic is stored as "filmic",
// while ACESFilm keeps its capitals. The link between them is the number in kTonemapTypes, so
// renumbering has to be done in both places.
enum class ETonemapType : u32 { Durnvale = 0, ACESFilm = 1, Filmic = 2, Simple = 3, Uncharted2 = 4, Reinhard = 5 };
// The bloomZv fields serve Vesnor, the bloomUe fields UE.
enum class EBloomType : u32 { Disable = 0, Vesnor = 1, UE = 2 };
}  // namespace PostProcessingComponent

// Pasting the stage number makes the names: stage 0 yields bloomZvStage0tintColor,
// bloomZvStage0enable and bloomZvStage0doubleBlur. The pasting is finished before F is expanded,
// so the declaration turns the complete name into its string. F has to be a parameter here too;
// otherwise the rows would keep a literal F instead of the macro handed to the outer list.
#define DURN_PP_ZV_STAGE(F, n, r, g, b)                                  \
  F(Vec3, bloomZvStage##n##tintColor, "Vec3", DURN_COLOR_FIELD, r, g, b) \
  F(bool, bloomZvStage##n##enable, "bool", DURN_PLAIN_FIELD, true)       \
  F(bool, bloomZvStage##n##doubleBlur, "bool", DURN_PLAIN_FIELD, false)
// One value c fills all three components, so the default tints are greys: stage 0 starts as
// (0.3465, 0.3465, 0.3465). Unlike a bloomZv stage, this one has a size and no doubleBlur; the
// default sizes rise from 0.3 at stage 0 to 64 at stage 5.
#define DURN_PP_UE_STAGE(F, n, c, stageSize)                             \
  F(Vec3, bloomUeStage##n##tintColor, "Vec3", DURN_COLOR_FIELD, c, c, c) \
  F(f32, bloomUeStage##n##size, "float", DURN_PLAIN_FIELD, stageSize)    \
  F(bool, bloomUeStage##n##enable, "bool", DURN_PLAIN_FIELD, true)

// The rows form groups, each opened by its override switch: exposure, bloom, temperature, colour
// grading, vignette, chromatic aberration, lens dirt, lens flare and tonemap. All nine switches
// default to false. The registry type name of an enumeration row must match its name in kEnumRows
// letter for letter, because the field's key is built from that string. Both MaxStages defaults
// are 6, the number of stage calls for each bloom type, numbered 0 to 5; a seventh stage would
// need its own call, and a default of 6 would not count it.
#define DURN_POST_PROCESSING_FIELDS(F)                                                                                \
  F(bool, overrideExposure, "bool", DURN_PLAIN_FIELD, false)                                                          \
  F(PostProcessingComponent::EExposureMode, exposureMode, "PostProcessingComponent::EExposureMode", DURN_PLAIN_FIELD, \
    PostProcessingComponent::EExposureMode::Auto)                                                                     \
  F(AnimationCurve, exposureCompensationCurve, "AnimationCurve", DURN_PLAIN_FIELD, )                                  \
  F(Vec2, exposureRadialMaskRadius, "Vec2", DURN_PLAIN_FIELD, 0.0f, 2.0f)                                             \
  F(f32, exposureRadialMaskRatio, "float", DURN_PLAIN_FIELD, 1.0f)                                                    \
  F(f32, exposureRadialMaskPower, "float", DURN_PLAIN_FIELD, 1.0f)                                                    \
  F(bool, exposureRadialMaskEnable, "bool", DURN_PLAIN_FIELD, false)                                                  \
  F(f32, exposureEC, "float", DURN_PLAIN_FIELD, 0.0f)                                                                 \
  F(f32, exposureEV100, "float", DURN_PLAIN_FIELD, 0.0f)                                                              \
  F(f32, exposureMinEV100, "float", DURN_PLAIN_FIELD, -9.5f)                                                          \
  F(f32, exposureMaxEV100, "float", DURN_PLAIN_FIELD, 22.0f)                                                          \
  F(f32, exposureEyeAdaptationSpeedUp, "float", DURN_PLAIN_FIELD, 4.0f)                                               \
  F(f32, exposureEyeAdaptationSpeedDown, "float", DURN_PLAIN_FIELD, 2.0f)                                             \
  F(f32, exposureHistogramMinEV100, "float", DURN_PLAIN_FIELD, -9.5f)                                                 \
  F(f32, exposureHistogramMaxEV100, "float", DURN_PLAIN_FIELD, 22.0f)                                                 \
  F(f32, exposureHistogramLowPercent, "float", DURN_PLAIN_FIELD, 0.8f)                                                \
  F(f32, exposureHistogramHighPercent, "float", DURN_PLAIN_FIELD, 0.95f)                                              \
  F(f32, exposureLensAttenuation, "float", DURN_PLAIN_FIELD, 0.78f)                                                   \
  F(f32, exposureEmissiveAndLocalLightsEC, "float", DURN_PLAIN_FIELD, 0.0f)                                           \
  F(bool, overrideBloom, "bool", DURN_PLAIN_FIELD, false)                                                             \
  F(PostProcessingComponent::EBloomType, bloomType, "PostProcessingComponent::EBloomType", DURN_PLAIN_FIELD,          \
    PostProcessingComponent::EBloomType::Disable)                                                                     \
  F(f32, bloomZvIntensity, "float", DURN_PLAIN_FIELD, 1.0f)                                                           \
  F(f32, bloomZvThreshold, "float", DURN_PLAIN_FIELD, -1.0f)                                                          \
  F(f32, bloomZvPostExponent, "float", DURN_PLAIN_FIELD, 1.2f)                                                        \
  F(f32, bloomZvMaxLuminanceExp, "float", DURN_PLAIN_FIELD, 40.0f)                                                    \
  F(u32, bloomZvMaxStages, "uint32_t", DURN_PLAIN_FIELD, 6u)                                                          \
  DURN_PP_ZV_STAGE(F, 0, 0.203922f, 0.262745f, 0.196078f)                                                             \
  DURN_PP_ZV_STAGE(F, 1, 0.266667f, 0.0862745f, 0.0f)                                                                 \
  DURN_PP_ZV_STAGE(F, 2, 0.0980392f, 0.0980392f, 0.0980392f)                                                          \
  DURN_PP_ZV_STAGE(F, 3, 0.247059f, 0.247059f, 0.247059f)                                                             \
  DURN_PP_ZV_STAGE(F, 4, 0.313725f, 0.313725f, 0.313725f)                                                             \
  DURN_PP_ZV_STAGE(F, 5, 0.576471f, 0.576471f, 0.576471f)                                                             \
  F(f32, bloomUeIntensity, "float", DURN_PLAIN_FIELD, 1.0f)                                                           \
  F(f32, bloomUeThreshold, "float", DURN_PLAIN_FIELD, -1.0f)                                                          \
  F(f32, bloomUePostExponent, "float", DURN_PLAIN_FIELD, 1.0f)                                                        \
  F(f32, bloomUeCross, "float", DURN_PLAIN_FIELD, 0.0f)                                                               \
  F(f32, bloomUeSizeScale, "float", DURN_PLAIN_FIELD, 4.0f)                                                           \
  F(f32, bloomUeMaxLuminanceExp, "float", DURN_PLAIN_FIELD, 40.0f)                                                    \
  F(u32, bloomUeMaxStages, "uint32_t", DURN_PLAIN_FIELD, 6u)                                                          \
  DURN_PP_UE_STAGE(F, 0, 0.3465f, 0.3f)                                                                               \
  DURN_PP_UE_STAGE(F, 1, 0.138f, 1.0f)                                                                                \
  DURN_PP_UE_STAGE(F, 2, 0.1176f, 2.0f)                                                                               \
  DURN_PP_UE_STAGE(F, 3, 0.066f, 10.0f)                                                                               \
  DURN_PP_UE_STAGE(F, 4, 0.066f, 30.0f)                                                                               \
  DURN_PP_UE_STAGE(F, 5, 0.061f, 64.0f)                                                                               \
  F(bool, overrideTemperature, "bool", DURN_PLAIN_FIELD, false)                                                       \
  F(f32, temperature, "float", DURN_PLAIN_FIELD, 6500.0f)                                                             \
  F(f32, temperatureTint, "float", DURN_PLAIN_FIELD, 0.0f)                                                            \
  F(bool, overrideColorGrading, "bool", DURN_PLAIN_FIELD, false)                                                      \
  F(FilePath, colorLutFilename, "FilePath", DURN_PLAIN_FIELD, )                                                       \
  F(bool, overrideVignette, "bool", DURN_PLAIN_FIELD, false)                                                          \
  F(Vec3, vignetteTint, "Vec3", DURN_COLOR_FIELD, 0.0588f, 0.0706f, 0.1019f)                                          \
  F(f32, vignetteInnerRadius, "float", DURN_PLAIN_FIELD, 0.0f)                                                        \
  F(f32, vignetteOuterRadius, "float", DURN_PLAIN_FIELD, 2.0f)                                                        \
  F(f32, vignetteRatio, "float", DURN_PLAIN_FIELD, 1.0f)                                                              \
  F(f32, vignettePower, "float", DURN_PLAIN_FIELD, 1.0f)                                                              \
  F(bool, vignetteDraw, "bool", DURN_PLAIN_FIELD, false)                                                              \
  F(bool, overrideChromaticAberration, "bool", DURN_PLAIN_FIELD, false)                                               \
  F(f32, chromaticAberrationIntensity, "float", DURN_PLAIN_FIELD, 0.0f)                                               \
  F(bool, chromaticAberrationDraw, "bool", DURN_PLAIN_FIELD, false)                                                   \
  F(bool, overrideLensDirt, "bool", DURN_PLAIN_FIELD, false)                                                          \
  F(f32, lensDirtBias, "float", DURN_PLAIN_FIELD, 0.0f)                                                               \
  F(f32, lensDirtScale, "float", DURN_PLAIN_FIELD, 1.0f)                                                              \
  F(bool, lensDirtDraw, "bool", DURN_PLAIN_FIELD, false)                                                              \
  F(bool, overrideLensFlare, "bool", DURN_PLAIN_FIELD, false)                                                         \
  F(bool, lensFlareDraw, "bool", DURN_PLAIN_FIELD, false)                                                             \
  F(bool, overrideTonemap, "bool", DURN_PLAIN_FIELD, false)                                                           \
  F(PostProcessingComponent::ETonemapType, tonemapType, "PostProcessingComponent::ETonemapType", DURN_PLAIN_FIELD,    \
    PostProcessingComponent::ETonemapType::Simple)                                                                    \
  F(f32, tonemapToe, "float", DURN_PLAIN_FIELD, 0.1f)

namespace ExponentialHeightFog {
// The list names these enumerators with their full scope, but a macro body is looked up only where
// it is expanded. What matters is that the enumeration is declared before the Settings record that
// expands the list. In level files the four values are "max", "add", "overrideEHF" and
// "modifyEHF".
enum class EFogMapBlendMode : u32 { Max = 0, Add = 1, OverrideEHF = 2, ModifyEHF = 3 };
}

// Gives one fog map layer its eight fields, with the layer number pasted at the end, as in
// fogMapDensityRemap0 and fogMapDensityRemap1. The remaps default to (0, 1), while both ends of
// each range start equal: (0, 0) for density and height, (0.2, 0.2) for the height falloff. A row
// added here appears in both layers.
#define DURN_FOG_MAP_LAYER(F, n)                                             \
  F(Vec2, fogMapDensityRemap##n, "Vec2", DURN_PLAIN_FIELD, 0.0f, 1.0f)       \
  F(Vec2, fogMapDensityRange##n, "Vec2", DURN_PLAIN_FIELD, 0.0f, 0.0f)       \
  F(Vec2, fogMapHeightRemap##n, "Vec2", DURN_PLAIN_FIELD, 0.0f, 1.0f)        \
  F(Vec2, fogMapHeightRange##n, "Vec2", DURN_PLAIN_FIELD, 0.0f, 0.0f)        \
  F(Vec2, fogMapHeightFalloffRemap##n, "Vec2", DURN_PLAIN_FIELD, 0.0f, 1.0f) \
  F(Vec2, fogMapHeightFalloffRange##n, "Vec2", DURN_PLAIN_FIELD, 0.2f, 0.2f) \
  F(f32, fogMapNearFadeFalloffScale##n, "float", DURN_PLAIN_FIELD, 1.0f)     \
  F(f32, fogMapNearFadeHeightOffset##n, "float", DURN_PLAIN_FIELD, 0.0f)

// The names are spelled as stored level files spell them.
#define DURN_HEIGHT_FOG_FIELDS(F)                                                                      \
  F(f32, layer0baseDensity, "float", DURN_PLAIN_FIELD, 1.0f)                                           \
  F(f32, layer0heightFalloff, "float", DURN_PLAIN_FIELD, 0.02f)                                        \
  F(f32, layer0heightOffset, "float", DURN_PLAIN_FIELD, 0.0f)                                          \
  F(f32, drawDistanceStart, "float", DURN_PLAIN_FIELD, 0.0f)                                           \
  F(f32, drawDistanceEnd, "float", DURN_PLAIN_FIELD, 0.0f)                                             \
  F(f32, layer0nearFadeStart, "float", DURN_PLAIN_FIELD, 0.0f)                                         \
  F(f32, layer0nearFadeLength, "float", DURN_PLAIN_FIELD, 0.0f)                                        \
  F(f32, layer0nearFadeScale, "float", DURN_PLAIN_FIELD, 0.0f)                                         \
  F(f32, layer1baseDensity, "float", DURN_PLAIN_FIELD, 0.0f)                                           \
  F(f32, layer1heightFalloff, "float", DURN_PLAIN_FIELD, 0.0f)                                         \
  F(f32, layer1heightOffset, "float", DURN_PLAIN_FIELD, 0.0f)                                          \
  F(f32, layer1nearCutoff, "float", DURN_PLAIN_FIELD, 0.0f)                                            \
  F(f32, layer1farCutoff, "float", DURN_PLAIN_FIELD, 0.0f)                                             \
  F(f32, layer1nearFadeStart, "float", DURN_PLAIN_FIELD, 0.0f)                                         \
  F(f32, layer1nearFadeLength, "float", DURN_PLAIN_FIELD, 0.0f)                                        \
  F(f32, layer1nearFadeScale, "float", DURN_PLAIN_FIELD, 0.0f)                                         \
  F(Vec3, participatingMediaAlbedo, "Vec3", DURN_COLOR_FIELD, 1.0f, 1.0f, 1.0f)                        \
  F(f32, participatingMediaPhaseG, "float", DURN_PLAIN_FIELD, 0.8f)                                    \
  F(f32, ambientLightScatteringPhaseG, "float", DURN_PLAIN_FIELD, 0.0f)                                \
  F(f32, directionalLightScatteringIntensityScale, "float", DURN_PLAIN_FIELD, 1.0f)                    \
  F(f32, directionalLightScatteringNearFadeDistance, "float", DURN_PLAIN_FIELD, 0.0f)                  \
  F(f32, directionalLightScatteringFadeDepth, "float", DURN_PLAIN_FIELD, 0.0f)                         \
  F(Vec3, ambientilluminationCustomLuminanceNitColor, "Vec3", DURN_COLOR_FIELD, 0.0f, 0.0f, 0.0f)      \
  F(f32, ambientilluminationCustomLuminanceNitIntensity, "float", DURN_PLAIN_FIELD, 0.0f)              \
  F(f32, ambientilluminationProbeContribution, "float", DURN_PLAIN_FIELD, 1.0f)                        \
  F(f32, probeInscatteringIntesityScale, "float", DURN_PLAIN_FIELD, 0.0f)                              \
  F(f32, environmentInscatteringMipsDistirbution, "float", DURN_PLAIN_FIELD, 0.975f)                   \
  F(f32, probeInscatteringNearDistance, "float", DURN_PLAIN_FIELD, 0.0f)                               \
  F(f32, probeInscatteringFarDistance, "float", DURN_PLAIN_FIELD, 200000.0f)                           \
  F(f32, environmentInscatteringNearMip, "float", DURN_PLAIN_FIELD, 0.0f)                              \
  F(f32, environmentInscatteringFarMip, "float", DURN_PLAIN_FIELD, 0.75f)                              \
  F(FilePath, fogMapAssetName, "FilePath", DURN_PLAIN_FIELD, )                                         \
  DURN_FOG_MAP_LAYER(F, 0)                                                                             \
  DURN_FOG_MAP_LAYER(F, 1)                                                                             \
  F(Vec2, fogMapCoverage, "Vec2", DURN_PLAIN_FIELD, 1024.0f, 1024.0f)                                  \
  F(ExponentialHeightFog::EFogMapBlendMode, fogMapBlendMode, "ExponentialHeightFog::EFogMapBlendMode", \
    DURN_PLAIN_FIELD, ExponentialHeightFog::EFogMapBlendMode::Max)                                     \
  F(f32, groundRflectedLightScale, "float", DURN_PLAIN_FIELD, 0.0f)

namespace WeatherConditionsComponent {
// Holds no data and serves only as a scope, so that EMode gets the qualified name used by its
// registry row. The surface values themselves are flat members of Settings whose names begin with
// surfaceModifying.
struct SurfaceModifyingProperties {
  // The stored names are "byNormalsToUpVector", "byHeightLinearGradient" and "byAmbientOcclusion",
  // tied to these values by number in kSurfaceModes.
  enum class EMode : u32 { ByNormalsToUpVector = 0, ByHeightLinearGradient = 1, ByAmbientOcclusion = 2 };
};
}  // namespace WeatherConditionsComponent

// The two override switches stand together at the top here, not at the head of their groups as in
// the post-processing list. The row surfaceModifyingLandscapeMaterial shows that the C++ type and
// the registry type name are separate choices: the member is a plain u32 that starts at 0, but it
// is declared as "AssetName". Its key takes the size from the C++ type, 4 bytes, so the registry
// type of that name has to have the same size.
#define DURN_WEATHER_FIELDS(F)                                                                                  \
  F(bool, overrideSurfaceModifying, "bool", DURN_PLAIN_FIELD, false)                                            \
  F(bool, overrideWind, "bool", DURN_PLAIN_FIELD, false)                                                        \
  F(Vec3, surfaceModifyingAlbedo, "Vec3", DURN_COLOR_FIELD, 1.0f, 1.0f, 1.0f)                                   \
  F(f32, surfaceModifyingTransparency, "float", DURN_PLAIN_FIELD, 1.0f)                                         \
  F(f32, surfaceModifyingGloss, "float", DURN_PLAIN_FIELD, 0.0f)                                                \
  F(f32, surfaceModifyingMetalness, "float", DURN_PLAIN_FIELD, 0.0f)                                            \
  F(WeatherConditionsComponent::SurfaceModifyingProperties::EMode, surfaceModifyingBlendMode,                   \
    "WeatherConditionsComponent::SurfaceModifyingProperties::EMode", DURN_PLAIN_FIELD,                          \
    WeatherConditionsComponent::SurfaceModifyingProperties::EMode::ByNormalsToUpVector)                         \
  F(Vec2, surfaceModifyingBlendByNormalsThresholdSharpness, "Vec2", DURN_PLAIN_FIELD, 0.5f, 0.5f)               \
  F(Vec2, surfaceModifyingGradientHeightsMinMax, "Vec2", DURN_PLAIN_FIELD, 0.0f, 0.0f)                          \
  F(FilePath, surfaceModifyingMaskFilename, "FilePath", DURN_PLAIN_FIELD, )                                     \
  F(f32, surfaceModifyingMaskCoverageSize, "float", DURN_PLAIN_FIELD, 128.0f)                                   \
  F(bool, surfaceModifyingBlendByNormalsPropertiesAffectsBySourceSurfaceGloss, "bool", DURN_PLAIN_FIELD, false) \
  F(u32, surfaceModifyingLandscapeMaterial, "AssetName", DURN_PLAIN_FIELD, 0u)                                  \
  F(Vec2, surfaceModifyingLandscapeBlendByNormalsThresholdSharpness, "Vec2", DURN_PLAIN_FIELD, 0.5f, 0.5f)      \
  F(bool, surfaceModifyingLandscapeModify, "bool", DURN_PLAIN_FIELD, false)                                     \
  F(Vec2, surfaceModifyingCarsBlendByNormalsThresholdSharpness, "Vec2", DURN_PLAIN_FIELD, 0.5f, 0.5f)           \
  F(bool, surfaceModifyingCarsModify, "bool", DURN_PLAIN_FIELD, false)                                          \
  F(bool, surfaceModifyingCarsUseDownVectorInsteadOfUp, "bool", DURN_PLAIN_FIELD, false)                        \
  F(f32, windYaw, "float", DURN_PLAIN_FIELD, 0.0f)                                                              \
  F(f32, windForce, "float", DURN_PLAIN_FIELD, 0.0f)                                                            \
  F(FilePath, windNoiseName, "FilePath", DURN_PLAIN_FIELD, )                                                    \
  F(f32, windNoiseCoverage, "float", DURN_PLAIN_FIELD, 2048.0f)                                                 \
  F(f32, windNoiseSpeed, "float", DURN_PLAIN_FIELD, 0.0f)                                                       \
  F(f32, windNoiseDirectionInfluence, "float", DURN_PLAIN_FIELD, 1.0f)                                          \
  F(f32, windNoiseStrengthInfluence, "float", DURN_PLAIN_FIELD, 1.0f)                                           \
  F(f32, speedTreeGlobalWindIndependence, "float", DURN_PLAIN_FIELD, 1.0f)                                      \
  F(FilePath, areaEffect, "FilePath", DURN_PLAIN_FIELD, )                                                       \
  F(FilePath, areaScreenEffect, "FilePath", DURN_PLAIN_FIELD, )

// The path is the whole record. Where a volume stands and how large it is comes from the matrix
// given to CloudVolumeContainer::RefreshBounds, so moving a cloud does not touch its settings.
#define DURN_CLOUD_VOLUME_FIELDS(F) F(FilePath, sdfFilename, "FilePath", DURN_PLAIN_FIELD, )

// The path starts empty and the scale at 1.
#define DURN_ENVIRONMENT_BACKDROP_FIELDS(F)                \
  F(FilePath, textureName, "FilePath", DURN_PLAIN_FIELD, ) \
  F(f32, luminanceScale, "float", DURN_PLAIN_FIELD, 1.0f)

// Writes one member with a braced default: Vec2 fakeShadowsMaskRemap{0.0f, 1.0f}; for a row with
// two values. A row that ends in a bare comma passes no values and gives FilePath textureName{};,
// a value-initialised member. Braces reject narrowing, so a default has to fit the member's type.
// The registry name and the flags are unused in this expansion.
#define DURN_SETTINGS_MEMBER(Type, name, typeName, flags, ...) Type name{__VA_ARGS__};

namespace SkyDirectionalLight {
// Like the other records below, it needs no constructor: the member initialisers from the list
// supply the defaults. That holds for the record inside a new item and for the default record that
// OffsetOf measures.
struct Settings {
  // Members are laid out in the order of the rows. Moving a row shifts the offsets of others, and
  // the declaration follows because it measures each member instead of storing fixed numbers.
  DURN_SKY_DIRECTIONAL_LIGHT_FIELDS(DURN_SETTINGS_MEMBER)
};
}  // namespace SkyDirectionalLight
namespace SkyAtmosphere {
// The only one of these records without a FilePath; its members are all f32 or Vec3 values.
struct Settings {
  DURN_SKY_ATMOSPHERE_FIELDS(DURN_SETTINGS_MEMBER)
};
}  // namespace SkyAtmosphere
namespace PostProcessingComponent {
// Holds an AnimationCurve and a FilePath by value, which is why the full headers of both are
// included above and a forward declaration would not do.
struct Settings {
  DURN_POST_PROCESSING_FIELDS(DURN_SETTINGS_MEMBER)
};
}  // namespace PostProcessingComponent
namespace ExponentialHeightFog {
// Contains the rows of both fog map layers as separate members, not as an array, so code that
// handles the layers has to name the fields of layer 0 and layer 1 one by one.
struct Settings {
  DURN_HEIGHT_FOG_FIELDS(DURN_SETTINGS_MEMBER)
};
}  // namespace ExponentialHeightFog
namespace WeatherConditionsComponent {
// Member names carry the group they belong to as a prefix, because the record is flat: the wind
// values begin with wind, the surface values with surfaceModifying.
struct Settings {
  DURN_WEATHER_FIELDS(DURN_SETTINGS_MEMBER)
};
}  // namespace WeatherConditionsComponent
namespace VolumetricClouds {
// Named CloudVolumeSettings where the other records are called Settings, and its registry name
// follows suit. Code that builds a registry name from the namespace plus "::Settings" would miss
// this one.
struct CloudVolumeSettings {
  DURN_CLOUD_VOLUME_FIELDS(DURN_SETTINGS_MEMBER)
};
}  // namespace VolumetricClouds
namespace EnvironmentBackdrop {
// Copying or destroying this record copies or destroys its FilePath too, so it must not be handled
// as raw bytes.
struct Settings {
  DURN_ENVIRONMENT_BACKDROP_FIELDS(DURN_SETTINGS_MEMBER)
};
}  // namespace EnvironmentBackdrop

// The registry names of the records, in the order of the containers' kinds.
namespace EnvironmentSettingsTypes {
// These strings are the names the records are declared under, and the same constants serve as
// arguments to Find, so a changed string stays consistent only for code that uses the constant.
// Each source file that includes this header gets its own copy of the pointer; compare the names
// by their text, not by address.
constexpr const char* kSkyDirectionalLight = "SkyDirectionalLight::Settings";
constexpr const char* kSkyAtmosphere = "SkyAtmosphere::Settings";
constexpr const char* kPostProcessing = "PostProcessingComponent::Settings";
// The constant is shorter than the name it holds: the record is registered with the full
// "ExponentialHeightFog::Settings", not with "HeightFog".
constexpr const char* kHeightFog = "ExponentialHeightFog::Settings";
constexpr const char* kWeatherConditions = "WeatherConditionsComponent::Settings";
// The one name here that does not end in "::Settings".
constexpr const char* kCloudVolume = "VolumetricClouds::CloudVolumeSettings";
constexpr const char* kEnvironmentBackdrop = "EnvironmentBackdrop::Settings";
// The registry's record of a name above (declared at start-up; looked up, never created).
const TypeInfo* Find(const char* name);
}  // namespace EnvironmentSettingsTypes

// The item of an environment component: the header, the record and the pose of the entity that owns it.
template <class S>
struct EnvironmentItem {
  u32 userFlags = 0;
  u32 lodClass = 0;
  // Starts with the defaults from the field list, so an item whose level node leaves out a field
  // still holds a defined value for it.
  S settings;
  // A plain pointer that the item does not free; it is null until someone sets it. The entity
  // behind it has to outlive its use, or the pointer has to be reset first.
  ModelPose* pose = nullptr;
};

// The container of one environment component. `Values` per-item 64-bit words are the component's
// own state, zeroed when an item is added.
template <class S, u32 Kind, u32 Values = 0>
class EnvironmentContainer : public RecordContainer<EnvironmentItem<S>> {
 public:
  using Item = EnvironmentItem<S>;
  // The kind comes from the template argument, so a container type cannot be built with another
  // component's kind; only the lock word varies, and it is null by default. Being explicit, the
  // constructor does not turn a stray pointer into a container.
  explicit EnvironmentContainer(const u32* lockWord = nullptr) : RecordContainer<Item>(Kind, lockWord) {}

  // Marks the item so that the component rereads its settings.
  void SettingsChanged(SceneItemHandle handle) {
    // The handle names the item, while the bits and words are stored by dense index. That index
    // can change when items are swapped, so it is worked out again on each call and is not kept.
    // The explicit this is needed because the base class depends on a template argument, and a
    // bare Resolve would not be looked up there.
    const u32 dense = this->Resolve(handle);
    m_changed.Assign(dense, true);
    // Counts calls, not marked items: two calls for the same item leave one bit set but raise the
    // count by 2. A reader can therefore compare the count with the one it saw last to learn
    // whether anything changed since.
    ++m_changeCount;
  }
  // Reads the mark without clearing it, so the answer stays true until ClearChanged is called or
  // the item is released.
  bool IsChanged(SceneItemHandle handle) const { return m_changed.Test(this->Resolve(handle)); }
  // What the component does once it has reread an item.
  void ClearChanged(SceneItemHandle handle) { m_changed.Assign(this->Resolve(handle), false); }
  // ClearChanged does not lower this, so equal counts from two reads mean that SettingsChanged was
  // not called in between.
  u64 ChangeCount() const { return m_changeCount; }
  // The reference points into m_values. It must not be kept across anything that adds, releases or
  // reorders items, since growth can move the array and a swap puts another item's words in the
  // same place.
  u64& Value(SceneItemHandle handle, u32 i) {
    // Rejects the call at compile time for a component without words. A member of a class template
    // is instantiated only when used, so containers with Values of 0 still compile as long as
    // nobody calls this.
    static_assert(Values > 0);
    // An index that is too large would still land inside the array, in the next item's words: with
    // Values of 2, item 3 and i of 2 give index 8, which is the first word of item 4.
    CORE_CHECK(i < Values);
    // The words of one item lie side by side. With Values of 2, the item at dense index 3 owns
    // words 6 and 7, so i of 1 gives 3 * 2 + 1 = 7.
    return m_values[this->Resolve(handle) * Values + i];
  }
  // OnRelease leaves the words as they were, so this is the call that gives an item clean words
  // when its slot has been used before.
  void ZeroValues(SceneItemHandle handle) {
    // The condition has to be a compile-time one: with Values of 0 the loop is dropped entirely,
    // and the static_assert in Value is not reached.
    if constexpr (Values > 0)
      for (u32 i = 0; i < Values; ++i) Value(handle, i) = 0;
  }

 protected:
  // Runs for the slot of an item that is going away. An override in a derived container has to
  // call this version, as CloudVolumeContainer does, or the base record and the change mark are
  // left behind.
  void OnRelease(u32 dense) override {
    RecordContainer<Item>::OnRelease(dense);
    // Without this, the next item in the slot would appear changed although nobody had marked it.
    // The change count stays as it is.
    m_changed.Assign(dense, false);
  }
  // Keeps the per-item arrays as long as the item array. Any per-item state added to the class
  // needs a line here and one in OnSwap, and a reset in OnRelease or when an item is added.
  void OnResize(u32 capacity) override {
    RecordContainer<Item>::OnResize(capacity);
    m_changed.Resize(capacity);
    // The array holds Values words for each slot, so a capacity of 64 with Values of 2 asks for
    // 128. The last argument is the fill for the new words.
    if constexpr (Values > 0) GrowSceneArray(m_values, capacity * Values, u64(0));
  }
  // Two items trade places, and everything stored by dense index has to trade with them; otherwise
  // a mark or word would end up describing the wrong item.
  void OnSwap(u32 a, u32 b) override {
    RecordContainer<Item>::OnSwap(a, b);
    // Exchanges the two bits, so an unmarked item stays unmarked even when its partner was marked.
    m_changed.SwapBits(a, b);
    // Swaps word by word: with Values of 2, exchanging items 1 and 3 trades words 2 and 3 with
    // words 6 and 7.
    if constexpr (Values > 0)
      for (u32 i = 0; i < Values; ++i) std::swap(m_values[a * Values + i], m_values[b * Values + i]);
  }

 private:
  // One bit per slot, by dense index; set means the settings have changed since the mark was last
  // cleared.
  HierBitSet m_changed;
  // Holds Values words per slot in one flat array, and stays empty for components with Values of
  // 0.
  Vector<u64> m_values;
  // Belongs to the container as a whole, so releasing, resizing and swapping leave it alone.
  u64 m_changeCount = 0;
};

using SkyDirectionalLightContainer =
    EnvironmentContainer<SkyDirectionalLight::Settings, SCENE_KIND_SKY_DIRECTIONAL_LIGHT, 1>;
// The sky atmosphere has no change marks: its component reads the record every frame.
using SkyAtmosphereContainer = EnvironmentContainer<SkyAtmosphere::Settings, SCENE_KIND_SKY_ATMOSPHERE>;
using PostProcessingContainer = EnvironmentContainer<PostProcessingComponent::Settings, SCENE_KIND_POST_PROCESSING>;
using HeightFogContainer = EnvironmentContainer<ExponentialHeightFog::Settings, SCENE_KIND_HEIGHT_FOG>;
using WeatherConditionsContainer =
    EnvironmentContainer<WeatherConditionsComponent::Settings, SCENE_KIND_WEATHER_CONDITIONS, 2>;
using EnvironmentBackdropContainer =
    EnvironmentContainer<EnvironmentBackdrop::Settings, SCENE_KIND_ENVIRONMENT_BACKDROP>;

// Cloud volumes: the world box of an item is the unit cube (+-0.5) placed by its owner's matrix; every
// box an item leaves or takes is listed as a changed region for the clouds to rebuild. The component
// enables an item once its volume is ready; a flagged item is one whose volume could not be built.
class CloudVolumeContainer
    : public EnvironmentContainer<VolumetricClouds::CloudVolumeSettings, SCENE_KIND_VOLUMETRIC_CLOUDS> {
 public:
  using EnvironmentContainer::EnvironmentContainer;
  // Sets the item's box from `world` and lists the box as changed.
  void RefreshBounds(SceneItemHandle handle, const Matrix4& world);
  // Appends without merging or checking for duplicates, so an item refreshed twice before the list
  // is cleared contributes two boxes, even if it did not move.
  void AddChangedRegion(const Aabb& box) { m_changedRegions.PushBack(box); }
  // Gives access to the live list, not a copy. Adding a region while walking it may move the
  // storage, so finish reading before calling RefreshBounds or AddChangedRegion.
  const Vector<Aabb>& ChangedRegions() const { return m_changedRegions; }
  // Nothing else in this class empties the list, so whoever consumes the regions has to call this
  // afterwards; until then it keeps growing, and the same boxes are seen again.
  void ClearChangedRegions() { m_changedRegions.Clear(); }
  // The flag is independent of the change mark: SettingsChanged does not lift it, so the caller
  // has to pass false once a flagged item is to be tried again.
  void SetFlagged(SceneItemHandle handle, bool on) { m_flagged.Assign(Resolve(handle), on); }
  // False for a newly used slot, because OnRelease clears the bit of the item that held it before.
  bool IsFlagged(SceneItemHandle handle) const { return m_flagged.Test(Resolve(handle)); }

 protected:
  // These three overrides extend the base versions with the flag bits; each calls the base first,
  // so records and change marks are handled by the same call.
  void OnRelease(u32 dense) override;
  void OnResize(u32 capacity) override;
  // Takes dense indices, not handles, as the other two hooks work on slots.
  void OnSwap(u32 a, u32 b) override;

 private:
  // World-space boxes that are not tied to a slot. They outlast the item that caused them, which
  // is why the release, resize and swap hooks leave this list alone.
  Vector<Aabb> m_changedRegions;
  // One bit per slot by dense index, kept in step with the items by the three hooks above.
  HierBitSet m_flagged;
};
