// `NavMesh3d`: the flying bots' navigation mesh of a world. An origin-centred cube is cut as an octree
// into free-space cubes (sectors); face-touching sectors are joined by directed portals found through
// the tree; a uniform lookup grid (the search cache) lists, per cell, the sectors that touch it, largest
// first; designers' helper paths add point sectors and chain portals where the free space alone does not
// connect. `NavMesh3dSearch` runs the A* search over portals.
//
// Generation is a state machine stepped by the world system's update: start, subdivision (a budget of
// cell steps per update), linking (on this thread when blocking, else on a worker through the build
// job), waiting for that job, finishing (save, notify). While the job runs the main thread keeps off
// the mesh: the lookups answer "none" and `IsReady` is false.
//
// A saved mesh holds sectors, tree, helper points and cache; portals are rebuilt when it loads. A file
// that is damaged or made for other level content is refused with an ERROR and the mesh held before
// stays as it was.
//
// Main thread only, but for the linking job.
#pragma once
#include <float.h>

#include "Core/Containers/RobinHoodMap.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/GameEntity/NavMeshBuild.h"

// What the mesh reads of its level. The default reads the world: the first air `NavMeshBound`, soft
// walls, warning volumes and blocking bodies, doors, flood-source entities.
class NavMeshLevel {
 public:
  // The box sectors must lie in; false without one.
  virtual bool Bound(Aabb& out) = 0;
  // Whether something keeps sectors out of the (slightly grown) test box.
  virtual bool Excluded(const Aabb& testBox) = 0;
  virtual bool Door(const Aabb& box) = 0;
  // The world points of each helper path, in registration order.
  virtual void HelperPaths(Vector<Vector<Vec3>>& out) = 0;
  // The places the reachable part of the mesh is flooded from.
  virtual void FloodSources(Vector<Vec3>& out) = 0;

 protected:
  ~NavMeshLevel() = default;
};

struct NavMesh3dSettings {
  f32 minSectorHalfSize = 6.0f;
  bool expandTestBox = false;    // the cell test box grows by the minimum half size
  bool liftFloodSources = true;  // flood sources rise by the minimum half size before trimming
  u32 stepsPerUpdate = 1000;     // cell steps per update while subdividing
};

// First index into the cache's sector list and count; `first` 0xFFFFFFFF for a cell no sector touches.
struct NavCacheEntry {
  u32 first = 0xFFFFFFFFu;
  u32 count = 0;
};

