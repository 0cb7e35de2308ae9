/*
 * Checks the level markers that shape navigation meshes: bounds, air links, forbidden areas and
 * helper paths. Markers are created from small XML elements with a placement, then read back
 * through their static lists, and two tests go on to generate a flying mesh from them. Each marker
 * is described in local space and must come out scaled, turned and moved by its entity. The lists
 * keep creation order until a removal, when the last entry fills the gap, so tests that depend on
 * which marker comes first also depend on the order of the Make calls.
 */
#include "Game/WorldEntities/NavigationMarkers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

#include "Core/Math/Quat.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/WorldEntities/NavMesh3d.h"
#include "Game/WorldEntities/WorldEntitiesTestSupport.h"
#include "VolumeFixtures.h"

namespace Game_WorldEntities_NavigationMarkers_test {
namespace {

// The tolerance covers the rounding left by turns given in radians; `what` names the failed
// comparison.
void ExpectNear(const Vec3& a, const Vec3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Adds to the world fixture a way to build markers from attribute text, so that defaults and
// parsing are tested along with placement.
class NavigationMarkersTest : public EntityWorldFixture {
 protected:
  void SetUp() override {
    EntityWorldFixture::SetUp();
    Rtti::RegisterClass(&NavMeshBound::s_class);
    Rtti::RegisterClass(&AirNavigationHelper::s_class);
    Rtti::RegisterClass(&PathObject::s_class);
    Rtti::RegisterClass(&Navigation3dHelper::s_class);
    Rtti::RegisterClass(&NavMesh3dForbiddenArea::s_class);
  }
  // An entity of `cls` made from a level element with `attributes`.
  EngineEntity* Make(const ClassDescriptor& cls, const char* attributes, const Transform& t) {
    // The attributes are pasted in as they stand, so they must be well-formed XML; an empty string
    // gives an element without attributes.
    const std::string xml = std::string("<e ") + attributes + "/>";
    // A deque does not move its existing elements when one is added at the back, so the node and
    // the definition passed to CreateEntity stay where they are through later calls.
    docs.emplace_back();
    EXPECT_TRUE(docs.back().LoadBuffer(xml.data(), xml.size())) << xml;
    const XmlNode node = docs.back().DocumentElement();
    defs.emplace_back();
    EntityDef& d = defs.back();
    d.classRecord = &cls;
    d.nameId = NameTable::Intern(StringView("marker_def"));
    EngineEntity* e = world.Container().CreateEntity(&d, cls, Guid(), NameTable::Intern(StringView("marker")), 3, &node,
                                                     t, 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(cls));
    return e;
  }
  // Scale sets the size of a marker whose local box is a unit cube: a scale of 4 reaches 2 to each
  // side of the position.
  static Transform Placed(const Vec3& position, const Vec3& scale, f32 yawRadians = 0.0f) {
    Transform t = Transform::Identity();
    t.position = position;
    t.scale = scale;
    t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), yawRadians);
    return t;
  }
  // Held by the fixture rather than by Make, so the documents and definitions outlast the call
  // that created the entity.
  std::deque<XmlDocument> docs;
  std::deque<EntityDef> defs;
};

TEST_F(NavigationMarkersTest, ABoundCoversItsPlacedUnitCubeAndTheFirstOfAClassIsUsed) {
  // No navmesh_class is given, so this also checks that a bound is for the air mesh by default.
  auto* air = static_cast<NavMeshBound*>(Make(NavMeshBound::s_class, "", Placed(Vec3(0, 0, 0), Vec3(1, 1, 1))));
  auto* ground = static_cast<NavMeshBound*>(
      Make(NavMeshBound::s_class, "navmesh_class='1'", Placed(Vec3(10, 0, 0), Vec3(4, 2, 6))));
  auto* turned = static_cast<NavMeshBound*>(
      Make(NavMeshBound::s_class, "navmesh_class='1'", Placed(Vec3(0, 5, 0), Vec3(4, 2, 6), 1.5707964f)));
  EXPECT_EQ(air->m_navmeshClass, NavMeshBound::kAirMesh);
  EXPECT_EQ(ground->m_navmeshClass, NavMeshBound::kGroundMesh);
  ExpectNear(ground->m_localBoundsMin, Vec3(-0.5f, -0.5f, -0.5f), "local min");
  ExpectNear(ground->m_localBoundsMax, Vec3(0.5f, 0.5f, 0.5f), "local max");

  const Aabb box = ground->WorldBounds();
  // The half extents are (2, 1, 3) around (10, 0, 0), so x runs from 8 to 12.
  ExpectNear(box.min, Vec3(8, -1, -3), "scaled min");
  ExpectNear(box.max, Vec3(12, 1, 3), "scaled max");
  // A quarter turn about the vertical swaps the extents across x and z; the oriented box keeps its own.
  const Aabb turnedBox = turned->WorldBounds();
  // The turn makes the half extents (3, 1, 2) on the world axes, around a centre at y = 5.
  ExpectNear(turnedBox.min, Vec3(-3, 4, -2), "turned min");
  ExpectNear(turnedBox.max, Vec3(3, 6, 2), "turned max");
  const OrientedBox oriented = turned->WorldBox();
  ExpectNear(oriented.centre, Vec3(0, 5, 0), "centre");
  ExpectNear(oriented.halfExtents, Vec3(2, 1, 3), "half extents");

  EXPECT_EQ(NavMeshBound::FirstOfClass(NavMeshBound::kGroundMesh), ground) << "creation order";
  EXPECT_EQ(NavMeshBound::FirstOfClass(NavMeshBound::kAirMesh), air);
  // A class that no bound has gives null, so callers must check the result.
  EXPECT_EQ(NavMeshBound::FirstOfClass(7), nullptr);
  // Removing a bound moves the last one into its place.
  ground->Remove();
  // The list goes from air, ground, turned to air, turned. `ground` is not used after the sweep.
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(NavMeshBound::List::Count(), 2u);
  EXPECT_EQ(NavMeshBound::FirstOfClass(NavMeshBound::kGroundMesh), turned);
  air->Remove();
  turned->Remove();
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(NavMeshBound::List::Count(), 0u);
  EXPECT_EQ(NavMeshBound::FirstOfClass(NavMeshBound::kGroundMesh), nullptr);
}

// The level's bounds take in its air and ground bounds; with neither the top is the default half size.
TEST_F(NavigationMarkersTest, TheLevelsBoundsTakeTheAirAndGroundBounds) {
  Aabb box;
  // With no bound the call reports false, and LevelTop falls back to its default instead of
  // reading an empty box.
  EXPECT_FALSE(NavMeshBound::LevelBounds(box));
  EXPECT_EQ(NavMeshBound::LevelTop(), NavMeshBound::kDefaultLevelHalfSize);
  auto* ground = Make(NavMeshBound::s_class, "navmesh_class='1'", Placed(Vec3(10, 0, 0), Vec3(4, 2, 6)));
  ASSERT_NE(ground, nullptr);
  EXPECT_FLOAT_EQ(NavMeshBound::LevelTop(), 1.0f) << "the ground bound alone";
  auto* air = Make(NavMeshBound::s_class, "", Placed(Vec3(0, 50, 0), Vec3(200, 40, 100)));
  ASSERT_NE(air, nullptr);
  ASSERT_TRUE(NavMeshBound::LevelBounds(box));
  // The ground box spans y from -1 to 1 and the air box from 30 to 70. The lowest y therefore
  // comes from the ground bound and the other limits from the air bound.
  ExpectNear(box.min, Vec3(-100, -1, -50), "union min");
  ExpectNear(box.max, Vec3(100, 70, 50), "union max");
  EXPECT_FLOAT_EQ(NavMeshBound::LevelTop(), 70.0f);
  // A second bound of a class is not the level's.
  Make(NavMeshBound::s_class, "", Placed(Vec3(0, 500, 0), Vec3(1, 1, 1)));
  // The extra air bound reaches 500.5, so a union over the whole list would show here.
  EXPECT_FLOAT_EQ(NavMeshBound::LevelTop(), 70.0f);
}

TEST_F(NavigationMarkersTest, AnAirLinkRunsToItsPlacedLocalEnd) {
  auto* still =
      static_cast<AirNavigationHelper*>(Make(AirNavigationHelper::s_class, "", Placed(Vec3(3, 4, 5), Vec3(1, 1, 1))));
  // Kept for comparison once a second link with a real end has been made; that link's larger
  // bounds must not spread to this one.
  const Vec3 ownMin = still->m_localBoundsMin, ownMax = still->m_localBoundsMax;
  NavOffMeshConnection c = still->Connection();
  ExpectNear(c.start, Vec3(3, 4, 5), "start");
  ExpectNear(c.end, Vec3(3, 4, 5), "a zero local end gives a zero-length link");
  EXPECT_EQ(c.radius, 1.0f);
  EXPECT_EQ(c.area, 1u);
  EXPECT_EQ(c.flags, 1u);

  auto* link = static_cast<AirNavigationHelper*>(
      Make(AirNavigationHelper::s_class, "local_end='0 2 -8 0'", Placed(Vec3(10, 0, 0), Vec3(2, 2, 2), 1.5707964f)));
  ExpectNear(still->m_localBoundsMin, ownMin, "the zero end keeps its bounds");
  ExpectNear(still->m_localBoundsMax, ownMax, "the zero end keeps its bounds");
  // The local bounds must take in the unscaled end (0, 2, -8); inequalities leave room for
  // whatever else the bounds cover.
  EXPECT_LE(link->m_localBoundsMin.z, -8.0f);
  EXPECT_GE(link->m_localBoundsMax.y, 2.0f);
  c = link->Connection();
  ExpectNear(c.start, Vec3(10, 0, 0), "start");
  // Scaled by 2, then a quarter turn about +y takes local -z to -x.
  ExpectNear(c.end, Vec3(10 - 16, 4, 0), "end");
  EXPECT_EQ(AirNavigationHelper::List::Count(), 2u);
  still->Remove();
  world.Container().SweepPendingDeletes();
  ASSERT_EQ(AirNavigationHelper::List::Count(), 1u);
  // The remaining link has moved from index 1 to index 0, so an index is not a lasting handle to a
  // link.
  EXPECT_EQ(AirNavigationHelper::List::At(0), link);
}
}  // namespace

