/*
 * Decides which polygons a route or point query may enter and what each step costs. Passes tests
 * flags first and consults the optional caller's check only for polygons that survive. The two
 * Cost methods price steps differently: one scales length by area, the other rewards heading along
 * a direction. FillRouteAreaCosts hands the area factors and flags to the library's filter, but
 * neither the check nor the step discount.
 */
#include "Game/AI/Navigation/NavQueryFilters.h"

#include <cmath>

namespace {
// The horizontal unit step from a to b; zero for a step of squared length at most 1e-12.
void HorizontalStep(const f32* a, const f32* b, f32& x, f32& z) {
  x = b[0] - a[0];
  z = b[2] - a[2];
  const f32 len2 = x * x + z * z;
  if (len2 <= 1e-12f) {
    x = z = 0.0f;
    return;
  }
  const f32 inv = 1.0f / std::sqrt(len2);
  x *= inv;
  z *= inv;
}
}  // namespace

bool NavFilterBase::Passes(const dtMeshTile* tile, const dtPoly* poly) const {
  if (!(poly->flags & includeFlags) || (poly->flags & excludeFlags)) return false;
  if (!check) return true;
  // The plain mean of the vertices, not weighted by area.
  f32 c[3] = {0, 0, 0};
  const u32 n = poly->vertCount;
  for (u32 i = 0; i < n; ++i) {
    const f32* v = &tile->verts[poly->verts[i] * 3];
    c[0] += v[0];
    c[1] += v[1];
    c[2] += v[2];
  }
  if (n) {
    for (f32& x : c) x /= static_cast<f32>(n);
  }
  // A rejected centroid ends the test, so AcceptArea is not called for it.
  if (!check->AcceptPoint(c)) return false;
  return check->AcceptArea(poly->getArea());
}

f32 NavRouteFilter::AreaFactor(u8 area) {
  static constexpr f32 kFactors[5] = {1.0f, 2.0f, 5.0f, 1000.0f, 1.0f};
  f32 factor = 0.0f;
  for (u32 bit = 0; bit < 5; ++bit) {
    // The largest factor wins; they do not multiply. Area 6 has factors 2 and 5 and costs 5.
    if ((area & (1u << bit)) && kFactors[bit] > factor) factor = kFactors[bit];
  }
  return factor == 0.0f ? 1.0f : factor;
}

f32 NavRouteFilter::Cost(const f32* a, const f32* b, u8 area) const {
  f32 factor = AreaFactor(area);
  if (enabled) {
    const f32 dx = b[0] - centre.x, dz = b[2] - centre.z;
    const f32 d2 = dx * dx + dz * dz;
    // The strict comparison also keeps a zero radiusSq from reaching the division below.
    if (d2 < radiusSq) {
      f32 sx, sz;
      HorizontalStep(a, b, sx, sz);
      // Steps within about 45 degrees of a unit direction get cheaper towards the centre: with
      // radiusSq 100, a step ending 8 away is scaled by 0.6 * 0.64 = 0.384, and one ending 5 away
      // by the floor, 0.6 * 0.3 = 0.18.
      if (sx * direction.x + sz * direction.z > 0.7071f) factor *= 0.6f * std::fmax(d2 / radiusSq, 0.3f);
    }
  }
  const f32 ex = b[0] - a[0], ey = b[1] - a[1], ez = b[2] - a[2];
  return std::sqrt(ex * ex + ey * ey + ez * ez) * factor;
}

f32 NavAnyRouteFilter::Cost(const f32* a, const f32* b, u16 currentFlags, u16 nextFlags) const {
  // Only entering a masked polygon from an unmasked one is penalised; moving within or leaving is
  // not.
  if (!(currentFlags & mask) && (nextFlags & mask)) return 99999.9f;
  const f32 ex = b[0] - a[0], ey = b[1] - a[1], ez = b[2] - a[2];
  constexpr f32 kSame = 1.0f / 16384.0f;
  if (ex * ex + ey * ey + ez * ez < kSame * kSame) return 0.0f;
  f32 sx, sz;
  HorizontalStep(a, b, sx, sz);
  // With a unit direction this runs from -1 (straight along it) to 1 (against it), and flag 4 can
  // lower it to -2, so callers must cope with negative costs.
  f32 cost = -(sx * direction.x + sz * direction.z);
  if (nextFlags & 4) cost -= 1.0f;
  return cost;
}

void FillRouteAreaCosts(dtQueryFilter& filter, const NavFilterBase& from) {
  // Every query sets the table: it is worked out once.
  struct Table {
    f32 cost[DT_MAX_AREAS];
    Table() {
      for (u32 area = 0; area < DT_MAX_AREAS; ++area) cost[area] = NavRouteFilter::AreaFactor(static_cast<u8>(area));
    }
  };
  static const Table table;
  for (u32 area = 0; area < DT_MAX_AREAS; ++area) filter.setAreaCost(static_cast<int>(area), table.cost[area]);
  filter.setIncludeFlags(from.includeFlags);
  filter.setExcludeFlags(from.excludeFlags);
}
