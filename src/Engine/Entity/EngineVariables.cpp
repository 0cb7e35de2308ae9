/*
 * Defines the engine module's console variables and commands as static objects, with the accessors
 * that read their results. Changing the near-fade variable runs a callback that refreshes two
 * cached copies, so readers need neither a variable lookup nor a conversion. The two commands only
 * raise counters that nothing here resets, so a reader can spot a new request by comparing with
 * the count it saw last.
 */
#include "Engine/Entity/EngineVariables.h"

#include <cfloat>

#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Utils/Misc/PackedFloat.h"
#include "Engine/Renderer/ParticleEffectContainer.h"

namespace {
// Both initial values repeat the variable's default below and must change with it, since they are
// what readers get until the callback first runs.
f32 s_nearFade = 0.2f;
u16 s_nearFadeHalf = FloatToHalf(0.2f);
u32 s_landscapeRebuilds = 0;
std::atomic<u32> s_landscapeEditorUpdates{0};

bool OnNearFadeChanged(CVar* v, void*) {
  s_nearFade = v->Float();
  // Converted from the value just stored, so the float and its half-precision copy stay in
  // agreement.
  s_nearFadeHalf = FloatToHalf(s_nearFade);
  return true;
}
}  // namespace

// Defined after the cached copies: statics of one file are initialised in order, so the
// initialiser of s_nearFadeHalf cannot overwrite a value set through this variable.
CVar Engine_NearFadeTransparency("Engine.NearFadeTransparency", "0.2", 0.0f, 1.0f, 0, &OnNearFadeChanged);
CVar Engine_GracePeriodTimersTimout("Engine.GracePeriodTimersTimout", CVAR_FLOAT, "2");
CVar Engine_Trees_SortInstancesByDistance("Engine.Trees.SortInstancesByDistance", "1", 0, 1);
CVar anim_dbgBottomOffset("anim_dbgBottomOffset", CVAR_FLOAT, "50");
CVar Engine_ShadowVisibilitySizeThreshold("Engine.ShadowVisibilitySizeThreshold", CVAR_FLOAT, "0.005");
CVar Render_SSAO_UseGBufferNormals("Render.SSAO.UseGBufferNormals", "1", 0, 1);
CVar Render_Scene_Shadows_SlowCascadesClear("Render.Scene.Shadows.SlowCascadesClear", "0", 0, 1);
CVar Engine_Filter_SizeScale("Engine.Filter.SizeScale", "1", 0.1f, 10.0f);
CVar Engine_Filter_FastBlurThreshold("Engine.Filter.FastBlurThreshold", CVAR_FLOAT, "100");
CVar Engine_Streaming_KeepMips("Engine.Streaming.KeepMips", "1", 0, 1);
CVar Engine_StreamingAtlasedAssetManager_DebugClears("Engine.StreamingAtlasedAssetManager.DebugClears", "0", 0, 1);
CVar Engine_LodTransitionTime("Engine.LodTransitionTime", "0.4", 0.1f, 1000.0f);
CVar Engine_LandscapeEditor_GPUCaptureOnUpdate("Engine.LandscapeEditor.GPUCaptureOnUpdate", "0", 0, 1);
CVar Engine_LandscapeEditor_GPUCaptureOnNextUpdate("Engine.LandscapeEditor.GPUCaptureOnNextUpdate", "0", 0, 1);

static ConsoleCommand s_landscapeRebuild("Engine.Landscape.Rebuild", [](const CmdArgs&) { ++s_landscapeRebuilds; });
static ConsoleCommand s_updateLandscape("Editor.UpdateLandscape",
                                        [](const CmdArgs&) { s_landscapeEditorUpdates.fetch_add(1); });

f32 EngineVariables::NearFadeTransparency() { return s_nearFade; }
u16 EngineVariables::NearFadeTransparencyHalf() { return s_nearFadeHalf; }
// Forwarded to the effect container; no copy is kept here.
f32 EngineVariables::ParticleRateFactor() { return ParticleEffectContainer::RateFactor(); }
u32 EngineVariables::LandscapeRebuildRequests() { return s_landscapeRebuilds; }
u32 EngineVariables::LandscapeEditorUpdateRequests() { return s_landscapeEditorUpdates.load(); }
