#include "Engine/Physics/Physics.h"

#include <atomic>

#include <btBulletDynamicsCommon.h>

#include "Core/Base/Assert.h"
#include "Core/Containers/Vector.h"
#include "Core/Stats/Stats.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Threading/ThreadRecord.h"
#include "Engine/Physics/BulletHooks.h"
#include "Engine/Physics/CollisionConfig.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/DeferredRelease.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObjectManager.h"
#include "Engine/Physics/PhysicsStep.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/QueryContacts.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Physics/TerrainShape.h"

namespace {
std::atomic<bool> s_stepRunning{false};
bool s_started = false;
u32 s_startCount = 0;
CollisionGroupMasks s_masks;
DominanceTable s_dominance;
ObjectManager* s_manager = nullptr;
PhysicsTaskScheduler* s_scheduler = nullptr;
Vector<PhysicsWorld*> s_frameWorlds;
Vector<HitCollisionWorld*> s_frameHitWorlds;

// Tests run without a registered main thread; the program always has one.
void CheckMainThread() { CORE_CHECK(MainThreadId == 0 || IsMainThread()); }

// The frame's lists of worlds: each world once, main thread.
template <class W>
bool Listed(const Vector<W*>& list, const W* world) {
  for (const W* w : list)
    if (w == world) return true;
  return false;
}
template <class W>
void List(Vector<W*>& list, W* world) {
  CheckMainThread();
  CORE_CHECK(world != nullptr && !Listed(list, world));
  list.PushBack(world);
}
template <class W>
void Unlist(Vector<W*>& list, W* world) {
  CheckMainThread();
  for (u32 i = 0; i < list.Size(); ++i) {
    if (list[i] != world) continue;
    list.EraseAt(i);
    return;
  }
  CORE_CHECK(!"Physics: the world is not registered with the frame");
}
}  // namespace

namespace Physics {

CollisionGroupMasks& GroupMasks() { return s_masks; }
DominanceTable& Dominance() { return s_dominance; }
PhysicsTaskScheduler* TaskScheduler() { return s_scheduler; }

ObjectManager& Manager() {
  CORE_CHECK(s_manager != nullptr);
  return *s_manager;
}

void Init() {
  CheckMainThread();
  CORE_CHECK(!s_started);
  s_dominance.SetDefaults();
  InstallBulletHooks();
  s_masks = CollisionGroupMasks{};
  CORE_CHECK(s_scheduler == nullptr);  // one installation at a time
  s_scheduler = new PhysicsTaskScheduler(g_taskGraph);
  btSetTaskScheduler(s_scheduler);
  s_manager = new ObjectManager();
  s_manager->Init();
  s_manager->SetStarted(true);
  InitTraceStats();
  SetTerrainHooks(&TerrainRayTest, &TerrainTriangleMaterial);
  CreateCollisionContext();
  s_started = true;
  ++s_startCount;
}

void Shutdown() {
  CheckMainThread();
  if (!s_started) return;
  btSetTaskScheduler(nullptr);
  delete s_scheduler;
  s_scheduler = nullptr;
  // The object records go with the manager: no touch record may outlive them.
  ClearQueryContacts();
  s_manager->Shutdown();
  delete s_manager;
  s_manager = nullptr;
  FlushHitCollisionQueue();
  CollisionModel::ShutdownRegistry();
  DestroyCollisionContext();
  MaterialPool().ReleaseAll(true);
  s_started = false;
}

bool IsStarted() { return s_started; }
u32 StartCount() { return s_startCount; }

void EndFrame() {
  ReleaseDeferredPhysics();
  // The ray counters publish calls per frame.
  if (StatGroup* stats = TraceStats()) stats->Update();
}

bool StepRunning() { return s_stepRunning.load(std::memory_order_acquire); }

f32 FrameTimeStep(f32 frameSeconds, bool) {
  constexpr f32 kLongestStep = 0.1f;
  if (!(frameSeconds > 0.0f)) return 0.0f;
  return frameSeconds < kLongestStep ? frameSeconds : kLongestStep;
}

void RegisterFrameWorld(PhysicsWorld* world) { List(s_frameWorlds, world); }
void UnregisterFrameWorld(PhysicsWorld* world) { Unlist(s_frameWorlds, world); }
bool IsFrameWorld(const PhysicsWorld* world) { return Listed(s_frameWorlds, world); }
void RegisterFrameHitWorld(HitCollisionWorld* world) { List(s_frameHitWorlds, world); }
void UnregisterFrameHitWorld(HitCollisionWorld* world) { Unlist(s_frameHitWorlds, world); }
bool IsFrameHitWorld(const HitCollisionWorld* world) { return Listed(s_frameHitWorlds, world); }

void StepRegisteredWorlds(f32 seconds) {
  // Any thread: the frame runs it on a task-graph worker while the main thread keeps off the worlds.
  s_stepRunning.store(true, std::memory_order_release);
  for (HitCollisionWorld* hits : s_frameHitWorlds) UpdateHitCollisionPairs(hits);
  for (PhysicsWorld* world : s_frameWorlds) world->Step(seconds);
  s_stepRunning.store(false, std::memory_order_release);
}

}  // namespace Physics

void ReleaseDeferredPhysics() {
  CheckMainThread();
  // A running step may still touch what waits here: nothing goes until it has ended.
  if (Physics::StepRunning()) return;
  if (s_manager) s_manager->Flush();
  Physics::FlushHitCollisionQueue();
  // Last: the freed shapes above may have let go of their models.
  CollisionModel::PurgeReleased();
}
