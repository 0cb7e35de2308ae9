#include "Engine/VehiclePhysics/VehicleWheel.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "Core/Memory/Allocator.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/VehiclePhysics/VehicleGearShared.h"
#include "Engine/VehiclePhysics/VehicleRowWriter.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_VehicleWheel_test {
using namespace vehicle_test;

namespace {

constexpr f32 kPi = 3.14159265358979f;

class VehicleWheelTest : public VehicleFixture {
 protected:
  // A car hanging at `y` (car origin) with one wheel under its centre of mass; no step runs.
  IVehiclePhysics* OneWheelCar(f32 y) {
    IVehiclePhysics* v = MakeBody(At(0, y, 0));
    v->AddWheel(Wheel(0.0f, 1.0f, true));
    return v;
  }
  void Update(IVehiclePhysics* v, f32 throttle = 0.0f) {
    DriveInputs in;
    in.throttle = throttle;
    v->UpdateControls(in, false, 0.0f, 0.0f, false, false, DriveModifiers{});
  }
  RigidObject* StaticBox(const Vec3& centre, const Quat& rotation, const Vec3& half, u32 group = 0) {
    return Box(m_world, Pose{centre, rotation}, half, 0.0f, group);
  }
};

TEST_F(VehicleWheelTest, TheGroundProbeTakesTheNearestFaceAWheelCanStandOn) {
  // The wheel's mount is at y + 0.8; its probe reaches max length 0.5 + radius 0.4 below it.
  struct Case {
    f32 surfaceBelowMount;  // m
    f32 slopeDeg;
    bool contact;
    f32 length;
  } cases[] = {
      {0.7f, 0.0f, true, 0.3f},     {0.895f, 0.0f, true, 0.495f}, {0.95f, 0.0f, false, 0.5f},
      {0.7f, 45.0f, true, 0.3f},    {0.7f, 65.0f, false, 0.5f},  // steeper than 60 degrees
      {0.405f, 0.0f, true, 0.005f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.surfaceBelowMount << " at " << c.slopeDeg);
    IVehiclePhysics* v = OneWheelCar(20.0f);
    const f32 mountY = 20.8f;
    const f32 angle = c.slopeDeg * kPi / 180.0f;
    // A slab whose top face passes `surfaceBelowMount` under the mount (x = 0, car z = 1).
    const Vec3 normal(-std::sin(angle), std::cos(angle), 0.0f);
    const Vec3 onFace(0.0f, mountY - c.surfaceBelowMount, 1.0f);
    RigidObject* slab = StaticBox(onFace - normal * 1.0f, Quat::FromAxisAngle(Vec3(0, 0, 1), angle), Vec3(5, 1, 5));
    Update(v);
    VehicleWheel* w = v->Wheel(0);
    EXPECT_EQ(w->m_groundObject != nullptr, c.contact);
    EXPECT_NEAR(w->m_length, c.length, 1e-3f);
    if (c.contact) {
      EXPECT_NEAR(w->m_groundNormal.y(), std::cos(angle), 1e-4f);
    }
    EXPECT_EQ(w->m_contactKind, !c.contact ? 0 : (c.length <= 0.01f ? 2 : 1));
    RemoveCar(v);
    slab->Destroy();
    Forget(slab);
    Physics::EndFrame();
  }
}

TEST_F(VehicleWheelTest, WaterDeeperThanADiameterTakesTheGrip) {
  // The wheel's lowest point hangs at y - 0.1; its diameter is 0.8 m.
  struct Case {
    f32 depth;  // of the lowest point under the surface, m
    f32 factor;
  } cases[] = {{0.4f, 1.0f}, {0.8f, 1.0f}, {1.2f, 0.625f}, {1.6f, 0.25f}, {3.0f, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    IVehiclePhysics* v = OneWheelCar(20.0f);
    const f32 bottom = 19.9f;
    RigidObject* water = StaticBox(Vec3(0, bottom + c.depth - 10.0f, 1.0f), Quat::Identity(), Vec3(5, 10, 5), 15);
    Update(v);
    EXPECT_NEAR(v->Wheel(0)->GetBuoyancyGripFactor(), c.factor, 1e-4f);
    RemoveCar(v);
    water->Destroy();
    Forget(water);
    Physics::EndFrame();
  }
}

// The line allocator keeps freed blocks of a few lines for the next list of that size: they come back
// line-aligned, a list built on a kept block starts empty, and blocks that are over-aligned or larger
// than the kept sizes are never kept.
TEST(LineAllocatorTest, FreedSmallBlocksServeTheNextListOfTheirSize) {
  IAllocator* lines = VehicleInternal::LineAllocator();
  void* a = lines->Allocate(250, 16);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  const u32 taken = VehicleInternal::LineBlocksKept(256);
  lines->Free(a, 250, 16);
  EXPECT_EQ(VehicleInternal::LineBlocksKept(256), taken + 1);
  {
    Vector<btVector3> list{lines};
    list.Reserve(16);  // 256 bytes: the block just kept
    EXPECT_EQ(static_cast<void*>(list.data()), a);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(VehicleInternal::LineBlocksKept(256), taken);
    list.PushBack(btVector3(1, 2, 3));
  }
  EXPECT_EQ(VehicleInternal::LineBlocksKept(256), taken + 1);
  struct Case {
    const char* why;
    size_t size, alignment;
  } const never[] = {{"over-aligned", 256, 128}, {"past the kept sizes", VehicleInternal::LineBlocksKeptUpTo() + 64, 16}};
  for (const Case& c : never) {
    SCOPED_TRACE(c.why);
    const u32 kept = VehicleInternal::LineBlocksKept(c.size);
    void* b = lines->Allocate(c.size, c.alignment);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % c.alignment, 0u);
    lines->Free(b, c.size, c.alignment);
    EXPECT_EQ(VehicleInternal::LineBlocksKept(c.size), kept);
  }
}

// A tally counts the most blocks of each kept size its thread held at once: a block taken and given back
// within it counts once, one given back that was taken before lowers what is held, and blocks of sizes
// that are never kept are not counted. Only the innermost tally counts.
TEST(LineAllocatorTest, ATallyCountsTheMostBlocksOfEachSizeHeldAtOnce) {
  using VehicleInternal::LineAllocate;
  using VehicleInternal::LineFree;
  void* before = LineAllocate(128, 16);
  VehicleInternal::LineDrawTally tally;
  void* a = LineAllocate(100, 16);  // two lines
  void* b = LineAllocate(128, 16);
  LineFree(a, 100, 16);
  void* c = LineAllocate(65, 16);
  LineFree(before, 128, 16);
  void* d = LineAllocate(128, 16);  // held: b, c and d, with `before` given back
  void* e = LineAllocate(64, 64);
  void* big = LineAllocate(VehicleInternal::LineBlocksKeptUpTo() + 64, 16);
  void* wide = LineAllocate(128, 128);
  {
    VehicleInternal::LineDrawTally inner;
    void* f = LineAllocate(64, 16);
    void* g = LineAllocate(64, 16);
    LineFree(f, 64, 16);
    LineFree(g, 64, 16);
    EXPECT_EQ(inner.Peak(1), 2u);
    EXPECT_EQ(inner.Peak(2), 0u);
  }
  void* h = LineAllocate(128, 16);  // the outer tally counts again
  EXPECT_EQ(tally.Peak(2), 3u) << "b, c, d and h, less the block given back that was taken before";
  EXPECT_EQ(tally.Peak(1), 1u) << "e only: the inner tally's blocks are its own";
  for (u32 lines = 3; lines <= VehicleInternal::LineDrawTally::kSizes; ++lines) EXPECT_EQ(tally.Peak(lines), 0u) << lines;
  EXPECT_EQ(tally.Peak(0), 0u);
  EXPECT_EQ(tally.Peak(VehicleInternal::LineDrawTally::kSizes + 1), 0u);
  for (void* p : {b, c, d, h}) LineFree(p, 128, 16);
  LineFree(e, 64, 64);
  LineFree(big, VehicleInternal::LineBlocksKeptUpTo() + 64, 16);
  LineFree(wide, 128, 128);
}

// A car that goes leaves its wheels' contact lists for the next car, which takes them back.
TEST_F(VehicleWheelTest, AGoneCarsWheelListsServeTheNextCar) {
  IVehiclePhysics* first = MakeCar(At(0, 10.2f, 0));
  Run(5);
  const u32 kept = VehicleInternal::LineBlocksKept(256);
  RemoveCar(first);
  const u32 left = VehicleInternal::LineBlocksKept(256);
  // Four wheels, each with four lists of 16 vectors.
  EXPECT_GE(left, kept + 16);
  IVehiclePhysics* next = MakeCar(At(0, 10.2f, 0));
  EXPECT_LE(VehicleInternal::LineBlocksKept(256), left - 16);
  EXPECT_EQ(next->WheelCount(), 4u);
}

// A car that goes leaves its wheel objects for the next car's wheels, which come back as new ones: the
// next car, made where the first was, lands and settles as the first did.
TEST_F(VehicleWheelTest, AGoneCarsWheelObjectsServeTheNextCarWhichRunsAsTheFirstDid) {
  ASSERT_LE(sizeof(VehicleWheel), VehicleInternal::LineBlocksKeptUpTo());
  struct Run30 {
    btVector3 centre;
    f32 angularSpeed[4];
  };
  auto observe = [&](IVehiclePhysics* v) {
    Run(30);
    Run30 r{v->body->body->getCenterOfMassPosition(), {}};
    for (u32 i = 0; i < 4; ++i) r.angularSpeed[i] = v->Wheel(i)->GetAngularSpeed();
    return r;
  };
  IVehiclePhysics* first = MakeCar(At(0, 10.2f, 0));
  const VehicleWheel* firstWheels[4];
  for (u32 i = 0; i < 4; ++i) firstWheels[i] = first->Wheel(i);
  const Run30 before = observe(first);
  const u32 kept = VehicleInternal::LineBlocksKept(sizeof(VehicleWheel));
  RemoveCar(first);
  const u32 left = VehicleInternal::LineBlocksKept(sizeof(VehicleWheel));
  EXPECT_GE(left, kept + 4);

  IVehiclePhysics* next = MakeCar(At(0, 10.2f, 0));
  EXPECT_LE(VehicleInternal::LineBlocksKept(sizeof(VehicleWheel)), left - 4);
  ASSERT_EQ(next->WheelCount(), 4u);
  u32 reused = 0;
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(next->Wheel(i)) % 64, 0u);
    for (const VehicleWheel* w : firstWheels) reused += next->Wheel(i) == w ? 1 : 0;
  }
  EXPECT_EQ(reused, 4u) << "every wheel of the next car sits in a block the first car gave back";
  const Run30 after = observe(next);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(before.centre[k], after.centre[k], 1e-4f) << k;
  for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(before.angularSpeed[i], after.angularSpeed[i], 1e-4f) << i;
}

