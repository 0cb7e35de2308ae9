/*
 * Checks how collision shapes become triangles for navigation and which objects of a world count
 * as obstacles. The conversion fills index, vertex and part arrays and a largest index count,
 * starting either from a shape with a transform or from a static object. The last test joins the
 * steps: it collects obstacles, converts them, merges their triangles into one mesh and queries
 * the navigation mesh built from it. Winding matters there, because the floor's top is walkable
 * only if its triangles face up.
 */
#include "Engine/Physics/NavGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PhysicsTestSupport.h"
#include "Support/RecastTestMesh.h"

namespace Engine_Physics_NavGeometry_test {
using namespace physics_test;

namespace {

class NavGeometryTest : public PhysicsFixture {
 protected:
  // Mass zero makes the object static. The default group 0 is one of those accepted as obstacles.
  RigidObject* Static(PhysicsWorld* w, btCollisionShape* shape, const Pose& at, u32 group = 0) {
    return Keep(Physics::CreateRigidObject(w, at, Vec3::One(), Pose{}, shape, group, 1, 0.0f, 0.0f, 0.0f));
  }
  struct Triangles {
    Vector<u32> indices;
    Vector<Vec3> vertices;
    Vector<NavTrianglePart> parts;
    // Starts at a value that shows whether it was written: converting a static box must bring it
    // down to 36, and a refused object must leave it at 99.
    u32 largest = 99;
  };
};

TEST_F(NavGeometryTest, BoxCornersIncludeTheMarginAndFaceOutwards) {
  PhysicsWorld* w = MakeWorld();
  btBoxShape* box = new btBoxShape(btVector3(1.04f, 2.04f, 3.04f));  // implicit (1, 2, 3) with margin 0.04
  RigidObject* o = Static(w, box, At(10, 0, 0));
  Triangles t;
  Physics::ObjectToTriangles(t.indices, t.vertices, t.parts, t.largest, o, box);
  ASSERT_EQ(t.vertices.Size(), 8u);
  ASSERT_EQ(t.indices.Size(), 36u);
  ASSERT_EQ(t.parts.Size(), 1u);
  EXPECT_EQ(t.parts[0].indexCount, 36u);
  EXPECT_EQ(t.parts[0].vertexCount, 8u);
  EXPECT_EQ(t.largest, 36u);
  // Object position 10 plus the half extent 1 and the margin 0.04.
  EXPECT_NEAR(t.vertices[0].x, 11.04f, 1e-5f);  // corner 0 is (+x, +y, -z)
  EXPECT_NEAR(t.vertices[0].y, 2.04f, 1e-5f);
  EXPECT_NEAR(t.vertices[0].z, -3.04f, 1e-5f);
  // Every triangle's normal points away from the centre.
  for (u32 i = 0; i < 36; i += 3) {
    const Vec3 a = t.vertices[t.indices[i]], b = t.vertices[t.indices[i + 1]], c = t.vertices[t.indices[i + 2]];
    // The cross product follows the winding. The box is convex with its centre inside, so the
    // direction from the centre to the triangle's middle is enough to tell outward from inward.
    const Vec3 n = Cross(b - a, c - a);
    const Vec3 outward = (a + b + c) * (1.0f / 3.0f) - Vec3(10, 0, 0);
    EXPECT_GT(Dot(n, outward), 0.0f) << "triangle " << i / 3;
  }
}

TEST_F(NavGeometryTest, CapsuleIsItsBoundingBoxAndUnsupportedShapesEmitNothing) {
  Triangles t;
  btCapsuleShape capsule(0.5f, 2.0f);  // half height 1
  EXPECT_TRUE(
      Physics::ShapeToTriangles(t.indices, t.vertices, t.parts, t.largest, btTransform::getIdentity(), &capsule));
  ASSERT_EQ(t.vertices.Size(), 8u);
  EXPECT_NEAR(t.vertices[0].x, 0.5f, 1e-6f);
  // Half height 1 plus the cap's radius 0.5.
  EXPECT_NEAR(t.vertices[0].y, 1.5f, 1e-6f);
  EXPECT_NEAR(t.vertices[0].z, -0.5f, 1e-6f);

  btSphereShape sphere(1.0f);
  btCylinderShape cylinder(btVector3(1, 1, 1));
  for (btCollisionShape* s : std::vector<btCollisionShape*>{&sphere, &cylinder}) {
    Triangles u;
    EXPECT_FALSE(Physics::ShapeToTriangles(u.indices, u.vertices, u.parts, u.largest, btTransform::getIdentity(), s));
    EXPECT_TRUE(u.vertices.Empty());
  }
  // In a compound the sphere is skipped and the box child placed by its child transform.
  btCompoundShape compound;
  btBoxShape box(btVector3(1, 1, 1));
  // The sphere goes in first, so the box is reached only if an unsupported child does not end the
  // walk.
  compound.addChildShape(btTransform::getIdentity(), &sphere);
  compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 5, 0)), &box);
  Triangles c;
  EXPECT_TRUE(
      Physics::ShapeToTriangles(c.indices, c.vertices, c.parts, c.largest, btTransform::getIdentity(), &compound));
  ASSERT_EQ(c.parts.Size(), 1u);
  EXPECT_NEAR(c.vertices[0].y, 6.0f, 1e-5f);
  while (compound.getNumChildShapes()) compound.removeChildShapeByIndex(0);
}