class NavMesh3d : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  static constexpr f32 kUnlimited = FLT_MAX;
  static constexpr i32 kFileVersion = 3;
  static constexpr u32 kMaxPortalsPerSector = 0xFFFFFF;
  using Notify = void (*)(NavMesh3d& mesh, void* context);

  NavMesh3d();
  explicit NavMesh3d(const NavMesh3dSettings& settings);
  ~NavMesh3d() override;
  NavMesh3d(const NavMesh3d&) = delete;
  NavMesh3d& operator=(const NavMesh3d&) = delete;

  void Initialize(EntityWorld& world) override { m_world = &world; }
  // The clear hook (the level ends) and the stop hook: the generation ends (a running job is
  // cancelled) and the mesh is cleared.
  void Reset() override;
  void Shutdown(EntityWorld& world) override;
  // One step of the generation.
  void Update(const WorldSystemContext& context) override;

  // The world's mesh (null when it has none).
  static NavMesh3d* Of(const EntityWorld* world);
  // Null: the world's own (the world set by Initialize).
  void SetLevel(NavMeshLevel* level) { m_level = level; }
  // The hashes a saved mesh is tied to: the static collision and the scene files of the level.
  void SetLevelHashes(u32 mapHash, u32 sceneHash) {
    m_mapHash = mapHash;
    m_sceneHash = sceneHash;
  }
  void SetOnCreated(Notify notify, void* context) {
    m_onCreated = notify;
    m_onCreatedContext = context;
  }
  void SetOnDestroyed(Notify notify, void* context) {
    m_onDestroyed = notify;
    m_onDestroyedContext = context;
  }
  // Called between batches of a blocking generation (after each batch of subdivision steps and between
  // the linking stages), so that a loading screen stays alive; null for none.
  using KeepAlive = void (*)();
  void SetKeepAlive(KeepAlive tick) { m_keepAlive = tick; }

  // ---- generation ----
  // A requested half size of 0 or less takes the level's bound, else (allowDefaultCube) a cube of 512
  // minimum sectors. `fileName` (may be null) is where the result is saved. The blocking form runs to
  // the end; the other is stepped by Update. False: refused (a path too long), nothing started.
  bool GenerateBlocking(f32 halfSize, bool allowDefaultCube, const char* fileName);
  bool StartGeneration(f32 halfSize, bool allowDefaultCube, const char* fileName);
  // Ends a generation at once (a running job is cancelled and waited for); the mesh is cleared.
  void CancelGeneration();
  NavBuildState State() const { return m_request.state; }
  // No generation runs and sectors and cache are there.
  bool IsReady() const;
  // Empties the mesh (the on-destroyed notification first).
  void Clear();

  // ---- lookups (none while the linking job runs) ----
  Aabb GetSectorBox(u32 sector) const;
  Vec3 GetPortalPoint(const NavPortal& portal) const;
  // The first sector of the point's grid cell whose box holds it, -1 for none.
  i32 FindContainingSector(const Vec3& point) const;
  // The same with a tolerance of box half size × 1e-5.
  bool IsPointInside(const Vec3& point) const;
  // Within the point's cell and the 26 around it: the sector holding the position, else the nearest;
  // sectors whose door byte shares a bit with `excludeFlags` are skipped, and with a limit those
  // farther than `maxDistance` from `reference` (the position itself when null). -1 for none.
  i32 FindNearestSector(const Vec3& position, const Vec3* reference, f32 maxDistance, u8 excludeFlags) const;
  // The position clamped into the bound first; with a limit the unclamped one is the reference.
  i32 WorldToSector(const Vec3& position, f32 maxDistance = kUnlimited, u8 excludeFlags = 0) const;
  // The position itself when inside its nearest sector, else clamped into that sector's box.
  bool FindClosestPoint(const Vec3& position, f32 maxDistance, Vec3& out) const;

  // ---- movement (NavMesh3dMovement.cpp) ----
  // True when the straight segment is blocked: an end outside every sector or in an excluded one, a
  // step with no neighbour, or a wall of a crossed sector nearer than `radius` (at most the minimum
  // half size; 0 tests no walls).
  bool Raycast(const Vec3& from, const Vec3& to, f32 radius, u32 excludeFlags) const;
  // A free point near `origin` + `direction` × (`distance` − the minimum sector's half diagonal),
  // moved into the nearest sector. A direction not of unit length is normalised; a zero one finds
  // nothing.
  bool FindPosInDirection(Vec3& out, const Vec3& origin, const Vec3& direction, f32 distance) const;
  // A free point at a drawn distance in [min, max], toward `direction` (zero: a drawn direction), else
  // in twelve tilted directions around it and the reverse, in the order the shared random state gives.
  bool FindRandomPos(Vec3& out, const Vec3& origin, const Vec3& direction, f32 minDistance, f32 maxDistance) const;
  // How far the straight line from `point` stays in connected free space.
  f32 TraceFreeDistance(const Vec3& point, const Vec3& direction) const;
  // A sector reached within three portal hops of `sector` whose box holds `point`; -1 for none.
  i32 FindNeighbourContaining(u32 sector, i32 excludeA, i32 excludeB, const Vec3& point, f32 maxDistanceSq,
                              u8 excludeFlags, u32 depth) const;

  // ---- the performance test (NavMesh3dPerformance.cpp) ----
  struct TestRay {
    Vec3 start;
    Vec3 direction;  // unit
    f32 length = 0.0f;
  };
  // The test's rays: 10 × 10 per face of the cube of ±box half size × 0.99 (faces +z, +y, −x, −y, +x,
  // −z), each from its face straight into the cube and as long as the cube's edge.
  void MakeTestRays(Vector<TestRay>& out) const;
  // Each ray at least `distance` long cut into min(⌊length / distance⌋, 10) evenly spaced pieces, each
  // to the ray's end; `snap` moves each start into its nearest sector (shrunk by the tolerance).
  void SplitTestRays(const Vector<TestRay>& rays, f32 distance, bool snap, Vector<TestRay>& out) const;
  // Times the ray cast, the point in a direction, the sector lookup (from inside and from anywhere)
  // and the route search over the rays for 10,000, 5,000 and 1,000 m, one INFO line per query and
  // distance that has calls. Nothing while generating or without sectors and cache. Blocks.
  void TestPerformance() const;

  // ---- linking ----
  // The stages after the subdivision: cache, helper sectors, portals, trimming to what the flood
  // sources reach, then cache, helper points and portals again.
  void RunPostProcessing(const Vector<Vec3>& floodSources);
  void BuildSearchCache();
  u32 CreateHelperSectors();
  void RebuildHelperEntries();
  void LinkSectors();
  // Removes the sectors no flood source reaches; the number removed, -1 (ERROR) when no source maps to
  // a sector.
  i32 TrimSectors(const Vector<Vec3>& floodSources);
  // False (ERROR, nothing added) when the sector already holds the most portals it can tell.
  bool AddPortal(u32 from, u32 to, bool chain);

  // ---- the saved mesh ----
  bool Save(const char* fileName);
  bool Load(const char* fileName);
  // The bytes of a saved mesh; false when not ready.
  bool SaveToBytes(Vector<u8>& out) const;
  // `where` names the source in the log lines. False (ERROR) leaves the mesh as it was.
  bool LoadFromBytes(const u8* data, u64 size, const char* where);

  // ---- state ----
  f32 BoxHalfSize() const { return m_cube.rootHalfSize; }
  f32 MinSectorHalfSize() const { return m_cube.minHalfSize; }
  const Aabb& Bounds() const { return m_bounds; }
  u32 CellsPerAxis() const { return m_cellsPerAxis; }
  const Vector<NavSector>& Sectors() const { return m_sectors; }
  const Vector<NavPortal>& Portals() const { return m_portals; }
  const Vector<NavTreeNode>& Tree() const { return m_tree; }
  const Vector<i32>& SectorNodes() const { return m_sectorNodes; }
  const Vector<NavHelperPoint>& HelperPoints() const { return m_helperPoints; }
  const Vector<NavHelperChain>& HelperChains() const { return m_helperChains; }
  const Vector<NavCacheEntry>& CacheEntries() const { return m_cacheEntries; }
  const Vector<u32>& CacheSectors() const { return m_cacheSectors; }
  // The portals leaving `sector`, in stored order.
  const NavPortal* SectorPortals(u32 sector, u32& count) const;

 private:
  struct PostProcessJob;
  NavMeshLevel& Level();
  bool BeginRequest(f32 halfSize, bool allowDefaultCube, const char* fileName, bool blocking);
  bool SetupBox(f32 halfSize, bool allowDefaultCube);
  // Cache sizes from the box; false (ERROR) when the cube needs more than 1,024 cells per axis.
  bool SetupCache(f32 boxHalfSize, const char* what);
  void StepGeneration();
  void FinishSubdivision();
  void ReleaseBuildData();
  void FreeAll();
  // The linking job owns the mesh (for every thread but its own).
  bool Busy() const;
  // The grid cell of a position, -1 outside the grid.
  i64 CellOf(const Vec3& p) const;
  Aabb CellBox(u32 cell) const;
  void LinkLeaf(u32 node, const u8* path, u32 depth);
  void CollectFace(u32 sector, u32 node, u8 bit, bool wantClear);
  void LinkPathNeighbours(u32 sector);
  // False when a wall face of the sector lies nearer than `radius` to the segment, over the
  // minimum-size cells the segment passes against that face and no ordinary portal opens. The portals
  // to `firstA` and `firstB` (sectors, -1 for none) are tried before the others: only the order of the
  // work changes.
  bool WallTest(u32 sector, const Vec3& start, const Vec3& end, f32 radius, i32 firstA = -1, i32 firstB = -1) const;
  // Where an ordinary portal opens its sector's face for the wall test, fixed once the sectors are linked:
  // the face (the one its point lies farthest along from the sector's centre; -1 for a chain link) and
  // the square of that face's minimum-size cells the neighbour covers.
  // Cell numbers fit 16 bits (at most 1,024 cells per axis): eight bytes, so that a sector's walls
  // share few cache lines.
  struct NavPortalWall {
    i16 face = -1;
    i16 j0 = 0, k0 = 0, m = 1;
  };
  NavPortalWall ComputePortalWall(u32 from, u32 to, bool chain) const;
  // Bit f (faces as the wall test numbers them) set when the squares of the sector's ordinary portals
  // on face f cover every cell of it: no wall there for any segment, so the wall test skips the face.
  u8 ComputeOpenFaces(u32 sector) const;
  void SetHelperPoints(Vector<NavHelperPoint>&& points);

  EntityWorld* m_world = nullptr;
  NavMeshLevel* m_level = nullptr;
  NavMeshLevel* m_worldLevel = nullptr;  // the world's, used when m_level is null
  NavMesh3dSettings m_settings;
  NavBuildRequest m_request;
  NavCube m_cube;
  Aabb m_bounds;
  f32 m_maxSectorHalfSize = 0.0f;
  f32 m_cacheHalfSize = 0.0f;
  f32 m_cellHalfSize = 0.0f;
  u32 m_cellsPerAxis = 0;
  Vector<NavSector> m_sectors;
  Vector<NavPortal> m_portals;
  Vector<NavPortalWall> m_portalWalls;  // one per portal, in the same order
  // One per sector once linked (ComputeOpenFaces); empty while the sectors are unlinked or renumbered.
  Vector<u8> m_openFaces;
  NavGeneration m_generation;
  Vector<NavTreeNode> m_tree;
  Vector<i32> m_sectorNodes;
  Vector<NavHelperPoint> m_helperPoints;
  Vector<Vec3> m_helperPositions;  // the points' positions, for the point sectors' boxes
  Vector<NavHelperChain> m_helperChains;
  Vector<NavCacheEntry> m_cacheEntries;
  Vector<u32> m_cacheSectors;
  // Taken on the main thread for the linking: the helper paths and, per point, whether its minimum
  // cube meets a door; the flood sources.
  Vector<Vector<Vec3>> m_helperPaths;
  Vector<Vector<u8>> m_helperDoors;
  Vector<Vec3> m_floodSources;
  NavBuildJob m_job;
  u32 m_mapHash = 0;
  u32 m_sceneHash = 0;
  Notify m_onCreated = nullptr;
  void* m_onCreatedContext = nullptr;
  Notify m_onDestroyed = nullptr;
  void* m_onDestroyedContext = nullptr;
  KeepAlive m_keepAlive = nullptr;
};

