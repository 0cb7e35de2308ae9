// The ground navigation mesh over a level the map loader builds: the level's own static bodies, its
// ground bound and its flood source give the mesh the developer commands generate and save, and the
// level's next load reads that file back; the same for the flying bots' mesh. The demo data's arena keeps
// both stored meshes; they must fit the arena as it stands (set DURN_UPDATE_DEMO_NAVMESH=1 to write them
// anew after changing the arena).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Core/Console/CmdSystem.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/App/NavigationLevel.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/Car.h"
#include "Core/Console/CVar.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerControl.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Weapons/WeaponTargeting.h"
#include "Game/WorldEntities/Nav3dManager.h"
#include "Game/WorldEntities/NavMesh3d.h"
#include "LevelTestSupport.h"

namespace Game_App_LevelNavMesh_test {
namespace {
const char* const kDefs = R"(Def = {
  SceneCollisionEntity = { class = "SceneCollisionEntity" },
  Block = { class = "Clip" },
  Bound = { class = "NavMeshBound" },
  Marker = { class = "EngineEntity" },
  Spot = { class = "SpawnSpot", tag = "player" },
})";
// A floor 120 m square with its top at 0 inside a ground bound of 128 m, the flood source near the
// middle, and a pen of walls 6 m high (far above climbing reach) round x, z from 24 to 56.
const char* const kYard =
    "<EntityContainer>"
    "<Entity Def=\"Block\" Name=\"floor\" Guid=\"3c2f8a10-0001-4e5b-9d21-6b0a7c3e0001\" PosHex=\"0 bf000000 0\" "
    "ScaleHex=\"42f00000 3f800000 42f00000\" clip_type=\"3\"/>"
    "<Entity Def=\"Block\" Name=\"penW\" Guid=\"3c2f8a10-0002-4e5b-9d21-6b0a7c3e0002\" PosHex=\"41c80000 40400000 42200000\" "
    "ScaleHex=\"40000000 40c00000 42040000\" clip_type=\"3\"/>"
    "<Entity Def=\"Block\" Name=\"penE\" Guid=\"3c2f8a10-0003-4e5b-9d21-6b0a7c3e0003\" PosHex=\"425c0000 40400000 42200000\" "
    "ScaleHex=\"40000000 40c00000 42040000\" clip_type=\"3\"/>"
    "<Entity Def=\"Block\" Name=\"penN\" Guid=\"3c2f8a10-0004-4e5b-9d21-6b0a7c3e0004\" PosHex=\"42200000 40400000 41c80000\" "
    "ScaleHex=\"42040000 40c00000 40000000\" clip_type=\"3\"/>"
    "<Entity Def=\"Block\" Name=\"penS\" Guid=\"3c2f8a10-0005-4e5b-9d21-6b0a7c3e0005\" PosHex=\"42200000 40400000 425c0000\" "
    "ScaleHex=\"42040000 40c00000 40000000\" clip_type=\"3\"/>"
    "<Entity Def=\"Bound\" Name=\"groundBound\" Guid=\"3c2f8a10-0006-4e5b-9d21-6b0a7c3e0006\" PosHex=\"0 40a00000 0\" "
    "ScaleHex=\"43000000 41f00000 43000000\" navmesh_class=\"1\"/>"
    "<Entity Def=\"Marker\" Name=\"NavMesh_Generator\" Guid=\"3c2f8a10-0007-4e5b-9d21-6b0a7c3e0007\" "
    "PosHex=\"c1200000 3f800000 c1200000\"/>"
    "</EntityContainer>";
const char* const kNoStoredMesh = "Failed to load navmesh.";
// The same kind of floor under an air bound from 12 to 60 m high and 48 m round the middle, cut in two
// by a wall across x = 0 up through the whole bound; a player spawn spot stands west of the wall.
const char* const kSky =
    "<EntityContainer>"
    "<Entity Def=\"Block\" Name=\"floor\" Guid=\"3c2f8a10-0011-4e5b-9d21-6b0a7c3e0011\" PosHex=\"0 bf000000 0\" "
    "ScaleHex=\"42f00000 3f800000 42f00000\" clip_type=\"3\"/>"
    "<Entity Def=\"Block\" Name=\"wall\" Guid=\"3c2f8a10-0012-4e5b-9d21-6b0a7c3e0012\" PosHex=\"0 42200000 0\" "
    "ScaleHex=\"40000000 42a00000 42f00000\" clip_type=\"3\"/>"
    "<Entity Def=\"Bound\" Name=\"airBound\" Guid=\"3c2f8a10-0013-4e5b-9d21-6b0a7c3e0013\" PosHex=\"0 42100000 0\" "
    "ScaleHex=\"42c00000 42400000 42c00000\" navmesh_class=\"0\"/>"
    "<Entity Def=\"Spot\" Name=\"west\" Guid=\"3c2f8a10-0014-4e5b-9d21-6b0a7c3e0014\" PosHex=\"c1a00000 0 0\"/>"
    "</EntityContainer>";
