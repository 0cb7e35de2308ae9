// The step offsets of spider-stepping legs from their place among the car's legs.
#include "CarTestSupport.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"

namespace Game_Car_CarLegSteps_test {
namespace carlegsteps_test {

using car_test::CarFixture;

class CarLegSteps : public CarFixture {};

TEST_F(CarLegSteps, EachSpiderLegStepsFromItsPlaceAmongTheLegs) {
  StartYard();
  // The leg model reaches x in [-0.3, 0.4] and z in [-0.5, 0.3]; its foot hangs at (0.2, -1.2, 0).
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  struct Leg {
    const char* def;
    Vec3 at;       // in the car
    f32 x, z;      // the step offset expected (before the axis flag)
    bool touched;  // a leg without the spider step keeps its foot as its step centre
  };
  // Legs from z -1.4 to 1.4: the front ones take the lowest z of the range, the rear ones the highest,
  // both held to the range's upper end 0.3; x gets what is left of the x reach, 0.4 - 0.3. Halved z
  // steps take -0.25 and 0.15, and x is held to 0.05.
  const Leg legs[] = {
      {"SpiderLeg", Vec3(-1, 1.2f, -1.4f), 0.1f, -0.3f, true},
      {"SpiderLeg", Vec3(1, 1.2f, 1.4f), 0.1f, 0.3f, true},
      {"SpiderLegHalf", Vec3(1, 1.2f, -1.4f), 0.05f, -0.25f, true},
      {"SpiderLegHalf", Vec3(-1, 1.2f, 1.4f), 0.05f, 0.15f, true},
      {"TestLeg", Vec3(-1, 1.2f, 0), 0.0f, 0.0f, false},
  };
  std::vector<EngineEntity*> parts;
  for (const Leg& l : legs) {
    parts.push_back(Make(l.def, At(Vec3(0, 0.3f, 0) + l.at), &m_leg));
    ASSERT_TRUE(car->AddPart(parts.back()));
  }
  InitPhysics(car);
  ASSERT_EQ(car->Legs().Size(), 5u);
  for (u32 i = 0; i < 5; ++i) {
    const CarLegRecord* record = nullptr;
    for (const CarLegRecord& r : car->Legs())
      if (r.owner.part == parts[i]->Handle()) record = &r;
    ASSERT_NE(record, nullptr) << i;
    const VehicleLeg& unit = *record->unit;
    const btVector3 rest(legs[i].at.x + 0.2f, legs[i].at.y - 1.2f, legs[i].at.z);
    EXPECT_NEAR((unit.GetFootInCar() - rest).length(), 0.0f, 1e-4f) << i;
    const f32 sign = AsCarPart(parts[i])->placementAxisFlag ? -1.0f : 1.0f;
    const btVector3 step = legs[i].touched ? rest + btVector3(legs[i].x, 0, sign * legs[i].z) : unit.GetFootInCar();
    EXPECT_NEAR((unit.GetStepCentreInCar() - step).length(), 0.0f, 1e-4f) << i;
  }
}

}  // namespace carlegsteps_test
}  // namespace Game_Car_CarLegSteps_test
