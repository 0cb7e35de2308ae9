/*
 * Checks how Bullet's debug-draw calls turn into records that a frame can read and then clear.
 * PhysicsDebugDrawer writes into a single batch, while PhysicsWorldDebugDrawer keeps an array of
 * batches and picks one by the calling thread's index, so threads can draw at once without sharing
 * a list. Each test calls the btIDebugDraw-style methods directly, reads the records back from the
 * batch and then checks what Clear leaves behind. Log output is caught by a PhysicsLog made just
 * before the call that should report.
 */
#include "Engine/Physics/PhysicsDebugDraw.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "Engine/Physics/PhysicsTestLog.h"

namespace Engine_Physics_PhysicsDebugDraw_test {
namespace {

// A channel is scaled by 255 and cut, not rounded: 0.5 gives 127.5, stored as 127 = 0x7F. Red
// lands in bits 16 to 23, green in 8 to 15, blue in 0 to 7, under an alpha of 0xFF.
TEST(PhysicsDebugDraw, ColoursPackAsArgbWithClampedChannels) {
  struct Case {
    btVector3 color;
    u32 packed;
  };
  const Case cases[] = {
      {btVector3(1, 0.5f, 0), 0xFFFF7F00u},
      {btVector3(0, 0, 0), 0xFF000000u},
      {btVector3(0.2f, 0.4f, 1), 0xFF3366FFu},
      // Past the range: clamped, where cutting to 8 bits would give 306 & 0xFF = 0x32.
      {btVector3(1.2f, 0, 0), 0xFFFF0000u},
      {btVector3(-0.5f, 2, NAN), 0xFF00FF00u},
  };
  for (const Case& c : cases) EXPECT_EQ(Physics::PackDebugColor(c.color), c.packed) << std::hex << c.packed;
}

TEST(PhysicsDebugDraw, PrimitivesBecomeRecords) {
  PhysicsDebugDrawer d;
  const btVector3 red(1, 0, 0);
  // Bullet passes two corners, the record holds centre and half extents: x runs from -1 to 1, so
  // the centre is 0 and the half extent is 1.
  d.drawBox(btVector3(-1, -2, -3), btVector3(1, 2, 3), red);
  const DebugBox& box = d.Batch().m_boxes[0];
  EXPECT_EQ(box.m_centre, Vec3(0, 0, 0));
  EXPECT_EQ(box.m_halfExtents, Vec3(1, 2, 3));
  EXPECT_EQ(box.m_rotation, Quat(0, 0, 0, 1));
  EXPECT_EQ(box.m_color, 0xFFFF0000u);

  // A quarter turn about y takes the box's local centre (1, 1, 1) to (1, 1, -1), and the shift by
  // 10 along x makes that (11, 1, -1). The quaternion's y is sin(45 degrees) = 0.7071.
  const btTransform moved(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI), btVector3(10, 0, 0));
  d.drawBox(btVector3(0, 0, 0), btVector3(2, 2, 2), moved, red);
  const DebugBox& turned = d.Batch().m_boxes[1];
  EXPECT_NEAR(turned.m_centre.x, 11.0f, 1e-5f);
  EXPECT_NEAR(turned.m_centre.z, -1.0f, 1e-5f);
  EXPECT_NEAR(turned.m_rotation.y, 0.70710677f, 1e-6f);

