/*
 * Runs CheckOffMeshLink against a navigation mesh that Recast and Detour really build, so
 * distances and snapping come from the library instead of canned answers. The check looks up
 * connections and nearest points through PlaneNavMesh, writes its complaints to a Lines sink, and
 * returns a verdict; the tests compare both outputs. With the full flag set it looks for the link
 * itself and measures how far its ends lie from the mesh, and without it only the two corners of a
 * wide start are probed. The fixture supplies a new mesh for each test and the two names that
 * appear in the expected messages.
 */
#include "Game/WorldEntities/OffMeshLinkCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"
#include "Support/RecastTestMesh.h"

namespace Game_WorldEntities_OffMeshLinkCheck_test {
namespace {

// The corner cases are measured against this edge: a start at x = 18 with half width 3 puts one
// corner at 21, one unit outside, and the other at 15, well inside.
constexpr f32 kPlaneHalf = 20.0f;

// A ground mesh that Recast builds from a 40 × 40 plane at height 0 around the origin, with one
// off-mesh connection from (0, 0, −10) to (0, 0, 10) of radius 4, queried through Detour.
rcConfig PlaneSettings() {
  rcConfig cfg{};
  cfg.cs = 0.3f;
  cfg.ch = 0.2f;
  cfg.walkableSlopeAngle = 45.0f;
  // Recast counts height and climb in voxels of ch, so 10 means 2.0 units of headroom and 4 means
  // a step of 0.8.
  cfg.walkableHeight = 10;
  cfg.walkableClimb = 4;
  // A zero radius stops Recast from eroding the walkable area, so the mesh reaches close to the
  // edge of the plane. A larger value would move the border that the corner cases rely on.
  cfg.walkableRadius = 0;
  cfg.maxEdgeLen = 40;
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8;
  cfg.mergeRegionArea = 400;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = 1.8f;
  cfg.detailSampleMaxError = 0.2f;
  const float bmin[3] = {-kPlaneHalf, -1.0f, -kPlaneHalf};
  const float bmax[3] = {kPlaneHalf, 1.0f, kPlaneHalf};
  rcVcopy(cfg.bmin, bmin);
  rcVcopy(cfg.bmax, bmax);
  // The grid size is derived from the bounds and the cell size, so those must be set first: 40 /
  // 0.3 rounds to 133 cells along each side.
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  return cfg;
}

const float kPlaneVerts[] = {-kPlaneHalf, 0, -kPlaneHalf, kPlaneHalf,  0, -kPlaneHalf,
                             kPlaneHalf,  0, kPlaneHalf,  -kPlaneHalf, 0, kPlaneHalf};
// The winding matters: both triangles have normals pointing up, and Recast marks a triangle
// walkable by the upward part of its normal. Swapping two indices would leave that half of the
// plane out of the mesh.
const int kPlaneTris[] = {0, 2, 1, 0, 3, 2};

class PlaneNavMesh final : public NavMesh {
 public:
  bool Built() const { return m_built.Built(); }

  // The connection whose authored ends lie within 1 horizontally of the given ones, with the same
  // radius; its ends on the mesh are the ends Detour snapped when the tile was added.
  bool FindOffMeshConnection(const Vec4& start, const Vec4& end, f32 radius, Vec4& meshStart, Vec4& meshEnd) override {
    const dtMeshTile* tile = m_built.Mesh().getTile(0);
    for (int i = 0; i < tile->header->offMeshConCount; ++i) {
      const dtOffMeshConnection& con = tile->offMeshCons[i];
      // The authored position holds the start in its first three floats and the end in the next
      // three, so a link asked for in the opposite direction does not match.
      if (std::fabs(con.rad - radius) > 1e-4f || !Beside(con.pos, start) || !Beside(con.pos + 3, end)) continue;
      // The connection keeps its authored ends, while the vertices of its two-point polygon hold
      // the snapped ones. Reading the polygon is what gives callers heights on the mesh.
      const dtPoly& poly = tile->polys[con.poly];
      meshStart = At(&tile->verts[poly.verts[0] * 3]);
      meshEnd = At(&tile->verts[poly.verts[1] * 3]);
      return true;
    }
    return false;
  }

