// The level side of the road network: road blocks from the level's `RoadBlockComponent`s (the radius
// from the entity's "road_block_radius", else half its scaled box diagonal), the cursor pick every
// navigation developer command uses (the ray from the main camera through the mouse cursor, 3000 m,
// physics world only), and the five "AI.RoadSystem." commands. Every operation does nothing without a
// road network or world. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class EngineEntity;
class EntityWorld;
class PhysicsWorld;
class RoadSystem;
struct Camera;

struct CursorPick {
  bool hit = false;
  Vec3 point;
  Vec3 normal;
  // Commands accept a pick that hit something facing up.
  bool Valid() const { return hit && normal.y > 0.0f; }
};

// The unit direction through the cursor at (x, y) pixels of a view w × h (normalised device
// coordinates 2x / w − 1, 1 − 2y / h) seen by `camera`; false for an empty view.
bool CursorRayDirection(const Camera& camera, f32 x, f32 y, f32 w, f32 h, Vec3& direction);
// The pick with the current camera, cursor and swap-chain size against `physics` (the level's when null).
CursorPick PickCursorPoint(PhysicsWorld* physics = nullptr);
// Where the developer commands take their clicks from: `PickCursorPoint` unless another source is set
// (a recorded session, a test); null goes back to the cursor.
using CursorPickSource = CursorPick (*)();
void SetCursorPickSource(CursorPickSource source);
CursorPick CommandPick();

// What the developer commands did in this process: the picks they took, those that hit a floor, and
// the navigation and road results they went on to produce (a route, a distance, a ray, a point, an
// obstacle, a road route or block). `LogDeveloperPicks` logs them once any pick was taken.
struct DeveloperPickCounts {
  u32 picks = 0;
  u32 hits = 0;
  u32 navResults = 0;
  u32 roadResults = 0;
  u32 roadRoutes = 0;  // the road searches that found a route and the blocks that took a road
};
DeveloperPickCounts& DeveloperPicks();
void LogDeveloperPicks();

// The level's roads as the road network: every road entity with at least two points is one segment
// through its points' world positions (its type 1 costs three times as much), and road ends that lie
// within `kRoadJoinDistance` of each other meet at one junction node. Then the road blocks are placed
// anew. Returns the number of roads taken; a network the road system refuses leaves it empty (0).
constexpr f32 kRoadJoinDistance = 1.0f;
u32 LoadLevelRoads(RoadSystem& roads, EntityWorld& world);

i32 AddRoadBlock(RoadSystem& roads, EngineEntity& entity);
void ClearRoadBlocks(RoadSystem& roads, EntityWorld& world);
void ReloadRoadBlocks(RoadSystem& roads, EntityWorld& world);