namespace {

// A forbidden area is its placed unit cube, turned with the entity; boxes it overlaps are refused, and
// the flying mesh leaves its space empty.
TEST_F(NavigationMarkersTest, AFlyingForbiddenAreaKeepsTheMeshOutOfItsTurnedBox) {
  // Asked before an area exists: an empty list forbids nothing.
  EXPECT_FALSE(NavMesh3dForbiddenArea::IsInForbiddenArea(Aabb{Vec3(-1, -1, -1), Vec3(1, 1, 1)}));
  Make(NavMesh3dForbiddenArea::s_class, "", Placed(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  // The angle is an eighth of a turn, which points the cube's vertical edges along the world x and
  // z axes, so its axis box is larger than the area itself.
  auto* turned = static_cast<NavMesh3dForbiddenArea*>(
      Make(NavMesh3dForbiddenArea::s_class, "", Placed(Vec3(20, 0, 0), Vec3(4, 4, 4), 0.78539816f)));
  struct Case {
    const char* name;
    Aabb box;
    bool inside;
  } cases[] = {
      {"over the unit cube", Aabb{Vec3(0.4f, 0.4f, 0.4f), Vec3(2, 2, 2)}, true},
      {"just beyond its face", Aabb{Vec3(0.55f, -0.2f, -0.2f), Vec3(2, 0.2f, 0.2f)}, false},
      {"over the turned box's middle", Aabb{Vec3(19.5f, -0.5f, -0.5f), Vec3(20.5f, 0.5f, 0.5f)}, true},
      // Inside the axis box around the turned area (half diagonal 2.83), outside the area itself.
      {"in the turned box's corner gap", Aabb{Vec3(22.2f, -0.5f, 2.2f), Vec3(22.7f, 0.5f, 2.7f)}, false},
  };
  // In the corner gap case the box's nearest corner is 2.2 away from the centre in both x and z.
  // Along the area's own axis that is 4.4 / 1.414 = 3.11, beyond the half extent of 2, although
  // the axis box reaches 2.83.
  for (const Case& c : cases) EXPECT_EQ(NavMesh3dForbiddenArea::IsInForbiddenArea(c.box), c.inside) << c.name;
  const OrientedBox r = turned->Region();
  ExpectNear(r.halfExtents, Vec3(2, 2, 2), "scaled half extents");

  Make(NavMeshBound::s_class, "", Placed(Vec3(0, 0, 0), Vec3(80, 80, 80)));
  NavMesh3d mesh;
  mesh.Initialize(world);
  ASSERT_TRUE(mesh.GenerateBlocking(0, false, nullptr));
  // This point is the middle of the turned area. The next one lies within the bound, which reaches
  // 40 each way, and clear of both areas, so the mesh is shown not to be empty everywhere.
  EXPECT_FALSE(mesh.IsPointInside(Vec3(20, 0, 0)));
  EXPECT_TRUE(mesh.IsPointInside(Vec3(-30, 30, -30)));
}

TEST_F(NavigationMarkersTest, TheWorldsMeshReadsItsBoundAndTheHelperPathsOfTheLevel) {
  // A bound that rounds to a cube of half size 48, a helper path placed 10 m up and one of one point.
  Make(NavMeshBound::s_class, "", Placed(Vec3(0, 0, 0), Vec3(80, 80, 80)));
  const std::string points =
      "PointsCount='3' Points='" + volumetest::PointsText({Vec3(30, 20, 30), Vec3(30, 0, 30), Vec3(-30, 0, 30)}) + "'";
  auto* first = static_cast<Navigation3dHelper*>(
      Make(Navigation3dHelper::s_class, points.c_str(), Placed(Vec3(0, 10, 0), Vec3(1, 1, 1))));
  const std::string one = "PointsCount='1' Points='" + volumetest::PointsText({Vec3(-30, -30, -30)}) + "'";
  Make(Navigation3dHelper::s_class, one.c_str(), Placed(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  Vector<Vector<Vec3>> paths;
  Navigation3dHelper::WorldPaths(paths);
  ASSERT_EQ(paths.Size(), 2u);
  ASSERT_EQ(paths[0].Size(), 3u);
  // The first point (30, 20, 30) is raised by the entity's height of 10.
  ExpectNear(paths[0][0], Vec3(30, 30, 30), "placed by the entity");
  ASSERT_EQ(paths[1].Size(), 1u);

  NavMesh3d mesh;
  mesh.Initialize(world);
  ASSERT_TRUE(mesh.GenerateBlocking(0, false, nullptr));
  // The bound's own half size is 40, so the generated box extends past it.
  EXPECT_EQ(mesh.BoxHalfSize(), 48.0f);
  EXPECT_TRUE(mesh.IsReady());
  ASSERT_EQ(mesh.HelperChains().Size(), 2u);
  // The path of three points must yield more than one chain entry, while the path of one point
  // still gets a chain, of a single entry.
  EXPECT_GT(mesh.HelperChains()[0].count, 1u);
  EXPECT_EQ(mesh.HelperChains()[1].count, 1u);
  // Chain portals are counted without fixing their number; at least one must exist for the helper
  // paths to be part of the mesh's portals.
  u32 chainPortals = 0;
  for (const NavPortal& p : mesh.Portals()) chainPortals += p.IsChain() ? 1 : 0;
  EXPECT_GT(chainPortals, 0u);
  mesh.Shutdown(world);

  first->Remove();
  world.Container().SweepPendingDeletes();
  // Emptied before the second query, so that the count of 1 reflects just the helper that is left.
  paths.Clear();
  Navigation3dHelper::WorldPaths(paths);
  ASSERT_EQ(paths.Size(), 1u);
  ExpectNear(paths[0][0], Vec3(-30, -30, -30), "the last moved into the freed place");
}

}  // namespace
}  // namespace Game_WorldEntities_NavigationMarkers_test
