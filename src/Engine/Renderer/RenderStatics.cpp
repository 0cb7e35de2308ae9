/*
 * Constructs the technique records, the interned texture names, the parsed material pattern GUIDs
 * and the flare vertex layouts during static initialisation, then serves them through plain
 * accessors. Within this file the initialisers run from top to bottom, which fixes the order of
 * the technique records and lets later statics use earlier ones. Nothing fixes the order against
 * other source files, so another file's static initialiser may run before these values are ready.
 * After start-up the micro-displacement tuning is the one value that callers can change through
 * what they get back.
 */
#include "Engine/Renderer/RenderStatics.h"

#include "Core/Base/Assert.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/Techniques.h"

// A graphics technique N in folder F uses F/N_vs.hlsl and F/N_ps.hlsl, a compute technique F/N_cs.hlsl.
#define DURN_GFX(var, folder, name, defines) \
  TechniqueRecord var(name, folder "/" name "_vs.hlsl", folder "/" name "_ps.hlsl", nullptr, defines)
// Adds F/N_gs.hlsl in the argument where DURN_GFX passes nullptr. The paths are put together by
// joining adjacent string literals, so `folder` and `name` have to be literals; a `const char*`
// variable would not compile.
#define DURN_GFX_GS(var, folder, name, defines) \
  TechniqueRecord var(name, folder "/" name "_vs.hlsl", folder "/" name "_ps.hlsl", folder "/" name "_gs.hlsl", defines)
// The tag argument selects the compute constructor, which takes a single shader path. For example
// "toolkit/encoder" and "BC5Encoder" give "toolkit/encoder/BC5Encoder_cs.hlsl".
#define DURN_CS(var, folder, name, defines) \
  TechniqueRecord var(TechniqueRecord::ComputeTag{}, name, folder "/" name "_cs.hlsl", defines)

