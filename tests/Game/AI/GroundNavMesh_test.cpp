#include <gtest/gtest.h>

#include <DetourNavMesh.h>

#include <cstring>
#include <memory>
#include <string>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/Console/CVar.h"
#include "Game/AI/Navigation/Navigation.h"
#include "NavTestLevel.h"

namespace Game_AI_GroundNavMesh_test {
using navtest::NavTestLevel;

namespace {

// A navigation owner over the test level, as the world makes it.
struct Ground {
  NavTestLevel level;
  std::unique_ptr<NavigationSystem> nav = std::make_unique<NavigationSystem>();
  Ground() { nav->SetLevelSource(&level); }

  dtPolyRef Nearest(i32 kind, const Vec3& p) {
    const f32 point[3] = {p.x, p.y, p.z};
    return nav->Layer(kind).NearestFloodPolygon(point);
  }
  bool Reachable(i32 kind, const Vec3& p) {
    const dtPolyRef ref = Nearest(kind, p);
    return ref && nav->Layer(kind).IsReachable(ref);
  }
  u16 Flags(i32 kind, const Vec3& p) {
    u16 flags = 0;
    const dtPolyRef ref = Nearest(kind, p);
    if (ref) nav->Layer(kind).NavMesh()->getPolyFlags(ref, &flags);
    return flags;
  }
  u32 ReachableCount(i32 kind) {
    const dtNavMesh* mesh = nav->Layer(kind).NavMesh();
    u32 n = 0;
    for (i32 i = 0; i < mesh->getMaxTiles(); ++i) {
      const dtMeshTile* t = mesh->getTile(i);
      if (!t->header) continue;
      for (i32 p = 0; p < t->header->polyCount; ++p) n += (t->polys[p].flags & NAV_POLY_REACHABLE) ? 1 : 0;
    }
    return n;
  }
  // Frames until both caches are up to date and the partial fills ran.
  void SettleFrames() {
    for (u32 frame = 0; frame < 200; ++frame) {
      nav->UpdateFrame();
      bool idle = true;
      for (i32 k = 0; k < NAVMESH_TYPE_COUNT; ++k) {
        idle &= nav->Layer(k).Cache()->RequestCount() == 0 && nav->Layer(k).Cache()->UpdateCount() == 0 &&
                !nav->Layer(k).Dirty();
      }
      idle &= nav->AwaitingObstacleCount() == 0;
      if (idle) return;
    }
    ADD_FAILURE() << "the tile caches did not settle";
  }
};

// One generation shared by the tests that only read it.
Ground& Generated() {
  static Ground* g = [] {
    Ground* made = new Ground();
    EXPECT_TRUE(made->nav->Generate());
    return made;
  }();
  return *g;
}

}  // namespace

// Both kinds reach the far side of the wall through its gap, never the island's top, and mark the
// forbidden, costly and blocked volumes.
TEST(GroundNavMesh, GenerationGivesTheDesignedReachableSet) {
  Ground& g = Generated();
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    SCOPED_TRACE(NavMeshTypeText(kind));
    const NavMeshLayer& layer = g.nav->Layer(kind);
    ASSERT_TRUE(layer.Built());
    EXPECT_EQ(layer.TilesX(), 4);
    EXPECT_EQ(layer.TilesZ(), 4);
    EXPECT_EQ(layer.Revision(), 2u) << "the full update and the built kind";
    EXPECT_TRUE(g.Reachable(kind, NavTestLevel::West()));
    EXPECT_TRUE(g.Reachable(kind, NavTestLevel::East())) << "through the gap";
    EXPECT_TRUE(g.Reachable(kind, Vec3(0, 0, 0))) << "the gap itself";
    // The island's top (14 m up, out of climbing reach) is a layer of its own that nothing reaches:
    // generation drops its navigation tiles and its layers.
    {
      const f32 at[3] = {40, 14, 40}, half[3] = {9, 1, 9};
      dtQueryFilter all;
      dtPolyRef polys[64];
      int n = 0;
      ASSERT_TRUE(dtStatusSucceed(layer.Query()->queryPolygons(at, half, &all, polys, &n, 64)));
      EXPECT_EQ(n, 0) << "no polygon on the island's top";
      const NavTileCache& cache = *layer.Cache();
      for (u32 i = 0; i < cache.SlotCount(); ++i) {
        if (cache.Slot(i).header) {
          EXPECT_LT(cache.Slot(i).header->bmin[1], 10.0f) << "a layer of the island's top";
        }
      }
    }
    EXPECT_EQ(g.Flags(kind, NavTestLevel::InForbidden()) & (NAV_POLY_FORBIDDEN | NAV_POLY_WALK),
              NAV_POLY_FORBIDDEN | NAV_POLY_WALK);
    EXPECT_EQ(g.Flags(kind, NavTestLevel::InCostly()) & (NAV_POLY_HIGH_COST | NAV_POLY_WALK),
              NAV_POLY_HIGH_COST | NAV_POLY_WALK);
    EXPECT_EQ(g.Flags(kind, NavTestLevel::West()) & (NAV_POLY_FORBIDDEN | NAV_POLY_HIGH_COST), 0) << "plain ground";
    // The soft-wall volume leaves no ground: the nearest polygon lies outside its outline.
    const dtPolyRef wall = g.Nearest(kind, NavTestLevel::InSoftWall());
    if (wall) {
      f32 p[3];
      const f32 at[3] = {40, 0, 10};
      layer.Query()->closestPointOnPoly(wall, at, p, nullptr);
      EXPECT_FALSE(p[0] > 36.5f && p[0] < 43.5f && p[2] > 6.5f && p[2] < 13.5f) << p[0] << " " << p[2];
    }
  }
}

