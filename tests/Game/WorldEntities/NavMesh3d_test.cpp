/*
 * Builds small levels out of boxes, generates navigation meshes from them and compares the results
 * with plain, slow calculations of the same answers. The first tests cover generation: its states,
 * cancelling, size limits, sector links and trimming. The next ask the finished mesh for sectors
 * and routes, with ShortestCost and ExpectConnectedRoute judging the searches. The last save a
 * mesh to bytes or a file, load it back, damage it on purpose, and look for the mesh in a game
 * world. Console variables are shared by the whole process, so the console must be up before a
 * mesh is built and a changed variable must be put back.
 */
#include "Game/WorldEntities/NavMesh3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>
#include <functional>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/Entity/DamageFixture.h"
#include "Game/Entity/GameWorldSystems.h"
#include "NavMeshLevels.h"

namespace Game_WorldEntities_NavMesh3d_test {
namespace {

using navtest::Box;
using navtest::BoxLevel;

// Console variables take their defaults when the console starts.
void EnsureConsole() {
  // The console starts once per process, so a variable changed by one test would still be changed
  // in the next; starting it again here is no way to get the defaults back.
  if (CmdSystem::IsInitialized()) return;
  CmdStringList::Clear();
  CmdSystem::Init();
}

// Cube of half size 96 with sectors of half size 6 at the finest: 16 cells per axis.
constexpr f32 kCube = 96.0f;

class NavMesh3dTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureConsole(); }
  // Some tests set this variable to 4 before building. The reset stands here because TearDown also
  // runs after a failed ASSERT has left the test body early.
  void TearDown() override { CVar::Find("NavMesh3d.CacheBoxSizeCoef")->ResetToDefault(); }

  // Generates in one blocking call and returns the mesh. The check is an EXPECT because ASSERT
  // cannot be used in a function that returns a value, so a failure is recorded and the mesh is
  // still handed back. The mesh gets the level's address, and callers declare the level first so
  // that it outlives the mesh.
  std::unique_ptr<NavMesh3d> Build(BoxLevel& level, u32 stepsPerUpdate = 1000) {
    NavMesh3dSettings settings;
    settings.stepsPerUpdate = stepsPerUpdate;
    auto mesh = std::make_unique<NavMesh3d>(settings);
    mesh->SetLevel(&level);
    EXPECT_TRUE(mesh->GenerateBlocking(kCube, false, nullptr));
    return mesh;
  }
};

// True when two boxes share an area of a face, not just an edge or a corner. Boxes spanning 0 to
// 12 and 12 to 24 on x touch if they overlap on y and z; if y also runs 0 to 12 and 12 to 24,
// neither axis passes, because the other one has no overlap. The optional output receives the unit
// vector of the axis across the face, not a position.
bool TouchOnFace(const Aabb& a, const Aabb& b, Vec3* plane = nullptr) {
  const f32 amin[3] = {a.min.x, a.min.y, a.min.z}, amax[3] = {a.max.x, a.max.y, a.max.z};
  const f32 bmin[3] = {b.min.x, b.min.y, b.min.z}, bmax[3] = {b.max.x, b.max.y, b.max.z};
  for (u32 k = 0; k < 3; ++k) {
    // The comparison is exact, so both boxes must arrive at the same float for the shared plane; a
    // rounding difference in the sector boxes would show up as a missing contact.
    if (!(amax[k] == bmin[k] || bmax[k] == amin[k])) continue;
    bool overlap = true;
    for (u32 o = 0; o < 3; ++o)
      if (o != k) overlap &= amin[o] < bmax[o] && bmin[o] < amax[o];
    if (!overlap) continue;
    if (plane) *plane = Vec3(k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f);
    return true;
  }
  return false;
}

// The portals between box sectors are exactly the face contacts, each way once, every sector's run
// contiguous, each crossing on the shared face; the tree and the sectors name each other.
void ExpectSoundLinks(const NavMesh3d& mesh) {
  const Vector<NavSector>& sectors = mesh.Sectors();
  // Holds ordered pairs, so a portal from 3 to 5 and one from 5 to 3 are separate entries, and a
  // failed insert means the same direction was linked twice.
  std::set<std::pair<u32, u32>> linked;
  u32 counted = 0;
  for (u32 s = 0; s < sectors.Size(); ++s) {
    u32 count = 0;
    const NavPortal* run = mesh.SectorPortals(s, count);
    counted += count;
    for (u32 i = 0; i < count; ++i) {
      EXPECT_EQ(run[i].From(), s);
      // Helper chains and point sectors may join places that share no face, so only the owner
      // check above applies to them.
      if (run[i].IsChain() || sectors[run[i].To()].IsPointSector() || sectors[s].IsPointSector()) continue;
      EXPECT_TRUE(linked.insert({s, run[i].To()}).second) << "twice " << s << " " << run[i].To();
      const Aabb a = mesh.GetSectorBox(s), b = mesh.GetSectorBox(run[i].To());
      Vec3 axis;
      ASSERT_TRUE(TouchOnFace(a, b, &axis)) << s << " " << run[i].To();
      const Vec3 p = mesh.GetPortalPoint(run[i]);
      EXPECT_TRUE(a.Contains(p) && b.Contains(p));
    }
  }
  // A portal has one From, checked above, so no two sectors' runs can share it. With the sum equal
  // to the table's size, no portal is left outside the runs either.
  EXPECT_EQ(counted, mesh.Portals().Size());
  // The opposite direction of the first loop: that one showed that a portal means a contact, this
  // one that a contact means a portal. Both orders of a pair are visited, so a missing way back is
  // found too. The work grows with the square of the sector count, which suits small levels only.
  for (u32 a = 0; a < sectors.Size(); ++a) {
    if (sectors[a].IsPointSector()) continue;
    for (u32 b = 0; b < sectors.Size(); ++b) {
      if (a == b || sectors[b].IsPointSector()) continue;
      if (TouchOnFace(mesh.GetSectorBox(a), mesh.GetSectorBox(b))) {
        EXPECT_TRUE(linked.count({a, b})) << "missing " << a << " -> " << b;
      }
    }
  }
  for (u32 s = 0; s < sectors.Size(); ++s) {
    const i32 node = mesh.SectorNodes()[s];
    if (sectors[s].IsPointSector()) {
      EXPECT_EQ(node, -1);
    } else {
      ASSERT_GE(node, 0);
      EXPECT_EQ(mesh.Tree()[u32(node)].sector, i32(s));
    }
  }
  // Going from the nodes back to the sectors catches what the loop above cannot: two nodes
  // claiming one sector, or a node naming a point sector, whose entry is -1.
  for (u32 n = 0; n < mesh.Tree().Size(); ++n) {
    const i32 s = mesh.Tree()[n].sector;
    if (s >= 0) {
      EXPECT_EQ(mesh.SectorNodes()[u32(s)], i32(n));
    }
  }
}

