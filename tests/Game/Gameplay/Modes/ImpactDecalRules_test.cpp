// The impact decal rules: which hit entities take a decal (cars and static scene objects always, car
// parts by their state, a part in state 2 only on its sides) and the bone the decal follows (the
// rope's snapping, tried on cars with bones beside the rope's own tests).
#include "Game/Gameplay/Modes/ImpactDecalRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/SceneCollisionEntity.h"

namespace Game_Gameplay_Modes_ImpactDecalRules_test {
namespace {

class ImpactDecalRules : public ::testing::Test {
 protected:
  void SetUp() override {
    for (ClassDescriptor* c : {&BaseEntity::s_class, &SceneCollisionEntity::s_class, &CarPart::s_class, &Car::s_class})
      if (!c->IsRegistered()) Rtti::RegisterClass(c);
  }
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
    part.m_uiAimType = c.state;
    EXPECT_EQ(CanPlaceImpactDecal(&part, c.normal), c.placed)
        << "state " << c.state << " normal " << c.normal.x << " " << c.normal.y << " " << c.normal.z;
  }
}

// A spawned part's state comes from its definition ("ui_aim_type": "TANK" is 3, "ROCKET" 4, "SCOPE"
// 10, "SHOTGUN" 2), and it decides the decal on the part as the car's game runs it.
class ImpactDecalOnSpawnedParts : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + R"(
Def.TankGun = { class = "CarPart", ui_aim_type = "tank" }
Def.RocketPod = { class = "CarPart", ui_aim_type = "ROCKET" }
Def.Scope = { class = "CarPart", ui_aim_type = "Scope" }
Def.Shotgun = { class = "CarPart", ui_aim_type = "SHOTGUN" }
Def.Oddity = { class = "CarPart", ui_aim_type = "nonsense" }
)");
    StartYard();
  }
};

TEST_F(ImpactDecalOnSpawnedParts, ThePartsDefinitionDecides) {
  struct Case {
    const char* def;
    Vec3 normal;
    bool placed;
  } cases[] = {
      {"TankGun", Vec3(1, 0, 0), false}, {"RocketPod", Vec3(1, 0, 0), false}, {"Scope", Vec3(0, 1, 0), true},
      {"Oddity", Vec3(0, 1, 0), true},   {"Shotgun", Vec3(0, 1, 0), false},   {"Shotgun", Vec3(-1, 0, 0), true},
  };
  for (const Case& c : cases) {
    EngineEntity* part = Make(c.def, At(Vec3()), nullptr);
    ASSERT_NE(part, nullptr) << c.def;
    EXPECT_EQ(CanPlaceImpactDecal(part, c.normal), c.placed) << c.def;
  }
}

TEST_F(ImpactDecalRules, AnEntityTheRopeCannotSnapToKeepsBoneZero) {
  BaseEntity e;
  SceneCollisionEntity scenery;
  EXPECT_EQ(FindImpactDecalBone(e, Vec3(1, 2, 3)), 0);
  EXPECT_EQ(FindImpactDecalBone(scenery, Vec3(1, 2, 3)), 0);
}

}  // namespace
}  // namespace Game_Gameplay_Modes_ImpactDecalRules_test