  // Bullet gives capsules and cylinders a half height but cones a full one, so 2.0 becomes 4.0,
  // 1.5 becomes 3.0 and the cone's 2.0 stays. The capsule's height leaves out its round ends, as
  // the radius 0.5 is not added.
  d.drawCapsule(0.5f, 2.0f, 1, btTransform::getIdentity(), red);
  d.drawCylinder(0.5f, 1.5f, 0, btTransform::getIdentity(), red);
  d.drawCone(0.5f, 2.0f, 2, btTransform::getIdentity(), red);
  EXPECT_EQ(d.Batch().m_capsules[0].m_height, 4.0f);
  EXPECT_EQ(d.Batch().m_capsules[0].m_rotation, Quat(0, 0, 0, 1)) << "y needs no correction";
  EXPECT_EQ(d.Batch().m_cylinders[0].m_height, 3.0f);
  // Records stand along y, so another up axis needs a turn: y goes onto x by -90 degrees about z,
  // and onto z by +90 degrees about x. Half of either angle gives the 0.7071 with its sign.
  EXPECT_NEAR(d.Batch().m_cylinders[0].m_rotation.z, -0.70710677f, 1e-6f);
  EXPECT_EQ(d.Batch().m_cones[0].m_height, 2.0f) << "a cone keeps its height";
  EXPECT_NEAR(d.Batch().m_cones[0].m_rotation.x, 0.70710677f, 1e-6f);

  // Bullet's two-colour line fades from one end to the other; a record has room for one colour,
  // and the start's is kept.
  d.drawLine(btVector3(0, 0, 0), btVector3(1, 1, 1), btVector3(0, 1, 0), btVector3(1, 0, 0));
  EXPECT_EQ(d.Batch().m_lines[0].m_color, 0xFF00FF00u) << "the from colour";
  d.drawTriangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 1, 0), red, 0.25f);
  EXPECT_EQ(d.Batch().m_triangles[0].m_color, 0xFFFF0000u) << "alpha is not stored";
  d.draw3dText(btVector3(1, 2, 3), "hello");
  EXPECT_STREQ(d.Batch().m_texts[0].m_text.c_str(), "hello");
  d.drawSphere(btVector3(1, 1, 1), 3.0f, red);
  EXPECT_EQ(d.Batch().m_spheres[0].m_radius, 3.0f);

  d.Batch().Clear();
  EXPECT_EQ(d.Batch().RecordCount(), 0u) << "the frame empties the batch";
}

TEST(PhysicsDebugDraw, WorldDrawingAddsNothingAndWarningsAreLogged) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &config);
  PhysicsDebugDrawer drawer;
  world.setDebugDrawer(&drawer);
  btBoxShape shape(btVector3(1, 1, 1));
  btCollisionObject object;
  object.setCollisionShape(&shape);
  world.addCollisionObject(&object);
  // Bullet chooses what to draw from the drawer's debug mode bits, so a count of 0 with a box in
  // the world shows that the drawer asks for no shapes by default.
  world.debugDrawWorld();
  EXPECT_EQ(drawer.Batch().RecordCount(), 0u);
  // The object is declared after the world and so is destroyed before it. Left in, it would be a
  // dangling pointer when the world's destructor walks its objects.
  world.removeCollisionObject(&object);

  // Made after the world drawing, so that only the warning below is counted.
  test::PhysicsLog log;
  drawer.reportErrorWarning("solver gave up");
  EXPECT_EQ(log.Errors("[PHYSICS ERROR] : solver gave up"), 1);
}

TEST(PhysicsDebugDraw, TheBatchIsCappedPerFrame) {
  PhysicsDebugDrawer d;
  const u32 cap = DebugPrimitiveBatch::kMaxRecordsPerList;
  // Five lines more than the list takes: the list stops at the cap and the other five are only
  // counted in m_dropped.
  for (u32 i = 0; i < cap + 5; ++i) d.drawLine(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(1, 1, 1));
  d.drawSphere(btVector3(0, 0, 0), 1.0f, btVector3(1, 1, 1));
  EXPECT_EQ(d.Batch().m_lines.Size(), cap);
  EXPECT_EQ(d.Batch().m_spheres.Size(), 1u) << "each kind has its own cap";
  EXPECT_EQ(d.Batch().m_dropped, 5u);
  // The drops are reported by Clear, in one message for the whole frame, and not by each refused
  // draw.
  test::PhysicsLog log;
  d.Batch().Clear();
  EXPECT_EQ(log.m_lines.size(), 1u);
  EXPECT_NE(log.m_lines[0].m_text.find("dropped 5 primitives"), std::string::npos);
  // Clear also starts the drop count again. Without that, the second Clear below would report the
  // same five primitives a second time.
  d.drawLine(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(1, 1, 1));
  EXPECT_EQ(d.Batch().m_lines.Size(), 1u);
  d.Batch().Clear();
  EXPECT_EQ(log.m_lines.size(), 1u) << "nothing dropped, nothing said";
}

