// The main view's render features as the graphics variables switch them, its creation on a device and
// the fixed-camera commands.
#include "Game/View/MainViewSettings.h"

#include <gtest/gtest.h>

#include "Core/Console/CmdSystem.h"
#include "Core/Console/CVar.h"
#include "Engine/Renderer/MainView.h"
#include "Engine/Renderer/ViewFeatureComponents.h"
#include "Game/GameTestSupport.h"
#include "Rend/RenderDevice.h"

namespace Game_View_MainViewSettings_test {
namespace {

// Sets console variables by name, lets InitMainView or ApplyMainViewSettings turn them into
// components and settings of a view, and checks what the view then holds. The variables are
// global, so the fixture saves the ones listed here before each test and restores them afterwards.
// A test that changes another variable has to add its name here, or the value leaks into later
// tests. Several tests apply the settings repeatedly to one view, because switching has to work in
// both directions and must not pile up references.
constexpr const char* kTouched[] = {
    "MainView.TAA",
    "MainView.SMAA",
    "MainView.FXAA",
    "MainView.FSR",
    "MainView.FSR.Sharpness",
    "MainView.SSLR",
    "MainView.MotionBlur",
    "MainView.PostProcessing.LensFlare",
    "r_ultraLowQuality",
    "MainView.LodDistanceFactor",
    "MainView.MaxDistanceFactor",
    "r_anisoLevel",
    "MainView.ClearColor",
    "MainView.HalfResolutionParticles",
    "MainView.ShadowMapResolution",
    "MainView.MSAA.Fallback",
    "MainView.EnableSoftParticles",
    "Engine.EnableDynamicLighting",
    "Client.LightsQuality",
    "MainView.LightsShadowsQuality",
    "MainView.ContactShadows",
    "MainView.EnableShadowsFiltering",
    "MainView.DisableNearFade",
    "MainView.DisableFarFade",
    "MainView.DisableLodTransition",
    "MainView.DisableShadowsFade",
    "MainView.FSR3",
    "MainView.DLSS.Mode",
    "MainView.GI",
    "cam_mode",
    "MainView.Heathaze",
    "MainView.EnableShadows",
};

CVar& Var(const char* name) {
  CVar* v = CVar::Find(StringView(name));
  EXPECT_NE(v, nullptr) << name;
  return *v;
}

// Each test gets a fresh view and fresh inputs, but variables, their ranges and the installed
// commands are shared by the whole process, so TearDown has to put those back.
class MainViewSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGameConsole();
    for (const char* name : kTouched) m_backup.Save(&Var(name));
    // These two ranges are kept separately because InitMainView changes them to suit the device it
    // is given.
    m_shadowRange[0] = Var("MainView.ShadowMapResolution").Minimum().i;
    m_shadowRange[1] = Var("MainView.ShadowMapResolution").Maximum().i;
    m_msaaRange[0] = Var("MainView.MSAA.Fallback").Minimum().i;
    m_msaaRange[1] = Var("MainView.MSAA.Fallback").Maximum().i;
  }
  void TearDown() override {
    // Ranges go back before the values, so that a saved value is not measured against the narrower
    // range of a test's device.
    Var("MainView.ShadowMapResolution").SetIntRange(m_shadowRange[0], m_shadowRange[1]);
    Var("MainView.MSAA.Fallback").SetIntRange(m_msaaRange[0], m_msaaRange[1]);
    m_backup.Restore();
    // Detaches the commands from this fixture's view, which is about to be destroyed; a later
    // command would otherwise reach a dead object.
    InstallMainViewCommands(nullptr);
  }
  // A failed ASSERT_TRUE leaves only this helper: the calling test is marked as failed but goes
  // on.
  void Set(const char* name, const char* text) { ASSERT_TRUE(Var(name).SetString(StringView(text))) << name; }

  CVarBackup m_backup;
  i32 m_shadowRange[2] = {0, 0};
  i32 m_msaaRange[2] = {0, 0};
  MainView view;
  MainViewFrameInputs inputs;
};

