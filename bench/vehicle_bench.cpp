// The vehicle solver beside the physics library's own raycast vehicle on the same ground and chassis:
// one four-wheeled car's pre-update (our probes: rays, side cylinders and water rays) against the
// library's updateVehicle, a whole tick of 64 cars against 64 raycast vehicles stepping in the
// library's world, 64 pre-updates on the task graph at 0 (the calling thread alone), 1, 4 and 8
// workers (batches of four, queued and waited on, and as a fork-join as the car update system runs
// them; the threads' CPU time in rows of its own), with the bits of a short drive checked against
// the one without workers, and the fork-join as the frame meets it, its workers asleep since the last
// one; the supports' reactions and the running gear's broadphase queries, each beside its plain form;
// a tick of 16 cars of each running-gear kind beside the wheeled ones, with its allocations; and the
// same split over pure arithmetic (BM_Arithmetic64OnWorkers) as the ceiling this machine allows.
//
// Goal: the 64 pre-updates at least 6x faster on 8 workers than on one thread. The queued row at 1
// worker runs on one thread (its single piece goes to one of the two); the fork-join at 1 worker runs
// on two (the caller claims chunks too), so a fork on 8 workers (nine threads) could be at most 4.5x
// faster than it, and the speed-up is read against the calling thread alone (workers:0), the same
// work. The rows of one run are read together (--benchmark_enable_random_interleaving).
// Measured 2027-01-04 (release, load average 5 on 15 cores, medians of 5, one run): 307 us alone;
// queued on 8 workers 60.2 us (5.1x; 310 us on 1 worker); fork-join on 8 workers 53.2 us (5.8x; 167
// us on 1 worker); in the same run the arithmetic, 314 us alone, took 47.1 us queued (6.7x) and 41.6
// us as a fork (7.6x). Goal not met. What bounds it, measured: the split itself, a car being the
// smallest share: nine threads share 64 cars no better than 8 to a thread (8x at most, 38 us); the
// hand-out costs little (the arithmetic's fork ends 2 us after its 39 us of shares). The rest is the
// cars' work growing with the threads that run at once: the threads' CPU time (the clock rows) was
// 311 us on one thread, 322 us on two (+5%), 346 us on five (+13%), 372 us on nine (+20%), where
// the arithmetic, which reads no memory, grew 4-5% on nine (332 against 316 us); the longest
// thread's share was 54.6 us against the arithmetic's 48.6 us. A profile puts the growth where a
// pre-update first reads its car's state (each function's share of the work alone and on 8
// workers: the ray callback's reset 0.8% and 2.6%, the control update 0.35% and 1.8%, the wheels'
// contact detection 0.3% and 1.7%, the candidate gathering 0.2% and 1.0%): misses in the memory the
// cores share, which grow with the cores at work. On a busier machine (load 20-40) the arithmetic
// itself reached only 2.1-4.2x and the pre-updates 1.0-3x. The day's first run (load 31 falling to
// 20): 310 us on 1 worker against 64.9 us queued (4.8x) and 56.4 us as a fork (5.5x of one thread;
// 3.0x of the two-thread fork).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "CountingNew.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Threading/WorkerPool.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/QueryContacts.h"
#include "Engine/VehiclePhysics/VehicleCreation.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "PhysicsBenchSupport.h"

