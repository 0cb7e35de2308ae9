// The engine module's console variables and commands, and the values their callbacks keep for the
// renderers. The variables are static objects registered before the entry point; the landscape and
// its editor read the two request counters that the commands raise.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"
#include "Engine/Renderer/RendererVariables.h"  // the particle variables live with the effect container

class CVar;

extern CVar Engine_NearFadeTransparency;     // float 0.2, 0..1
extern CVar Engine_GracePeriodTimersTimout;  // float 2
extern CVar Engine_Trees_SortInstancesByDistance;
extern CVar anim_dbgBottomOffset;
extern CVar Engine_ShadowVisibilitySizeThreshold;
extern CVar Render_SSAO_UseGBufferNormals;
extern CVar Render_Scene_Shadows_SlowCascadesClear;
extern CVar Engine_Filter_SizeScale;
extern CVar Engine_Filter_FastBlurThreshold;
extern CVar Engine_Streaming_KeepMips;
extern CVar Engine_StreamingAtlasedAssetManager_DebugClears;
extern CVar Engine_LodTransitionTime;  // float 0.4, 0.1..1000
extern CVar Engine_LandscapeEditor_GPUCaptureOnUpdate;
extern CVar Engine_LandscapeEditor_GPUCaptureOnNextUpdate;

namespace EngineVariables {
// Copies of Engine.NearFadeTransparency kept by its change callback (both start from the default).
f32 NearFadeTransparency();
u16 NearFadeTransparencyHalf();
// The emission rate factor of Particles.RateFactorPreset: 0.5, 0.75 or 1.0.
f32 ParticleRateFactor();
// Raised by "Engine.Landscape.Rebuild" and (atomically) by "Editor.UpdateLandscape".
u32 LandscapeRebuildRequests();
u32 LandscapeEditorUpdateRequests();
}  // namespace EngineVariables
