/*
 * Defines the console variables of the main view: shadows, distances, post-processing, upscaling,
 * colour and frame pacing. One of them, Client.PostEffectAntiAliasing, is a text choice that
 * drives two others. Its callback looks the text up in kAntiAliasingChoices and writes the result
 * to MainView.FXAA and MainView.SMAA, so that at most one of them is on afterwards. An unknown
 * text is refused before either is touched. The link runs one way: writing the two numbers
 * directly does not change the text. The other variables have no callback here.
 */
#include "Game/Config/MainViewVariables.h"

#include <cfloat>
#include <cstring>

#include "Game/Config/VariableFlags.h"

// Each row gives a name, a method and a quality. Method 1 sends the quality to MainView.FXAA,
// method 2 to MainView.SMAA, and 0 to neither. A new row needs a unique name, a method that
// OnAntiAliasingChanged handles and a quality within the bounds of its target, which are 3 for
// FXAA and 4 for SMAA. The size is fixed by kAntiAliasingChoiceCount, so that count must grow
// along with the rows.
const AntiAliasingChoice kAntiAliasingChoices[kAntiAliasingChoiceCount] = {
    {"Disable", 0, 0}, {"FxaaLow", 1, 1}, {"FxaaMedium", 1, 2}, {"SmaaLow", 2, 1}, {"SmaaMedium", 2, 2},
};

namespace {

// Clamped by the setter; an unchanged value is not announced, a refused one restored.
void WriteQuality(CVar& target, i32 quality) { target.SetInt(quality); }

// Declared ahead because the definition of Client.PostEffectAntiAliasing names it, while its body
// stands at the end, after the variables it writes.
bool OnAntiAliasingChanged(CVar* variable, void*);

}  // namespace