namespace {

using physics_bench::At;

constexpr f32 kStep = 1.0f / 30.0f;
constexpr f32 kMass = 2500.0f;
const btVector3 kChassisHalf(1.0f, 0.4f, 2.0f);
// Wheel mounts about the centre of mass: (x, z) in car coordinates, front first.
constexpr f32 kWheelX[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
constexpr f32 kWheelZ[4] = {-0.4f, -0.4f, 2.4f, 2.4f};

TyreGripPreset Tyre() {
  TyreGripPreset t;
  t.forwardGripFriction = t.sideGripFriction = t.forwardSkidFriction = 150.0f;
  t.sideSkidFriction = 100.0f;
  t.gripToSkidForwardDelta = 8.0f;
  t.gripToSkidSideDelta = 20.0f;
  t.skidToGripForwardDelta = t.skidToGripSideDelta = 7.0f;
  return t;
}

// The running gear a scene's cars stand on.
enum class Gear { Wheels, Tracks, Hovers, Legs, VerticalLegs, Propellers };

void AddGear(IVehiclePhysics* v, Gear gear) {
  static const TyreGripPreset tyre = Tyre();
  switch (gear) {
    case Gear::Wheels:
      for (int k = 0; k < 4; ++k) {
        WheelDesc d;
        d.mountPoint = btVector3(kWheelX[k], 0.8f, kWheelZ[k]);
        d.centrePoint = btVector3(kWheelX[k], 0.4f, kWheelZ[k]);
        d.radius = 0.4f;
        d.width = 0.3f;
        d.front = d.steerable = k < 2 ? 1 : 0;
        d.steeringLock = 0.6f;
        d.tyrePresets = &tyre;
        d.tyrePresetCount = 1;
        v->AddWheel(d);
      }
      break;
    case Gear::Tracks:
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
        d.tyre = tyre;
        v->AddTrack(d);
      }
      break;
    case Gear::Hovers:
      for (f32 x : {-1.0f, 1.0f})
        for (f32 z : {-0.5f, 2.5f}) {
          HoverDesc d;
          d.normal.jetCount = 1;
          d.normal.jetPoints[0] = btVector3(x, 0.6f, z);
          d.normal.params.height = 1.0f;
          d.normal.params.hardHeight = 0.2f;
          d.normal.params.radius = 0.3f;
          d.normal.params.tractionZ = d.normal.params.tractionX = d.normal.params.tractionRot = 20.0f;
          d.normal.params.rotDamping = 0.5f;
          v->AddHover(d);
        }
      break;
    case Gear::Legs:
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
          v->AddLeg(d);
        }
      break;
    case Gear::VerticalLegs:
      for (f32 x : {-0.8f, 0.8f})
        for (f32 z : {0.0f, 2.0f}) {
          VerticalLegDesc d;
          d.mountPoint = btVector3(x, 0.8f, z);
          d.footPoint = btVector3(x, 0.0f, z);
          d.stepRadius = 0.3f;
          d.height = 1.0f;
          d.suspensionLength = 0.5f;
          d.tractionForward = d.tractionSide = d.tractionTurn = 30000.0f;
          v->AddVerticalLeg(d);
        }
      break;
    case Gear::Propellers:
      v->engineLimits.v[EngineLimits::kSecondForce] = 30000.0f;
      v->engineLimits.v[EngineLimits::kSecondarySpeed] = 20.0f;
      v->engineLimits.v[EngineLimits::kSecondaryCap] = 20.0f;
      for (f32 x : {-1.5f, 1.5f})
        for (f32 z : {-0.5f, 2.5f}) {
          PropellerDesc d;
          d.centre = btVector3(x, 1.6f, z);
          d.radius = 0.8f;
          d.halfHeight = 0.1f;
          d.torques.roll = d.torques.pitch = d.torques.yaw = 2000.0f;
          d.torques.forwardForceMul = 1.0f;
          d.rollStabilizationTorque = 1000.0f;
          v->AddPropeller(d)->SetThrustShare(0.25f);
        }
      v->UpdatePropellerCompensation();
      break;
  }
}

// Our world with flat ground and `count` cars in a grid, all on the same running gear.
struct OurScene {
  PhysicsWorld* world = nullptr;
  RigidObject* ground = nullptr;
  std::vector<IVehiclePhysics*> cars;
  Gear gear;

