/*
 * Exercises the terrain collision shape end to end: a heightfield chunk is written in memory,
 * loaded as a model, turned into a shape by the factory and then queried. TerrainFixture carries a
 * test through that path and owns the model, the materials and the shape, so the queries run on
 * data whose expected answers can be worked out by hand. Box queries report to TriangleCounter and
 * ray queries to RayHits; both name a hit by a part, which is the index of the cell's first
 * sample, and a triangle, 0 or 1. The random ray test uses GetTriangle as its reference and
 * compares the ray walk with a brute-force search. The lifetime test checks the counts that tie
 * shapes to the block and model they read.
 */
#include "Engine/Physics/TerrainShape.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "Core/Containers/NameTable.h"
#include "Engine/Physics/CollisionChunkWriter.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/ShapeFactory.h"
#include "Engine/Physics/BulletTestMath.h"

namespace Engine_Physics_TerrainShape_test {
namespace {

using test::Xyz;

using test::ChunkShape;
using test::CollisionChunkWriter;

using test::ModelPtr;

// A terrain model of rows × columns samples; sample(r, c) gives the packed sample.
template <class F>
ModelPtr TerrainModel(u32 rows, u32 columns, f32 heightScale, f32 rowScale, f32 columnScale, F sample) {
  // Samples are pushed row by row, so sample (r, c) lies at r * columns + c. The part numbers
  // expected by the tests follow the same order. The scales go in as height, row, column, the
  // order of the parameters.
  CollisionChunkWriter w;
  std::vector<u32> samples;
  for (u32 r = 0; r < rows; ++r)
    for (u32 c = 0; c < columns; ++c) samples.push_back(sample(r, c));
  ChunkShape s;
  s.m_type = kCollisionHeightfield;
  s.m_block = w.AddHeightfield(rows, columns, samples);
  s.m_scales[0] = heightScale, s.m_scales[1] = rowScale, s.m_scales[2] = columnScale;
  w.AddShape(s);
  const std::vector<u8> chunk = w.Build(21);
  return test::LoadModel(chunk, "terrain");
}

// Members are destroyed in reverse order, so m_model, declared first, outlives the shape that
// reads its heightfield block. Moving m_model below m_shape would break that for a constructor
// that fails after the shape is made.
struct TerrainFixture {
  ModelPtr m_model;
  Material m_materials[8];
  const Material* m_list[8];
  std::unique_ptr<TerrainShape> m_shape;
  btCollisionObject m_object;

