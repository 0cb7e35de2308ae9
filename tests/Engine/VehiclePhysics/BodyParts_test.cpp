// The part operations of the body: removal by part and sub id, the room a part's hulls leave in a box,
// the parts near a point, and the rescale that keeps the mass.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "Engine/Physics/BulletHooks.h"
#include "Engine/Physics/CollisionModel.h"
#include "Core/Memory/GlobalHeap.h"
#include "Engine/VehiclePhysics/ConvexHullData.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_BodyParts_test {
using namespace vehicle_test;

namespace bodyparts_test {

std::vector<btVector3> Cube(const btVector3& centre, f32 half) {
  std::vector<btVector3> c;
  for (int i = 0; i < 8; ++i)
    c.push_back(centre + btVector3((i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half));
  return c;
}

struct Found {
  std::vector<i32> parts;
  static void Collect(void* context, i32 partId, const btVector3&, const btVector3&, f32) {
    static_cast<Found*>(context)->parts.push_back(partId);
  }
};

class BodyPartsTest : public VehicleFixture {};

TEST_F(BodyPartsTest, RemovalByIdPairTakesOnlyHullsWithBothIds) {
  IVehiclePhysics* v = MakeBody(At(0, 20.0f, 0));
  struct Hull {
    i32 part, sub;
  };
  const Hull hulls[] = {{5, 1}, {5, 2}, {5, 1}, {6, 1}};
  f32 x = 3.0f;
  for (const Hull& h : hulls) {
    const std::vector<btVector3> c = Cube(btVector3(x, 1, 1), 0.25f);
    ASSERT_TRUE(v->AddCollisionHull(c.data(), 8, 10.0f, h.part, h.sub, nullptr));
    x += 1.0f;
  }
  const u32 before = v->partMasses.Size();
  v->RemoveCollisionPartsByIdPair(5, 1);
  ASSERT_EQ(before - 2, v->partMasses.Size());
  for (const VehiclePartMass& m : v->partMasses) EXPECT_FALSE(m.partId == 5 && m.subId == 1);
  const auto* compound = static_cast<const btCompoundShape*>(v->body->body->getCollisionShape());
  EXPECT_EQ(static_cast<int>(v->partMasses.Size()), compound->getNumChildShapes());
}

// A unit cube hull record at `x` along the part's x axis.
struct CubeRecord {
  Vec3 vertices[8];
  CollisionHullGeometry geometry;
  CollisionShapeRecord record;
  explicit CubeRecord(f32 x) {
    for (int i = 0; i < 8; ++i)
      vertices[i] = Vec3((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
    geometry.m_boundsMin = Vec3(-0.5f, -0.5f, -0.5f);
    geometry.m_boundsMax = Vec3(0.5f, 0.5f, 0.5f);
    geometry.m_vertices = vertices;
    geometry.m_vertexCount = 8;
    record.m_type = kCollisionConvexHull;
    record.m_position = Vec3(x, 0.0f, 0.0f);
    record.m_params.m_hull.m_geometry = &geometry;
  }
};

TEST_F(BodyPartsTest, TheBoxVolumeIsTheRoomTheHullsLeave) {
  IVehiclePhysics* v = MakeBody(At(0, 20.0f, 0));
  CubeRecord a(0.0f), b(2.0f);
  VehiclePartHull hulls[2];
  hulls[0].record = &a.record;
  hulls[1].record = &b.record;
  const btVector3 empty(FLT_MAX, FLT_MAX, FLT_MAX);
  // Two unit cubes 2 m apart span a 3 x 1 x 1 box and fill 2 of it.
  EXPECT_NEAR(1.0f, v->ComputePartBoxVolume(empty, -empty, 0.0f, btTransform::getIdentity(), hulls, 2), 1e-4f);
  EXPECT_NEAR(0.5f, v->ComputePartBoxVolume(empty, -empty, 0.5f, btTransform::getIdentity(), hulls, 2), 1e-4f);
  b.record.m_type = kCollisionBox;
  EXPECT_FLOAT_EQ(0.0f, v->ComputePartBoxVolume(empty, -empty, 0.0f, btTransform::getIdentity(), hulls, 2));
}

TEST_F(BodyPartsTest, AHullListAddsAChildPerHullOrAPointMassWhenItHoldsNoHull) {
  IVehiclePhysics* v = MakeBody(At(0, 20.0f, 0));
  const u32 children = v->partMasses.Size();
  CubeRecord a(3.0f), b(5.0f);
  VehiclePartHull hulls[2];
  hulls[0].record = &a.record;
  hulls[1].record = &b.record;
  hulls[1].flags = kPartHullSecondBody;
  const btTransform frame(btMatrix3x3::getIdentity(), btVector3(0, 1, 1));
  struct Case {
    u32 mode;
    u32 added;
  };
  const Case cases[] = {{1, 2}, {3, 1}};
  for (const Case& c : cases) {
    const u32 before = v->partMasses.Size();
    EXPECT_TRUE(v->AddCollisionParts(frame, btVector3(1, 1, 1), hulls, 2, 40.0f, nullptr, 9, 1, c.mode));
    EXPECT_EQ(before + c.added, v->partMasses.Size()) << c.mode;
    EXPECT_FLOAT_EQ(20.0f, v->partMasses.Back().massShare);
    v->RemoveCollisionPartsByIdPair(9, 1);
    EXPECT_EQ(children, v->partMasses.Size());
  }
  // A list with a box entry gives a point mass and reports false.
  auto& vp = static_cast<VehiclePhysics&>(*v);
  const u32 points = vp.PointMasses().Size();
  b.record.m_type = kCollisionBox;
  EXPECT_FALSE(v->AddCollisionParts(frame, btVector3(1, 1, 1), hulls, 2, 40.0f, nullptr, 9, 1, 1));
  EXPECT_EQ(points + 1, vp.PointMasses().Size());
  EXPECT_EQ(children, v->partMasses.Size());
}

TEST_F(BodyPartsTest, HullsAreAssignedToTheTwoBodiesByMode) {
  IVehiclePhysics* v = MakeBody(At(0, 20.0f, 0));
  CubeRecord a(0.0f), b(2.0f);
  VehiclePartHull hulls[2];
  hulls[0].record = &a.record;
  hulls[1].record = &b.record;
  hulls[1].flags = kPartHullSecondBody;
  struct Case {
    u32 mode;
    u32 first, second;
  };
  const Case cases[] = {{1, 0, 2}, {2, 1, 1}, {3, 1, 0}};
  for (const Case& c : cases) {
    ConvexHullData first, second;
    EXPECT_TRUE(v->AssignPartsToBodies(first, second, btTransform::getIdentity(), hulls, 2, 10.0f, 4, c.mode));
    EXPECT_EQ(c.first, first.partIds.Size()) << c.mode;
    EXPECT_EQ(c.second, second.partIds.Size()) << c.mode;
    EXPECT_FLOAT_EQ(5.0f * static_cast<f32>(c.first), first.mass);
  }
  // The first entry replaces the created bounds completely.
  ConvexHullData one, other;
  ASSERT_TRUE(v->AssignPartsToBodies(one, other, btTransform::getIdentity(), hulls, 1, 1.0f, 4, 3));
  EXPECT_FLOAT_EQ(-0.5f, one.boundsMin.x());
  EXPECT_FLOAT_EQ(0.5f, one.boundsMax.z());
  ASSERT_TRUE(v->AddCollisionPart(one, nullptr, 1));
}

// A hull record given back comes out of the next Create empty, as a new record is, with its lists'
// storage kept; the hull built on it is the hull a new record builds.
TEST_F(BodyPartsTest, AGivenBackHullRecordServesTheNextHullCleanAndBuildsTheSameHull) {
  IVehiclePhysics* v = MakeBody(At(0, 20.0f, 0));
  CubeRecord a(0.0f), b(2.0f);
  VehiclePartHull hulls[2];
  hulls[0].record = &a.record;
  hulls[1].record = &b.record;
  ConvexHullData unused;
  auto build = [&](ConvexHullData& into, u32 count, i32 partId) {
    ASSERT_TRUE(v->AssignPartsToBodies(into, unused, btTransform::getIdentity(), hulls, count, 8.0f, partId, 0));
  };
  ConvexHullData* used = ConvexHullData::Create();
  build(*used, 2, 9);
  ASSERT_EQ(16u, used->points.Size());
  const u32 pointRoom = used->points.Capacity();
  const u32 idRoom = used->partIds.Capacity();
  const u32 kept = ConvexHullData::KeptCount();
  ConvexHullData::Release(used);
  EXPECT_EQ(kept + 1, ConvexHullData::KeptCount());

  ConvexHullData* again = ConvexHullData::Create();
  EXPECT_EQ(used, again) << "the given-back record serves the next hull";
  EXPECT_EQ(kept, ConvexHullData::KeptCount());
  const ConvexHullData fresh;
  EXPECT_TRUE(again->points.Empty());
  EXPECT_TRUE(again->reducedPoints.Empty());
  EXPECT_TRUE(again->partIds.Empty());
  EXPECT_EQ(fresh.mass, again->mass);
  EXPECT_EQ(fresh.partsVolume, again->partsVolume);
  EXPECT_EQ(fresh.boundsVolume, again->boundsVolume);
  EXPECT_EQ(fresh.boundsMin, again->boundsMin);
  EXPECT_EQ(fresh.boundsMax, again->boundsMax);
  EXPECT_EQ(fresh.massMoment, again->massMoment);
  EXPECT_EQ(pointRoom, again->points.Capacity());
  EXPECT_EQ(idRoom, again->partIds.Capacity());

  // One cube on the reused record and on a new one: the same hull, and no trace of the two cubes.
  ConvexHullData* other = new ConvexHullData();
  build(*again, 1, 4);
  build(*other, 1, 4);
  ASSERT_EQ(other->points.Size(), again->points.Size());
  for (u32 i = 0; i < other->points.Size(); ++i) EXPECT_EQ(other->points[i], again->points[i]) << i;
  ASSERT_EQ(1u, again->partIds.Size());
  EXPECT_EQ(4u, again->partIds[0]);
  EXPECT_FLOAT_EQ(other->mass, again->mass);
  EXPECT_FLOAT_EQ(other->partsVolume, again->partsVolume);
  EXPECT_FLOAT_EQ(other->boundsVolume, again->boundsVolume);
  EXPECT_EQ(other->boundsMin, again->boundsMin);
  EXPECT_EQ(other->boundsMax, again->boundsMax);
  EXPECT_EQ(other->massMoment, again->massMoment);
  const u32 children = v->partMasses.Size();
  ASSERT_TRUE(v->AddCollisionPart(*again, nullptr, 0));
  EXPECT_EQ(children + 1, v->partMasses.Size());
  ConvexHullData::Release(again);
  ConvexHullData::Release(other);
  ConvexHullData::Release(nullptr);
  EXPECT_EQ(kept + 2, ConvexHullData::KeptCount());
}

// A part's entries grow a hull's lists once each, not a doubling at a time: a new record takes one block
// for the points of both cubes and one for their ids.
TEST_F(BodyPartsTest, APartsEntriesGrowAHullsListsOnce) {
  IVehiclePhysics* v = MakeBody(At(0, 20.0f, 0));
  CubeRecord a(0.0f), b(2.0f);
  VehiclePartHull hulls[2];
  hulls[0].record = &a.record;
  hulls[1].record = &b.record;
  ConvexHullData into, unused;
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  ASSERT_TRUE(v->AssignPartsToBodies(into, unused, btTransform::getIdentity(), hulls, 2, 8.0f, 3, 0));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount - before, 2u);
  EXPECT_EQ(into.points.Size(), 16u);
  EXPECT_EQ(into.partIds.Size(), 2u);
  EXPECT_TRUE(unused.points.Empty());
}

// The room made ahead for hulls alive at once: that many records wait with room for their points, so
// taking and filling them takes no heap block; their shapes take kept blocks; a smaller record given
// back waits behind the roomy ones; asking for no more makes nothing.
TEST_F(BodyPartsTest, TheHullRoomServesItsRecordsAndTheirShapesWithoutTheHeap) {
  constexpr u32 kRecords = 5;
  const std::vector<btVector3> cube = Cube(btVector3(0, 1, 0), 0.5f);
  const u32 points = 3 * static_cast<u32>(cube.size());
  const size_t shapeBytes = sizeof(btConvexHullShape);
  const u32 shapesKept = Physics::KeptRecords(shapeBytes);
  ConvexHullData::KeepRoom(kRecords, points, 0, 3);
  EXPECT_EQ(ConvexHullData::RoomMade(), kRecords);
  ASSERT_GE(ConvexHullData::KeptCount(), kRecords);
  EXPECT_GE(Physics::KeptRecords(shapeBytes), shapesKept + kRecords);
  ConvexHullData* small = new ConvexHullData();
  ConvexHullData::Release(small);

  std::vector<ConvexHullData*> taken;
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (u32 i = 0; i < kRecords; ++i) {
    ConvexHullData* h = ConvexHullData::Create();
    for (u32 k = 0; k < 3; ++k)
      h->AddPoints(cube.data(), static_cast<u32>(cube.size()), btTransform(btMatrix3x3::getIdentity(), btVector3(k, 0, 0)), k, 1.0f);
    taken.push_back(h);
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount - before, 0u) << "the records and their lists were kept";
  for (ConvexHullData* h : taken) EXPECT_NE(h, small) << "the smaller record waits behind";
  const u32 shapesBefore = Physics::KeptRecords(shapeBytes);
  std::vector<btConvexHullShape*> shapes;
  for (ConvexHullData* h : taken) shapes.push_back(h->BuildShape());
  EXPECT_EQ(Physics::KeptRecords(shapeBytes) + kRecords, shapesBefore) << "each shape took a kept block";
  for (btConvexHullShape* shape : shapes) {
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getNumPoints(), static_cast<int>(points));
    delete shape;
  }
  EXPECT_EQ(ConvexHullData::Create(), small);
  ConvexHullData::Release(small);
  for (ConvexHullData* h : taken) ConvexHullData::Release(h);
  const u32 kept = ConvexHullData::KeptCount();
  ConvexHullData::KeepRoom(kRecords, points, 0, 3);
  EXPECT_EQ(ConvexHullData::KeptCount(), kept);
  EXPECT_EQ(Physics::KeptRecords(shapeBytes), shapesBefore);
}

// Room for compounds like one of three children: the compounds, their trees, their child lists' final
// blocks and their tree nodes are kept, so making them and adding the children takes nothing from the heap.
TEST_F(BodyPartsTest, TheCompoundRoomServesBodiesOfAsManyChildren) {
  constexpr u32 kBodies = 4;
  btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
  auto fill = [&](btCompoundShape& c) {
    for (int k = 0; k < 3; ++k) c.addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(k, 0, 0)), &box);
  };
  {
    // The smaller lists a body passes through come and go: one body made and gone keeps them.
    btCompoundShape warm;
    fill(warm);
    ConvexHullData::KeepCompoundRoom(warm, kBodies);
  }
  const u64 heap = Physics::BulletHeapCalls();
  std::vector<std::unique_ptr<btCompoundShape>> bodies;
  for (u32 i = 0; i < kBodies; ++i) bodies.push_back(std::make_unique<btCompoundShape>());
  for (auto& c : bodies) fill(*c);
  EXPECT_EQ(Physics::BulletHeapCalls(), heap);
  for (auto& c : bodies) EXPECT_EQ(c->getNumChildShapes(), 3);
}