// Obstacles grow by the agent's radius; a gate shut across the gap cuts the east side off at the next
// full fill; opened again, the partial fill gives it back.
TEST(GroundNavMesh, AGateAcrossTheGapCutsTheEastOffAndOpensItAgain) {
  Ground g;
  ASSERT_TRUE(g.nav->Generate());
  NavObstacleBox gate;
  gate.localMin = Vec3(-1, -2, -12.5f);
  gate.localMax = Vec3(1, 12, 12.5f);
  NavObstacleBox spare = gate;
  spare.translation = Vec3(-50, 0, -50);
  g.level.obstacleBoxes[7] = {gate, spare};
  g.nav->QueueObstacle(7);
  g.nav->QueueObstacle(7);
  EXPECT_EQ(g.nav->AwaitingObstacleCount(), 1u) << "queued once";
  ASSERT_TRUE(g.nav->ProcessAwaitingObstacles());
  ASSERT_EQ(g.level.records[7].size(), 4u) << "two boxes in each kind";
  for (const NavEntityObstacle& o : g.level.records[7]) {
    const NavObstacle* ob = g.nav->Layer(o.kind).Cache()->ObstacleByRef(o.ref);
    ASSERT_NE(ob, nullptr);
    const f32 r = o.kind == NAVMESH_MEDIUM ? 4.0f : 6.0f;
    EXPECT_FLOAT_EQ(ob->half[0], 1.0f + r);
    EXPECT_FLOAT_EQ(ob->half[2], 12.5f + r);
    EXPECT_EQ(ob->type, NAV_OBSTACLE_ORIENTED_BOX);
  }
  g.SettleFrames();
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    EXPECT_TRUE(g.Reachable(kind, NavTestLevel::East())) << "the partial fill only adds";
    ASSERT_TRUE(g.nav->Layer(kind).FloodFill());
    EXPECT_TRUE(g.Reachable(kind, NavTestLevel::West()));
    EXPECT_FALSE(g.Reachable(kind, NavTestLevel::East())) << NavMeshTypeText(kind) << ": the gate shuts the gap";
  }
  ASSERT_TRUE(g.nav->RemoveEntityObstacles(7));
  g.SettleFrames();
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    EXPECT_TRUE(g.Reachable(kind, NavTestLevel::East())) << NavMeshTypeText(kind) << ": open again";
    for (u32 i = 0; i < g.nav->Layer(kind).Cache()->ObstacleSlotCount(); ++i)
      EXPECT_EQ(g.nav->Layer(kind).Cache()->ObstacleAt(i).state, NAV_OBSTACLE_EMPTY);
  }
}