const char* const kNo3dMesh = "Failed to load 3d navmesh.";
const char* const kLoaded3d = "3D NavMesh successfully loaded";

bool Command(const char* line) { return CmdSystem::ExecuteLine(line); }

bool Reachable(const NavMeshLayer& layer, const Vec3& p) {
  const f32 at[3] = {p.x, p.y, p.z};
  const dtPolyRef ref = layer.NearestFloodPolygon(at);
  return ref && layer.IsReachable(ref);
}

// Whether a reachable polygon reaches into the box (by the polygon's closest point to each probe, not
// by its bounds).
bool ReachableWithin(const NavMeshLayer& layer, const Vec3& centre, const Vec3& half) {
  dtQueryFilter reachable;
  reachable.setIncludeFlags(NAV_POLY_REACHABLE);
  const f32 c[3] = {centre.x, centre.y, centre.z}, h[3] = {half.x, half.y, half.z};
  dtPolyRef polys[64];
  int n = 0;
  if (dtStatusFailed(layer.Query()->queryPolygons(c, h, &reachable, polys, &n, 64))) return false;
  for (f32 dx = -half.x; dx <= half.x; dx += 1.0f) {
    for (f32 dz = -half.z; dz <= half.z; dz += 1.0f) {
      const f32 probe[3] = {centre.x + dx, centre.y, centre.z + dz};
      for (int i = 0; i < n; ++i) {
        f32 p[3];
        layer.Query()->closestPointOnPoly(polys[i], probe, p, nullptr);
        if (std::fabs(p[0] - probe[0]) < 0.01f && std::fabs(p[2] - probe[2]) < 0.01f) return true;
      }
    }
  }
  return false;
}

// Both kinds built, a route over the open floor, and the pen's inside not reachable.
void ExpectYardMesh(NavigationSystem& nav) {
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    SCOPED_TRACE(NavMeshTypeText(kind));
    const NavMeshLayer& layer = nav.Layer(kind);
    ASSERT_TRUE(layer.Built());
    EXPECT_EQ(layer.TilesX(), 4);
    EXPECT_EQ(layer.TilesZ(), 4);
    EXPECT_TRUE(Reachable(layer, Vec3(-10, 0, -10)));
    EXPECT_TRUE(Reachable(layer, Vec3(-45, 0, 45))) << "the floor's far corner";
    EXPECT_TRUE(Reachable(layer, Vec3(45, 0, -45)));
    EXPECT_TRUE(ReachableWithin(layer, Vec3(-40, 0, -40), Vec3(5, 1, 5))) << "open floor";
    EXPECT_FALSE(ReachableWithin(layer, Vec3(40, 0, 40), Vec3(13, 1, 13))) << "inside the pen";
    NavRoute route;
    EXPECT_TRUE(nav.BuildRoute(static_cast<ENavMeshType>(kind), Vec4(-45, 0, 45, 1), Vec4(45, 0, -45, 1), route,
                               Vec4(0, 0, 0, 0), false, false));
    EXPECT_GT(route.Length(), 125.0f) << "at least the straight line's length";
  }
}

// The two hashes a stored 3D mesh carries after its 11-byte header and its version.
struct StoredHashes {
  u32 map = 0;
  u32 scene = 0;
};
StoredHashes HashesOf(const std::string& bytes) {
  StoredHashes h;
  if (bytes.size() < 23) return h;
  std::memcpy(&h.map, bytes.data() + 15, 4);
  std::memcpy(&h.scene, bytes.data() + 19, 4);
  return h;
}

