// What the skid mark store asks of the scene and of the skid mark builder: the game clock, the scene
// decals that strips and fading marks hold (fade, draw distance, release, the nearest viewer), the
// builder's strip update, the wheels' current strips and debug drawing. The engine scene and the car
// code fill it; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

// A scene decal: the low 32 bits the slot in the scene's decal table, then a 24-bit generation and
// the issuing table's tag in the top 8 bits; kNoSceneDecal for none.
using SceneDecalHandle = u64;
inline constexpr SceneDecalHandle kNoSceneDecal = ~0ull;

class SkidMarks;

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
  virtual void DrawLine(const Vec3& from, const Vec3& to, u32 argb, f32 seconds) = 0;
  virtual void DrawText(const Vec3& at, const char* text, u32 argb, f32 seconds) = 0;

 protected:
  ~SkidMarkServices() = default;
};
