/*
 * Tests the subdivision of a cube into navigation sectors, along with the containers, request and
 * background job around it. A Level answers box queries about solids and doors, Built calls
 * NavSubdivide until it reports the end, and ExpectSoundGeneration then compares nodes and sectors
 * with the level cell by cell. The generation and the request carry the progress from one call to
 * the next, so a build in small steps can be compared with one done in a single run. The job test
 * starts its own worker pool and must destroy the job before stopping it.
 */
#include "Game/GameEntity/NavMeshBuild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Core/Threading/WorkerPool.h"
#include "Engine/Physics/PhysicsObject.h"

namespace Game_GameEntity_NavMeshBuild_test {
namespace {

// The comparisons are strict, so boxes that merely share a face do not overlap. Neighbouring cells
// always share faces, and the coverage count below would otherwise find several holders for one
// cell.
bool Overlaps(const Aabb& a, const Aabb& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y && a.min.z < b.max.z &&
         b.min.z < a.max.z;
}

// A small level: solid boxes (a floor plane is a thin box) and door boxes.
struct Level {
  Vector<Aabb> solids;
  Vector<Aabb> doors;

  // The queries are plain functions without an object, so the level comes in through the context
  // pointer.
  static bool Excluded(const Aabb& box, void* context) {
    const Level& l = *static_cast<const Level*>(context);
    for (u32 i = 0; i < l.solids.Size(); ++i)
      if (Overlaps(box, l.solids[i])) return true;
    return false;
  }
  static bool Door(const Aabb& box, void* context) {
    const Level& l = *static_cast<const Level*>(context);
    for (u32 i = 0; i < l.doors.Size(); ++i)
      if (Overlaps(box, l.doors[i])) return true;
    return false;
  }
  // The result points back at this level, which therefore has to outlive the build that uses it.
  NavCellQueries Queries() { return NavCellQueries{&Excluded, &Door, this}; }
};

// Cube of half size 48 with sectors of half size 6 at the finest: 8 cells per axis, four levels.
constexpr f32 kRoot = 48.0f, kMin = 6.0f;

struct Built {
  NavCube cube{kRoot, kMin, nullptr};
  // The bound is the whole cube and the largest half size is far above 48, so neither of them
  // forces a split. Only solids and doors do, until a test narrows the bound.
  NavCellSettings settings{Aabb{Vec3(-kRoot, -kRoot, -kRoot), Vec3(kRoot, kRoot, kRoot)}, kMin * 32768, false};
  NavGeneration generation;
  NavBuildRequest request;
  u32 steps = 0;

