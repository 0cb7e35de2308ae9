// A started physics module (optionally over a task graph of N workers), one world and small helpers
// to place boxes and spheres in it.
#pragma once
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Threading/WorkerPool.h"
#include "Engine/Physics/BulletHooks.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsStep.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace physics_test {

inline Pose At(f32 x, f32 y, f32 z) { return Pose{Vec3(x, y, z), Quat::Identity()}; }

// A sphere query shape.
inline QueryShape SphereQuery(const Vec3& centre, f32 radius, f32 minPenetration = 0.0f) {
  QueryShape q;
  q.kind = kQuerySphere;
  q.position = centre;
  q.rotation = Quat::Identity();
  q.params.size.radius = radius;
  q.params.size.height = 0.0f;
  q.minPenetration = minPenetration;
  return q;
}

// Every group collides with every group.
inline void AllGroupsCollide() {
  Physics::GroupMasks().Fill([](u32, u32, void*) { return true; }, nullptr);
}

class PhysicsFixture : public ::testing::Test {
 protected:
  // Workers of the task graph made before the module starts; 0: no graph.
  explicit PhysicsFixture(u32 workers = 0) : m_workers(workers) {}

  void SetUp() override {
    CoreStartup();
    CVarRegistry::Init();  // the variables take their defaults
    if (m_workers) {
      TaskGraphSettings settings;
      settings.workerCount = m_workers;
      TaskGraph::Create(settings);
    }
    Physics::Init();
    AllGroupsCollide();
  }

  void TearDown() override {
    for (RigidObject* o : m_objects) o->Destroy();
    m_objects.clear();
    Physics::EndFrame();
    for (PhysicsWorld* w : m_worlds) Physics::DestroyWorld(w);
    m_worlds.clear();
    Physics::Shutdown();
    if (m_workers) {
      TaskGraph::Destroy();
      WorkerPool::StopAll();
    }
    Physics_Multithreaded.ResetToDefault();
  }

  PhysicsWorld* MakeWorld(PhysicsStepListener* listener = nullptr, PhysicsWorldDesc desc = PhysicsWorldDesc{}) {
    PhysicsWorld* w = Physics::CreateWorld(desc, listener);
    m_worlds.push_back(w);
    return w;
  }

  // Kept: destroyed by TearDown (or by the test, which then forgets it with Forget).
  RigidObject* Keep(RigidObject* o) {
    m_objects.push_back(o);
    return o;
  }
  void Forget(RigidObject* o) { std::erase(m_objects, o); }

  RigidObject* Box(PhysicsWorld* w, const Pose& at, const Vec3& half, f32 mass, u32 group = 0, u32 layer = 1,
                   const Material* material = nullptr) {
    btBoxShape* shape = new btBoxShape(btVector3(half.x, half.y, half.z));
    Physics::SetShapeMaterial(shape, material ? material : Physics::DefaultMaterial());
    return Keep(Physics::CreateRigidObject(w, at, Vec3::One(), Pose{}, shape, group, layer, mass, 0.0f, 0.0f));
  }

  RigidObject* Ground(PhysicsWorld* w, f32 y = 0.0f) { return Box(w, At(0, y - 1.0f, 0), Vec3(200, 1, 200), 0.0f); }

  u32 m_workers;
  std::vector<PhysicsWorld*> m_worlds;
  std::vector<RigidObject*> m_objects;
};

// While it lives, holds every block the physics library's block cache keeps of the size classes of
// `sizes`, and gives them back as it ends: a record of those classes meanwhile comes from the heap and
// shows in Physics::BulletHeapCalls().
class HeldKeptBlocks {
 public:
  explicit HeldKeptBlocks(std::initializer_list<size_t> sizes) {
    for (size_t bytes : sizes)
      while (Physics::KeptRecords(bytes) > 0) m_blocks.push_back(btAlignedAlloc(bytes, 16));
  }
  ~HeldKeptBlocks() {
    for (void* block : m_blocks) btAlignedFree(block);
  }
  HeldKeptBlocks(const HeldKeptBlocks&) = delete;
  HeldKeptBlocks& operator=(const HeldKeptBlocks&) = delete;

 private:
  std::vector<void*> m_blocks;
};

}  // namespace physics_test