// A gate that changes state drops its obstacles at once and is queued again with its current boxes:
// shut, open (no active box), shut again.
TEST(GroundNavMesh, AGateThatChangesIsQueuedAgainWithItsCurrentBoxes) {
  Ground g;
  ASSERT_TRUE(g.nav->Generate());
  NavObstacleBox shut;
  shut.localMin = Vec3(-1, -2, -12.5f);
  shut.localMax = Vec3(1, 12, 12.5f);
  const struct {
    std::vector<NavObstacleBox> boxes;
    bool eastReachable;
  } steps[] = {{{shut}, false}, {{}, true}, {{shut}, false}};
  for (const auto& step : steps) {
    g.level.obstacleBoxes[9] = step.boxes;
    EXPECT_TRUE(g.nav->RefreshEntityObstacles(9));
    EXPECT_TRUE(g.level.records[9].empty()) << "the old obstacles are gone";
    ASSERT_EQ(g.nav->AwaitingObstacleCount(), 1u);
    g.nav->RefreshEntityObstacles(9);
    EXPECT_EQ(g.nav->AwaitingObstacleCount(), 1u) << "queued once";
    g.SettleFrames();
    EXPECT_EQ(g.level.records[9].size(), step.boxes.size() * NAVMESH_TYPE_COUNT);
    for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
      ASSERT_TRUE(g.nav->Layer(kind).FloodFill());
      EXPECT_EQ(g.Reachable(kind, NavTestLevel::East()), step.eastReachable) << NavMeshTypeText(kind);
    }
  }
}

// An entity whose obstacles do not fit keeps waiting (a shut gate is never forgotten); it goes in once
// there is room.
TEST(GroundNavMesh, ObstaclesThatDoNotFitKeepWaiting) {
  Ground g;
  ASSERT_TRUE(g.nav->Generate());
  NavObstacleBox box;
  box.localMin = Vec3(-1, -1, -1);
  box.localMax = Vec3(1, 1, 1);
  box.translation = Vec3(-40, 0, 20);
  g.level.obstacleBoxes[1].assign(NavMeshLayer::kMaxObstacles, box);
  g.level.obstacleBoxes[2] = {box};
  g.nav->QueueObstacle(1);
  g.nav->QueueObstacle(2);
  EXPECT_FALSE(g.nav->ProcessAwaitingObstacles()) << "the pool holds 256: entity 2 does not fit";
  ASSERT_EQ(g.nav->AwaitingObstacleCount(), 1u);
  EXPECT_EQ(g.nav->AwaitingObstacles()[0], 2u);
  EXPECT_TRUE(g.level.records[2].empty());
  ASSERT_TRUE(g.nav->RemoveEntityObstacles(1));
  g.SettleFrames();
  EXPECT_EQ(g.nav->AwaitingObstacleCount(), 0u);
  EXPECT_EQ(g.level.records[2].size(), 2u);
}