// Threads drawing at once each fill their own batch, whole: no record is lost or lands elsewhere.
TEST(PhysicsWorldDebugDraw, EachDrawingThreadHasItsOwnBatch) {
  PhysicsWorldDebugDrawer d;
  constexpr u32 kThreads = 8, kLines = 500;
  // Each thread writes only its own element, and the array is read after the joins, so it needs no
  // lock.
  u32 index[kThreads] = {};
  // All alive together: a thread that ended would have given its index to the next one.
  std::latch allDrew(kThreads);
  std::vector<std::thread> threads;
  for (u32 t = 0; t < kThreads; ++t) {
    threads.emplace_back([&d, &index, &allDrew, t] {
      // The thread number is stored as the x of each line, so a line that landed in another
      // thread's batch shows up in the check at the end.
      const btVector3 tag(static_cast<btScalar>(t), 0, 0);
      for (u32 i = 0; i < kLines; ++i) d.drawLine(tag, tag, btVector3(1, 1, 1));
      d.drawSphere(tag, 1.0f, btVector3(1, 1, 1));
      index[t] = PhysicsWorldDebugDrawer::ThreadBatchIndex();
      allDrew.arrive_and_wait();
    });
  }
  for (std::thread& t : threads) t.join();
  for (u32 t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_GE(index[t], 1u);
    ASSERT_LT(index[t], PhysicsWorldDebugDrawer::kBatchCount);
    const DebugPrimitiveBatch& b = d.Batch(index[t]);
    ASSERT_EQ(b.m_lines.Size(), kLines);
    EXPECT_EQ(b.m_spheres.Size(), 1u);
    for (const DebugLine& l : b.m_lines) EXPECT_EQ(l.m_from.x, static_cast<f32>(t));
  }
  EXPECT_EQ(d.Batch(0).RecordCount(), 0u) << "index 0 is never handed out";
  // 8 threads with 500 lines and one sphere each make 8 * 501 = 4008 records, summed over the
  // batches.
  EXPECT_EQ(d.RecordCount(), kThreads * (kLines + 1));
  d.Clear();
  EXPECT_EQ(d.RecordCount(), 0u);
}