TEST_F(MainViewSettingsTest, TemporalAntiAliasingReplacesSmaaAndBringsSharpeningAndReflections) {
  Set("MainView.SSLR", "2");
  Set("MainView.SMAA", "2");
  ApplyMainViewSettings(view, inputs);
  ASSERT_NE(view.components.Find<SmaaComponent>(), nullptr);
  EXPECT_EQ(view.components.Find<SmaaComponent>()->level, 2);
  EXPECT_FALSE(view.components.Has<TaaComponent>());
  EXPECT_FALSE(view.components.Has<CasComponent>());
  EXPECT_FALSE(view.components.Has<SslrComponent>());  // reflections need a temporal method

  Set("MainView.TAA", "1");
  ApplyMainViewSettings(view, inputs);
  // The SMAA variable is still 2, so the component is gone only because the temporal method takes
  // its place.
  EXPECT_FALSE(view.components.Has<SmaaComponent>());
  EXPECT_TRUE(view.components.Has<TaaComponent>());
  EXPECT_TRUE(view.components.Has<MotionVelocityComponent>());
  EXPECT_TRUE(view.components.Has<CasComponent>());
  ASSERT_TRUE(view.components.Has<SslrComponent>());
  EXPECT_EQ(view.components.Find<SslrComponent>()->quality, 2);
  EXPECT_EQ(view.components.RefCount<TaaComponent>(), 1u);  // switching every frame counts once

  Set("MainView.TAA", "0");
  ApplyMainViewSettings(view, inputs);
  EXPECT_FALSE(view.components.Has<TaaComponent>());
  EXPECT_FALSE(view.components.Has<MotionVelocityComponent>());
  // The SSLR variable is still 2 as well; reflections leave together with the temporal method they
  // depend on.
  EXPECT_FALSE(view.components.Has<SslrComponent>());
}

TEST_F(MainViewSettingsTest, FsrTurnsTemporalOnAndSharpeningOff) {
  Set("MainView.FSR", "2");
  Set("MainView.FSR.Sharpness", "0.5");
  Set("MainView.SMAA", "3");
  Set("MainView.FXAA", "2");
  // Conflicts are settled while reading, before the view is touched: TAA comes out on although
  // this test never sets its variable, and the 3 and 2 just given to SMAA and FXAA come out as 0.
  const MainViewFrameAA aa = ReadMainViewFrameAA();
  EXPECT_TRUE(aa.taa);
  EXPECT_EQ(aa.fsrMode, 2);
  EXPECT_EQ(aa.smaa, 0);
  EXPECT_EQ(aa.fxaa, 0);
  ApplyMainViewSettings(view, inputs);
  EXPECT_TRUE(view.components.Has<TaaComponent>());
  // TAA alone brings this sharpening component, but with FSR it stays away and the view carries
  // the FSR sharpness in its settings.
  EXPECT_FALSE(view.components.Has<CasComponent>());
  EXPECT_FALSE(view.components.Has<SmaaComponent>());
  EXPECT_EQ(view.settings.fsrMode, 2);
  EXPECT_FLOAT_EQ(view.settings.fsrSharpness, 0.5f);
  EXPECT_EQ(view.settings.fxaa, 0);
}

TEST_F(MainViewSettingsTest, UltraLowQualityForcesItsVariablesAndKeepsBlurAndFlareOff) {
  Set("r_ultraLowQuality", "1");
  Set("MainView.TAA", "1");
  // This and the TAA value are the opposite of what gets forced, so the checks below see a real
  // change.
  Set("MainView.DisableFarFade", "0");
  RenderDeviceCaps caps;
  caps.minShadowMapSize = 512;
  // The forcing is done here by overwriting the variables themselves. Motion blur and lens flare
  // work differently: they are held back at each apply, which is why setting them afterwards has
  // no effect while the quality switch is on.
  InitMainView(view, caps);
  EXPECT_EQ(Var("MainView.TAA").Int(), 0);
  EXPECT_EQ(Var("MainView.DisableFarFade").Int(), 1);
  EXPECT_EQ(Var("MainView.ShadowMapResolution").Int(), 512);
  EXPECT_EQ(Var("Engine.EnableDynamicLighting").Int(), 0);
  EXPECT_EQ(Var("MainView.GI").Int(), 0);
  EXPECT_STREQ(view.name, "MainView");
  EXPECT_EQ(view.viewType, 4u);
  EXPECT_TRUE(view.components.Has<AugmentedRealityComponent>());

  Set("MainView.MotionBlur", "2");
  Set("MainView.PostProcessing.LensFlare", "1");
  ApplyMainViewSettings(view, inputs);
  EXPECT_FALSE(view.components.Has<MotionBlurComponent>());
  EXPECT_FALSE(view.components.Has<LensFlareComponent>());
  EXPECT_FALSE(view.settings.lensFlare);
  // Clearing the switch is enough for the blur level 2 and the flare to appear at the next apply,
  // since their variables kept the values set above.
  Set("r_ultraLowQuality", "0");
  inputs.gameplayMotionBlurIntensity = 0.8f;
  ApplyMainViewSettings(view, inputs);
  ASSERT_TRUE(view.components.Has<MotionBlurComponent>());
  EXPECT_EQ(view.components.Find<MotionBlurComponent>()->level, 2);
  EXPECT_FLOAT_EQ(view.components.Find<MotionBlurComponent>()->intensity, 0.8f);
  ASSERT_TRUE(view.components.Has<LensFlareComponent>());
  EXPECT_FLOAT_EQ(view.components.Find<LensFlareComponent>()->values[1], 13.0f);
}

