// The perk stage machine of one entity (a car part, most often a weapon, or the car itself): a perk whose
// "mechanics" is NONE and which lists "perk_stages" (PerkMachineDef.h). Each stage collects progress and
// stacks from battle events and evaluates its triggers every update; a trigger jumps to another stage or,
// while active, modifies a weapon or car value.
//
// Life: `CreateForPart` makes the component in the store ("EntityComponent/PerkComponent", 128 KiB
// pages, 64 reserved, replicated kind) and attaches it; it lives until its owner goes. The authority runs
// the machine ("PREPARE_DATA", then "UPDATE_PROGRESS" through the stages, wrapping after the last);
// replicas take stage, runtime, triggers, shared data and timers from the net state only.
//
// Times are absolute game times in seconds (0: none). What the component reads of the car, its weapons,
// sticky bombs and the perk explosion comes through `PerkComponentHooks()`; a missing hook gives the
// neutral answer (no speed, no aim, nothing cooling, no detonation). Main thread only; no locks.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Entity/ComponentStorages.h"

class BitStreamDelta;
class Car;
class CarPart;
struct DamageInfo;

// The car table's slot of a value type (PerkCarModifierTable, CarPerks.h).
u32 PerkCarModifierSlot(PerkModValueType type);

// The car's aim as `CONTINUOUS_AIMING` follows it.
struct PerkAimRecord {
  i32 kind = 0;
  EntityHandle targetPart = kNoEntityHandle;
  u32 targetId = 0;
  bool locked = false;
};

// What the component asks of the car, the weapons, the projectiles and the perk explosion (each optional).
struct PerkComponentServices {
  f32 (*travelSpeed)(const Car& car) = nullptr;            // m/s along the path
  f32 (*weaponsLostHealthCoef)(const Car& car) = nullptr;  // the car's weapons' lost-health coefficient
  f32 (*absoluteSpeed)(const Car& car) = nullptr;          // m/s
  f32 (*velocityLength)(const Car& car) = nullptr;         // m/s
  // The speed limit of TARGET_CAR_SPEED_LIMIT_PERCENT in m/s; false: no engine data (130 km/h then).
  bool (*speedLimit)(const Car& car, f32* limit) = nullptr;
  bool (*aim)(const Car& car, PerkAimRecord* out) = nullptr;
  // The owner's weapon answers (false: not a weapon, or no such value).
  bool (*isCoolingDown)(const EngineEntity& part) = nullptr;
  bool (*isRefilling)(const EngineEntity& part) = nullptr;
  bool (*weaponMode)(const EngineEntity& part, i32* mode) = nullptr;
  bool (*heat)(const EngineEntity& part, f32* heat, f32* maxHeat) = nullptr;
  bool (*isShotInProgress)(const EngineEntity& part) = nullptr;
  bool (*clip)(const EngineEntity& part, i32* count) = nullptr;
  // The owner's perk explosion: present, and its detonation check (its PerkExplodeComponent).
  bool (*hasExplode)(const EngineEntity& owner) = nullptr;
  bool (*detonation)(EngineEntity& owner) = nullptr;
  // Sticky bombs of the owner's car fired by the owner that stick to live enemy cars: their count, and
  // up to `max` distinct target cars.
  u32 (*stickyBombs)(const EngineEntity& owner, const Car& car, EntityHandle* targets, u32 max, u32* targetCount) =
      nullptr;
  // The class of a damage's weapon item (false: unknown).
  bool (*damageItemClass)(const DamageInfo& damage, u32* itemClass) = nullptr;
  // The perks of a part's or a car's item: its innate perk and the perk qualifier of its item reference,
  // with the item reference as text for the messages (the item definitions'; none: no item perks).
  void (*itemPerks)(const EngineEntity& owner, const PerkDef** innate, const PerkDef** qualifier,
                    StaticString512_t& item) = nullptr;
  // The stack-change presentation (the presentation's `PlayStackChangeEffect`); none: nothing shown.
  void (*playStackChange)(struct PerkComponent& component, bool increment) = nullptr;
};
PerkComponentServices& PerkComponentHooks();

struct PerkTriggerState {
  bool active = false;
  i32 count = 0;
  f32 distance = 0.0f;
  f64 time = 0.0;
};

struct PerkHudBar {
  PerkHudType type = PerkHudType::DEFAULT;
  PerkHudType state = PerkHudType::DEFAULT;
  bool visible = false, disabled = false;
  f32 progress = 0.0f;
  StaticString512_t text;
};

struct PerkComponent {
  static constexpr u32 kMaxEffects = 4;
  static constexpr i32 kWorkSoundChannel = 51;  // the owner's channel of the looping work sound
  static constexpr u32 kMaxStickyTargets = 16;
  static constexpr u64 kPoolPageBytes = 128 * 1024;
  enum : i32 { kStatePrepareData = 0, kStateUpdateProgress = 1 };

