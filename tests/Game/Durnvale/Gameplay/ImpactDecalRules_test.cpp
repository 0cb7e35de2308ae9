// The impact decal rules: which hit entities take a decal (cars and static scene objects always, car
// parts by their state, a part in state 2 only on its sides) and the bone the decal follows.
#include "Game/Durnvale/Gameplay/ImpactDecalRules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/SceneCollisionEntity.h"

namespace Game_Durnvale_Gameplay_ImpactDecalRules_test {
namespace {

i32 s_state = 0;

class ImpactDecalRules : public ::testing::Test {
 protected:
  void SetUp() override {
    for (ClassDescriptor* c : {&BaseEntity::s_class, &SceneCollisionEntity::s_class, &CarPart::s_class, &Car::s_class})
      if (!c->IsRegistered()) Rtti::RegisterClass(c);
    GetImpactDecalRuleHooks().carPartState = [](const CarPart&) { return s_state; };
  }
  void TearDown() override { GetImpactDecalRuleHooks() = {}; }
};

TEST_F(ImpactDecalRules, CarsAndSceneObjectsTakeDecalsOtherEntitiesDoNot) {
  Car car;
  SceneCollisionEntity scenery;
  BaseEntity other;
  for (const Vec3& n : {Vec3(0, 1, 0), Vec3(1, 0, 0)}) {
    EXPECT_TRUE(CanPlaceImpactDecal(&car, n)) << "a car body, whatever the normal";
    EXPECT_TRUE(CanPlaceImpactDecal(&scenery, n));
    EXPECT_FALSE(CanPlaceImpactDecal(&other, n));
  }
  EXPECT_FALSE(CanPlaceImpactDecal(nullptr, Vec3(0, 1, 0)));
}

TEST_F(ImpactDecalRules, APartsStateDecidesAndState2TakesDecalsOnlyOnItsSides) {
  CarPart part;
  // The part is turned a quarter about its up axis: its side axis (up x forward = -x) becomes z.
  Transform t = Transform::Identity();
  const f32 h = std::sqrt(0.5f);
  t.rotation = Quat{0.0f, h, 0.0f, h};
  part.SetTransform(t);
  struct Case {
    i32 state;
    Vec3 normal;
    bool placed;
  } cases[] = {
      {10, Vec3(0, 1, 0), true},  {3, Vec3(0, 0, 1), false},        {4, Vec3(0, 0, 1), false},
      {0, Vec3(0, 1, 0), true},   {7, Vec3(0, 1, 0), true},         {2, Vec3(0, 1, 0), false},
      {2, Vec3(0, 0, 1), true},   {2, Vec3(0, 0, -1), true},        {2, Vec3(1, 0, 0), false},
      {2, Vec3(0.0f, 0.4f, 0.916515f), true}, {2, Vec3(0.0f, 0.45f, 0.893029f), false},
  };
  for (const Case& c : cases) {
    s_state = c.state;
    EXPECT_EQ(CanPlaceImpactDecal(&part, c.normal), c.placed)
        << "state " << c.state << " normal " << c.normal.x << " " << c.normal.y << " " << c.normal.z;
  }
  GetImpactDecalRuleHooks().carPartState = nullptr;
  EXPECT_TRUE(CanPlaceImpactDecal(&part, Vec3(0, 1, 0))) << "without the part model's state";
}

TEST_F(ImpactDecalRules, TheBoneIsTheRopeQuerysOrZero) {
  BaseEntity e;
  EXPECT_EQ(FindImpactDecalBone(e, Vec3(1, 2, 3)), 0);
  GetImpactDecalRuleHooks().nearestRopeSnapBone = [](EngineEntity&, const Vec3& p) { return p.x > 0 ? 5 : -1; };
  EXPECT_EQ(FindImpactDecalBone(e, Vec3(1, 2, 3)), 5);
  EXPECT_EQ(FindImpactDecalBone(e, Vec3(-1, 2, 3)), 0) << "none found";
}

}  // namespace
}  // namespace Game_Durnvale_Gameplay_ImpactDecalRules_test
