// Every running-gear kind built by description drives the course, forward and back: 50 m straight, a
// 90 degree turn (a tank curves at speed), shallow water and a 15 degree ramp up to a plateau, a stop,
// then 10 m backwards; on the way it reaches 95% of its speed limit, stays upright, keeps to its row
// plan and never holds a value that is not finite. The walker's step clock, which the car's legs
// animation keeps in the game, is driven here.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_EveryKindCourse_test {
using namespace vehicle_test;

namespace everykindcourse_test {

constexpr f32 kPi = 3.14159265358979f;

void AddTracks(IVehiclePhysics* v) {
  v->engineLimits.v[EngineLimits::kSuspensionCap] = 5000.0f;
  for (f32 x : {-1.0f, 1.0f}) {
    TrackDesc d;
    d.rollerCount = 6;
    for (u32 i = 0; i < 6; ++i) {
      d.rollerPoints[i] = btVector3(x, 0.8f, -0.5f + 0.6f * static_cast<f32>(i));
      d.radii[i] = 0.3f;
    }
    d.width = 0.5f;
    d.maxLength = 0.5f;
    d.restLength = 0.35f;
    d.tyre = DefaultTyre();
    ASSERT_NE(v->AddTrack(d), nullptr);
  }
}

void AddHovers(IVehiclePhysics* v) {
  for (f32 x : {-1.0f, 1.0f})
    for (f32 z : {-0.5f, 2.5f}) {
      HoverDesc d;
      d.normal.jetCount = 1;
      d.normal.jetPoints[0] = btVector3(x, 0.6f, z);
      d.normal.params.height = 1.0f;
      d.normal.params.hardHeight = 0.2f;
      d.normal.params.radius = 0.3f;
      d.normal.params.tractionZ = 20.0f;
      d.normal.params.tractionX = 20.0f;
      d.normal.params.tractionRot = 20.0f;
      d.normal.params.rotDamping = 0.5f;
      ASSERT_NE(v->AddHover(d), nullptr);
    }
}

void AddLegs(IVehiclePhysics* v) {
  for (f32 z : {-0.5f, 1.0f, 2.5f})
    for (f32 x : {-1.0f, 1.0f}) {
      LegDesc d;
      d.mountPoint = btVector3(x, 1.2f, z);
      d.footPoint = btVector3(x * 1.2f, 0.0f, z);
      d.footRadius = 0.3f;
      d.height = 1.0f;
      d.suspensionLength = 0.4f;
      d.softMargin = 0.2f;
      d.tractionForward = d.tractionSide = d.tractionTurn = 20000.0f;
      ASSERT_NE(v->AddLeg(d), nullptr);
    }
}

void AddVerticalLegs(IVehiclePhysics* v) {
  for (f32 x : {-0.8f, 0.8f})
    for (f32 z : {0.0f, 2.0f}) {
      VerticalLegDesc d;
      d.mountPoint = btVector3(x, 0.8f, z);
      d.footPoint = btVector3(x, 0.0f, z);
      d.stepRadius = 0.3f;
      d.height = 1.0f;
      d.suspensionLength = 0.5f;
      d.tractionForward = d.tractionSide = d.tractionTurn = 30000.0f;
      ASSERT_NE(v->AddVerticalLeg(d), nullptr);
    }
}

struct Kind {
  const char* name;
  std::function<void(IVehiclePhysics*)> build;
  f32 spawnHeight;
};

class EveryKindCourseTest : public VehicleFixture {};

TEST_F(EveryKindCourseTest, EveryKindDrivesTheCourseForwardAndBack) {
  const Kind kinds[] = {
      {"tracks", AddTracks, 0.2f},
      {"hovers", AddHovers, 1.2f},
      {"six legs", AddLegs, 0.2f},
      {"four vertical legs", AddVerticalLegs, 0.2f},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    IVehiclePhysics* v = MakeBody(At(0, k.spawnHeight, 0));
    k.build(v);
    auto* vehicle = static_cast<VehiclePhysics*>(v);
    const btRigidBody* body = v->body->body;
    CarInputs& in = Inputs(m_inputs.size() - 1);
    in = CarInputs{};
    f32 minUp = 1.0f, bestSpeed = 0.0f;
    bool finite = true, withinPlan = true;
    u32 ticks = 0;
    WalkerController* walker = v->GetWalkerController();
    auto tick = [&]() {
      // The car's legs animation in place: a 0.45 s step period, the step side changing each period.
      if (v->VerticalLegCount() > 0) {
        const f32 period = 0.45f, t = static_cast<f32>(ticks) * m_world->FixedStep();
        walker->stepProgress = std::fmod(t, period) / period;
        walker->reversed = static_cast<u32>(t / period) % 2 != 0;
      }
      Run(1);
      ++ticks;
      finite = finite && Finite(body->getCenterOfMassPosition()) && Finite(body->getLinearVelocity());
      withinPlan = withinPlan && vehicle->RowsWritten() == vehicle->RowsPlanned();
      minUp = std::min(minUp, v->GetWorldUpAxis().y());
      bestSpeed = std::max(bestSpeed, body->getLinearVelocity().length());
    };
    for (int i = 0; i < 60; ++i) tick();
    const btVector3 start = body->getCenterOfMassPosition();
    // 50 m straight (forward is -z).
    in.drive.throttle = 1.0f;
    for (u32 i = 0; i < 900 && start.z() - body->getCenterOfMassPosition().z() < 50.0f; ++i) tick();
    EXPECT_GE(start.z() - body->getCenterOfMassPosition().z(), 50.0f) << "50 m straight";
    // A 90 degree turn. The driver finds which way the car turns on full lock, then steers toward the
    // heading a quarter turn round and holds it once the car stops swinging.
    const btVector3 startHeading = v->GetWorldForwardAxis();
    auto heading = [&]() {
      btVector3 f = v->GetWorldForwardAxis();
      f.setY(0.0f);
      return f.normalized();
    };
    in.drive.throttle = 0.6f;
    in.drive.steering = -1.0f;
    for (int i = 0; i < 10; ++i) tick();
    const f32 way = startHeading.cross(heading()).y() > 0.0f ? 1.0f : -1.0f;  // about world up
    const btVector3 target = startHeading.rotate(btVector3(0, 1, 0), way * 0.5f * kPi);
    u32 steady = 0;
    for (u32 i = 0; i < 900 && steady < 15; ++i) {
      const btVector3 f = heading();
      const f32 error = std::atan2(f.cross(target).y(), f.dot(target));  // > 0: turn further about up
      in.drive.steering = std::clamp(-way * 2.0f * error, -1.0f, 1.0f);
      tick();
      steady = std::fabs(error) < 0.1f && std::fabs(body->getAngularVelocity().y()) < 0.2f ? steady + 1 : 0;
    }
    EXPECT_GT(heading().dot(target), 0.99f) << "a 90 degree turn";
    // Ahead: shallow water (a volume the car passes through), then a ramp rising 15 degrees to a
    // plateau.
    const btVector3 at = body->getCenterOfMassPosition();
    btVector3 h = v->GetWorldForwardAxis();
    h.setY(0.0f);
    h.normalize();
    const Vec3 ahead(h.x(), 0.0f, h.z());
    const Vec3 from(at.x(), 0.0f, at.z());
    // The boxes' local -x runs along the heading.
    const Quat yaw = Quat::FromAxisAngle(Vec3(0, 1, 0), std::atan2(h.z(), -h.x()));
    RigidObject* water = Box(m_world, Pose{from + ahead * 14.0f, yaw}, Vec3(8, 1, 12), 0.0f, 15);
    water->flags |= kObjectSensor;
    water->body->setCollisionFlags(water->body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    const f32 slope = 15.0f * kPi / 180.0f;
    RigidObject* ramp =
        Box(m_world, Pose{from + ahead * 38.0f + Vec3(0, -2.2f, 0), yaw * Quat::FromAxisAngle(Vec3(0, 0, 1), -slope)},
            Vec3(12, 2, 15), 0.0f);
    // The ramp's top edge: 11.07 m on and 2.84 m up from its centre.
    RigidObject* plateau =
        Box(m_world, Pose{from + ahead * (38.0f + 11.07f + 40.0f) + Vec3(0, 1.84f, 0), yaw}, Vec3(40, 1, 15), 0.0f);
    in.drive.throttle = 1.0f;
    bool climbed = false;
    for (u32 i = 0; i < 300 && !climbed; ++i) {
      // Held on the heading.
      const btVector3 f = heading();
      in.drive.steering = std::clamp(-way * 2.0f * std::atan2(f.cross(h).y(), f.dot(h)), -1.0f, 1.0f);
      tick();
      climbed = body->getCenterOfMassPosition().y() > at.y() + 2.5f;
    }
    EXPECT_TRUE(climbed) << "up the ramp";
    // A stop.
    in.drive.throttle = 0.0f;
    in.drive.steering = 0.0f;
    in.brake = true;
    for (int i = 0; i < 300; ++i) tick();
    EXPECT_LT(body->getLinearVelocity().length(), 1.0f) << "stopped";
    // Backwards, the other way along the course.
    const btVector3 stop = body->getCenterOfMassPosition();
    const btVector3 facing = v->GetWorldForwardAxis();
    in.brake = false;
    in.drive.throttle = -1.0f;
    for (u32 i = 0; i < 240 && (body->getCenterOfMassPosition() - stop).dot(facing) > -10.0f; ++i) tick();
    EXPECT_LT((body->getCenterOfMassPosition() - stop).dot(facing), -10.0f) << "10 m back";
    EXPECT_GT(bestSpeed, 0.95f * v->totalSpeedLimit) << "the limit " << v->totalSpeedLimit;
    EXPECT_GT(minUp, 0.8f) << "upright";
    EXPECT_TRUE(finite);
    EXPECT_TRUE(withinPlan) << "rows past the plan";
    RemoveCar(v);
    for (RigidObject* o : {water, ramp, plateau}) {
      o->Destroy();
      Forget(o);
    }
    Physics::EndFrame();
  }
}

}  // namespace everykindcourse_test
}  // namespace Engine_VehiclePhysics_EveryKindCourse_test