  template <class F>
  TerrainFixture(u32 rows, u32 columns, f32 heightScale, f32 rowScale, f32 columnScale, F sample) {
    m_model = TerrainModel(rows, columns, heightScale, rowScale, columnScale, sample);
    CORE_CHECK(m_model);
    for (u32 i = 0; i < 8; ++i) {
      m_materials[i].friction = f32(i);
      // The list holds pointers into this fixture's own array, so tests can tell materials apart
      // by address. A copied fixture would still point into the first one.
      m_list[i] = &m_materials[i];
    }
    ShapeDesc d;
    ShapeDesc::FromRecord(&d, m_model->Shape(0), nullptr, m_list, 8);
    m_shape.reset(static_cast<TerrainShape*>(Physics::CreateShape(d)));
    CORE_CHECK(m_shape);
    m_object.setCollisionShape(m_shape.get());
  }
  // Resetting here drops the shape while m_object still has its raw pointer, so nothing may use
  // m_object's shape after this. A test may already have reset the shape itself, and then this
  // does nothing.
  ~TerrainFixture() { m_shape.reset(); }
};

// The vertices are copied because the array belongs to the caller and need not outlive the
// callback. The order of m_seen is kept, and the single-cell check relies on triangle 0 coming
// before triangle 1.
struct TriangleCounter : btTriangleCallback {
  std::vector<std::pair<int, int>> m_seen;
  std::vector<std::array<btVector3, 3>> m_triangles;
  void processTriangle(btVector3* t, int part, int index) override {
    m_seen.push_back({part, index});
    m_triangles.push_back({t[0], t[1], t[2]});
  }
};

// Keeps the last reported hit and counts the reports. Bullet's hasHit() looks at
// m_collisionObject, so that must be stored along with the fraction. m_normal has no value until a
// hit arrives, so read it only after checking for one.
struct RayHits : btCollisionWorld::RayResultCallback {
  int m_part = -1, m_triangle = -1, m_count = 0;
  btVector3 m_normal;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    // m_hitNormalLocal is stored without any rotation, which is right only while the shape hands
    // over a world-space normal.
    EXPECT_TRUE(normalInWorldSpace);
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    m_part = r.m_localShapeInfo->m_shapePart;
    m_triangle = r.m_localShapeInfo->m_triangleIndex;
    m_normal = r.m_hitNormalLocal;
    ++m_count;
    // Bullet takes the returned fraction as the new limit for the ray, so returning the hit's own
    // fraction leaves only nearer hits of interest.
    return r.m_hitFraction;
  }
};

TEST(TerrainShape, BoundsCellsAndTrianglesOfASmallGrid) {
  const f32 hs = 0.01f;
  TerrainFixture t(3, 3, hs, 2.0f, 2.0f, [](u32, u32) { return 0u; });
  EXPECT_EQ(t.m_shape->getShapeType(), TERRAIN_SHAPE_PROXYTYPE);
  EXPECT_EQ(t.m_shape->getUserIndex(), 0x555555);
  EXPECT_STREQ(t.m_shape->getName(), "HEIGHTFIELD");
  EXPECT_EQ(Physics::ShapeMaterial(t.m_shape.get()), nullptr) << "the terrain keeps no single material";
  btVector3 lo, hi;
  t.m_shape->getAabb(btTransform::getIdentity(), lo, hi);
  EXPECT_FLOAT_EQ(lo.x(), 0.0f);
  // Three samples make two cells, so the grid is 2 * 2.0 = 4 wide, not 6.
  EXPECT_FLOAT_EQ(hi.x(), 4.0f);
  EXPECT_FLOAT_EQ(hi.z(), 4.0f);
  // The vertical bounds cover the full range a sample can take, 32767 * 0.01 = 327.67 either way,
  // although all samples here are 0.
  EXPECT_FLOAT_EQ(hi.y(), 32767.0f * hs);
  EXPECT_FLOAT_EQ(lo.y(), -32767.0f * hs);
  TriangleCounter all;
  t.m_shape->processAllTriangles(&all, btVector3(-10, -1000, -10), btVector3(10, 1000, 10));
  EXPECT_EQ(all.m_seen.size(), 8u) << "4 cells, 2 triangles each";
  // A box over the last cell only (x, z in 3..3.5) finds its two triangles, named by the cell's first
  // sample (row 1, column 1: index 4).
  TriangleCounter one;
  // With cells 2 wide, 3 / 2 = 1.5 and 3.5 / 2 = 1.75 both fall in cell 1 on each axis. The part
  // counts samples, not cells: 1 * 3 + 1 = 4.
  t.m_shape->processAllTriangles(&one, btVector3(3, -1, 3), btVector3(3.5f, 1, 3.5f));
  ASSERT_EQ(one.m_seen.size(), 2u);
  EXPECT_EQ(one.m_seen[0], std::make_pair(4, 0));
  EXPECT_EQ(one.m_seen[1], std::make_pair(4, 1));
  // A box above every triangle's top (flat at 0) finds none.
  TriangleCounter above;
  t.m_shape->processAllTriangles(&above, btVector3(0, 0.5f, 0), btVector3(4, 1, 4));
  EXPECT_TRUE(above.m_seen.empty());
  // A box far outside the grid, and a non-finite box, find none and do not fault.
  TriangleCounter outside;
  t.m_shape->processAllTriangles(&outside, btVector3(50, -1, 50), btVector3(60, 1, 60));
  t.m_shape->processAllTriangles(&outside, btVector3(NAN, NAN, NAN), btVector3(NAN, NAN, NAN));
  // These bounds are finite but far beyond what an integer cell index can hold, so they must be
  // limited before any conversion to a whole number.
  t.m_shape->processAllTriangles(&outside, btVector3(-1e30f, -1e30f, -1e30f), btVector3(-1e29f, 1e30f, -1e29f));
  EXPECT_TRUE(outside.m_seen.empty());
}

TEST(TerrainShape, SampleByteSelectsDiagonalAndMaterials) {
  // Sample (0, 0) carries 0x85: diagonal set, triangle 0 material 5; its second byte 0x03.
  TerrainFixture t(2, 2, 0.01f, 1.0f, 1.0f,
                   [](u32 r, u32 c) { return r == 0 && c == 0 ? CollisionChunkWriter::Sample(0, 0x85, 0x03) : 0u; });
  EXPECT_EQ(t.m_shape->GetTriangleMaterial(0, 0), &t.m_materials[5]);
  EXPECT_EQ(t.m_shape->GetTriangleMaterial(0, 1), &t.m_materials[3]);
  EXPECT_EQ(t.m_shape->GetTriangleMaterial(9, 0), nullptr) << "a cell outside the grid";
  btVector3 tri[3];
  t.m_shape->GetTriangle(0, 0, 0, tri);
  EXPECT_EQ(Xyz(tri[0]), Xyz(btVector3(0, 0, 0)));
  EXPECT_EQ(Xyz(tri[1]), Xyz(btVector3(0, 0, 1)));
  EXPECT_EQ(Xyz(tri[2]), Xyz(btVector3(1, 0, 1))) << "the set diagonal runs from (r, c) to (r+1, c+1)";
  // Triangle 1 shares the two diagonal corners with triangle 0. In both, (t1 - t0) x (t2 - t0)
  // points to +y, so flat ground has an upward normal whichever triangle is hit.
  t.m_shape->GetTriangle(0, 0, 1, tri);
  EXPECT_EQ(Xyz(tri[0]), Xyz(btVector3(1, 0, 0)));
  EXPECT_EQ(Xyz(tri[1]), Xyz(btVector3(0, 0, 0)));
  EXPECT_EQ(Xyz(tri[2]), Xyz(btVector3(1, 0, 1)));
  // Material 9 of a list of 8 reads as none.
  TerrainFixture u(2, 2, 0.01f, 1.0f, 1.0f, [](u32, u32) { return CollisionChunkWriter::Sample(0, 0x09, 0x7F); });
  EXPECT_EQ(u.m_shape->GetTriangleMaterial(0, 0), nullptr);
  // This rewrites the entries of the shape's list, not the indices in the samples. Entry 7 becomes
  // material 2, while index 9 still lies past the eight entries.
  u.m_shape->SetAllMaterials(&u.m_materials[2]);
  EXPECT_EQ(u.m_shape->GetTriangleMaterial(0, 0), nullptr) << "the index is still past the list";
  EXPECT_EQ(u.m_shape->Materials()[7], &u.m_materials[2]);
}

TEST(TerrainShape, VerticalRaysHitFlatCellsWithAnUpwardNormal) {
  // A flat terrain at height 100 × 0.01 = 1, cells of 2 × 2; the diagonal set on even columns.
  TerrainFixture t(4, 4, 0.01f, 2.0f, 2.0f,
                   [](u32, u32 c) { return CollisionChunkWriter::Sample(100, c % 2 ? 0x00 : 0x80, 0); });
  struct Case {
    f32 x, z;
    int part, triangle;
  };
  // A part is row * 4 + column, so cell (1, 1) is 5 and cell (2, 2) is 10. For the triangle, take
  // the place within the cell: (2.2, 2.3) gives (0.1, 0.15), whose sum 0.25 is below 1, so
  // triangle 0; (3.8, 3.7) gives 0.9 + 0.85 = 1.75, so triangle 1.
  const Case cases[] = {
      // Cell (0, 0), diagonal set: triangle 0 holds points with z > x.
      {0.5f, 1.5f, 0, 0},
      {1.5f, 0.5f, 0, 1},
      // Cell (1, 1), diagonal clear: triangle 0 holds points with x + z < 1 (cell-local).
      {2.2f, 2.3f, 5, 0},
      {3.8f, 3.7f, 5, 1},
      // Cell (2, 2), diagonal set.
      {4.2f, 5.9f, 10, 0},
  };
  for (const Case& c : cases) {
    for (bool down : {true, false}) {
      RayHits hits;
      const btVector3 high(c.x, 5.0f, c.z), low(c.x, -3.0f, c.z);
      t.m_shape->RayTest(down ? high : low, down ? low : high, &t.m_object, btTransform::getIdentity(), hits);
      ASSERT_TRUE(hits.hasHit()) << c.x << "," << c.z << " down " << down;
      // The ray is 8 long and the surface lies at 1, so going down it hits at (5 - 1) / 8 and
      // going up at (1 + 3) / 8, both 0.5.
      EXPECT_NEAR(hits.m_closestHitFraction, down ? 0.5f : 0.5f, 1e-6f);
      EXPECT_NEAR(hits.m_normal.y(), 1.0f, 1e-6f) << "the normal is not turned towards the ray";
      EXPECT_EQ(hits.m_part, c.part) << c.x << "," << c.z;
      EXPECT_EQ(hits.m_triangle, c.triangle) << c.x << "," << c.z;
    }
  }
  // Rays that miss: beside the grid, too short, non-finite, above the surface.
  const std::pair<btVector3, btVector3> misses[] = {
      {btVector3(-1, 5, 1), btVector3(-1, -5, 1)},
      {btVector3(1, 1.0000001f, 1), btVector3(1, 1.0000001f, 1)},
      {btVector3(NAN, 5, 1), btVector3(1, -5, 1)},
      {btVector3(1, 5, 1), btVector3(1, 2, 1)},
  };
  for (const auto& m : misses) {
    RayHits hits;
    t.m_shape->RayTest(m.first, m.second, &t.m_object, btTransform::getIdentity(), hits);
    EXPECT_EQ(hits.m_count, 0);
  }
}

// Every triangle tried one by one: the walk must find the same nearest hit.
TEST(TerrainShape, RayWalkFindsWhatEveryTriangleFinds) {
  // The fixed seed repeats the same terrain and rays on every run with a given standard library,
  // so the ray number printed on a failure can be looked up again.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> height(-3000, 3000);
  std::vector<i16> heights(9 * 7);
  for (auto& h : heights) h = static_cast<i16>(height(rng));
  // Heights reach 3000 * 0.001 = 3 either way over cells of 1.5 by 2.5, which makes slopes steep
  // enough for one ray to cross several triangles. The unequal scales and counts would expose a
  // mix-up of rows and columns, and the (r + c) % 3 pattern mixes both diagonals.
  TerrainFixture t(9, 7, 0.001f, 1.5f, 2.5f, [&](u32 r, u32 c) {
    return CollisionChunkWriter::Sample(heights[r * 7 + c], (r + c) % 3 ? 0x80 : 0, 0);
  });
  btTransform placed(btQuaternion(btVector3(0, 1, 0), 0.7f), btVector3(10, -2, 3));
  t.m_object.setWorldTransform(placed);
  // Rays drawn in the grid's own frame around its bounds (so most cross it and some pass by or miss),
  // then placed; each value drawn on its own, as the order of arguments is unspecified.
  btVector3 lo, hi;
  t.m_shape->getAabb(btTransform::getIdentity(), lo, hi);
  std::uniform_real_distribution<f32> unit(0.0f, 1.0f);
  auto along = [&](f32 a, f32 b) { return a + (b - a) * unit(rng); };
  int hitsSeen = 0;
  for (int i = 0; i < 400; ++i) {
    f32 v[6];
    v[0] = along(lo.x() - 3, hi.x() + 3);
    v[1] = along(lo.y() - 2, hi.y() + 4);
    v[2] = along(lo.z() - 3, hi.z() + 3);
    v[3] = along(lo.x() - 3, hi.x() + 3);
    v[4] = along(lo.y() - 4, hi.y() + 2);
    v[5] = along(lo.z() - 3, hi.z() + 3);
    const btVector3 from = placed(btVector3(v[0], v[1], v[2])), to = placed(btVector3(v[3], v[4], v[5]));
    RayHits walk;
    t.m_shape->RayTest(from, to, &t.m_object, placed, walk);
    // Brute force over the triangles in the shape frame.
    const btVector3 lf = placed.invXform(from), lt = placed.invXform(to);
    // Starting at 1, the end of the ray, leaves out anything beyond it. Fractions found in the
    // shape frame can be compared with those of the walk directly, because a rigid placement keeps
    // ratios along a line.
    f32 best = 1.0f;
    for (u32 r = 0; r + 1 < 9; ++r) {
      for (u32 c = 0; c + 1 < 7; ++c) {
        for (u32 k = 0; k < 2; ++k) {
          btVector3 tri[3];
          t.m_shape->GetTriangle(r, c, k, tri);
          const btVector3 n = (tri[1] - tri[0]).cross(tri[2] - tri[0]);
          // These are the signed distances of the two ray ends from the triangle's plane, both
          // scaled by the length of n. Equal signs mean no crossing. With a = 3 and b = -1 the
          // crossing lies at 3 / (3 + 1) = 0.75.
          const f32 a = n.dot(lf - tri[0]), b = n.dot(lt - tri[0]);
          if (a * b >= 0) continue;
          const f32 f = a / (a - b);
          const btVector3 p = lf.lerp(lt, f);
          bool in = true;
          // Each term is the barycentric weight of one corner times n.length2(), so the slack
          // allows weights down to -0.0001. Without it, rounding could put a point on a shared
          // edge outside both neighbours.
          for (int e = 0; e < 3; ++e)
            in = in && (tri[e] - p).cross(tri[(e + 1) % 3] - p).dot(n) >= -0.0001f * n.length2();
          if (in && f < best) best = f;
        }
      }
    }
    if (best < 1.0f) {
      ++hitsSeen;
      ASSERT_TRUE(walk.hasHit()) << i;
      EXPECT_NEAR(walk.m_closestHitFraction, best, 1e-5f) << i;
    } else {
      EXPECT_FALSE(walk.hasHit()) << i;
    }
  }
  EXPECT_GT(hitsSeen, 50) << "the rays must exercise the walk";
}

TEST(TerrainShape, ShapesCountThemselvesOnTheBlockAndHoldTheModel) {
  TerrainFixture t(2, 2, 0.01f, 1.0f, 1.0f, [](u32, u32) { return 0u; });
  const CollisionHeightfieldGeometry* block = t.m_model->Shape(0).m_params.m_heightfield.m_geometry;
  EXPECT_EQ(block->m_instanceCount.load(), 1u);
  EXPECT_EQ(t.m_model->References(), 1u);
  ShapeDesc d;
  ShapeDesc::FromRecord(&d, t.m_model->Shape(0), nullptr, t.m_list, 8);
  // A second shape made from the same record reads the same block, so the block's count rises to
  // 2. This raw pointer has no owner and must go back through ReleaseShape.
  btCollisionShape* second = Physics::CreateShape(d);
  EXPECT_EQ(block->m_instanceCount.load(), 2u);
  Physics::ReleaseShape(second);
  EXPECT_EQ(block->m_instanceCount.load(), 1u);
  t.m_shape.reset();
  EXPECT_EQ(block->m_instanceCount.load(), 0u);
  // The count reaches 0 although the fixture still holds m_model, so References() reflects the
  // shapes' hold on the model and not that of ModelPtr.
  EXPECT_EQ(t.m_model->References(), 0u);
}

}  // namespace