// By Dijkstra with the search's own costs (plain distances): the cheapest flight from the start over
// portals into the target sector and on straight to the finish, the answer an A* with a consistent
// heuristic must match. Infinity when the target is not reached.
f32 ShortestCost(const NavMesh3d& mesh, u32 source, u32 target, const Vec3& start, const Vec3& finish, u8 exclude) {
  // The search runs over portals, not sectors: best holds the cheapest flight to a portal's
  // crossing point. The source must differ from the target, because the walk begins by leaving the
  // source.
  const Vector<NavPortal>& portals = mesh.Portals();
  std::vector<f32> best(portals.Size(), INFINITY);
  using Item = std::pair<f32, u32>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  // A sector is barred when its bits from 24 up in word2 share a set bit with exclude; with
  // exclude 0 nothing is barred.
  auto excluded = [&](u32 s) { return ((mesh.Sectors()[s].word2 >> 24) & exclude) != 0; };
  u32 count = 0;
  const NavPortal* run = mesh.SectorPortals(source, count);
  // SectorPortals gives a pointer to the run, while best and the queue use indices into the whole
  // table, so index first + i belongs to run[i].
  const u32 first = mesh.Sectors()[source].FirstPortal();
  for (u32 i = 0; i < count; ++i) {
    if (excluded(run[i].To())) continue;
    best[first + i] = Distance(mesh.GetPortalPoint(run[i]), start);
    open.push({best[first + i], first + i});
  }
  f32 cheapest = INFINITY;
  while (!open.empty()) {
    const auto [cost, p] = open.top();
    open.pop();
    // The queue cannot lower the cost of an entry, so a better cost is pushed as a second one. If
    // a portal was queued at 50 and later at 40, the 40 is handled first and the 50 is dropped
    // here.
    if (cost > best[p]) continue;
    // The first arrival need not be the cheapest, as the last leg still counts: a portal reached
    // at 40 with 30 left makes 70 and loses to one reached at 50 with 5 left, 55. Flying on out of
    // the target and back in cannot beat the straight leg, so these portals are not expanded.
    if (portals[p].To() == target) {
      cheapest = std::min(cheapest, cost + Distance(mesh.GetPortalPoint(portals[p]), finish));
      continue;
    }
    const u32 through = portals[p].To();
    const NavPortal* next = mesh.SectorPortals(through, count);
    const u32 base = mesh.Sectors()[through].FirstPortal();
    for (u32 i = 0; i < count; ++i) {
      // Turning straight back gains nothing: whatever lies in the previous sector could be reached
      // from its own entry at no greater cost.
      if (next[i].To() == portals[p].From() && next[i].From() == portals[p].To()) continue;
      if (excluded(next[i].To())) continue;
      const f32 c = cost + Distance(mesh.GetPortalPoint(next[i]), mesh.GetPortalPoint(portals[p]));
      if (c < best[base + i]) {
        best[base + i] = c;
        open.push({c, base + i});
      }
    }
  }
  return cheapest;
}

// The route is stored from the finish backwards, so its first element is the portal into the
// target sector. The route must not be empty, as it is when start and finish share a sector.
u32 route0(const NavMesh3dSearch& search) { return search.Route()[0]; }

// The route runs from the finish portal back to a portal out of the source, each leaving where the
// one before it (in flight order) entered.
void ExpectConnectedRoute(const NavMesh3d& mesh, const NavMesh3dSearch& search) {
  const Vector<u32>& route = search.Route();
  ASSERT_FALSE(route.Empty());
  EXPECT_EQ(i32(mesh.Portals()[route.Back()].From()), search.SourceSector());
  EXPECT_EQ(i32(mesh.Portals()[route[0]].To()), search.TargetSector());
  for (u32 i = 0; i + 1 < route.Size(); ++i)
    EXPECT_EQ(mesh.Portals()[route[i]].From(), mesh.Portals()[route[i + 1]].To());
}

TEST_F(NavMesh3dTest, StepsThroughItsStatesInOrderAndMatchesTheBlockingBuild) {
  BoxLevel level;
  level.WallWithHole();
  level.sources.push_back(Vec3(-50, -50, -50));
  NavMesh3dSettings settings;
  // Few steps per update spread the subdivision over several frames. Build uses 1000, so the byte
  // comparison below also shows that the batch size does not change the mesh.
  settings.stepsPerUpdate = 50;
  NavMesh3d mesh(settings);
  mesh.SetLevel(&level);
  u32 created = 0;
  mesh.SetOnCreated([](NavMesh3d&, void* c) { ++*static_cast<u32*>(c); }, &created);
  // The keep-alive callback takes no context pointer and its lambda captures nothing, so the
  // counter must be static. It is set to zero by hand because it outlives one run of the test.
  static u32 s_ticks;
  s_ticks = 0;
  mesh.SetKeepAlive([] { ++s_ticks; });
  ASSERT_TRUE(mesh.StartGeneration(kCube, false, nullptr));
  // The state right after StartGeneration is recorded before the first Update; otherwise Start
  // could already be over when the loop first looks.
  std::vector<NavBuildState> seen{mesh.State()};
  u32 batches = 0;
  // The frame limit turns a generation that never finishes into a failed state comparison instead
  // of an endless loop.
  for (u32 frame = 0; mesh.State() != NavBuildState::Idle && frame < 100000; ++frame) {
    EXPECT_FALSE(mesh.IsReady());
    EXPECT_EQ(created, 0u);
    // Counted before Update, so the number is that of updates that begin in a subdividing state,
    // one batch each.
    batches += mesh.State() == NavBuildState::Start || mesh.State() == NavBuildState::Subdividing;
    mesh.Update(WorldSystemContext{0, 0.016f});
    // Only changes are noted, however many frames a state lasts. A state entered and left within
    // one Update would be missing, so the expected list also requires each one to be visible
    // between frames.
    if (seen.back() != mesh.State()) seen.push_back(mesh.State());
  }
  EXPECT_EQ(s_ticks, 0u) << "a stepped generation runs in the frames: no loading screen to keep alive";
  ASSERT_GT(batches, 2u);
  const std::vector<NavBuildState> order{NavBuildState::Start,     NavBuildState::Subdividing,
                                         NavBuildState::Linking,   NavBuildState::WaitingForJob,
                                         NavBuildState::Finishing, NavBuildState::Idle};
  EXPECT_EQ(seen, order);
  EXPECT_TRUE(mesh.IsReady());
  EXPECT_EQ(created, 1u);
  // The listener points at a local counter, and a mesh destroyed with a listener still installed
  // logs an error.
  mesh.SetOnCreated(nullptr, nullptr);

  auto blocking = Build(level);
  ASSERT_EQ(blocking->Sectors().Size(), mesh.Sectors().Size());
  // Compares raw memory, 12 bytes a sector and 8 a portal, so the order of the sectors and portals
  // must agree as well as their contents.
  EXPECT_EQ(0, std::memcmp(blocking->Sectors().Data(), mesh.Sectors().Data(), mesh.Sectors().Size() * 12));
  ASSERT_EQ(blocking->Portals().Size(), mesh.Portals().Size());
  EXPECT_EQ(0, std::memcmp(blocking->Portals().Data(), mesh.Portals().Data(), mesh.Portals().Size() * 8));

  // A blocking generation keeps the loading screen alive after each batch of subdivision steps and
  // between the linking stages (three, and one more when trimming removed sectors).
  mesh.GenerateBlocking(kCube, false, nullptr);
  // The ticks come from the stepped mesh generating again, not from the one made by Build, because
  // only its 50 steps per update make the counted batches comparable. With 10 batches, 13 or 14
  // ticks pass.
  EXPECT_GE(s_ticks, batches + 3);
  EXPECT_LE(s_ticks, batches + 4);
  mesh.SetKeepAlive(nullptr);
}

