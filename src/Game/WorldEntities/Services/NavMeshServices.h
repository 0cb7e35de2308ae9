// What world entities ask of a navigation mesh of the car AI: its off-mesh connections and its
// nearest points. The navigation level installs the ground mesh's answers with itself and removes them
// with itself (null without it); they answer "not found" while the mesh is not built. It installs its
// tile caches (`NavTileCaches`) the same way. Game thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"

struct Matrix4;

class NavMesh {
 public:
  // The off-mesh connection from `start` to `end` with `radius`; on success its two ends on the mesh.
  virtual bool FindOffMeshConnection(const Vec4& start, const Vec4& end, f32 radius, Vec4& meshStart,
                                     Vec4& meshEnd) = 0;
  // The mesh point nearest to `point` within the box of `halfExtents` around it.
  virtual bool FindNearestPoint(const Vec4& point, const Vec3& halfExtents, Vec4& found) = 0;

 protected:
  ~NavMesh() = default;
};

NavMesh* GroundNavMesh();
void SetGroundNavMesh(NavMesh* mesh);

// The navigation system's tile caches, one per mesh (0 and 1).
class NavTileCaches {
 public:
  static constexpr u32 kMeshCount = 2;
  // The mesh's tile cache exists and is ready.
  virtual bool IsReady(u32 mesh) = 0;
  // Queues once for a rebuild every tile of `mesh` that the box `localBounds` placed by `placement`
  // (scale, rotation and position), widened by the agent margin, touches.
  virtual void MarkTiles(u32 mesh, const Aabb& localBounds, const Matrix4& placement) = 0;

 protected:
  ~NavTileCaches() = default;
};

NavTileCaches* NavigationTileCaches();
void SetNavigationTileCaches(NavTileCaches* caches);
