/*
 * Copies the cascade parameters once and assembles a view's shadow constants on request.
 */
#include "Engine/Renderer/ShadowMapFeature.h"

#include "Engine/Renderer/Scene.h"

ShadowMapFeature::ShadowMapFeature(const f32 cascadeParams[3]) {
  for (u32 i = 0; i < 3; ++i) m_cascade[i] = cascadeParams[i];
}

void ShadowMapFeature::RebuildFrameConstants(const SceneView& view) {
  ++m_rebuilds;
  // Filling a new local and assigning it whole keeps a view that lost its camera from carrying
  // over the earlier position.
  ShadowMapFrameConstants c;
  c.frame = view.GetScene()->FrameNumber();
  for (u32 i = 0; i < 3; ++i) c.cascade[i] = m_cascade[i];
  c.valid = view.HasCamera();
  if (c.valid) {
    const Vec3& p = view.CameraPosition();
    c.cameraPosition = Vec4(p.x, p.y, p.z, 1.0f);
    for (u32 i = 0; i < 6; ++i) c.planes[i] = view.Plane(i);
  }
  m_constants = c;
}