TEST(TyreGripCurveTest, TheSideFrictionCurvesMeetTheirPresets) {
  TyreGripPreset p = DefaultTyre();
  Car_Physics_SimplifiedPacejkaSideFriction.ResetToDefault();
  const TyreGripCurve c = TyreGripCurve::Compile(p);
  EXPECT_EQ(c.sideGrip, 150.0f);
  EXPECT_EQ(c.forwardGrip, 150.0f);
  EXPECT_EQ(c.sideSkid, 100.0f);
  // Linear up to the side delta, then the hyperbola through (forward delta, grip) and (100, skid).
  struct Case {
    f32 x;
    f32 side;
  } cases[] = {{0.0f, 0.0f}, {10.0f, 75.0f}, {20.0f, 150.0f}, {100.0f, 100.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x);
    EXPECT_NEAR(c.SideFriction(k.x, true), k.side, 1e-3f);
  }
  // The hyperbola falls from the grip towards the skid between the pieces and never leaves [0, grip].
  for (f32 x = 20.5f; x < 400.0f; x *= 1.3f) {
    EXPECT_LE(c.SideFriction(x, true), 150.0f);
    EXPECT_GE(c.SideFriction(x, true), 0.0f);
  }
  EXPECT_NEAR(c.curveK1 / (8.0f + c.curveK2) + c.curveK3, 150.0f, 1e-2f);

  // Equal grip and skid: the constant, not a division by zero.
  p.sideSkidFriction = p.sideGripFriction;
  const TyreGripCurve flat = TyreGripCurve::Compile(p);
  EXPECT_EQ(flat.curveK1, 0.0f);
  EXPECT_EQ(flat.curveK3, 150.0f);
  EXPECT_EQ(flat.SideFriction(60.0f, true), 150.0f);

  Car_Physics_SimplifiedPacejkaSideFriction.SetInt(0);
  const TyreGripCurve smooth = TyreGripCurve::Compile(DefaultTyre());
  EXPECT_FLOAT_EQ(smooth.curveK3, 2.375f);
  EXPECT_NEAR(smooth.SideFriction(20.0f, false), 150.0f, 0.05f) << "the peak is the grip at the side delta";
  EXPECT_LT(smooth.SideFriction(30.0f, false), 150.0f);
  EXPECT_LT(smooth.SideFriction(10.0f, false), 150.0f);
  Car_Physics_SimplifiedPacejkaSideFriction.ResetToDefault();
}