  // `spacing` scales the grid (8 m across, 10 m along): wide enough, the cars never touch each other.
  explicit OurScene(u32 count, Gear kind = Gear::Wheels, f32 spacing = 1.0f) : gear(kind) {
    physics_bench::StartPhysics();
    world = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr);
    btBoxShape* g = new btBoxShape(btVector3(400, 1, 400));
    Physics::SetShapeMaterial(g, Physics::DefaultMaterial());
    ground = Physics::CreateRigidObject(world, At(0, -1, 0), Vec3::One(), Pose{}, g, 0, 1, 0.0f, 0.0f, 0.0f);
    for (u32 i = 0; i < count; ++i) {
      VehicleCreateParams params;
      params.pose = At((static_cast<f32>(i % 8) * 8.0f - 28.0f) * spacing, 0.2f,
                       (static_cast<f32>(i / 8) * 10.0f - 40.0f) * spacing);
      params.mass = kMass;
      params.collisionGroup = 0;
      IVehiclePhysics* v = CreateVehiclePhysics(world, params);
      btVector3 corners[8];
      for (int c = 0; c < 8; ++c)
        corners[c] = btVector3((c & 1) ? kChassisHalf.x() : -kChassisHalf.x(),
                               1.0f + ((c & 2) ? kChassisHalf.y() : -kChassisHalf.y()),
                               1.0f + ((c & 4) ? kChassisHalf.z() : -kChassisHalf.z()));
      v->AddCollisionHull(corners, 8, kMass, 1, -2, nullptr);
      v->RecomputeMassProperties(1.0f);
      v->engineLimits.v[EngineLimits::kForce] = 30000.0f;
      v->engineLimits.v[EngineLimits::kCapFactor] = 30.0f;
      v->maxSpeed = 20.0f;
      AddGear(v, gear);
      cars.push_back(v);
    }
    for (int t = 0; t < 30; ++t) Tick();  // settle
  }
  ~OurScene() {
    for (IVehiclePhysics* v : cars) {
      RigidObject* body = v->body;
      v->RemoveFromWorld();
      body->Destroy();
    }
    ground->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(world);
  }
  void PreUpdate(IVehiclePhysics* v) {
    DriveInputs in;
    in.throttle = 0.6f;
    in.steering = 0.2f;
    v->UpdateControls(in, false, 0.0f, 0.0f, false, false, DriveModifiers{});
  }
  void Tick() {
    for (IVehiclePhysics* v : cars) PreUpdate(v);
    world->Step(kStep);
  }
};

// The library alone: its discrete world, the same ground and chassis, its raycast vehicle per car.
struct PeerScene {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  btBoxShape groundShape{btVector3(400, 1, 400)};
  btBoxShape chassisShape{kChassisHalf};
  std::unique_ptr<btRigidBody> ground;
  btDefaultVehicleRaycaster raycaster{&world};
  btRaycastVehicle::btVehicleTuning tuning;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;

  explicit PeerScene(u32 count, bool asActions) {
    world.setGravity(btVector3(0, -20, 0));
    ground = std::make_unique<btRigidBody>(0.0f, nullptr, &groundShape);
    ground->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -1, 0)));
    world.addRigidBody(ground.get());
    btVector3 inertia;
    chassisShape.calculateLocalInertia(kMass, inertia);
    for (u32 i = 0; i < count; ++i) {
      auto body = std::make_unique<btRigidBody>(kMass, nullptr, &chassisShape, inertia);
      body->setWorldTransform(btTransform(
          btQuaternion::getIdentity(),
          btVector3(static_cast<f32>(i % 8) * 8.0f - 28.0f, 1.2f, static_cast<f32>(i / 8) * 10.0f - 39.0f)));
      body->setActivationState(DISABLE_DEACTIVATION);
      world.addRigidBody(body.get());
      auto vehicle = std::make_unique<btRaycastVehicle>(tuning, body.get(), &raycaster);
      vehicle->setCoordinateSystem(0, 1, 2);
      for (int k = 0; k < 4; ++k)
        vehicle->addWheel(btVector3(kWheelX[k], -0.2f, kWheelZ[k] - 1.0f), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                          0.5f, 0.4f, tuning, k < 2);
      if (asActions) world.addAction(vehicle.get());
      bodies.push_back(std::move(body));
      vehicles.push_back(std::move(vehicle));
    }
    for (int t = 0; t < 30; ++t) Tick();
  }
  ~PeerScene() {
    for (auto& v : vehicles) world.removeAction(v.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(ground.get());
  }
  void Drive(btRaycastVehicle* v) {
    v->applyEngineForce(6000.0f, 2);
    v->applyEngineForce(6000.0f, 3);
    v->setSteeringValue(0.12f, 0);
    v->setSteeringValue(0.12f, 1);
  }
  void Tick() {
    for (auto& v : vehicles) Drive(v.get());
    world.stepSimulation(kStep, 1, kStep);
  }
};

