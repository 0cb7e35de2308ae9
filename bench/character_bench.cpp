// Characters on foot beside the physics library's own character controller, in one run.
//
//   Characters/64 vs RawCharacters/64: 64 capsule characters walking over a floor with a row of 0.3 m
//     steps, 30 sub-steps of 1/30 s per iteration, swept movement (sweeps up, forward and down as the
//     library's controller does) (goal: at most 1.5x the library's controller).
//   CharactersProbe/64: the same with probe movement, the default of characters that no player drives.
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Engine/Physics/CharacterController.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "PhysicsBenchSupport.h"

namespace {

constexpr int kCharacters = 64;
// With kDt this makes one iteration 30 x 1/30 s, one second of simulated time.
constexpr int kSubSteps = 30;
constexpr f32 kDt = 1.0f / 30.0f;
constexpr f32 kRadius = 0.4f;
// The length of the capsule's straight part, without its round ends. The whole capsule is 1.0 + 2
// x 0.4 = 1.8 m tall, and its centre stands 0.9 m above the feet.
constexpr f32 kHeight = 1.0f;

using physics_bench::At;
using physics_bench::StartPhysics;

// The floor and the steps, as (centre, half extents).
struct BoxSpec {
  btVector3 centre, half;
};
std::vector<BoxSpec> Scene() {
  std::vector<BoxSpec> out;
  // Centre -1 with half height 1 puts the top of the floor at y = 0, the height at which the
  // characters' feet start.
  out.push_back({btVector3(0, -1, 0), btVector3(100, 1, 100)});
  // The tops are at 0.15 + 0.15 = 0.3 m. The first step spans x 2.5 to 5.5 and the next 8.5 to
  // 11.5, leaving 3 m of floor between neighbours.
  for (int i = 0; i < 6; ++i) out.push_back({btVector3(4.0f + i * 6.0f, 0.15f, 0), btVector3(1.5f, 0.15f, 30)});
  return out;
}
// Gives the feet position in a grid of eight columns, 1.2 m apart. Character 10 is in column 2,
// row 1, and starts at x -3.6, z -3.6.
btVector3 Start(int i) { return btVector3((i % 8) * 1.2f - 6.0f, 0.0f, (i / 8) * 1.2f - 4.8f); }
// Bullet's controller takes this as a displacement per simulation step, not a speed: 0.04 m over
// 30 sub-steps is 1.2 m along x in one iteration.
const btVector3 kWalk(0.04f, 0, 0.005f);

struct ProgramScene {
  PhysicsWorld* world = nullptr;
  std::vector<RigidObject*> objects;
  std::vector<CharacterControllerInterface*> characters;
  explicit ProgramScene(bool swept) {
    StartPhysics();
    world = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr);
    for (const BoxSpec& b : Scene()) {
      btBoxShape* shape = new btBoxShape(b.half);
      Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
      objects.push_back(Physics::CreateRigidObject(world, At(b.centre.x(), b.centre.y(), b.centre.z()), Vec3::One(),
                                                   Pose{}, shape, 0, 1, 0.0f, 0.0f, 0.0f));
    }
    for (int i = 0; i < kCharacters; ++i) {
      const btVector3 s = Start(i);
      // The second pose lifts the capsule by 0.5 + 0.4 = 0.9 m, the same lift that RawScene gives
      // its ghost objects.
      CharacterControllerInterface* c =
          Physics::CreateCharacter(world, At(s.x(), s.y(), s.z()), At(0, kHeight * 0.5f + kRadius, 0), kHeight, kRadius,
                                   false, 1, 0x1010F, Physics::DefaultMaterial());
      c->SetSweptMovement(swept);
      if (swept) c->SetMaxRecoveryPasses(4);
      c->SetWalkDirection(kWalk);
      characters.push_back(c);
    }
  }
  ~ProgramScene() {
    // The static_cast checks nothing and relies on CreateCharacter returning a
    // CharacterController. Characters and bodies are destroyed while their world still exists.
    for (CharacterControllerInterface* c : characters) static_cast<CharacterController*>(c)->Owner()->Destroy();
    for (RigidObject* o : objects) o->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(world);
  }
};