namespace {

TEST(TerrainShape, QueryEntryPointsReachTheShape) {
  TerrainFixture t(3, 3, 0.01f, 1.0f, 1.0f, [](u32, u32) { return CollisionChunkWriter::Sample(0, 0x02, 0x04); });
  RayHits hits;
  const btTransform placed(btQuaternion::getIdentity(), btVector3(0, 5, 0));
  // The placement lifts the flat surface to y = 5, halfway from 6 to 4. The ray goes through the
  // middle of cell (1, 1), exactly on its diagonal, so either triangle may answer, but only one
  // report is allowed. The material is therefore chosen by the triangle reported: 2 for the first,
  // 4 for the second.
  Physics::TerrainRayTest(t.m_shape.get(), btTransform(btQuaternion::getIdentity(), btVector3(1.5f, 6, 1.5f)),
                          btTransform(btQuaternion::getIdentity(), btVector3(1.5f, 4, 1.5f)), &t.m_object, placed,
                          hits);
  ASSERT_EQ(hits.m_count, 1);
  EXPECT_NEAR(hits.m_closestHitFraction, 0.5f, 1e-6f);
  EXPECT_EQ(Physics::TerrainTriangleMaterial(t.m_shape.get(), hits.m_part, hits.m_triangle),
            &t.m_materials[hits.m_triangle ? 4 : 2]);
  // A negative part and a triangle number past 1 must give no material instead of reading outside
  // the samples.
  EXPECT_EQ(Physics::TerrainTriangleMaterial(t.m_shape.get(), -1, 0), nullptr);
  EXPECT_EQ(Physics::TerrainTriangleMaterial(t.m_shape.get(), 0, 2), nullptr);
}

}  // namespace
}  // namespace Engine_Physics_TerrainShape_test
