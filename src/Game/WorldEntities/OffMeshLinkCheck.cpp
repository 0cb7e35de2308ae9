/*
 * Compares a link's points with their nearest places on the mesh. The full check first looks the
 * link up among the mesh's connections and tests both ends, leaving at the first fault. Both modes
 * then test the corners of the start, where a fault on one side does not hide a fault on the
 * other. Nothing is kept between calls, and without a report the same tests run silently.
 */
#include "Game/WorldEntities/OffMeshLinkCheck.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "Core/Containers/NameTable.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"

namespace {

struct PointText {
  char text[64];
};

// Returned by value, so several texts can be arguments of one `Report` call; each temporary lives
// until that call has ended.
PointText Text(const Vec4& p) {
  PointText out;
  std::snprintf(out.text, sizeof(out.text), "%.3f %.3f %.3f", static_cast<f64>(p.x), static_cast<f64>(p.y),
                static_cast<f64>(p.z));
  return out;
}

// Lines longer than the buffer are cut, as every level-check line is.
[[gnu::format(printf, 2, 3)]] void Report(DataCheckReport* report, const char* format, ...) {
  if (report == nullptr) return;
  char line[OffMeshLinkCheck::kLineBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  report->Write(OffMeshLinkCheck::kReportSeverity, line);
}

f32 HorizontalDistanceSq(const Vec4& a, const Vec4& b) {
  const f32 dx = a.x - b.x;
  const f32 dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// Height and horizontal distance have separate limits. An offset of 0.6 in x and 0.5 in z gives
// 0.36 + 0.25 = 0.61 and passes; 0.6 in both gives 0.72 and fails.
bool Near(const Vec4& given, const Vec4& onMesh, f32 maxHeight) {
  return std::fabs(given.y - onMesh.y) <= maxHeight &&
         HorizontalDistanceSq(given, onMesh) <= OffMeshLinkCheck::kMaxHorizontalSq;
}

// The search reaches 5 units along each axis, far more than the 0.8 allowed sideways, so a point
// that is found can still be refused by `Near`.
bool CornerOnMesh(NavMesh& mesh, const Vec4& corner) {
  const f32 e = OffMeshLinkCheck::kCornerSearchHalfExtent;
  Vec4 found;
  return mesh.FindNearestPoint(corner, Vec3(e, e, e), found) && Near(corner, found, OffMeshLinkCheck::kMaxCornerHeight);
}

}  // namespace

bool CheckOffMeshLink(NavMesh* mesh, StringView mapName, u32 nameId, const Vec4& start, const Vec4& end, f32 halfWidth,
                      bool fullCheck, DataCheckReport* report) {
  if (mesh == nullptr) return false;
  const int mapLength = static_cast<int>(mapName.size());
  const char* map = mapName.data();
  const char* name = NameTable::GetText(nameId);
  if (fullCheck) {
    Vec4 meshStart;
    Vec4 meshEnd;
    if (!mesh->FindOffMeshConnection(start, end, halfWidth, meshStart, meshEnd)) {
      Report(report, "DataCheck.OffMeshLinks: Couldn't find off-mesh link on map: %.*s - %s from `%s` to `%s`.",
             mapLength, map, name, Text(start).text, Text(end).text);
      return false;
    }
    if (!Near(start, meshStart, OffMeshLinkCheck::kMaxEndHeight)) {
      Report(report, "DataCheck.OffMeshLinks: Start point is too far from navmesh on map: %.*s - %s: `%s` -> `%s`.",
             mapLength, map, name, Text(start).text, Text(meshStart).text);
      return false;
    }
    if (!Near(end, meshEnd, OffMeshLinkCheck::kMaxEndHeight)) {
      Report(report, "DataCheck.OffMeshLinks: End point is too far from navmesh on map: %.*s - %s: `%s` -> `%s`.",
             mapLength, map, name, Text(end).text, Text(meshEnd).text);
      return false;
    }
  }
  // Links up to 1 unit of half width have no corner test, so without the full check they pass with
  // no query to the mesh. The negated comparison lets a NaN width out here too.
  if (!(halfWidth > 1.0f)) return true;
  f32 mx = end.x - start.x;
  f32 mz = end.z - start.z;
  const f32 lengthSq = mx * mx + mz * mz;
  // With the end straight above or below the start there is no direction to normalise; the zero
  // vector avoids a division by zero and puts both corners on the start.
  if (lengthSq > 1e-12f) {
    const f32 inverse = 1.0f / std::sqrt(lengthSq);
    mx *= inverse;
    mz *= inverse;
  } else {
    mx = 0.0f;
    mz = 0.0f;
  }
  // The direction turned a quarter in the horizontal plane. For a link along +z with half width 2,
  // (mx, mz) is (0, 1) and the side is (2, 0, 0), so the corners lie at x + 2 and x - 2, at the
  // start's height.
  const Vec4 side(mz * halfWidth, 0.0f, -mx * halfWidth, 0.0f);
  const Vec4 right(start.x + side.x, start.y, start.z + side.z, start.w);
  const Vec4 left(start.x - side.x, start.y, start.z - side.z, start.w);
  bool ok = true;
  if (!CornerOnMesh(*mesh, right)) {
    Report(report, "DataCheck.OffMeshLinks: Right corner is not on navmesh: %.*s - %s: `%s`.", mapLength, map, name,
           Text(right).text);
    ok = false;
  }
  if (!CornerOnMesh(*mesh, left)) {
    Report(report, "DataCheck.OffMeshLinks: Left corner is not on navmesh: %.*s - %s: `%s`.", mapLength, map, name,
           Text(left).text);
    ok = false;
  }
  return ok;
}
