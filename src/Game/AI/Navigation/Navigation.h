// Car navigation as the world systems reach it: the road-block manager with its list of blocked road
// pieces, and the navigation system, the owner of the ground navigation mesh: one layer per agent
// size ("Medium", "Large"), the adapters both share, the level's flood sources and generation data, the
// entities whose obstacles wait to be added, and the level source it reads the level through. The
// world creates it (the program-wide pointer is `Get`), the level road loads the level's stored mesh
// and resets it, and the frame advances its tile caches. Main thread only.
#pragma once
#include <DetourNode.h>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Game/AI/Navigation/NavMeshFile.h"
#include "Game/AI/Navigation/NavBuildContext.h"
#include "Game/AI/Navigation/NavGenerationData.h"
#include "Game/AI/Navigation/NavLevelSource.h"
#include "Game/AI/Navigation/NavMeshLayer.h"
#include "Game/AI/Navigation/NavRoute.h"
#include "Game/AI/Navigation/RoadSystem.h"
#include "Game/AI/Navigation/NavTileCacheAdapters.h"

class CVar;
// "AI.NavMesh.LogTimers": the phases log their times; "AI.NavMesh.UseWater": water volumes mark areas;
// "AI.NavMesh.CollisionHashCheck": loading also compares the stored collision hash.
extern CVar AI_NavMesh_LogTimers;
extern CVar AI_NavMesh_UseWater;
extern CVar AI_NavMesh_CollisionHashCheck;

// The world systems make the road network under the name of its road-block role.
using NavRoadBlockManager = RoadSystem;

class NavigationSystem : public GlobalSystem<NavigationSystem> {
 public:
  // Installs the library's allocation hooks, then makes the context, the adapters and both layers.
  NavigationSystem();
  ~NavigationSystem();

  // The level the mesh is built for; null reads nothing (generation and loading fail).
  void SetLevelSource(NavLevelSource* source) { m_shared.source = source; }
  NavLevelSource* LevelSource() const { return m_shared.source; }

  NavMeshLayer& Layer(i32 kind) { return *m_layers[kind]; }
  const NavMeshLayer& Layer(i32 kind) const { return *m_layers[kind]; }
  NavBuildContext& Context() { return m_context; }
  NavTileCacheMeshProcess& MeshProcess() { return m_process; }
  NavGenerationData* GenerationData() { return m_generation; }
  const Vector<Vec3>& FloodSources() const { return m_floodSources; }
  // Counts the builds and cache updates of each kind.
  u32 Revision(ENavMeshType type) const { return m_layers[type]->Revision(); }

  // Back to empty between levels (the waiting obstacles stay when asked); configurations and
  // revisions stay.
  void Reset(bool keepAwaitingObstacles);
  // Builds both kinds from the level; true when both were built.
  bool Generate();
  void LogGenerationTimers();
  // The level's stored mesh (its "navmesh.rem"). Refused without a message of its own when of another
  // format, version or level (or collision, when that is checked).
  bool Load(StringView path);
  // Writes both kinds beside the target and renames it into place only when both were written.
  bool Save(StringView path);
  // Both kinds as the stored file holds them (false when a kind is not built).
  bool WriteSetFile(Vector<u8>& out);
  bool FindFloodSources();

  // An entity whose obstacles are to be (re)created; queued once.
  void QueueObstacle(u32 entity);
  u32 AwaitingObstacleCount() const { return m_awaiting.Size(); }
  const Vector<u32>& AwaitingObstacles() const { return m_awaiting; }
  // The entities whose obstacles entered the tile caches, counted over the system's life.
  u32 ObstacleEntitiesAdded() const { return m_obstacleEntitiesAdded; }
  // Adds the waiting entities' obstacles to both kinds. An entity whose obstacles do not all fit (full
  // request queue or obstacle pool) keeps waiting for a later frame; false then.
  bool ProcessAwaitingObstacles();
  bool RemoveEntityObstacles(u32 entity, bool hasEntity = true);
  // An entity whose obstacles changed (a gate opened, closed or broke): its obstacles go now and it
  // waits to be added again with its current boxes. The answer is the removal's.
  bool RefreshEntityObstacles(u32 entity);
  bool RemoveAllObstacles();
  bool RebuildObstacles();
  bool AddTestObstacle(const Vec3& position);