void BM_VehiclePreUpdateOneCar(benchmark::State& state) {
  OurScene scene(1);
  IVehiclePhysics* v = scene.cars[0];
  for (auto _ : state) {
    scene.PreUpdate(v);
    Physics::ApplyQueryContacts(scene.world);
  }
}
BENCHMARK(BM_VehiclePreUpdateOneCar);

void BM_RefRaycastVehicleUpdateOneCar(benchmark::State& state) {
  physics_bench::StartPhysics();
  PeerScene scene(1, false);
  btRaycastVehicle* v = scene.vehicles[0].get();
  for (auto _ : state) {
    scene.Drive(v);
    v->updateVehicle(kStep);
  }
}
BENCHMARK(BM_RefRaycastVehicleUpdateOneCar);

// Every allocation: through operator new and through the engine's heap (the physics library's too).
u64 Allocations() { return countingnew::Count() + GlobalMemoryHeap::Totals().allocCount; }

void BM_VehicleTick64(benchmark::State& state) {
  OurScene scene(64);
  const u64 before = Allocations();
  u64 ticks = 0;
  for (auto _ : state) {
    scene.Tick();
    ++ticks;
  }
  state.counters["allocs/tick"] = ticks ? static_cast<f64>(Allocations() - before) / static_cast<f64>(ticks) : 0.0;
}
BENCHMARK(BM_VehicleTick64)->Unit(benchmark::kMicrosecond);

// A tick of 16 cars of one running-gear kind, the wheeled ones as the peer of the others in the same
// run: the pre-updates (probes, per-unit updates, walker) and the step with their rows; no allocation
// per tick in the pre-updates after the scene settled. The step's allocations are counted apart: the
// physics library allocates a collision algorithm for every new pair of touching bodies (cars that meet
// on their circles; the cars stand 40 m apart to make that rare), which is not the running gear's.
void BM_VehicleTick16ByGear(benchmark::State& state) {
  OurScene scene(16, static_cast<Gear>(state.range(0)), 5.0f);
  u64 gear = 0, world = 0, ticks = 0;
  for (auto _ : state) {
    const u64 start = Allocations();
    for (IVehiclePhysics* v : scene.cars) scene.PreUpdate(v);
    const u64 updated = Allocations();
    scene.world->Step(kStep);
    gear += updated - start;
    world += Allocations() - updated;
    ++ticks;
  }
  const f64 n = ticks ? static_cast<f64>(ticks) : 1.0;
  state.counters["allocs/tick"] = static_cast<f64>(gear) / n;
  state.counters["step_allocs/tick"] = static_cast<f64>(world) / n;
}
BENCHMARK(BM_VehicleTick16ByGear)
    ->ArgName("gear")  // 0 wheels, 1 tracks, 2 hovers, 3 legs, 4 vertical legs, 5 propellers
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMicrosecond);

void BM_RefRaycastVehicleTick64(benchmark::State& state) {
  physics_bench::StartPhysics();
  PeerScene scene(64, true);
  for (auto _ : state) scene.Tick();
}
BENCHMARK(BM_RefRaycastVehicleTick64)->Unit(benchmark::kMicrosecond);

// The supports' least-norm reactions of an eight-wheeled car, as the static loads take them, beside the
// same normal-equations solve in double precision (Gaussian elimination with partial pivoting) on the
// same points.
constexpr u32 kSupports = 8;

Vector<btVector3> SupportPoints() {
  Vector<btVector3> points;
  for (u32 i = 0; i < kSupports; ++i)
    points.PushBack(btVector3((i & 1) ? 1.1f : -1.1f, -1.5f + 1.1f * static_cast<f32>(i / 2), 0.4f));
  return points;
}

void BM_ComputeReactions(benchmark::State& state) {
  const Vector<btVector3> points = SupportPoints();
  btVector3 centre(0.05f, 0.4f, 0.3f);
  Vector<f32> reactions;
  reactions.Reserve(kSupports);
  const u64 before = Allocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(centre);
    ComputeReactions(points, centre, kMass, 20.0f, reactions);
    benchmark::DoNotOptimize(reactions.Data());
  }
  state.counters["allocs"] = static_cast<f64>(Allocations() - before);
}
BENCHMARK(BM_ComputeReactions);