// The sky level's mesh: the west half of the bound, flyable round the spawn spot; nothing east of the
// wall, which the spot's flooding does not reach; the world's route manager searches over it.
void ExpectSkyMesh(NavMesh3d& mesh) {
  ASSERT_TRUE(mesh.IsReady());
  EXPECT_EQ(mesh.BoxHalfSize(), 96.0f);
  EXPECT_TRUE(mesh.IsPointInside(Vec3(-30, 30, 0)));
  EXPECT_TRUE(mesh.IsPointInside(Vec3(-40, 50, 40)));
  EXPECT_FALSE(mesh.IsPointInside(Vec3(30, 30, 0))) << "east of the wall: cut off from the spawn spot";
  EXPECT_FALSE(mesh.IsPointInside(Vec3(0, 30, 0))) << "the wall";
  EXPECT_FALSE(mesh.IsPointInside(Vec3(-30, 6, 0))) << "below the bound";
  NavMesh3dSearch search;
  search.Init(&mesh);
  search.Start(Vec3(-40, 15, -40), Vec3(-15, 55, 40), 0);
  EXPECT_TRUE(search.Run(100000));
  EXPECT_TRUE(search.Found());
  const Nav3dManager* manager = Nav3dManager::Of(GameLogic::MainWorld());
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->Mesh(), &mesh);
  EXPECT_TRUE(manager->Search().IsUsable()) << "the manager's search is attached when the mesh is made";
}

class LevelNavMesh : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", kDefs);
    Put("levels/maps/yard/scene.mxml", kYard);
    // New files go into the data folder, as the program's data source list makes it.
    FileSystem::SetPrimaryFolder(StringView((m_dir / "data").c_str()));
    ASSERT_TRUE(GameLogic::Init());
  }
};
}  // namespace

TEST_F(LevelNavMesh, TheLevelsGeometryGivesTheMeshItsNextLoadReads) {
  NavigationSystem* nav = NavigationSystem::Get();
  ASSERT_NE(nav, nullptr);
  {
    LogLines log;
    Start("levels/maps/yard");
    EXPECT_TRUE(log.Has(kNoStoredMesh, LOG_ERROR)) << "nothing stored yet";
  }
  {
    LogLines log;
    ASSERT_TRUE(Command("AI.NavMesh.Regenerate"));
    EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
  }
  ExpectYardMesh(*nav);
  ASSERT_TRUE(Command("AI.NavMesh.Save"));
  ASSERT_TRUE(FileSystem::Exists(StringView("levels/maps/yard/navmesh.rem")));

  GameLogic::SetLevelActive(false);
  GameLogic::ResetLevel(false);
  EXPECT_FALSE(nav->Layer(NAVMESH_MEDIUM).Built());
  {
    LogLines log;
    Start("levels/maps/yard");
    EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
  }
  ExpectYardMesh(*nav);
  // Frames run the tile caches over the loaded mesh without losing it.
  Frames(10, true);
  EXPECT_TRUE(Reachable(nav->Layer(NAVMESH_LARGE), Vec3(45, 0, -45)));
}

