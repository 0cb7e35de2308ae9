// The deploy controller a deploying entity embeds: what it places (an entity definition, a turret, a
// drone or a car design), how many units one charge yields and from which attachment points (slots),
// the units alive, the deploy ammunition and the owner's timer. Placement, spawning, the slot cycle and
// the target lock build on the state kept here. Main thread only.
#pragma once
#include <limits>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Weapons/AmmoStore.h"

class BitStreamDelta;
class Car;
class EngineEntity;
struct DamageInfo;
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
  // Places one unit for the owner and gives it back with its position (null: nothing placed). Without
  // it the logic's own placement test and spawn run; tools and tests may stand in for both.
  EngineEntity* (*spawnUnit)(EngineEntity& owner, const DeployerLogic& logic, Vec3* position) = nullptr;
  // A bot car may use the module of that weapon group now: its module-use mask has the group's bit
  // and its bot control is on (null: it may).
  bool (*botMayUseModule)(const Car& car, i32 group) = nullptr;
  // The car's radar and auras let it detect the target (null: detected).
  bool (*detectable)(const Car& car, const EngineEntity& target) = nullptr;
  // The player's camera position and unit aim direction when the player's aim record is valid
  // (null or false: the owner's position towards the car's centre of mass is the aim).
  bool (*playerAim)(i32 playerSlot, Vec3* origin, Vec3* direction) = nullptr;
  // The car spawned from the deploy design at the transform, in the owner's world (null: none).
  EngineEntity* (*spawnDesign)(EngineEntity& owner, const DeployerLogic& logic, const Transform& at) = nullptr;
  // A bot car's forced target (Car AI): read and set.
  EngineEntity* (*botForcedTarget)(EngineEntity& bot) = nullptr;
  void (*setBotForcedTarget)(EngineEntity& bot, EngineEntity* target) = nullptr;
};
DeployerServices& GetDeployerServices();
// Start-up: the handler of the remote call "EmitPreparationEffect".
void InstallDeployerCalls();

class DeployerLogic {
 public:
  static constexpr u32 kMaxSlots = 9;

  DeployerLogic(EngineEntity* owner, SkillTimer* timer) : m_owner(owner), m_timer(timer) { ammo.owner = owner; }

  // The definition keys of the owner; logs what it cannot resolve and keeps nothing to deploy then.
  void LoadFromDef(const EntityDef* ownerDef, const ScriptTable* table);
  // "manual_lock" and "max_range" always, the other lock keys only with manual lock.
  void ReadLockConfig(const ScriptTable* table);
  // What the owner part's item gives the units: the multipliers of its perks and of its car's perk
  // parameter list (the keys that leave the item out do not count), its leviathan damage coefficient
  // and its firing delay; the car's lock keys when the owner sets none. Nothing without an item record.
  void InitFromItem(const class CarPart& owner);

  // The car the owner sits on (the owner itself for a car).
  Car* FindCar() const;

  i32 RemainingCapacity() const;
  i32 SlotFree(i32 index) const;
  bool CanPrepare() const;
  // A loaded or refilling clip, an own count that is not 0 (-1 unlimited), or the car's stock of the
  // kind its "car_ammo_type" names.
  bool HasAmmo() const { return ammo.HasAnyAmmo(); }
  bool HasSomethingToDeploy() const { return deployDef != nullptr || hasDesign; }
  // The state tests of a deploy now; the drone space is the cached answer with `useCached`, else tested.
  bool CanDeploy(bool enabled, bool useCached) const;
  bool HasSingleUnit() const;
  EngineEntity* GetUnit(u32 index) const;
  // A placed unit joins the current slot's charge: one ammunition and the work period at a charge's
  // start, the slot's count, its preparation and (several slots) the rotation to the next slot.
  void RegisterUnit(EngineEntity* unit);

  // ---- the charge cycle (every frame) ----
  void Update(bool fireHeld, bool tensionHeld, bool powered);
  void SetSlotState(i32 index, i32 state);
  // The remote call "EmitPreparationEffect" for the slot: the handler here, then (server) the clients.
  void SignalSlot(i32 index, i32 state);
  // The presentation of a slot's new state on this machine.
  void PlayPreparationEffect(i32 index, i32 state);
  // The slots' pre-deploy models (an animated owner with the models of "pre_deploy_model"): a ready
  // slot's follows the owner's hidden flag, a preparing or hiding one's only while the owner can open or
  // close (its OPEN / CLOSE activity or the models' preparation effect), an empty one's only while the
  // owner can close and has ammunition; else hidden. Every frame and when the owner is hidden or shown.
  void RefreshSlotModels();
  // The charge ends once no capacity is left and every unit is gone: the cooldown starts.
  void ReleaseIfSpent();
  // Every unit still there takes its current health as damage (flags 0x0A01); `force` makes it
  // damageable first.
  void DestroyUnits(bool force);