// A thread's index goes back as it ends. Threads that come and go, many more than there are indices
// (as when the task graph is made again), never take the index of a thread still running, and the
// indices of threads alive at once differ until all are held.
TEST(PhysicsWorldDebugDraw, AThreadGivesItsBatchIndexBackAsItEnds) {
  // Taken first and held for the whole test, since this thread goes on running. No thread below
  // may be given it.
  const u32 held = PhysicsWorldDebugDrawer::ThreadBatchIndex();
  for (u32 t = 0; t < 3 * PhysicsWorldDebugDrawer::kBatchCount; ++t) {
    u32 index = 0;
    // Joined before the next one starts, so at most two index holders from this test are alive at
    // a time. Without indices coming back, three times kBatchCount threads would run out of them.
    std::thread([&index] { index = PhysicsWorldDebugDrawer::ThreadBatchIndex(); }).join();
    ASSERT_NE(index, held) << "thread " << t;
    ASSERT_GE(index, 1u);
    ASSERT_LT(index, PhysicsWorldDebugDrawer::kBatchCount);
  }
  // This thread and 62 others hold every index; one more shares one, still in range.
  constexpr u32 kOthers = PhysicsWorldDebugDrawer::kBatchCount - 2;
  u32 index[kOthers + 1] = {};
  // Counts the others and this thread, so that nobody passes, and so nobody ends and returns an
  // index, before all the others hold one.
  std::latch allTook(kOthers + 1);
  std::vector<std::thread> threads;
  for (u32 t = 0; t < kOthers; ++t)
    threads.emplace_back([&index, &allTook, t] {
      index[t] = PhysicsWorldDebugDrawer::ThreadBatchIndex();
      allTook.arrive_and_wait();
    });
  allTook.count_down();
  allTook.wait();
  std::thread([&index] { index[kOthers] = PhysicsWorldDebugDrawer::ThreadBatchIndex(); }).join();
  for (std::thread& t : threads) t.join();
  // Marking this thread's own index first makes a clash with it fail like a clash between two of
  // the others.
  bool seen[PhysicsWorldDebugDrawer::kBatchCount] = {};
  seen[held] = true;
  for (u32 t = 0; t < kOthers; ++t) {
    ASSERT_GE(index[t], 1u);
    ASSERT_LT(index[t], PhysicsWorldDebugDrawer::kBatchCount);
    EXPECT_FALSE(seen[index[t]]) << "index " << index[t] << " handed to two live threads";
    seen[index[t]] = true;
  }
  // The extra index is not looked up in seen, because it may equal one of those above; only its
  // range is promised.
  EXPECT_GE(index[kOthers], 1u);
  EXPECT_LT(index[kOthers], PhysicsWorldDebugDrawer::kBatchCount);
}

TEST(PhysicsWorldDebugDraw, AContactPointIsARedPointAndAShortNormal) {
  PhysicsWorldDebugDrawer d;
  struct Case {
    btVector3 color;
    u32 lineColor;
  };
  const Case cases[] = {
      {btVector3(0, 0, 1), 0xFF0000FFu}, {btVector3(0, 0, 0), 0xFF00FF00u},  // black: green instead
  };
  // The normal is drawn 0.2 long from the contact: from y = 2 along (0, 1, 0) to 2.2. The distance
  // of -0.01 does not change that length.
  for (const Case& c : cases) {
    d.drawContactPoint(btVector3(1, 2, 3), btVector3(0, 1, 0), -0.01f, 0, c.color);
    const DebugPrimitiveBatch& b = d.Batch(PhysicsWorldDebugDrawer::ThreadBatchIndex());
    ASSERT_EQ(b.m_points.Size(), 1u);
    EXPECT_EQ(b.m_points[0].m_position, Vec3(1, 2, 3));
    EXPECT_EQ(b.m_points[0].m_color, 0xFFFF0000u);
    ASSERT_EQ(b.m_lines.Size(), 1u);
    EXPECT_EQ(b.m_lines[0].m_from, Vec3(1, 2, 3));
    EXPECT_NEAR(b.m_lines[0].m_to.y, 2.2f, 1e-6f);
    EXPECT_EQ(b.m_lines[0].m_color, c.lineColor);
    // Empties the batch so that the next case again finds exactly one point and one line.
    d.Clear();
  }
  // The other operations land as the hit-world drawer records them.
  d.drawCapsule(0.5f, 2.0f, 1, btTransform::getIdentity(), btVector3(1, 0, 0));
  d.draw3dText(btVector3(0, 1, 0), "label");
  const DebugPrimitiveBatch& b = d.Batch(PhysicsWorldDebugDrawer::ThreadBatchIndex());
  ASSERT_EQ(b.m_capsules.Size(), 1u);
  EXPECT_EQ(b.m_capsules[0].m_height, 4.0f);
  ASSERT_EQ(b.m_texts.Size(), 1u);
  EXPECT_STREQ(b.m_texts[0].m_text.c_str(), "label");
  test::PhysicsLog log;
  d.reportErrorWarning("stuck");
  EXPECT_EQ(log.Errors("[PHYSICS ERROR] : stuck"), 1);
}

}  // namespace
}  // namespace Engine_Physics_PhysicsDebugDraw_test
