/*
 * Turns developer console clicks and level entities into calls on the road network. Clicks come in
 * through CommandPick, which tallies them, and the two route commands keep their first click in
 * the road system's debug start, so either command can supply the second. On loading, road
 * entities are flattened into points, segments and nodes, handed over in one SetNetwork call, and
 * then the blocks are placed. Each RoadBlockComponent keeps the index its block got, with -1 for
 * none, so clearing has to reset the components and the road system together.
 */
#include "Game/App/RoadCommands.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Containers/Vector.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Platform/Platform.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/AI/Navigation/RoadSystem.h"
#include "Game/App/GameLogic.h"
#include "Game/Control/Camera.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/WorldEntities/RoadEntity.h"
#include "Rend/RenderDevice.h"

namespace {
constexpr f32 kPickReach = 3000.0f;
constexpr u32 kPickCollisionMask = 4;
constexpr u32 kPickQueryFlags = 3;

CursorPickSource s_pickSource = nullptr;

// The all-zero position means no start is pending, which is why TwoClicks puts a default Vec4 back
// after the second click.
bool IsStored(const Vec4& p) { return p.x != 0.0f || p.y != 0.0f || p.z != 0.0f; }

f32 RoadBlockRadius(EngineEntity& entity) {
  f32 radius = 0.0f;
  PropertyValue value;
  if (entity.GetAttribute("road_block_radius", value)) {
    radius = value.Kind() == PropertyValue::kFloat ? value.Float() : static_cast<f32>(value.Int());
  } else if (const EntityDef* def = entity.Def(); def && def->scriptTable) {
    def->scriptTable->GetFloat("road_block_radius", radius);
  }
  // The negated test also catches NaN, so an absent, zero, negative or non-finite radius falls
  // back to the box. A 4 by 2 by 4 box at scale 1 has a diagonal of 6 and gives 3.
  if (!(radius > 0.0f) || !std::isfinite(radius))
    radius = ((entity.m_localBoundsMax - entity.m_localBoundsMin) * entity.GetTransform().scale).Length() * 0.5f;
  return radius;
}

RoadBlockComponentType::Storage* RoadBlocksOf(EntityWorld& world) {
  if (RoadBlockComponent::s_typeId == ComponentKind::kUnregistered) return nullptr;
  return static_cast<RoadBlockComponentType::Storage*>(world.Storage(RoadBlockComponent::s_typeId));
}

// The two-click commands: the first valid pick is stored, the second runs `run` and forgets it.
template <typename Run>
void TwoClicks(Run run) {
  RoadSystem* roads = RoadSystem::Get();
  if (!roads) return;
  const CursorPick pick = CommandPick();
  if (!pick.Valid()) return;
  Vec4& start = roads->DebugStart();
  if (!IsStored(start)) {
    start = Vec4(pick.point, 0.0f);
    return;
  }
  // The start is cleared below whether or not a route was found, so a failed search uses up both
  // clicks; roadResults counts the attempt, roadRoutes just the success.
  if (run(*roads, start, Vec4(pick.point, 0.0f))) ++DeveloperPicks().roadRoutes;
  ++DeveloperPicks().roadResults;
  start = Vec4();
}

ConsoleCommand s_findPath("AI.RoadSystem.FindPath", [](const CmdArgs&) {
  TwoClicks([](RoadSystem& roads, const Vec4& a, const Vec4& b) { return roads.FindPath(a, b, roads.DebugRoute()); });
});
ConsoleCommand s_findAnyPath("AI.RoadSystem.FindAnyPath", [](const CmdArgs&) {
  TwoClicks([](RoadSystem& roads, const Vec4& a, const Vec4& b) {
    // Clicks 100 apart pass 70 and 100, clicks 30 apart pass 30 twice; the direction b - a goes in
    // unnormalised.
    const f32 d = (b.Xyz() - a.Xyz()).Length();
    return roads.FindAnyPath(a, std::fmin(d, 70.0f), d, b - a, roads.DebugRoute());
  });
});
ConsoleCommand s_blockRoad("AI.RoadSystem.BlockRoad", [](const CmdArgs&) {
  RoadSystem* roads = RoadSystem::Get();
  if (!roads) return;
  const CursorPick pick = CommandPick();
  if (!pick.Valid()) return;
  if (roads->BlockNear(Vec4(pick.point, 0.0f), 10.0f) >= 0) ++DeveloperPicks().roadRoutes;
  ++DeveloperPicks().roadResults;
});
ConsoleCommand s_clearRoadBlocks("AI.RoadSystem.ClearRoadBlocks", [](const CmdArgs&) {
  RoadSystem* roads = RoadSystem::Get();
  EntityWorld* world = GameLogic::MainWorld();
  if (roads && world) ClearRoadBlocks(*roads, *world);
});
ConsoleCommand s_reloadRoadBlocks("AI.RoadSystem.ReloadRoadBlocks", [](const CmdArgs&) {
  RoadSystem* roads = RoadSystem::Get();
  EntityWorld* world = GameLogic::MainWorld();
  if (roads && world) ReloadRoadBlocks(*roads, *world);
});
}  // namespace

