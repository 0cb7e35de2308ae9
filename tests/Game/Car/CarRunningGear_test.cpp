// The running-gear set-up of a car: wheel units from wheel parts, their validation, the rear steering
// lock rule, the placement flags, the choice of reference wheels, removal of parts' units.
#include <cmath>

#include "CarTestSupport.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

namespace Game_Car_CarRunningGear_test {
namespace carrunninggear_test {

using car_test::CarFixture;

class CarRunningGear : public CarFixture {};

constexpr f32 kDeg = 3.14159265358979f / 180.0f;

TEST_F(CarRunningGear, WheelsTakeTheirPartsGeometryAndTheFrontOnesKeepTheirLock) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->Wheels().Size(), 4u);
  for (u32 i = 0; i < 4; ++i) {
    const CarWheelRecord& r = car->Wheels()[i];
    const CarPart* part = car->PartAt(i + 1);
    EXPECT_EQ(r.part, part->Handle());
    EXPECT_NEAR(r.unit->GetRadius(), 0.4f, 1e-5f);
    EXPECT_NEAR(r.unit->GetWidth(), 0.3f, 1e-5f);
    EXPECT_NEAR(r.rimWidth, 0.3f * 1.8f, 1e-5f);
    EXPECT_EQ(r.wheelBone, 1);
    EXPECT_EQ(r.centreBone, 2);
    EXPECT_EQ(r.fx01Bone, 3);
    EXPECT_EQ(r.fx02Bone, -1);
    // Front: centre z at most 0.02 (forward is −z); the wheels on the right have their x axis outward.
    EXPECT_EQ(part->placementFrontFlag, i < 2 ? 1 : 0) << i;
    EXPECT_EQ(r.unit->IsFront(), i < 2) << i;
    EXPECT_EQ(r.unit->IsSteerable(), i < 2) << i;
    EXPECT_EQ(part->placementReversedFlag, 0);
  }
  // Front steering wheels keep their 30 degrees.
  EXPECT_NEAR(car->Wheels()[0].unit->GetSteerLock(), 30.0f * kDeg, 1e-5f);
  // The two rear wheels are the reference wheels (the front ones never are).
  EXPECT_EQ(car->PartAt(1)->referenceWheelFlag + car->PartAt(2)->referenceWheelFlag, 0);
  EXPECT_EQ(car->PartAt(3)->referenceWheelFlag + car->PartAt(4)->referenceWheelFlag, 2);
}

// Choosing again in battle (a car that lost a reference wheel) draws none of the line blocks its
// spawn's spare holds: the lists are of the call alone, and the choice is the same.
TEST_F(CarRunningGear, ChoosingTheReferenceWheelsAgainDrawsNoLineBlock) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  for (u32 i = 1; i <= 4; ++i) car->PartAt(i)->referenceWheelFlag = 0;
  u32 drawn = 0;
  {
    VehicleInternal::LineDrawTally tally;
    car->SelectReferenceWheels(88u, nullptr);
    for (u32 lines = 1; lines <= VehicleInternal::LineDrawTally::kSizes; ++lines) drawn += tally.Peak(lines);
  }
  EXPECT_EQ(drawn, 0u);  // on line blocks: the layout, the wheels left and those chosen (4 at their peak)
  EXPECT_EQ(car->PartAt(1)->referenceWheelFlag + car->PartAt(2)->referenceWheelFlag, 0);
  EXPECT_EQ(car->PartAt(3)->referenceWheelFlag + car->PartAt(4)->referenceWheelFlag, 2);
}

TEST_F(CarRunningGear, RearSteeringWheelsShareTheLock) {
  StartYard();
  // n rear steering wheels: c = −0.5 n within ±3, the lock divided by 1 − c.
  struct Case {
    u32 rear;
    f32 divisor;
  };
  for (const Case& c : {Case{1, 1.5f}, Case{2, 2.0f}, Case{7, 4.0f}}) {
    const Vec3 at(20.0f * static_cast<f32>(c.rear), 0.3f, 0);
    Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
    for (u32 i = 0; i < c.rear; ++i)
      ASSERT_TRUE(car->AddPart(Make("TestSteering", At(at + Vec3(-1.0f + 0.3f * static_cast<f32>(i), 0.8f, 1.4f)), &m_wheel)));
    ASSERT_TRUE(car->AddPart(Make("TestWheel", At(at + Vec3(0, 0.8f, -1.4f)), &m_wheel)));
    InitPhysics(car);
    ASSERT_EQ(car->Wheels().Size(), c.rear + 1);
    for (u32 i = 0; i < c.rear; ++i) {
      ASSERT_EQ(car->PartAt(i + 1)->placementFrontFlag, 0);
      EXPECT_NEAR(car->Wheels()[i].unit->GetSteerLock(), 30.0f * kDeg / c.divisor, 1e-5f) << c.rear;
    }
    car->Remove();
  }
}