  // Runs the build from its start to its end. A maxCalls of 0 means no budget; otherwise a call
  // may add at most that many nodes.
  void Run(Level& level, u32 maxCalls) {
    request.state = NavBuildState::Start;
    const NavCellQueries q = level.Queries();
    for (;;) {
      const u32 before = generation.nodes.Count();
      const bool finished = NavSubdivide(cube, settings, q, generation, request, maxCalls);
      ++steps;
      if (maxCalls) {
        EXPECT_LE(generation.nodes.Count() - before, maxCalls);
      }
      if (finished) break;
      // A build that stops making progress fails here instead of looping forever.
      ASSERT_LT(steps, 100000u);
    }
    // The finished subdivision leaves the request at the linking stage, not at idle.
    EXPECT_EQ(request.state, NavBuildState::Linking);
  }
};

// The tree and the sectors agree, and every finest cell is either in exactly one sector or meets a
// solid; no sector meets a solid, and a sector meets a door only at the finest size.
void ExpectSoundGeneration(const Built& b, const Level& level) {
  const NavGeneration& g = b.generation;
  ASSERT_GT(g.nodes.Count(), 0u);
  EXPECT_EQ(g.nodes[0].parent, -1);
  for (u32 n = 0; n < g.nodes.Count(); ++n) {
    const NavTreeNode& node = g.nodes[n];
    EXPECT_EQ(node.self, i32(n));
    for (u32 c = 0; c < 8; ++c) {
      // The root is node 0 and is nobody's child, so 0 can stand for an absent child.
      if (node.children[c] == 0) continue;
      EXPECT_EQ(g.nodes[u32(node.children[c])].parent, i32(n));
    }
    // The links between nodes and sectors run both ways and must agree. This checks them from the
    // node's side, the loop over the sectors from the other.
    if (node.sector >= 0) {
      EXPECT_EQ(g.sectorNodes[u32(node.sector)], i32(n));
    }
  }
  ASSERT_EQ(g.sectorNodes.Count(), g.sectors.Count());
  Vector<Aabb> boxes;
  for (u32 s = 0; s < g.sectors.Count(); ++s) {
    EXPECT_EQ(g.nodes[u32(g.sectorNodes[s])].sector, i32(s));
    const Aabb box = NavSectorBox(b.cube, g.sectors[s]);
    boxes.PushBack(box);
    for (u32 i = 0; i < level.solids.Size(); ++i) EXPECT_FALSE(Overlaps(box, level.solids[i])) << s;
    // The door mark must match the level in both directions, so a mark without a door fails as
    // well as a door without a mark. The cast is needed only because the context is not const.
    EXPECT_EQ(g.sectors[s].HasDoor(), Level::Door(box, const_cast<Level*>(&level))) << s;
    if (g.sectors[s].HasDoor()) {
      EXPECT_EQ(g.sectors[s].Level(), 0u) << s;
    }
  }
  // Walks the finest grid: 48 / 6 = 8 cells per axis, each 12 wide, from -48 for cell 0 up to 48
  // at the end of cell 7.
  const u32 perAxis = u32(kRoot / kMin);
  for (u32 i = 0; i < perAxis; ++i)
    for (u32 j = 0; j < perAxis; ++j)
      for (u32 k = 0; k < perAxis; ++k) {
        const Vec3 lo(-kRoot + 2 * kMin * f32(i), -kRoot + 2 * kMin * f32(j), -kRoot + 2 * kMin * f32(k));
        const Aabb cell{lo, lo + Vec3(2 * kMin, 2 * kMin, 2 * kMin)};
        u32 holders = 0;
        // Sectors lie on the same grid and are as large as a finest cell or larger, so overlapping
        // a cell means containing it. More than one holder would mean overlapping sectors, none a
        // hole.
        for (u32 s = 0; s < boxes.Size(); ++s) holders += Overlaps(cell, boxes[s]) ? 1 : 0;
        const bool solid = Level::Excluded(cell, const_cast<Level*>(&level));
        EXPECT_EQ(holders, solid ? 0u : 1u) << i << " " << j << " " << k;
      }
}

TEST(NavMeshBuild, SubdivisionOfSmallLevels) {
  struct Case {
    const char* name;
    Vector<Aabb> solids, doors;
    u32 sectors = 0;  // hand-counted for the simple levels, 0 where the coverage check says it all
  };
  Case cases[4];
  cases[0].name = "empty";
  cases[0].sectors = 1;
  cases[1].name = "corner box";
  cases[1].solids.PushBack(Aabb{Vec3(-48, -48, -48), Vec3(-44, -44, -44)});
  cases[1].sectors = 7 + 7 + 7;  // the corner's 24-, 12- and 6-size siblings; the corner cell dropped
  cases[2].name = "floor plane and a box on it";
  // The floor's top at -40 lies inside the lowest layer of cells, -48 to -36, so that whole layer
  // is dropped.
  cases[2].solids.PushBack(Aabb{Vec3(-48, -48, -48), Vec3(48, -40, 48)});
  cases[2].solids.PushBack(Aabb{Vec3(10, -40, 10), Vec3(20, -20, 14)});
  cases[3].name = "door in a wall";
  // The wall straddles x = 0 and so removes two layers of finest cells, -12 to 0 and 0 to 12.
  cases[3].solids.PushBack(Aabb{Vec3(-1, -48, -48), Vec3(1, 48, 48)});
  cases[3].doors.PushBack(Aabb{Vec3(2, -40, 2), Vec3(8, -30, 4)});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level level;
    level.solids = c.solids;
    level.doors = c.doors;
    Built b;
    b.Run(level, 0);
    ExpectSoundGeneration(b, level);
    if (c.sectors) {
      EXPECT_EQ(b.generation.sectors.Count(), c.sectors);
    }
  }
}

TEST(NavMeshBuild, RootSectorAndCellsOutsideTheBound) {
  Level level;
  Built whole;
  whole.Run(level, 0);
  ASSERT_EQ(whole.generation.sectors.Count(), 1u);
  // The level counts doublings of the finest half size: 6 * 2^3 = 48, the root itself.
  EXPECT_EQ(whole.generation.sectors[0].Level(), 3u);
  EXPECT_EQ(whole.generation.nodes.Count(), 1u);
  EXPECT_EQ(whole.generation.nodes[0].sector, 0);
  // A bound of the upper x half: the lower half's cells are outside and make nothing.
  Built half;
  half.settings.bound.min.x = 0.0f;
  half.Run(level, 0);
  // The root crosses the bound and is split once. The four children of half size 24 between x = 0
  // and 48 fit whole and are not split further.
  ASSERT_EQ(half.generation.sectors.Count(), 4u);
  for (u32 s = 0; s < 4; ++s) EXPECT_GE(NavSectorBox(half.cube, half.generation.sectors[s]).min.x, 0.0f);
}

TEST(NavMeshBuild, ChildNumbersNameTheHalves) {
  // Bit 4 selects the upper half in x, 1 in y, 2 in z: the linking walk relies on it.
  Level level;
  // The box forces the root to split but touches child 0 alone, so children 1 to 7 remain whole
  // sectors whose centres can be read directly.
  level.solids.PushBack(Aabb{Vec3(-48, -48, -48), Vec3(-44, -44, -44)});
  Built b;
  b.Run(level, 0);
  const NavTreeNode& root = b.generation.nodes[0];
  EXPECT_EQ(root.sector, -1);
  for (u8 n = 1; n < 8; ++n) {
    const NavTreeNode& child = b.generation.nodes[u32(root.children[n])];
    ASSERT_GE(child.sector, 0) << int(n);
    const Vec3 c = NavSectorBox(b.cube, b.generation.sectors[u32(child.sector)]).Centre();
    // For example, child 5 is 4 + 1: upper in x and y, lower in z, with its centre at (24, 24,
    // -24).
    EXPECT_EQ(c, Vec3((n & 4) ? 24.0f : -24.0f, (n & 1) ? 24.0f : -24.0f, (n & 2) ? 24.0f : -24.0f)) << int(n);
  }
}

TEST(NavMeshBuild, StepsWithABudgetBuildTheSameMesh) {
  Level level;
  level.solids.PushBack(Aabb{Vec3(-48, -48, -48), Vec3(48, -40, 48)});
  level.solids.PushBack(Aabb{Vec3(-30, -40, 5), Vec3(-25, 0, 25)});
  level.doors.PushBack(Aabb{Vec3(30, -20, 30), Vec3(32, -10, 40)});
  Built once, stepped;
  once.Run(level, 0);
  stepped.Run(level, 7);
  // Makes sure the budget of 7 really interrupted the build; otherwise the comparison would prove
  // nothing about resuming.
  EXPECT_GT(stepped.steps, 2u);
  ASSERT_EQ(stepped.generation.sectors.Count(), once.generation.sectors.Count());
  ASSERT_EQ(stepped.generation.nodes.Count(), once.generation.nodes.Count());
  for (u32 s = 0; s < once.generation.sectors.Count(); ++s) {
    // The packed words are compared index by index, so the sectors must also come out in the same
    // order however the work is cut up.
    EXPECT_EQ(stepped.generation.sectors[s].word0, once.generation.sectors[s].word0);
    EXPECT_EQ(stepped.generation.sectors[s].word1, once.generation.sectors[s].word1);
    EXPECT_EQ(stepped.generation.sectors[s].word2, once.generation.sectors[s].word2);
  }
  // The list of cells still to visit gives back its storage once the build is done.
  EXPECT_EQ(stepped.request.pending.Capacity(), 0u);
}

TEST(NavMeshBuild, ChunkedArrayNeverMovesEntries) {
  NavChunkedArray<i32> a;
  // The address is taken before the array grows, to be compared once further chunks have been
  // added.
  const i32* first = &a.Append(-1);
  // Two full chunks and three entries more, which takes a third chunk.
  const u32 total = NavChunkedArray<i32>::kChunkEntries * 2 + 3;
  // From here each entry holds its own index, so a value read from the wrong chunk shows at once.
  // Entry 0 keeps -1.
  for (u32 i = 1; i < total; ++i) a.Append(i32(i));
  EXPECT_EQ(first, &a[0]);
  EXPECT_EQ(a.ChunkCount(), 3u);
  EXPECT_EQ(a[NavChunkedArray<i32>::kChunkEntries], i32(NavChunkedArray<i32>::kChunkEntries));
  Vector<i32> flat;
  a.CopyTo(flat);
  ASSERT_EQ(flat.Size(), total);
  EXPECT_EQ(flat[0], -1);
  EXPECT_EQ(flat[total - 1], i32(total - 1));
  a.Free();
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_EQ(a.ChunkCount(), 0u);
}

TEST(NavMeshBuild, CountHelperPointsSkipsNullPaths) {
  Vector<Vec3> three, none, two;
  for (i32 i = 0; i < 3; ++i) three.PushBack(Vec3(f32(i), 0, 0));
  two.PushBack(Vec3());
  two.PushBack(Vec3(1, 1, 1));
  const Vector<Vec3>* paths[] = {&three, nullptr, &none, &two};
  // Three points, a null path, an empty path and two points: 3 + 0 + 0 + 2 = 5.
  EXPECT_EQ(NavCountHelperPoints(NavHelperInput{paths, 4}), 5);
  EXPECT_EQ(NavCountHelperPoints(NavHelperInput{paths, 0}), 0);
}

TEST(NavMeshBuild, RequestResetAndOutputPath) {
  NavBuildRequest r;
  // Fields are first moved away from their idle values, so that one the reset forgets is noticed.
  r.state = NavBuildState::WaitingForJob;
  r.requestedHalfSize = 96.0f;
  r.useDefaultCube = r.blocking = true;
  ASSERT_TRUE(r.SetOutputPath("levels/nav/test.nav"));
  // The length leaves out the terminating zero.
  EXPECT_EQ(r.outputPathLength, 19u);
  r.startTime = 12345;
  for (u32 i = 0; i < 100; ++i) r.pending.PushBack(NavPendingCell{});
  r.pendingNext = 40;
  r.Reset();
  EXPECT_EQ(r.state, NavBuildState::Idle);
  EXPECT_EQ(r.requestedHalfSize, 0.0f);
  EXPECT_FALSE(r.useDefaultCube);
  EXPECT_FALSE(r.blocking);
  EXPECT_EQ(r.outputPathLength, 0u);
  EXPECT_STREQ(r.outputPath, "");
  EXPECT_EQ(r.startTime, 0);
  EXPECT_EQ(r.pending.Size(), 0u);
  // The reset releases the storage and does not just empty the list.
  EXPECT_EQ(r.pending.Capacity(), 0u);
  EXPECT_EQ(r.pendingNext, 0u);
  // A path that does not fit is refused and the one held stays.
  ASSERT_TRUE(r.SetOutputPath("kept"));
  // As many characters as the capacity leave no room for the terminating zero, so the longest path
  // that fits is one shorter.
  const std::string tooLong(NavBuildRequest::kOutputPathCapacity, 'a');
  EXPECT_FALSE(r.SetOutputPath(tooLong.c_str()));
  EXPECT_STREQ(r.outputPath, "kept");
  EXPECT_EQ(r.outputPathLength, 4u);
  const std::string longest(NavBuildRequest::kOutputPathCapacity - 1, 'b');
  EXPECT_TRUE(r.SetOutputPath(longest.c_str()));
  EXPECT_EQ(r.outputPathLength, NavBuildRequest::kOutputPathCapacity - 1);
}

TEST(NavMeshBuild, BodyFilterSkipsMarkedBodies) {
  struct Case {
    u32 flags;
    bool ignored;
  };
  // Bit 0x80 alone decides: the other flags neither cause a body to be skipped nor prevent it.
  const Case cases[] = {{0, false}, {kObjectCollidesWithNothing, false}, {0x80, true}, {0x80 | kObjectMoving, true}};
  for (const Case& c : cases) {
    RigidObject body;
    body.flags = c.flags;
    NavCellBodyFilter filter;
    EXPECT_EQ(filter.Ignore(&body), c.ignored) << c.flags;
  }
}

struct JobProbe {
  std::atomic<bool> started{false};
  std::atomic<bool> sawCancel{false};
  std::atomic<u32> runs{0};
  // Not atomic, but written before started is set. The test reads it only after seeing started,
  // which makes the value visible to it.
  std::thread::id where;
  // Runs until it is cancelled and has no other way out, so the test can count on the job still
  // running when it looks.
  static void Spin(NavBuildJob& job, void* context) {
    JobProbe& p = *static_cast<JobProbe*>(context);
    p.where = std::this_thread::get_id();
    p.started.store(true);
    while (!job.Cancelled()) std::this_thread::yield();
    p.sawCancel.store(true);
    p.runs.fetch_add(1);
  }
  static void Once(NavBuildJob&, void* context) { static_cast<JobProbe*>(context)->runs.fetch_add(1); }
};

TEST(NavMeshBuild, BackgroundJobRunsOnAWorkerAndCancels) {
  const u32 queue = WorkerPool::Start("NavBuildTestWorker", 1);
  ASSERT_EQ(queue, 0u);
  {
    JobProbe last;  // outlives the job, whose destruction waits for the work that writes into it
    NavBuildJob job;
    job.Run();  // no work stored: nothing
    EXPECT_FALSE(job.Running());
    JobProbe spin;
    job.Start(&JobProbe::Spin, &spin);
    while (!spin.started.load()) std::this_thread::yield();
    EXPECT_TRUE(job.Running());
    EXPECT_NE(spin.where, std::this_thread::get_id());
    // Cancel returns only after the work has ended, which is why the results can be checked right
    // after it without waiting.
    job.Cancel();
    EXPECT_TRUE(spin.sawCancel.load());
    EXPECT_FALSE(job.Running());
    // A new start clears the cancel flag and the stored work runs once.
    JobProbe once;
    job.Start(&JobProbe::Once, &once);
    job.Wait();
    EXPECT_EQ(once.runs.load(), 1u);
    // The earlier cancel left its mark on this same job, so a false here shows that the new start
    // cleared it.
    EXPECT_FALSE(job.Cancelled());
    // Destroying a job with work running cancels and waits for it.
    job.Start(&JobProbe::Spin, &last);
    while (!last.started.load()) std::this_thread::yield();
  }
  // By now the block has ended and the job is destroyed, so its work is finished before the worker
  // goes away.
  WorkerPool::Stop(queue);
}

}  // namespace
}  // namespace Game_GameEntity_NavMeshBuild_test
