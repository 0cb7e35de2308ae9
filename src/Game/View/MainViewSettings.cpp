/*
 * Translates console variables and per-frame inputs into the main view's render settings and its
 * set of feature components. InitMainView prepares a new view once: it limits variables to what
 * the device can do and clears what was held before. ApplyMainViewSettings then rewrites the
 * settings, taking the anti-aliasing choice from ReadMainViewFrameAA, and ends in
 * UpdateMainViewComponents, which switches components to match. The order matters, since later
 * steps override or read what earlier ones wrote. The console commands for the fixed camera work
 * separately, on one registered view.
 */
#include "Game/View/MainViewSettings.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Engine/Renderer/MainView.h"
#include "Engine/Renderer/ViewFeatureComponents.h"
#include "Game/Config/StartupCommands.h"
#include "Rend/RenderDevice.h"

namespace {

// The settings step reads variables every other module owns; one missing or of another type is a
// broken build, not a state to recover from.
CVar& Var(const char* name) {
  CVar* v = CVar::Find(StringView(name));
  CORE_CHECK(v != nullptr);
  return *v;
}
i32 Int(const char* name) { return Var(name).Int(); }
f32 Float(const char* name) { return Var(name).Float(); }
bool On(const char* name) { return Var(name).Int() != 0; }
u32 Color(const char* name) { return Var(name).Color(); }

// Forced values go through the variable's own setter (clamped, announced); owners not linked are skipped.
void Force(const char* name, i32 value) {
  if (CVar* v = CVar::Find(StringView(name))) v->SetInt(value);
}

// In this order; -1 stands for the device's smallest shadow map.
struct ForcedValue {
  const char* name;
  i32 value;
};
constexpr ForcedValue kUltraLowForced[] = {
    {"MainView.EnableSoftParticles", 0},
    {"Engine.EnableDynamicLighting", 0},
    {"Particles.RateFactorPreset", 0},
    {"Client.LightsQuality", 0},
    {"MainView.LightsShadowsQuality", 0},
    {"MainView.SSLR", 0},
    {"MainView.ContactShadows", 0},
    {"MainView.ShadowMapResolution", -1},
    {"MainView.EnableShadowsFiltering", 0},
    {"MainView.DisableNearFade", 1},
    {"MainView.DisableFarFade", 1},
    {"MainView.DisableLodTransition", 1},
    {"MainView.DisableShadowsFade", 1},
    {"MainView.TAA", 0},
    {"MainView.FSR", 0},
    {"MainView.FSR3", 0},
    {"MainView.DLSS.Mode", 0},
    {"MainView.GI", 0},
};

// Looks at the three lowest bits only and takes the highest one set: bits 1 and 2 together give
// level 2, none gives 0.
u32 HighestMsaaLevel(u32 bits) {
  if (bits & 4u) return 3;
  if (bits & 2u) return 2;
  if (bits & 1u) return 1;
  return 0;
}

// Not owned; the command handlers below act on it, so it must stay alive while they are installed.
MainView* g_commandView = nullptr;

}  // namespace

// The power of two at or below the sample count, capped at 4: 6 gives 2, 16 and more give 4, and 0
// or negative values give 0.
u32 AnisotropyLevel(i32 level) {
  if (level < 2) return 0;
  if (level < 4) return 1;
  if (level < 8) return 2;
  if (level < 16) return 3;
  return 4;
}