  bool FindNearestPoint(const Vec4& point, const Vec3& halfExtents, Vec4& found) override {
    // Recorded before the query, so that a probe which finds nothing is still counted.
    nearestAsked.push_back(point);
    const float centre[3] = {point.x, point.y, point.z};
    const float extents[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    dtQueryFilter filter;
    dtPolyRef ref = 0;
    float nearest[3] = {};
    // Detour reports success with a zero reference when no polygon lies in the search box, so the
    // status alone cannot tell a hit from a miss.
    if (dtStatusFailed(m_built.Query().findNearestPoly(centre, extents, &filter, &ref, nearest)) || ref == 0)
      return false;
    found = At(nearest);
    return true;
  }

  std::vector<Vec4> nearestAsked;

 private:
  static Vec4 At(const float* p) { return Vec4(p[0], p[1], p[2], 0.0f); }
  // Height is ignored here, so a link end 3.1 above the mesh still finds its connection and gets
  // as far as the distance test. An end 5 units aside gives 25 > 1 and finds none.
  static bool Beside(const float* p, const Vec4& v) {
    const f32 dx = p[0] - v.x;
    const f32 dz = p[2] - v.z;
    return dx * dx + dz * dz <= 1.0f;
  }

  RecastTestMesh m_built{kPlaneVerts, 4, kPlaneTris, 2, PlaneSettings(), {{{0, 0, -10}, {0, 0, 10}, 4.0f}}};
};

// Copies each line, so the text outlives the buffer it was written from. Severity and text share
// an index.
class Lines final : public DataCheckReport {
 public:
  void Write(i32 severity, const char* line) override {
    severities.push_back(severity);
    lines.emplace_back(line);
  }
  std::vector<i32> severities;
  std::vector<std::string> lines;
};

class OffMeshLinkCheckTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mesh.Built()); }
  bool Check(const Vec4& start, const Vec4& end, f32 halfWidth, bool full, DataCheckReport* sink) {
    return CheckOffMeshLink(&mesh, StringView("plane_map"), nameId, start, end, halfWidth, full, sink);
  }
  PlaneNavMesh mesh;
  const u32 nameId = NameTable::Intern(StringView("NavigationHelper_7"));
};

TEST_F(OffMeshLinkCheckTest, LinkEndsMayLieBesideAndAboveTheirPlaceOnTheMesh) {
  // Recast puts the walkable surface a voxel or so above the plane: heights count from there.
  Vec4 meshStart;
  Vec4 meshEnd;
  ASSERT_TRUE(mesh.FindOffMeshConnection(Vec4(0, 0, -10, 0), Vec4(0, 0, 10, 0), 4.0f, meshStart, meshEnd));
  // The snapped height is the zero level for the vertical limits. Offsets of 2.9 and 3.1 are added
  // to it, since measuring from the plane itself would shift them by the voxel rounding.
  const f32 y = meshStart.y;
  ASSERT_NEAR(meshEnd.y, y, 1e-3f);
  ASSERT_LT(std::fabs(y), 0.5f);
  struct Case {
    const char* why;
    Vec4 start;
    Vec4 end;
    bool ok;
    const char* fault;  // the start of the one line reported, or null
  };
  // The cases bracket two separate limits, between 2.9 and 3.1 vertically and between 0.79 and
  // 0.81 horizontally. The second case is about 3.0 away in a straight line and passes because
  // both of its parts are within their own limit.
  const Case cases[] = {
      {"on the mesh", Vec4(0, 0, -10, 0), Vec4(0, 0, 10, 0), true, nullptr},
      {"2.9 above and 0.79 beside", Vec4(0.79f, y + 2.9f, -10, 0), Vec4(0, 0, 10, 0), true, nullptr},
      {"3.1 above", Vec4(0, y + 3.1f, -10, 0), Vec4(0, 0, 10, 0), false,
       "DataCheck.OffMeshLinks: Start point is too far from navmesh on map: plane_map - NavigationHelper_7: "},
      {"0.81 beside", Vec4(0.81f, 0, -10, 0), Vec4(0, 0, 10, 0), false,
       "DataCheck.OffMeshLinks: Start point is too far"},
      {"the far end 3.1 below", Vec4(0, 0, -10, 0), Vec4(0, y - 3.1f, 10, 0), false,
       "DataCheck.OffMeshLinks: End point is too far from navmesh on map: plane_map - NavigationHelper_7: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Lines sink;
    EXPECT_EQ(Check(c.start, c.end, 4.0f, true, &sink), c.ok);
    if (c.fault == nullptr) {
      EXPECT_TRUE(sink.lines.empty());
    } else {
      ASSERT_EQ(sink.lines.size(), 1u);
      // Searching backwards from position 0 can only match at the beginning, so this is a prefix
      // test; the coordinates that follow are left open.
      EXPECT_EQ(sink.lines[0].rfind(c.fault, 0), 0u) << sink.lines[0];
      EXPECT_EQ(sink.severities[0], OffMeshLinkCheck::kReportSeverity);
    }
  }
}

TEST_F(OffMeshLinkCheckTest, FullCheckNamesALinkTheMeshDoesNotHave) {
  Lines sink;
  EXPECT_FALSE(Check(Vec4(5, 0, -10, 0), Vec4(5, 0, 10, 0), 4.0f, true, &sink));
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0],
            "DataCheck.OffMeshLinks: Couldn't find off-mesh link on map: plane_map - NavigationHelper_7 from "
            "`5.000 0.000 -10.000` to `5.000 0.000 10.000`.");
  // The corner check alone does not look for the connection.
  EXPECT_TRUE(Check(Vec4(5, 0, -10, 0), Vec4(5, 0, 10, 0), 4.0f, false, nullptr));
}

