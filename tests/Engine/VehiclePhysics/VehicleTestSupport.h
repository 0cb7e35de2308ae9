// A started physics module with one world, flat ground and helpers that build a four-wheeled car by
// description (its chassis hull made in code) and drive it: a step listener hands the car's inputs to
// UpdateControls before every sub-step, as the car's pre-update does in the game.
#pragma once
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../Physics/PhysicsTestSupport.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/VehiclePhysics/VehicleCreation.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

namespace vehicle_test {

using physics_test::At;

// The tyre values a car's set-up uses when its definition names none.
inline TyreGripPreset DefaultTyre() {
  TyreGripPreset t;
  t.forwardGripFriction = 150.0f;
  t.sideGripFriction = 150.0f;
  t.forwardSkidFriction = 150.0f;
  t.sideSkidFriction = 100.0f;
  t.gripToSkidForwardDelta = 8.0f;
  t.gripToSkidSideDelta = 20.0f;
  t.skidToGripForwardDelta = 7.0f;
  t.skidToGripSideDelta = 7.0f;
  return t;
}

struct CarInputs {
  DriveInputs drive;
  bool brake = false;
  bool suppressed = false;
  f32 steeringTarget = 0.0f;
  DriveModifiers modifiers;
};

// Runs every listed car's control update before each sub-step.
struct DriveListener final : PhysicsStepListener {
  std::vector<IVehiclePhysics*> cars;
  std::vector<CarInputs>* inputs = nullptr;
  void OnPreStep(u32, u32) override {
    for (size_t i = 0; i < cars.size(); ++i) {
      const CarInputs& in = (*inputs)[i];
      cars[i]->UpdateControls(in.drive, in.brake, in.steeringTarget, 0.0f, in.suppressed, false, in.modifiers);
    }
  }
  void OnPostStep(u32) override {}
  void OnContacts(const SensorContact*, u32, const PairContact*, u32, const PointContact*, u32, u32) override {}
};

class VehicleFixture : public physics_test::PhysicsFixture {
 protected:
  explicit VehicleFixture(u32 workers = 0) : PhysicsFixture(workers) {}

  void SetUp() override {
    PhysicsFixture::SetUp();
    m_listener.inputs = &m_inputs;
    m_world = MakeWorld(&m_listener);
    m_ground = Ground(m_world);
  }
  void TearDown() override {
    // RemoveCar takes the car off the list.
    while (!m_listener.cars.empty()) RemoveCar(m_listener.cars.back(), false);
    PhysicsFixture::TearDown();
  }

  // A car of `mass` kg standing at `at` (car origin), chassis box 2 × 0.8 × 4 m around the centre of
  // mass, no wheels yet.
  IVehiclePhysics* MakeBody(const Pose& at, f32 mass = 2500.0f) {
    VehicleCreateParams params;
    params.pose = at;
    params.mass = mass;
    params.collisionGroup = 0;
    params.filterWord = 1;
    IVehiclePhysics* v = CreateVehiclePhysics(m_world, params);
    AddChassis(v, mass);
    v->engineLimits.v[EngineLimits::kForce] = 30000.0f;
    v->engineLimits.v[EngineLimits::kCapFactor] = 30.0f;
    v->maxSpeed = 20.0f;
    m_listener.cars.push_back(v);
    m_inputs.push_back(CarInputs{});
    return v;
  }

  // The chassis hull: a 2 x 0.8 x 4 m box around the build frame's centre (car (0, 1, 1)).
  static void AddChassis(IVehiclePhysics* v, f32 mass) {
    btVector3 corners[8];
    for (int i = 0; i < 8; ++i)
      corners[i] = btVector3((i & 1) ? 1.0f : -1.0f, 1.0f + ((i & 2) ? 0.4f : -0.4f), 1.0f + ((i & 4) ? 2.0f : -2.0f));
    ASSERT_TRUE(v->AddCollisionHull(corners, 8, mass, 1, -2, nullptr));
    ASSERT_TRUE(v->RecomputeMassProperties(1.0f));
  }

  static WheelDesc Wheel(f32 x, f32 z, bool front) {
    static const TyreGripPreset tyre = DefaultTyre();
    WheelDesc d;
    d.mountPoint = btVector3(x, 0.8f, z);
    d.centrePoint = btVector3(x, 0.4f, z);
    d.radius = 0.4f;
    d.width = 0.3f;
    d.front = front ? 1 : 0;
    d.steerable = front ? 1 : 0;
    d.steeringLock = 0.6f;
    d.tyrePresets = &tyre;
    d.tyrePresetCount = 1;
    return d;
  }

  // Four wheels about the centre of mass (car z = 1), the front ones steering.
  IVehiclePhysics* MakeCar(const Pose& at, f32 mass = 2500.0f) {
    IVehiclePhysics* v = MakeBody(at, mass);
    v->AddWheel(Wheel(-1.0f, -0.4f, true));
    v->AddWheel(Wheel(1.0f, -0.4f, true));
    v->AddWheel(Wheel(-1.0f, 2.4f, false));
    v->AddWheel(Wheel(1.0f, 2.4f, false));
    return v;
  }

  CarInputs& Inputs(size_t car = 0) { return m_inputs[car]; }

  void Run(u32 ticks) {
    for (u32 i = 0; i < ticks; ++i) m_world->Step(m_world->FixedStep());
  }

  // Out of the world and the list this fixture drives; `flush` frees it at once.
  void RemoveCar(IVehiclePhysics* v, bool flush = true) {
    for (size_t i = 0; i < m_listener.cars.size(); ++i) {
      if (m_listener.cars[i] != v) continue;
      m_listener.cars.erase(m_listener.cars.begin() + static_cast<long>(i));
      m_inputs.erase(m_inputs.begin() + static_cast<long>(i));
      break;
    }
    RigidObject* body = v->body;
    v->RemoveFromWorld();
    body->Destroy();
    if (flush) Physics::EndFrame();
  }

  static bool Finite(const btVector3& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
  }

  DriveListener m_listener;
  std::vector<CarInputs> m_inputs;
  PhysicsWorld* m_world = nullptr;
  RigidObject* m_ground = nullptr;
};

}  // namespace vehicle_test