TEST_F(VehicleWheelTest, TyreLimitsScaleWithMassAndSupportCount) {
  struct Case {
    f32 mass;
    u32 extraWheels;
    f32 scale;  // of the longitudinal limit against 2500 kg on four wheels
  } cases[] = {{2500.0f, 0, 1.0f}, {5000.0f, 0, 2.0f}, {2500.0f, 2, 4.0f / 6.0f}};
  f32 reference = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mass << " " << c.extraWheels);
    IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0), c.mass);
    for (u32 i = 0; i < c.extraWheels; ++i) v->AddWheel(Wheel(i ? 1.0f : -1.0f, 1.0f, false));
    Run(45);
    ASSERT_EQ(v->contactCount, 4 + c.extraWheels);
    // Load shares differ with the layout; take them out.
    const VehicleWheel* w = v->Wheel(0);
    const f32 perShare = w->GetLongitudinalLimit() / w->m_loadShare;
    if (reference == 0.0f) reference = perShare;
    EXPECT_NEAR(perShare / reference, c.scale, 0.02f);
    RemoveCar(v);
  }
}

TEST_F(VehicleWheelTest, AChassisThatIsNotDynamicGetsNoTyreForces) {
  // Its mass reads as the largest float: scaled friction limits would be no limits at all.
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  Run(30);
  ASSERT_GT(v->Wheel(0)->GetLongitudinalLimit(), 0.0f);
  btRigidBody* body = v->body->body;
  body->setMassProps(0.0f, btVector3(0, 0, 0));
  v->Wheel(0)->SetSinkRatioA(0.5f);
  Run(5);
  for (u32 k = 0; k < v->WheelCount(); ++k) {
    EXPECT_EQ(v->Wheel(k)->GetLongitudinalLimit(), 0.0f);
    EXPECT_EQ(v->Wheel(k)->GetSideLimit(), 0.0f);
  }
  EXPECT_EQ(v->Wheel(0)->GetSinkDepth(), 0.0f);
  EXPECT_TRUE(Finite(body->getCenterOfMassPosition()));
}

