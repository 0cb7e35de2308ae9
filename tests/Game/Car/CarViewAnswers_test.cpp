// The game's answers to the car's view rules, as installed at start-up: the wall hack sees an enemy
// quadrocopter (not a friendly one, not a plain part) through walls, and a part whose definition sets
// "always_hidden" stays hidden when its car is shown again.
#include <string>

#include "CarTestSupport.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Car_CarViewAnswers_test {
namespace carviewanswers_test {

using car_test::CarFixture;

class CarViewAnswers : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua",
        std::string(car_test::kDefs) +
            "Def.HiddenDecor = { class = \"CarPart\", always_hidden = true, physics = { mass = 100 } }\n");
    StartYard();
    RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  }
};

TEST_F(CarViewAnswers, TheWallHackSeesEnemyDronesThroughWalls) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->SetRelationshipGroup(1));
  PerkDef hack;
  hack.mechanics = PerkMechanic::WALL_HACK;
  car->perk.def = &hack;
  car->perk.stack = 2;
  struct Case {
    const char* def;
    i32 group;
    bool seen;
  } cases[] = {{"TestDrone", 2, true}, {"TestDrone", 1, false}, {"Decor", 2, false}};
  for (const Case& c : cases) {
    EngineEntity* e = Make(c.def, At(Vec3(20, 1, 0)), nullptr);
    ASSERT_NE(e, nullptr) << c.def;
    ASSERT_TRUE(e->IsA(BaseEntity::s_class));
    ASSERT_TRUE(static_cast<BaseEntity*>(e)->SetRelationshipGroup(c.group));
    EXPECT_EQ(car->SeesThroughWalls(e), c.seen) << c.def << " of group " << c.group;
  }
}

TEST_F(CarViewAnswers, AnAlwaysHiddenPartStaysHiddenWhenItsCarIsShown) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* hidden = Make("HiddenDecor", At(Vec3(0, 1.5f, 0)), nullptr);
  ASSERT_TRUE(car->AddPart(hidden));
  EngineEntity* plain = car->PartAt(0);
  ASSERT_TRUE(CarBehaviour().alwaysHidden != nullptr);
  ASSERT_TRUE(CarBehaviour().wallHackTarget != nullptr);
  ASSERT_NE(AsCarPart(hidden), nullptr);
  EXPECT_TRUE(CarBehaviour().alwaysHidden(*AsCarPart(hidden)));
  SetHiddenRecursive(car, true, false);
  SetHiddenRecursive(car, false, false);
  EXPECT_TRUE(hidden->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  EXPECT_FALSE(plain->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  EXPECT_FALSE(car->m_sceneFlags & ENTITY_SCENE_HIDDEN);
}

}  // namespace carviewanswers_test
}  // namespace Game_Car_CarViewAnswers_test
