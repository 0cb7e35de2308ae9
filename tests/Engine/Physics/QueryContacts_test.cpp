// The queries' own dispatcher (its pools and what it does when they run dry), the query pair filter
// with its touch records, and the contact histories the world's step advances.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <thread>

#include "Core/Memory/GlobalHeap.h"

#include "Engine/Physics/BulletHooks.h"
#include "Engine/Physics/CollisionConfig.h"
#include "Engine/Physics/PhysicsQueryDispatcher.h"
#include "Engine/Physics/QueryContacts.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_QueryContacts_test {
using namespace physics_test;

namespace querycontacts_test {

class QueryContactsTest : public PhysicsFixture {};

TEST_F(QueryContactsTest, AnEmptyManifoldPoolGivesNoManifoldAndAnEmptyAlgorithmPoolLendsFromTheHeap) {
  PhysicsQueryDispatcher dispatcher(2, 1);
  btSphereShape shape(1.0f);
  btCollisionObject a, b;
  a.setCollisionShape(&shape);
  b.setCollisionShape(&shape);
  EXPECT_TRUE(dispatcher.ManifoldsAvailable(2));
  btPersistentManifold* m0 = dispatcher.getNewManifold(&a, &b);
  btPersistentManifold* m1 = dispatcher.getNewManifold(&a, &b);
  ASSERT_NE(nullptr, m0);
  ASSERT_NE(nullptr, m1);
  EXPECT_EQ(&a, m0->getBody0());
  // The breaking threshold is the shapes' own for the base 0.02.
  EXPECT_FLOAT_EQ(shape.getContactBreakingThreshold(0.02f), m0->getContactBreakingThreshold());
  EXPECT_FALSE(dispatcher.ManifoldsAvailable(1));
  EXPECT_EQ(nullptr, dispatcher.getNewManifold(&a, &b));
  dispatcher.releaseManifold(m1);
  EXPECT_EQ(1u, dispatcher.FreeManifolds());
  EXPECT_NE(nullptr, dispatcher.getNewManifold(&a, &b));

  const u32 lentBefore = dispatcher.HeapAlgorithms();
  void* pooled = dispatcher.allocateCollisionAlgorithm(16);
  EXPECT_EQ(0u, dispatcher.FreeAlgorithms());
  void* lent = dispatcher.allocateCollisionAlgorithm(16);
  ASSERT_NE(nullptr, lent);
  EXPECT_EQ(lentBefore + 1, dispatcher.HeapAlgorithms());
  dispatcher.freeCollisionAlgorithm(lent);  // back to the heap, not into the pool
  EXPECT_EQ(0u, dispatcher.FreeAlgorithms());
  dispatcher.freeCollisionAlgorithm(pooled);
  dispatcher.freeCollisionAlgorithm(nullptr);
  EXPECT_EQ(1u, dispatcher.FreeAlgorithms());
}

TEST_F(QueryContactsTest, TheDispatcherFindsTheContactAlgorithmOfAPairAndItsPointsComeBack) {
  PhysicsQueryDispatcher& dispatcher = Physics::QueryDispatcher();
  btSphereShape sphere(0.5f);
  btBoxShape box(btVector3(1, 1, 1));
  btCollisionObject a, b;
  a.setCollisionShape(&sphere);
  a.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(0, 1.4f, 0)));
  b.setCollisionShape(&box);
  btCollisionObjectWrapper wa(nullptr, &sphere, &a, a.getWorldTransform(), -1, -1);
  btCollisionObjectWrapper wb(nullptr, &box, &b, b.getWorldTransform(), -1, -1);
  const u32 freeBefore = dispatcher.FreeAlgorithms();
  btCollisionAlgorithm* algorithm = dispatcher.findAlgorithm(&wa, &wb, nullptr, BT_CONTACT_POINT_ALGORITHMS);
  ASSERT_NE(nullptr, algorithm);
  EXPECT_EQ(freeBefore - 1, dispatcher.FreeAlgorithms());
  btManifoldResult result(&wa, &wb);
  algorithm->processCollision(&wa, &wb, dispatcher.DispatchInfo(), &result);
  ASSERT_NE(nullptr, result.getPersistentManifold());
  ASSERT_GT(result.getPersistentManifold()->getNumContacts(), 0);
  EXPECT_NEAR(-0.1f, result.getPersistentManifold()->getContactPoint(0).getDistance(), 1e-3f);
  algorithm->~btCollisionAlgorithm();
  dispatcher.freeCollisionAlgorithm(algorithm);
  // The algorithm gave its manifold back as it went.
  EXPECT_EQ(freeBefore, dispatcher.FreeAlgorithms());
  EXPECT_TRUE(dispatcher.ManifoldsAvailable(256));
}