// A level with an air bound and no stored 3D mesh gets one made at its load; the developer command
// stores it with the level's two hashes (its static collision and its scene files), and the next load
// reads it back. A file for other static collision still loads; one for other scene files is refused and
// the mesh is made anew.
TEST_F(LevelNavMesh, TheLevelGeneratesOrLoadsItsFlyingMeshWithBothHashes) {
  Put("levels/maps/sky/scene.mxml", kSky);
  NavMesh3d* mesh = NavMesh3d::Of(GameLogic::MainWorld());
  ASSERT_NE(mesh, nullptr);
  {
    LogLines log;
    Start("levels/maps/sky");
    EXPECT_FALSE(log.Has(kNo3dMesh, LOG_ERROR)) << "no file is no fault";
    EXPECT_FALSE(log.Has("Failed to trim sectors", LOG_ERROR)) << "the spawn spot floods the mesh";
  }
  ExpectSkyMesh(*mesh);
  const u32 sectors = mesh->Sectors().Size();
  EXPECT_FALSE(FileSystem::Exists(StringView("levels/maps/sky/navmesh.p3d"))) << "made at load, not stored";
  const u32 mapHash = NavigationLevel::Instance().WorldCollisionHash();
  const u32 sceneHash = GameLogic::ComputeLevelContentHash();
  ASSERT_TRUE(Command("NavMesh3d.BuildNavMeshAndSave"));
  ExpectSkyMesh(*mesh);
  const std::string file = TempDir::Read(m_dir / "data/levels/maps/sky/navmesh.p3d");
  ASSERT_GT(file.size(), 23u);
  EXPECT_EQ(file.compare(0, 11, "NAV_MESH_3D"), 0);
  EXPECT_EQ(HashesOf(file).map, mapHash);
  EXPECT_EQ(HashesOf(file).scene, sceneHash);
  EXPECT_NE(mapHash, 0u);

  struct Case {
    const char* what;
    u32 mapXor;
    u32 sceneXor;
    bool loads;
  } cases[] = {
      {"as stored", 0, 0, true},
      {"other static collision", 0x00010000u, 0, true},
      {"other scene files", 0, 0x00000100u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string changed = file;
    const u32 map = mapHash ^ c.mapXor, scene = sceneHash ^ c.sceneXor;
    std::memcpy(changed.data() + 15, &map, 4);
    std::memcpy(changed.data() + 19, &scene, 4);
    Put("levels/maps/sky/navmesh.p3d", changed);
    GameLogic::SetLevelActive(false);
    GameLogic::ResetLevel(false);
    EXPECT_FALSE(mesh->IsReady()) << "the level's end clears the mesh";
    LogLines log;
    Start("levels/maps/sky");
    EXPECT_EQ(log.Has(kLoaded3d, LOG_INFO), c.loads);
    EXPECT_EQ(log.Has(kNo3dMesh, LOG_ERROR), !c.loads);
    EXPECT_EQ(log.Count("(rebuild required)"), c.loads ? 0u : 1u);
    ExpectSkyMesh(*mesh);
    EXPECT_EQ(mesh->Sectors().Size(), sectors);
    // Frames step the mesh and the manager without losing it.
    Frames(5, true);
    EXPECT_TRUE(mesh->IsReady());
  }
}

// The demo data's arena, as the program's own runs load it, reads its stored meshes: bots there have
// ground to route over and flyers the air above it.
class DemoArenaNavMesh : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    CoreStartup();
    EntitySystem::Init();
    Physics::Init();
    ASSERT_TRUE(FileSystem::Mount(StringView(DURN_DATA_DIR)));
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(GameLogic::Init());
  }
  void TearDown() override {
    GameLogic::SetLevelActive(false);
    GameLogic::Shutdown();
    ScriptSystem::Shutdown();
    FileSystem::UnmountAll();
    ResetAllEntities();
    EntitySystem::Shutdown();
    Physics::Shutdown();
  }
};

