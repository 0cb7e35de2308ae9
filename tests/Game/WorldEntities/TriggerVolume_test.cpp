/*
 * Builds trigger volumes from a path outline and two heights, and checks them in two ways: by
 * asking the volume whether a point is inside, and by stepping a small body through the physics
 * world to see which sensors it touches. The two can differ, since a flat, plain or self-crossing
 * path has no sensors yet still answers point queries. Changing a height or moving the entity
 * replaces the sensors, so a pointer to one holds only until the next such change.
 */
#include "Game/WorldEntities/TriggerVolume.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/ContactReports.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "PhysicsSceneFixture.h"
#include "VolumeFixtures.h"

namespace Game_WorldEntities_TriggerVolume_test {
namespace {

struct SensorLog final : PhysicsStepListener {
  void OnPreStep(u32, u32) override {}
  void OnPostStep(u32) override {}
  // Keeps only the sensor pairs; what solid bodies touch plays no part here.
  void OnContacts(const SensorContact* s, u32 n, const PairContact*, u32, const PointContact*, u32, u32) override {
    for (u32 i = 0; i < n; ++i) pairs.emplace_back(s[i].a, s[i].b);
  }
  // Whether `probe` overlapped a sensor owned by `owner`.
  bool Saw(const RigidObject* probe, const void* owner) const {
    // Either side of a pair may be the probe, so both orders are tried.
    for (const auto& [a, b] : pairs)
      if ((a == probe && b->owner == owner) || (b == probe && a->owner == owner)) return true;
    return false;
  }
  std::vector<std::pair<RigidObject*, RigidObject*>> pairs;
};

class TriggerVolumeTest : public PhysicsSceneFixture {
 protected:
  void SetUp() override {
    StartScene({&BaseEntity::s_class, &PathObject::s_class, &TriggerVolume::s_class}, &log);
    OpenWorld();
    area = gameentitytest::DefinitionTable("{ path_type = \"Area\" }");
    plain = gameentitytest::DefinitionTable("{ }");
  }

  // The heights are set as text after creation, so each goes through the same parsing and rebuild
  // as any later change. bottom is a depth given as a positive number: 1 puts the floor at -1. The
  // def member is filled anew on each call, so finish with one volume before making the next.
  TriggerVolume* Make(const std::vector<Vec3>& points, f32 surface, f32 bottom, const Transform& at = Transform(),
                      bool isArea = true) {
    def = EntityDef();
    def.classRecord = &TriggerVolume::s_class;
    def.nameId = entitytest::Name("trigger_def");
    def.scriptTable = isArea ? &area : &plain;
    const XmlNode node = volumetest::PathElement(docs, points);
    EngineEntity* e = world.Container().CreateEntity(&def, TriggerVolume::s_class, entitytest::MakeGuid(++seed),
                                                     entitytest::Name("vol"), 3, &node, at, 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(TriggerVolume::s_class));
    auto* v = static_cast<TriggerVolume*>(e);
    char value[32];
    std::snprintf(value, sizeof value, "%g", surface);
    EXPECT_TRUE(v->SetAttribute("surface", value));
    std::snprintf(value, sizeof value, "%g", bottom);
    EXPECT_TRUE(v->SetAttribute("bottom", value));
    return v;
  }
  // A small dynamic probe at `p`, stepped once; whether it overlapped a sensor of `v`.
  bool ProbeSees(const TriggerVolume* v, const Vec3& p) {
    RigidObject* probe = Box(physics, physics_test::At(p.x, p.y, p.z), Vec3(0.1f, 0.1f, 0.1f), 1.0f);
    // Only this step's pairs may count; older ones can also point at sensors that a rebuild has
    // since destroyed.
    log.pairs.clear();
    physics->Step(1.0f / 30.0f);
    // Read before the probe is destroyed, because the pairs hold bare pointers to it.
    const bool saw = log.Saw(probe, v);
    Forget(probe);
    probe->Destroy();
    return saw;
  }