TEST_F(NavMesh3dTest, CancelledAndRefusedGenerationsLeaveNoMesh) {
  BoxLevel level;
  NavMesh3dSettings settings;
  // An empty level becomes a single sector, so the solid corner added below is what makes
  // subdivision necessary, and five steps are too few to finish it in the one Update before the
  // cancel.
  settings.stepsPerUpdate = 5;
  NavMesh3d mesh(settings);
  mesh.SetLevel(&level);
  level.solids.push_back(Box(-96, -96, -96, -90, -90, -90));
  ASSERT_TRUE(mesh.StartGeneration(kCube, false, nullptr));
  mesh.Update(WorldSystemContext{0, 0.016f});
  EXPECT_EQ(mesh.State(), NavBuildState::Subdividing);
  mesh.CancelGeneration();
  EXPECT_EQ(mesh.State(), NavBuildState::Idle);
  EXPECT_FALSE(mesh.IsReady());
  EXPECT_TRUE(mesh.Sectors().Empty());

  // The world's stop hook ends a generation the same way, after telling the listener that the mesh
  // goes; a listener left installed at destruction is an error.
  {
    TestLog log;
    auto stopped = std::make_unique<NavMesh3d>(settings);
    stopped->SetLevel(&level);
    ASSERT_TRUE(stopped->GenerateBlocking(kCube, false, nullptr));
    ASSERT_TRUE(stopped->IsReady());
    u32 destroyed = 0;
    // The listener adds the number of sectors it sees, so a sum above zero proves that it ran
    // before the old mesh was cleared. A sum of zero means it was not called or found no sectors.
    stopped->SetOnDestroyed([](NavMesh3d& m, void* c) { *static_cast<u32*>(c) += m.Sectors().Size(); }, &destroyed);
    ASSERT_TRUE(stopped->StartGeneration(kCube, false, nullptr));
    stopped->Update(WorldSystemContext{0, 0.016f});
    EXPECT_GT(destroyed, 0u);  // the generation's start cleared the mesh it replaces
    destroyed = 0;
    EntityWorld unused;
    stopped->Shutdown(unused);
    EXPECT_EQ(stopped->State(), NavBuildState::Idle);
    EXPECT_TRUE(stopped->Sectors().Empty());
    EXPECT_EQ(destroyed, 0u);  // nothing was there to lose but the cells under way
    // The mesh is destroyed while the log is still capturing. Only the onDestroyed listener was
    // left installed, so only its message may appear.
    stopped.reset();
    EXPECT_TRUE(log.Has(LOG_ERROR, "Callback onDestroy should be removed"));
    EXPECT_FALSE(log.Has(LOG_ERROR, "Callback onCreate should be removed"));
  }

  struct Case {
    const char* name;
    f32 size;
    bool hasBound, allowDefault;
    Aabb bound;
    f32 box;  // 0: refused
  };
  // The half size is rounded up to 6 m times a power of two. 100 is more than 96 and becomes 192;
  // 7,000 is more than 6,144 and becomes 12,288, a cube 24,576 m across, which is 2,048 sectors of
  // 12 m and is refused.
  const Case cases[] = {
      {"7,000 m away rounds to a ratio of 2,048", 7000, false, false, {}, 0},
      {"a bound that far", 0, true, false, Box(-10, -10, -10, 7000, 10, 10), 0},
      {"no bound and no default cube", 0, false, false, {}, 0},
      {"no bound: the default cube", 0, false, true, {}, 6 * 512},
      {"the bound's largest coordinate, rounded", 0, true, false, Box(-20, -30, -30, 100, 30, 30), 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    level.solids.clear();
    level.hasBound = c.hasBound;
    level.bound = c.bound;
    TestLog log;
    NavMesh3d m;
    m.SetLevel(&level);
    // The call returns true even when the size is refused; refusal shows in the zero half size and
    // in IsReady.
    ASSERT_TRUE(m.GenerateBlocking(c.size, c.allowDefault, nullptr));
    EXPECT_EQ(m.State(), NavBuildState::Idle);
    EXPECT_EQ(m.BoxHalfSize(), c.box);
    EXPECT_EQ(m.IsReady(), c.box > 0);
    if (c.box == 0 && (c.size > 0 || c.hasBound)) {
      EXPECT_TRUE(log.Has(LOG_ERROR, "too big ratio of minimum sector size 12.000 and navmesh box size 24576.000"));
    }
  }
}

TEST_F(NavMesh3dTest, LinksEveryFaceContactThroughTheTree) {
  struct Case {
    const char* name;
    std::function<void(BoxLevel&)> make;
  };
  const Case cases[] = {{"empty: one sector", [](BoxLevel&) {}},
                        {"a corner box", [](BoxLevel& l) { l.solids.push_back(Box(-96, -96, -96, -92, -92, -92)); }},
                        {"a wall with a hole", [](BoxLevel& l) { l.WallWithHole(); }},
                        {"a hollow box and a floor",
                         [](BoxLevel& l) {
                           l.Shell(12, 60, 23, 49);
                           l.solids.push_back(Box(-96, -96, -96, 96, -80, 96));
                         }},
                        {"boxes off the grid", [](BoxLevel& l) {
                           l.solids.push_back(Box(-30, -7, 3, -17, 11, 29));
                           l.solids.push_back(Box(41, 50, -70, 43, 52, -60));
                         }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxLevel level;
    c.make(level);
    // No case sets a flood source, so nothing is trimmed and sealed spaces, such as the inside of
    // the shell, must be linked soundly too.
    auto mesh = Build(level);
    EXPECT_TRUE(mesh->IsReady());
    ExpectSoundLinks(*mesh);
  }
}

TEST_F(NavMesh3dTest, TrimmingKeepsWhatTheFloodSourcesReach) {
  BoxLevel level;
  level.Shell(12, 60, 23, 49);  // a sealed pocket of 24 m inside
  const Vec3 inPocket(36, 36, 36);
  {
    // Without a source the mesh is kept whole: the missing spawn spots are logged as an error, but
    // generation succeeds and the pocket can still be found.
    TestLog log;
    auto untrimmed = Build(level);
    EXPECT_TRUE(log.Has(LOG_ERROR, "spawnspots not found"));
    const i32 s = untrimmed->WorldToSector(inPocket);
    ASSERT_GE(s, 0);
    EXPECT_TRUE(untrimmed->GetSectorBox(u32(s)).Contains(inPocket));
  }
  struct Case {
    const char* name;
    std::vector<Vec3> sources;
    bool pocketKept;
  };
  const Case cases[] = {
      {"a source outside", {Vec3(-50, -50, -50)}, false},
      {"a source inside", {inPocket}, true},
      // Sources clamp into the bound: one far outside stands at the cube's corner.
      {"the first source that maps is used", {Vec3(-1e6f, -1e6f, -1e6f), inPocket}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    level.sources = c.sources;
    auto mesh = Build(level);
    ExpectSoundLinks(*mesh);
    // The short limit stops a distant sector from answering for the point. The box must hold the
    // point as well, since a neighbour less than a metre away would still pass the limit.
    const i32 s = mesh->WorldToSector(inPocket, 1.0f);
    EXPECT_EQ(s >= 0 && mesh->GetSectorBox(u32(s)).Contains(inPocket), c.pocketKept);
    const i32 outside = mesh->WorldToSector(Vec3(-50, -50, -50), 1.0f);
    // The shell separates the two spaces, so a flood keeps exactly one of them. In the third case
    // the first source is already outside, and the one in the pocket is not used.
    EXPECT_EQ(outside >= 0, !c.pocketKept);
  }
}

TEST_F(NavMesh3dTest, WorldToSectorAtEdgesAndOutside) {
  CVar::Find("NavMesh3d.CacheBoxSizeCoef")->SetInt(4);  // cells of 48 m: four per axis
  BoxLevel level;
  // The floor's top at 12: the cells touching it are kept free too, so sectors start at 24.
  level.solids.push_back(Box(-96, -96, -96, 96, 12, 96));
  level.doors.push_back(Box(40, 40, 40, 41, 41, 41));
  level.sources.push_back(Vec3(0, 50, 0));
  auto mesh = Build(level);
  ASSERT_EQ(mesh->CellsPerAxis(), 4u);
  ExpectSoundLinks(*mesh);
  // Fails for -1 as well as for a sector whose box does not hold the point, so a wrong sector is
  // not taken for an answer.
  auto holds = [&](i32 s, const Vec3& p) { return s >= 0 && mesh->GetSectorBox(u32(s)).Contains(p); };

  // On a face shared by large and small sectors the largest answers.
  const Vec3 onFace(0, 48, 0);
  const i32 shared = mesh->WorldToSector(onFace);
  ASSERT_TRUE(holds(shared, onFace));
  u32 holders = 0;
  for (u32 s = 0; s < mesh->Sectors().Size(); ++s)
    if (mesh->GetSectorBox(s).Contains(onFace)) {
      ++holders;
      EXPECT_GE(mesh->Sectors()[u32(shared)].Level(), mesh->Sectors()[s].Level());
    }
  // Without at least two sectors on the face, the comparison of levels above would prove nothing.
  EXPECT_GT(holders, 1u);
  EXPECT_EQ(mesh->FindContainingSector(onFace), shared);

  // On the cube's outer face, and beyond it (clamped onto it).
  const Vec3 top(10, 96, 10);
  EXPECT_TRUE(holds(mesh->WorldToSector(top), top));
  // FindContainingSector does not clamp: one metre above the cube it finds nothing, where
  // WorldToSector goes to the face.
  EXPECT_EQ(mesh->FindContainingSector(Vec3(10, 97, 10)), -1);
  EXPECT_TRUE(holds(mesh->WorldToSector(Vec3(10, 500, 10)), top));
  // A limit counts from the unclamped point.
  EXPECT_EQ(mesh->WorldToSector(Vec3(10, 500, 10), 100.0f), -1);
  // Clamping moves the point from y = 500 to 96, a distance of 404 m, so a limit of 405 passes and
  // one of 100 does not.
  EXPECT_TRUE(holds(mesh->WorldToSector(Vec3(10, 500, 10), 405.0f), top));

  // Inside the floor, one grid cell below the sectors: the nearest sector above, unless the limit is
  // shorter.
  const Vec3 inFloor(30, -40, 30);
  // Grid cells are 48 m, so y = -40 lies in the cell from -48 to 0, next to the one that holds the
  // sectors from 24 up. They are 64 m away, beyond the limit of 20. The point at y = -95 is one
  // cell lower, two from the nearest sector, so it finds none.
  const i32 above = mesh->WorldToSector(inFloor);
  ASSERT_GE(above, 0);
  EXPECT_FLOAT_EQ(mesh->GetSectorBox(u32(above)).min.y, 24.0f);
  EXPECT_EQ(mesh->WorldToSector(inFloor, 20.0f), -1);
  EXPECT_EQ(mesh->FindContainingSector(inFloor), -1);
  // Deep in the floor, more than one grid cell from every sector: none even without a limit.
  EXPECT_EQ(mesh->WorldToSector(Vec3(30, -95, 30)), -1);

  // A point a hair below a sector: inside with the tolerance, not contained.
  const Vec3 hair(30, 24.0f - kCube * 0.000005f, 30);
  // The point lies 0.00048 m under the face at 24. IsPointInside allows for rounding of that
  // order, while FindContainingSector takes the box as it is.
  EXPECT_TRUE(mesh->IsPointInside(hair));
  EXPECT_EQ(mesh->FindContainingSector(hair), -1);

  // The door sector answers only when doors are not excluded.
  const Vec3 atDoor(40.5f, 40.5f, 40.5f);
  const i32 door = mesh->WorldToSector(atDoor);
  ASSERT_TRUE(holds(door, atDoor));
  EXPECT_TRUE(mesh->Sectors()[u32(door)].HasDoor());
  // A door box only 1 m wide still pushes the subdivision down to the finest level, so the
  // exclusion takes away one small sector and not a large open one.
  EXPECT_EQ(mesh->Sectors()[u32(door)].Level(), 0u);
  const i32 notDoor = mesh->WorldToSector(atDoor, NavMesh3d::kUnlimited, 1);
  ASSERT_GE(notDoor, 0);
  EXPECT_FALSE(mesh->Sectors()[u32(notDoor)].HasDoor());

  Vec3 closest;
  // The answer is the point moved onto the nearest sector's box: x is already within its range and
  // stays 30, while y rises from -40 to 24.
  ASSERT_TRUE(mesh->FindClosestPoint(inFloor, NavMesh3d::kUnlimited, closest));
  EXPECT_FLOAT_EQ(closest.y, 24.0f);
  EXPECT_FLOAT_EQ(closest.x, 30.0f);
  EXPECT_FALSE(mesh->FindClosestPoint(Vec3(30, -95, 30), NavMesh3d::kUnlimited, closest));
}

TEST_F(NavMesh3dTest, SearchFindsTheShortestRouteAcrossPortals) {
  BoxLevel level;
  level.WallWithHole();
  level.sources.push_back(Vec3(-50, -50, -50));
  auto mesh = Build(level);
  NavMesh3dSearch search;
  search.Init(mesh.get());
  ASSERT_TRUE(search.IsUsable());
  struct Case {
    const char* name;
    Vec3 start, finish;
  };
  const Case cases[] = {
      {"through the hole", Vec3(-50, -50, -50), Vec3(50, -50, -50)},
      {"from beside the hole", Vec3(-20, 90, 90), Vec3(80, -80, 80)},
      {"on one side", Vec3(-90, -90, -90), Vec3(-20, 80, -80)},
      {"from outside the cube", Vec3(-300, 0, 0), Vec3(300, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    search.Start(c.start, c.finish, 0);
    // Run returns true when the search is over, found or not, so Found has to be asked separately.
    EXPECT_TRUE(search.Run(100000));
    ASSERT_TRUE(search.Found());
    ExpectConnectedRoute(*mesh, search);
    // Both costs start at the point as given, even when it lies outside the cube and is mapped to
    // a sector at its side; a search measuring from the clamped point would disagree in the last
    // case.
    const f32 best = ShortestCost(*mesh, u32(search.SourceSector()), u32(search.TargetSector()), c.start, c.finish, 0);
    // RouteCost ends at the crossing of the finish portal, so the last straight leg is added
    // before comparing it with ShortestCost.
    const f32 found = search.RouteCost() + Distance(mesh->GetPortalPoint(mesh->Portals()[route0(search)]), c.finish);
    // The tolerance is a thousandth of the cost because float distances are summed along routes of
    // different lengths.
    EXPECT_NEAR(found, best, 1e-3f * best);
  }

  // Start and finish in one sector: found at once with no portal to fly.
  search.Start(Vec3(-50, -50, -50), Vec3(-49, -49, -49), 0);
  // Start settles this case itself, so Run is not called.
  EXPECT_FALSE(search.Searching());
  EXPECT_TRUE(search.Found());
  EXPECT_TRUE(search.Route().Empty());
  EXPECT_EQ(search.FinishPortal(), -1);
}

TEST_F(NavMesh3dTest, SearchFailsWhereNoRouteOrNoSectorIs) {
  BoxLevel level;
  level.WallWithHole();
  level.Shell(12, 60, 23, 49);
  level.doors.push_back(Box(-1, 47, 47, 1, 100, 100));  // the hole is a door
  // A solid corner: sectors start two grid cells from its far end.
  level.solids.push_back(Box(-96, -96, -96, 2, 2, 2));
  // With 48 m grid cells the corner point at -95 lies two cells from the nearest sector on any
  // axis, which makes mapping it fail. The value must be set before Build, as the grid is made
  // with the mesh.
  CVar::Find("NavMesh3d.CacheBoxSizeCoef")->SetInt(4);
  TestLog quiet;  // no flood source: the pocket stays, unreachable
  auto mesh = Build(level);
  NavMesh3dSearch search;
  search.Init(mesh.get());
  struct Case {
    const char* name;
    Vec3 start, finish;
    u8 exclude;
    const char* warning;  // null: the open list runs dry
  };
  const Case cases[] = {
      {"into the sealed pocket", Vec3(-50, 30, 0), Vec3(36, 36, 36), 0, nullptr},
      {"through the door, doors excluded", Vec3(-50, 30, 0), Vec3(50, 30, 0), 1, nullptr},
      {"from inside a solid corner", Vec3(-95, -95, -95), Vec3(50, 30, 0), 0,
       "failed to map start pos -95.000 -95.000 -95.000"},
      {"to inside a solid corner", Vec3(50, 30, 0), Vec3(-95, -95, -95), 0,
       "failed to map finish pos -95.000 -95.000 -95.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog log;
    search.Start(c.start, c.finish, c.exclude);
    EXPECT_TRUE(search.Run(100000));
    EXPECT_FALSE(search.Found());
    EXPECT_TRUE(search.Route().Empty());
    if (c.warning) {
      EXPECT_TRUE(log.Has(LOG_WARNING, c.warning));
    } else {
      // Both ends were mapped, so the failure comes from a search that ran out of portals and not
      // from a point without a sector.
      EXPECT_GE(search.SourceSector(), 0);
      EXPECT_GE(search.TargetSector(), 0);
    }
  }
  // With the doors allowed the same trip goes through them.
  search.Start(Vec3(-50, 30, 0), Vec3(50, 30, 0), 0);
  search.Run(100000);
  ASSERT_TRUE(search.Found());
  bool viaDoor = false;
  for (u32 p : search.Route()) viaDoor |= mesh->Sectors()[mesh->Portals()[p].To()].HasDoor();
  EXPECT_TRUE(viaDoor);
  // Quiet when asked.
  CVar* verbosity = CVar::Find("Nav3d.LogVerbosity");
  // TearDown does not restore this variable, so the reset below must be reached: only EXPECT
  // checks may stand between the two.
  verbosity->SetInt(0);
  {
    TestLog log;
    search.Start(Vec3(-95, -95, -95), Vec3(50, 30, 0), 0);
    EXPECT_FALSE(log.Has(LOG_WARNING, "failed to map"));
  }
  verbosity->ResetToDefault();
}

TEST_F(NavMesh3dTest, HelperPathsLinkThroughAWall) {
  BoxLevel level;
  level.Shell(12, 60, 23, 49);
  // From outside the shell, through its wall (no sector there: a point sector), into the pocket; two
  // points in one sector are recorded once, and a second wall point in the same cube shares it.
  level.paths.push_back({Vec3(36, 36, 80), Vec3(36, 36, 90), Vec3(36, 36, 54), Vec3(37, 37, 55), Vec3(36, 36, 40)});
  level.sources.push_back(Vec3(-50, -50, -50));
  auto mesh = Build(level);
  ExpectSoundLinks(*mesh);
  // Of the five points, the two outside fall in one sector and the two in the wall share the 12 m
  // cube from 48 to 60, so three stops remain: outside, wall and pocket. Only the wall stop has no
  // box sector and becomes a point sector.
  u32 pointSectors = 0;
  for (const NavSector& s : mesh->Sectors()) pointSectors += s.IsPointSector() ? 1 : 0;
  EXPECT_EQ(pointSectors, 1u);
  ASSERT_EQ(mesh->HelperChains().Size(), 1u);
  EXPECT_EQ(mesh->HelperChains()[0].count, 3u);  // outside, the wall, the pocket
  // The pocket is reached through the chain, so trimming kept it.
  const Vec3 inPocket(30, 30, 30);
  NavMesh3dSearch search;
  search.Init(mesh.get());
  search.Start(Vec3(-50, -50, -50), inPocket, 0);
  search.Run(100000);
  ASSERT_TRUE(search.Found());
  ExpectConnectedRoute(*mesh, search);
  u32 chainPortals = 0;
  for (u32 p : search.Route()) {
    const NavPortal& portal = mesh->Portals()[p];
    if (!portal.IsChain()) continue;
    ++chainPortals;
    // A chain's crossing lies on the box it enters.
    const Aabb to = mesh->GetSectorBox(portal.To());
    // Exact comparison with the box sides is meant: the crossing has to lie on the face itself.
    // One of the boxes entered is the point sector's, so GetSectorBox must work for that kind too.
    const Vec3 at = mesh->GetPortalPoint(portal);
    EXPECT_TRUE(to.Contains(at));
    const bool onFace = at.x == to.min.x || at.x == to.max.x || at.y == to.min.y || at.y == to.max.y ||
                        at.z == to.min.z || at.z == to.max.z;
    EXPECT_TRUE(onFace);
  }
  // One chain portal leads from outside into the wall's point sector and the other from there into
  // the pocket.
  EXPECT_EQ(chainPortals, 2u);
}

// ---- the saved mesh ----

struct SavedLevel {
  // Brings together a wall, a sealed shell, a door and a helper path through the shell, so that a
  // saved file holds box sectors, door sectors, point sectors and helper points.
  BoxLevel level;
  SavedLevel() {
    level.hasBound = true;
    level.bound = Box(-90, -50, -90, 90, 60, 90);  // rounds to a cube of 96
    level.WallWithHole();
    level.Shell(12, 60, 23, 49);
    level.doors.push_back(Box(-30, -20, -30, -29, -19, -29));
    level.paths.push_back({Vec3(36, 36, 80), Vec3(36, 36, 54), Vec3(36, 36, 40)});
    level.sources.push_back(Vec3(-50, -40, -50));
  }
};

// A mesh generated for `level` from its bound, tied to the scene hash `sceneHash`.
void BuildFromBound(NavMesh3d& mesh, BoxLevel& level, u32 mapHash, u32 sceneHash) {
  mesh.SetLevel(&level);
  mesh.SetLevelHashes(mapHash, sceneHash);
  // Size 0 takes the cube from the level's bound. A failed ASSERT leaves only this function, so
  // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop their own test as well.
  ASSERT_TRUE(mesh.GenerateBlocking(0, false, nullptr));
  // GenerateBlocking also returns true for a refused size, so this is the check that a mesh was
  // really made.
  ASSERT_TRUE(mesh.IsReady());
}

void ExpectSameMesh(const NavMesh3d& a, const NavMesh3d& b) {
  EXPECT_EQ(a.BoxHalfSize(), b.BoxHalfSize());
  EXPECT_EQ(a.CellsPerAxis(), b.CellsPerAxis());
  // Sizes are compared first, so memcmp does not read past the shorter table.
  auto same = [](const auto& x, const auto& y, size_t bytes) {
    return x.Size() == y.Size() && std::memcmp(x.Data(), y.Data(), x.Size() * bytes) == 0;
  };
  EXPECT_TRUE(same(a.Sectors(), b.Sectors(), 12));
  EXPECT_TRUE(same(a.Portals(), b.Portals(), 8));
  EXPECT_TRUE(same(a.Tree(), b.Tree(), sizeof(NavTreeNode)));
  EXPECT_TRUE(same(a.SectorNodes(), b.SectorNodes(), 4));
  EXPECT_TRUE(same(a.CacheEntries(), b.CacheEntries(), 8));
  EXPECT_TRUE(same(a.CacheSectors(), b.CacheSectors(), 4));
  ASSERT_EQ(a.HelperPoints().Size(), b.HelperPoints().Size());
  for (u32 i = 0; i < a.HelperPoints().Size(); ++i) {
    EXPECT_EQ(a.HelperPoints()[i].sector, b.HelperPoints()[i].sector);
    // A distance of exactly zero is required, because saving and loading must not round the
    // positions.
    EXPECT_EQ(Distance(a.HelperPoints()[i].position, b.HelperPoints()[i].position), 0.0f);
  }
}

TEST_F(NavMesh3dTest, ASavedMeshLoadsBackEqual) {
  SavedLevel saved;
  NavMesh3d built;
  ASSERT_NO_FATAL_FAILURE(BuildFromBound(built, saved.level, 0x1111, 0xABCD));
  EXPECT_EQ(built.BoxHalfSize(), kCube);
  Vector<u8> bytes;
  ASSERT_TRUE(built.SaveToBytes(bytes));

  NavMesh3d loaded;
  loaded.SetLevel(&saved.level);
  // Only the scene hash ties the file to the level; the collision hash may differ.
  loaded.SetLevelHashes(0x2222, 0xABCD);
  u32 created = 0;
  loaded.SetOnCreated([](NavMesh3d&, void* c) { ++*static_cast<u32*>(c); }, &created);
  ASSERT_TRUE(loaded.LoadFromBytes(bytes.Data(), bytes.Size(), "memory"));
  loaded.SetOnCreated(nullptr, nullptr);
  EXPECT_EQ(created, 1u);
  EXPECT_TRUE(loaded.IsReady());
  ExpectSameMesh(built, loaded);
  ExpectSoundLinks(loaded);

  // The loaded mesh saves the same bytes (but for the collision hash it was given).
  loaded.SetLevelHashes(0x1111, 0xABCD);
  Vector<u8> again;
  ASSERT_TRUE(loaded.SaveToBytes(again));
  ASSERT_EQ(again.Size(), bytes.Size());
  EXPECT_EQ(0, std::memcmp(again.Data(), bytes.Data(), bytes.Size()));

  // A mesh not built cannot be saved.
  NavMesh3d empty;
  Vector<u8> none;
  EXPECT_FALSE(empty.SaveToBytes(none));
}

TEST_F(NavMesh3dTest, TheFuzzLevelsMeshLoadsForTheLevelWithoutItsContent) {
  // A saved mesh needs of its level only the bound and the helper paths.
  BoxLevel built, bare;
  navtest::FuzzLevel(built, true);
  navtest::FuzzLevel(bare, false);
  NavMesh3d source;
  // The loading mesh is never given hashes, so the source is built with a scene hash of 0 to match
  // it.
  ASSERT_NO_FATAL_FAILURE(BuildFromBound(source, built, 0, 0));
  EXPECT_EQ(source.BoxHalfSize(), 48.0f);
  Vector<u8> bytes;
  ASSERT_TRUE(source.SaveToBytes(bytes));
  NavMesh3d loaded;
  loaded.SetLevel(&bare);
  ASSERT_TRUE(loaded.LoadFromBytes(bytes.Data(), bytes.Size(), "memory"));
  ExpectSameMesh(source, loaded);
}

TEST_F(NavMesh3dTest, DamagedSavesAreRefusedAndTheMeshHeldStays) {
  SavedLevel saved;
  NavMesh3d source;
  ASSERT_NO_FATAL_FAILURE(BuildFromBound(source, saved.level, 1, 7));
  Vector<u8> good;
  ASSERT_TRUE(source.SaveToBytes(good));
  const u32 S = source.Sectors().Size(), E = source.HelperPoints().Size(), T = source.Tree().Size(),
            C = source.CacheEntries().Size();
  ASSERT_GT(E, 0u) << S << " sectors, " << source.HelperChains().Size() << " chains";
  // Follows the file's layout: 11 bytes of header text, version at 11, map hash at 15, scene hash
  // at 19, half size at 23, sector count at 27. Node indices follow the sectors without a count of
  // their own; the later tables have a 4-byte count in front, hence each + 4. With 100 sectors,
  // nodes start at 1231 and helper points at 1635.
  const u32 sectorsAt = 31, nodesAt = sectorsAt + S * 12, helpersAt = nodesAt + S * 4 + 4,
            treeAt = helpersAt + E * 32 + 4, entriesAt = treeAt + T * 44 + 4, cacheAt = entriesAt + C * 8 + 4;
  // Checks the offsets against the real size, so a change of the format fails here and not by
  // damaging the wrong bytes in the cases below.
  ASSERT_EQ(good.Size(), cacheAt + source.CacheSectors().Size() * 4);
  // The search for a point sector has no end test and relies on the saved level's helper path
  // having a point inside the shell's wall.
  u32 pointSector = 0;
  while (!source.Sectors()[pointSector].IsPointSector()) ++pointSector;

  // The mesh held: the same level with one more solid, so that a load that went through would show.
  BoxLevel heldLevel = saved.level;
  heldLevel.solids.push_back(Box(-96, -96, -96, -80, -80, -80));
  // The reference is built the same way and never loaded into, so it shows what the other mesh
  // must still be after a refusal.
  NavMesh3d mesh, reference;
  ASSERT_NO_FATAL_FAILURE(BuildFromBound(mesh, heldLevel, 1, 7));
  ASSERT_NO_FATAL_FAILURE(BuildFromBound(reference, heldLevel, 1, 7));
  mesh.SetLevel(&saved.level);  // the level now asks for what the file holds

  // Copies bytes because offsets such as 27 are not aligned for a 4-byte value.
  auto put = [](std::vector<u8>& b, u32 at, u32 v) { std::memcpy(&b[at], &v, 4); };
  auto putF = [](std::vector<u8>& b, u32 at, f32 v) { std::memcpy(&b[at], &v, 4); };
  const std::vector<u8> base(good.Data(), good.Data() + good.Size());
  struct Case {
    const char* name;
    std::function<void(std::vector<u8>&)> damage;
    const char* message;
  };
  // Cases follow the order of the file, from header to cache, and work by offset. A tree node
  // takes 44 bytes with its parent at byte 4, so treeAt + 44 + 12 is a child entry of node 1, and
  // writing 1 there makes that node its own child.
  std::vector<Case> cases = {
      {"empty", [](auto& b) { b.clear(); }, "failed to read header"},
      {"cut in the header", [](auto& b) { b.resize(10); }, "failed to read header"},
      {"bad header", [](auto& b) { b[3] = 'x'; }, "bad header information"},
      {"cut before the version", [](auto& b) { b.resize(13); }, "failed to read version"},
      {"version 2", [&](auto& b) { put(b, 11, 2); }, "bad version. got 2, required 3"},
      {"version 4", [&](auto& b) { put(b, 11, 4); }, "bad version. got 4, required 3"},
      {"cut in the map hash", [](auto& b) { b.resize(17); }, "failed to read mapHash"},
      {"cut in the scene hash", [](auto& b) { b.resize(21); }, "failed to read sceneXmlHash"},
      {"another scene", [&](auto& b) { put(b, 19, 8); },
       "different scene.xml timestamps. got 00000008, required 00000007"},
      {"cut in the box size", [](auto& b) { b.resize(25); }, "failed to read navigationBoxHalfSize"},
      {"another box", [&](auto& b) { putF(b, 23, 192.0f); },
       "different navigation box half size. got 192.000, required 96.000"},
      {"cut before the sectors", [](auto& b) { b.resize(29); }, "failed to read numSectors"},
      {"more sectors than bytes", [&](auto& b) { put(b, 27, 0x7FFFFFFF); }, "failed to read numSectors"},
      {"negative sector count", [&](auto& b) { put(b, 27, 0xFFFFFFFF); }, "failed to read numSectors"},
      {"no sectors", [&](auto& b) { put(b, 27, 0); }, "failed to read numSectors"},
      {"cut in the sectors", [&](auto& b) { b.resize(sectorsAt + S * 6); }, "failed to read numSectors"},
      {"cut in the helper points", [&](auto& b) { b.resize(helpersAt + 20); }, "failed to read numHelperSectors"},
      {"cut in the tree", [&](auto& b) { b.resize(treeAt + 50); }, "failed to read numNodes"},
      {"cut before the cache sectors", [&](auto& b) { b.resize(cacheAt - 2); }, "failed to read numCacheSectors"},
      {"cut in the cache sectors", [&](auto& b) { b.resize(b.size() - 1); }, "failed to read numCacheSectors"},
      {"a grid of another size", [&](auto& b) { put(b, entriesAt - 4, C - 1); }, "cacheEntries do not match"},
      {"a box sector beyond its level's cells", [&](auto& b) { put(b, sectorsAt, 0x3FF); }, "damaged"},
      {"a point sector that names no helper point", [&](auto& b) { put(b, sectorsAt + pointSector * 12, E + 3); },
       "damaged sectors"},
      {"a box sector that claims to be a point sector", [&](auto& b) { b[sectorsAt + 7] |= 0x80; }, "damaged"},
      {"a sector's node out of the tree", [&](auto& b) { put(b, nodesAt, T + 9); }, "damaged"},
      {"a helper point of no sector", [&](auto& b) { put(b, helpersAt, S); }, "damaged helperSectors"},
      {"a helper point not finite", [&](auto& b) { putF(b, helpersAt + 16, NAN); }, "damaged helperSectors"},
      {"a node its own child", [&](auto& b) { put(b, treeAt + 44 + 12, 1); }, "damaged ocTree"},
      {"the root with a parent", [&](auto& b) { put(b, treeAt + 4, 1); }, "damaged ocTree"},
      {"a node's parent after it", [&](auto& b) { put(b, treeAt + 44 + 4, T - 1); }, "damaged ocTree"},
      {"a cache run beyond the cache",
       [&](auto& b) {
         put(b, entriesAt, 0);
         put(b, entriesAt + 4, 0x7FFFFFFF);
       },
       "damaged cacheEntries"},
      {"a cache sector beyond the sectors", [&](auto& b) { put(b, cacheAt, S); }, "damaged cacheSectors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps the damage from adding up, while the mesh itself goes through
    // all of them, so a trace left by one refused load would show in the next comparisons too.
    std::vector<u8> bytes = base;
    c.damage(bytes);
    TestLog log;
    EXPECT_FALSE(mesh.LoadFromBytes(bytes.data(), bytes.size(), "damaged.p3d"));
    EXPECT_TRUE(log.Has(LOG_ERROR, c.message));
    EXPECT_TRUE(log.Has(LOG_ERROR, "damaged.p3d"));
    EXPECT_TRUE(mesh.IsReady());
    ExpectSameMesh(mesh, reference);
  }
  // A level without a bound takes only a file of no box, and such a file holds no grid.
  BoxLevel unbounded = saved.level;
  unbounded.hasBound = false;
  mesh.SetLevel(&unbounded);
  {
    TestLog log;
    EXPECT_FALSE(mesh.LoadFromBytes(base.data(), base.size(), "damaged.p3d"));
    EXPECT_TRUE(log.Has(LOG_ERROR, "different navigation box half size. got 96.000, required 0.000"));
    ExpectSameMesh(mesh, reference);
  }
  mesh.SetLevel(&saved.level);
  // The undamaged file goes in.
  EXPECT_TRUE(mesh.LoadFromBytes(base.data(), base.size(), "good.p3d"));
  ExpectSameMesh(mesh, source);
}

TEST_F(NavMesh3dTest, SavesAndLoadsThroughFiles) {
  SavedLevel saved;
  // The process id in the name keeps test processes that run at the same time from writing to one
  // file.
  const std::string path = ::testing::TempDir() + "navmesh_3d_test_" + std::to_string(getpid()) + ".p3d";
  NavMesh3d built;
  built.SetLevel(&saved.level);
  // Given a path, generation also writes the mesh to it, which is what the load below reads.
  ASSERT_TRUE(built.GenerateBlocking(0, false, path.c_str()));
  NavMesh3d loaded;
  loaded.SetLevel(&saved.level);
  ASSERT_TRUE(loaded.Load(path.c_str()));
  ExpectSameMesh(built, loaded);
  std::remove(path.c_str());
  TestLog log;
  // With the file gone the load fails, and the mesh loaded before must remain usable.
  EXPECT_FALSE(loaded.Load(path.c_str()));
  EXPECT_TRUE(log.Has(LOG_ERROR, "can't load input file"));
  EXPECT_TRUE(loaded.IsReady());
}

class NavMesh3dWorld : public DamageFixture {};

TEST_F(NavMesh3dWorld, EveryGameWorldHasOneMeshUpdatedInTheFirstStage) {
  // Registration comes before the world's Init, which creates the mesh along with its other
  // systems.
  RegisterGameWorldSystemClasses();
  RegisterNavMesh3d();
  RegisterNavMesh3d();  // again: still one
  GameWorldSetup setup;
  EntityWorld game;
  game.Init(nullptr, &setup);
  u32 found = 0;
  for (const EntityWorldSystem* s : game.StageList(EntityWorld::STAGE0_PHASE0))
    if (s->IsA(NavMesh3d::s_class)) ++found;
  EXPECT_EQ(found, 1u);
  NavMesh3d* mesh = NavMesh3d::Of(&game);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->State(), NavBuildState::Idle);
  EXPECT_FALSE(mesh->IsReady());
  // A mesh that was never generated answers a lookup with -1, so callers need not ask IsReady
  // first.
  EXPECT_EQ(mesh->WorldToSector(Vec3(0, 0, 0)), -1);
  game.Shutdown();
}

}  // namespace
}  // namespace Game_WorldEntities_NavMesh3d_test