TEST_F(VehicleWheelTest, LoadSharesFollowTheLeverRule) {
  IVehiclePhysics* v = MakeBody(At(0, 20, 0));
  VehicleWheel* a = v->AddWheel(Wheel(0.0f, 1.0f - 1.0f, false));
  v->MarkRunningGearChanged();
  Update(v);
  EXPECT_FLOAT_EQ(a->m_loadShare, 0.5f) << "a lone wheel";
  VehicleWheel* b = v->AddWheel(Wheel(0.0f, 1.0f + 2.0f, false));
  Update(v);
  // 1 m ahead against 2 m behind: the nearer wheel carries 2/3.
  EXPECT_NEAR(a->m_loadShare, 2.0f / 3.0f, 1e-5f);
  EXPECT_NEAR(b->m_loadShare, 1.0f / 3.0f, 1e-5f);
}

TEST_F(VehicleWheelTest, SpinAnglesStayInRangeAndThePreviousAngleTrails) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  Run(30);
  Inputs().drive.throttle = 1.0f;
  for (int i = 0; i < 200; ++i) {
    Run(1);
    for (u32 k = 0; k < v->WheelCount(); ++k) {
      const VehicleWheel* w = v->Wheel(k);
      ASSERT_GE(w->m_angle, -kPi);
      ASSERT_LE(w->m_angle, kPi);
      if (w->m_visualAngularSpeed > 0.0f) {
        ASSERT_LE(w->m_previousAngle, w->m_angle);
      } else {
        ASSERT_GE(w->m_previousAngle, w->m_angle);
      }
    }
  }
  EXPECT_GT(v->Wheel(0)->m_visualAngularSpeed, 5.0f);
  EXPECT_GT(v->maxRimSpeed, 5.0f);
}