TEST_F(NavGeometryTest, HullWithoutPreparedTrianglesIsBuiltFromItsScaledPoints) {
  // A cube of side 2 with a point inside it, which the hull leaves out, scaled by 2 along x.
  btConvexHullShape hull;
  // The bits of i choose the signs: i = 5 gives (1, -1, 1). Passing false puts off the bounds
  // update until the last point is added.
  for (int i = 0; i < 8; ++i) {
    hull.addPoint(btVector3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f), false);
  }
  hull.addPoint(btVector3(0.2f, 0.1f, 0.0f), true);
  hull.setLocalScaling(btVector3(2, 1, 1));
  const btTransform at(btQuaternion::getIdentity(), btVector3(0, 10, 0));
  Triangles t;
  // With the starting 99 left in place, a running maximum would hide the hull's own 36.
  t.largest = 0;
  EXPECT_TRUE(Physics::ShapeToTriangles(t.indices, t.vertices, t.parts, t.largest, at, &hull));
  ASSERT_EQ(t.parts.Size(), 1u);
  EXPECT_EQ(t.parts[0].vertexCount, 8u);
  EXPECT_EQ(t.parts[0].indexCount, t.indices.Size());
  EXPECT_EQ(t.indices.Size(), 36u);  // twelve triangles over the six faces
  EXPECT_EQ(t.largest, 36u);
  for (const Vec3& v : t.vertices) {
    // The scaled point itself, without the margin that box corners include: 2.04 would fail.
    EXPECT_NEAR(std::fabs(v.x), 2.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(v.y - 10.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(v.z), 1.0f, 1e-5f);
  }
  for (u32 i = 0; i < t.indices.Size(); i += 3) {
    ASSERT_LT(t.indices[i], 8u);
    const Vec3 a = t.vertices[t.indices[i]], b = t.vertices[t.indices[i + 1]], c = t.vertices[t.indices[i + 2]];
    const Vec3 outward = (a + b + c) * (1.0f / 3.0f) - Vec3(0, 10, 0);
    EXPECT_GT(Dot(Cross(b - a, c - a), outward), 0.0f) << "triangle " << i / 3;
  }

  // Points that span no volume give no hull: nothing is emitted, the kind is still supported, and what
  // the arrays held stays.
  btConvexHullShape flat;
  for (const btVector3& p : {btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 0, 1), btVector3(1, 0, 1)}) {
    flat.addPoint(p, false);
  }
  // The points were added without updating the bounds, so that is done once here.
  flat.recalcLocalAabb();
  btConvexHullShape empty;
  for (btConvexHullShape* s : {&flat, &empty}) {
    EXPECT_TRUE(Physics::ShapeToTriangles(t.indices, t.vertices, t.parts, t.largest, at, s));
    EXPECT_EQ(t.parts.Size(), 1u);
    EXPECT_EQ(t.vertices.Size(), 8u);
    EXPECT_EQ(t.largest, 36u);
  }
}

TEST_F(NavGeometryTest, ObstaclesAreStaticSolidObjectsOfTheObstacleGroups) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* ground = Static(w, new btBoxShape(btVector3(10, 1, 10)), At(0, -1, 0), 2);
  Static(w, new btBoxShape(btVector3(1, 1, 1)), At(0, 5, 0), 4);  // group 4: never
  RigidObject* sensor = Static(w, new btBoxShape(btVector3(1, 1, 1)), At(3, 5, 0), 0);
  // Group 0 is accepted for the pillar in the next test, so the flag alone must keep this box out.
  // The same goes for the 0x80 bit on the next one.
  sensor->flags |= kObjectSensor;
  RigidObject* marked = Static(w, new btBoxShape(btVector3(1, 1, 1)), At(6, 5, 0), 0);
  marked->secondaryFlags |= 0x80;
  Static(w, new btSphereShape(1.0f), At(9, 5, 0), 0);  // a sphere is no obstacle shape
  // One box among the children is enough for a compound to count, while the one below with only a
  // sphere is left out.
  btCompoundShape* mixed = new btCompoundShape();
  mixed->addChildShape(btTransform::getIdentity(), new btSphereShape(1.0f));
  mixed->addChildShape(btTransform::getIdentity(), new btBoxShape(btVector3(1, 1, 1)));
  RigidObject* compound = Static(w, mixed, At(12, 5, 0), 21);
  btCompoundShape* spheres = new btCompoundShape();
  spheres->addChildShape(btTransform::getIdentity(), new btSphereShape(1.0f));
  Static(w, spheres, At(15, 5, 0), 22);
  Box(w, At(18, 5, 0), Vec3(1, 1, 1), 1.0f);  // moving

  Vector<RigidObject*> found;
  w->CollectStaticObstacles(found);
  // Two of the eight objects remain, in order of creation.
  ASSERT_EQ(found.Size(), 2u);
  EXPECT_EQ(found[0], ground);
  EXPECT_EQ(found[1], compound);

  Triangles t;
  RigidObject* moving = m_objects.back();
  Physics::ObjectToTriangles(t.indices, t.vertices, t.parts, t.largest, moving, moving->body->getCollisionShape());
  EXPECT_TRUE(t.vertices.Empty());
  EXPECT_EQ(t.largest, 99u);  // a moving object is left before anything is touched
}