void SetCursorPickSource(CursorPickSource source) { s_pickSource = source; }
CursorPick CommandPick() {
  const CursorPick pick = s_pickSource ? s_pickSource() : PickCursorPoint();
  DeveloperPickCounts& counts = DeveloperPicks();
  ++counts.picks;
  if (pick.Valid()) ++counts.hits;
  return pick;
}

DeveloperPickCounts& DeveloperPicks() {
  static DeveloperPickCounts counts;
  return counts;
}

void LogDeveloperPicks() {
  const DeveloperPickCounts& c = DeveloperPicks();
  if (c.picks == 0) return;
  CORE_LOG(LOG_INFO, "-- developer picks: picks %u, hits %u, nav results %u, road results %u, road routes %u", c.picks,
           c.hits, c.navResults, c.roadResults, c.roadRoutes);
}

bool CursorRayDirection(const Camera& camera, f32 x, f32 y, f32 w, f32 h, Vec3& direction) {
  if (!(w > 0.0f) || !(h > 0.0f)) return false;
  // Pixel rows grow downwards, so y is flipped. In a 1920 by 1080 view the cursor at (1440, 270)
  // gives nx = 0.5 and ny = 0.5, halfway from the centre to the right and top edges.
  const f32 nx = 2.0f * x / w - 1.0f, ny = 1.0f - 2.0f * y / h;
  const Vec3 forward = camera.Forward();
  // The view's right is the side axis, forward x up: the other order mirrors every pick left for right.
  const Vec3 right = Cross(forward, camera.up).Normalized();
  const Vec3 up = Cross(right, forward);
  // fov is used as the vertical angle in radians, and aspect widens the horizontal part. With a
  // tangent of 1 and an aspect of 2, the middle of the right edge lies along forward + right * 2.
  const f32 tanY = std::tan(camera.fov * 0.5f);
  const Vec3 d = forward + right * (nx * tanY * camera.aspect) + up * (ny * tanY);
  if (!(d.LengthSq() > 1e-12f)) return false;
  direction = d.Normalized();
  return true;
}

CursorPick PickCursorPoint(PhysicsWorld* physics) {
  CursorPick pick;
  const Camera* camera = CurrentCamera();
  if (!physics) physics = GameLogic::LevelPhysics();
  RenderDevice* device = RenderDevice::Get();
  const SwapChain* chain = device ? device->GetSwapChain() : nullptr;
  if (!camera || !physics || !chain) return pick;
  const ScreenPoint cursor = Platform::Backend().GetCursorPosition();
  Vec3 direction;
  if (!CursorRayDirection(*camera, static_cast<f32>(cursor.x), static_cast<f32>(cursor.y),
                          static_cast<f32>(chain->Width()), static_cast<f32>(chain->Height()), direction))
    return pick;
  // The cast is unchecked: the physics world's user pointer must be either null or a
  // PhysicsQueryWorld.
  auto* queries = static_cast<PhysicsQueryWorld*>(physics->UserPointer());
  if (!queries) return pick;
  TraceHit hit;
  Physics::TraceLine(hit, *queries, camera->position, camera->position + direction * kPickReach, nullptr,
                     kPickCollisionMask, kPickQueryFlags);
  // The fraction is the share of the ray covered before the hit: 0.25 would be 750 units out, and
  // 1 means nothing was reached.
  if (hit.fraction >= 1.0f) return pick;
  pick.hit = true;
  pick.point = hit.point;
  pick.normal = hit.normal;
  return pick;
}