  SensorLog log;
  EntityDef def;
  ScriptTable area, plain;
  std::vector<std::unique_ptr<XmlDocument>> docs;
};

TEST_F(TriggerVolumeTest, PointsInsideThePrismIncludingFloorAndCeiling) {
  TriggerVolume* v = Make(volumetest::Square(10.0f), 2.0f, 1.0f);
  EXPECT_FLOAT_EQ(v->BottomHeight(), -1.0f);
  EXPECT_FLOAT_EQ(v->TopHeight(), 2.0f);
  // Points exactly on the floor (-1) and the ceiling (2) count as inside; 0.01 beyond either does
  // not.
  struct Case {
    Vec3 p;
    bool inside;
  } cases[] = {
      {Vec3(5, 0, 5), true},      {Vec3(5, -1, 5), true},         {Vec3(5, 2, 5), true},
      {Vec3(5, 2.01f, 5), false}, {Vec3(5, -1.01f, 5), false},    {Vec3(-0.5f, 0, 5), false},
      {Vec3(5, 0, 10.5f), false}, {Vec3(9.9f, 1.9f, 0.1f), true},
  };
  for (const Case& c : cases) EXPECT_EQ(v->IsPointInside(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST_F(TriggerVolumeTest, FlatVolumeWithoutHeightBuildsNothingButAnswersAtItsHeight) {
  TriggerVolume* v = Make(volumetest::Square(10.0f), 0.0f, 0.0f);
  EXPECT_TRUE(v->Sensors().Empty());
  // Floor and ceiling are both at 0 and both inclusive, so that one height is still inside.
  EXPECT_TRUE(v->IsPointInside(Vec3(5, 0, 5)));
  EXPECT_FALSE(v->IsPointInside(Vec3(5, 0.0001f, 5)));
}

TEST_F(TriggerVolumeTest, HeightPropertiesClampAndRebuildAndOtherNamesPassOn) {
  TriggerVolume* v = Make(volumetest::Square(10.0f), 2.0f, 1.0f);
  ASSERT_EQ(v->Sensors().Size(), 2u);  // two triangles of the square
  // Kept to tell a rebuild from a change to the existing body.
  const RigidObject* before = v->Sensors()[0];
  // Clamped to 0, which leaves the span from -1 to 0, so there are still two sensors.
  EXPECT_TRUE(v->SetAttribute("surface", "-3"));
  EXPECT_EQ(v->Surface(), 0.0f);
  EXPECT_FLOAT_EQ(v->TopHeight(), 0.0f);
  ASSERT_EQ(v->Sensors().Size(), 2u);
  EXPECT_NE(v->Sensors()[0], before);  // rebuilt with the new height
  EXPECT_TRUE(before->IsDestroyed());
  // NaN fails every ordered comparison, so a plain test for values below 0 would let it through;
  // it has to end up as 0 too.
  EXPECT_TRUE(v->SetAttribute("bottom", "nan"));
  EXPECT_EQ(v->Bottom(), 0.0f);
  EXPECT_TRUE(v->Sensors().Empty());  // no height left
  v->SetAttribute("Surface", "5");    // not this class's name: the base decides
  EXPECT_EQ(v->Surface(), 0.0f);
  // The bounds grow by both heights.
  EXPECT_TRUE(v->SetAttribute("surface", "3"));
  EXPECT_TRUE(v->SetAttribute("bottom", "0.5"));
  EXPECT_FLOAT_EQ(v->m_localBoundsMax.y, 3.0f);
  EXPECT_FLOAT_EQ(v->m_localBoundsMin.y, -0.5f);
}

TEST_F(TriggerVolumeTest, SelfIntersectingOutlineBuildsNoPhysicsButKeepsItsWinding) {
  // A pentagram: its centre is wound twice.
  std::vector<Vec3> star;
  // Steps of 144 degrees join every second point of a regular pentagon, with the first tip at (0,
  // 0, 10).
  for (int i = 0; i < 5; ++i) {
    const f32 a = static_cast<f32>(i) * 4.0f * 3.14159265f / 5.0f;
    star.push_back(Vec3(10.0f * std::sin(a), 0.0f, 10.0f * std::cos(a)));
  }
  TriggerVolume* v = Make(star, 1.0f, 1.0f);
  EXPECT_TRUE(v->Sensors().Empty());
  // An even-odd rule would call this point outside; counting the turns gives two, which is inside.
  EXPECT_TRUE(v->IsPointInside(Vec3(0, 0, 0)));
  EXPECT_TRUE(v->IsPointInside(Vec3(0, 0, 8)));    // a tip, wound once
  EXPECT_FALSE(v->IsPointInside(Vec3(0, 0, -9)));  // between two tips
}

TEST_F(TriggerVolumeTest, NonAreaPathOrNoCollisionBuildsNoSensors) {
  TriggerVolume* plainPath = Make(volumetest::Square(10.0f), 2.0f, 1.0f, Transform(), false);
  EXPECT_TRUE(plainPath->Sensors().Empty());
  EXPECT_TRUE(plainPath->IsPointInside(Vec3(5, 0, 5)));
  TriggerVolume* v = Make(volumetest::Square(10.0f), 2.0f, 1.0f);
  // Clearing the flag does not touch sensors that already exist, so the physics is released and
  // built again to make it count.
  v->m_setupFlags &= static_cast<u8>(~ENTITY_SETUP_COLLISION);
  v->ReleasePhysics();
  v->InitPhysics();
  EXPECT_TRUE(v->Sensors().Empty());
}

TEST_F(TriggerVolumeTest, NearestBoundaryTable) {
  TriggerVolume* v = Make(volumetest::Square(10.0f), 2.0f, 1.0f);  // heights -1 .. 2
  // The smallest of the distances to the walls and the two caps wins. At (1, 0.5, 5) the wall is 1
  // away and each cap 1.5, so the wall is chosen; at (5, 1.8, 5) the ceiling is only 0.2 away.
  struct Case {
    Vec3 p;
    Vec3 direction;
    f32 distance;
  } cases[] = {
      {Vec3(1, 0.5f, 5), Vec3(-1, 0, 0), 1.0f},      // nearest wall, pointing out
      {Vec3(5, 0.5f, 9.5f), Vec3(0, 0, 1), 0.5f},    // the far wall
      {Vec3(5, 1.8f, 5), Vec3(0, 1, 0), 0.2f},       // the ceiling
      {Vec3(5, -0.9f, 5), Vec3(0, -1, 0), 0.1f},     // the floor
      {Vec3(5, 0.5f, 5), Vec3(0, 1, 0), 1.5f},       // caps tie: the ceiling
      {Vec3(-0.5f, 0.5f, 5), Vec3(-1, 0, 0), 0.0f},  // outside: direction kept, distance 0
  };
  for (const Case& c : cases) {
    const TriggerVolume::Boundary b = v->GetNearestBoundary(c.p);
    EXPECT_NEAR(b.distance, c.distance, 1e-5f) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_NEAR(b.direction.x, c.direction.x, 1e-5f);
    EXPECT_NEAR(b.direction.y, c.direction.y, 1e-5f);
    EXPECT_NEAR(b.direction.z, c.direction.z, 1e-5f);
  }
  // Near a corner the direction points at the corner.
  const TriggerVolume::Boundary corner = v->GetNearestBoundary(Vec3(-0.3f, 0.5f, -0.4f));
  // From (-0.3, -0.4) to the corner at the origin is (0.3, 0.4), of length 0.5, which normalises
  // to (0.6, 0.8).
  EXPECT_NEAR(corner.direction.x, 0.6f, 1e-5f);
  EXPECT_NEAR(corner.direction.z, 0.8f, 1e-5f);
  EXPECT_EQ(corner.distance, 0.0f);
  // The cast picks the entity overload; a null entity gives a zero direction and a zero distance.
  const TriggerVolume::Boundary none = v->GetNearestBoundary(static_cast<const EngineEntity*>(nullptr));
  EXPECT_EQ(none.distance, 0.0f);
  EXPECT_EQ(none.direction.LengthSq(), 0.0f);
}

TEST_F(TriggerVolumeTest, SensorsFollowTheEntityFrameAndReportOverlaps) {
  Transform at;
  at.position = Vec3(100.0f, 5.0f, 0.0f);
  at.rotation = Quat(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));  // a quarter turn about +y
  TriggerVolume* v = Make(volumetest::Square(10.0f), 2.0f, 1.0f, at);
  ASSERT_EQ(v->Sensors().Size(), 2u);
  for (const RigidObject* s : v->Sensors()) {
    EXPECT_TRUE(s->flags & kObjectSensor);
    // The owner is what the overlap log matches a sensor by.
    EXPECT_EQ(s->owner, v);
    EXPECT_EQ(s->layerMask, 3u);
  }
  // Local (5, 0, 5) turned a quarter about +y is (5, 0, -5), then moved.
  const Vec3 inside(105.0f, 6.0f, -5.0f);
  EXPECT_TRUE(v->IsPointInside(inside));
  EXPECT_TRUE(ProbeSees(v, inside));
  EXPECT_FALSE(ProbeSees(v, Vec3(5.0f, 0.5f, 5.0f)));     // where the volume would be without its frame
  EXPECT_FALSE(ProbeSees(v, Vec3(105.0f, 9.0f, -5.0f)));  // above the ceiling

  // Moving the entity rebuilds the sensors in the new place.
  Transform moved = at;
  moved.position = Vec3(0.0f, 5.0f, 0.0f);
  // From here on the old place must fail and the new one pass, for the point query and for the
  // physics alike.
  ASSERT_TRUE(v->SetTransform(moved));
  EXPECT_FALSE(v->IsPointInside(inside));
  EXPECT_TRUE(v->IsPointInside(Vec3(5.0f, 6.0f, -5.0f)));
  EXPECT_TRUE(ProbeSees(v, Vec3(5.0f, 6.0f, -5.0f)));
  EXPECT_FALSE(ProbeSees(v, inside));

  // Removing the entity's physics leaves no sensor behind in the world.
  v->ReleasePhysics();
  EXPECT_TRUE(v->Sensors().Empty());
  // The same point was seen before the release, so a sensor left in the world would show up here.
  EXPECT_FALSE(ProbeSees(v, Vec3(5.0f, 6.0f, -5.0f)));
}

}  // namespace
}  // namespace Game_WorldEntities_TriggerVolume_test