namespace {

// In the order they are declared; static initialisation pushes each onto the front of the list.
const char* const kDebug_Geometry_ADDITIVE_BLEND_VERTEX_COLOR_SHADEDDefines[] = {"ADDITIVE_BLEND", "VERTEX_COLOR",
                                                                                 "SHADED", nullptr};
// Each define list ends with a nullptr, since the record receives a bare pointer and no count. The
// lists hold only addresses of literals, so they are constant-initialised and ready before the
// first record's constructor runs.
const char* const kshadows_EVSMConvert_BLURDefines[] = {"BLUR", nullptr};
const char* const kmisc_ShadowmapUtils_COPYDefines[] = {"COPY", nullptr};
const char* const kscene_Landscape_Editor_VertexAttributeLodNodeShader_ATTRIBUTE_TYPE_UINTDefines[] = {
    "ATTRIBUTE_TYPE_UINT", nullptr};
// `kFirst` points at this record. A declaration put above it would be older and fall outside the
// run unless `kFirst` is moved to it.
DURN_GFX(s_Debug_TexturedBox, "Debug", "TexturedBox", nullptr);
DURN_GFX(s_Debug_Geometry_ADDITIVE_BLEND_VERTEX_COLOR_SHADED, "Debug", "Geometry",
         kDebug_Geometry_ADDITIVE_BLEND_VERTEX_COLOR_SHADEDDefines);
DURN_GFX(s_Debug_DepthBlitter, "Debug", "DepthBlitter", nullptr);
DURN_CS(s_Debug_OverdrawCounter, "Debug", "OverdrawCounter", nullptr);
DURN_GFX(s_toolkit_TextureToDepthConverter, "toolkit", "TextureToDepthConverter", nullptr);
DURN_CS(s_toolkit_ConstructDrawIndirectArgs, "toolkit", "ConstructDrawIndirectArgs", nullptr);
DURN_GFX(s_toolkit_channels_cleaner, "toolkit", "channels_cleaner", nullptr);
DURN_CS(s_toolkit_ComputeTextureCopy, "toolkit", "ComputeTextureCopy", nullptr);
DURN_GFX(s_toolkit_msaa_depth_resolve, "toolkit", "msaa_depth_resolve", nullptr);
DURN_CS(s_toolkit_encoder_BC5Encoder, "toolkit/encoder", "BC5Encoder", nullptr);
DURN_CS(s_toolkit_encoder_bc4encoder, "toolkit/encoder", "bc4encoder", nullptr);
DURN_CS(s_toolkit_PrefixSum_GroupPrefixSumShader, "toolkit/PrefixSum", "GroupPrefixSumShader", nullptr);
DURN_CS(s_utils_ByteAddressBufferCleaner, "utils", "ByteAddressBufferCleaner", nullptr);
DURN_CS(s_scene_LightProbeBaker_ProbeAmbientIllumination, "scene/LightProbeBaker", "ProbeAmbientIllumination", nullptr);
DURN_GFX(s_scene_LightProbeBaker_FillWithZeroes, "scene/LightProbeBaker", "FillWithZeroes", nullptr);
DURN_CS(s_scene_LightProbeBaker_ComputeIrradianceMap, "scene/LightProbeBaker", "ComputeIrradianceMap", nullptr);
DURN_CS(s_scene_LightProbeBaker_ComputeReflectionMap, "scene/LightProbeBaker", "ComputeReflectionMap", nullptr);
DURN_CS(s_scene_LightProbeBaker_ComputeGiEnvironmentMap, "scene/LightProbeBaker", "ComputeGiEnvironmentMap", nullptr);
DURN_CS(s_scene_VolumetricClouds_Noise_Noise, "scene/VolumetricClouds/Noise", "Noise", nullptr);
DURN_CS(s_scene_PostProcessing_GaussianBlur, "scene/PostProcessing", "GaussianBlur", nullptr);
DURN_CS(s_scene_PostProcessing_WeightedBlur, "scene/PostProcessing", "WeightedBlur", nullptr);
DURN_CS(s_scene_PostProcessing_MotionBlur_MotionBlur, "scene/PostProcessing/MotionBlur", "MotionBlur", nullptr);
DURN_CS(s_scene_PostProcessing_MotionBlur_DilateAndComputeMinMaxTileVelocity, "scene/PostProcessing/MotionBlur",
        "DilateAndComputeMinMaxTileVelocity", nullptr);
DURN_CS(s_scene_PostProcessing_MotionBlur_ComputeMinMaxTileNeighborhoodVelocity, "scene/PostProcessing/MotionBlur",
        "ComputeMinMaxTileNeighborhoodVelocity", nullptr);
DURN_CS(s_scene_PostProcessing_DepthOfField_Downsample, "scene/PostProcessing/DepthOfField", "Downsample", nullptr);
DURN_CS(s_scene_PostProcessing_DepthOfField_IndirectArgumentsClear, "scene/PostProcessing/DepthOfField",
        "IndirectArgumentsClear", nullptr);
DURN_CS(s_scene_PostProcessing_DepthOfField_TAA, "scene/PostProcessing/DepthOfField", "TAA", nullptr);
DURN_CS(s_scene_PostProcessing_DepthOfField_TileMaxCoc, "scene/PostProcessing/DepthOfField", "TileMaxCoc", nullptr);
DURN_CS(s_scene_PostProcessing_DepthOfField_NeighborhoodMaxCoc, "scene/PostProcessing/DepthOfField",
        "NeighborhoodMaxCoc", nullptr);
DURN_CS(s_scene_PostProcessing_DepthOfField_IndirectArguments, "scene/PostProcessing/DepthOfField", "IndirectArguments",
        nullptr);
DURN_CS(s_scene_PostProcessing_DepthOfField_Main, "scene/PostProcessing/DepthOfField", "Main", nullptr);
DURN_CS(s_scene_PostProcessing_DepthOfField_IndirectCopy, "scene/PostProcessing/DepthOfField", "IndirectCopy", nullptr);
DURN_CS(s_scene_PostProcessing_DepthOfField_FloodFill, "scene/PostProcessing/DepthOfField", "FloodFill", nullptr);
DURN_CS(s_scene_PostProcessing_DepthOfField_Composite, "scene/PostProcessing/DepthOfField", "Composite", nullptr);
DURN_GFX(s_scene_PostProcessing_NearBlur_Compose, "scene/PostProcessing/NearBlur", "Compose", nullptr);
DURN_CS(s_scene_PostProcessing_NearBlur_ClassifyTiles, "scene/PostProcessing/NearBlur", "ClassifyTiles", nullptr);
// The record's name is only the last part, so it is not unique: the depth-of-field pass also has a
// "Downsample". The folder in the shader path tells the two apart.
DURN_CS(s_scene_PostProcessing_NearBlur_Downsample, "scene/PostProcessing/NearBlur", "Downsample", nullptr);
DURN_CS(s_scene_PostProcessing_NearBlur_ApplyBlur, "scene/PostProcessing/NearBlur", "ApplyBlur", nullptr);
DURN_CS(s_scene_DepthMultiRes_DepthPyramidFirstPass, "scene/DepthMultiRes", "DepthPyramidFirstPass", nullptr);
DURN_CS(s_scene_DepthMultiRes_DepthPyramidPass, "scene/DepthMultiRes", "DepthPyramidPass", nullptr);
DURN_CS(s_scene_Transparency_CascadeShadowsDownRes, "scene/Transparency", "CascadeShadowsDownRes", nullptr);
DURN_CS(s_scene_shading_clustered_histogram_opaque_pass, "scene/shading/clustered", "histogram_opaque_pass", nullptr);
DURN_CS(s_scene_HBAO_PrepareData, "scene/HBAO", "PrepareData", nullptr);
DURN_CS(s_scene_HBAO_CoarseAO, "scene/HBAO", "CoarseAO", nullptr);
DURN_CS(s_scene_HBAO_ReinterleaveAO, "scene/HBAO", "ReinterleaveAO", nullptr);
DURN_CS(s_scene_HBAO_BlurX, "scene/HBAO", "BlurX", nullptr);
DURN_CS(s_scene_HBAO_BlurY, "scene/HBAO", "BlurY", nullptr);
DURN_CS(s_scene_WorldAO_WorldAOBlur, "scene/WorldAO", "WorldAOBlur", nullptr);
DURN_GFX(s_shadows_CopyVirtualShadowmapToCascade, "shadows", "CopyVirtualShadowmapToCascade", nullptr);
// This technique is declared only with its BLUR define; there is no plain variant beside it here.
DURN_CS(s_shadows_EVSMConvert_BLUR, "shadows", "EVSMConvert", kshadows_EVSMConvert_BLURDefines);
DURN_GFX(s_shadows_BlitShadowMap, "shadows", "BlitShadowMap", nullptr);
DURN_GFX(s_misc_ShadowmapUtils, "misc", "ShadowmapUtils", nullptr);
// Uses the same name and shader files as the record above and differs only in its COPY define, so
// a lookup has to take the defines into account to tell the two apart.
DURN_GFX(s_misc_ShadowmapUtils_COPY, "misc", "ShadowmapUtils", kmisc_ShadowmapUtils_COPYDefines);
DURN_GFX(s_posteffects_BloomBlur, "posteffects", "BloomBlur", nullptr);
DURN_GFX(s_posteffects_IlluminanceHeatmap, "posteffects", "IlluminanceHeatmap", nullptr);
DURN_GFX(s_posteffects_OutlineEditor, "posteffects", "OutlineEditor", nullptr);
DURN_GFX(s_posteffects_OutlineOverlay, "posteffects", "OutlineOverlay", nullptr);
DURN_GFX(s_posteffects_OverdrawHeatmap, "posteffects", "OverdrawHeatmap", nullptr);
DURN_GFX(s_posteffects_PrimitivesOverlay, "posteffects", "PrimitivesOverlay", nullptr);
DURN_GFX(s_posteffects_RadialBlur, "posteffects", "RadialBlur", nullptr);
DURN_GFX(s_scene_Landscape_Editor_Modifiers_BiomeCanvas, "scene/Landscape/Editor/Modifiers", "BiomeCanvas", nullptr);
DURN_GFX(s_scene_Landscape_Editor_Modifiers_BiomeSpline, "scene/Landscape/Editor/Modifiers", "BiomeSpline", nullptr);
DURN_GFX(s_scene_Landscape_Editor_Modifiers_CircleModifierShader, "scene/Landscape/Editor/Modifiers",
         "CircleModifierShader", nullptr);
DURN_GFX(s_scene_Landscape_Editor_Modifiers_LandformBiome, "scene/Landscape/Editor/Modifiers", "LandformBiome",
         nullptr);
DURN_GFX(s_scene_Landscape_Editor_ResolveBiomeMapShader, "scene/Landscape/Editor", "ResolveBiomeMapShader", nullptr);
DURN_GFX(s_scene_Landscape_Editor_SplatMapNodeShader, "scene/Landscape/Editor", "SplatMapNodeShader", nullptr);
DURN_GFX(s_scene_Landscape_Editor_ClearSplatMapNodeShader, "scene/Landscape/Editor", "ClearSplatMapNodeShader",
         nullptr);
DURN_CS(s_scene_Landscape_Editor_ComputeUsedMaterialsMask, "scene/Landscape/Editor", "ComputeUsedMaterialsMask",
        nullptr);
DURN_CS(s_scene_Landscape_Editor_ComputeMaterialControlMask, "scene/Landscape/Editor", "ComputeMaterialControlMask",
        nullptr);
DURN_CS(s_scene_Landscape_Editor_ComputeNormalMapShader, "scene/Landscape/Editor", "ComputeNormalMapShader", nullptr);
DURN_CS(s_scene_Landscape_Editor_ComputeMinMaxYShader, "scene/Landscape/Editor", "ComputeMinMaxYShader", nullptr);
DURN_CS(s_scene_Landscape_Editor_NormalizeHeightMapShader, "scene/Landscape/Editor", "NormalizeHeightMapShader",
        nullptr);
DURN_CS(s_scene_Landscape_Editor_GetLodSplatMapShader, "scene/Landscape/Editor", "GetLodSplatMapShader", nullptr);
DURN_GFX(s_scene_Landscape_Editor_MaskComposerNodeShader, "scene/Landscape/Editor", "MaskComposerNodeShader", nullptr);
DURN_GFX(s_scene_Landscape_Editor_ProceduralMaskShader, "scene/Landscape/Editor", "ProceduralMaskShader", nullptr);
DURN_GFX(s_scene_Landscape_Editor_UpdateFirstLodAlbedoMap, "scene/Landscape/Editor", "UpdateFirstLodAlbedoMap",
         nullptr);
DURN_GFX(s_scene_Landscape_Editor_UpdateLodAlbedo, "scene/Landscape/Editor", "UpdateLodAlbedo", nullptr);
DURN_GFX(s_scene_Landscape_Editor_VertexAttributeLodNodeShader_ATTRIBUTE_TYPE_UINT, "scene/Landscape/Editor",
         "VertexAttributeLodNodeShader",
         kscene_Landscape_Editor_VertexAttributeLodNodeShader_ATTRIBUTE_TYPE_UINTDefines);
DURN_CS(s_scene_OldLandscape_MicroDisplacementCacheBake, "scene/OldLandscape", "MicroDisplacementCacheBake", nullptr);
DURN_CS(s_scene_speed_tree_UploadBones, "scene/speed_tree", "UploadBones", nullptr);
// The one technique here with a geometry stage, hence the separate macro.
DURN_GFX_GS(s_scene_Vxgi_AmbientCubePass_DrawAmbientCube, "scene/Vxgi/AmbientCubePass", "DrawAmbientCube", nullptr);
DURN_CS(s_scene_Vxgi_AmbientCubePass_ComputeAmbientCube, "scene/Vxgi/AmbientCubePass", "ComputeAmbientCube", nullptr);
DURN_CS(s_scene_Vxgi_AmbientCubePass_ComputeAmbientCubeReduction, "scene/Vxgi/AmbientCubePass",
        "ComputeAmbientCubeReduction", nullptr);
DURN_GFX(s_scene_Vxgi_FloorMap_UpdateDirtyRegion, "scene/Vxgi/FloorMap", "UpdateDirtyRegion", nullptr);
DURN_GFX(s_scene_Vxgi_FloorMap_DebugGridLines, "scene/Vxgi/FloorMap", "DebugGridLines", nullptr);
// A second record with the same name, files and defines as the one above. It is an entry of its
// own in the list, and the `_2` serves only to give the variable a distinct name.
DURN_GFX(s_scene_Vxgi_FloorMap_DebugGridLines_2, "scene/Vxgi/FloorMap", "DebugGridLines", nullptr);
DURN_CS(s_scene_Vxgi_IrradianceMap_LitChoosedProbes, "scene/Vxgi/IrradianceMap", "LitChoosedProbes", nullptr);
DURN_CS(s_scene_Vxgi_IrradianceMap_LitProbes, "scene/Vxgi/IrradianceMap", "LitProbes", nullptr);
DURN_CS(s_scene_Vxgi_IrradianceMap_ChooseProbes, "scene/Vxgi/IrradianceMap", "ChooseProbes", nullptr);
DURN_CS(s_scene_Vxgi_IrradianceMap_InjectChoosedProbes, "scene/Vxgi/IrradianceMap", "InjectChoosedProbes", nullptr);
DURN_CS(s_scene_Vxgi_IrradianceMap_MarkIntersected, "scene/Vxgi/IrradianceMap", "MarkIntersected", nullptr);
DURN_GFX(s_scene_Vxgi_IrradianceMap_DrawProbes, "scene/Vxgi/IrradianceMap", "DrawProbes", nullptr);
DURN_GFX(s_scene_Vxgi_ShadowClipmap_DrawTilePoints, "scene/Vxgi/ShadowClipmap", "DrawTilePoints", nullptr);

// The first and the last declaration of this file, to find the file's run in the list.
const TechniqueRecord* const kFirst = &s_Debug_TexturedBox;
// Has to name the last declaration above. Records are pushed onto the front, so a walk along
// `next` starts here and ends at `kFirst`; a technique appended below this one without moving the
// pointer would be missed by that walk. Both pointers hold addresses of statics, so they are valid
// even before the records are constructed.
const TechniqueRecord* const kLast = &s_scene_Vxgi_ShadowClipmap_DrawTilePoints;

// Interning runs code at start-up, so the name table has to work during static initialisation.
// Until these lines have run the ids are zero-initialised, and another file's static initialiser
// could read 0 from the accessors.
u32 g_decalDefaultNormal = NameTable::Intern(StringView("textures/decals/default_n"));
u32 g_white = NameTable::Intern(StringView("textures/white"));
u32 g_normalFlat = NameTable::Intern(StringView("textures/nm"));
u32 g_black = NameTable::Intern(StringView("textures/black"));

}  // namespace