void BM_RefNormalEquationsDouble(benchmark::State& state) {
  const Vector<btVector3> points = SupportPoints();
  btVector3 centre(0.05f, 0.4f, 0.3f);
  std::vector<f64> reactions(kSupports);
  for (auto _ : state) {
    benchmark::DoNotOptimize(centre);
    const f64 w = static_cast<f64>(kMass) * 20.0;
    f64 m[3][4] = {};  // A Aᵀ beside b, A = [1; z; x] per support
    m[0][3] = w;
    m[1][3] = w * centre.z();
    m[2][3] = w * centre.x();
    for (u32 i = 0; i < kSupports; ++i) {
      const f64 col[3] = {1.0, points[i][1], points[i][0]};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] += col[r] * col[c];
    }
    for (int k = 0; k < 3; ++k) {
      int pivot = k;
      for (int r = k + 1; r < 3; ++r)
        if (std::fabs(m[r][k]) > std::fabs(m[pivot][k])) pivot = r;
      for (int c = 0; c < 4; ++c) std::swap(m[k][c], m[pivot][c]);
      for (int r = k + 1; r < 3; ++r) {
        const f64 f = m[r][k] / m[k][k];
        for (int c = k; c < 4; ++c) m[r][c] -= f * m[k][c];
      }
    }
    f64 y[3];
    for (int k = 2; k >= 0; --k) {
      f64 v = m[k][3];
      for (int c = k + 1; c < 3; ++c) v -= m[k][c] * y[c];
      y[k] = v / m[k][k];
    }
    for (u32 i = 0; i < kSupports; ++i) reactions[i] = y[0] + points[i][1] * y[1] + points[i][0] * y[2];
    benchmark::DoNotOptimize(reactions.data());
  }
}
BENCHMARK(BM_RefNormalEquationsDouble);

// The broadphase box queries of a sixteen-wheeled car among 400 crates: the solver's way, the union of
// the wheels' boxes once for the ground kinds and once (raised) for water, beside one query per wheel
// and kind. Both count the leaves they meet through the same collector.
struct LeafCounter final : btDbvt::ICollide {
  u32 leaves = 0;
  void Process(const btDbvtNode*) override { ++leaves; }
};

struct CrateYard {
  OurScene scene{0};
  IVehiclePhysics* car = nullptr;
  std::vector<RigidObject*> crates;
  btAlignedObjectArray<const btDbvtNode*> stack;

  CrateYard() {
    for (int i = 0; i < 400; ++i) {
      btBoxShape* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
      Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
      crates.push_back(Physics::CreateRigidObject(
          scene.world, At(static_cast<f32>(i % 20) * 3.0f - 30.0f, 0.5f, static_cast<f32>(i / 20) * 3.0f - 30.0f),
          Vec3::One(), Pose{}, shape, 0, 1, 0.0f, 0.0f, 0.0f));
    }
    VehicleCreateParams params;
    params.pose = At(0.5f, 0.2f, 0.5f);
    params.mass = kMass;
    params.collisionGroup = 0;
    car = CreateVehiclePhysics(scene.world, params);
    static const TyreGripPreset tyre = Tyre();
    for (int k = 0; k < 16; ++k) {
      WheelDesc d;
      const f32 x = (k & 1) ? 1.0f : -1.0f, z = -2.0f + 0.6f * static_cast<f32>(k / 2);
      d.mountPoint = btVector3(x, 0.8f, z);
      d.centrePoint = btVector3(x, 0.4f, z);
      d.radius = 0.3f;
      d.width = 0.3f;
      d.tyrePresets = &tyre;
      d.tyrePresetCount = 1;
      car->AddWheel(d);
    }
    scene.cars.push_back(car);
    scene.PreUpdate(car);  // places the wheels and their boxes
  }
  ~CrateYard() {
    for (RigidObject* c : crates) c->Destroy();
  }
  // A wheel's box in the world (its car-frame box under the body's transform).
  void WheelBox(u32 k, btVector3& mn, btVector3& mx) const {
    const VehicleWheel* w = car->Wheel(k);
    const btTransform& t = car->body->body->getCenterOfMassTransform();
    const btVector3 centre = t * ((w->m_boundsMin + w->m_boundsMax) * 0.5f);
    const btVector3 half = (w->m_boundsMax - w->m_boundsMin) * 0.5f;
    const btMatrix3x3 a = t.getBasis().absolute();
    const btVector3 extent(a[0].dot(half), a[1].dot(half), a[2].dot(half));
    mn = centre - extent;
    mx = centre + extent;
  }
  void Query(const btVector3& mn, const btVector3& mx, LeafCounter& counter) {
    const btDbvtVolume volume = btDbvtVolume::FromMM(mn, mx);
    for (const btDbvt& tree : scene.world->Broadphase()->m_sets)
      tree.collideTVNoStackAlloc(tree.m_root, volume, stack, counter);
  }
};