// Line blocks kept ahead: that many of the size are taken without the heap; asking for no more makes
// nothing.
TEST_F(BodyPartsTest, LineBlocksKeptAheadServeThatManyTakes) {
  constexpr u32 kLines = 7, kBlocks = 9;
  VehicleInternal::KeepLineBlocks(kLines, kBlocks);
  ASSERT_GE(VehicleInternal::LineBlocksKept(kLines * 64), kBlocks);
  EXPECT_EQ(VehicleInternal::KeepLineBlocks(kLines, kBlocks), 0u);
  std::vector<void*> taken;
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (u32 i = 0; i < kBlocks; ++i) taken.push_back(VehicleInternal::LineAllocate(kLines * 64, 64));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  for (void* b : taken) VehicleInternal::LineFree(b, kLines * 64, 64);
}

TEST_F(BodyPartsTest, PartsNearAPointAreReportedByTheirIds) {
  IVehiclePhysics* v = MakeBody(At(0, 20.0f, 0));
  const std::vector<btVector3> a = Cube(btVector3(4, 1, 1), 0.25f);
  const std::vector<btVector3> b = Cube(btVector3(-4, 1, 1), 0.25f);
  ASSERT_TRUE(v->AddCollisionHull(a.data(), 8, 1.0f, 7, -2, nullptr));
  ASSERT_TRUE(v->AddCollisionHull(b.data(), 8, 1.0f, 8, -2, nullptr));
  auto& vp = static_cast<VehiclePhysics&>(*v);
  const btVector3 nearA = vp.CentreOfMassFrame().invXform(btVector3(4.4f, 1, 1));
  Found found;
  v->QueryPartsNearPoint(nearA, 0.3f, &Found::Collect, &found);
  ASSERT_EQ(1u, found.parts.size());
  EXPECT_EQ(7, found.parts[0]);
  found.parts.clear();
  v->QueryPartsNearPoint(vp.CentreOfMassFrame().invXform(btVector3(0, 1, 8)), 0.0f, &Found::Collect, &found);
  EXPECT_TRUE(found.parts.empty());
}

TEST_F(BodyPartsTest, RescalingKeepingTheMassMovesTheUnitsButNotTheirSizes) {
  IVehiclePhysics* v = MakeCar(At(0, 20.0f, 0));
  auto& vp = static_cast<VehiclePhysics&>(*v);
  const f32 mass = vp.Mass();
  VehicleWheel* w = v->Wheel(0);
  const btVector3 mount = w->m_mountInCar;
  const f32 radius = w->GetRadius();
  ASSERT_TRUE(v->SetScaleKeepingMass(btVector3(2, 2, 2)));
  EXPECT_FLOAT_EQ(mass, vp.Mass());
  EXPECT_FLOAT_EQ(radius, w->GetRadius());
  EXPECT_LT((w->m_mountInCar - mount * 2.0f).length(), 1e-5f);
  EXPECT_FALSE(v->SetScaleKeepingMass(btVector3(0, 1, 1)));
  EXPECT_FLOAT_EQ(2.0f, v->scale.y());
}

}  // namespace bodyparts_test
}  // namespace Engine_VehiclePhysics_BodyParts_test