// The A* search over the portals of a mesh, stepped by the caller: `Start` maps both ends to sectors
// and seeds the portals out of the start sector, each `Step` settles one portal. Costs are distances
// between portal points (divided by the edge of the sector flown through when size-weighted).
class NavMesh3dSearch {
 public:
  struct Node {
    i32 predecessor = -1;
    f32 cost = 0.0f;
  };
  struct OpenEntry {
    u32 portal = 0;
    f32 priority = 0.0f;
  };

  explicit NavMesh3dSearch(bool sizeWeighted = false) : m_sizeWeighted(sizeWeighted) {}
  void Init(const NavMesh3d* mesh);
  // Room for a search that reaches every portal of the mesh: a portal enters the open list and the
  // reached and settled maps at most once a search, so no search on this mesh takes a block after this.
  void KeepRoomForEveryPortal();
  void Reset();
  void Release();
  bool IsUsable() const { return m_mesh && m_mesh->IsReady(); }
  void Start(const Vec3& startPos, const Vec3& finishPos, u8 excludeFlags);
  void Step();
  // Ends a running search where it is (no route).
  void Stop() { m_searching = false; }
  // Steps until the search ends or `maxSteps` have run; true when it ended.
  bool Run(u32 maxSteps);

  bool Searching() const { return m_searching; }
  bool Found() const { return m_found; }
  // Finish portal first, the first portal out of the start sector last.
  const Vector<u32>& Route() const { return m_route; }
  i32 SourceSector() const { return m_sourceSector; }
  i32 TargetSector() const { return m_targetSector; }
  i32 FinishPortal() const { return m_finishPortal; }
  // Cost of the route found (the cost stored with its finish portal), 0 without one.
  f32 RouteCost() const;
  const NavMesh3d* Mesh() const { return m_mesh; }
  // Every settled portal with its predecessor (-1: seeded from the start), and every reached one.
  const RobinHoodMap<u32, i32>& SettledPortals() const { return m_settled; }
  const RobinHoodMap<u32, Node>& ReachedPortals() const { return m_nodes; }

 private:
  f32 Weight(u32 sector) const;
  void Finish();
  void DumpState() const;

  RobinHoodMap<u32, Node> m_nodes;
  RobinHoodMap<u32, i32> m_settled;
  i32 m_sourceSector = -1;
  i32 m_targetSector = -1;
  Vec3 m_targetPos;
  u8 m_excludeFlags = 0;
  i32 m_finishPortal = -1;
  Vector<OpenEntry> m_open;
  const NavMesh3d* m_mesh = nullptr;
  bool m_searching = false;
  Vector<u32> m_route;
  bool m_found = false;
  bool m_sizeWeighted = false;
};

// The start-up registration of the mesh's class (made for every world from now on); a second call
// changes nothing.
void RegisterNavMesh3d();