// The arenas (the deathmatch's, the capture points' and the mission's) share the floor, the two cover
// blocks and the spawn spots; each keeps its own stored ground mesh, and the deathmatch's arena its flying mesh.
TEST_F(DemoArenaNavMesh, TheArenaReadsItsStoredMeshes) {
  NavigationSystem* nav = NavigationSystem::Get();
  ASSERT_NE(nav, nullptr);
  const char* update = std::getenv("DURN_UPDATE_DEMO_NAVMESH");
  for (const char* map : {"levels/maps/arena", "levels/maps/arena_points", "levels/maps/mission"}) {
    SCOPED_TRACE(map);
    const bool flying = std::string(map) == "levels/maps/arena";
    if (update && std::string(update) == "1") {
      FileSystem::SetPrimaryFolder(StringView(DURN_DATA_DIR));
      ASSERT_TRUE(GameLogic::LoadLevel(LevelRequest(map)));
      ASSERT_TRUE(Command("AI.NavMesh.Regenerate"));
      ASSERT_TRUE(Command("AI.NavMesh.Save"));
      if (flying) {
        ASSERT_TRUE(Command("NavMesh3d.BuildNavMeshAndSave"));
      }
      GameLogic::ResetLevel(false);
    }
    LogLines log;
    ASSERT_TRUE(GameLogic::LoadLevel(LevelRequest(map)));
    // The level's queries know its collision entity, the owner the scene's own collision reports.
    const PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
    ASSERT_NE(queries, nullptr);
    ASSERT_NE(GameLogic::MainWorld(), nullptr);
    EXPECT_NE(queries->sceneCollisionEntity, nullptr);
    EXPECT_EQ(queries->sceneCollisionEntity, GameLogic::MainWorld()->Container().Designated());
    EXPECT_FALSE(log.Has(kNoStoredMesh, LOG_ERROR))
        << "the arena's navmesh.rem does not fit the arena: run this test with DURN_UPDATE_DEMO_NAVMESH=1";
    if (flying) {
      EXPECT_TRUE(log.Has(kLoaded3d, LOG_INFO))
          << "the arena's navmesh.p3d does not fit the arena: run this test with DURN_UPDATE_DEMO_NAVMESH=1";
      EXPECT_FALSE(log.Has("Failed to trim sectors", LOG_ERROR));
      // Flyers have the air over the floor: from one spawn spot's sky to the other's.
      NavMesh3d* mesh = NavMesh3d::Of(GameLogic::MainWorld());
      ASSERT_NE(mesh, nullptr);
      ASSERT_TRUE(mesh->IsReady());
      EXPECT_TRUE(mesh->IsPointInside(Vec3(-20, 30, 0)));
      EXPECT_TRUE(mesh->IsPointInside(Vec3(60, 50, -60)));
      EXPECT_FALSE(mesh->IsPointInside(Vec3(0, 5, 0))) << "the ground below the air bound";
      EXPECT_FALSE(mesh->Raycast(Vec3(-60, 20, -60), Vec3(60, 50, 60), 0.0f, 0));
    }
    for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
      SCOPED_TRACE(NavMeshTypeText(kind));
      const ENavMeshType type = static_cast<ENavMeshType>(kind);
      const NavMeshLayer& layer = nav->Layer(kind);
      ASSERT_TRUE(layer.Built());
      NavRoute route;
      EXPECT_TRUE(nav->BuildRoute(type, Vec4(-40, 0, -40, 1), Vec4(40, 0, 40, 1), route, Vec4(0, 0, 0, 0), false,
                                  false))
          << "corner to corner over the arena's floor";
      EXPECT_GT(route.Length(), 110.0f);
      // The cover block at x = -30 (10 m wide) stands in the straight way from one side to the other:
      // the line is blocked and the route goes round it.
      f32 hit = 0.0f;
      EXPECT_TRUE(nav->NavRaycast(type, Vec4(-30, 0, -20, 1), Vec4(-30, 0, 20, 1), &hit));
      NavRoute round;
      ASSERT_TRUE(nav->BuildRoute(type, Vec4(-30, 0, -20, 1), Vec4(-30, 0, 20, 1), round, Vec4(0, 0, 0, 0), false,
                                  false));
      EXPECT_GT(round.Length(), 42.0f) << "round the block, not through it";
    }
    GameLogic::ResetLevel(false);
    EXPECT_EQ(queries->sceneCollisionEntity, nullptr) << "it went with the level";
  }
}

// With DURN_UPDATE_DEMO_NAVMESH=1, makes a map's stored meshes again from its scene (the ground mesh, and
// the flying one where the map ships it). A scene whose render models do not load here still loads the
// ground and walls the meshes are made of, so the load's own result is not asked.
void RemakeStoredMeshesWhenAsked(const char* map, bool flying) {
  const char* update = std::getenv("DURN_UPDATE_DEMO_NAVMESH");
  if (!update || std::string(update) != "1") return;
  FileSystem::SetPrimaryFolder(StringView(DURN_DATA_DIR));
  GameLogic::LoadLevel(LevelRequest(map));
  EXPECT_TRUE(Command("AI.NavMesh.Regenerate"));
  EXPECT_TRUE(Command("AI.NavMesh.Save"));
  if (flying) {
    EXPECT_TRUE(Command("NavMesh3d.BuildNavMeshAndSave"));
  }
  GameLogic::ResetLevel(false);
}