TEST_F(MainViewSettingsTest, DeviceLimitsTheShadowMapAndMultiSampleFallback) {
  struct Row {
    u32 maxTexture;
    // A bit mask. In these rows the limit equals the number of bits set: 0 gives 0, 1 gives 1, 3
    // gives 2 and 7 gives 3.
    u32 msaaBits;
    // The rows fit a quarter of the largest texture, held between 512 and 2048: 4096 gives 1024,
    // 16384 would give 4096 and is cut to 2048, and 1024 would give 256 and is raised to 512.
    i32 shadowUpper;
    i32 msaaUpper;
  };
  for (const Row& r : {Row{4096, 0, 1024, 0}, Row{16384, 7, 2048, 3}, Row{8192, 3, 2048, 2}, Row{1024, 1, 512, 1}}) {
    // Each device starts from the variables' own ranges (a raised bound never raises the value).
    Var("MainView.ShadowMapResolution").SetIntRange(m_shadowRange[0], m_shadowRange[1]);
    Var("MainView.MSAA.Fallback").SetIntRange(m_msaaRange[0], m_msaaRange[1]);
    // Both variables start at the highest value the rows expect, so a lower device limit has to
    // pull them down visibly.
    Set("MainView.ShadowMapResolution", "2048");
    Set("MainView.MSAA.Fallback", "3");
    RenderDeviceCaps caps;
    caps.maxTextureSize = r.maxTexture;
    caps.msaaSupportBits = r.msaaBits;
    InitMainView(view, caps);
    EXPECT_EQ(Var("MainView.ShadowMapResolution").Maximum().i, r.shadowUpper) << r.maxTexture;
    EXPECT_EQ(Var("MainView.ShadowMapResolution").Minimum().i, 512);
    // Lowering the upper bound also lowers the current value. In the 1024 row both bounds meet at
    // 512, which leaves no other value.
    EXPECT_EQ(Var("MainView.ShadowMapResolution").Int(), r.shadowUpper) << r.maxTexture;
    EXPECT_EQ(Var("MainView.MSAA.Fallback").Int(), r.msaaUpper) << r.msaaBits;
    EXPECT_EQ(view.settings.shadowMapResolution, static_cast<u32>(r.shadowUpper));
  }
}

TEST_F(MainViewSettingsTest, ValuesCopiedIntoTheView) {
  Set("MainView.LodDistanceFactor", "5");
  Set("MainView.MaxDistanceFactor", "150");
  Set("MainView.ClearColor", "255 128 0 255");
  Set("cam_mode", "0");
  inputs.backBufferHeight = 1440;
  inputs.hasLocalPlayer = true;
  inputs.localPlayerPosition = Vec3{1.0f, 2.0f, 3.0f};
  inputs.lightGroupMask = 0x5u;
  ApplyMainViewSettings(view, inputs);
  // The setting is the reciprocal of the variable: 1 / 5 = 0.2.
  EXPECT_FLOAT_EQ(view.settings.lodDistanceFactor, 0.2f);
  // The variable is a percentage: 150 / 100 = 1.5.
  EXPECT_FLOAT_EQ(view.settings.drawDistanceFactor, 1.5f);
  EXPECT_FLOAT_EQ(view.settings.clearColor[0], 1.0f);
  // Colours are converted from sRGB to linear: 128 / 255 is about 0.502, which the curve turns
  // into about 0.216. The ends 0 and 255 stay at 0 and 1.
  EXPECT_NEAR(view.settings.clearColor[1], 0.2158605f, 1e-6f);
  EXPECT_FLOAT_EQ(view.settings.clearColor[2], 0.0f);
  EXPECT_EQ(view.settings.blurRadius, 3u);  // ceil(2 * 1440 / 1080)
  EXPECT_FALSE(view.settings.freeAnchor);
  // Without a free anchor the view is anchored at the local player's position from the inputs.
  EXPECT_FLOAT_EQ(view.settings.anchor.y, 2.0f);
  EXPECT_EQ(view.settings.lightGroupMask, 0x5u);
  EXPECT_EQ(view.settings.debugWord & ((1u << 5) | (1u << 8)), (1u << 5) | (1u << 8));

  Set("MainView.LodDistanceFactor", "0");
  Set("cam_mode", "10");
  ApplyMainViewSettings(view, inputs);
  // Zero has no reciprocal, so a factor of 1.5 is used in its place.
  EXPECT_FLOAT_EQ(view.settings.lodDistanceFactor, 1.5f);
  EXPECT_TRUE(view.settings.freeAnchor);

  // The main-menu level drops the feature mask, shadows and ambient occlusion.
  Set("MainView.Heathaze", "1");
  Set("MainView.EnableShadows", "1");
  // Applied outside the main menu first, so that the cleared values after it come from isMainMenu
  // and not from the variables.
  ApplyMainViewSettings(view, inputs);
  EXPECT_EQ(view.settings.featureMask, 3u);
  inputs.isMainMenu = true;
  ApplyMainViewSettings(view, inputs);
  EXPECT_EQ(view.settings.featureMask, 0u);
  EXPECT_FALSE(view.settings.shadows);
}

