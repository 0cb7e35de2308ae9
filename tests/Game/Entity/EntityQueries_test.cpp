// Entity queries with boxes, capsules and cones in a real physics world of static bodies, each owned
// by an entity; a car's compound body whose child shapes belong to its parts.
#include "Game/Entity/EntityQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Utils/Misc/TestLog.h"
#include "PhysicsWorldFixture.h"

namespace Game_Entity_EntityQueries_test {
namespace {

// Despite its name it compares entity pointers, not names. It holds the pointer without owning it,
// so the entity must outlive the filter.
class RejectNamed final : public EntityQueryFilter {
 public:
  explicit RejectNamed(const EngineEntity* e) : m_entity(e) {}
  // True drops the hit. For a compound body the entity passed in is the part that owns the child
  // shape, not the body's owner.
  bool Reject(EngineEntity*, EngineEntity* hit, u32) override { return hit == m_entity; }

 private:
  const EngineEntity* m_entity;
};

class ShapeQueries : public PhysicsWorldFixture {
 protected:
  // Sorted because the order of hits is not part of the checks. Duplicates stay in, so an entity
  // reported twice fails the comparison. Names are copied by length and need no terminator.
  static std::vector<std::string> Names(const Vector<EntityQueryHit>& hits) {
    std::vector<std::string> names;
    for (const EntityQueryHit& h : hits) names.emplace_back(h.entity->GetName().ptr, h.entity->GetName().len);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ShapeQueries, ACompoundsChildShapesNameThePartsThatPutThemThere) {
  EngineEntity* car = Entity("car", Vec3(0, 1, 0));
  // The wheels get no body of their own; they can be hit only through the car's child shapes.
  EngineEntity* left = Entity("left_wheel");
  EngineEntity* right = Entity("right_wheel");
  const ShapeDesc parts[2] = {Box(Vec3(0.5f, 0.5f, 0.5f), Vec3(-0.6f, 0, 0)),
                              Box(Vec3(0.5f, 0.5f, 0.5f), Vec3(0.6f, 0, 0))};
  Body(car, Vec3(0, 1, 0), parts, 2);
  CompoundCollisionComponent* compound = CreateEngineComponent<CompoundCollisionComponent>(car);
  ASSERT_NE(compound, nullptr);
  // The flag ties an entry to a child shape by its place in parts: bit 0 to the first box, at x =
  // -0.6, and bit 1 to the second, at x = 0.6. Changing the order of parts alone would swap the
  // wheels.
  compound->entries.PushBack({nullptr, left->Handle(), CompoundCollisionComponent::kFlagShapeBit0, 0});
  compound->entries.PushBack({nullptr, right->Handle(), CompoundCollisionComponent::kFlagShapeBit1, 0});

  // Reaches from x = -1.5 to 1.5 at the car's height, so it crosses both child shapes.
  const QueryOrientedBox across{Vec3(0, 1, 0), Vec3(1.5f, 0.2f, 0.2f), Quat::Identity()};
  Vector<EntityQueryHit> hits;
  OverlapCollect(hits, physics, across, 0x1, nullptr, EntityCollectMode::PerEntity);
  EXPECT_EQ(Names(hits), (std::vector<std::string>{"left_wheel", "right_wheel"}));
  for (const EntityQueryHit& h : hits)
    EXPECT_EQ(h.flags, static_cast<u32>(h.entity == left ? CompoundCollisionComponent::kFlagShapeBit0
                                                         : CompoundCollisionComponent::kFlagShapeBit1));
  // Counts by body, so two touched children make one record. The size of 1 also shows that each
  // call replaces the old contents of hits.
  OverlapCollect(hits, physics, across, 0x1, nullptr, EntityCollectMode::PerObject);
  EXPECT_EQ(hits.Size(), 1u) << "one record for the compound body";

  RejectNamed noLeft(left);
  // Rejecting one wheel leaves the other, so the filter is asked for each part and not once for
  // the whole car.
  OverlapCollect(hits, physics, across, 0x1, &noLeft, EntityCollectMode::PerEntity);
  EXPECT_EQ(Names(hits), (std::vector<std::string>{"right_wheel"}));

  // A part whose handle is stale (another generation) leaves the hit with the owner.
  compound->entries[0].owner = left->Handle() + (1u << 24);
  // Spans x from -0.8 to -0.4, so it touches only the left child, whose entry is now stale; the
  // car is therefore the one name left.
  OverlapCollect(hits, physics, QueryOrientedBox{Vec3(-0.6f, 1, 0), Vec3(0.2f, 0.2f, 0.2f), Quat::Identity()}, 0x1,
                 nullptr, EntityCollectMode::PerEntity);
  EXPECT_EQ(Names(hits), (std::vector<std::string>{"car"}));
}

// The quick test accepts any body whose bounding box meets the query box, while the precise one
// needs the shape itself to touch.
TEST_F(ShapeQueries, TheBoxQuickTestComparesBoundsThePreciseOneShapes) {
  EngineEntity* ball = Entity("ball");
  ShapeDesc sphere;
  sphere.m_kind = kShapeSphere;
  sphere.m_radius = 1.0f;
  sphere.m_material = Physics::DefaultMaterial();
  Body(ball, Vec3(0, 0, 0), &sphere, 1);
  // Its corner nearest the centre is 0.8 * sqrt(3), about 1.39, away, beyond the radius of 1, yet
  // the box fits within the sphere's bounds of -1 to 1.
  const QueryBox corner{Vec3(0.8f, 0.8f, 0.8f), Vec3(1.0f, 1.0f, 1.0f)};  // inside the bounds, outside the ball
  // Its farthest corner is about 0.69 from the centre, so the whole box lies within the ball.
  const QueryBox inside{Vec3(0.2f, 0.2f, 0.2f), Vec3(0.4f, 0.4f, 0.4f)};
  RejectNamed noBall(ball);
  // One row for each way the answer can change. The empty box has equal x limits of 0.3 and lies
  // inside the ball, so only its missing width explains the miss.
  struct Case {
    const char* what;
    QueryBox box;
    bool precise;
    u32 flags;
    EntityQueryFilter* filter;
    bool hit;
  } cases[] = {
      {"bounds touch", corner, false, 0x1, nullptr, true},
      {"shape misses", corner, true, 0x1, nullptr, false},
      {"shape touches", inside, true, 0x1, nullptr, true},
      {"the hit-box bit alone asks no bodies", inside, true, kQueryHitBoxBit, nullptr, false},
      {"filtered", inside, true, 0x1, &noBall, false},
      {"filtered quick", corner, false, 0x1, &noBall, false},
      {"empty box", QueryBox{Vec3(0.3f, 0.3f, 0.3f), Vec3(0.3f, 0.5f, 0.5f)}, true, 0x1, nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(OverlapBoxAny(physics, c.box, c.precise, c.flags, c.filter), c.hit) << c.what;
}

TEST_F(ShapeQueries, ACapsuleStandsOnItsFramesUpAxis) {
  BoxEntity("lamp", Vec3(0, 1.3f, 0), 0.2f);  // bottom at 1.1: the upright capsule's cap reaches 1.2
  Vector<EntityQueryHit> hits;
  // The 2.0 is the length between the cap centres, without the caps: half of it plus the radius
  // 0.2 gives the reach of 1.2.
  QueryCapsule capsule{0.2f, 2.0f, Vec3(0, 0, 0), Quat::Identity()};
  OverlapCollect(hits, physics, capsule, 0x1, nullptr, EntityCollectMode::EveryHit);
  EXPECT_EQ(Names(hits), (std::vector<std::string>{"lamp"}));
  // Now the capsule rises only 0.2 above the origin, well under the lamp's bottom at 1.1.
  capsule.rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 3.14159265f * 0.5f);  // lying along x
  OverlapCollect(hits, physics, capsule, 0x1, nullptr, EntityCollectMode::EveryHit);
  EXPECT_TRUE(hits.Empty());
}

// Each box outside the cone fails for a different reason, so a check that is dropped from the
// query shows up as an extra name.
TEST_F(ShapeQueries, TheNearestPenetratedBodyInTheConeWins) {
  EngineEntity* near = BoxEntity("near", Vec3(0, 0, -4), 0.25f);
  BoxEntity("far", Vec3(0, 0, -8), 0.25f);
  // Its inner side is at x = 2.75, while at depth 3 the cone reaches 3 * tan(30 degrees), about
  // 1.73.
  BoxEntity("aside", Vec3(3, 0, -3), 0.25f);    // the cone is 1.73 wide there
  BoxEntity("behind", Vec3(0, 0, 4), 0.25f);    // the cone opens forward only
  BoxEntity("beyond", Vec3(0, 0, -12), 0.25f);  // past its length
  // A half angle of 30 degrees and a length of 10, opening along -z from the origin.
  const QueryCone cone{Vec3(0, 0, 0), Quat::Identity(), 3.14159265f / 6.0f, 10.0f};

  Vector<EntityQueryHit> hits;
  OverlapCollect(hits, physics, cone, 0x1, nullptr, EntityCollectMode::PerEntity);
  EXPECT_EQ(Names(hits), (std::vector<std::string>{"far", "near"}));

  EntityQueryHit nearest;
  ASSERT_TRUE(FindNearestInCone(nearest, physics, cone, 0x1, nullptr));
  EXPECT_EQ(nearest.entity, near);
  RejectNamed noNear(near);
  // With the nearest body rejected the search goes on to the next one instead of failing, and the
  // reused record is overwritten.
  ASSERT_TRUE(FindNearestInCone(nearest, physics, cone, 0x1, &noNear));
  EXPECT_EQ(std::string(nearest.entity->GetName().ptr, nearest.entity->GetName().len), "far");

  // Turned a quarter about up, the cone looks along -x and sees nothing.
  QueryCone turned = cone;
  turned.rotation = Quat::FromAxisAngle(WorldAxes::Up, 3.14159265f * 0.5f);
  // Starts without an entity and must stay so, since a failed search leaves the record's entity
  // alone.
  EntityQueryHit untouched;
  EXPECT_FALSE(FindNearestInCone(untouched, physics, turned, 0x1, nullptr));
  EXPECT_EQ(untouched.entity, nullptr);

  // Zero, a right angle and about 115 degrees describe no usable cone, so both queries find
  // nothing. On the first round hits still holds two records from the earlier collect, which shows
  // that a refused cone also empties the list.
  for (f32 angle : {0.0f, 3.14159265f * 0.5f, 2.0f}) {
    QueryCone bad = cone;
    bad.halfAngle = angle;
    OverlapCollect(hits, physics, bad, 0x1, nullptr, EntityCollectMode::EveryHit);
    EXPECT_TRUE(hits.Empty()) << angle;
    EXPECT_FALSE(FindNearestInCone(untouched, physics, bad, 0x1, nullptr)) << angle;
  }
}

TEST_F(ShapeQueries, ABodysOwnerIsDescribedWithItsPosition) {
  EngineEntity* crate = Entity("crate", Vec3(1, 2, 3));
  const ShapeDesc d = Box(Vec3(0.5f, 0.5f, 0.5f));
  RigidObject* body = Body(crate, Vec3(1, 2, 3), &d, 1);
  // A body without an owner, for the branch that can only report an invalid owner.
  RigidObject* stray = Body(nullptr, Vec3(9, 0, 0), &d, 1);
  TestLog log;
  DescribeBodyOwner(body->CollisionObject());
  DescribeBodyOwner(stray->CollisionObject());
  // Positions are printed with three decimals. Each text must appear exactly once, so the owned
  // body gives one description and the stray one gives only the message about its owner.
  EXPECT_EQ(log.Count(LOG_INFO, ", pos = (1.000 2.000 3.000)"), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "crate"), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "Object has invalid body owner."), 1);
}

}  // namespace
}  // namespace Game_Entity_EntityQueries_test