  // The frame's share: waiting obstacles, then per kind one queued tile, the partial flood fill and
  // one tile-cache step.
  void UpdateFrame();
  // Everything at once (a test drive starts).
  void UpdateAll();

  // Route and distance queries on one kind (NavRouteQueries.cpp). Each answers false at once when the
  // kind is not built; a route is only appended to, and only on success.
  // `heading`'s direction is preferred within its length of the start; zero for no preference.
  bool BuildRoute(ENavMeshType type, const Vec4& start, const Vec4& end, NavRoute& route, const Vec4& heading,
                  bool appendExactEnd, bool allowLinks);
  // Walks away from `start` (toward `direction`, random when zero) until `targetLength` is walked and
  // the route's end lies `minRadius` away; `trimLength` is cut off the end.
  bool BuildAnyRoute(ENavMeshType type, const Vec4& start, const Vec4& direction, f32 minRadius,
                     f32 minDeadEndLength, f32 targetLength, NavRoute& route, f32 trimLength,
                     NavFilterCheck* check);
  // The length of the straight path between the points; −1 when unreachable.
  bool GetDistance(ENavMeshType type, const Vec4& start, const Vec4& end, f32& distance, i32 straightPathOptions);
  // Keeps a mover's lateral offset across a wide off-mesh link that is next on the route.
  void ShiftRouteAcrossWideLink(const Vec4& position, NavRoute& route);

  // Point queries (NavPointQueries.cpp).
  // True when the way is blocked; `hitFraction` gets the library's hit parameter.
  bool NavRaycast(ENavMeshType type, const Vec4& start, const Vec4& target, f32* hitFraction);
  bool FindRandomPointAround(ENavMeshType type, const Vec4& centre, f32 radius, Vec4& point, bool avoidCostly);
  bool FindNearestPlace(ENavMeshType type, const Vec4& centre, const Vec4& halfExtents, Vec4* point,
                        NavFilterCheck* check);
  bool FindOffMeshLink(ENavMeshType type, const Vec4& start, const Vec4& end, f32 radius, Vec4* startOut,
                       Vec4* endOut);
  // The centres of the tiles under samples one average tile apart on the arc (repeats kept).
  void FindTilesCentersOnArc(ENavMeshType type, const Vec4& centre, const Vec4& direction, f32 radius,
                             f32 angleDegrees, Vector<Vec4>& out);

 private:
  bool PrepareShared(const char* prefix);
  bool GenerateKind(NavMeshLayer& layer);
  bool LoadKind(NavMeshLayer& layer, const NavMeshSetLayer& stored);
  // The obstacle box of a local box under a yaw and translation, grown by the kind's agent radius.
  bool AddObstacleBoxes(u32 entity, const Vector<NavObstacleBox>& boxes);
  dtStatus FindHeadingPath(NavMeshLayer& layer, const NavRouteFilter& rf, const dtQueryFilter& filter,
                           dtPolyRef startRef, dtPolyRef endRef, const f32* s, const f32* e);
  // The timer line of a query and the label's time back to 0.
  void EndQueryTimer(i32 label, const char* name, bool found, f64 figure, bool integer);

  bool m_hooksInstalled;  // first: the hooks are in before any library call
  dtNodeQueue m_openList{NavMeshLayer::kQueryNodes};  // the heading search's open list
  NavBuildContext m_context;
  NavTileCacheAllocator m_allocator;
  NavTileCacheCompressor m_compressor;
  NavTileCacheMeshProcess m_process;
  Vector<u32> m_awaiting;
  u32 m_obstacleEntitiesAdded = 0;
  NavGenerationData* m_generation = nullptr;
  Vector<Vec3> m_floodSources;
  NavMeshShared m_shared;
  NavMeshLayer* m_layers[NAVMESH_TYPE_COUNT] = {nullptr, nullptr};
};