// The proving ground keeps both stored meshes; its walls hold the ground mesh inside the floor, and a
// car from either side's spawn row finds a route to the other's and to the middle.
TEST_F(DemoArenaNavMesh, TheProvingGroundReadsItsStoredMeshes) {
  NavigationSystem* nav = NavigationSystem::Get();
  ASSERT_NE(nav, nullptr);
  const char* map = "levels/maps/proving_ground";
  // Without render models (none load here) the gallery's targets find no bone to hang on and the load
  // reports a failure; the ground and walls the meshes are made of load all the same.
  RemakeStoredMeshesWhenAsked(map, true);
  LogLines log;
  GameLogic::LoadLevel(LevelRequest(map));
  EXPECT_FALSE(log.Has(kNoStoredMesh, LOG_ERROR))
      << "the proving ground's navmesh.rem does not fit it: run this test with DURN_UPDATE_DEMO_NAVMESH=1";
  EXPECT_TRUE(log.Has(kLoaded3d, LOG_INFO))
      << "the proving ground's navmesh.p3d does not fit it: run this test with DURN_UPDATE_DEMO_NAVMESH=1";
  const NavMeshLayer& layer = nav->Layer(NAVMESH_MEDIUM);
  ASSERT_TRUE(layer.Built());
  EXPECT_FALSE(ReachableWithin(layer, Vec3(79, 6, 0), Vec3(0.5f, 1, 20))) << "the top of a wall";
  for (const Vec3& from : {Vec3(-48, 0, 62), Vec3(42, 0, 70)}) {
    for (const Vec3& to : {Vec3(48, 0, -62), Vec3(-42, 0, -70), Vec3(0, 0, 0)}) {
      NavRoute route;
      EXPECT_TRUE(nav->BuildRoute(NAVMESH_MEDIUM, Vec4(from, 1), Vec4(to, 1), route, Vec4(0, 0, 0, 0), false, false))
          << from.x << "," << from.z << " to " << to.x << "," << to.z;
    }
  }
  GameLogic::ResetLevel(false);
}

// Every other map that ships stored meshes (the range has its own test below) reads them as it stands:
// a scene changed without its meshes made again fails here, not in a battle (the same
// DURN_UPDATE_DEMO_NAVMESH=1 writes them anew).
TEST_F(DemoArenaNavMesh, EveryOtherMapReadsItsStoredMeshes) {
  ASSERT_NE(NavigationSystem::Get(), nullptr);
  const std::string data = DURN_DATA_DIR;
  for (const char* map : {"levels/maps/bases", "levels/maps/field", "levels/maps/hill", "levels/maps/outpost",
                          "levels/maps/sites", "levels/maps/track", "levels/maps/yard", "levels/maps/wilds"}) {
    SCOPED_TRACE(map);
    const std::string folder = data + "/" + map;
    if (!std::filesystem::exists(folder + "/navmesh.rem")) continue;
    const bool flying = std::filesystem::exists(folder + "/navmesh.p3d");
    RemakeStoredMeshesWhenAsked(map, flying);
    LogLines log;
    GameLogic::LoadLevel(LevelRequest(map));
    EXPECT_FALSE(log.Has(kNoStoredMesh, LOG_ERROR))
        << "the map's navmesh.rem does not fit it: run this test with DURN_UPDATE_DEMO_NAVMESH=1";
    if (flying) {
      EXPECT_TRUE(log.Has(kLoaded3d, LOG_INFO))
          << "the map's navmesh.p3d does not fit it: run this test with DURN_UPDATE_DEMO_NAVMESH=1";
    }
    EXPECT_TRUE(NavigationSystem::Get()->Layer(NAVMESH_MEDIUM).Built());
    GameLogic::ResetLevel(false);
  }
}

// The shots' range (the yard with a static ground block and land mines laid on its floor) keeps both
// stored meshes; a car finds a route from one side's spawn row to the other's past the block.
TEST_F(DemoArenaNavMesh, TheRangeReadsItsStoredMeshes) {
  NavigationSystem* nav = NavigationSystem::Get();
  ASSERT_NE(nav, nullptr);
  const char* map = "levels/maps/range";
  RemakeStoredMeshesWhenAsked(map, true);
  LogLines log;
  GameLogic::LoadLevel(LevelRequest(map));
  EXPECT_FALSE(log.Has(kNoStoredMesh, LOG_ERROR))
      << "the range's navmesh.rem does not fit it: run this test with DURN_UPDATE_DEMO_NAVMESH=1";
  EXPECT_TRUE(log.Has(kLoaded3d, LOG_INFO))
      << "the range's navmesh.p3d does not fit it: run this test with DURN_UPDATE_DEMO_NAVMESH=1";
  const NavMeshLayer& layer = nav->Layer(NAVMESH_MEDIUM);
  ASSERT_TRUE(layer.Built());
  NavRoute route;
  EXPECT_TRUE(nav->BuildRoute(NAVMESH_MEDIUM, Vec4(-30, 0, 60, 1), Vec4(30, 0, -60, 1), route, Vec4(0, 0, 0, 0), false,
                              false));
  GameLogic::ResetLevel(false);
}