// ---- Shadows, level of detail, distances and vegetation; post-processing, anti-aliasing, upscaling
// and lighting; colour correction, debug shading, resolution, frame pacing and lights (in that order).
CVar MainView_EnableShadows("MainView.EnableShadows", "1", 0, 1, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_ContactShadows("MainView.ContactShadows", "1", 0, 2, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_EnableShadowsFiltering("MainView.EnableShadowsFiltering", "1", 0, 1, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_LightsShadowsQuality("MainView.LightsShadowsQuality", "0", 0, 3, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_ShadowMapResolution("MainView.ShadowMapResolution", CVAR_INT, "1024", CVAR_ARCHIVE);
CVar MainView_EnableSoftParticles("MainView.EnableSoftParticles", "1", 0, 1, 0);
CVar MainView_EnablePostEffects("MainView.EnablePostEffects", "1", 0, 1, 0);
CVar MainView_EnableSceneBufferDebugDraw("MainView.EnableSceneBufferDebugDraw", "0", 0, 1, 0);
CVar MainView_DisableLods("MainView.DisableLods", "0", 0, 1, 0);
// This factor and the next are whole numbers with an upper bound of 200, unlike g_grassDensity,
// which is a fraction from 0.25 to 1. Values cannot be carried over from one scale to the other.
CVar MainView_MaxDistanceFactor("MainView.MaxDistanceFactor", "100", 20, 200, CVAR_ARCHIVE);
CVar MainView_LodDistanceFactor("MainView.LodDistanceFactor", "0", 0, 200, CVAR_ARCHIVE);
CVar MainView_DisableLodTransition("MainView.DisableLodTransition", "0", 0, 1, 0);
CVar MainView_DisableNearFade("MainView.DisableNearFade", "0", 0, 1, 0);
CVar MainView_DisableFarFade("MainView.DisableFarFade", "0", 0, 1, 0);
CVar MainView_DisableShadowsFade("MainView.DisableShadowsFade", "0", 0, 1, 0);
CVar MainView_DisableGracePeriodTimer("MainView.DisableGracePeriodTimer", "0", 0, 1, 0);
CVar MainView_RenderScale("MainView.RenderScale", "1", 0.33f, 2.0f, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_MipBias("MainView.MipBias", "0", -15.0f, 15.0f, 0);
// FLT_MAX as upper bound leaves the distance practically open upwards; only the lower bound of 100
// has an effect.
CVar MainView_GrassMaxDistance("MainView.GrassMaxDistance", "650", 100.0f, FLT_MAX, CVAR_ARCHIVE);
CVar MainView_GrassDisableDensityTest("MainView.GrassDisableDensityTest", "0", 0, 1, 0);
CVar g_grassDensity("g_grassDensity", "1", 0.25f, 1.0f, CVAR_SETA | CVAR_ARCHIVE);
CVar r_anisoLevel("r_anisoLevel", CVAR_INT, "8", CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_TreesNearFade_Enable("MainView.TreesNearFade.Enable", "1", 0, 1, 0);
CVar MainView_TreesNearFade_UsePlayerPosAsTargetIfExist("MainView.TreesNearFade.UsePlayerPosAsTargetIfExist", "1", 0, 1,
                                                        0);
CVar MainView_TreesNearFade_Depth("MainView.TreesNearFade.Depth", CVAR_FLOAT, "12", 0);
CVar PostEffects_NewBloom_Intensity("PostEffects.NewBloom.Intensity", CVAR_FLOAT, "1.5", 0);
CVar PostEffects_TonemapMode("PostEffects.TonemapMode", "0", 0, 5, 0);
CVar MainView_Exposure_AdaptationSpeed("MainView.Exposure.AdaptationSpeed", CVAR_FLOAT, "2", 0);
CVar MainView_Heathaze("MainView.Heathaze", "1", 0, 1, 0);
CVar MainView_Bloom("MainView.Bloom", "1", 0, 1, 0);
// This and MainView.SMAA are normally set from Client.PostEffectAntiAliasing, and it is that text
// which carries CVAR_ARCHIVE, not these two. A number written here directly lasts until the next
// accepted change of the text overwrites it.
CVar MainView_FXAA("MainView.FXAA", "0", 0, 3, 0);
CVar MainView_SMAA("MainView.SMAA", "0", 0, 4, 0);
CVar MainView_LightShaft("MainView.LightShaft", "1", 0, 4, CVAR_ARCHIVE);
// Independent of the text choice: OnAntiAliasingChanged does not touch it, so choosing "Disable"
// leaves this as it was.
CVar MainView_TAA("MainView.TAA", "0", 0, 1, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_CAS_Sharpness("MainView.CAS.Sharpness", "0.75", 0.0f, 1.0f, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_FSR("MainView.FSR", "0", 0, 5, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_FSR_Sharpness("MainView.FSR.Sharpness", "0.2", 0.0f, 2.0f, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_FSR3("MainView.FSR3", "0", 0, 5, CVAR_SETA | CVAR_ARCHIVE);
// The upper bound is 1 here but 2 for MainView.FSR.Sharpness, so a value such as 1.5 fits there
// and not here.
CVar MainView_FSR3_Sharpness("MainView.FSR3.Sharpness", "0.2", 0.0f, 1.0f, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_DLSS_Mode("MainView.DLSS.Mode", "1", 0, 5, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_DLSS_RegularSharpness("MainView.DLSS.RegularSharpness", "0", 0.0f, 1.0f, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_DLSSG_Enabled("MainView.DLSSG.Enabled", "0", 0, 1, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_GI("MainView.GI", CVAR_INT, "0", CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_SSAO("MainView.SSAO", "0", 0, 2, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_SSAO_Method("MainView.SSAO.Method", "0", 0, 2, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_XeGTAO("MainView.XeGTAO", "0", 0, 3, CVAR_SETA | CVAR_ARCHIVE);
// Has CVAR_SETA without CVAR_ARCHIVE, unlike the quality settings around it.
CVar MainView_MSAA_Fallback("MainView.MSAA.Fallback", "0", 0, 3, CVAR_SETA);
CVar MainView_SSLR("MainView.SSLR", "3", 0, 3, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_SSLR_Mode("MainView.SSLR.Mode", "1", 0, 1, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_MotionBlur("MainView.MotionBlur", "0", 0, 3, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_MotionBlur_Intensity("MainView.MotionBlur.Intensity", "0.5", 0.0f, 1.0f, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_PostProcessing_LensFlare("MainView.PostProcessing.LensFlare", "0", 0, 1, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_PostProcessing_Vignetting("MainView.PostProcessing.Vignetting", "1", 0, 1, CVAR_SETA | CVAR_ARCHIVE);
CVar MainView_HalfResolutionParticles("MainView.HalfResolutionParticles", "1", 0, 1, 0);
CVar MainView_AllowParticlesVrs("MainView.AllowParticlesVrs", "0", 0, 1, 0);
CVar MainView_EnableVrs("MainView.EnableVrs", "1", 0, 1, 0);
CVar MainView_VolumetricFog("MainView.VolumetricFog", "0", 0, 1, CVAR_SETA);
CVar MainView_VolumetricNebula("MainView.VolumetricNebula", "1", 0, 1, 0);
CVar MainView_SkyDirectionalLightFakeShadows("MainView.SkyDirectionalLightFakeShadows", "1", 0, 1, 0);
CVar MainView_PbrDiffuse("MainView.PbrDiffuse", "0", 0, 1, CVAR_SETA);
CVar MainView_FoliageHueVariation("MainView.FoliageHueVariation", CVAR_COLOR, "255 170 50 0", CVAR_SETA);
// A variable of its own beside MainView.MotionBlur: an on/off switch with default 1, where the
// other has levels 0 to 3 and default 0. Neither follows the other here.
CVar MainView_Console_MotionBlur("MainView.Console.MotionBlur", "1", 0, 1,
                                 CVAR_SETA | CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar MainView_Console_LensFlare("MainView.Console.LensFlare", "1", 0, 1, CVAR_SETA | CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
// Must stay below MainView.FXAA and MainView.SMAA. Globals in one source file are constructed from
// top to bottom, so both targets exist before this variable and its callback can come into use.
// The default has to be one of the names in kAntiAliasingChoices.
CVar Client_PostEffectAntiAliasing("Client.PostEffectAntiAliasing", CVAR_STRING, "Disable", CVAR_ARCHIVE,
                                   OnAntiAliasingChanged);
CVar MainView_ClearColor("MainView.ClearColor", CVAR_COLOR, "0 0 0 255", 0);
CVar MainView_Brightness("MainView.Brightness", "1", 0.0f, 2.0f, CVAR_SETA | CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar MainView_Contrast("MainView.Contrast", "1", 0.0f, 2.0f, CVAR_SETA | CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar MainView_Saturation("MainView.Saturation", "1", 0.0f, 2.0f, CVAR_SETA | CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
// The bounds of the texel settings exclude 0: this one stays at 128 or above, the cell size below
// at 8 or above.
CVar MainView_DebugShading_TexelsDensity_TexelsPerMeter("MainView.DebugShading.TexelsDensity.TexelsPerMeter", "512",
                                                        128, 2048, 0);
CVar MainView_DebugShading_TexelsDensity_ChessBoardCellSize("MainView.DebugShading.TexelsDensity.ChessBoardCellSize",
                                                            "32", 8, 1024, 0);
CVar MainView_DebugShading_TexelsDensity_ChessBoard("MainView.DebugShading.TexelsDensity.ChessBoard", "1", 0, 1, 0);
CVar MainView_DebugShading_TexelsDensity_HeatMap("MainView.DebugShading.TexelsDensity.HeatMap", "1", 0, 1, 0);
CVar MainView_DebugShading_TexelsDensity_Wireframe("MainView.DebugShading.TexelsDensity.Wireframe", "0", 0, 1, 0);
CVar MainView_DebugShading_TexelsDensity_BaseTextureGrid("MainView.DebugShading.TexelsDensity.BaseTextureGrid", "1", 0,
                                                         1, 0);
CVar Render_DynamicResolution_ForcedScale("Render.DynamicResolution.ForcedScale", CVAR_FLOAT, "0", 0);
CVar Render_DynamicResolution_FrameTimeBudget("Render.DynamicResolution.FrameTimeBudget", CVAR_FLOAT, "-1",
                                              CVAR_ARCHIVE);
CVar Client_DynamicResolution("Client.DynamicResolution", "0", 0, 1, CVAR_ARCHIVE);
CVar cl_maxActiveFps("cl_maxActiveFps", CVAR_FLOAT, "0", CVAR_ARCHIVE);
CVar cl_maxInactiveFps("cl_maxInactiveFps", CVAR_FLOAT, "15", CVAR_ARCHIVE);
CVar NVIDIA_Reflex_Mode("NVIDIA.Reflex.Mode", "1", 0, 2, CVAR_SETA | CVAR_ARCHIVE);
CVar Client_LightsQuality("Client.LightsQuality", CVAR_INT, "1", CVAR_ARCHIVE);
CVar cl_explosionLightPattern("cl_explosionLightPattern", CVAR_STRING, "azzzttjjffcca", 0);
CVar Render_EnableMaterialPreValidation("Render.EnableMaterialPreValidation", "1", 0, 1, 0);

namespace {

// Takes "SmaaMedium", for example, to method 2 and quality 2, which sets MainView.FXAA to 0 and
// MainView.SMAA to 2. "Disable" has method 0 and sets both to 0.
bool OnAntiAliasingChanged(CVar* variable, void*) {
  const char* text = variable->GetString();
  // The length is compared first, so a mere beginning such as "Fxaa" does not match "FxaaLow", and
  // memcmp never reads past the end of either text. Upper and lower case count: "fxaalow" is
  // unknown.
  const u32 length = static_cast<u32>(std::strlen(text));
  const AntiAliasingChoice* choice = nullptr;
  // The loop runs on after a match, which does no harm as long as the names differ; with a
  // repeated name the last row would win.
  for (const AntiAliasingChoice& c : kAntiAliasingChoices)
    if (std::strlen(c.name) == length && std::memcmp(c.name, text, length) == 0) choice = &c;
  if (!choice) return false;  // an unknown name: the previous choice stays
  // Both targets are written for each accepted choice, the unused one with 0. Writing only the
  // chosen one would leave the former method on after a change from "FxaaLow" to "SmaaLow".
  WriteQuality(MainView_FXAA, choice->method == 1 ? choice->quality : 0);
  WriteQuality(MainView_SMAA, choice->method == 2 ? choice->quality : 0);
  return true;
}

}  // namespace
