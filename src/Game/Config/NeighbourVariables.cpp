// Console variables of modules that are not in the tree yet (the texture manager, the decal and
// overlay owners) but that the graphics presets bind by name at start-up. Each moves to its owner's
// variable register when that module lands; the names, defaults, ranges and flags are the owners'.
#include "Core/Console/CVar.h"
#include "Engine/Renderer/StaticTextureAssets.h"

namespace {
// A changed choice reaches the renderer's textures at once (the variable's range is theirs).
bool OnTextureQualityChanged(CVar* v, void*) {
  if (StaticTextureAssetManager* textures = StaticTextureAssetManager::Get()) textures->SetQuality(v->Int());
  return true;
}
}  // namespace

CVar r_textureQuality("r_textureQuality", "0", 0, 2, CVAR_SETA | CVAR_ARCHIVE, &OnTextureQualityChanged);
CVar car_decalsOnlyLocalPlayer("car_decalsOnlyLocalPlayer", "0", 0, 1, CVAR_ARCHIVE);
CVar Game_ImpactDecals("Game.ImpactDecals", "1", 0, 1, CVAR_ARCHIVE);
// The performance overlay's detail level (no upper bound).
CVar cl_performanceStats("cl_performanceStats", CVAR_INT, "0", 0);
// Read by the main view's settings step every frame; owned by the scene renderer, the post chain and
// the statistics overlay.
CVar Engine_EnableDynamicLighting("Engine.EnableDynamicLighting", "1", 0, 1, 0);
CVar PostEffects_LensDistortion("PostEffects.LensDistortion", "0", 0, 1, 0);
CVar PostEffects_LensDistortion_Factor("PostEffects.LensDistortion.Factor", CVAR_FLOAT, "0.006", 0);
CVar g_showGrid("g_showGrid", CVAR_INT, "0", 0);
// Read by the world systems' level reset: set, every player's car assets are released, not only those
// of empty slots.
CVar AssetWatcher_ResetCarAssets("AssetWatcher.ResetCarAssets", "0", 0, 1, 0);
