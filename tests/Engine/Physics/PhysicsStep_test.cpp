/*
 * Checks the physics step from the outside: how work is split over threads, which contact records
 * reach the listener, when destroyed objects are freed, and whether threading changes the result.
 * Most tests hand a PhysicsStepListener to a new world, step it, and let the listener count, copy
 * or compare what it receives during the callbacks. A listener has to take what it needs inside
 * the call, since the world's contact arrays are emptied after it. Tests without the fixture start
 * and shut down the physics system themselves, in the order objects, end of frame, world, system.
 */
#include "Engine/Physics/PhysicsStep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include "Engine/Physics/ContactReports.h"
#include "Engine/Physics/DeferredRelease.h"
#include "Engine/Physics/PhysicsObjectManager.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_PhysicsStep_test {
using namespace physics_test;

namespace {

// The rows fit n / threads + 1 with a floor of 64, and zero threads counts as one. So 200 over 2
// gives 101, while 200 over 8 gives 26 and is raised to 64.
TEST(PhysicsLoops, GrainAndChunkSizes) {
  struct Case {
    u32 n, threads, grain;
  } cases[] = {{200, 2, 101}, {200, 8, 64}, {10, 8, 64}, {1000, 4, 251}, {0, 1, 64}, {200, 0, 201}};
  for (const Case& c : cases) {
    EXPECT_EQ(Physics::LoopGrainSize(c.n, c.threads), c.grain) << c.n << " " << c.threads;
    EXPECT_EQ(Physics::ContactChunkSize(c.n, c.threads), c.grain);
  }
}

// Records every contact call against the manifolds the world's dispatcher holds at that moment.
struct ContactCheck final : PhysicsStepListener {
  // Must be set after the world is made and before the first step: the world needs the listener at
  // creation, and OnContacts reads the dispatcher through this pointer.
  PhysicsWorld* world = nullptr;
  u32 calls = 0, sensorTotal = 0, pairTotal = 0, mismatches = 0;
  void OnPreStep(u32, u32) override {}
  void OnPostStep(u32) override {}
  void OnContacts(const SensorContact* sensors, u32 sensorCount, const PairContact* pairs, u32 pairCount,
                  const PointContact* points, u32 pointCount, u32) override {
    ++calls;
    btCollisionDispatcher* d = world->Dispatcher();
    // Two cursors follow the manifold order, one through the sensor records and one through the
    // pairs. Each manifold with contacts advances exactly one of them, so a record out of order
    // shows up as a mismatch.
    u32 s = 0, p = 0, expectedPoint = 0;
    for (int m = 0; m < d->getNumManifolds(); ++m) {
      const btPersistentManifold* man = d->getManifoldByIndexInternal(m);
      // Bullet can keep a manifold whose bodies no longer touch. It has no points and must have no
      // record.
      if (man->getNumContacts() == 0) continue;
      RigidObject* a = static_cast<RigidObject*>(man->getBody0()->getUserPointer());
      RigidObject* b = static_cast<RigidObject*>(man->getBody1()->getUserPointer());
      // One sensor is enough to make the whole manifold a sensor contact, which carries no points.
      if ((a->flags | b->flags) & kObjectSensor) {
        if (s >= sensorCount || sensors[s].a != a || sensors[s].b != b) ++mismatches;
        ++s;
        continue;
      }
      if (p >= pairCount || pairs[p].a != a || pairs[p].b != b) {
        ++mismatches;
        ++p;
        continue;
      }
      const PairContact& pc = pairs[p++];
      // Point ranges are half open and must follow each other without gaps. After a pair with 4
      // points at 0 to 4, a pair with 3 points must have 4 to 7.
      if (pc.firstPoint != expectedPoint || pc.endPoint - pc.firstPoint != static_cast<u32>(man->getNumContacts()))
        ++mismatches;
      for (u32 k = pc.firstPoint; k < pc.endPoint && k < pointCount; ++k) {
        // The values are copies of Bullet's, so they are compared exactly, without a tolerance.
        const btManifoldPoint& mp = man->getContactPoint(static_cast<int>(k - pc.firstPoint));
        if (points[k].distance != mp.getDistance() || points[k].positionOnB.y != mp.m_positionWorldOnB.y())
          ++mismatches;
      }
      expectedPoint = pc.endPoint;
    }
    // Catches what the walk itself cannot see: extra records or points beyond the last manifold.
    if (s != sensorCount || p != pairCount || expectedPoint != pointCount) ++mismatches;
    sensorTotal += sensorCount;
    pairTotal += pairCount;
  }
};

class GatherTest : public PhysicsFixture, public ::testing::WithParamInterface<u32> {
 protected:
  GatherTest() : PhysicsFixture(GetParam()) {}
};

TEST_P(GatherTest, TwoHundredManifoldsComeOutInManifoldOrder) {
  // Without these preconditions the test could pass on an inline gather and say nothing about the
  // order of a parallel one.
  ASSERT_EQ(Physics::SchedulerThreads(), GetParam());
  ASSERT_TRUE(Physics::ParallelLoopsEnabled());
  ContactCheck check;
  PhysicsWorld* w = MakeWorld(&check);
  check.world = w;
  Ground(w);
  std::vector<RigidObject*> boxes;
  for (int i = 0; i < 200; ++i) {
    // A grid of 20 by 10 with a spacing of 3 keeps the unit boxes apart, so each one can touch
    // only the ground. Their lower faces start at y -0.05.
    RigidObject* b = Box(w, At(static_cast<f32>(i % 20) * 3.0f - 30.0f, 0.45f, static_cast<f32>(i / 20) * 3.0f - 15.0f),
                         Vec3(0.5f, 0.5f, 0.5f), 1.0f);
    // Picks 20 of the 200 boxes. Box 7, destroyed below, is not one of them, which leaves 200 - 20
    // - 1 = 179 ordinary pairs.
    if (i % 10 == 3) b->flags |= kObjectSensor;
    boxes.push_back(b);
  }
  boxes[7]->Destroy();  // its contacts are no longer reported
  Forget(boxes[7]);
  for (int i = 0; i < 4; ++i) w->Step(1.0f / 30.0f);
  // One call per Step shows that a step of 1/30 runs as a single sub-step here.
  EXPECT_EQ(check.calls, 4u);
  EXPECT_EQ(check.mismatches, 0u);
  // 199 boxes touch the ground: 20 sensors and 179 pairs per sub-step once all have landed.
  EXPECT_EQ(w->Dispatcher()->getNumManifolds(), 199);
  EXPECT_GE(check.sensorTotal, 20u);
  EXPECT_GE(check.pairTotal, 179u);
  EXPECT_TRUE(w->Contacts().pairs.Empty());  // emptied after the listener call
}

// For 200 items the chunk sizes are 101 with two threads and 64 with eight, which makes two and
// four chunks to join in order.
INSTANTIATE_TEST_SUITE_P(Threads, GatherTest, ::testing::Values(2u, 8u));

TEST(ContactRecords, SensorsTouchingSensorsGiveOneRecordAndNoPoints) {
  struct Listener final : PhysicsStepListener {
    u32 sensors = 0, pairs = 0, points = 0;
    void OnPreStep(u32, u32) override {}
    void OnPostStep(u32) override {}
    void OnContacts(const SensorContact*, u32 s, const PairContact*, u32 p, const PointContact*, u32 n, u32) override {
      sensors += s;
      pairs += p;
      points += n;
    }
  };
  CoreStartup();
  CVarRegistry::Init();
  Physics::Init();
  AllGroupsCollide();
  Listener listener;
  PhysicsWorld* w = Physics::CreateWorld(PhysicsWorldDesc{}, &listener);
  // The boxes are 2 high and their centres are 1 apart, so they overlap from the start.
  btBoxShape* s1 = new btBoxShape(btVector3(1, 1, 1));
  btBoxShape* s2 = new btBoxShape(btVector3(1, 1, 1));
  RigidObject* a = Physics::CreateRigidObject(w, At(0, 0, 0), Vec3::One(), Pose{}, s1, 0, 1, 1.0f, 0, 0);
  RigidObject* b = Physics::CreateRigidObject(w, At(0, 1, 0), Vec3::One(), Pose{}, s2, 0, 1, 1.0f, 0, 0);
  a->flags |= kObjectSensor;
  b->flags |= kObjectSensor;
  // Set after creation, because Bullet gives a dynamic body the world's gravity when it is added.
  // Without gravity the pair stays where it was placed.
  a->body->setGravity(btVector3(0, 0, 0));
  b->body->setGravity(btVector3(0, 0, 0));
  w->Step(1.0f / 30.0f);
  EXPECT_EQ(listener.sensors, 1u);
  EXPECT_EQ(listener.pairs, 0u);
  EXPECT_EQ(listener.points, 0u);
  a->Destroy();
  b->Destroy();
  Physics::EndFrame();
  Physics::DestroyWorld(w);
  Physics::Shutdown();
}

// Records destroyed while the frame's step may use them wait: a release asked during the step frees
// nothing, the next one after it frees them.
TEST(DeferredPhysicsRelease, NothingIsFreedWhileTheFramesStepRuns) {
  struct Listener final : PhysicsStepListener {
    RigidObject* victim = nullptr;
    u64 liveAfterRelease = 0;
    bool stepRunning = false;
    void OnPreStep(u32, u32) override {
      // Clearing victim after its destruction makes the callback act once, however many sub-steps
      // run.
      if (!victim) return;
      victim->Destroy();
      victim = nullptr;
      stepRunning = Physics::StepRunning();
      ReleaseDeferredPhysics();
      liveAfterRelease = Physics::Manager().LiveObjects();
    }
    void OnPostStep(u32) override {}
    void OnContacts(const SensorContact*, u32, const PairContact*, u32, const PointContact*, u32, u32) override {}
  };
  CoreStartup();
  CVarRegistry::Init();
  Physics::Init();
  Listener listener;
  PhysicsWorld* w = Physics::CreateWorld(PhysicsWorldDesc{}, &listener);
  RigidObject* a = Physics::CreateRigidObject(w, At(0, 0, 0), Vec3::One(), Pose{}, new btBoxShape(btVector3(1, 1, 1)),
                                              0, 1, 1.0f, 0, 0);
  // Taken as a baseline, so the test depends on the change in the count and not on how many
  // records exist.
  const u64 live = Physics::Manager().LiveObjects();
  listener.victim = a;
  // StepRegisteredWorlds steps only registered worlds. It is used instead of Step because the test
  // is about the frame's step, whose state StepRunning reports.
  Physics::RegisterFrameWorld(w);
  EXPECT_FALSE(Physics::StepRunning());
  Physics::StepRegisteredWorlds(1.0f / 30.0f);
  EXPECT_TRUE(listener.stepRunning);
  EXPECT_EQ(listener.liveAfterRelease, live) << "the destroyed record waits while the step runs";
  EXPECT_FALSE(Physics::StepRunning());
  ReleaseDeferredPhysics();
  EXPECT_EQ(Physics::Manager().LiveObjects(), live - 1);
  // The world leaves the frame list before it is destroyed, so the list does not keep a pointer to
  // it.
  Physics::UnregisterFrameWorld(w);
  Physics::EndFrame();
  Physics::DestroyWorld(w);
  Physics::Shutdown();
}

TEST(PhysicsTaskSchedulerTest, ParallelSumRunsItsBodyAndForCoversEveryIndexOnce) {
  CoreStartup();
  TaskGraphSettings settings;
  settings.workerCount = 4;
  TaskGraph* graph = TaskGraph::Create(settings);
  PhysicsTaskScheduler scheduler(graph);
  EXPECT_EQ(scheduler.getNumThreads(), 4);
  EXPECT_EQ(scheduler.getMaxNumThreads(), 0);
  // One const body is shared by the workers, so each call sums into a local and the scheduler adds
  // up the parts.
  struct Sum final : btIParallelSumBody {
    btScalar sumLoop(int first, int end) const override {
      btScalar s = 0;
      for (int i = first; i < end; ++i) s += static_cast<btScalar>(i);
      return s;
    }
  } sum;
  // The sum is 999 * 1000 / 2. Every partial sum is a whole number that a float holds exactly, so
  // the way the range is split cannot change the result.
  EXPECT_EQ(scheduler.parallelSum(0, 1000, 64, sum), 499500.0f);
  EXPECT_EQ(scheduler.parallelSum(5, 5, 64, sum), 0.0f);
  std::vector<std::atomic<u32>> hits(3000);
  struct For final : btIParallelForBody {
    std::vector<std::atomic<u32>>* hits;
    void forLoop(int first, int end) const override {
      for (int i = first; i < end; ++i) (*hits)[static_cast<size_t>(i)].fetch_add(1);
    }
  } body;
  body.hits = &hits;
  // Starting at 100 shows that the body receives real indices and not offsets from the start of
  // the range: the first 100 counters must stay at 0.
  scheduler.parallelFor(100, 3000, 64, body);
  u32 wrong = 0;
  for (int i = 0; i < 3000; ++i) wrong += hits[static_cast<size_t>(i)].load() != (i >= 100 ? 1u : 0u);
  EXPECT_EQ(wrong, 0u);
  // With no graph the scheduler reports one thread and still has to produce the full result.
  PhysicsTaskScheduler inlineScheduler(nullptr);
  EXPECT_EQ(inlineScheduler.getNumThreads(), 1);
  EXPECT_EQ(inlineScheduler.parallelSum(0, 10, 1, sum), 45.0f);
  TaskGraph::Destroy();
  WorkerPool::StopAll();
}

// A pyramid of boxes stepped once with every loop inline and once spread over 8 workers.
class MultithreadedTest : public PhysicsFixture {
 protected:
  MultithreadedTest() : PhysicsFixture(8) {}

