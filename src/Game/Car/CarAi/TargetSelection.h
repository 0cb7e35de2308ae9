// The target choice shared by bots, turrets, drones, copters and AI-aimed weapons: the enemy memory
// filled from sight and radar, one target filter, and the selector that turns the memory and the
// world's lists into one target. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class CarPart;
class EngineEntity;
class EntityWorld;
class ScriptTable;

// Kinds of target a selector takes first (the definition key "enemy_priority").
using EnemyPriorityMask = u32;
enum : EnemyPriorityMask {
  kPriorityCar = 0x1,
  kPriorityDrone = 0x2,
  kPriorityCopter = 0x4,
  kPriorityCruiseMissile = 0x8,
  kPriorityHomingMissile = 0x10,
  kPriorityOtherProjectile = 0x20,
  kPriorityTargetableTurret = 0x40,
  kPriorityTurret = 0x80,  // a turret that cannot be targeted
  kPriorityPhysicMine = 0x100,
  kPriorityStickyBomb = 0x200,
  kPriorityLandMine = 0x400,
  kPrioritySaw = 0x800,
  kPriorityProjectiles = 0x38,
  kPriorityTurrets = 0xC0,
};

// The bits one kind name stands for (0 for a name not known).
EnemyPriorityMask EnemyPriorityOfName(const char* name);
// "enemy_priority" of a definition table: one name or an array of names; missing: 0.
EnemyPriorityMask ReadEnemyPriority(const ScriptTable& definition);

// What the selector asks of the kinds above the car, installed by their owners at start-up.
struct TargetKindService {
  // The priority bit of an entity's kind, 0 for none (default: a car is a car, anything else none).
  EnemyPriorityMask (*kindOf)(const EngineEntity& entity) = nullptr;
  // Visits the world's list of one kind (kPriorityLandMine, kPrioritySaw, kPriorityStickyBomb, or
  // kPriorityProjectiles for every projectile); stops when `visit` says false (default: empty lists).
  void (*forEachOfKind)(const EntityWorld* world, EnemyPriorityMask kind, bool (*visit)(EngineEntity*, void*),
                        void* context) = nullptr;
};
TargetKindService& TargetKinds();

struct TargetFilter {
  EngineEntity* owner = nullptr;  // everything is measured from its bounds centre
  f32 rangeSq = 0.0f;
  EngineEntity* radarObserver = nullptr;  // set: a candidate must be shown to it by radar
  u32 layerMask = 0;
  bool needLineOfSight = false;
  bool acceptPassThrough = false;
  const CarPart* weapon = nullptr;  // the weapon that will shoot (reach test)
};

bool IsValidTarget(const TargetFilter& filter, EngineEntity* candidate);
// The valid candidate nearest the owner (strictly nearer wins, so the first of equals stays).
EngineEntity* FindNearestValid(const TargetFilter& filter, EngineEntity* const* list, u32 count);

struct TargetQuery {
  EngineEntity* owner = nullptr;
  u32 layerMask = 0;
  f32 range = 0.0f;
  EntityHandle currentTarget = kNoEntityHandle;
  EntityHandle scriptTarget = kNoEntityHandle;
  EnemyPriorityMask priorities = 0;
  bool priorityOnly = false;
  EngineEntity* radarObserver = nullptr;
  bool needLineOfSight = false;
  bool acceptPassThrough = false;
  const CarPart* weapon = nullptr;
};
EngineEntity* FindTarget(const TargetQuery& query);

// Refreshes the observer's memory from sight (within `forgetRadius` for known enemies, `seeRadius`
// for new ones) and, with `useRadar`, from the radar. A see radius not below the forget radius sees
// nothing.
void UpdateEnemyMemory(EngineEntity& observer, f32 seeRadius, f32 forgetRadius, bool useRadar, bool acceptPassThrough);
