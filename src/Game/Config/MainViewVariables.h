// The register of the main view's and the renderer's console variables: shadows, level of detail,
// distances, vegetation, post-processing, anti-aliasing and upscalers, colour correction, debug shading,
// dynamic resolution, frame caps and lights. Each is a static definition (registered before main); the
// modules that read a variable use the object declared here.
//
// `Client.PostEffectAntiAliasing` chooses the anti-aliasing by name: its change callback writes
// `MainView.FXAA` and `MainView.SMAA` from the table below and refuses a name that is not in it (case
// matters), so the previous choice stays.
#pragma once
#include "Core/Console/CVar.h"

struct AntiAliasingChoice {
  const char* name;
  u32 method;  // 0 off, 1 FXAA, 2 SMAA
  i32 quality;
};
constexpr u32 kAntiAliasingChoiceCount = 5;
extern const AntiAliasingChoice kAntiAliasingChoices[kAntiAliasingChoiceCount];

extern CVar MainView_EnableShadows;
extern CVar MainView_ContactShadows;
extern CVar MainView_EnableShadowsFiltering;
extern CVar MainView_LightsShadowsQuality;
extern CVar MainView_ShadowMapResolution;
extern CVar MainView_EnableSoftParticles;
extern CVar MainView_EnablePostEffects;
extern CVar MainView_EnableSceneBufferDebugDraw;
extern CVar MainView_DisableLods;
extern CVar MainView_MaxDistanceFactor;
extern CVar MainView_LodDistanceFactor;
extern CVar MainView_DisableLodTransition;
extern CVar MainView_DisableNearFade;
extern CVar MainView_DisableFarFade;
extern CVar MainView_DisableShadowsFade;
extern CVar MainView_DisableGracePeriodTimer;
extern CVar MainView_RenderScale;
extern CVar MainView_MipBias;
extern CVar MainView_GrassMaxDistance;
extern CVar MainView_GrassDisableDensityTest;
extern CVar g_grassDensity;
extern CVar r_anisoLevel;
extern CVar MainView_TreesNearFade_Enable;
extern CVar MainView_TreesNearFade_UsePlayerPosAsTargetIfExist;
extern CVar MainView_TreesNearFade_Depth;
extern CVar PostEffects_NewBloom_Intensity;
extern CVar PostEffects_TonemapMode;
extern CVar MainView_Exposure_AdaptationSpeed;
extern CVar MainView_Heathaze;
extern CVar MainView_Bloom;
extern CVar MainView_FXAA;
extern CVar MainView_SMAA;
extern CVar MainView_LightShaft;
extern CVar MainView_TAA;
extern CVar MainView_CAS_Sharpness;
extern CVar MainView_FSR;
extern CVar MainView_FSR_Sharpness;
extern CVar MainView_FSR3;
extern CVar MainView_FSR3_Sharpness;
extern CVar MainView_DLSS_Mode;
extern CVar MainView_DLSS_RegularSharpness;
extern CVar MainView_DLSSG_Enabled;
extern CVar MainView_GI;
extern CVar MainView_SSAO;
extern CVar MainView_SSAO_Method;
extern CVar MainView_XeGTAO;
extern CVar MainView_MSAA_Fallback;
extern CVar MainView_SSLR;
extern CVar MainView_SSLR_Mode;
extern CVar MainView_MotionBlur;
extern CVar MainView_MotionBlur_Intensity;
extern CVar MainView_PostProcessing_LensFlare;
extern CVar MainView_PostProcessing_Vignetting;
extern CVar MainView_HalfResolutionParticles;
extern CVar MainView_AllowParticlesVrs;
extern CVar MainView_EnableVrs;
extern CVar MainView_VolumetricFog;
extern CVar MainView_VolumetricNebula;
extern CVar MainView_SkyDirectionalLightFakeShadows;
extern CVar MainView_PbrDiffuse;
extern CVar MainView_FoliageHueVariation;
extern CVar MainView_Console_MotionBlur;
extern CVar MainView_Console_LensFlare;
extern CVar Client_PostEffectAntiAliasing;
extern CVar MainView_ClearColor;
extern CVar MainView_Brightness;
extern CVar MainView_Contrast;
extern CVar MainView_Saturation;
extern CVar MainView_DebugShading_TexelsDensity_TexelsPerMeter;
extern CVar MainView_DebugShading_TexelsDensity_ChessBoardCellSize;
extern CVar MainView_DebugShading_TexelsDensity_ChessBoard;
extern CVar MainView_DebugShading_TexelsDensity_HeatMap;
extern CVar MainView_DebugShading_TexelsDensity_Wireframe;
extern CVar MainView_DebugShading_TexelsDensity_BaseTextureGrid;
extern CVar Render_DynamicResolution_ForcedScale;
extern CVar Render_DynamicResolution_FrameTimeBudget;
extern CVar Client_DynamicResolution;
extern CVar cl_maxActiveFps;
extern CVar cl_maxInactiveFps;
extern CVar NVIDIA_Reflex_Mode;
extern CVar Client_LightsQuality;
extern CVar cl_explosionLightPattern;
extern CVar Render_EnableMaterialPreValidation;