  // ---- placement ----
  // Where a new unit stands; without `out` only whether one could stand now.
  bool ComputeDeployTransform(Transform* out) const;
  // A drone has no room to rise to its flight height (false for other kinds).
  bool IsDroneSpaceBlocked() const;
  // The deploy def's "preview_model" as a hidden plain entity of the owner's world (none without one);
  // one made before goes first.
  void CreatePreview();
  // The local player's car: while the tension input is held and a unit could stand, the preview stands
  // there and shows; otherwise it is hidden. An electric pole's preview carries a harmless pole record,
  // so the links it would make show.
  void UpdatePreview(bool tensionHeld);

  // ---- spawning (authoritative copy only) ----
  // The unit at the transform, bound to the car and registered; null when it cannot be made.
  EngineEntity* SpawnUnit(const Transform& at);
  // Breakables of a level below "ignore_breakable_level" that the unit's box overlaps break at once
  // (a turret placed over them).
  void BreakBreakablesUnder(const EngineEntity& unit) const;
  // Damage dealt to a unit drives the drone vendetta of the owner part.
  void OnUnitDamaged(EngineEntity& unit, const DamageInfo& damage);

  // ---- target lock ----
  // Smaller is better; rejected points get the largest float. Inside the cone: -cos; inside only the
  // cylinder: 1 - cos.
  static f32 LockMetric(const Vec3& origin, const Vec3& direction, const Vec3& point, f32 coneCos, f32 range,
                        f32 cylinderRadius);
  void UpdateLockCandidate(bool powered);
  void ValidateLock();
  bool CanLockNow() const;
  bool PermanentLockActive() const;
  bool CommitLock();
  EngineEntity* GetUnitTarget() const;
  void ClearUnitTarget(EngineEntity& unit);
  EngineEntity* GetLockCandidate(bool respectAnimation) const;
  bool HasUnitTarget(bool respectAnimation) const;
  // The bots' use of a manual-lock deployer: the nearest visible enemy becomes the unit's target.
  void BotLock();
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
  u32 designName = 0;  // the interned "deploy_design" that loads with parts (0: none)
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
  f32 lockConfirmationDuration = 0.0f;
  f32 lockConeCos = 0.0f;
  f32 lockRange = 0.0f;
  f32 lockCylinderRadius = 0.0f;
  f32 maxRange = 0.0f;
  bool lockIsPermanent = false;
  f32 lockAnimationTime = 0.0f;
  bool resetTargetNotInLos = false;
  bool resetTargetNotInScope = false;
  f64 botLockNext = 0.0;
  bool supportUnit = false;
  f64 nextPlacementCheck = 0.0;
  f32 firingDelay = 0.0f;
  bool deactivationArmed = false;
  bool externalCooldown = false;
  f32 droneFootprint = 0.0f;
  // The drone definition's "enemy_priority": the kinds of target its drones pick first.
  u32 droneEnemyPriority = 0;
  f32 flyHeight = 10.0f;  // the drone def's "fly_height"
  f32 healthMultiplier = 1.0f;
  f32 damageMultiplier = 1.0f;
  f32 leviathanDamageCoef = 1.0f;
  f32 maxRangeMultiplier = 0.0f;
  f32 optimalRangeMultiplier = 0.0f;
  f32 vendettaCooldownRefund = 0.0f;
  // A placed pole's beam: the item's perks' "electric_pole_beam_damage_mul" and
  // "electric_pole_beam_range_mul" (sums, 0 none).
  f32 poleDamageSum = 0.0f, poleRangeSum = 0.0f;
  // A placed unit's shield: "shield_radius_mul" and "shield_health_mul" of the item's qualifier perk and
  // the perk parameter list's "shield_health_mul" (sums, 0 none).
  f32 shieldPerkRadius = 0.0f, shieldPerkHealth = 0.0f, shieldListHealth = 0.0f;
  // The owner part's drone vendetta perk: present, "perk_duration", "perk_damage_mul", "perk_param" and
  // "perk_sound" (interned, 0 none).
  bool vendettaPerk = false;
  f32 vendettaPerkDuration = 1.0f;
  f32 vendettaDamageMul = 0.0f;
  f32 vendettaPerkParam = 1.0f;
  u32 vendettaSound = 0;
  // The vendetta stack count is the owner part's perk stack (it reaches clients with the part's state and
  // the HUD shows it); 0 for an owner that is no part (a car's own deployer).
  i32 VendettaStacks() const;
  void SetVendettaStacks(i32 stacks);
  // Every frame on every machine: the first unit, when it is a live car, shows the vendetta (the perk's
  // sound on the unit's channel 51 and its perk light).
  void UpdateVendettaDisplay();
  // The deploy ammunition ("deploy_ammo"): the owner's own count or one of its car's pools.
  AmmoStore ammo;
  bool ammoFromItem = false;  // the item's read has set the store up once
  Vector<Game::EntityReference> units;
  Vector<DeploymentSlot> slots;
  i32 currentSlot = 0;
  f32 trackedPosition[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  i32 previewEntity = -1;

  EngineEntity* Owner() const { return m_owner; }
  SkillTimer* Timer() const { return m_timer; }

 private:
  EngineEntity* m_owner;
  SkillTimer* m_timer;
};
