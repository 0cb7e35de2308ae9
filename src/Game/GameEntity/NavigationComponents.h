// The entity components the navigation code fills: dynamic and static obstacles, road blocks and
// doors. Their payloads belong to the navigation code; this file fixes their stores (inline records,
// growth chunks 128, 64, 32 and 8, so that a dump's page count is the capacity over the chunk) and
// what a removal must tell navigation first.
//
// Navigation reaches in through `NavigationHooks`: the obstacle manager hears of a static obstacle
// that comes (its obstacles are added at the next tile-cache update) and of one that goes, and the
// road-block table holds one shared flag per road block. Without hooks installed
// the removals only remove.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Game/Entity/ComponentStorages.h"

class EntityWorld;

struct NavigationHooks {
  void (*staticObstacleAdded)(EngineEntity* entity) = nullptr;
  void (*staticObstacleGone)(EngineEntity* entity) = nullptr;
  // The road-block table's shared flag of entry `index`.
  void (*setRoadBlockShared)(i32 index, bool shared) = nullptr;

  static void Install(const NavigationHooks* hooks);
  static const NavigationHooks& Get();
};

// Something others steer round: its box in the entity's own frame (the owner keeps it, bots read it).
struct DynamicObstacleComponent {
  EngineEntity* entity = nullptr;
  u64 obstacle[2] = {0, 0};
  Vec3 boxMin, boxMax;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DynamicObstacleComponentType = ComponentType<DynamicObstacleComponent, ComponentStorageKind::Inline, 128>;

struct StaticObstacleComponent {
  EngineEntity* entity = nullptr;
  Vector<u64> cells;
  void Attached();
  void Cleanup();
  static u32 s_typeId;
  static ComponentKind s_kind;
};
using StaticObstacleComponentType = ComponentType<StaticObstacleComponent, ComponentStorageKind::Inline, 64>;

struct RoadBlockComponent {
  EngineEntity* entity = nullptr;
  i32 roadBlock = -1;
  void Cleanup();
  // Clears the shared flag of the record's road block and sets it again when another record of the
  // store names the same block.
  static void RefreshOverlaps(const RoadBlockComponent& record);
  static u32 s_typeId;
  static ComponentKind s_kind;
};
using RoadBlockComponentType = ComponentType<RoadBlockComponent, ComponentStorageKind::Inline, 32>;

struct NavDoorComponent {
  EngineEntity* entity = nullptr;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
using NavDoorComponentType = ComponentType<NavDoorComponent, ComponentStorageKind::Inline, 8>;

struct NavDoorQuery {
  // True when the box meets the placed local bounds of any door of the world.
  static bool AnyOverlap(const EntityWorld& world, const Aabb& box);
};

// The bodies of entities flagged "obstacle" made since start-up: fixed ones marked for the mesh, moving
// ones the bots steer round (the battle run's summary shows them).
u32 ObstacleBodiesMade(bool staticBodies);

// Registers the four types (after the entity core's) and has the bodies of entities flagged "obstacle"
// become obstacles. Running it again changes nothing.
void RegisterNavigationComponentTypes();