TEST_F(OffMeshLinkCheckTest, CornersOfTheStart) {
  struct Case {
    const char* why;
    Vec4 start;
    Vec4 end;
    f32 halfWidth;
    bool ok;
    std::vector<std::string> lines;
  };
  // Sides follow the horizontal heading: towards +z the right corner is at +x, and towards −z the
  // left one is. That is why x = 21 is reported as right in one case and left in the next.
  const Case cases[] = {
      {"both corners on the mesh", Vec4(0, 0, 0, 0), Vec4(0, 0, 10, 0), 3.0f, true, {}},
      {"right corner over the edge",
       Vec4(18, 0, 0, 0),
       Vec4(18, 0, 10, 0),
       3.0f,
       false,
       {"DataCheck.OffMeshLinks: Right corner is not on navmesh: plane_map - NavigationHelper_7: `21.000 0.000 "
        "0.000`."}},
      {"left corner over the edge, heading the other way",
       Vec4(18, 0, 0, 0),
       Vec4(18, 0, -10, 0),
       3.0f,
       false,
       {"DataCheck.OffMeshLinks: Left corner is not on navmesh: plane_map - NavigationHelper_7: `21.000 0.000 "
        "0.000`."}},
      {"both off: right first, left still tested",
       Vec4(0, 0, 24, 0),
       Vec4(0, 0, 34, 0),
       3.0f,
       false,
       {"DataCheck.OffMeshLinks: Right corner is not on navmesh: plane_map - NavigationHelper_7: `3.000 0.000 "
        "24.000`.",
        "DataCheck.OffMeshLinks: Left corner is not on navmesh: plane_map - NavigationHelper_7: `-3.000 0.000 "
        "24.000`."}},
      {"corner 5.5 above the mesh",
       Vec4(0, 5.5f, 0, 0),
       Vec4(0, 5.5f, 10, 0),
       3.0f,
       false,
       {"DataCheck.OffMeshLinks: Right corner is not on navmesh: plane_map - NavigationHelper_7: `3.000 5.500 "
        "0.000`.",
        "DataCheck.OffMeshLinks: Left corner is not on navmesh: plane_map - NavigationHelper_7: `-3.000 5.500 "
        "0.000`."}},
      {"half width 1: no corner test, even off the mesh", Vec4(0, 0, 30, 0), Vec4(0, 0, 40, 0), 1.0f, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Lines sink;
    mesh.nearestAsked.clear();
    EXPECT_EQ(Check(c.start, c.end, c.halfWidth, false, &sink), c.ok);
    EXPECT_EQ(sink.lines, c.lines);
    // Both corners are probed even after the first has failed. This is counted before the call
    // without a sink, which adds probes of its own.
    EXPECT_EQ(mesh.nearestAsked.size(), c.halfWidth > 1.0f ? 2u : 0u);
    EXPECT_EQ(Check(c.start, c.end, c.halfWidth, false, nullptr), c.ok) << "without a sink";
  }
}

// The end is straight above the start, so the horizontal heading has zero length. The exact
// comparisons would fail if that length were divided by and produced NaN, or if any sideways
// offset were added.
TEST_F(OffMeshLinkCheckTest, WithoutADirectionBothCornersAreTheStart) {
  const Vec4 start(2, 0, 2, 0);
  EXPECT_TRUE(Check(start, Vec4(2, 6, 2, 0), 3.0f, false, nullptr));
  ASSERT_EQ(mesh.nearestAsked.size(), 2u);
  for (const Vec4& asked : mesh.nearestAsked) {
    EXPECT_EQ(asked.x, start.x);
    EXPECT_EQ(asked.y, start.y);
    EXPECT_EQ(asked.z, start.z);
  }
}

TEST_F(OffMeshLinkCheckTest, WithoutAGroundMeshNothingPassesAndNothingIsReported) {
  Lines sink;
  EXPECT_FALSE(CheckOffMeshLink(nullptr, StringView("plane_map"), nameId, Vec4(0, 0, -10, 0), Vec4(0, 0, 10, 0), 4.0f,
                                true, &sink));
  // With a mesh, half width 1 skips the corner test and passes; without one, even this case fails.
  EXPECT_FALSE(CheckOffMeshLink(nullptr, StringView("plane_map"), nameId, Vec4(0, 0, -10, 0), Vec4(0, 0, 10, 0), 1.0f,
                                false, &sink));
  EXPECT_TRUE(sink.lines.empty());
  SetGroundNavMesh(&mesh);
  EXPECT_EQ(GroundNavMesh(), &mesh);
  // The global pointer must be cleared here because the mesh belongs to the fixture and is
  // destroyed with it.
  SetGroundNavMesh(nullptr);
}

TEST_F(OffMeshLinkCheckTest, OverlongLinesAreCut) {
  const std::string longName(2000, 'n');
  Lines sink;
  EXPECT_FALSE(CheckOffMeshLink(&mesh, StringView(longName.c_str()), nameId, Vec4(5, 0, -10, 0), Vec4(5, 0, 10, 0),
                                4.0f, true, &sink));
  ASSERT_EQ(sink.lines.size(), 1u);
  // One byte of the line buffer goes to the terminator, so the text that arrives is one shorter
  // than the buffer.
  EXPECT_EQ(sink.lines[0].size(), OffMeshLinkCheck::kLineBytes - 1);
}

}  // namespace
}  // namespace Game_WorldEntities_OffMeshLinkCheck_test