#undef DURN_GFX
#undef DURN_GFX_GS
#undef DURN_CS

// Newest means last declared, because each record goes in front of the earlier ones.
const TechniqueRecord* RenderStatics::NewestTechnique() { return kLast; }
const TechniqueRecord* RenderStatics::OldestTechnique() { return kFirst; }

u32 RenderStatics::DecalDefaultNormalName() { return g_decalDefaultNormal; }
u32 RenderStatics::WhiteTextureName() { return g_white; }
u32 RenderStatics::FlatNormalTextureName() { return g_normalFlat; }
u32 RenderStatics::BlackTextureName() { return g_black; }

namespace {
// Indexed by `MaterialPatternId`, so the order has to match the enum:
// MATERIAL_PATTERN_FLARE_TEXTURED is 8 and takes the ninth text, the first of the fifth row. The
// array has a fixed size, so a surplus text does not compile, but an enum value added without its
// text compiles and leaves a null pointer at the end.
const char* const kPatternTexts[MATERIAL_PATTERN_COUNT] = {
    "06bc377b-9b5e-42a6-91cd-c7f30d20c783", "95dd2ff8-8963-434f-bdde-0b5e154dc981",
    "b3586453-4d88-4690-8f94-36867e947b0d", "31729647-7017-4c05-bdeb-d4f6b46f96d0",
    "55b2ae3e-9609-4878-981a-86e9a3adacf8", "aa349e1f-e295-4644-8dc0-462d1d2d7eec",
    "b8d7e4a0-0603-46c9-9f8a-5c262998128a", "42c9bc3d-6a90-4929-99b0-78eb84388aec",
    "df2ed43d-f3ae-4eb2-8e85-6d313542c7c9", "a658e182-eb48-4471-8432-2cdde2734adf",
    "63ba6d0f-7953-fc45-b067-d1d80bb344d9", "fbb75fb5-e347-4f7f-8c42-55f588a09f88",
    "0ba5c7a3-ff1b-420f-a506-36e4143b2602", "ba811382-7fee-460f-8086-618713211828",
};

// Parsing in a constructor lets the finished table be a const object. Reading `kPatternTexts` here
// is sound in any initialisation order, as that array is constant-initialised.
struct Patterns {
  Guid ids[MATERIAL_PATTERN_COUNT];
  Patterns() {
    for (u32 i = 0; i < MATERIAL_PATTERN_COUNT; ++i) ids[i] = Guid::FromString(StringView(kPatternTexts[i]));
  }
};
const Patterns g_patterns;

// Both elements go into stream 0, position first: 12 bytes for three floats and 8 for two, 20
// bytes of vertex data.
VertexLayout MakeFlareQuad() {
  VertexLayout l;
  l.Add(VERTEX_FORMAT_FLOAT3, VertexSemanticByte(VERTEX_SEMANTIC_POSITION, 0, false), 0);
  l.Add(VERTEX_FORMAT_FLOAT2, VertexSemanticByte(VERTEX_SEMANTIC_TEXCOORD, 0, false), 0);
  return l;
}
// Uses stream 1, so the instance words can be bound beside the quad's stream 0. The flag passed as
// true is false for both quad elements.
VertexLayout MakeFlareInstances() {
  VertexLayout l;
  l.Add(VERTEX_FORMAT_UINT, VertexSemanticByte(VERTEX_SEMANTIC_INSTANCE_DATA, 0, true), 1);
  return l;
}
const VertexLayout g_flareQuad = MakeFlareQuad();
const VertexLayout g_flareInstances = MakeFlareInstances();
// Starts from the defaults in the struct and stays writable. No lock guards it here.
MicroDisplacementTuning g_microDisplacement;
}  // namespace

