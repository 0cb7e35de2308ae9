// What the impact decals ask of the scene: the decal presets, a decal entity's preset and scene
// decal, its fade and glow, the viewers, the bones of animated entities, texture preloading and the
// game clock. The engine scene and the game logic fill it; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class DecalEntity;
class EngineEntity;
struct Transform;

struct DecalPresetInfo {
  f32 glowIntensity = 0.0f;  // 0: the preset does not glow
  i32 sublayer = 0;
  u32 textures[3] = {};  // name ids, 0 for none
};

// Receives the textures a level will need before it is played.
class DecalTextureLoader {
 public:
  virtual void PreloadTexture(u32 textureNameId) = 0;

 protected:
  ~DecalTextureLoader() = default;
};

class DecalSceneServices {
 public:
  virtual bool FindPreset(i32 presetId, DecalPresetInfo& out) = 0;
  // Applies the decal's preset, creates its scene decal and puts it in layer `layer`; true when the
  // decal has a scene decal afterwards.
  virtual bool ApplyPreset(DecalEntity& decal, u32 layer) = 0;
  virtual void SetSceneDecalSortKey(DecalEntity& decal, u16 sortKey) = 0;
  // Fade factor: 1 visible, 0 gone.
  virtual void SetFade(DecalEntity& decal, f32 fade) = 0;
  // Written to the decal and its scene decal.
  virtual void SetGlow(DecalEntity& decal, f32 glow) = 0;
  // Squared distance to the nearest active viewer; +infinity without one.
  virtual f32 NearestViewerDistanceSq(const Vec3& position) = 0;
  // Places the decal relative to the bone `bone` of `hit` (0 when the entity has no such bone) and attaches
  // it there.
  virtual void AttachToBone(DecalEntity& decal, EngineEntity& hit, i32 bone) = 0;
  virtual f64 NowSeconds() = 0;
  virtual void DrawBox(const Transform& placement, const Vec3& size, u32 argb) = 0;

 protected:
  ~DecalSceneServices() = default;
};