// What is saved loads back layer for layer, with the same reachable polygons.
TEST(GroundNavMesh, SaveThenLoadGivesTheSameLayersAndReachability) {
  Ground& g = Generated();
  TempDir dir;
  const std::string path = dir / "navmesh.rem";
  ASSERT_TRUE(g.nav->Save(SV(path)));
  Ground loaded;
  ASSERT_TRUE(loaded.nav->Load(SV(path)));
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    SCOPED_TRACE(NavMeshTypeText(kind));
    const NavTileCache& a = *g.nav->Layer(kind).Cache();
    const NavTileCache& b = *loaded.nav->Layer(kind).Cache();
    std::vector<std::string> la, lb;
    for (u32 i = 0; i < a.SlotCount(); ++i)
      if (a.Slot(i).header) la.emplace_back(reinterpret_cast<const char*>(a.Slot(i).data), a.Slot(i).dataSize);
    for (u32 i = 0; i < b.SlotCount(); ++i)
      if (b.Slot(i).header) lb.emplace_back(reinterpret_cast<const char*>(b.Slot(i).data), b.Slot(i).dataSize);
    ASSERT_FALSE(la.empty());
    EXPECT_EQ(la, lb);
    EXPECT_EQ(loaded.ReachableCount(kind), g.ReachableCount(kind));
    EXPECT_TRUE(loaded.Reachable(kind, NavTestLevel::East()));
    EXPECT_EQ(loaded.nav->Layer(kind).Revision(), 2u);
  }
  Vector<u8> again;
  ASSERT_TRUE(loaded.nav->WriteSetFile(again));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.Data()), again.Size()), TempDir::Read(path));
}

namespace {
std::string Saved() {
  Vector<u8> bytes;
  EXPECT_TRUE(Generated().nav->WriteSetFile(bytes));
  return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
}
void Put32(std::string& s, size_t at, u32 v) { std::memcpy(&s[at], &v, 4); }
void PutF(std::string& s, size_t at, f32 v) { std::memcpy(&s[at], &v, 4); }
}  // namespace

// Stored files that do not fit the level or the build are refused with what failed; records the cache
// refuses are skipped.
TEST(GroundNavMesh, StoredFilesThatDoNotFitAreRefused) {
  const std::string good = Saved();
  const size_t set0 = 16, firstRecord = set0 + 84;
  struct Row {
    const char* name;
    std::string bytes;
    bool loads;
    const char* message;  // "" : none of its own
  };
  std::vector<Row> rows;
  rows.push_back({"15 bytes", good.substr(0, 15), false, "Load:  Failed to load TileCacheHeader"});
  rows.push_back({"header only", good.substr(0, 16), false, "Load: Failed to load TileCacheSetHeader"});
  {
    std::string s = good;
    Put32(s, 4, 33);
    rows.push_back({"version 33", s, false, ""});
  }
  {
    std::string s = good;
    Put32(s, 8, 0x12345678u);
    rows.push_back({"another level", s, false, ""});
  }
  {
    std::string s = good;
    f32 x;
    std::memcpy(&x, &s[set0 + 32], 4);
    PutF(s, set0 + 32, x + 0.0005f);
    PutF(s, set0 + 4, x + 0.0005f);
    rows.push_back({"origin 0.0005 away", s, true, ""});
  }
  {
    std::string s = good;
    f32 x;
    std::memcpy(&x, &s[set0 + 32], 4);
    PutF(s, set0 + 32, x + 0.002f);
    rows.push_back({"origin 0.002 away", s, false, "Load: Mismatched data."});
  }
  {
    std::string s = good;
    Put32(s, set0 + 24, 1u << 20);
    rows.push_back({"stored slot count not the computed one", s, false, "Load: Mismatched data."});
  }
  {
    std::string s = good;
    Put32(s, firstRecord, 0);
    rows.push_back({"record of size 0", s, false, "Load: Invalid tile header: `0`."});
  }
  {
    std::string s = good;
    Put32(s, firstRecord + 4, 0x11111111u);  // the first record's layer magic
    rows.push_back({"a record of another magic", s, true, "Load: Couldn't add another tile. Reason: Wrong magic."});
  }
  {
    std::string s = good;
    u32 size;
    std::memcpy(&size, &s[firstRecord], 4);
    std::string shortRecord = s.substr(0, firstRecord);
    std::string rec(4, '\0');
    u32 eight = 8;
    std::memcpy(&rec[0], &eight, 4);
    shortRecord += rec + s.substr(firstRecord + 4, 8) + s.substr(firstRecord + 4 + size);
    rows.push_back({"an 8-byte record", shortRecord, true, "Load: Couldn't add another tile. Reason: Invalid param."});
  }
  rows.push_back({"cut in a record", good.substr(0, firstRecord + 20), false, "Load: Failed to read tile data: `0`"});
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir / "navmesh.rem";
    dir.Put("navmesh.rem", row.bytes);
    Ground g;
    LogCapture log;
    EXPECT_EQ(g.nav->Load(SV(path)), row.loads);
    u32 errors = 0;
    for (const auto& l : log.lines) errors += l.first == LOG_ERROR ? 1 : 0;
    if (*row.message) {
      EXPECT_TRUE(log.Has(LOG_ERROR, std::string("NavMesh::") + row.message));
    } else {
      EXPECT_EQ(errors, 0u);
    }
  }
  // The collision hash counts only when asked.
  {
    std::string s = good;
    Put32(s, 12, 0xDEADu);
    dir.Put("navmesh.rem", s);
    Ground g;
    EXPECT_TRUE(g.nav->Load(SV(dir / "navmesh.rem")));
    AI_NavMesh_CollisionHashCheck.SetInt(1);
    EXPECT_FALSE(g.nav->Load(SV(dir / "navmesh.rem")));
    AI_NavMesh_CollisionHashCheck.SetInt(0);
  }
}