// The obstacles of a floor with a pillar, through the navigation-mesh library's whole build.
TEST_F(NavGeometryTest, ObstacleTrianglesBuildANavigationMesh) {
  PhysicsWorld* w = MakeWorld();
  // The floor's top lies at y = 0 and the pillar stands on it up to y = 4.
  Static(w, new btBoxShape(btVector3(10, 0.5f, 10)), At(0, -0.5f, 0), 2);
  Static(w, new btBoxShape(btVector3(0.5f, 2, 0.5f)), At(0, 2, 0), 0);
  Vector<RigidObject*> obstacles;
  w->CollectStaticObstacles(obstacles);
  ASSERT_EQ(obstacles.Size(), 2u);
  std::vector<float> verts;
  std::vector<int> tris;
  for (RigidObject* o : obstacles) {
    Triangles t;
    Physics::ObjectToTriangles(t.indices, t.vertices, t.parts, t.largest, o, o->body->getCollisionShape());
    // Indices start from 0 for each object, so they are shifted by the vertices already gathered:
    // after the floor's 8, the pillar's index 0 becomes 8.
    const int base = static_cast<int>(verts.size() / 3);
    for (const Vec3& v : t.vertices) verts.insert(verts.end(), {v.x, v.y, v.z});
    for (u32 i : t.indices) tris.push_back(base + static_cast<int>(i));
  }
  const int nverts = static_cast<int>(verts.size() / 3);
  const int ntris = static_cast<int>(tris.size() / 3);

  rcConfig cfg{};
  cfg.cs = 0.2f;
  cfg.ch = 0.1f;
  cfg.walkableSlopeAngle = 45.0f;
  // Height and climb count in steps of ch, so 20 is 2 m and 4 is 0.4 m, while the radius counts in
  // cells of cs.
  cfg.walkableHeight = 20;
  cfg.walkableClimb = 4;
  cfg.walkableRadius = 3;  // 0.6 m
  cfg.maxEdgeLen = 60;
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8;
  cfg.mergeRegionArea = 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = 1.2f;
  cfg.detailSampleMaxError = 0.1f;
  // The grid size depends on the bounds, so they come first: 20 m at 0.2 m gives 100 cells a side.
  rcCalcBounds(verts.data(), nverts, cfg.bmin, cfg.bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  const RecastTestMesh built(verts.data(), nverts, tris.data(), ntris, cfg);
  ASSERT_TRUE(built.Built());
  // A floor with a hole in it cannot be a single convex polygon.
  EXPECT_GT(built.PolyCount(), 1);
  const dtNavMeshQuery* query = &built.Query();
  dtQueryFilter filter;
  // Half sizes of the search box. Around the pillar's foot it reaches y = 2, so the pillar's top
  // at 4 cannot be the answer.
  const float extents[3] = {2, 2, 2};

  // The floor is walkable up to the eroded border; the pillar leaves a hole as wide as it plus the radius.
  const float open[3] = {6, 0, 6};
  dtPolyRef ref = 0;
  float nearest[3];
  ASSERT_TRUE(dtStatusSucceed(query->findNearestPoly(open, extents, &filter, &ref, nearest)));
  // The query reports success even when no polygon is found, so the reference is checked too.
  EXPECT_NE(ref, 0u);
  EXPECT_NEAR(nearest[0], 6.0f, 0.01f);
  EXPECT_NEAR(nearest[1], 0.0f, 0.15f);
  const float pillar[3] = {0, 0, 0};
  ASSERT_TRUE(dtStatusSucceed(query->findNearestPoly(pillar, extents, &filter, &ref, nearest)));
  EXPECT_NE(ref, 0u);
  // The hole is about square, so the larger coordinate tells how far out the point lies. Half
  // width plus radius, less a tolerance of just over one cell, gives 0.85.
  EXPECT_GE(std::max(std::fabs(nearest[0]), std::fabs(nearest[2])), 0.5f + 0.6f - 0.25f);
  const float border[3] = {9.9f, 0, 0};
  ASSERT_TRUE(dtStatusSucceed(query->findNearestPoly(border, extents, &filter, &ref, nearest)));
  // The search starts at 9.9 in the eroded strip, so the answer must move inwards to 9.65 or less.
  EXPECT_LE(nearest[0], 10.0f - 0.6f + 0.25f);
}

}  // namespace
}  // namespace Engine_Physics_NavGeometry_test
