// The decisions of the ground mesh's query filters: which polygons a query may enter and what a step
// costs. The library's own filter is not virtual as packaged, so the route factors also go into its
// per-area cost table (`FillRouteAreaCosts`) for the library's searches, and the program's own searches
// call these directly. Stateless between calls; main thread.
#pragma once
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

// A caller's extra test on a polygon: its centroid first, then its area id.
class NavFilterCheck {
 public:
  virtual bool AcceptPoint(const f32* point) = 0;
  virtual bool AcceptArea(u8 area) = 0;

 protected:
  ~NavFilterCheck() = default;
};

struct NavFilterBase {
  u16 includeFlags = 0xFFFF;
  u16 excludeFlags = 0;
  NavFilterCheck* check = nullptr;
  // Include and exclude flags, then the check on the polygon's centroid and area.
  bool Passes(const dtMeshTile* tile, const dtPoly* poly) const;
};

struct NavRouteFilter : NavFilterBase {
  Vec4 centre;
  Vec4 direction;
  f32 radiusSq = 0.0f;
  bool enabled = false;
  // The largest factor of the area's bits 0-4 (1, 2, 5, 1000, 1); none of them: 1.
  static f32 AreaFactor(u8 area);
  f32 Cost(const f32* a, const f32* b, u8 area) const;
};

struct NavAnyRouteFilter : NavFilterBase {
  Vec4 direction;
  u32 mask = 0;
  f32 Cost(const f32* a, const f32* b, u16 currentFlags, u16 nextFlags) const;
};

struct NavPointFilter : NavFilterBase {};

// The route factors into a library filter's area costs, with its include and exclude flags.
void FillRouteAreaCosts(dtQueryFilter& filter, const NavFilterBase& from);