// The sRGB curve, with its straight part near black. Only the low byte counts, so callers may pass
// a shifted packed colour unmasked; 128 gives about 0.216.
f32 SrgbByteToLinear(u32 byte) {
  const f64 c = static_cast<f64>(byte & 0xFFu) / 255.0;
  return static_cast<f32>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

void InitMainView(MainView& view, const RenderDeviceCaps& caps) {
  if (r_ultraLowQuality.Int() != 0) {
    for (const ForcedValue& f : kUltraLowForced)
      Force(f.name, f.value < 0 ? static_cast<i32>(caps.minShadowMapSize) : f.value);
  }

  // A new view: whatever the previous one held goes.
  view.components.Clear();
  view.settings = ViewRenderSettings();
  view.fixedCamera = -1;

  CVar& msaa = Var("MainView.MSAA.Fallback");
  // The variable keeps its own minimum; only the top follows the device.
  msaa.SetIntRange(msaa.Minimum().i, static_cast<i32>(HighestMsaaLevel(caps.msaaSupportBits)));

  CVar& shadowMap = Var("MainView.ShadowMapResolution");
  // A quarter of the largest texture side, held within 512 to 2048: 16384 gives 2048, 4096 gives
  // 1024, and 1024 would give 256 but is raised to 512.
  const i32 upper = std::max<i32>(512, std::min<i32>(2048, static_cast<i32>(caps.maxTextureSize / 4)));
  shadowMap.SetIntRange(512, upper);

  view.name = "MainView";
  view.viewFlags = 0;
  view.viewType = 4;
  // Read after the forced values and the new range have been applied to the variable.
  view.settings.shadowMapResolution = static_cast<u32>(shadowMap.Int());
  view.components.Acquire<AugmentedRealityComponent>();
}

// Temporal anti-aliasing excludes SMAA and FXAA, so their levels are dropped when it is on. FSR
// needs it and turns it on even when MainView.TAA is off.
MainViewFrameAA ReadMainViewFrameAA() {
  MainViewFrameAA aa;
  aa.smaa = Int("MainView.SMAA");
  aa.fxaa = Int("MainView.FXAA");
  if (On("MainView.TAA")) {
    aa.taa = true;
    aa.smaa = aa.fxaa = 0;
  }
  if (Int("MainView.FSR") != 0) {
    aa.fsrMode = Int("MainView.FSR");
    aa.taa = true;
    aa.smaa = aa.fxaa = 0;
  }
  return aa;
}

// Settings are written from the variables first, then overridden for the main menu, and the
// components come last because they read some of these settings back.
void ApplyMainViewSettings(MainView& view, const MainViewFrameInputs& in) {
  const MainViewFrameAA aa = ReadMainViewFrameAA();
  ViewRenderSettings& s = view.settings;
  s.aaMode = aa.mode;
  s.shadows = On("MainView.EnableShadows");
  s.shadowFiltering = On("MainView.EnableShadowsFiltering");
  s.localLightShadows = Int("MainView.LightsShadowsQuality") != 0 && On("Engine.EnableDynamicLighting");
  s.softParticles = On("MainView.EnableSoftParticles");
  // Without the compute path only SSAO can run. With it the method picks at most one: 1 is SSAO, 2
  // is XeGTAO, and another value leaves both at 0.
  if (!in.computeAmbientOcclusion) {
    s.ssaoLevel = Int("MainView.SSAO");
    s.xegtaoLevel = 0;
  } else {
    const i32 method = Int("MainView.SSAO.Method");
    s.ssaoLevel = method == 1 ? Int("MainView.SSAO") : 0;
    s.xegtaoLevel = method == 2 ? Int("MainView.XeGTAO") : 0;
  }
  s.sceneBufferDebugDraw = On("MainView.EnableSceneBufferDebugDraw");
  s.pbrDiffuse = Int("MainView.PbrDiffuse");
  s.renderScale = Float("MainView.RenderScale");
  s.particleResolution = in.particleResolution;

  // Packs two 12-bit numbers and four flags into one word: texels per metre in bits 0 to 11, cell
  // size in 12 to 23, flags from 24 up. 512 and 16 without flags give 0x10200. The masks keep a
  // number above 4095 from spilling into its neighbour.
  s.texelDensityDebug =
      (static_cast<u32>(Int("MainView.DebugShading.TexelsDensity.TexelsPerMeter")) & 0xFFFu) |
      ((static_cast<u32>(Int("MainView.DebugShading.TexelsDensity.ChessBoardCellSize")) & 0xFFFu) << 12) |
      (On("MainView.DebugShading.TexelsDensity.ChessBoard") ? 1u << 24 : 0u) |
      (On("MainView.DebugShading.TexelsDensity.HeatMap") ? 1u << 25 : 0u) |
      (On("MainView.DebugShading.TexelsDensity.Wireframe") ? 1u << 26 : 0u) |
      (On("MainView.DebugShading.TexelsDensity.BaseTextureGrid") ? 1u << 27 : 0u);

  // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7. The variable's top byte is not
  // used; alpha is fixed at 0.
  const u32 clear = Color("MainView.ClearColor");
  s.clearColor[0] = SrgbByteToLinear(clear >> 16);
  s.clearColor[1] = SrgbByteToLinear(clear >> 8);
  s.clearColor[2] = SrgbByteToLinear(clear);
  s.clearColor[3] = 0.0f;

  s.grassMaxDistance = Float("MainView.GrassMaxDistance");
  s.grassDensity = Float("g_grassDensity");
  s.anisotropy = AnisotropyLevel(Int("r_anisoLevel"));
  s.postEffects = On("MainView.EnablePostEffects");
  s.skyFakeShadows = On("MainView.SkyDirectionalLightFakeShadows");
  s.treesNearFade = On("MainView.TreesNearFade.Enable");
  s.treesNearFadeUsePlayer = On("MainView.TreesNearFade.UsePlayerPosAsTargetIfExist");
  s.treesNearFadeDepth = Float("MainView.TreesNearFade.Depth");
  s.treesNearFadeConstant = 0.6f;

  // Unlike the clear colour, these bytes are only scaled to 0..1, without the sRGB curve, and the
  // top byte is kept as the fourth value.
  const u32 hue = Color("MainView.FoliageHueVariation");
  s.foliageHue[0] = static_cast<f32>((hue >> 16) & 0xFFu) / 255.0f;
  s.foliageHue[1] = static_cast<f32>((hue >> 8) & 0xFFu) / 255.0f;
  s.foliageHue[2] = static_cast<f32>(hue & 0xFFu) / 255.0f;
  s.foliageHue[3] = static_cast<f32>((hue >> 24) & 0xFFu) / 255.0f;

  s.mipBias = Float("MainView.MipBias");
  s.fsrMode = aa.fsrMode;
  s.fsrSharpness = Float("MainView.FSR.Sharpness");
  s.casSharpness = aa.dlss ? Float("MainView.DLSS.RegularSharpness") : Float("MainView.CAS.Sharpness");
  const bool temporal = aa.taa || aa.dlss || aa.secondUpscalerMode != 0;
  // Contact shadows stay off without a temporal method, whatever the variable says.
  s.contactShadows = temporal ? Int("MainView.ContactShadows") : 0;
  s.lightShaft = Int("MainView.LightShaft");
  s.fxaa = aa.fxaa;
  s.vignetting = Int("MainView.PostProcessing.Vignetting");
  s.exposureAdaptationSpeed = Float("MainView.Exposure.AdaptationSpeed");
  s.tonemapMode = Int("PostEffects.TonemapMode");
  s.brightness = Float("MainView.Brightness");
  s.contrast = Float("MainView.Contrast");
  s.saturation = Float("MainView.Saturation");

  s.bloom = On("MainView.Bloom");
  s.bloomIntensity = Float("PostEffects.NewBloom.Intensity");
  s.bloomConstant = 25.0f;
  if (!in.noLevelContent) {
    // Twice the back-buffer height over 1080, rounded up: 1080 gives 2, 1440 gives 3. The lower
    // limit of 1 matters for a height of 0. Without level content the previous radius stays.
    const u32 radius = (2u * in.backBufferHeight + 1079u) / 1080u;
    s.blurRadius = std::max(radius, 1u);
  }

  s.featureMask = (On("MainView.Heathaze") ? 1u : 0u) | 2u;
  s.lensDistortion = On("PostEffects.LensDistortion");
  s.lensDistortionFactor = Float("PostEffects.LensDistortion.Factor");

  // Must come after the assignments above, which would otherwise switch these back on. The feature
  // mask also loses the bit that is set regardless of the heat haze.
  if (in.isMainMenu) {
    s.featureMask = 0;
    s.shadows = false;
    s.ssaoLevel = s.xegtaoLevel = 0;
    s.sceneBufferDebugDraw = false;
  }

  // Without a player to follow, or in this camera mode, only the flag changes; the anchor keeps
  // its last position.
  if (in.hasLocalPlayer && Int("cam_mode") != 10) {
    s.anchor = in.localPlayerPosition;
    s.freeAnchor = false;
  } else {
    s.freeAnchor = true;
  }

  s.shadowMapResolution = static_cast<u32>(Int("MainView.ShadowMapResolution"));
  s.localLightShadowQuality = Int("MainView.LightsShadowsQuality");
  s.shadowDebugMode = in.shadowDebugMode & 0xFu;

  // Bits 5 and 8 are set in every case; the others follow their switches.
  s.debugWord = (On("g_showGrid") ? 1u << 4 : 0u) | (1u << 5) | (in.rendererDebugA ? 1u << 7 : 0u) |
                (in.rendererDebugB ? 1u << 9 : 0u) | ((in.garageEditor || in.rendererEditor) ? 1u << 10 : 0u) |
                (On("Entity.Debug.DrawObstacle") ? 1u << 11 : 0u) | (1u << 8);

  // The factors are percentages: 150 gives 1.5 for both distances. A nonzero LOD factor replaces
  // only the second and is held within 20 to 200, so 10 gives 0.2; 0 means follow the draw
  // distance.
  const f32 distance = static_cast<f32>(Int("MainView.MaxDistanceFactor")) / 100.0f;
  s.drawDistanceFactor = distance;
  s.lodDistanceFactor = distance;
  if (const i32 lod = Int("MainView.LodDistanceFactor"); lod != 0)
    s.lodDistanceFactor = static_cast<f32>(std::clamp(lod, 20, 200)) / 100.0f;

  s.lodFlags = (On("MainView.DisableLods") ? 1u : 0u) | (On("MainView.DisableLodTransition") ? 2u : 0u) |
               (On("MainView.DisableNearFade") ? 4u : 0u) | (On("MainView.DisableFarFade") ? 8u : 0u) |
               (On("MainView.DisableShadowsFade") ? 16u : 0u) | (On("MainView.DisableGracePeriodTimer") ? 32u : 0u) |
               (On("MainView.GrassDisableDensityTest") ? 64u : 0u);
  s.lightGroupMask = in.lightGroupMask;

  UpdateMainViewComponents(view, aa, in);
}

// Called with the settings already filled in. Components are switched first and then looked up
// again, so parameters are written only where a component is present.
void UpdateMainViewComponents(MainView& view, const MainViewFrameAA& aa, const MainViewFrameInputs& in) {
  ViewComponentRegistry& c = view.components;
  const bool ultraLow = r_ultraLowQuality.Int() != 0;
  const bool temporal = aa.taa || aa.dlss || aa.secondUpscalerMode != 0;

  c.SetEnabled<VxgiComponent>(Int("MainView.GI") > 0);

  // Needs a temporal method as well as a quality of at least 1.
  c.SetEnabled<SslrComponent>(Int("MainView.SSLR") >= 1 && temporal);
  if (SslrComponent* sslr = c.Find<SslrComponent>()) {
    sslr->quality = Int("MainView.SSLR");
    sslr->mode = Int("MainView.SSLR.Mode");
  }

  c.SetEnabled<SmaaComponent>(aa.smaa != 0);
  if (SmaaComponent* smaa = c.Find<SmaaComponent>()) smaa->level = aa.smaa;

  c.SetEnabled<MotionBlurComponent>(Int("MainView.MotionBlur") >= 1 && !ultraLow);
  if (MotionBlurComponent* blur = c.Find<MotionBlurComponent>()) {
    blur->level = Int("MainView.MotionBlur");
    blur->intensity = Float("MainView.MotionBlur.Intensity");
    // From 0.1 up the gameplay's intensity replaces the variable's; below that the variable's
    // stays.
    if (in.gameplayMotionBlurIntensity >= 0.1f) blur->intensity = in.gameplayMotionBlurIntensity;
  }

  // Looked up first so that it is acquired once and not again every frame.
  if (!c.Find<DepthOfFieldComponent>()) c.Acquire<DepthOfFieldComponent>();

  const bool lensFlare = On("MainView.PostProcessing.LensFlare") && !ultraLow;
  view.settings.lensFlare = lensFlare;
  c.SetEnabled<LensFlareComponent>(lensFlare);
  if (LensFlareComponent* flare = c.Find<LensFlareComponent>()) {
    flare->values[0] = 9.0f;
    flare->values[1] = 13.0f;
  }

  if (!c.Find<ObjectOverlayComponent>()) c.Acquire<ObjectOverlayComponent>();

  // Temporal anti-aliasing holds the motion-velocity component for as long as it runs.
  if (aa.taa != c.Has<TaaComponent>()) {
    if (aa.taa) {
      c.Acquire<MotionVelocityComponent>();
      c.Acquire<TaaComponent>();
    } else {
      c.Release<TaaComponent>();
      c.Release<MotionVelocityComponent>();
    }
  }

  // Without device caps the tier counts as 0, which keeps variable-rate shading off.
  const u32 tier = in.caps ? in.caps->shadingRateTier : 0;
  c.SetEnabled<VariableRateShadingComponent>(On("MainView.EnableVrs") && tier == 2);

  c.SetEnabled<DlssComponent>(aa.dlss);
  if (DlssComponent* dlss = c.Find<DlssComponent>()) {
    dlss->mode = aa.dlssMode;
    dlss->frameGeneration = aa.frameGeneration;
    if (aa.frameGeneration) Force("r_vsync", 0);
  }

  // The particles' resolution mode; the multi-resolution depth follows whether it is the half one.
  ParticleCompositingComponent* particles = c.Find<ParticleCompositingComponent>();
  if (!particles) particles = c.Acquire<ParticleCompositingComponent>();
  i32 mode = 2;
  // The later test wins: with a nonzero tier, particle VRS allowed and resolution 0 the mode
  // becomes 3, but switching off half resolution or running ultra-low quality still makes it 0.
  if (tier != 0 && On("MainView.AllowParticlesVrs") && view.settings.particleResolution == 0) mode = 3;
  if (!On("MainView.HalfResolutionParticles") || ultraLow) mode = 0;
  // Compares with the mode of the previous call, so the depth component is acquired on entering
  // mode 2 and released on leaving it. The new mode must be stored only afterwards.
  if ((mode == 2) != (particles->mode == 2)) {
    if (mode == 2)
      c.Acquire<MultiResolutionDepthComponent>();
    else if (c.Has<MultiResolutionDepthComponent>())
      c.Release<MultiResolutionDepthComponent>();
  }
  particles->mode = mode;

  // Sharpens a temporal picture only when no FSR or second upscaler is active. The sharpness comes
  // from the settings, so those must be written first.
  c.SetEnabled<CasComponent>(temporal && aa.fsrMode == 0 && aa.secondUpscalerMode == 0);
  if (CasComponent* cas = c.Find<CasComponent>()) cas->sharpness = view.settings.casSharpness;

  c.SetEnabled<NearBlurComponent>(in.nearBlurSwitch);
  c.SetEnabled<VolumetricFogComponent>(in.volumetricFog && On("MainView.VolumetricFog"));
  c.SetEnabled<VolumetricNebulaComponent>(in.volumetricNebula && On("MainView.VolumetricNebula"));

  // Not acquired here, only updated when present. A change in either direction restarts the
  // counter, and switching off also drops the held-buffer mark; the old state must be compared
  // before it is overwritten.
  if (AreaLightComponent* area = c.Find<AreaLightComponent>()) {
    area->value = 350.0f;
    if (area->enabled != in.areaLightSwitch) {
      area->counter = 0;
      if (!in.areaLightSwitch) area->bufferHeld = false;
    }
    area->enabled = in.areaLightSwitch;
  }
}

// Fixing copies the current pose into slot 0 for a perspective camera or slot 1 for any other; -1
// means no camera is fixed. The stored pose stays in its slot after the toggle back.
void ToggleFixedCamera(MainView& view) {
  if (view.fixedCamera >= 0) {
    view.fixedCamera = -1;
  } else {
    const i32 slot = view.currentCamera.perspective ? 0 : 1;
    view.fixedCameras[slot] = view.currentCamera;
    view.fixedCamera = slot;
  }
  view.cameraChanged = true;
}

// Puts the current camera back on the fixed pose; without a fixed camera nothing happens. Only
// position, direction and up are written.
void BackToFixedCamera(MainView& view) {
  if (view.fixedCamera < 0) return;
  const ViewCameraPose& fixed = view.fixedCameras[view.fixedCamera];
  const Vec3 target = fixed.Target();
  Vec3 d{target.x - fixed.position.x, target.y - fixed.position.y, target.z - fixed.position.z};
  const f32 len2 = d.x * d.x + d.y * d.y + d.z * d.z;
  // A target within a millionth of a unit of the position gives no usable direction; the zero
  // vector avoids dividing by zero.
  if (len2 <= 1e-12f) {
    d = Vec3{0.0f, 0.0f, 0.0f};
  } else {
    const f32 inv = 1.0f / std::sqrt(len2);
    d = Vec3{d.x * inv, d.y * inv, d.z * inv};
  }
  view.currentCamera.position = fixed.position;
  view.currentCamera.direction = d;
  view.currentCamera.up = fixed.up;
}

// A null view removes both handlers, so neither can run without a view. The lambdas capture
// nothing and read the global, so installing another view redirects the commands.
void InstallMainViewCommands(MainView* view) {
  g_commandView = view;
  CmdHandler toggle = [](const CmdArgs&) { ToggleFixedCamera(*g_commandView); };
  CmdHandler back = [](const CmdArgs&) { BackToFixedCamera(*g_commandView); };
  SetCommandOwnerHandler(StringView("MainView.ToggleFixedCamera"), view ? toggle : nullptr);
  SetCommandOwnerHandler(StringView("MainView.BackToFixedCamera"), view ? back : nullptr);
}
