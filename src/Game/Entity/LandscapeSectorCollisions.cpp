/*
 * Validates the sector dimensions before any per-sector array is sized, so a refused table keeps
 * empty arrays and m_valid false.
 */
#include "Game/Entity/LandscapeSectorCollisions.h"

#include "Core/Base/Log.h"

bool LandscapeSectorCollisions::SectorCount(const LandscapeDimensions& d, u32& out) {
  out = 0;
  if (d.SectorsX < 0 || d.SectorsZ < 0) return false;
  // Both factors are widened first: 65536 × 65536 gives 4294967296 and is refused, where a 32-bit
  // unsigned product would wrap to 0 and pass.
  const u64 n = static_cast<u64>(d.SectorsX) * static_cast<u64>(d.SectorsZ);
  if (n > 0xFFFFFFFFull) return false;
  out = static_cast<u32>(n);
  return true;
}

LandscapeSectorCollisions::LandscapeSectorCollisions(const LandscapeDimensions& dimensions, u32 sectorsPresent)
    : m_dimensions(dimensions) {
  // Done before the check, so the layer arrays hold defined values even in a refused table.
  for (u32 i = 0; i < kLayerCount; ++i) {
    layerSurfaceIds[i] = -1;
    layerSurfaceValues[i] = 0;
  }
  u32 n = 0;
  if (!SectorCount(dimensions, n) || n > sectorsPresent) {
    CORE_LOG(LOG_ERROR, "LandscapeSectorCollisions: refused sector dimensions %d x %d", dimensions.SectorsX,
             dimensions.SectorsZ);
    return;
  }
  collisionObjects.Resize(n, nullptr);
  present.Resize(n, false);
  m_values.Resize(n, 0u);
  m_valid = true;
}
