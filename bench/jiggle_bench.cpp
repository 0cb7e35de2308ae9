// The jiggle simulation beside Bullet's six-axis spring joint (btGeneric6DofSpring2Constraint) on the
// same chains: a fixed root and bodies of mass 1 hanging at unit spacing, each joint locked in
// translation and sprung within ±45° on its three angular axes, gravity, one step of 1/60 s with 10
// solver iterations per benchmark iteration. Bullet's bodies collide with nothing (filter mask 0), so
// both sides run only joints. Figures are per body-step (items per second); read them as the ratio of
// the two lines of one run.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "Game/Entity/JiggleSimulation.h"

namespace {
constexpr f32 kDeg = 3.14159265f / 180.0f;
constexpr f32 kStiffness = 20.0f;

void BuildOurs(std::vector<std::unique_ptr<JiggleSystem>>& systems, int chains, int bodies) {
  for (int c = 0; c < chains; ++c) {
    auto s = std::make_unique<JiggleSystem>();
    s->AddBody(JiggleFrame{Vec3(static_cast<f32>(c) * 3.0f, 0, 0), Quat::Identity()}, 0.0f, Vec3(), Vec3());
    s->SetDriver(0);
    for (int i = 1; i <= bodies; ++i) {
      const JiggleFrame frame{Vec3(static_cast<f32>(c) * 3.0f, -static_cast<f32>(i), 0), Quat::Identity()};
      s->AddBody(frame, 1.0f, Vec3(0.4f, 0.4f, 0.4f), Vec3(0, -9.8f, 0));
      const JiggleFrame pivot{frame.position + Vec3(0, 1, 0), Quat::Identity()};
      JiggleJoint& j =
          s->Joint(s->AddJoint(static_cast<u32>(i - 1), static_cast<u32>(i),
                               s->Body(static_cast<u32>(i - 1)).frame.Inverse() * pivot, frame.Inverse() * pivot));
      for (JiggleAxis& a : j.angular)
        a.lower = -45 * kDeg, a.upper = 45 * kDeg, a.springEnabled = 1, a.stiffness = kStiffness;
    }
    s->Body(static_cast<u32>(bodies)).linearVelocity = Vec3(3, 0, 1);  // keep the chain moving
    systems.push_back(std::move(s));
  }
}

void BM_JiggleChain(benchmark::State& state) {
  const int chains = static_cast<int>(state.range(0)), bodies = static_cast<int>(state.range(1));
  std::vector<std::unique_ptr<JiggleSystem>> systems;
  BuildOurs(systems, chains, bodies);
  for (auto _ : state)
    for (auto& s : systems) s->StepPhysics(1.0f / 60.0f);
  benchmark::DoNotOptimize(systems[0]->Body(1).frame.position.x);
  state.SetItemsProcessed(state.iterations() * chains * bodies);
}

struct BulletChains {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btSphereShape sphere{0.2f};
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> joints;

  BulletChains(int chains, int count) {
    world.setGravity(btVector3(0, -9.8f, 0));
    world.getSolverInfo().m_numIterations = 10;
    for (int c = 0; c < chains; ++c) {
      btRigidBody* parent = Add(btVector3(static_cast<f32>(c) * 3.0f, 0, 0), 0.0f);
      for (int i = 1; i <= count; ++i) {
        btRigidBody* child = Add(btVector3(static_cast<f32>(c) * 3.0f, -static_cast<f32>(i), 0), 1.0f);
        btTransform inParent, inChild;
        inParent.setIdentity();
        inChild.setIdentity();
        // The pivot sits one unit above the child: at the root itself, or at the parent body.
        inParent.setOrigin(btVector3(0, 0, 0));
        inChild.setOrigin(btVector3(0, 1, 0));
        auto joint = std::make_unique<btGeneric6DofSpring2Constraint>(*parent, *child, inParent, inChild);
        joint->setLinearLowerLimit(btVector3(0, 0, 0));
        joint->setLinearUpperLimit(btVector3(0, 0, 0));
        joint->setAngularLowerLimit(btVector3(-45 * kDeg, -45 * kDeg, -45 * kDeg));
        joint->setAngularUpperLimit(btVector3(45 * kDeg, 45 * kDeg, 45 * kDeg));
        for (int axis = 3; axis < 6; ++axis) {
          joint->enableSpring(axis, true);
          joint->setStiffness(axis, kStiffness);
          joint->setDamping(axis, 1.0f);
        }
        world.addConstraint(joint.get(), true);
        joints.push_back(std::move(joint));
        parent = child;
      }
      parent->setLinearVelocity(btVector3(3, 0, 1));
    }
  }
  ~BulletChains() {
    for (auto& j : joints) world.removeConstraint(j.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
  btRigidBody* Add(const btVector3& at, f32 mass) {
    btTransform t;
    t.setIdentity();
    t.setOrigin(at);
    motions.push_back(std::make_unique<btDefaultMotionState>(t));
    btVector3 inertia(0, 0, 0);
    if (mass > 0.0f) inertia = btVector3(0.4f, 0.4f, 0.4f);
    btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), &sphere, inertia);
    info.m_linearDamping = 0.1f;
    info.m_angularDamping = 0.1f;
    bodies.push_back(std::make_unique<btRigidBody>(info));
    bodies.back()->setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(bodies.back().get(), 0, 0);  // collides with nothing
    return bodies.back().get();
  }
};

void BM_BulletSixDofSpringChain(benchmark::State& state) {
  const int chains = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
  BulletChains bullet(chains, count);
  for (auto _ : state) bullet.world.stepSimulation(1.0f / 60.0f, 0);
  benchmark::DoNotOptimize(bullet.bodies[1]->getWorldTransform().getOrigin().x());
  state.SetItemsProcessed(state.iterations() * chains * count);
}

void Shapes(benchmark::internal::Benchmark* b) { b->Args({1, 4})->Args({1, 8})->Args({16, 8})->Args({64, 4}); }
BENCHMARK(BM_JiggleChain)->Apply(Shapes);
BENCHMARK(BM_BulletSixDofSpringChain)->Apply(Shapes);
}  // namespace

BENCHMARK_MAIN();