  struct Snapshot {
    std::vector<f32> values;
    std::vector<u32> records;
  };

  struct Recorder final : PhysicsStepListener {
    std::vector<RigidObject*>* order;
    std::vector<u32>* out;
    void OnPreStep(u32, u32) override {}
    void OnPostStep(u32) override {}
    void OnContacts(const SensorContact*, u32, const PairContact* pairs, u32 n, const PointContact* points, u32 np,
                    u32) override {
      // Addresses differ between the two runs, so objects are recorded by their creation position,
      // which is the same in both.
      auto index = [&](RigidObject* o) {
        return static_cast<u32>(std::find(order->begin(), order->end(), o) - order->begin());
      };
      for (u32 i = 0; i < n; ++i) {
        out->push_back(index(pairs[i].a));
        out->push_back(index(pairs[i].b));
        out->push_back(pairs[i].endPoint - pairs[i].firstPoint);
      }
      for (u32 i = 0; i < np; ++i) {
        u32 bits;
        // Stores the raw bits of the distance, so that comparing the records is an exact test.
        std::memcpy(&bits, &points[i].distance, 4);
        out->push_back(bits);
      }
    }
  };

  Snapshot Run(i32 multithreaded) {
    Physics_Multithreaded.value.i = multithreaded;
    Snapshot snap;
    std::vector<RigidObject*> order;
    Recorder recorder;
    recorder.order = &order;
    recorder.out = &snap.records;
    PhysicsWorld* w = MakeWorld(&recorder);
    order.push_back(Ground(w));
    const int levels = 12;
    // Level n holds 12 - n boxes in each of two rows, 156 in all. Each level is shifted by 0.51,
    // half the spacing, so a box rests across the two below it, and the many linked contacts would
    // expose any change in solving order.
    for (int level = 0; level < levels; ++level)
      for (int i = 0; i < levels - level; ++i)
        for (int k = 0; k < 2; ++k)
          order.push_back(Box(w, At(static_cast<f32>(i) * 1.02f - 6.0f + level * 0.51f, 0.5f + level * 1.0f, k * 1.5f),
                              Vec3(0.5f, 0.5f, 0.5f), 1.0f));
    for (int s = 0; s < 45; ++s) w->Step(1.0f / 30.0f);
    for (RigidObject* o : order) {
      const btVector3& p = o->motionState.world.getOrigin();
      snap.values.insert(snap.values.end(), {p.x(), p.y(), p.z(), o->renderPosition.x, o->renderPosition.y,
                                             o->renderRotation.x, o->renderRotation.w});
    }
    // The objects are destroyed and the frame is ended inside Run, so the first run leaves no
    // bodies behind for the second.
    for (RigidObject* o : order) {
      o->Destroy();
      Forget(o);
    }
    Physics::EndFrame();
    return snap;
  }
};

TEST_F(MultithreadedTest, InlineAndSpreadLoopsGiveTheSameBits) {
  const Snapshot inlineRun = Run(0);
  const Snapshot spreadRun = Run(1);
  // The sizes must agree first, because memcmp reads the same number of bytes from both arrays.
  ASSERT_EQ(inlineRun.values.size(), spreadRun.values.size());
  EXPECT_EQ(std::memcmp(inlineRun.values.data(), spreadRun.values.data(), inlineRun.values.size() * sizeof(f32)), 0);
  EXPECT_EQ(inlineRun.records, spreadRun.records);
  // Two runs that recorded nothing would also compare equal, so this rules out an empty match.
  EXPECT_FALSE(inlineRun.records.empty());
}

}  // namespace