const btVector3 kWaterRise(0.0f, 6.0f, 0.0f);

void BM_WheelBoxQueriesUnion(benchmark::State& state) {
  CrateYard yard;
  LeafCounter counter;
  for (auto _ : state) {
    btVector3 mn(1e18f, 1e18f, 1e18f), mx(-1e18f, -1e18f, -1e18f);
    for (u32 k = 0; k < 16; ++k) {
      btVector3 a, b;
      yard.WheelBox(k, a, b);
      mn.setMin(a);
      mx.setMax(b);
    }
    yard.Query(mn, mx, counter);
    yard.Query(mn, mx + kWaterRise, counter);
  }
  benchmark::DoNotOptimize(counter.leaves);
}
BENCHMARK(BM_WheelBoxQueriesUnion);

void BM_RefWheelBoxQueriesPerElement(benchmark::State& state) {
  CrateYard yard;
  LeafCounter counter;
  for (auto _ : state) {
    for (u32 k = 0; k < 16; ++k) {
      btVector3 mn, mx;
      yard.WheelBox(k, mn, mx);
      yard.Query(mn, mx, counter);
      yard.Query(mn, mx + kWaterRise, counter);
    }
  }
  benchmark::DoNotOptimize(counter.leaves);
}
BENCHMARK(BM_RefWheelBoxQueriesPerElement);

// The CPU time each thread spends in the pre-updates, a line per thread slot: the sum over threads
// beside the wall time tells work that grows on more threads (shared lines, caches) from threads
// that wait or lose their cores; the largest share of one loop, the longest any thread worked in it,
// is the wall time the split allows when no thread waits for a core (on a loaded machine the wall
// time also holds the time the threads stood preempted). The thread's CPU clock is a system call of
// about a microsecond, read twice per range: the rows that time the loop read no clock, and the
// rows that read it are apart.
struct alignas(64) ThreadWork {
  f64 cpuNs = 0;
  f64 seenNs = 0;  // cpuNs when the last loop's share was taken
};
constexpr u32 kWorkSlots = 64;
ThreadWork g_threadWork[kWorkSlots];

f64 ThreadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<f64>(t.tv_sec) * 1e9 + static_cast<f64>(t.tv_nsec);
}

struct PreUpdateJob final : ParallelForTask {
  PreUpdateJob(OurScene& s, bool clocked)
      : ParallelForTask(static_cast<u32>(s.cars.size() + 3) / 4, 1, 0, "VehiclePreUpdate"),
        scene(s),
        readClock(clocked) {}
  void RunRange(u64 range, u32 worker) override {
    const f64 start = readClock ? ThreadCpuNs() : 0.0;
    for (u32 b = RangeBegin(range); b < RangeEnd(range); ++b)
      for (u32 i = b * 4; i < std::min<u32>(static_cast<u32>(scene.cars.size()), b * 4 + 4); ++i)
        scene.PreUpdate(scene.cars[i]);
    if (readClock) g_threadWork[worker % kWorkSlots].cpuNs += ThreadCpuNs() - start;
  }
  OurScene& scene;
  bool readClock;
};