// A save with a kind not built writes nothing: the old file stays whole.
TEST(GroundNavMesh, ASaveThatCannotCompleteLeavesTheOldFile) {
  TempDir dir;
  dir.Put("navmesh.rem", "old");
  Ground g;
  LogCapture log;
  EXPECT_FALSE(g.nav->Save(SV(dir / "navmesh.rem")));
  EXPECT_TRUE(log.Has(LOG_ERROR, "NavMesh::Save: Navmesh is not valid."));
  EXPECT_EQ(TempDir::Read(dir / "navmesh.rem"), "old");
}

// Without flood sources nothing is built and the map is named.
TEST(GroundNavMesh, NoFloodSourcesFailsNamingTheMap) {
  Ground g;
  g.level.floodSources.clear();
  LogCapture log;
  EXPECT_FALSE(g.nav->Generate());
  EXPECT_TRUE(log.Has(LOG_ERROR, "NavMesh::Generate: Couldn't find any flood sources on map 'nav_test_level'."));
  EXPECT_FALSE(g.nav->Layer(0).Built());
  EXPECT_FALSE(g.nav->Layer(1).Built());
}

// A loaded landscape still gets its ground from the terrain's triangles; a level without any bounds
// source fails before building.
TEST(GroundNavMesh, ALandscapeLevelStillBuildsAndNoBoundsFails) {
  Ground g;
  g.level.landscape = true;
  ASSERT_TRUE(g.nav->Generate());
  EXPECT_TRUE(g.Reachable(NAVMESH_MEDIUM, NavTestLevel::East()));
  Ground none;
  none.level.withTerrain = false;
  LogCapture log;
  EXPECT_FALSE(none.nav->Generate());
  EXPECT_TRUE(log.Has(LOG_ERROR, "NavMesh::Generate: Failed to allocate/initialize shared generation data."));
}