namespace {

class GhostContactTest : public PhysicsFixture {};

// A sphere of radius 1 at x 1.5 reaches back to 0.5, inside the box face at x 1, so the two touch
// in the first step. The ghost has no rigid body to read a velocity from, and its side must report
// zero.
TEST_F(GhostContactTest, ASideWithoutARigidBodyReportsZeroVelocity) {
  struct Pairs final : PhysicsStepListener {
    std::vector<PairContact> pairs;
    void OnPreStep(u32, u32) override {}
    void OnPostStep(u32) override {}
    void OnContacts(const SensorContact*, u32, const PairContact* p, u32 n, const PointContact*, u32, u32) override {
      pairs.insert(pairs.end(), p, p + n);
    }
  } listener;
  PhysicsWorld* w = MakeWorld(&listener, PhysicsWorldDesc{1.0f / 30.0f, 0.0f, 0.8f});
  RigidObject* box = Box(w, At(0, 0, 0), Vec3(1, 1, 1), 1.0f);
  box->body->setLinearVelocity(btVector3(0.5f, 0, 0));
  RigidObject* ghostObject = Keep(Physics::AllocRigidObject(At(1.5f, 0, 0), Pose{}, 0, 1));
  btPairCachingGhostObject* ghost = new btPairCachingGhostObject();
  ghost->setCollisionShape(new btSphereShape(1.0f));
  ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(1.5f, 0, 0)));
  // Contact records find their RigidObject through the user pointer, so it has to be set before
  // the world is stepped.
  ghost->setUserPointer(ghostObject);
  // Without contact response the overlap does not push the box, which therefore keeps its speed of
  // 0.5.
  ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  ghostObject->ghost = ghost;
  w->AddObject(ghostObject);
  EXPECT_EQ(ghostObject->interpolationSlot, 1);
  w->Step(1.0f / 30.0f);
  ASSERT_FALSE(listener.pairs.empty());
  const PairContact& p = listener.pairs.front();
  // Which object becomes side A is up to Bullet, so the checks pick the side by comparing
  // pointers.
  const bool ghostIsA = p.a == ghostObject;
  ASSERT_TRUE(ghostIsA || p.b == ghostObject);
  EXPECT_EQ(ghostIsA ? p.velocityA : p.velocityB, Vec3());
  EXPECT_NEAR((ghostIsA ? p.velocityB : p.velocityA).x, 0.5f, 1e-4f);
  EXPECT_EQ(p.velocityA, p.velocityA2);
  // The ghost's motion follows the ghost: the character sync moved its object frame there.
  EXPECT_FLOAT_EQ(ghostObject->motionState.world.getOrigin().x(), 1.5f);
  w->RemoveObject(ghostObject);
  // Removal gives the slot back as -1, and the box that was added first keeps slot 0.
  EXPECT_EQ(ghostObject->interpolationSlot, -1);
  EXPECT_EQ(box->interpolationSlot, 0);
}

}  // namespace
}  // namespace Engine_Physics_PhysicsStep_test
