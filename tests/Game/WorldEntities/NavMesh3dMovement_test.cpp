#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Math/SharedRandom.h"
#include "NavMeshLevels.h"

namespace Game_WorldEntities_NavMesh3dMovement_test {
namespace navmesh3d_movement_test {
using navtest::Box;
using navtest::BoxLevel;

void EnsureConsole() {
  if (CmdSystem::IsInitialized()) return;
  CmdStringList::Clear();
  CmdSystem::Init();
}

// Cube of half size 96, finest sectors 12 m: the wall across x = 0 blocks the cells |x| < 12 except
// the hole where y and z are both at least 48; a door box sits on the far side.
struct Mesh {
  BoxLevel level;
  std::unique_ptr<NavMesh3d> mesh;
  Mesh() {
    EnsureConsole();
    level.WallWithHole();
    level.doors.push_back(Box(60, -70, -70, 62, -68, -68));
    level.sources.push_back(Vec3(-50, -50, -50));
    mesh = std::make_unique<NavMesh3d>(NavMesh3dSettings{});
    mesh->SetLevel(&level);
    EXPECT_TRUE(mesh->GenerateBlocking(96.0f, false, nullptr));
  }
};

Mesh& Shared() {
  static Mesh* m = new Mesh();
  return *m;
}

}  // namespace navmesh3d_movement_test

using namespace navmesh3d_movement_test;

TEST(NavMesh3dMovement, RaycastTable) {
  NavMesh3d& m = *Shared().mesh;
  ASSERT_TRUE(m.IsReady());
  struct Case {
    const char* name;
    Vec3 from, to;
    f32 radius;
    u32 exclude;
    bool blocked;
  } cases[] = {
      {"into the wall", Vec3(-50, -50, -50), Vec3(50, -50, -50), 0.0f, 0, true},
      {"an end inside the wall", Vec3(-50, -50, -50), Vec3(0, 0, 0), 0.0f, 0, true},
      {"through the middle of the hole", Vec3(-50, 72, 72), Vec3(50, 72, 72), 5.0f, 0, false},
      {"a radius above the minimum half size counts as it", Vec3(-50, 72, 72), Vec3(50, 72, 72), 100.0f, 0, false},
      {"2 m over the hole's floor, no radius", Vec3(-50, 50, 72), Vec3(50, 50, 72), 0.0f, 0, false},
      {"2 m over the hole's floor, radius 5", Vec3(-50, 50, 72), Vec3(50, 50, 72), 5.0f, 0, true},
      {"within one sector, any radius", Vec3(-60, -60, -60), Vec3(-55, -58, -61), 6.0f, 0, false},
      // Beside a face that is neither the way in nor the way out of the sectors crossed: the wall's
      // own face shuts it, the hole's neighbours open it.
      {"2 m beside the wall, radius 5", Vec3(-14, -54, -54), Vec3(-14, -54, 30), 5.0f, 0, true},
      {"2 m beside the wall, radius 1", Vec3(-14, -54, -54), Vec3(-14, -54, 30), 1.0f, 0, false},
      {"2 m beside the hole, radius 5", Vec3(-14, 66, 54), Vec3(-14, 66, 90), 5.0f, 0, false},
      {"into the door's sector, doors allowed", Vec3(80, -80, -80), Vec3(61, -69, -69), 0.0f, 0, false},
      {"into the door's sector, doors excluded", Vec3(80, -80, -80), Vec3(61, -69, -69), 0.0f, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.Raycast(c.from, c.to, c.radius, c.exclude), c.blocked);
  }
}

TEST(NavMesh3dMovement, PositionsInADirection) {
  NavMesh3d& m = *Shared().mesh;
  Vec3 out;
  ASSERT_TRUE(m.FindPosInDirection(out, Vec3(-50, -50, -50), Vec3(1, 0, 0), 30.0f));
  EXPECT_TRUE(m.IsPointInside(out));
  EXPECT_LT(out.x, -12.0f);  // never inside the wall
  // A direction of another length is its unit direction; none finds nothing.
  Vec3 same;
  ASSERT_TRUE(m.FindPosInDirection(same, Vec3(-50, -50, -50), Vec3(2, 0, 0), 30.0f));
  EXPECT_EQ(same.x, out.x);
  EXPECT_FALSE(m.FindPosInDirection(same, Vec3(-50, -50, -50), Vec3(0, 0, 0), 30.0f));
  // Below the minimum sector's half diagonal the search is at the origin itself.
  Vec3 here;
  ASSERT_TRUE(m.FindPosInDirection(here, Vec3(-60, -60, -60), Vec3(0, 1, 0), 5.0f));
  EXPECT_TRUE(m.IsPointInside(here));
  EXPECT_LT(Distance(here, Vec3(-60, -60, -60)), 60.0f);

  // A seeded search is reproduced; every result is free space.
  for (const Vec3& dir : {Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0)}) {
    Vec3 a, b;
    SharedRandom::Seed(99);
    ASSERT_TRUE(m.FindRandomPos(a, Vec3(-50, -50, -50), dir, 20.0f, 40.0f));
    SharedRandom::Seed(99);
    ASSERT_TRUE(m.FindRandomPos(b, Vec3(-50, -50, -50), dir, 20.0f, 40.0f));
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_TRUE(m.IsPointInside(a));
  }
  // Outside the mesh nothing is found.
  Vec3 none;
  EXPECT_FALSE(m.FindPosInDirection(none, Vec3(0, 0, 0), Vec3(0, 1, 0), 1.0f));
}

TEST(NavMesh3dMovement, FreeDistanceAhead) {
  NavMesh3d& m = *Shared().mesh;
  struct Case {
    Vec3 from, dir;
    f32 expected;
  } cases[] = {
      {Vec3(-50, -50, -50), Vec3(1, 0, 0), 38.0f},   // to the wall's cells at x = -12
      {Vec3(-50, -50, -50), Vec3(-1, 0, 0), 46.0f},  // to the cube's side
      {Vec3(-50, 72, 72), Vec3(1, 0, 0), 146.0f},    // through the hole to the far side
      {Vec3(0, 0, 0), Vec3(1, 0, 0), 0.0f},          // no sector here
  };
  for (const Case& c : cases) EXPECT_NEAR(m.TraceFreeDistance(c.from, c.dir), c.expected, 0.01f);
}
}  // namespace Game_WorldEntities_NavMesh3dMovement_test