// The demo data's deathmatch hosted here (slot 0 is the host's own player; a dedicated server's run
// is the program's battle run test): the rules fill the battle with bots at the level's load; a bot's
// car comes from the design the rules picked for it and stands in the player table; taking its
// behaviour puts the bot's slot under its controller, not under the slot's (empty) player control. The
// player's car is recorded alike and its slot stays the player's.
TEST_F(DemoArenaNavMesh, ABattleModeFillsWithBotsThatDriveTheirOwnDesign) {
  // The program's start-up finds the battle modes in the definitions' table.
  InstallGameplayDefHooks();
  ASSERT_TRUE(GameLogic::LoadLevel(LevelRequest("levels/maps/arena", "arena_deathmatch", LevelLoadRequest::KIND_HOST)));
  GameLogic::SetLevelActive(true);
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  ASSERT_NE(rules, nullptr);
  u32 bots = 0, first = 32;
  bool teams[3] = {};
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    if (p.state == PlayerTable::PLAYER_EMPTY || !p.bot) continue;
    ++bots;
    if (first == 32) first = slot;
    EXPECT_FALSE(rules->playerCarDesign[slot].Empty()) << "slot " << slot << " has the design the rules picked";
    if (p.relationshipGroup >= 1 && p.relationshipGroup <= 2) teams[p.relationshipGroup] = true;
  }
  EXPECT_EQ(bots, 7u) << "the definition's 8 participants: the host's player and 7 bots";
  EXPECT_TRUE(teams[1] && teams[2]) << "on both sides";
  ASSERT_LT(first, 32u);
  ASSERT_NE(Rules::RulesExternal().spawnPlayerCar, nullptr);
  Transform at = Transform::Identity();
  at.position = Vec3(0.0f, 1.0f, 40.0f);
  Rules::RulesExternal().spawnPlayerCar(first, at);
  at.position = Vec3(20.0f, 1.0f, 40.0f);
  Rules::RulesExternal().spawnPlayerCar(0, at);
  for (u32 i = 0; i < 3; ++i) GameLogic::Update(1.0f / 60.0f);
  Car* car = AsCar(PlayerControl::GetPlayerEntity(first));
  Car* mine = AsCar(PlayerControl::GetPlayerEntity(0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(PlayerTable::At(first).entity, car->Handle()) << "the player table holds the slot's car";
  EXPECT_EQ(PlayerTable::At(0).entity, mine->Handle());
  // The chassis of the design the rules picked for the slot from the bot design table, whose designs
  // differ in their bodies (its parts need the models, which this test does not load).
  const DictArray* chassisList = rules->playerCarDesign[first].FindArray(SharedStringKey("Chassis"));
  const Dict* chassis = chassisList && chassisList->Size() ? (*chassisList)[0].AsDict() : nullptr;
  ASSERT_NE(chassis, nullptr);
  const DictValue* chassisDef = chassis->Find(SharedStringKey("def"));
  ASSERT_TRUE(chassisDef && chassisDef->IsString());
  const EntityDef* body = EntityDefTable::Get()->Find(NameTable::Intern(chassisDef->AsStringView()));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(car->Def(), body);
  EXPECT_EQ(car->RelationshipGroup(), PlayerTable::At(first).relationshipGroup);
  EXPECT_FALSE(PlayerControl::IsAiControlled(first));
  ASSERT_NE(CarAiRules().setBehavior, nullptr);
  CarAiRules().setBehavior(car, Rules::BOT_PVP);
  EXPECT_EQ(car->m_ai.behavior, static_cast<u32>(BEHAVIOR_PVP));
  EXPECT_TRUE(PlayerControl::IsAiControlled(first)) << "the bot's slot is driven by its controller";
  CarAiRules().setBehavior(mine, Rules::BOT_PVP);
  EXPECT_FALSE(PlayerControl::IsAiControlled(0)) << "a player's slot stays the player's";
  PlayerControl::SetAiControlForPlayer(first, false);
  GameLogic::SetLevelActive(false);
  GameLogic::ResetLevel(false);
  PlayerTable::Clear();
  RemoveGameplayDefHooks();
}


// A full deathmatch on the arena (32 participants) with two players listed for slots 0 and 1: the
// fill at the level's load leaves both slots to them, however many bots it could place, and every
// bot finds a spawn spot of its team.
class ExpectingTwo final : public DSServices {
 public:
  bool IsExpectedSlot(u32 slot) const override { return slot < 2; }
};

TEST_F(DemoArenaNavMesh, AFullBattleLeavesTheExpectedPlayersSlots) {
  InstallGameplayDefHooks();
  ExpectingTwo expecting;
  DSServices::Set(&expecting);
  CVar* forced = CVar::Find(StringView("sv_forceNumBots"));
  ASSERT_NE(forced, nullptr);
  forced->SetInt(32);
  const bool loaded =
      GameLogic::LoadLevel(LevelRequest("levels/maps/arena", "arena_deathmatch", LevelLoadRequest::KIND_HOST));
  u32 bots = 0;
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    if (p.state == PlayerTable::PLAYER_EMPTY || !p.bot) continue;
    ++bots;
    EXPECT_GE(slot, 2u) << "a bot took an expected player's slot";
  }
  // Slot 0 is the host's own player here; slot 1 waits for its player.
  EXPECT_TRUE(loaded);
  EXPECT_EQ(bots, 30u);
  EXPECT_EQ(PlayerTable::At(1).state, static_cast<u32>(PlayerTable::PLAYER_EMPTY));
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  ASSERT_NE(rules, nullptr);
  // Each team's 15 or 16 cars find a place on the team's own spots.
  LogLines log;
  for (u32 slot = 2; slot < PlayerTable::kSlots; ++slot) {
    const Transform at = rules->GetSpawnTransform(slot, false);
    EXPECT_FALSE(at.position.x == 0.0f && at.position.y == 0.0f && at.position.z == 0.0f) << "slot " << slot;
    Rules::RulesExternal().spawnPlayerCar(slot, at);
  }
  EXPECT_FALSE(log.Has("Cannot find free SpawnSpot", LOG_ERROR));
  forced->SetInt(-1);
  DSServices::Set(nullptr);
  GameLogic::ResetLevel(false);
  PlayerTable::Clear();
  RemoveGameplayDefHooks();
}