// Shards filled ahead serve a thread's first query from their pools: the thread takes no heap block
// then, where a dispatcher whose shard it is the first to use fills the pools on its heap.
TEST_F(QueryContactsTest, FilledShardsServeAThreadsFirstQueryWithoutTheHeap) {
  PhysicsQueryDispatcher filled(64, 64), unfilled(64, 64);  // pools past the block cache's sizes
  u64 withFill = ~0ull, withoutFill = 0;
  u32 freeFilled = 0, freeUnfilled = 0;
  std::thread worker([&] {
    filled.FillShards(Physics::QueryThreadIndex());
    u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
    freeFilled = filled.FreeManifolds();
    withFill = GlobalMemoryHeap::ThreadCounters().allocCount - before;
    before = GlobalMemoryHeap::ThreadCounters().allocCount;
    freeUnfilled = unfilled.FreeManifolds();
    withoutFill = GlobalMemoryHeap::ThreadCounters().allocCount - before;
  });
  worker.join();
  EXPECT_EQ(freeFilled, 64u);
  EXPECT_EQ(freeUnfilled, 64u);
  EXPECT_EQ(withFill, 0u);
  EXPECT_GT(withoutFill, 0u);
}

// The level's fill of the query threads' pools gives their touch buffers room too: a thread's first
// touch in a battle (a wheel's ray on a body whose touches count) takes no heap block.
TEST_F(QueryContactsTest, FilledShardsGiveTheThreadsTouchBuffersTheirFirstRoom) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* a = Box(w, At(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f);
  RigidObject* b = Box(w, At(0, 1, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f);
  PhysicsQueryDispatcher dispatcher(4, 4);
  u64 allocs = ~0ull;
  std::thread worker([&] {
    dispatcher.FillShards(Physics::QueryThreadIndex());
    const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
    Physics::RecordQueryContact(a, b, Physics::QueryThreadIndex());
    allocs = GlobalMemoryHeap::ThreadCounters().allocCount - before;
  });
  worker.join();
  EXPECT_EQ(allocs, 0u);  // without the room: the buffer's first block
  EXPECT_GE(Physics::PendingQueryContacts(), 1u);
  w->Step(1.0f / 30.0f);
  EXPECT_EQ(Physics::PendingQueryContacts(), 0u);
}

// And a context for their pair tests: a worker's first debris-on-car contact in a battle makes none.
TEST_F(QueryContactsTest, FilledShardsGiveTheThreadsPairTestsAContextOfTheirOwn) {
  btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
  btCollisionObject a, b;
  a.setCollisionShape(&shape);
  b.setCollisionShape(&shape);
  b.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.9f, 0)));
  PhysicsQueryDispatcher dispatcher(4, 4);
  dispatcher.FillShards(2);
  const u32 spares = Physics::SpareThreadCollisionContexts();
  ASSERT_GE(spares, 1u);
  dispatcher.FillShards(2);  // again at the next level: no more than the threads need
  EXPECT_EQ(Physics::SpareThreadCollisionContexts(), spares);
  u64 allocs = ~0ull, bulletCalls = ~0ull;
  bool touched = false;
  std::thread worker([&] {
    const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
    const u64 bullet = Physics::BulletHeapCalls();
    ClosestContactCallback closest(&a);
    Physics::ContactPairTest(&a, &b, closest);
    allocs = GlobalMemoryHeap::ThreadCounters().allocCount - before;
    bulletCalls = Physics::BulletHeapCalls() - bullet;
    touched = closest.m_hit;
  });
  worker.join();
  EXPECT_TRUE(touched);
  EXPECT_EQ(allocs, 0u);  // without the spares: the context's configuration, pools and dispatcher
  EXPECT_EQ(bulletCalls, 0u);
  EXPECT_EQ(Physics::SpareThreadCollisionContexts(), spares - 1);
}