TEST_F(CarRunningGear, BadWheelDefinitionsAreReportedAndSkipped) {
  StartYard();
  LogLines log;
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  ASSERT_TRUE(car->AddPart(Make("NoRadius", At(Vec3(-1, 1.1f, 1)), &m_wheel)));
  ASSERT_TRUE(car->AddPart(Make("NoWidth", At(Vec3(1, 1.1f, 1)), &m_wheel)));
  ASSERT_TRUE(car->AddPart(Make("TestWheel", At(Vec3(1, 1.1f, -1)), &m_bare)));
  ASSERT_TRUE(car->AddPart(Make("TestWheel", At(Vec3(-1, 1.1f, -1)), &m_wheel)));
  InitPhysics(car);
  EXPECT_TRUE(log.Has("Invalid wheel radius for entity def NoRadius!", LOG_ERROR));
  EXPECT_TRUE(log.Has("Invalid wheel width for entity def NoWidth!", LOG_ERROR));
  EXPECT_TRUE(log.Has("Missing bone 'wheel' for entity def TestWheel!", LOG_ERROR));
  // Only the good wheel has a unit; the others are tried again at the next pass.
  ASSERT_EQ(car->Wheels().Size(), 1u);
  EXPECT_EQ(car->Wheels()[0].part, car->PartAt(4)->Handle());
  log.lines.clear();
  car->RefreshPhysics(false);
  EXPECT_TRUE(log.Has("Invalid wheel radius for entity def NoRadius!", LOG_ERROR));
  EXPECT_EQ(car->Wheels().Size(), 1u);
}

TEST_F(CarRunningGear, APartThatLeavesTheCarLosesItsUnitAndItsMass) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  IVehiclePhysics* v = car->Vehicle();
  ASSERT_EQ(v->WheelCount(), 4u);
  CarPart* rearLeft = car->PartAt(3);
  ASSERT_TRUE(car->RemovePart(rearLeft));
  car->Think();  // the pending part change runs the refresh
  EXPECT_EQ(v->WheelCount(), 3u);
  EXPECT_EQ(car->Wheels().Size(), 3u);
  for (const CarWheelRecord& r : car->Wheels()) EXPECT_NE(r.part, rearLeft->Handle());
  // The other rear wheel stays a reference wheel; a new selection ran for the lost one.
  EXPECT_EQ(car->PartAt(3)->referenceWheelFlag, 1);
  // On a wreck a part that leaves still loses its unit, and a new part gets none.
  car->m_wreck = true;
  ASSERT_TRUE(car->RemovePart(car->PartAt(1)));
  ASSERT_TRUE(car->AddPart(Make("TestWheel", At(Vec3(-1, 1.1f, 1.4f)), &m_wheel)));
  car->RefreshPhysics(true);
  EXPECT_EQ(v->WheelCount(), 2u);
  EXPECT_EQ(car->Wheels().Size(), 2u);
}

// The layout order and widths of the reference-wheel cases.
struct Spot {
  f32 x, z, width;
};

TEST_F(CarRunningGear, ReferenceWheelsAreTheRearCornersWithoutOverlap) {
  StartYard();
  struct Case {
    std::vector<Spot> spots;
    std::vector<u8> marked;
  };
  const Case cases[] = {
      // Four wheels at the rear half: the outer pair wins, the inner pair overlaps it and goes.
      {{{1, 1, 0.5f}, {1, 2, 0.5f}, {-1, 1, 0.5f}, {-1, 2, 0.5f}}, {0, 1, 0, 1}},
      // Two wheels 0.5 m apart, each 1 m wide: the one further forward goes.
      {{{0.25f, 2, 1}, {-0.25f, 1, 1}}, {1, 0}},
      // Front wheels are never chosen.
      {{{1, -2, 0.5f}, {-1, 2, 0.5f}}, {0, 1}},
  };
  f32 offset = 0.0f;
  for (const Case& c : cases) {
    Car* car = AsCar(Make("TestCar", At(Vec3(offset, 0.3f, 0)), &m_chassis));
    offset += 20.0f;
    ASSERT_NE(car, nullptr);
    Vector<RunningGearSpot> layout;
    std::vector<CarPart*> parts;
    for (const Spot& s : c.spots) {
      CarPart* p = AsCarPart(Make("TestWheel", At(Vec3()), nullptr));
      ASSERT_NE(p, nullptr);
      p->placementFrontFlag = s.z <= 0.02f ? 1 : 0;
      parts.push_back(p);
      layout.PushBack(RunningGearSpot{p, Vec3(s.x, 0, s.z), s.width});
    }
    car->SelectReferenceWheels(88, &layout);
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i]->referenceWheelFlag, c.marked[i]) << i;
  }
}

TEST_F(CarRunningGear, TheLayoutIsCentredOnTheMiddleOfTheUnits) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), true, false);
  ASSERT_NE(car, nullptr);
  Vector<RunningGearSpot> layout;
  car->CollectRunningGearLayout(layout);
  // Four wheels around the middle; the cabin is no running gear.
  ASSERT_EQ(layout.Size(), 4u);
  EXPECT_NEAR(layout[0].centre.x, -1.0f, 1e-5f);
  EXPECT_NEAR(layout[0].centre.z, -1.4f, 1e-5f);
  EXPECT_NEAR(layout[3].centre.x, 1.0f, 1e-5f);
  EXPECT_NEAR(layout[3].centre.y, 0.0f, 1e-5f);
  EXPECT_NEAR(layout[0].width, 0.3f, 1e-6f);
}

}  // namespace carrunninggear_test
}  // namespace Game_Car_CarRunningGear_test
