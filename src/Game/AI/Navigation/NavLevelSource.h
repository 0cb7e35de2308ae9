// What the ground navigation mesh reads of the level it is built for: the terrain, the ground bound,
// the area volumes, the static bodies under a tile, the flood sources, the links, the hashes the stored
// file is checked against and the obstacles of entities. The game installs the level's own source with
// the world; tests give their own. Main thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"
#include "Game/AI/Navigation/NavGenerationData.h"
#include "Game/AI/Navigation/NavTileCacheAdapters.h"

// A local box {min, max} under a yaw about the vertical axis and a translation: what an obstacle covers.
struct NavObstacleBox {
  Vec3 localMin;
  Vec3 localMax;
  f32 yawRadians = 0.0f;
  Vec3 translation;
};

// One obstacle a kind's tile cache holds for an entity.
struct NavEntityObstacle {
  i32 kind = 0;
  u32 ref = 0;
};

class NavMeshLayer;

class NavLevelSource {
 public:
  // The level's terrain, null without one.
  virtual const NavTerrain* Terrain() = 0;
  // A loaded landscape stands in for the terrain.
  virtual bool LandscapeLoaded() = 0;
  // The world box of the first ground navigation bound; false without one.
  virtual bool GroundBound(Aabb& out) = 0;
  // Appends the area volumes of the level's live entities (water only when `useWater`).
  virtual void CollectAreaVolumes(NavGenerationData& data, bool useWater) = 0;
  // Appends the triangles of the static bodies the tile box overlaps that the tile takes.
  virtual void CollectTileBodies(const f32* bmin, const f32* bmax, bool respectModifiers, i32 kind,
                                 NavGenerationData& data) = 0;
  virtual void FindFloodSources(Vector<Vec3>& out) = 0;
  virtual void CollectLinks(Vector<NavTileCacheMeshProcess::GroundLink>& ground, Vector<NavLinkRecord>& air) = 0;
  virtual u32 LevelContentHash() = 0;
  virtual u32 WorldCollisionHash() = 0;
  virtual StringView MapName() = 0;
  virtual void RefreshLoadingScreen() {}

  // The boxes an entity's obstacles cover; false when the entity or its obstacle record is missing.
  virtual bool ObstacleBoxes(u32 entity, Vector<NavObstacleBox>& out) = 0;
  // Every entity with an obstacle record.
  virtual void ObstacleEntities(Vector<u32>& out) = 0;
  // The entity's record of the obstacles added for it.
  virtual void RecordObstacle(u32 entity, const NavEntityObstacle& obstacle) = 0;
  virtual void EntityObstacles(u32 entity, Vector<NavEntityObstacle>& out) = 0;
  // Every navigation modifier whose kinds hold `kind` queues its current box into the layer.
  virtual void QueueModifierTiles(i32 kind, NavMeshLayer& layer) = 0;

 protected:
  ~NavLevelSource() = default;
};
