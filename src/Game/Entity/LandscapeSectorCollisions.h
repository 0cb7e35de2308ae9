// The landscape's per-sector collision table: the landscape's dimensions, one collision object and one
// value per sector, the 16 layer surfaces and a presence bit per sector. The landscape loader makes
// one per loaded landscape from the dimensions its file gives and then fills it.
//
// The dimensions come from a file: a negative sector count, or one whose product does not fit 32 bits
// unsigned, or one above the sector records the file holds (`sectorsPresent`), is refused (logged with
// the dimensions) and leaves the table empty, so nothing is allocated for what the file only claims.
// Main thread.
#pragma once
#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Engine/Renderer/LandscapeDimensions.h"

class LandscapeSectorCollisions {
 public:
  static constexpr u32 kLayerCount = 16;
  // Refuses dimensions whose sector count is negative or overflows; `Valid` tells which.
  explicit LandscapeSectorCollisions(const LandscapeDimensions& dimensions, u32 sectorsPresent = 0xFFFFFFFFu);
  virtual ~LandscapeSectorCollisions() = default;

  // SectorsX × SectorsZ; false when a factor is negative or the product does not fit 32 bits.
  static bool SectorCount(const LandscapeDimensions& d, u32& out);

  bool Valid() const { return m_valid; }
  u32 SectorTotal() const { return m_values.Size(); }
  const LandscapeDimensions& Dimensions() const { return m_dimensions; }

  Vector<void*> collisionObjects;  // per sector; null where a sector has none
  i32 layerSurfaceIds[kLayerCount];
  u64 layerSurfaceValues[kLayerCount];
  HierBitSet present;  // per sector
  u32 flags = 0;
  Vector<u32>& Values() { return m_values; }

 private:
  LandscapeDimensions m_dimensions;
  Vector<u32> m_values;  // per sector
  bool m_valid = false;
};
