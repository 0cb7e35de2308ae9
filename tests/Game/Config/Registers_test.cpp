// The client's console-variable registers read back through the console (name looked up without
// regard to case, type, default text, flags, range), their change callbacks, and the start-up commands
// with their usage texts and the "not initialized" answer of a missing owner.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Game/Config/CameraInputVariables.h"
#include "Game/Config/GameModuleVariables.h"
#include "Game/Config/MainViewVariables.h"
#include "Game/Config/StartupCommands.h"
#include "Game/Config/VariableFlags.h"
#include "Game/CVarRegisterCheck.h"
#include "Game/GameTestSupport.h"

namespace Game_Config_Registers_test {
namespace {

using Expected = ExpectedCVar;

// Main view and rendering.
const Expected kMainView[] = {
    {"MainView.EnableShadows", CVAR_INT, "1", CVAR_SETA | CVAR_ARCHIVE, true, 0, 1},
    {"MainView.ContactShadows", CVAR_INT, "1", CVAR_SETA | CVAR_ARCHIVE, true, 0, 2},
    {"MainView.EnableShadowsFiltering", CVAR_INT, "1", CVAR_SETA | CVAR_ARCHIVE, true, 0, 1},
    {"MainView.LightsShadowsQuality", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE, true, 0, 3},
    {"MainView.ShadowMapResolution", CVAR_INT, "1024", CVAR_ARCHIVE, false, 0, 0},
    {"MainView.EnableSoftParticles", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.EnablePostEffects", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.EnableSceneBufferDebugDraw", CVAR_INT, "0", 0, true, 0, 1},
    {"MainView.DisableLods", CVAR_INT, "0", 0, true, 0, 1},
    {"MainView.MaxDistanceFactor", CVAR_INT, "100", CVAR_ARCHIVE, true, 20, 200},
    {"MainView.LodDistanceFactor", CVAR_INT, "0", CVAR_ARCHIVE, true, 0, 200},
    {"MainView.DisableLodTransition", CVAR_INT, "0", 0, true, 0, 1},
    {"MainView.DisableNearFade", CVAR_INT, "0", 0, true, 0, 1},
    {"MainView.DisableFarFade", CVAR_INT, "0", 0, true, 0, 1},
    {"MainView.DisableShadowsFade", CVAR_INT, "0", 0, true, 0, 1},
    {"MainView.DisableGracePeriodTimer", CVAR_INT, "0", 0, true, 0, 1},
    {"MainView.RenderScale", CVAR_FLOAT, "1", CVAR_SETA | CVAR_ARCHIVE, true, 0.33f, 2.0f},
    {"MainView.MipBias", CVAR_FLOAT, "0", 0, true, -15.0f, 15.0f},
    {"MainView.GrassMaxDistance", CVAR_FLOAT, "650", CVAR_ARCHIVE, true, 100.0f, FLT_MAX},
    {"MainView.GrassDisableDensityTest", CVAR_INT, "0", 0, true, 0, 1},
    {"g_grassDensity", CVAR_FLOAT, "1", CVAR_SETA | CVAR_ARCHIVE, true, 0.25f, 1.0f},
    {"r_anisoLevel", CVAR_INT, "8", CVAR_SETA | CVAR_ARCHIVE, false, 0, 0},
    {"MainView.TreesNearFade.Enable", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.TreesNearFade.UsePlayerPosAsTargetIfExist", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.TreesNearFade.Depth", CVAR_FLOAT, "12", 0, false, 0, 0},
    {"PostEffects.NewBloom.Intensity", CVAR_FLOAT, "1.5", 0, false, 0, 0},
    {"PostEffects.TonemapMode", CVAR_INT, "0", 0, true, 0, 5},
    {"MainView.Exposure.AdaptationSpeed", CVAR_FLOAT, "2", 0, false, 0, 0},
    {"MainView.Heathaze", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.Bloom", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.FXAA", CVAR_INT, "0", 0, true, 0, 3},
    {"MainView.SMAA", CVAR_INT, "0", 0, true, 0, 4},
    {"MainView.LightShaft", CVAR_INT, "1", CVAR_ARCHIVE, true, 0, 4},
    {"MainView.TAA", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE, true, 0, 1},
    {"MainView.CAS.Sharpness", CVAR_FLOAT, "0.75", CVAR_SETA | CVAR_ARCHIVE, true, 0.0f, 1.0f},
    {"MainView.FSR", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE, true, 0, 5},
    {"MainView.FSR.Sharpness", CVAR_FLOAT, "0.2", CVAR_SETA | CVAR_ARCHIVE, true, 0.0f, 2.0f},
    {"MainView.FSR3", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE, true, 0, 5},
    {"MainView.FSR3.Sharpness", CVAR_FLOAT, "0.2", CVAR_SETA | CVAR_ARCHIVE, true, 0.0f, 1.0f},
    {"MainView.DLSS.Mode", CVAR_INT, "1", CVAR_SETA | CVAR_ARCHIVE, true, 0, 5},
    {"MainView.DLSS.RegularSharpness", CVAR_FLOAT, "0", CVAR_SETA | CVAR_ARCHIVE, true, 0.0f, 1.0f},
    {"MainView.DLSSG.Enabled", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE, true, 0, 1},
    {"MainView.GI", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE, false, 0, 0},
    {"MainView.SSAO", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE, true, 0, 2},
    {"MainView.SSAO.Method", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE, true, 0, 2},
    {"MainView.XeGTAO", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE, true, 0, 3},
    {"MainView.MSAA.Fallback", CVAR_INT, "0", CVAR_SETA, true, 0, 3},
    {"MainView.SSLR", CVAR_INT, "3", CVAR_SETA | CVAR_ARCHIVE, true, 0, 3},
    {"MainView.SSLR.Mode", CVAR_INT, "1", CVAR_SETA | CVAR_ARCHIVE, true, 0, 1},
    {"MainView.MotionBlur", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE, true, 0, 3},
    {"MainView.MotionBlur.Intensity", CVAR_FLOAT, "0.5", CVAR_SETA | CVAR_ARCHIVE, true, 0.0f, 1.0f},
    {"MainView.PostProcessing.LensFlare", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE, true, 0, 1},
    {"MainView.PostProcessing.Vignetting", CVAR_INT, "1", CVAR_SETA | CVAR_ARCHIVE, true, 0, 1},
    {"MainView.HalfResolutionParticles", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.AllowParticlesVrs", CVAR_INT, "0", 0, true, 0, 1},
    {"MainView.EnableVrs", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.VolumetricFog", CVAR_INT, "0", CVAR_SETA, true, 0, 1},
    {"MainView.VolumetricNebula", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.SkyDirectionalLightFakeShadows", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.PbrDiffuse", CVAR_INT, "0", CVAR_SETA, true, 0, 1},
    {"MainView.FoliageHueVariation", CVAR_COLOR, "255 170 50 0", CVAR_SETA, false, 0, 0},
    {"MainView.Console.MotionBlur", CVAR_INT, "1", CVAR_SETA | CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"MainView.Console.LensFlare", CVAR_INT, "1", CVAR_SETA | CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"Client.PostEffectAntiAliasing", CVAR_STRING, "Disable", CVAR_ARCHIVE, false, 0, 0},
    {"MainView.ClearColor", CVAR_COLOR, "0 0 0 255", 0, false, 0, 0},
    {"MainView.Brightness", CVAR_FLOAT, "1", CVAR_SETA | CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.0f, 2.0f},
    {"MainView.Contrast", CVAR_FLOAT, "1", CVAR_SETA | CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.0f, 2.0f},
    {"MainView.Saturation", CVAR_FLOAT, "1", CVAR_SETA | CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.0f, 2.0f},
    {"MainView.DebugShading.TexelsDensity.TexelsPerMeter", CVAR_INT, "512", 0, true, 128, 2048},
    {"MainView.DebugShading.TexelsDensity.ChessBoardCellSize", CVAR_INT, "32", 0, true, 8, 1024},
    {"MainView.DebugShading.TexelsDensity.ChessBoard", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.DebugShading.TexelsDensity.HeatMap", CVAR_INT, "1", 0, true, 0, 1},
    {"MainView.DebugShading.TexelsDensity.Wireframe", CVAR_INT, "0", 0, true, 0, 1},
    {"MainView.DebugShading.TexelsDensity.BaseTextureGrid", CVAR_INT, "1", 0, true, 0, 1},
    {"Render.DynamicResolution.ForcedScale", CVAR_FLOAT, "0", 0, false, 0, 0},
    {"Render.DynamicResolution.FrameTimeBudget", CVAR_FLOAT, "-1", CVAR_ARCHIVE, false, 0, 0},
    {"Client.DynamicResolution", CVAR_INT, "0", CVAR_ARCHIVE, true, 0, 1},
    {"cl_maxActiveFps", CVAR_FLOAT, "0", CVAR_ARCHIVE, false, 0, 0},
    {"cl_maxInactiveFps", CVAR_FLOAT, "15", CVAR_ARCHIVE, false, 0, 0},
    {"NVIDIA.Reflex.Mode", CVAR_INT, "1", CVAR_SETA | CVAR_ARCHIVE, true, 0, 2},
    {"Client.LightsQuality", CVAR_INT, "1", CVAR_ARCHIVE, false, 0, 0},
    {"cl_explosionLightPattern", CVAR_STRING, "azzzttjjffcca", 0, false, 0, 0},
    {"Render.EnableMaterialPreValidation", CVAR_INT, "1", 0, true, 0, 1},
};

// Cameras and input, with the two overlay switches the input routing reads.
const Expected kCamerasAndInput[] = {
    {"cam_presets", CVAR_STRING, "", CVAR_SETA, false, 0, 0},
    {"cam_orbitFollowEntity", CVAR_INT, "-1", 0, false, 0, 0},
    {"cam_orbitFixEntityAngle", CVAR_INT, "0", 0, false, 0, 0},
    {"cam_orthoViewAngle", CVAR_COLOR, "127 255 127 0", 0, false, 0, 0},
    {"cam_orthoScaleFactor", CVAR_FLOAT, "1", 0, false, 0, 0},
    {"cam_speed", CVAR_FLOAT, "10", 0, false, 0, 0},
    {"cam_fpsFovInit", CVAR_FLOAT, "80", 0, true, 0.0f, 180.0f},
    {"cam_fpsGameTimer", CVAR_INT, "0", 0, false, 0, 0},
    {"mouse_inverseY", CVAR_INT, "0", CVAR_SETA, true, 0, 1},
    {"mouse_sensitivity", CVAR_FLOAT, "0.005", CVAR_SETA, true, 0.0f, 10.0f},
    {"cam_freeIgnoreGamepad", CVAR_INT, "0", 0, true, 0, 1},
    {"cam_ParentChildOnlyYawAttach", CVAR_INT, "0", 0, true, 0, 1},
    {"SmoothFreeCam.Gamepad.Sensitivity", CVAR_FLOAT, "100", 0, false, 0, 0},
    {"SmoothFreeCam.Mouse.Sensitivity", CVAR_FLOAT, "3", 0, false, 0, 0},
    {"joy_sensitive", CVAR_FLOAT, "1", CVAR_SETA, false, 0, 0},
    {"gamepad_smoothing", CVAR_FLOAT, "0", 0, false, 0, 0},
    {"joy_showState", CVAR_INT, "0", 0, true, 0, 1},
    {"Input.PollGamepadWhenWindowInactive", CVAR_INT, "0", 0, true, 0, 1},
    {"g_showCameras", CVAR_INT, "0", 0, false, 0, 0},
    {"g_showCrosshair", CVAR_INT, "0", 0, false, 0, 0},
    {"anim_dbgAttachEntity", CVAR_INT, "-1", CVAR_SETA, false, 0, 0},
    {"CameraAnimation.Show", CVAR_INT, "0", 0, true, 0, 1},
    {"cam_fixedUp", CVAR_INT, "0", 0, true, 0, 1},
    {"cam_resetCurrent", CVAR_INT, "0", 0, true, 0, 1},
    {"cam_mode", CVAR_INT, "0", 0, false, 0, 0},
    {"cam_nearPlane", CVAR_FLOAT, "0.3", 0, false, 0, 0},
    {"cam_farPlane", CVAR_FLOAT, "5000", 0, false, 0, 0},
    {"cam_carMaxFishEyeFactor", CVAR_FLOAT, "0", 0, true, 0.0f, 1.0f},
    {"cam_carFishEyeStartSpeed", CVAR_FLOAT, "120", 0, true, 0.0f, 240.0f},
    {"Ansel.MaxFlyDistance", CVAR_FLOAT, "150", 0, false, 0, 0},
    {"Ansel.MaxHeight", CVAR_FLOAT, "50", 0, false, 0, 0},
    {"DebugPicker.Enable", CVAR_INT, "1", 0, true, 0, 1},
    {"DebugPicker.PickOnlyCollision", CVAR_INT, "1", 0, true, 0, 1},
    {"DebugPicker.PickByCMass", CVAR_INT, "0", 0, true, 0, 1},
    {"DebugPicker.CMassYOffset", CVAR_FLOAT, "0", 0, false, 0, 0},
    {"DebugPicker.MaxPickDistance", CVAR_FLOAT, "100", 0, false, 0, 0},
    {"cam_carCollide", CVAR_INT, "1", 0, true, 0, 1},
    {"cam_carPovActivationTime", CVAR_FLOAT, "2", 0, true, 0.0f, 10.0f},
    {"cam_carPovInterpolationTime", CVAR_FLOAT, "2", 0, true, 0.0f, 20.0f},
    {"cam_carPovSmoothTime", CVAR_FLOAT, "0.15", 0, true, 0.0f, 10.0f},
    {"cam_carPovSmoothTimeBot", CVAR_FLOAT, "0.5", 0, true, 0.0f, 10.0f},
    {"cam_carPovMaxPitchBot", CVAR_FLOAT, "10", 0, true, 0.0f, 90.0f},
    {"cam_carPovMinPitchBot", CVAR_FLOAT, "-45", 0, true, -90.0f, 0.0f},
    {"cam_carInvertY", CVAR_INT, "0", CVAR_ARCHIVE, true, 0, 1},
    {"cam_carMouseSens", CVAR_FLOAT, "1", CVAR_ARCHIVE, true, 0.1f, 10.0f},
    {"cam_carJoyInvertY", CVAR_INT, "0", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"cam_carJoySensX", CVAR_FLOAT, "2", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.1f, 10.0f},
    {"cam_carJoySensY", CVAR_FLOAT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.1f, 10.0f},
    {"cam_carUserBackOffset", CVAR_FLOAT, "2.5", 0, true, -4.0f, 2.5f},
    {"cam_carUserBackOffsetLerp", CVAR_FLOAT, "0", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.0f, 1.0f},
    {"cam_artilleryAimSensX", CVAR_FLOAT, "0.5", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.0f, 10.0f},
    {"cam_artilleryAimSensY", CVAR_FLOAT, "0.2", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.0f, 10.0f},
    {"cam_followCarMoveDirection", CVAR_INT, "0", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"cam_resetFollowTimerOnCarDirChanged", CVAR_INT, "0", 0, true, 0, 1},
    {"cam_followCarDirectionMinSpeed", CVAR_FLOAT, "0", 0, true, 0.0f, 100.0f},
    {"cam_followCarMoveDirTresholdTime", CVAR_FLOAT, "0", 0, true, 0.0f, 10.0f},
    {"cam_carFloating", CVAR_INT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"cam_carSpectatePov", CVAR_INT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"cam_aimAssistPreset", CVAR_INT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, false, 0, 0},
    {"car_aimHeightOffset", CVAR_FLOAT, "0.42", 0, true, 0.01f, 0.99f},
    {"cam_mouseFiltering", CVAR_INT, "1", CVAR_ARCHIVE, true, 0, 1},
    {"cam_replayFovX", CVAR_INT, "0", 0, true, 0, 180},
    {"cam_focusInterpolationTime", CVAR_FLOAT, "0.5", 0, true, 0.0f, 5.0f},
    {"CarCamera.SetScrollStep", CVAR_FLOAT, "3.3", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.1f, 6.5f},
    {"CarCamera.EnableDynamicFov", CVAR_INT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"CarCamera.EnableAdditionalJoyAcceleartionX", CVAR_INT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"CarCamera.WalkerSideOffset", CVAR_FLOAT, "3", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.0f, 10.0f},
    {"CarCamera.WalkerSwitchViewMode", CVAR_INT, "0", 0, true, 0, 1},
    {"CarCamera.AlwaysUseSwitchViewMode", CVAR_INT, "0", 0, true, 0, 1},
    {"CarCamera.SectorsReverseVisionMode", CVAR_INT, "0", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"CarCamera.DrawFirstPersonViewDebug", CVAR_INT, "0", 0, true, 0, 1},
    {"CarCamera.DrawWalkerViewDebug", CVAR_INT, "0", 0, true, 0, 1},
    {"CarCamera.EnableShake", CVAR_INT, "0", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"CarCamera.EnableDynamicBackOffset", CVAR_INT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"CarCamera.CarCameraCorrectedRotation.InterpolationSpeed", CVAR_FLOAT, "2", 0, false, 0, 0},
    {"ui_draw", CVAR_INT, "1", 0, true, 0, 1},
    {"voicechat_draw", CVAR_INT, "0", 0, true, 0, 1},
};

// Game, level, replay, navigation and editor modules.
const Expected kGameModules[] = {
    {"cl_showLoadingScreen", CVAR_INT, "1", 0, true, 0, 1},
    {"cl_skipStartupLogos", CVAR_INT, "2", CVAR_SETA | CVAR_ARCHIVE, true, 0, 2},
    {"cl_keepLogs", CVAR_INT, "10", CVAR_READONLY, false, 0, 0},
    {"GameApp.ShowVideoOptionsPresetsDebugWindow", CVAR_INT, "0", 0, true, 0, 1},
    {"cl_physicsUpdate", CVAR_INT, "1", 0, true, 0, 1},
    {"Client.DisableWorkerThreads", CVAR_INT, "0", 0, true, 0, 1},
    {"Entity.Debug.DrawObstacle", CVAR_INT, "0", 0, true, 0, 1},
    {"dbg_logMemory", CVAR_INT, "0", 0, false, 0, 0},
    {"Engine.ReportMemoryUsage", CVAR_INT, "0", 0, true, 0, 1},
    {"Game.Debug.ReportLoadLevelParams", CVAR_INT, "0", CVAR_SETA, true, 0, 1},
    {"Game.ForceReloadDefs", CVAR_INT, "0", 0, true, 0, 1},
    {"Game.PreserveHangarAssets", CVAR_INT, "1", 0, true, 0, 1},
    {"Game.HoldAssetRefAfterLevelLoad", CVAR_INT, "1", 0, true, 0, 1},
    {"AI.NavMesh.AutoGenerate", CVAR_INT, "1", 0, true, 0, 1},
    {"AI.NavMesh.LoadFromLocalCache", CVAR_INT, "1", 0, true, 0, 1},
    {"NavMesh3d.UseBlockingGeneration", CVAR_INT, "1", 0, true, 0, 1},
    {"NavMesh3d.AutoGenerate", CVAR_INT, "1", 0, true, 0, 1},
    {"NavMesh3d.LoadFromLocalCache", CVAR_INT, "1", 0, true, 0, 1},
    {"NavMesh3d.ServerCacheDir", CVAR_STRING, "", kCVarServerSetting, false, 0, 0},
    {"sv_forceReplayRecord", CVAR_INT, "0", kCVarServerSetting, true, 0, 1},
    {"sv_logGameplayStatistic", CVAR_INT, "1", 0, true, 0, 1},
    {"replay_upload", CVAR_INT, "0", kCVarServerSetting, true, 0, 1},
    {"replay_ignoreVersionCheck", CVAR_INT, "0", 0, true, 0, 1},
    {"cl_screenshotsNearby", CVAR_INT, "0", CVAR_SETA, true, 0, 1},
    {"g_showScreenshotWindow", CVAR_INT, "0", 0, true, 0, 1},
    {"ModelManager.RemoveOnRelease", CVAR_INT, "0", 0, true, 0, 1},
    {"g_showAreaEffects", CVAR_INT, "1", 0, true, 0, 1},
    {"Game.Car.ScreenEffects.Debug", CVAR_INT, "0", 0, true, 0, 1},
    {"Game.CarEditor.TransparencyMode", CVAR_INT, "1", 0, true, 0, 2},
    {"editor_joySens", CVAR_FLOAT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.1f, 10.0f},
    {"editor_mouseInvertY", CVAR_INT, "0", CVAR_ARCHIVE, true, 0, 1},
    {"editor_mouseSens", CVAR_FLOAT, "1", CVAR_ARCHIVE, true, 0.1f, 10.0f},
    {"editor_camSpeed", CVAR_FLOAT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0.1f, 5.0f},
    {"editor_camOccupiedSpeedMinK", CVAR_FLOAT, "0.5", 0, false, 0, 0},
    {"editor_camOccupiedSpeedMaxK", CVAR_FLOAT, "0.7", 0, false, 0, 0},
    {"editor_camOccupiedSpeedCoeffEnabled", CVAR_INT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, false, 0, 0},
    {"editor_camDebug", CVAR_INT, "0", 0, true, 0, 1},
    {"editor_arDraw", CVAR_INT, "1", 0, true, 0, 2},
    {"editor_testRotation", CVAR_INT, "1", 0, true, 0, 1},
    {"editor_autoBuildLogVerbosity", CVAR_INT, "1", 0, true, 0, 3},
    {"editor_autoBuildForcedBlueprint", CVAR_INT, "-1", 0, false, 0, 0},
    {"editor_orbitCameraMinDist", CVAR_INT, "2", 0, false, 0, 0},
    {"editor_orbitCameraConstAimY", CVAR_INT, "0", 0, false, 0, 0},
    {"editor_orbitCameraLag", CVAR_FLOAT, "0.15", 0, true, 0.0f, 1.0f},
    {"editor_decorationCameraSpeed", CVAR_FLOAT, "3", 0, true, 1.0f, 20.0f},
    {"editor_decorationCameraSpeedUp", CVAR_FLOAT, "3", 0, true, 1.0f, 10.0f},
    {"editor_decorationWeldGround", CVAR_INT, "1", 0, true, 0, 1},
    {"editor_nonFocusAlpha", CVAR_FLOAT, "0.5", 0, true, 0.0f, 1.0f},
    {"editor_gamepadLayout", CVAR_INT, "0", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 4},
    {"editor_enableSuddenEffects", CVAR_INT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, true, 0, 1},
    {"AI.Editor.IgnoreCloseWarning", CVAR_INT, "0", 0, true, 0, 1},
};

// Feeds each row to CheckCVarRow with a second argument that is true for every row but
// Client.PostEffectAntiAliasing. That row is picked out by an exact, case-sensitive compare of its
// name, so the spelling here and in kMainView must stay the same, or the row would be checked like
// the others.
void CheckRegister(const Expected* rows, size_t count) {
  for (size_t i = 0; i < count; ++i)
    CheckCVarRow(rows[i], std::string(rows[i].name) != "Client.PostEffectAntiAliasing");
}

// Walks the three tables in turn and then asks the registry itself whether any default failed to
// read back. A new variable needs a row in one of the tables for its type, flags and range to be
// checked here, since the loop goes over the rows and not over the registry.
TEST(VariableRegisters, EveryVariableHasItsTypeDefaultFlagsAndRange) {
  // Each test of the registers and commands begins with this call, before it looks up a variable
  // or runs a line, so that one test can be run alone or in another order.
  EnsureGameConsole();
  // The row count is taken from the array itself, so an added row is checked without a change
  // here. The division works only while the table is a real array in scope; on a pointer it would
  // give a wrong count.
  CheckRegister(kMainView, sizeof(kMainView) / sizeof(kMainView[0]));
  CheckRegister(kCamerasAndInput, sizeof(kCamerasAndInput) / sizeof(kCamerasAndInput[0]));
  CheckRegister(kGameModules, sizeof(kGameModules) / sizeof(kGameModules[0]));
  // With no mismatches the body never runs and the test passes. ADD_FAILURE doesn't end the test,
  // so each variable whose default reads back differently is reported in one run, with its name
  // and the text it came back as.
  for (u32 i = 0; i < CVarRegistry::MismatchCount(); ++i)
    ADD_FAILURE() << "default of " << CVarRegistry::Mismatch(i).variable->Name() << " reads back as "
                  << CVarRegistry::Mismatch(i).canonicalText.c_str();
}

// A value outside the range is accepted and stored as the nearest limit. MainView.RenderScale goes
// from 0.33 to 2, so "5" is stored as "2" and "0.1" as "0.33". MainView.ShadowMapResolution has no
// range and keeps "100000", while MainView.GrassMaxDistance keeps it because its upper limit is
// FLT_MAX.
TEST(VariableRegisters, ValuesAreClampedIntoTheirRanges) {
  EnsureGameConsole();
  struct Case {
    const char* name;
    const char* text;
    // The expected value is text, compared character by character, so it has to be written as the
    // variable prints it: "2" and not "2.0" for a float that was clamped to 2.
    const char* stored;
  } cases[] = {
      {"MainView.RenderScale", "5", "2"},
      {"MainView.RenderScale", "0.1", "0.33"},
      {"MainView.MaxDistanceFactor", "10", "20"},
      {"MainView.GrassMaxDistance", "50", "100"},
      {"MainView.GrassMaxDistance", "100000", "100000"},
      {"MainView.ShadowMapResolution", "100000", "100000"},
      {"cam_carPovMinPitchBot", "10", "0"},
      {"cam_carPovMinPitchBot", "-100", "-90"},
      {"cam_carPovMaxPitchBot", "100", "90"},
      {"cam_carUserBackOffset", "-5", "-4"},
      {"car_aimHeightOffset", "1", "0.99"},
      {"car_aimHeightOffset", "0", "0.01"},
  };
  // Some variables appear in two cases, one for each limit or one inside and one outside the
  // range, so each pass starts again from the default.
  for (const Case& c : cases) {
    CVar* v = CVar::Find(StringView(c.name));
    // Must be an ASSERT: the next lines go through the pointer, and a misspelt name would
    // otherwise crash the run instead of naming the case.
    ASSERT_NE(v, nullptr) << c.name;
    // SetString has to return true although the text is out of range. Clamping isn't a refusal,
    // unlike the unknown names in the anti-aliasing test, which return false.
    ASSERT_TRUE(v->SetString(StringView(c.text))) << c.name;
    EXPECT_STREQ(v->GetString(), c.stored) << c.name << " = " << c.text;
    // The variables are shared by the whole test program, so a value left here would be seen by
    // later tests.
    v->ResetToDefault();
  }
  // The loop has stored "-4" in this variable and reset it by now. The default text is a separate
  // thing from the current value and still reads "2.5", which the clamp lets through because the
  // limit itself belongs to the range.
  EXPECT_STREQ(CVar::Find(StringView("cam_carUserBackOffset"))->DefaultText(), "2.5");  // its upper limit
}

// Choosing a mode by name sets two other variables, one to the level and the other to 0. The cases
// run in order without a reset between them, so each one starts from what the one before left:
// "SmaaMedium" gives FXAA 0 and SMAA 2, and "FxaaLow" then has to bring SMAA back to 0 as well as
// set FXAA to 1.
TEST(VariableRegisters, AntiAliasingByNameWritesFxaaAndSmaa) {
  EnsureGameConsole();
  struct Case {
    const char* choice;
    // What SetString returns. Choices are compared with their case, so "smaamedium" is refused
    // even though variable names are looked up without regard to case.
    bool accepted;
    // Levels expected after the call. For a refused choice they are those of the case before: 0
    // and 2 after "smaamedium", 0 and 0 after "Msaa".
    i32 fxaa, smaa;
    // The variable's text after the call, which for a refused choice is the last accepted one, so
    // the name and the two levels never disagree.
    const char* stays;
  } cases[] = {
      {"SmaaMedium", true, 0, 2, "SmaaMedium"}, {"smaamedium", false, 0, 2, "SmaaMedium"},
      {"FxaaLow", true, 1, 0, "FxaaLow"},       {"SmaaLow", true, 0, 1, "SmaaLow"},
      {"FxaaMedium", true, 2, 0, "FxaaMedium"}, {"Disable", true, 0, 0, "Disable"},
      {"Msaa", false, 0, 0, "Disable"},
  };
  // "Disable" is the last accepted choice, so the loop ends with the three variables at the
  // defaults given in kMainView and needs no reset.
  for (const Case& c : cases) {
    EXPECT_EQ(Client_PostEffectAntiAliasing.SetString(StringView(c.choice)), c.accepted) << c.choice;
    // Read from the variable the callback writes, not from the one just set, so this fails if the
    // choice is stored but not carried over.
    EXPECT_EQ(MainView_FXAA.Int(), c.fxaa) << c.choice;
    EXPECT_EQ(MainView_SMAA.Int(), c.smaa) << c.choice;
    EXPECT_STREQ(Client_PostEffectAntiAliasing.GetString(), c.stays) << c.choice;
  }
}

// The variable has no range, so nothing clamps the number on its way in. The choice of a known
// preset is made when CarCameraAimAssistPreset is called: 2 gives 2, while 7 stays readable as 7
// in the variable but selects preset 0.
TEST(VariableRegisters, AimAssistPresetKeepsTheTextButSelectsAKnownPreset) {
  EnsureGameConsole();
  ASSERT_TRUE(cam_aimAssistPreset.SetString(StringView("2")));
  EXPECT_EQ(CarCameraAimAssistPreset(), 2u);
  // Setting an unknown preset still succeeds; code that needs a usable index has to ask
  // CarCameraAimAssistPreset and not read the variable.
  ASSERT_TRUE(cam_aimAssistPreset.SetString(StringView("7")));
  EXPECT_EQ(cam_aimAssistPreset.Int(), 7);
  EXPECT_EQ(CarCameraAimAssistPreset(), 0u);
  // Puts back the default "1" listed in kCamerasAndInput, as preset 7 would otherwise stay in the
  // shared variable.
  cam_aimAssistPreset.SetString(StringView("1"));
}

// Installs a counting function in place of the camera's own reset, then switches the mode on and
// off. One call for the two writes shows that the callback doesn't run the reset on both changes.
TEST(VariableRegisters, ReverseVisionOffClearsTheCarCamerasReverseView) {
  EnsureGameConsole();
  // Static, so the lambda can reach it without a capture.
  static int resets;
  // A static keeps its value when the test is repeated in the same process, so it is set to zero
  // here and not only where it is declared.
  resets = 0;
  SetCarCameraReverseViewReset([] { ++resets; });
  // The default is 0, so the mode has to be switched on first for the next line to be a real
  // change to off.
  CarCamera_SectorsReverseVisionMode.SetInt(1);
  CarCamera_SectorsReverseVisionMode.SetInt(0);
  EXPECT_EQ(resets, 1);
  // Takes the counting function out again, so that later changes of the mode don't reach this
  // test's lambda.
  SetCarCameraReverseViewReset(nullptr);
}

// The switch's callback writes both factors: off makes them 1, which leaves a speed multiplied by
// them unchanged, and on brings back 0.5 and 0.7, the same numbers as their defaults in
// kGameModules. A factor set by hand is therefore lost at the next change of the switch.
TEST(VariableRegisters, OccupiedSpeedFactorsFollowTheirSwitch) {
  EnsureGameConsole();
  ASSERT_TRUE(editor_camOccupiedSpeedCoeffEnabled.SetInt(0));
  EXPECT_FLOAT_EQ(editor_camOccupiedSpeedMinK.Float(), 1.0f);
  EXPECT_FLOAT_EQ(editor_camOccupiedSpeedMaxK.Float(), 1.0f);
  // Switching on comes last, so the switch and both factors end at their defaults and need no
  // reset.
  ASSERT_TRUE(editor_camOccupiedSpeedCoeffEnabled.SetInt(1));
  EXPECT_FLOAT_EQ(editor_camOccupiedSpeedMinK.Float(), 0.5f);
  // Compared with a small tolerance, since 0.7 has no exact binary form.
  EXPECT_FLOAT_EQ(editor_camOccupiedSpeedMaxK.Float(), 0.7f);
}

// The callbacks of two editor variables go through a set of hooks and ask isActive before they
// pass a layout on. The test writes a layout with the editor inactive, then active, and then turns
// the sudden effects off and on.
TEST(VariableRegisters, GarageEditorCallbacksReachAnActiveEditorOnly) {
  EnsureGameConsole();
  // These are static so that the hooks below can be lambdas without captures.
  static bool active;
  static i32 layout;
  static int requests, stops;
  // The range of editor_gamepadLayout is 0 to 4, so -1 can't come from the variable and shows that
  // the layout hook was never called.
  active = false, layout = -1, requests = stops = 0;
  GarageEditorHooks hooks;
  hooks.isActive = [] { return active; };
  hooks.applyGamepadLayout = [](i32 l) { layout = l; };
  hooks.requestSuddenEffects = [] { ++requests; };
  hooks.stopSuddenEffects = [] { ++stops; };
  SetGarageEditorHooks(hooks);
  // The variable takes the 3 even though no editor is active; only the hook is left out.
  editor_gamepadLayout.SetInt(3);
  EXPECT_EQ(layout, -1);
  active = true;
  // A different number from the 3 already stored, so this write is a change of value and not a
  // repeat. Becoming active doesn't by itself pass on the stored 3.
  editor_gamepadLayout.SetInt(2);
  EXPECT_EQ(layout, 2);
  // The default is 1, so the first write turns the effects off and the second turns them on again.
  // That gives one stop and one request, and leaves the variable at its default.
  editor_enableSuddenEffects.SetInt(0);
  editor_enableSuddenEffects.SetInt(1);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(requests, 1);
  // The hooks are replaced before the layout is reset: the editor still counts as active here, and
  // the reset would otherwise go to this test's lambda.
  SetGarageEditorHooks(GarageEditorHooks());
  editor_gamepadLayout.ResetToDefault();
}

// cl_keepLogs carries CVAR_READONLY, and the refusal is tested by way of a typed "set" line. The
// old value 10 must survive, and the answer must name both the variable and the value it keeps.
TEST(VariableRegisters, KeepLogsIsReadOnlyForTheConsole) {
  EnsureGameConsole();
  // Made before the line is run, as it has to be in place to catch what the command logs.
  LogCapture log;
  CmdSystem::ExecuteLine("set cl_keepLogs 3");
  EXPECT_EQ(CVar::Find(StringView("cl_keepLogs"))->Int(), 10);
  // The text is fixed but its level is not: a warning, an error or a console line all pass.
  EXPECT_TRUE(log.Has(LOG_WARNING, "Can't change 'cl_keepLogs'. Keeping previous value '10'") ||
              log.Has(LOG_ERROR, "Can't change 'cl_keepLogs'. Keeping previous value '10'") ||
              log.Has(LOG_CONSOLE, "Can't change 'cl_keepLogs'. Keeping previous value '10'"));
}

// With no owner installed, a command answers with a warning that names the owner. The lines carry
// enough arguments to get past the usage checks of the next test: "CameraAnimation.Play intro 5"
// reaches the owner, while the bare "CameraAnimation.Play" would print its usage.
TEST(StartupCommands, MissingOwnersAnswerNotInitialized) {
  EnsureGameConsole();
  struct Case {
    // The whole line as typed, arguments included. A leading plus, as in
    // "+cam_freeObserverModeUp", is part of it.
    const char* line;
    const char* message;
  } cases[] = {
      {"carMovement_startRecord car1 rec", "GCarMovementRecorder: not initialized"},
      {"carMovement_showPrecachedRecords", "GCarMovementRecorder: not initialized"},
      {"CameraAnimation.Play intro 5", "CameraAnimation: not initialized"},
      {"cam_carCloser", "CarCamera: not initialized"},
      {"+cam_freeObserverModeUp", "CarCamera: not initialized"},
      {"replay_play last.qzreplay", "ReplayManager: not initialized"},
      {"DataCheck.Full", "DataCheck: not initialized"},
      {"AI.Editor.New", "AI.Editor: not initialized"},
      {"editor_stopTestDrive", "CarEditor: not initialized"},
      {"MainView.ToggleFixedCamera", "MainView: not initialized"},
  };
  for (const Case& c : cases) {
    // A new capture for each line. Several cases expect the same text, such as the two CarCamera
    // ones, and a shared capture would let an earlier answer pass for a later command.
    LogCapture log;
    CmdSystem::ExecuteLine(c.line);
    EXPECT_TRUE(log.Has(LOG_WARNING, c.message)) << c.line;
  }
}

// The arguments are checked before the owner is looked for. No owner is installed here either, so
// a command that looked for it first would log the "not initialized" warning instead of its usage.
// Too many arguments count as wrong too: "CameraAnimation.Play a 1 2 3" has four where the usage
// allows three.
TEST(StartupCommands, UsageTextsComeBeforeTheOwner) {
  EnsureGameConsole();
  struct Case {
    const char* line;
    // Usage texts go to the console level, but an empty record name is reported as an error, so
    // the level is given for each case.
    u32 level;
    const char* message;
  } cases[] = {
      {"CameraAnimation.Play", LOG_CONSOLE, "Usage: CameraAnimation.Play AnimationName [EntityId] [TimerScale]"},
      {"CameraAnimation.Play a 1 2 3", LOG_CONSOLE, "Usage: CameraAnimation.Play AnimationName"},
      {"CameraAnimation.Shake", LOG_CONSOLE, "Usage: CameraAnimation.Shake duration [float intensity = 1.0f]"},
      {"CarEditor.SetCarHero", LOG_CONSOLE, "Usage: /Client.SetCarHero <CarHeroDef>"},
      {"DataCheck.Run", LOG_CONSOLE, "usage: /DataCheck.Run <taskName> [params]"},
      {"DataCheck.MapCheck", LOG_CONSOLE, "usage: DataCheck.MapCheck <map_short_name>"},
      {"AI.Editor.DebugBehavior", LOG_CONSOLE, "usage: <entity name or id>"},
      {"carMovement_startPlay", LOG_ERROR, "GCarMovementRecorder: Empty record name"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    CmdSystem::ExecuteLine(c.line);
    EXPECT_TRUE(log.Has(c.level, c.message)) << c.line;
    // The command has to stop after its usage text. Without this check, one that printed the usage
    // and then went on to the missing owner would pass.
    EXPECT_FALSE(log.Has(LOG_WARNING, "not initialized")) << c.line;
  }
}

// Installs a handler for one command, runs the command, and takes the handler out again. The
// handler receives the parsed words of the line, so it can read its arguments by index.
TEST(StartupCommands, AnInstalledOwnerGetsTheWords) {
  EnsureGameConsole();
  // Static for the lambda's sake, and cleared below because it outlives a single run of the test.
  static std::string seen;
  seen.clear();
  // Word 0 is the command's own name, so for the line below ArgText(1) is "12.5".
  ASSERT_TRUE(SetCommandOwnerHandler(StringView("replay_seek"), [](const CmdArgs& args) { seen = args.ArgText(1); }));
  // Typed in capitals although the handler was installed under the lower-case name: command names
  // are matched without regard to case.
  CmdSystem::ExecuteLine("REPLAY_SEEK 12.5");
  EXPECT_EQ(seen, "12.5");
  // Installing null removes the handler, which would otherwise answer for replay_seek in later
  // tests.
  SetCommandOwnerHandler(StringView("replay_seek"), nullptr);
  // An unknown command returns false even for a null handler, so a caller can tell a misspelt name
  // from a removal.
  EXPECT_FALSE(SetCommandOwnerHandler(StringView("no_such_command"), nullptr));
  // The owner's name belongs to the command itself and can be read with no handler installed.
  EXPECT_STREQ(CommandOwnerName(StringView("car_resetCamera")), "CarCamera");
}

// The console asks the command's record for completions; each command forwards to its own owner's.
TEST(StartupCommands, AnInstalledCompleterAnswersForItsCommandOnly) {
  EnsureGameConsole();
  // Collects every offer of the test and is never cleared between the asks. It must read "flyby"
  // to the end; a second answer would make it "flybyflyby".
  static std::string offered;
  offered.clear();
  // Does the console's part by hand: finds the command's record and calls its completion function
  // with a request.
  const auto ask = [](const char* command) {
    const CmdRecord* r = CmdSystem::FindCommand(StringView(command));
    // These are EXPECTs because an ASSERT would leave only the lambda and not the test. Execution
    // goes on after a failure, which is why the pointer is tested again on the next line and
    // before the call.
    EXPECT_NE(r, nullptr) << command;
    EXPECT_NE(r ? r->completion : nullptr, nullptr) << command;
    CmdCompletionRequest request;
    // Returning true asks for more offers, so the completer is never cut short here.
    request.report = [](const char* text, void*) {
      offered += text;
      return true;
    };
    if (r && r->completion) r->completion(request);
  };
  // Only this one command gets a completer, although CameraAnimation.Shake has the same owner.
  ASSERT_TRUE(SetCommandOwnerCompleter(StringView("CameraAnimation.Play"),
                                       [](CmdCompletionRequest& request) { request.Report("flyby"); }));
  ask("CameraAnimation.Play");
  EXPECT_EQ(offered, "flyby");
  // The record's completion function must be set even here, as ask checks it; it simply has
  // nothing to forward to.
  ask("CameraAnimation.Shake");  // another owned command: its own (none) answers
  EXPECT_EQ(offered, "flyby");
  SetCommandOwnerCompleter(StringView("CameraAnimation.Play"), nullptr);
  // After the removal the record still has its completion function, but the call adds nothing.
  ask("CameraAnimation.Play");
  EXPECT_EQ(offered, "flyby");
  EXPECT_FALSE(SetCommandOwnerCompleter(StringView("no_such_command"), nullptr));
}

// The exception to the "not initialized" answers: without an editor this command logs nothing at
// all.
TEST(StartupCommands, TheEditorsPlaceCheckIsSilent) {
  EnsureGameConsole();
  LogCapture log;
  CmdSystem::ExecuteLine("editor_checkDecorationPlace");
  // Looks at the captured lines themselves, so a message of another level or with another text
  // would fail it too.
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace Game_Config_Registers_test