// In these rows the level is the base 2 logarithm rounded down, held between 0 and 4: 3 gives 1, 7
// gives 2, 15 gives 3, and 64 still gives 4.
TEST(MainViewSettings, AnisotropyLevelsAndSrgb) {
  struct Row {
    i32 in;
    u32 out;
  };
  for (const Row& r : {Row{-1, 0}, Row{1, 0}, Row{2, 1}, Row{3, 1}, Row{4, 2}, Row{7, 2}, Row{8, 3}, Row{15, 3},
                       Row{16, 4}, Row{64, 4}})
    EXPECT_EQ(AnisotropyLevel(r.in), r.out) << r.in;
  EXPECT_FLOAT_EQ(SrgbByteToLinear(0), 0.0f);
  // 10 is the last byte on the straight part of the curve: 10 / 255 is about 0.039, while 11 / 255
  // is about 0.043 and already above the knee.
  EXPECT_FLOAT_EQ(SrgbByteToLinear(10), 10.0f / 255.0f / 12.92f);  // below the 0.04045 knee
  EXPECT_FLOAT_EQ(SrgbByteToLinear(255), 1.0f);
}

TEST_F(MainViewSettingsTest, HalfResolutionParticlesHoldTheMultiResolutionDepth) {
  Set("MainView.HalfResolutionParticles", "1");
  ApplyMainViewSettings(view, inputs);
  ASSERT_TRUE(view.components.Has<ParticleCompositingComponent>());
  EXPECT_EQ(view.components.Find<ParticleCompositingComponent>()->mode, 2);
  EXPECT_TRUE(view.components.Has<MultiResolutionDepthComponent>());
  // Applying again with nothing changed must not take a second reference, or switching off below
  // would leave the depth component behind.
  ApplyMainViewSettings(view, inputs);
  EXPECT_EQ(view.components.RefCount<MultiResolutionDepthComponent>(), 1u);
  Set("MainView.HalfResolutionParticles", "0");
  ApplyMainViewSettings(view, inputs);
  // The compositing component stays and only its mode drops to 0, while the depth component held
  // for it is released.
  EXPECT_EQ(view.components.Find<ParticleCompositingComponent>()->mode, 0);
  EXPECT_FALSE(view.components.Has<MultiResolutionDepthComponent>());
  // Created every frame when absent.
  EXPECT_TRUE(view.components.Has<DepthOfFieldComponent>());
  EXPECT_TRUE(view.components.Has<ObjectOverlayComponent>());
}

TEST_F(MainViewSettingsTest, FixedCameraCommands) {
  InstallMainViewCommands(&view);
  view.currentCamera.position = Vec3{1.0f, 0.0f, 0.0f};
  view.currentCamera.direction = Vec3{0.0f, 0.0f, 2.0f};
  CmdSystem::ExecuteLine("MainView.ToggleFixedCamera");
  // Here 0 means that a fixed camera is held and -1 that there is none, so the field must not be
  // tested as a truth value.
  EXPECT_EQ(view.fixedCamera, 0);
  EXPECT_TRUE(view.cameraChanged);
  // Moves the camera away, so that going back has something to undo.
  view.currentCamera.position = Vec3{9.0f, 9.0f, 9.0f};
  CmdSystem::ExecuteLine("MainView.BackToFixedCamera");
  EXPECT_FLOAT_EQ(view.currentCamera.position.x, 1.0f);
  EXPECT_FLOAT_EQ(view.currentCamera.direction.z, 1.0f);  // normalised
  // Cleared by hand, so that the second toggle has to raise it again itself.
  view.cameraChanged = false;
  CmdSystem::ExecuteLine("MainView.ToggleFixedCamera");
  EXPECT_EQ(view.fixedCamera, -1);
  EXPECT_TRUE(view.cameraChanged);
  view.currentCamera.position = Vec3{5.0f, 0.0f, 0.0f};
  CmdSystem::ExecuteLine("MainView.BackToFixedCamera");  // no fixed camera: nothing
  EXPECT_FLOAT_EQ(view.currentCamera.position.x, 5.0f);

  // A fixed camera without a direction gives the zero vector.
  view.currentCamera.direction = Vec3{0.0f, 0.0f, 0.0f};
  ToggleFixedCamera(view);
  BackToFixedCamera(view);
  // Dividing by the zero length would give NaN, and NaN would fail this comparison.
  EXPECT_FLOAT_EQ(view.currentCamera.direction.z, 0.0f);
}

}  // namespace
}  // namespace Game_View_MainViewSettings_test
