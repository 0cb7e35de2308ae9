// A view's shadow-map feature: the per-frame constants its shadow passes read, rebuilt from the
// view's camera when the view begins a frame, and the cascade parameters it copied from its scene
// when it was made.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class SceneView;

struct ShadowMapFrameConstants {
  Vec4 cameraPosition{0.0f, 0.0f, 0.0f, 1.0f};
  // The camera frustum's planes (inner side: Dot(normal, p) + d >= 0).
  Vec4 planes[6];
  f32 cascade[3] = {0.0f, 0.0f, 0.0f};
  u64 frame = 0;
  bool valid = false;  // false while the view has no camera
};

class ShadowMapFeature {
 public:
  explicit ShadowMapFeature(const f32 cascadeParams[3]);
  virtual ~ShadowMapFeature() = default;

  virtual void RebuildFrameConstants(const SceneView& view);
  const ShadowMapFrameConstants& Constants() const { return m_constants; }
  const f32* CascadeParams() const { return m_cascade; }
  u32 Rebuilds() const { return m_rebuilds; }

 private:
  f32 m_cascade[3];
  ShadowMapFrameConstants m_constants;
  u32 m_rebuilds = 0;
};