// A modifier's box queues the tiles under it once each, in row order; rebuilding them keeps the mesh.
TEST(GroundNavMesh, QueuedTilesComeOnceInRowOrderAndRebuild) {
  Ground g;
  ASSERT_TRUE(g.nav->Generate());
  NavMeshLayer& layer = g.nav->Layer(NAVMESH_MEDIUM);
  // x from -20 to 20 crosses tiles 1 and 2; z from -40 to -30 stays in tile 0 (grown by 4).
  const Aabb box{Vec3(-20, -1, -40), Vec3(20, 1, -38)};
  layer.QueueTilesInBox(box, Matrix4::Identity());
  layer.QueueTilesInBox(box, Matrix4::Identity());
  ASSERT_EQ(layer.RebuildQueue().size(), 2u);
  EXPECT_EQ(layer.RebuildQueue()[0], (NavTileCoord{1, 0}));
  EXPECT_EQ(layer.RebuildQueue()[1], (NavTileCoord{2, 0}));
  const u32 reachable = g.ReachableCount(NAVMESH_MEDIUM);
  EXPECT_TRUE(layer.RebuildQueuedTiles(false, g.nav->GenerationData()));
  EXPECT_EQ(layer.RebuildQueue().size(), 1u) << "one tile per call";
  EXPECT_TRUE(layer.RebuildQueuedTiles(true, g.nav->GenerationData()));
  EXPECT_FALSE(layer.RebuildQueuedTiles(false, g.nav->GenerationData())) << "nothing queued";
  ASSERT_TRUE(layer.UpdateTileCache(true));
  EXPECT_EQ(g.ReachableCount(NAVMESH_MEDIUM), reachable);
  Ground empty;
  empty.nav->Layer(0).QueueTilesInBox(box, Matrix4::Identity());
  EXPECT_TRUE(empty.nav->Layer(0).RebuildQueue().empty()) << "an empty layer queues nothing";
  EXPECT_FALSE(empty.nav->Layer(0).UpdateTileCache(false));
}

// A clean layer's update runs no fill; a full one always fills and counts a revision.
TEST(GroundNavMesh, UpdatesFillOnlyWhenDirtyOrFull) {
  Ground g;
  ASSERT_TRUE(g.nav->Generate());
  NavMeshLayer& layer = g.nav->Layer(NAVMESH_LARGE);
  const u32 revision = layer.Revision();
  EXPECT_TRUE(layer.UpdateTileCache(false));
  EXPECT_EQ(layer.Revision(), revision);
  EXPECT_TRUE(layer.UpdateTileCache(true));
  EXPECT_EQ(layer.Revision(), revision + 1);
  EXPECT_TRUE(g.nav->AddTestObstacle(Vec3(-40, 0, 20)));
  EXPECT_TRUE(layer.Dirty());
  g.SettleFrames();
  EXPECT_GT(layer.Revision(), revision + 1);
}

// A flood source at a position that is not finite is left out with an error; the others still seed.
// A kind over bounds where nothing rasterises fails rather than succeeding empty.
TEST(GroundNavMesh, BadFloodSourcesAndEmptyKindsFail) {
  Ground g;
  g.level.floodSources.insert(g.level.floodSources.begin(), Vec3(std::nanf(""), 0, 0));
  {
    LogCapture log;
    ASSERT_TRUE(g.nav->Generate());
    EXPECT_TRUE(log.Has(LOG_ERROR, "NavMesh::FindFloodSources: Skipped flood source 0: its position is not finite."));
    EXPECT_EQ(g.nav->FloodSources().Size(), 1u);
    EXPECT_TRUE(g.Reachable(NAVMESH_MEDIUM, NavTestLevel::East()));
  }
  Ground empty;
  const Aabb bound{Vec3(-64, -5, -64), Vec3(64, 50, 64)};
  empty.level.bound = &bound;
  empty.level.withTerrain = false;
  empty.level.bodies.clear();
  LogCapture log;
  EXPECT_FALSE(empty.nav->Generate());
  EXPECT_TRUE(log.Has(LOG_ERROR, "NavMesh::BuildRecastTileMeshes: No tile was rasterized."));
  EXPECT_TRUE(log.Has(LOG_INFO, "NavMesh::Generate: Recast navmesh successfuly generated in 0.00s."));
  // Bounds too wide for the tile slots are refused.
  Ground wide;
  const Aabb huge{Vec3(-100000, 0, -100000), Vec3(100000, 50, 100000)};
  wide.level.bound = &huge;
  LogCapture wideLog;
  EXPECT_FALSE(wide.nav->Generate());
  EXPECT_TRUE(wideLog.Has(LOG_ERROR, "NavMesh::BuildRecastTileMeshes: Navigation bounds are not usable."));
}
}  // namespace Game_AI_GroundNavMesh_test