  EngineEntity* entity = nullptr;  // the part or the car
  StateMachine machine;
  bool firstUpdate = false;
  const PerkDef* def = nullptr;
  i32 stage = -1, requestedStage = -1, presentedStage = 0;
  u32 lastShotNumber = 0;
  // Stage runtime.
  u8 runtimeFlag = 0;
  i32 stacks = 0;
  f32 progress = 0.0f, aux = 0.0f, counter = 0.0f;
  f64 stageTimer = 0.0;
  // Sized to the longest trigger list: a few, held inline, as a respawned car's parts make them anew.
  InlineVector<PerkTriggerState, 4> triggers;
  // Shared data.
  i32 savedStacks = 0;
  f32 savedProgress = 0.0f;
  i32 savedStage = 0;
  f64 cooldownEnd = 0.0;
  f32 cooldownLength = 0.0f;
  f64 stackDelayEnd = 0.0;
  EntityHandle part = kNoEntityHandle;  // the owner when it is a CarPart
  PerkAimRecord aimRecord;
  i32 workSound = -1;
  Car* updateCar = nullptr;  // the owner's car while `Update` runs (one lookup a frame), else null
  // Whether the owner is switched off, while `Update` runs (`updating`): found once a frame (nothing
  // the machine does switches a part or its car's modules), in place of at each suspension check.
  bool updateDisabled = false;
  bool updating = false;
  CarPart* updatePart = nullptr;  // the owner part while `Update` runs, found once a frame
  // The car the owner part hangs on directly, as found last (its entity and handle): while the part's
  // parent is still that entity with that handle it is the car, and no walk up the parents is needed.
  mutable EngineEntity* carParent = nullptr;
  mutable EntityHandle carParentHandle = kNoEntityHandle;
  // The owner's class, found once: 0 not yet, 1 a car, 2 a car part, 3 neither.
  mutable u8 ownerKind = 0;
  EntityHandle workEffects[kMaxEffects] = {};
  u32 workEffectCount = 0;
  i32 effectBones[kMaxEffects] = {};
  u32 effectBoneCount = 0;
  // The HUD bars (their texts make most of the record) last: a machine's step reads none of them.
  PerkHudBar bars[PerkStageDef::kMaxBars];

  // The component for a perk of `entity` (null unless its mechanics is NONE and it has stages).
  static PerkComponent* CreateForPart(const PerkDef* perk, EngineEntity& entity);
  static PerkComponent* Find(const EngineEntity* entity);
  // The stack change's effect at every effect bone and the flagged perk entities' activity (7 a gain,
  // 8 a loss); every side.
  void PlayStackChangeEffect(bool increment);
  // The owner's perk lights by the stage: lit where it flags them, their glow (the first bar's progress
  // when the stage drives emission, 0 while suspended); every frame on every side.
  void UpdateLights(f32 dt);
  void Attach(const PerkDef* perk);

  // ---- battle events (authority; nothing without a current stage) ----
  void OnDamageDealt(const DamageInfo& damage, f32 amount);
  void OnDamageTaken(const DamageInfo& damage, f32 amount, const EngineEntity* damaged);
  void RecordCarHealth(const DamageInfo& damage);
  void OnHitResult(bool hit, f32 value, bool perkShot);
  // A burst cut short: an accurate-burst stage takes its `count` unfired shots off both the results
  // still to come and the misses still allowed, and judges the burst once no result is left.
  void OnUnfiredShots(u32 count);
  void ArmShotTimers();
  // A continuous weapon works this frame: its first frame arms the after-shot waits as a shot does,
  // every further frame only restarts them (nothing counts as "after the shot" while it works).
  void NotifyWork();
  void ArmAfterShotWaits(bool work);
  void OnShot(u32 burstLength, u32 shotIndex, u32 shotNumber);
  void OnRamImpact(f32 strength);
  bool CanActivate() const;
  bool Activate();

  // ---- machine steps ----
  // The car's per-frame call: the machine (authority) and the car-targeted modifiers.
  void Update(PerkCarModifierTable* carTable);
  void AddProgress(f32 amount, bool keepStacks);
  void ChangeStacks(bool increment);

  // ---- queries (all sides) ----
  const PerkStageDef* GetCurrentStage() const;
  bool IsSuspended() const;
  bool IsProgressDone() const;
  PerkModifierTriple GetModifiers(PerkModValueType type) const;
  // The current stage's own damage value (the percent part of its damage modifiers on the owner; 0
  // without a stage): a continuous weapon scales its ticks by 1 + this.
  f32 GetStageValue() const { return GetModifiers(PerkModValueType::damage).multiply; }
  void AddCarModifiers(PerkCarModifierTable& table) const;
  bool IsPerkEffectActive() const;
  f32 GetEmissionIntensity() const;
  f32 GetStageTimeLeftRatio() const;
  f32 GetCooldownProgress() const;
  Car* OwnerCar() const;