TEST_F(VehicleWheelTest, AContactWithADyingObjectIsForgottenBeforeItIsFreed) {
  // At 60 frames a second half the frames have no physics step: the frame's maintenance must drop
  // the contact too, or the next step would read a freed object.
  IVehiclePhysics* v = MakeCar(At(0, 10.2f, 0));
  RigidObject* crate = Box(m_world, At(0, 9.0f, 1.0f), Vec3(3, 1, 3), 0.0f);
  Run(30);
  ASSERT_EQ(v->Wheel(0)->m_groundObject, crate->body);
  crate->Destroy();
  Forget(crate);
  Physics::EndFrame();
  for (u32 k = 0; k < v->WheelCount(); ++k) EXPECT_EQ(v->Wheel(k)->m_groundObject, nullptr);
}

TEST_F(VehicleWheelTest, TheRowPlanHoldsWhateverTheWheelsTouch) {
  // Wheels on flat ground, against a kerb, in the air and braking: every tick writes what it planned.
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  Box(m_world, At(0.0f, 0.15f, -12.0f), Vec3(3.0f, 0.15f, 0.3f), 0.0f);  // a kerb across the way
  auto* vehicle = static_cast<VehiclePhysics*>(v);
  u32 withSideRows = 0;
  for (int tick = 0; tick < 240; ++tick) {
    CarInputs& in = Inputs();
    in.drive.throttle = tick < 150 ? 1.0f : 0.0f;
    in.drive.steering = (tick / 40) % 2 ? 0.5f : -0.3f;
    in.brake = tick >= 200;
    Run(1);
    ASSERT_EQ(vehicle->RowsWritten(), vehicle->RowsPlanned()) << tick;
    for (u32 k = 0; k < v->WheelCount(); ++k)
      if (!v->Wheel(k)->m_sideObjects.Empty()) ++withSideRows;
    ASSERT_TRUE(Finite(v->body->body->getCenterOfMassPosition())) << tick;
  }
  EXPECT_GT(withSideRows, 0u) << "the kerb was met by a side cylinder";
  EXPECT_GT(v->GetWorldUpAxis().y(), 0.9f);
}

TEST(VehicleRowWriterTest, RowsPastThePlanAreRefusedAndBadRowsLeftInert) {
  constexpr int kRows = 3;
  constexpr int kSkip = 8;
  f32 j1l[kRows * kSkip] = {}, j1a[kRows * kSkip] = {}, error[kRows * kSkip] = {}, cfm[kRows * kSkip] = {};
  f32 lo[kRows * kSkip] = {}, hi[kRows * kSkip] = {};
  btTypedConstraint::btConstraintInfo2 info{};
  info.fps = 30.0f;
  info.erp = 0.2f;
  info.rowskip = kSkip;
  info.m_J1linearAxis = j1l;
  info.m_J1angularAxis = j1a;
  info.m_constraintError = error;
  info.cfm = cfm;
  info.m_lowerLimit = lo;
  info.m_upperLimit = hi;
  for (f32& x : lo) x = 7.0f;
  VehicleRowWriter rows(&info, 2, btVector3(0, 0, 0));
  EXPECT_TRUE(rows.AtPoint(btVector3(0, 1, 0), btVector3(1, 0, 0), 3.0f, 0.0f, FLT_MAX));
  EXPECT_EQ(j1a[2], 1.0f);  // (1, 0, 0) x (0, 1, 0)
  EXPECT_EQ(error[0], 3.0f);
  EXPECT_TRUE(rows.Linear(btVector3(NAN, 0, 0), 1.0f, 0.0f, -1.0f, 1.0f));
  EXPECT_EQ(j1l[kSkip], 0.0f);
  EXPECT_EQ(lo[kSkip], 0.0f);
  EXPECT_EQ(hi[kSkip], 0.0f);
  EXPECT_FALSE(rows.Linear(btVector3(1, 0, 0), 1.0f, 0.0f, -1.0f, 1.0f));
  EXPECT_EQ(rows.Refused(), 1u);
  EXPECT_EQ(lo[2 * kSkip], 7.0f) << "nothing was written past the plan";
}

}  // namespace
}  // namespace Engine_VehiclePhysics_VehicleWheel_test
