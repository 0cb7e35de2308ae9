// 64 soft-body ropes stepped by the physics world with their coil step and node store, beside the same
// 64 ropes in the physics library's own soft-rigid world, in one run.
//
//   Step/Ropes64 vs RawStep/Ropes64: 64 ropes of 7 nodes, each between a dynamic box and the fixed
//     body, 20 solver iterations, 60 sub-steps per iteration (goal: Step at most 1.15x the library's
//     stepSimulation with the same ropes).
#include <benchmark/benchmark.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsRope.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "PhysicsBenchSupport.h"

namespace {
using physics_bench::At;
using physics_bench::StartPhysics;

constexpr int kRopes = 64;
constexpr int kNodes = 7;
// World steps of 1/60 s per benchmark iteration, so one iteration covers one simulated second.
constexpr int kSteps = 60;

// Lays the ropes out on an 8 by 8 grid at 4-unit spacing. The row comes from integer division
// before the scaling, so i = 13 gives column 5, row 1 and the point (20, 2, 4).
btVector3 BoxAt(int i) { return btVector3((i % 8) * 4.0f, 2.0f, (i / 8) * 4.0f); }
// The fixed end hangs 6 units above the box, which puts the 7 nodes of a straight rope 1 unit
// apart.
btVector3 HookAt(int i) { return BoxAt(i) + btVector3(0, 6.0f, 0); }

void ConfigureRope(btSoftBody* soft) {
  soft->m_cfg.collisions |= 0x0002 | 0x0020;
  soft->m_cfg.viterations = soft->m_cfg.piterations = soft->m_cfg.diterations = 20;
  soft->getCollisionShape()->setMargin(0.1f);
}

// Members are destroyed in reverse order, so the ropes go before the bodies their anchors point
// to, the bodies before their motion states and shapes, and the world before the solver,
// broadphase and dispatcher it was built on.
struct RawWorld {
  btSoftBodyRigidBodyCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btSoftRigidDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btSoftBody>> ropes;

  RawWorld() {
    world.setGravity(btVector3(0, -9.8f, 0));
    // Soft bodies take their gravity from the world info, not from the value set on the world, so
    // both need the same vector.
    world.getWorldInfo().m_gravity = btVector3(0, -9.8f, 0);
    world.getWorldInfo().m_sparsesdf.Initialize();
    for (int i = 0; i < kRopes; ++i) {
      shapes.emplace_back(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
      states.emplace_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), BoxAt(i))));
      btVector3 inertia;
      // For this unit cube of mass 100 the inertia is 100 / 12 * (1 + 1), about 16.7 on each axis.
      shapes.back()->calculateLocalInertia(100.0f, inertia);
      bodies.emplace_back(new btRigidBody(100.0f, states.back().get(), shapes.back().get(), inertia));
      world.addRigidBody(bodies.back().get());
      // The helper takes the number of nodes between the two ends, so 5 gives 7 nodes. The last
      // argument, 0, pins neither end; the anchors below hold them.
      btSoftBody* soft = btSoftBodyHelpers::CreateRope(world.getWorldInfo(), BoxAt(i), HookAt(i), kNodes - 2, 0);
      ConfigureRope(soft);
      soft->appendAnchor(0, bodies.back().get(), btVector3(0, 0, 0), true);
      // The pivot is in the body's local space. The fixed body sits at the origin, so the world
      // position of the hook serves unchanged.
      soft->appendAnchor(kNodes - 1, &btTypedConstraint::getFixedBody(), HookAt(i), true);
      soft->setTotalMass(5.0f);
      world.addSoftBody(soft);
      ropes.emplace_back(soft);
    }
  }
  // The world keeps plain pointers, so everything is taken out of it before the vectors free the
  // objects.
  ~RawWorld() {
    for (auto& r : ropes) world.removeSoftBody(r.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
};

struct OurWorld {
  PhysicsWorld* world = nullptr;
  std::vector<RigidObject*> boxes;
  std::vector<Physics::Rope*> ropes;
  OurWorld() {
    world = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr);
    for (int i = 0; i < kRopes; ++i) {
      btCollisionShape* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
      Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
      const btVector3 b = BoxAt(i);
      boxes.push_back(Physics::CreateRigidObject(world, At(b.x(), b.y(), b.z()), Vec3::One(), Pose{}, shape, 0, 1,
                                                 100.0f, 0.0f, 0.0f));
      Physics::RopeDesc d;
      d.source = boxes.back();
      d.sourceAnchor = Vec3(b.x(), b.y(), b.z());
      const btVector3 h = HookAt(i);
      d.targetAnchor = Vec3(h.x(), h.y(), h.z());
      d.nodeCount = kNodes;
      d.totalMass = 5.0f;
      ropes.push_back(Physics::Rope::Create(world, d));
      ropes.back()->SetParameters(0.5f, 2.0f, 0.5f, 3.0f);
    }
  }
  // Ropes are destroyed before the boxes they were created on, and the world last.
  ~OurWorld() {
    for (Physics::Rope* r : ropes) r->Destroy();
    for (RigidObject* o : boxes) o->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(world);
  }
};

void Step_Ropes64(benchmark::State& state) {
  // Runs before the world is built; like the construction, it stays outside the timed loop.
  StartPhysics();
  auto w = std::make_unique<OurWorld>();
  // The world is not reset between iterations, so each one continues from the motion the last one
  // left.
  for (auto _ : state) {
    for (int i = 0; i < kSteps; ++i) {
      for (Physics::Rope* r : w->ropes) r->CoilStep(1.0f / 60.0f);
      w->world->Step(1.0f / 60.0f);
      for (Physics::Rope* r : w->ropes) r->StoreNodePositions();
    }
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

void RawStep_Ropes64(benchmark::State& state) {
  auto w = std::make_unique<RawWorld>();
  // Zero sub-steps makes the library advance by exactly the given time in a single step, with no
  // accumulator, which keeps the step count equal to that of Step_Ropes64.
  for (auto _ : state)
    for (int i = 0; i < kSteps; ++i) w->world.stepSimulation(1.0f / 60.0f, 0);
  // An item is one step of the whole world with its 64 ropes, not one rope.
  state.SetItemsProcessed(state.iterations() * kSteps);
}

BENCHMARK(Step_Ropes64)->Unit(benchmark::kMillisecond);
BENCHMARK(RawStep_Ropes64)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
