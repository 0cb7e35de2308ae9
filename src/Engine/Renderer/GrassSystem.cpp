#include "Engine/Renderer/GrassSystem.h"

#include <cmath>

#include "Engine/Renderer/Scene.h"

void GrassWind::Set(f32 dirX, f32 dirZ, f32 amount) {
  strength = amount < 0.0f ? 0.0f : (amount > 1.0f ? 1.0f : amount);
  if (!(strength == strength)) strength = 0.0f;
  const f32 len = std::sqrt(dirX * dirX + dirZ * dirZ);
  if (len > 0.0f && std::isfinite(len)) {
    x = dirX / len;
    z = dirZ / len;
  } else {
    x = 0.0f;
    z = 0.0f;
  }
}

void GrassSystem::LoadGrassData(u32 gridX, u32 gridZ, f32 cellSize) {
  m_gridX = gridX;
  m_gridZ = gridZ;
  m_cellSize = cellSize;
}

void GrassViewData::Refresh(const SceneView& view, const GrassSystem* system) {
  ++refreshes;
  frame = view.GetScene()->FrameNumber();
  hasGrass = system != nullptr && system->HasData();
  viewer = view.HasCamera() ? view.CameraPosition() : Vec3(0.0f, 0.0f, 0.0f);
  wind = system ? system->Wind() : GrassWind{};
  visibleInstances = 0;
}