// Member order matters. The world keeps pointers to the members above it, so they must be built
// before it and outlive it. The shapes, bodies, ghosts and controllers below it die first, which
// is why the destructor takes them out of the world beforehand.
struct RawScene {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btGhostPairCallback ghostCallback;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
  std::vector<std::unique_ptr<btKinematicCharacterController>> characters;
  RawScene() {
    // Without this callback the ghost objects would not learn which bodies they overlap, and the
    // controllers would walk through the floor and steps.
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
    world.setGravity(btVector3(0, -9.8f, 0));
    for (const BoxSpec& b : Scene()) {
      shapes.emplace_back(new btBoxShape(b.half));
      // Mass 0 makes the body static. With no motion state, its place comes from
      // m_startWorldTransform.
      btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shapes.back().get());
      info.m_startWorldTransform.setOrigin(b.centre);
      bodies.emplace_back(new btRigidBody(info));
      world.addRigidBody(bodies.back().get());
    }
    // One capsule is shared by all ghosts and controllers and owned by shapes.
    btCapsuleShape* capsule = new btCapsuleShape(kRadius, kHeight);
    shapes.emplace_back(capsule);
    for (int i = 0; i < kCharacters; ++i) {
      btPairCachingGhostObject* ghost = new btPairCachingGhostObject();
      btTransform t = btTransform::getIdentity();
      t.setOrigin(Start(i) + btVector3(0, kHeight * 0.5f + kRadius, 0));
      ghost->setWorldTransform(t);
      ghost->setCollisionShape(capsule);
      ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
      ghosts.emplace_back(ghost);
      // The step height of 0.4 m exceeds the 0.3 m steps, so the controller can climb them.
      btKinematicCharacterController* c = new btKinematicCharacterController(ghost, capsule, 0.4f);
      c->setGravity(btVector3(0, -9.8f, 0));
      c->setWalkDirection(kWalk);
      characters.emplace_back(c);
      // The mask leaves out CharacterFilter, so these characters collide with the floor and steps
      // but not with each other.
      world.addCollisionObject(ghost, btBroadphaseProxy::CharacterFilter,
                               btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
      // As an action, the controller is advanced by the world within each simulation step, with no
      // call of its own in the loop.
      world.addAction(c);
    }
  }
  ~RawScene() {
    for (auto& c : characters) world.removeAction(c.get());
    for (auto& g : ghosts) world.removeCollisionObject(g.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
};

void RunProgram(benchmark::State& state, bool swept) {
  ProgramScene scene(swept);
  f32 sign = 1.0f;
  for (auto _ : state) {
    // Back and forth, so that the characters stay on the steps however long the run.
    sign = -sign;
    for (CharacterControllerInterface* c : scene.characters) c->SetWalkDirection(kWalk * sign);
    for (int s = 0; s < kSubSteps; ++s) scene.world->Step(kDt);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSubSteps * kCharacters);
}

void Characters(benchmark::State& state) { RunProgram(state, true); }
void CharactersProbe(benchmark::State& state) { RunProgram(state, false); }

void RawCharacters(benchmark::State& state) {
  RawScene scene;
  f32 sign = 1.0f;
  for (auto _ : state) {
    sign = -sign;
    for (auto& c : scene.characters) c->setWalkDirection(kWalk * sign);
    // The fixed step equals the time passed in, so each call runs one sub-step, like Step(kDt) in
    // RunProgram. Bullet's default fixed step of 1/60 s would not match it.
    for (int s = 0; s < kSubSteps; ++s) scene.world.stepSimulation(kDt, 1, kDt);
    benchmark::ClobberMemory();
  }
  // One item is one character moved through one sub-step, 30 x 64 = 1920 per iteration, counted as
  // in RunProgram so the rates compare directly.
  state.SetItemsProcessed(state.iterations() * kSubSteps * kCharacters);
}

// The 64 in these names is plain text, while the real count is kCharacters, so both must be
// changed together.
BENCHMARK(Characters)->Name("Characters/64")->Unit(benchmark::kMillisecond);
BENCHMARK(RawCharacters)->Name("RawCharacters/64")->Unit(benchmark::kMillisecond);
BENCHMARK(CharactersProbe)->Name("CharactersProbe/64")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
