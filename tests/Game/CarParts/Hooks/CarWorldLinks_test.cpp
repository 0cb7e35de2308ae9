// What the program hands a car of the world's entities: the hurt boxes its legs' feet stand in.
#include "Game/CarParts/Hooks/CarWorldLinks.h"

#include <gtest/gtest.h>

#include <string>

#include "Game/Car/CarTestSupport.h"
#include "Game/WorldEntities/HurtEntitiesBox.h"

namespace Game_CarParts_Hooks_CarWorldLinks_test {
namespace {

const char* const kBoxDefs = R"(
Def.TestHurtBox = { class = "HurtEntitiesBox" }
)";

class CarWorldLinksTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kBoxDefs);
    StartYard();
  }
  // Gives null when the entity cannot be made or is of another class, so the cast is reached only
  // for a real hurt box; the test asserts both results.
  HurtEntitiesBox* BoxAt(const Vec3& at) {
    EngineEntity* e = Make("TestHurtBox", At(at), nullptr);
    if (!e || !e->IsA(HurtEntitiesBox::s_class)) return nullptr;
    HurtEntitiesBox* b = static_cast<HurtEntitiesBox*>(e);
    // Bounds are relative to the entity: the box at the origin spans x -5 to 5 and y -2 to 3, the
    // one at x 40 begins at x 35.
    b->m_localBoundsMin = Vec3(-5, -2, -5);
    b->m_localBoundsMax = Vec3(5, 3, 5);
    return b;
  }
};

TEST_F(CarWorldLinksTest, ALegsFootBringsItsCarIntoTheHurtBoxItStandsIn) {
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  // The leg part sits at (-1, 1.5, -0.5), well within the first box and far from the second.
  ASSERT_TRUE(car->AddPart(Make("TestLeg", At(at + Vec3(-1, 1.2f, -0.5f)), &m_leg)));
  InitPhysics(car);
  ASSERT_EQ(car->Legs().Size(), 1u);
  HurtEntitiesBox* under = BoxAt(Vec3(0, 0, 0));
  HurtEntitiesBox* away = BoxAt(Vec3(40, 0, 0));
  ASSERT_NE(under, nullptr);
  ASSERT_NE(away, nullptr);
  car->UpdateFootTriggers();
  ASSERT_EQ(under->Contacts().Size(), 1u);
  // The contact holds the car's handle, not the leg part's.
  EXPECT_EQ(under->Contacts()[0].entity, car->Handle());
  EXPECT_TRUE(away->Contacts().Empty());
}

}  // namespace
}  // namespace Game_CarParts_Hooks_CarWorldLinks_test
