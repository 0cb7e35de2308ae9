// The cars' pre-updates run on the task graph's workers in batches of four, as the car update system
// runs them in the game: the result must be the same bits as one after the other.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/Threading/TaskGraph.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_ParallelPreUpdate_test {
using namespace vehicle_test;

namespace {

constexpr u32 kBatch = 4;

// Splits the cars into batches of kBatch and updates the controls of each batch as one unit of
// work. A car belongs to exactly one batch, so no two workers update the same car, and the two
// vectors are only read.
struct PreUpdateJob final : ParallelForTask {
  // The batch count is rounded up so that a partial batch is not lost: 16 cars give (16 + 3) / 4 =
  // 4 batches, 17 would give 5.
  PreUpdateJob(std::vector<IVehiclePhysics*>& cars, std::vector<CarInputs>& inputs)
      : ParallelForTask(static_cast<u32>((cars.size() + kBatch - 1) / kBatch), 1, 0, "VehiclePreUpdate"),
        m_cars(cars),
        m_inputs(inputs) {}
  void RunRange(u64 range, u32) override {
    for (u32 b = RangeBegin(range); b < RangeEnd(range); ++b) {
      // The last batch may be short, so its end is cut to the number of cars.
      const u32 end = std::min<u32>(static_cast<u32>(m_cars.size()), (b + 1) * kBatch);
      for (u32 i = b * kBatch; i < end; ++i) {
        const CarInputs& in = m_inputs[i];
        // The serial path in ParallelDriveListener passes a fixed 0 and false for the steering
        // target and the suppression. The two runs are comparable only while the inputs hold those
        // same values.
        m_cars[i]->UpdateControls(in.drive, in.brake, in.steeringTarget, 0.0f, in.suppressed, false, in.modifiers);
      }
    }
  }
  // Held by reference, so both vectors must outlive the job and keep their size while it runs.
  std::vector<IVehiclePhysics*>& m_cars;
  std::vector<CarInputs>& m_inputs;
};

// Runs the cars' pre-updates as one parallel job before every sub-step.
struct ParallelDriveListener final : PhysicsStepListener {
  std::vector<IVehiclePhysics*> cars;
  // Runs parallel to cars: entry i holds the inputs of car i.
  std::vector<CarInputs> inputs;
  bool parallel = false;
  void OnPreStep(u32, u32) override {
    // The reference run: the same updates in index order on the calling thread.
    if (!parallel) {
      for (size_t i = 0; i < cars.size(); ++i)
        cars[i]->UpdateControls(inputs[i].drive, inputs[i].brake, 0.0f, 0.0f, false, false, inputs[i].modifiers);
      return;
    }
    PreUpdateJob job(cars, inputs);
    TaskGraph::Submit(g_taskGraph, &job);
    // The job lives on this stack frame, and the step that follows needs finished controls, so the
    // wait must come before returning.
    TaskGraph::Wait(g_taskGraph, &job, 0);
  }
  void OnPostStep(u32) override {}
  void OnContacts(const SensorContact*, u32, const PairContact*, u32, const PointContact*, u32, u32) override {}
};

class ParallelPreUpdateTest : public VehicleFixture {
 protected:
  ParallelPreUpdateTest() : VehicleFixture(8) {}

