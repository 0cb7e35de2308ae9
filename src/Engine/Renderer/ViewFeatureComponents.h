// The optional render features a view can run, as view components: what the application switches on
// and off every frame and the values it writes into them. Their passes and resources belong to the
// renderer; these records hold the switches and values the view hands it.
#pragma once
#include "Engine/Renderer/MainView.h"

#define DURN_VIEW_COMPONENT(text) \
  const char* Name() const override { return text; }

struct AugmentedRealityComponent : ViewComponent {
  DURN_VIEW_COMPONENT("AugmentedReality")
};
struct DepthOfFieldComponent : ViewComponent {
  DURN_VIEW_COMPONENT("DepthOfField")
};
struct ObjectOverlayComponent : ViewComponent {
  DURN_VIEW_COMPONENT("ObjectOverlay")
  u32 value = 0;
};
struct VxgiComponent : ViewComponent {
  DURN_VIEW_COMPONENT("Vxgi")
};
struct SslrComponent : ViewComponent {
  DURN_VIEW_COMPONENT("SSLR")
  i32 quality = 0;
  i32 mode = 0;
};
struct SmaaComponent : ViewComponent {
  DURN_VIEW_COMPONENT("Smaa")
  i32 level = 0;
};
struct MotionBlurComponent : ViewComponent {
  DURN_VIEW_COMPONENT("MotionBlur")
  i32 level = 0;
  f32 intensity = 0.5f;
  f32 values[4] = {0.05f, 1.0f, 45.0f, 0.0f};
};
struct LensFlareComponent : ViewComponent {
  DURN_VIEW_COMPONENT("LensFlare")
  f32 values[2] = {0.0f, 0.0f};
};
// Temporal anti-aliasing reads the per-pixel motion the velocity component renders.
struct MotionVelocityComponent : ViewComponent {
  DURN_VIEW_COMPONENT("MotionVelocity")
};
struct TaaComponent : ViewComponent {
  DURN_VIEW_COMPONENT("TAA")
  f32 values[5] = {2.0f, 0.1f, 1.25f, 0.1f, 0.03f};
};
struct VariableRateShadingComponent : ViewComponent {
  DURN_VIEW_COMPONENT("VariableRateShading")
};
struct CasComponent : ViewComponent {
  DURN_VIEW_COMPONENT("CAS")
  f32 sharpness = 1.0f;
};
struct NearBlurComponent : ViewComponent {
  DURN_VIEW_COMPONENT("NearBlur")
  f32 values[2] = {0.7f, 0.8f};
};
struct VolumetricFogComponent : ViewComponent {
  DURN_VIEW_COMPONENT("VolumetricFog")
};
struct VolumetricNebulaComponent : ViewComponent {
  DURN_VIEW_COMPONENT("VolumetricNebula")
};
struct DlssComponent : ViewComponent {
  DURN_VIEW_COMPONENT("DLSS")
  i32 mode = 0;
  bool frameGeneration = false;
};
// How particles are composited: 0 full resolution, 2 half resolution, 3 with variable-rate shading.
struct ParticleCompositingComponent : ViewComponent {
  DURN_VIEW_COMPONENT("ParticleCompositing")
  i32 mode = 0;
};
// Depth at several resolutions; the half-resolution particles need it.
struct MultiResolutionDepthComponent : ViewComponent {
  DURN_VIEW_COMPONENT("MultiResolutionDepth")
};
struct AreaLightComponent : ViewComponent {
  DURN_VIEW_COMPONENT("AreaLights")
  f32 value = 0.0f;
  bool enabled = false;
  u32 counter = 0;
  bool bufferHeld = false;
};

#undef DURN_VIEW_COMPONENT