// The enum is unsigned, so one comparison covers the whole range, and MATERIAL_PATTERN_COUNT
// itself fails the check. The reference points into a static table and can be kept while the
// program runs.
const Guid& RenderStatics::MaterialPattern(MaterialPatternId id) {
  CORE_CHECK(id < MATERIAL_PATTERN_COUNT);
  return g_patterns.ids[id];
}
// Returns the literal as written in the table, not a text formatted back from the parsed GUID.
const char* RenderStatics::MaterialPatternText(MaterialPatternId id) {
  CORE_CHECK(id < MATERIAL_PATTERN_COUNT);
  return kPatternTexts[id];
}
const VertexLayout& RenderStatics::FlareQuadLayout() { return g_flareQuad; }
const VertexLayout& RenderStatics::FlareInstanceLayout() { return g_flareInstances; }
// Hands out the shared object itself, so a write through the reference is seen by every later
// reader. To detect a change, a caller keeps its own copy and passes it to `NeedsRebuild`.
MicroDisplacementTuning& RenderStatics::MicroDisplacement() { return g_microDisplacement; }

// Resolution is compared exactly, the base step with a tolerance in both directions. From 0.01, a
// step of 0.0105 differs by 0.0005 and asks for a rebuild, while 0.01005 differs by 0.00005 and
// does not. Small moves add up only while the caller keeps the same `previous`. The other tuning
// fields are not compared, so changing the cascade count or the blend values alone returns false.
bool MicroDisplacementTuning::NeedsRebuild(const MicroDisplacementTuning& previous) const {
  const f32 step = baseWorldStep - previous.baseWorldStep;
  return resolution != previous.resolution || step > 0.0001f || step < -0.0001f;
}