  // Sixteen cars of every running-gear kind on a course of crates, each with its own inputs; the bytes
  // of every body's state after `ticks`.
  std::vector<f32> Drive(bool parallel, u32 ticks) {
    ParallelDriveListener listener;
    listener.parallel = parallel;
    // Each call builds its own world, so the serial and the parallel run start from the same
    // state.
    PhysicsWorld* w = MakeWorld(&listener);
    std::vector<RigidObject*> statics;
    statics.push_back(Ground(w));
    // The crates stand at x = -20 to 15 and z = -25 to -30, ahead of the cars, since forward is
    // -z.
    for (int i = 0; i < 6; ++i)
      statics.push_back(
          Box(w, At(static_cast<f32>(i * 7 - 20), 0.2f, -25.0f - static_cast<f32>(i)), Vec3(1.5f, 0.2f, 1.5f), 0.0f));
    std::vector<IVehiclePhysics*> cars;
    // The index picks the kind: 1, 5, 9 and 13 hover, 2 and 10 fly, 0 and 8 have vertical legs, 6
    // and 14 have legs, 3, 7, 11 and 15 have tracks, and 4 and 12 are left for wheels. Each batch
    // of four therefore mixes four kinds.
    for (int i = 0; i < 16; ++i) {
      VehicleCreateParams params;
      // A grid of four by four: x runs from -12 to 12 in steps of 8, z from 0 to 30 in steps of
      // 10.
      params.pose = At(static_cast<f32>((i % 4) * 8 - 12), 0.2f, static_cast<f32>((i / 4) * 10));
      params.mass = 2000.0f + 150.0f * static_cast<f32>(i);
      params.collisionGroup = 0;
      IVehiclePhysics* v = CreateVehiclePhysics(w, params);
      AddChassis(v, params.mass);
      v->engineLimits.v[EngineLimits::kForce] = 30000.0f;
      v->engineLimits.v[EngineLimits::kCapFactor] = 30.0f;
      v->maxSpeed = 20.0f;
      f32 lift = 0.0f;
      if (i % 4 == 1) {
        // Every fourth car from the second floats on four hovers.
        for (f32 x : {-1.0f, 1.0f}) {
          for (f32 z : {-0.5f, 2.5f}) {
            HoverDesc d;
            d.normal.jetCount = 1;
            d.normal.jetPoints[0] = btVector3(x, 0.6f, z);
            d.normal.params.height = 1.0f;
            d.normal.params.radius = 0.3f;
            d.normal.params.tractionZ = 20.0f;
            d.normal.params.tractionX = 20.0f;
            d.normal.params.tractionRot = 20.0f;
            v->AddHover(d);
          }
        }
      } else if (i % 8 == 2) {
        // Two cars fly on four propellers each.
        v->engineLimits.v[EngineLimits::kSecondForce] = 30000.0f;
        v->engineLimits.v[EngineLimits::kSecondarySpeed] = 20.0f;
        v->engineLimits.v[EngineLimits::kSecondaryCap] = 20.0f;
        for (f32 x : {-1.5f, 1.5f}) {
          for (f32 z : {-0.5f, 2.5f}) {
            PropellerDesc d;
            d.centre = btVector3(x, 1.6f, z);
            d.torques.roll = d.torques.pitch = d.torques.yaw = 2000.0f;
            // Four propellers at 0.25 each share out the whole thrust.
            v->AddPropeller(d)->SetThrustShare(0.25f);
          }
        }
        // Called once all four propellers are in place, so that it takes in the complete set.
        v->UpdatePropellerCompensation();
        lift = 0.5f;
      } else if (i % 8 == 0) {
        // Two cars walk on four vertical legs.
        for (f32 x : {-0.8f, 0.8f}) {
          for (f32 z : {0.0f, 2.0f}) {
            VerticalLegDesc d;
            d.mountPoint = btVector3(x, 0.8f, z);
            d.footPoint = btVector3(x, 0.0f, z);
            d.tractionForward = d.tractionSide = d.tractionTurn = 30000.0f;
            v->AddVerticalLeg(d);
          }
        }
      } else if (i % 8 == 6) {
        // Two cars walk on six legs.
        for (f32 z : {-0.5f, 1.0f, 2.5f}) {
          for (f32 x : {-1.0f, 1.0f}) {
            LegDesc d;
            d.mountPoint = btVector3(x, 1.2f, z);
            d.footPoint = btVector3(x * 1.2f, 0.0f, z);
            d.suspensionLength = 0.4f;
            d.softMargin = 0.2f;
            d.tractionForward = d.tractionSide = d.tractionTurn = 20000.0f;
            v->AddLeg(d);
          }
        }
      } else if (i % 4 == 3) {
        // Every fourth car from the fourth runs on tracks (two of them augers), so the mix of kinds is checked too.
        v->engineLimits.v[EngineLimits::kSuspensionCap] = 5000.0f;
        for (f32 x : {-1.0f, 1.0f}) {
          TrackDesc d;
          d.rollerCount = 5;
          for (u32 k = 0; k < 5; ++k) {
            d.rollerPoints[k] = btVector3(x, 0.8f, -0.5f + 0.75f * static_cast<f32>(k));
            d.radii[k] = 0.3f;
          }
          d.restLength = 0.35f;
          d.tyre = DefaultTyre();
          // Only car 7 gets augers, on both of its tracks.
          d.auger = i == 7 ? 1 : 0;
          v->AddTrack(d);
        }
      } else {
        // Only cars 4 and 12 come here: a front pair of swivel wheels and a fixed rear pair.
        v->AddWheel(Wheel(-1.0f, -0.4f, true));
        v->AddWheel(Wheel(1.0f, -0.4f, true));
        v->AddWheel(Wheel(-1.0f, 2.4f, false));
        v->AddWheel(Wheel(1.0f, 2.4f, false));
      }
      cars.push_back(v);
      CarInputs in;
      // Every third car reverses at -0.6 while the others drive at full throttle. Steering cycles
      // through -0.4, -0.2, 0, 0.2 and 0.4, and cars 6 and 13 hold the brake.
      in.drive.throttle = (i % 3 == 0) ? -0.6f : 1.0f;
      in.drive.steering = static_cast<f32>(i % 5) * 0.2f - 0.4f;
      in.brake = i % 7 == 6;
      in.drive.lift = lift;
      listener.inputs.push_back(in);
    }
    // The list is handed over before the first step, in the order in which the inputs were added.
    listener.cars = cars;
    for (u32 t = 0; t < ticks; ++t) w->Step(w->FixedStep());
    // Values are appended in a fixed order that both runs share, so equal positions hold the same
    // quantity. Besides the bodies it takes the running gear's own state, where a difference can
    // appear before it reaches a body.
    std::vector<f32> state;
    for (IVehiclePhysics* v : cars) {
      const btRigidBody* b = v->body->body;
      const btTransform& t = b->getCenterOfMassTransform();
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) state.push_back(t.getBasis()[r][c]);
      for (int k = 0; k < 3; ++k) {
        state.push_back(t.getOrigin()[k]);
        state.push_back(b->getLinearVelocity()[k]);
        state.push_back(b->getAngularVelocity()[k]);
      }
      for (u32 k = 0; k < v->WheelCount(); ++k) {
        state.push_back(v->Wheel(k)->GetAngularSpeed());
        state.push_back(v->Wheel(k)->m_length);
      }
      for (u32 k = 0; k < v->TrackCount(); ++k) {
        const VehicleTrack* tr = v->Track(k);
        for (u32 r = 0; r < tr->GetRollerCount(); ++r) {
          state.push_back(tr->m_spin[r]);
          state.push_back(tr->m_rollerLength[r]);
          state.push_back(tr->m_speedFactor[r]);
        }
      }
      for (u32 k = 0; k < v->VerticalLegCount(); ++k) {
        state.push_back(v->VerticalLeg(k)->GetDistance());
        state.push_back(v->VerticalLeg(k)->driveValue);
      }
      for (u32 k = 0; k < v->LegCount(); ++k) {
        const btVector3& foot = v->Leg(k)->GetFootPoint();
        for (int c = 0; c < 3; ++c) state.push_back(foot[c]);
        // The step state is a discrete value, stored as a float so that the whole record can be
        // compared as one array.
        state.push_back(static_cast<f32>(v->Leg(k)->GetStepState()));
      }
      for (u32 k = 0; k < v->PropellerCount(); ++k) {
        state.push_back(v->Propeller(k)->GetTotalForce().y());
        state.push_back(v->Propeller(k)->GetStability());
      }
      for (u32 k = 0; k < v->HoverCount(); ++k) {
        state.push_back(v->Hover(k)->Jet(0).hitDistance);
        state.push_back(v->Hover(k)->Jet(0).suspensionImpulse);
      }
      state.push_back(v->driveState.forward.speed);
    }
    for (IVehiclePhysics* v : cars) {
      // The body is fetched before the vehicle leaves the world, because it is destroyed
      // separately afterwards.
      RigidObject* body = v->body;
      v->RemoveFromWorld();
      body->Destroy();
    }
    for (RigidObject* o : statics) {
      o->Destroy();
      Forget(o);
    }
    Physics::EndFrame();
    return state;
  }
};

TEST_F(ParallelPreUpdateTest, EightWorkersGiveTheSameBitsAsOneAfterTheOtherForEveryKind) {
  // The world's own parallel loops stay as they are; only the pre-updates change threads.
  const std::vector<f32> serial = Drive(false, 600);
  const std::vector<f32> parallel = Drive(true, 600);
  // The byte comparison uses the serial size for both arrays, so the sizes have to match first.
  ASSERT_EQ(serial.size(), parallel.size());
  // Compares bits rather than values: even 0 and -0 would count as different, and no tolerance
  // hides a change in the order of operations.
  EXPECT_EQ(0, std::memcmp(serial.data(), parallel.data(), serial.size() * sizeof(f32)));
  // Two identical NaN patterns would pass the byte comparison, so the values are checked as well.
  // The serial run is enough, since the other has just been compared with it.
  for (f32 x : serial) ASSERT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace Engine_VehiclePhysics_ParallelPreUpdate_test