u32 LoadLevelRoads(RoadSystem& roads, EntityWorld& world) {
  Vector<Vec4> points{"LevelRoads"};
  Vector<RoadSegment> segments{"LevelRoads"};
  Vector<Vec4> nodes{"LevelRoads"};
  // The node at a road's end: an existing one within the join distance, else a new one.
  const auto nodeAt = [&nodes](const Vec3& p) {
    // The first node close enough wins, not the nearest, and a node keeps the position of the road
    // end that created it, so the result depends on the order of the entities.
    for (u32 i = 0; i < nodes.Size(); ++i)
      if ((Vec3(nodes[i].x, nodes[i].y, nodes[i].z) - p).LengthSq() <= kRoadJoinDistance * kRoadJoinDistance) return i;
    nodes.PushBack(Vec4(p, 0.0f));
    return nodes.Size() - 1;
  };
  if (world.HasContainer())
    world.Container().ForEachLive([&](EngineEntity* e) {
      if (!e->IsA(RoadEntity::s_class) || e->IsRemoved()) return;
      const RoadEntity& road = static_cast<const RoadEntity&>(*e);
      const Vector<PathPoint>& path = road.Path().Points();
      // A path without points would also make the Size() - 1 indices below wrap around.
      if (path.Size() < 2) return;
      RoadSegment segment;
      // first and last are inclusive indices into the shared points array: roads of 3 and 4 points
      // get 0 to 2 and 3 to 6.
      segment.first = points.Size();
      for (const PathPoint& p : path) points.PushBack(Vec4(p.world, 0.0f));
      segment.last = points.Size() - 1;
      segment.costClass = road.m_type == 1 ? 1u : 0u;
      segment.startNode = nodeAt(path[0].world);
      segment.endNode = nodeAt(path[path.Size() - 1].world);
      segments.PushBack(segment);
    });
  if (!roads.SetNetwork(points.Data(), points.Size(), segments.Data(), segments.Size(), nodes.Data(), nodes.Size())) {
    CORE_LOG(LOG_ERROR, "RoadSystem: the level's %u roads do not make a network (a point is not finite); none is kept",
             segments.Size());
    return 0;
  }
  // Comes after SetNetwork so that the block indices stored in the components belong to the new
  // network.
  ReloadRoadBlocks(roads, world);
  return segments.Size();
}

i32 AddRoadBlock(RoadSystem& roads, EngineEntity& entity) {
  RoadBlockComponent* block = RoadBlockComponentType::Get(&entity);
  if (!block) return -1;
  block->roadBlock = roads.BlockNear(Vec4(entity.GetTransform().position, 0.0f), RoadBlockRadius(entity));
  return block->roadBlock;
}

void ClearRoadBlocks(RoadSystem& roads, EntityWorld& world) {
  if (RoadBlockComponentType::Storage* storage = RoadBlocksOf(world))
    storage->Walk([](RoadBlockComponent& block) { block.roadBlock = -1; });
  // Runs even without component storage, because blocks made by the BlockRoad command belong to no
  // component.
  roads.UnblockAll();
}

void ReloadRoadBlocks(RoadSystem& roads, EntityWorld& world) {
  // Clearing first keeps a repeated reload from placing the same blocks twice; it also drops those
  // made by the BlockRoad command.
  ClearRoadBlocks(roads, world);
  if (RoadBlockComponentType::Storage* storage = RoadBlocksOf(world))
    storage->Walk([&roads](RoadBlockComponent& block) {
      if (block.entity)
        block.roadBlock = roads.BlockNear(Vec4(block.entity->GetTransform().position, 0.0f), RoadBlockRadius(*block.entity));
    });
  // Bumped once here, after the last block is placed, and also when the world has no blocks.
  roads.BumpRevision();
}
