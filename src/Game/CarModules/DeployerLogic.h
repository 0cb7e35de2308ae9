// The deploy controller a deploying entity embeds: what it places (an entity definition, a turret, a
// drone or a car design), how many units one charge yields and from which attachment points (slots),
// the units alive, the deploy ammunition and the owner's timer. Placement, spawning, the slot cycle and
// the target lock build on the state kept here. Main thread only.
#pragma once
#include <limits>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/GameRpc.h"

class BitStreamDelta;
class EngineEntity;
struct SnapshotContext;
class ScriptTable;
struct EntityDef;
struct SkillTimer;
class DeployerLogic;

enum DeployKind : i32 { kDeployEntity = 0, kDeployTurret = 1, kDeployDrone = 2, kDeployDesign = 3 };
enum DeploySlotState : i32 { kSlotReady = 0, kSlotPreparing = 1, kSlotHiding = 2, kSlotEmpty = 3 };

struct DeploymentSlot {
  i32 state = kSlotReady;
  f64 timer = 0.0;  // end of the current Preparing or Hiding phase
  i32 dummy = -1;   // the owner model's attachment bone, -1 none
  i32 unitsDeployed = 0;
};

// What the deployer asks of subsystems that sit above it. Without a hook the answer beside it holds.
struct DeployerServices {
  // Whether a car design of that name loads and has parts (false: it does not).
  bool (*designHasParts)(const char* name) = nullptr;
  // The largest "ai_optimal_dist" of the design's parts' definitions (0).
  f32 (*designOptimalDistance)(const char* name) = nullptr;
  // Places one unit for the owner and gives it back with its position (null: nothing placed, the
  // placement or the spawn logs why). Placement and spawning of the units come with the world's
  // placement tests.
  EngineEntity* (*spawnUnit)(EngineEntity& owner, const DeployerLogic& logic, Vec3* position) = nullptr;
};
DeployerServices& GetDeployerServices();

class DeployerLogic {
 public:
  static constexpr u32 kMaxSlots = 9;

  DeployerLogic(EngineEntity* owner, SkillTimer* timer) : m_owner(owner), m_timer(timer) {}

  // The definition keys of the owner; logs what it cannot resolve and keeps nothing to deploy then.
  void LoadFromDef(const EntityDef* ownerDef, const ScriptTable* table);

  i32 RemainingCapacity() const;
  i32 SlotFree(i32 index) const;
  bool CanPrepare() const;
  // Own ammunition: the count is not 0 (-1 unlimited).
  bool HasAmmo() const { return ownAmmo != 0; }
  bool HasSomethingToDeploy() const { return deployDef != nullptr || hasDesign; }
  // The state tests of a deploy now; `placementOk` is the placement test's answer.
  bool CanDeploy(bool enabled, bool placementOk) const;
  bool HasSingleUnit() const;
  EngineEntity* GetUnit(u32 index) const;
  // A placed unit joins the current slot's charge.
  void RegisterUnit(EngineEntity* unit);
  // The units leave without damage (authoritative copy only); the entries stay, reset to none.
  void RemoveAllUnits(bool authoritative);
  const f32* GetTrackedPosition() const { return trackedPosition; }
  // The state a client keeps: the ammunition, the slots, the current slot, the vendetta flag, and
  // (to the owner's own player, to a receiver without a player slot, and to everyone while the vendetta
  // runs) the lock and hold times and the unit ids. Times go on the server's clock, 0 = unset.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) const;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream);

  const EntityDef* deployDef = nullptr;
  bool hasDesign = false;
  i32 kind = kDeployEntity;
  f32 predeployRadius = -1.0f;
  f32 predeployHeightOffset = 0.0f;
  f32 spawnOffset = 5.0f;
  f32 aiOptimalDistance = 0.0f;
  f32 aiKeepMinDistance = 0.0f;
  f32 aiKeepMaxDistance = std::numeric_limits<f32>::max();
  bool aiRequireLos = false;
  bool ignoreStickyBombs = false;
  bool isPet = false;
  bool ignoreManualLock = false;
  bool disableSuicideEffects = false;
  bool manualLock = false;
  bool isSupportDeployer = false;
  bool isElectricPole = false;
  bool disableDeactivate = false;
  bool hudDeploymentSlots = false;
  i32 ignoreBreakableLevel = 0;
  i32 deploymentSize = 1;
  f32 preparationTime = 0.4f;
  f32 multiSlotLaunchTime = 0.4f;
  f64 nextSlotLaunch = 0.0;
  f64 deactivationHoldStart = 0.0;
  f64 lockConfirmationEnd = 0.0;
  bool placementBlocked = false;
  bool vendettaActive = false;
  f64 lockAnimationEnd = 0.0;
  f64 notInLosDeadline = 0.0;
  f64 notInScopeDeadline = 0.0;
  Game::EntityReference lockCandidate = Game::kNoEntityReference;
  i32 ownAmmo = -1;  // own deploy ammunition, -1 unlimited
  Vector<Game::EntityReference> units;
  Vector<DeploymentSlot> slots;
  i32 currentSlot = 0;
  f32 trackedPosition[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  i32 previewEntity = -1;

 private:
  EngineEntity* m_owner;
  SkillTimer* m_timer;
};