// A car far below the arena's floor is put back on a spawn spot of the arena, at rest: with the
// speed of its fall it would go on through the floor at once.
TEST_F(DemoArenaNavMesh, ACarUnderTheGroundIsPutBackAtRest) {
  InstallGameplayDefHooks();
  ASSERT_TRUE(GameLogic::LoadLevel(LevelRequest("levels/maps/arena", "arena_deathmatch", LevelLoadRequest::KIND_HOST)));
  GameLogic::SetLevelActive(true);
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  ASSERT_NE(rules, nullptr);
  Transform at = Transform::Identity();
  at.position = Vec3(0.0f, -400.0f, 0.0f);
  Rules::RulesExternal().spawnPlayerCar(0, at);
  for (u32 i = 0; i < 3; ++i) GameLogic::Update(1.0f / 60.0f);
  Car* car = AsCar(PlayerControl::GetPlayerEntity(0));
  ASSERT_NE(car, nullptr);
  car->SetLinearVelocity(Vec3(0.0f, -80.0f, 0.0f));
  ASSERT_LT(car->GetLinearVelocity().y, -70.0f) << "the car's body falls";
  LogLines log;
  rules->SV_UpdateActive();
  EXPECT_TRUE(log.Has("car is under ground. try to respawn", LOG_WARNING));
  const Vec3 p = car->GetTransform().position;
  EXPECT_GT(p.y, 0.0f);
  EXPECT_LT(p.y, 5.0f);
  EXPECT_LT(std::fabs(p.x), 80.0f);
  EXPECT_LT(std::fabs(p.z), 80.0f);
  EXPECT_LT(std::fabs(car->GetLinearVelocity().y), 1.0f) << "the car keeps the speed of its fall";
  GameLogic::SetLevelActive(false);
  GameLogic::ResetLevel(false);
  PlayerTable::Clear();
  RemoveGameplayDefHooks();
}

}  // namespace Game_App_LevelNavMesh_test