struct QueryListener final : PhysicsStepListener {
  bool drop = false;
  int asked = 0;
  u32 index = 0;
  void OnPreStep(u32, u32) override {}
  void OnPostStep(u32) override {}
  void OnContacts(const SensorContact*, u32, const PairContact*, u32, const PointContact*, u32, u32) override {}
  bool FilterQueryContact(RigidObject*, RigidObject*, u32 threadIndex) override {
    ++asked;
    index = threadIndex;
    return drop;
  }
};

TEST_F(QueryContactsTest, AQueryContactIsAskedOfTheListenerWhenMarkedElseCountedOnBothObjectsAtTheNextStep) {
  struct Case {
    bool mark, drop;
    u32 reported;
    bool asked;
  } cases[] = {{false, true, 0, false}, {true, false, 0, true}, {true, true, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mark << " " << c.drop);
    QueryListener listener;
    listener.drop = c.drop;
    PhysicsWorldDesc desc;
    desc.fixedStep = 0.5f;
    PhysicsWorld* w = MakeWorld(&listener, desc);
    RigidObject* ground = Ground(w);
    RigidObject* box = Box(w, At(0, 5, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f);
    if (c.mark) box->flags |= kObjectPairFilter;
    const u32 before = Physics::PendingQueryContacts();
    EXPECT_EQ(c.reported, w->ReportQueryContact(box->body, ground->body, Physics::QueryThreadIndex()));
    EXPECT_EQ(c.asked, listener.asked > 0);
    if (c.asked) {
      EXPECT_EQ(Physics::QueryThreadIndex(), listener.index);
    }
    const f32 touched = c.reported == 0 ? 1.0f : 0.0f;
    EXPECT_EQ(before + (c.reported == 0 ? 1u : 0u), Physics::PendingQueryContacts());
    w->Step(0.5f);
    // The touch was the step's sample: a sixteenth of it stands in the 16-step mean.
    EXPECT_FLOAT_EQ(touched * 0.0625f, box->contactHistory.sum);
    EXPECT_FLOAT_EQ(touched * 0.0625f, ground->contactHistory.sum);
    EXPECT_EQ(before, Physics::PendingQueryContacts());
    for (RigidObject* o : m_objects) o->Destroy();
    m_objects.clear();
    Physics::EndFrame();
  }
}

TEST_F(QueryContactsTest, EveryObjectsContactHistoryTakesOneStepPerSubStep) {
  PhysicsWorldDesc desc;
  desc.fixedStep = 0.25f;
  PhysicsWorld* w = MakeWorld(nullptr, desc);
  RigidObject* ground = Ground(w);
  RigidObject* box = Box(w, At(0, 0.5f, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  for (int step = 0; step < 8; ++step) {
    ground->contactHistory.sample = 16.0f;
    box->contactHistory.sample = 16.0f;
    box->contactHistory.input = 1.0f;
    w->Step(0.5f);  // two sub-steps: the second sees no sample
    EXPECT_FLOAT_EQ(0.0f, box->contactHistory.sample);
    EXPECT_FLOAT_EQ(0.0f, box->contactHistory.input);
  }
  // Eight samples of 16 over sixteen sub-steps.
  EXPECT_NEAR(8.0f, ground->contactHistory.sum, 1e-4f);
  EXPECT_NEAR(8.0f, box->contactHistory.sum, 1e-4f);
  EXPECT_EQ(0u, box->contactHistory.index);
  EXPECT_GT(box->contactHistory.accumulator, 0.0f);
}

TEST_F(QueryContactsTest, RecordsOfADestroyedObjectAreDroppedBeforeTheFrameFreesIt) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* ground = Ground(w);
  RigidObject* box = Box(w, At(0, 5, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f);
  const u32 before = Physics::PendingQueryContacts();
  EXPECT_EQ(0u, w->ReportQueryContact(box->body, ground->body, Physics::QueryThreadIndex()));
  EXPECT_EQ(0u, w->ReportQueryContact(ground->body, box->body, 7));
  EXPECT_EQ(before + 2, Physics::PendingQueryContacts());
  Forget(box);
  box->Destroy();
  Physics::EndFrame();
  EXPECT_EQ(before, Physics::PendingQueryContacts());
  EXPECT_FLOAT_EQ(0.0f, ground->contactHistory.sample);
}

}  // namespace querycontacts_test
}  // namespace Engine_Physics_QueryContacts_test