// Queued and waited on; or as a fork-join, the form the car update system runs them in (each thread
// takes the same chunks loop after loop first).
void RunPreUpdates(TaskGraph* graph, OurScene& scene, bool forkJoin = false, bool readClock = false) {
  PreUpdateJob job(scene, readClock);
  if (forkJoin) {
    TaskGraph::ForkJoin(graph, &job);
    return;
  }
  TaskGraph::Submit(graph, &job);
  TaskGraph::Wait(graph, &job, 0);
}

// The bytes of every car's body state and wheels after a short drive whose pre-updates run on the
// graph: the same on every worker count, or the parallel path changed a result.
std::vector<f32> DriveOnGraph(TaskGraph* graph, bool forkJoin) {
  OurScene scene(64);
  for (int t = 0; t < 20; ++t) {
    RunPreUpdates(graph, scene, forkJoin);
    scene.world->Step(kStep);
  }
  std::vector<f32> state;
  for (IVehiclePhysics* v : scene.cars) {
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
  }
  return state;
}

// The graph for a worker count, kept from one run of a benchmark to the next: the library runs each
// several times, and workers started for each run would meet the cars with cold caches and fresh
// query shards.
void DropGraph() {
  if (!g_taskGraph) return;
  TaskGraph::Destroy();
  WorkerPool::StopAll();
}

TaskGraph* GraphWithWorkers(u32 workers) {
  if (g_taskGraph && g_taskGraph->WorkerCount() == workers) return g_taskGraph;
  DropGraph();
  TaskGraphSettings settings;
  settings.workerCount = workers;
  return TaskGraph::Create(settings);
}

