// Car navigation as the world systems reach it: the road-block manager with its list of blocked road
// pieces, and the navigation system with its dynamic obstacles and the level's stored ground mesh. The
// navigation meshes built from it and their searches come with the navigation module.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Base/StringView.h"
#include "Game/AI/NavMeshFile.h"

class NavRoadBlockManager : public GlobalSystem<NavRoadBlockManager> {
 public:
  Vector<u32>& Blocks() { return m_blocks; }
  void Reset() { m_blocks.Clear(); }

 private:
  Vector<u32> m_blocks;
};

class NavigationSystem : public GlobalSystem<NavigationSystem> {
 public:
  // The tile caches hold at most this many obstacles.
  static constexpr u32 kMaxObstacles = 128;
  // The level's stored ground mesh: the whole file is read and checked against the level's content
  // hash (NavMeshFile.h); every failure but a header of another format, version or level is logged.
  // Held until the next load. False, holding nothing, when the file is missing, empty or refused.
  bool LoadGroundMesh(StringView path, u32 levelHash);
  // Null until a load succeeded.
  const NavMeshSetFile* StoredGroundMesh() const { return m_groundLoaded ? &m_ground : nullptr; }
  // Between levels: the stored mesh goes; the revisions stay.
  void ResetGroundMesh();
  // Counts the successful loads of each kind.
  u32 Revision(ENavMeshType type) const { return m_revision[type]; }

  // An obstacle the navigation meshes route around until it goes (an entity handle).
  void AddDynamicObstacle(u32 entity) { m_obstacles.PushBack(entity); }
  u32 DynamicObstacleCount() const { return m_obstacles.Size(); }
  // Obstacles waiting for the next tile-cache update.
  void QueueObstacle(u32 entity) { m_awaiting.PushBack(entity); }
  u32 AwaitingObstacleCount() const { return m_awaiting.Size(); }
  // The waiting obstacles join the routed ones in the order they came; false when the caches are full
  // (those that do not fit keep waiting).
  bool ProcessAwaitingObstacles();
  void ResetDynamicObstacles() {
    m_obstacles.Clear();
    m_awaiting.Clear();
  }

 private:
  Vector<u32> m_obstacles;
  Vector<u32> m_awaiting;
  NavMeshSetFile m_ground;
  bool m_groundLoaded = false;
  u32 m_revision[NAVMESH_TYPE_COUNT] = {0, 0};
};