  // ---- presentation (every side, every frame) ----
  // The HUD bars, then the stage start (the presented stage follows the current one).
  void UpdatePresentation();
  // Up to two bars from the current stage's bar entries: from a bar's trigger or from the stage, the
  // shared-stack, fixed, invert and smoothing rules, the stack delay's cooldown view, the texts.
  void UpdateHudBars();

  // ---- net state: the perk id travels as 16 bits; a bad id or stage fails the stream and keeps the state.
  void WriteNetState(BitStreamDelta& stream) const;
  bool ReadNetState(BitStreamDelta& stream, f64 serverTime, f64 now);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using PerkComponentType = ComponentType<PerkComponent, ComponentStorageKind::Pooled, 64, false, true>;

// The two perks of an item (innate, then qualifier): the first with a mechanic and the first staged one;
// more than one of a kind, or one of each, is an ERROR naming the item.
struct ItemPerkChoice {
  const PerkDef* mechanic = nullptr;
  const PerkDef* staged = nullptr;
};
ItemPerkChoice ChooseItemPerks(const PerkDef* innate, const PerkDef* qualifier, const char* itemText);
// The same for the item of an entity through `PerkComponentHooks().itemPerks` (none: no perks); `innate`
// receives the item definition's own perk when given.
ItemPerkChoice FindItemPerks(const EngineEntity& owner, const PerkDef** innate);
// The part's perk installation (its first parameter read): of the two perks (innate, then qualifier) the
// first with a mechanic becomes the part's perk when it has none, and the first staged one gets a
// component; more than one of a kind, or one of each, is an ERROR naming the item.
void InstallPartPerks(CarPart& part, const PerkDef* innate, const PerkDef* qualifier, const char* itemText);
// The same from the part's item through `PerkComponentHooks().itemPerks` (the part's spawn calls it).
void InstallPartItemPerks(CarPart& part);

// The car's damage road reaches the perk machines here (authority): the car's health before a damage is
// applied, a damage the car took (its own component and every part's), a damage the car or one of its
// parts dealt (the dealing part's component and the car's; not to friends, not with the damage flags
// 0x80000 or 0x800), and a part's use (a shot: its component, then the car's with zeros).
void PerkComponentsRecordCarHealth(Car& car, const DamageInfo& damage);
void PerkComponentsOnDamageTaken(Car& car, const DamageInfo& damage, f32 amount, const EngineEntity* damaged);
void PerkComponentsOnDamageDealt(Car& car, const EngineEntity* hit, const DamageInfo& damage, f32 amount);
void PerkComponentsOnPartUsed(EngineEntity& entity, f32 burstLength, f32 shotIndex, f32 shotNumber);
// A perk part's speed multiplier: the car's threshold-speed factor, with the hero's bonus when it applies
// to the part (`m_useThresholdSpeedMul`).
f32 PartPerkSpeedMultiplier(const Car& car, const CarPart& part);

// Every effect the named perk can play: its activation, drone and smoke effects, each stage's start
// and stack-change effects, then its work effect. An unknown perk adds nothing.
void PrecachePerkEffects(struct PreservedAssetSet& set, u32 perkName);
// The car part class's precache: the base entity's assets, then the effects of the definition's "perk".
void PrecacheCarPart(PreservedAssetSet& set, const struct EntityDef& def, const class XmlNode* element);

// The machines' state in the entities' component record of the snapshots (after the store's
// registration): the authority writes it, a replica reads it into its component (made when missing).
void ReplicatePerkComponents(class SnapshotManager& snapshots);
// Start-up: the store kind, the remote call, the net hooks the part's state asks for and the car part
// class's precache.
void RegisterPerkComponents();
// The car's per-frame visit: its own component first, then those of its parts; the machines run where
// the owner is not a replica and the car-targeted modifiers go into `table` (reset first).
void UpdateCarPerkComponents(Car& car, PerkCarModifierTable& table);
// The log of perks at work, so that a battle's log shows each perk acting: the first action of each
// perk in a battle is logged once (a staged perk's trigger that comes on with a result, a cabin perk's
// activation, stack or discharge). Each level's start clears it; nothing is allocated.
void ResetPerkActionLog();
// True the first time the perk (by its table position) is named since the last reset.
bool FirstPerkAction(const struct PerkDef* perk);
// Sends the stack change: runs the handler here at once and, with peers, message 164 to every client.
void EmitPerkStackChangeEffect(PerkComponent& component, bool increment);