// The pre-updates only, 64 cars, with the given number of workers (0: all on the calling thread; the
// world is not stepped, so every iteration probes the same contacts), in batches of four; the second
// argument 1 runs them as a fork-join, the third 1 reads the threads' CPU clocks.
void BM_VehiclePreUpdate64OnWorkers(benchmark::State& state) {
  const bool forkJoin = state.range(1) != 0;
  const bool readClock = state.range(2) != 0;
  // The physics module starts before the graph, so the world's own loops stay on this thread and only
  // the pre-updates go to the workers.
  physics_bench::StartPhysics();
  TaskGraph* graph = GraphWithWorkers(static_cast<u32>(state.range(0)));
  {
    OurScene scene(64);
    for (ThreadWork& w : g_threadWork) w = ThreadWork{};
    f64 longestShares = 0;
    for (auto _ : state) {
      RunPreUpdates(graph, scene, forkJoin, readClock);
      // What the step does next, serially: the probes' touches go to the objects' histories.
      Physics::ApplyQueryContacts(scene.world);
      if (!readClock) continue;
      f64 longest = 0;
      for (ThreadWork& w : g_threadWork) {
        longest = std::max(longest, w.cpuNs - w.seenNs);
        w.seenNs = w.cpuNs;
      }
      longestShares += longest;
    }
    if (readClock) {
      f64 cpu = 0;
      for (const ThreadWork& w : g_threadWork) cpu += w.cpuNs;
      const f64 loops = static_cast<f64>(state.iterations());
      state.counters["work_cpu_us"] = cpu / 1000.0 / loops;
      state.counters["longest_share_us"] = longestShares / 1000.0 / loops;
    }
  }
  // The drive without workers first, as the reference for every worker count.
  static const std::vector<f32> reference = DriveOnGraph(nullptr, false);
  const std::vector<f32> driven = DriveOnGraph(graph, forkJoin);
  const bool equal = driven.size() == reference.size() &&
                     std::memcmp(driven.data(), reference.data(), driven.size() * sizeof(f32)) == 0;
  state.counters["bits_equal"] = equal ? 1.0 : 0.0;
  if (!equal) state.SkipWithError("the parallel pre-updates changed the cars' state");
}
BENCHMARK(BM_VehiclePreUpdate64OnWorkers)
    ->ArgNames({"workers", "fork", "clock"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({4, 0, 0})
    ->Args({8, 0, 0})
    ->Args({1, 1, 0})
    ->Args({8, 1, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({4, 1, 1})
    ->Args({8, 1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The machine's ceiling for the same split: 64 items of pure arithmetic, in the same batches of four
// on the same graph and hand-out (queued, or as a fork-join), each item a dependent chain of about the
// length of one car's pre-update (4 to 5 us) that reads and writes nothing but its own line. What the
// arithmetic gains on 8 workers over the calling thread alone is what the cores this shared machine
// gives the run allow; the pre-updates' speed-up is read against it, in the same run.
struct alignas(64) ArithmeticItem {
  f64 value = 0;
};
ArithmeticItem g_arithmetic[64];

f64 ArithmeticChain(u32 seed) {
  f64 x = 1.0 + seed * 1e-3, y = 0.5;
  for (u32 r = 0; r < 4800; ++r) {
    x = x * 0.999999 + y;
    y = 1.0 / (x + 2.0);
  }
  return x;
}

struct ArithmeticJob final : ParallelForTask {
  explicit ArithmeticJob(bool clocked) : ParallelForTask(16, 1, 0, "Arithmetic"), readClock(clocked) {}
  void RunRange(u64 range, u32 worker) override {
    const f64 start = readClock ? ThreadCpuNs() : 0.0;
    for (u32 b = RangeBegin(range); b < RangeEnd(range); ++b)
      for (u32 i = b * 4; i < b * 4 + 4; ++i) g_arithmetic[i].value = ArithmeticChain(i);
    if (readClock) g_threadWork[worker % kWorkSlots].cpuNs += ThreadCpuNs() - start;
  }
  bool readClock;
};

// As the pre-update rows: workers, fork-join, and the threads' CPU time read.
void BM_Arithmetic64OnWorkers(benchmark::State& state) {
  const bool forkJoin = state.range(1) != 0;
  const bool readClock = state.range(2) != 0;
  TaskGraph* graph = GraphWithWorkers(static_cast<u32>(state.range(0)));
  for (ThreadWork& w : g_threadWork) w = ThreadWork{};
  f64 longestShares = 0;
  for (auto _ : state) {
    ArithmeticJob job(readClock);
    if (forkJoin) {
      TaskGraph::ForkJoin(graph, &job);
    } else {
      TaskGraph::Submit(graph, &job);
      TaskGraph::Wait(graph, &job, 0);
    }
    if (!readClock) continue;
    f64 longest = 0;
    for (ThreadWork& w : g_threadWork) {
      longest = std::max(longest, w.cpuNs - w.seenNs);
      w.seenNs = w.cpuNs;
    }
    longestShares += longest;
  }
  f64 sum = 0;
  for (const ArithmeticItem& item : g_arithmetic) sum += item.value;
  benchmark::DoNotOptimize(sum);
  if (readClock) {
    f64 cpu = 0;
    for (const ThreadWork& w : g_threadWork) cpu += w.cpuNs;
    const f64 loops = static_cast<f64>(state.iterations());
    state.counters["work_cpu_us"] = cpu / 1000.0 / loops;
    state.counters["longest_share_us"] = longestShares / 1000.0 / loops;
  }
}
BENCHMARK(BM_Arithmetic64OnWorkers)
    ->ArgNames({"workers", "fork", "clock"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({8, 0, 0})
    ->Args({1, 1, 0})
    ->Args({8, 1, 0})
    ->Args({0, 0, 1})
    ->Args({8, 1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The same loop as the program's frame meets it: the steps of a frame apart, with the workers gone to
// sleep since the last loop (they yield, then sleep, after 1 ms idle), so each fork starts by waking
// them; beside the same count of workers kept awake by loops back to back above.
void BM_VehiclePreUpdate64AfterIdle(benchmark::State& state) {
  physics_bench::StartPhysics();
  TaskGraph* graph = GraphWithWorkers(static_cast<u32>(state.range(0)));
  OurScene scene(64);
  for (auto _ : state) {
    state.PauseTiming();
    Physics::ApplyQueryContacts(scene.world);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    state.ResumeTiming();
    RunPreUpdates(graph, scene, true);
  }
}
BENCHMARK(BM_VehiclePreUpdate64AfterIdle)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  DropGraph();
  benchmark::Shutdown();
  return 0;
}
