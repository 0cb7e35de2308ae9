// What the skid mark store asks of the scene and of the skid mark builder: the game clock, the scene
// decals that strips and fading marks hold (fade, draw distance, release, the nearest viewer), the
// builder's strip update, the wheels' current strips and debug drawing. The engine scene and the car
// code fill it; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

// A scene decal: the low 32 bits the slot in the scene's decal table, then a 24-bit generation and
// the issuing table's tag in the top 8 bits; kNoSceneDecal for none.
using SceneDecalHandle = u64;
inline constexpr SceneDecalHandle kNoSceneDecal = ~0ull;

class SkidMarks;

// What a decal preset gives a strip: its world size and its texture's two dimensions.
struct SkidDecalPreset {
  f32 size = 0.0f;
  f32 width = 0.0f;
  f32 height = 0.0f;
};

// The shape of one strip decal: its box, how its texture lies along it, the corner values that clip
// its ends against the neighbouring segments (the cosine of the half turn, signed by the turn, 1 for
// none) and the opacity at its start and end.
struct SkidDecalShape {
  Vec3 centre;
  Vec3 halfExtents;
  Quat orientation = Quat::Identity();
  f32 tiling = 1.0f;
  f32 vOffset = 0.0f;
  f32 cornerStart = 1.0f;
  f32 cornerEnd = 1.0f;
  f32 opacityStart = 1.0f;
  f32 opacityEnd = 1.0f;
};

class SkidMarkServices {
 public:
  virtual f64 NowSeconds() = 0;
  // Squared distance from the decal to the nearest active viewer of `scene`; +infinity without one.
  virtual f32 NearestViewerDistanceSq(const void* scene, SceneDecalHandle decal) = 0;
  // Fade factor: 1 visible, 0 gone.
  virtual void SetFade(const void* scene, SceneDecalHandle decal, f32 fade) = 0;
  virtual void SetDrawDistance(const void* scene, SceneDecalHandle decal, f32 distanceSq) = 0;
  virtual void Release(const void* scene, SceneDecalHandle decal) = 0;
  // The builder lays `length` more of strip `index`; what it gives back is the caller's.
  virtual i32 UpdateStrip(SkidMarks& store, u16 index, f32 length) = 0;
  // Every car wheel forgets its current strip.
  virtual void ResetWheelStrips() = 0;
  // The preset's size and texture dimensions; false when the table has no such preset.
  virtual bool DecalPreset(i32 preset, SkidDecalPreset* out) = 0;
  // A decal item in `scene`'s container, at full opacity with decal flags 5; kNoSceneDecal when none
  // could be made.
  virtual SceneDecalHandle CreateDecal(const void* scene, i32 preset, u32 layerMask, u16 drawOrder,
                                       const SkidDecalShape& shape, f32 maxViewDistanceSq) = 0;
  virtual void SetDecalShape(const void* scene, SceneDecalHandle decal, const SkidDecalShape& shape) = 0;
  // The strip's own value on the decal's parameter `slot`.
  virtual void SetDecalParameter(const void* scene, SceneDecalHandle decal, u32 slot, u32 value) = 0;
  virtual void DrawLine(const Vec3& from, const Vec3& to, u32 argb, f32 seconds) = 0;
  virtual void DrawText(const Vec3& at, const char* text, u32 argb, f32 seconds) = 0;

 protected:
  ~SkidMarkServices() = default;
};
