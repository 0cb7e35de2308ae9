// The main view's render features as the graphics settings choose them: the view's creation at game
// start, the per-frame step that copies the console variables into the view's settings and switches
// its optional features (view components) on or off, and the fixed-camera commands.
//
// What the step needs besides the variables (the device, the scene renderer's abilities, the level and
// the local player) comes in `MainViewFrameInputs`, filled by the application each frame.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class MainView;
struct RenderDeviceCaps;

// The anti-aliasing choice of one frame, in the order the view takes it.
struct MainViewFrameAA {
  i32 mode = 0;  // always 0; copied into the view as it is
  bool taa = false;
  i32 fsrMode = 0;
  i32 secondUpscalerMode = 0;
  bool dlss = false;
  i32 dlssMode = 3;
  bool frameGeneration = false;
  i32 smaa = 0;
  i32 fxaa = 0;
};

struct MainViewFrameInputs {
  const RenderDeviceCaps* caps = nullptr;  // null: a device without optional abilities
  // The scene renderer's abilities.
  bool computeAmbientOcclusion = false;
  bool volumetricFog = false;
  bool volumetricNebula = false;
  bool nearBlurSwitch = false;
  bool areaLightSwitch = true;
  i32 particleResolution = 0;   // the renderer's particle-resolution value (a process constant)
  u32 shadowDebugMode = 0;      // 4 bits
  bool rendererDebugA = false;  // the renderer's two debug switches (debug word bits 7 and 9)
  bool rendererDebugB = false;
  bool rendererEditor = false;
  // The level and the game.
  bool isMainMenu = false;
  bool noLevelContent = false;
  u32 backBufferHeight = 1080;
  bool hasLocalPlayer = false;
  Vec3 localPlayerPosition{0.0f, 0.0f, 0.0f};
  bool garageEditor = false;
  u32 lightGroupMask = 0;
  // The gameplay rules' motion-blur intensity; negative when the rules have none.
  f32 gameplayMotionBlurIntensity = -1.0f;
};

// Forces the low-quality variables when `r_ultraLowQuality` is set, fits the multi-sample fallback and
// the shadow-map resolution to the device, and (re)makes the view "MainView" with its
// augmented-reality overlay.
void InitMainView(MainView& view, const RenderDeviceCaps& caps);

// The frame's anti-aliasing from the variables.
MainViewFrameAA ReadMainViewFrameAA();
// Copies the settings into the view and switches its components (`UpdateMainViewComponents`).
void ApplyMainViewSettings(MainView& view, const MainViewFrameInputs& inputs);
void UpdateMainViewComponents(MainView& view, const MainViewFrameAA& aa, const MainViewFrameInputs& inputs);

// `r_anisoLevel` as the view's filtering level 0..4.
u32 AnisotropyLevel(i32 anisoLevel);
// One sRGB byte as a linear value.
f32 SrgbByteToLinear(u32 byte);

// The fixed-camera commands, on the given view.
void ToggleFixedCamera(MainView& view);
void BackToFixedCamera(MainView& view);
// Routes `MainView.ToggleFixedCamera` and `MainView.BackToFixedCamera` to this view (null: not set up).
void InstallMainViewCommands(MainView* view);
