// What the entity core's damage bookkeeping asks of the game systems above it (gameplay rules, combat
// log, items, cars and their parts). Each hook is optional: without it the answer is the neutral one
// given beside it, so the entity core runs alone in tools and tests. The owners install their hooks
// at start-up. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;
class EntityWorld;
struct DamageInfo;
namespace DamageItems {
struct ItemRef;
}
struct AuraHolderComponent;
class BitStream;

// What a target class may change before the common factors: the armour sum, the car whose aura
// holder and perks count, the aura holder itself.
struct DamageTargetState {
  f32 armor = 0.0f;
  EngineEntity* car = nullptr;
  AuraHolderComponent* holder = nullptr;
};

// What an absorbing car part answers about its perk.
struct AbsorberPerk {
  u32 kind = 0;                     // absorbing perks are of kind 116
  bool stopsWhileDepleted = false;  // the perk absorbs nothing while the part is depleted
  f32 share = 0.0f;                 // the absorbed share
  bool depleted = false;            // the part's absorption capacity is used up
};

class RadarVisionList;
// What the radar reads of a car.
struct RadarCarInfo {
  RadarVisionList* list = nullptr;  // the car's own list (null: none)
  bool stealthed = false;
  f32 rangeReduction = 0.0f;
  f32 sharingRadius = 0.0f;
};

// What the inventory needs of an item's definition.
struct InventoryItemInfo {
  i32 stackLimit = 1;
  bool physicalCargo = false;  // "gameplay_inventory_physical_cargo"
  i32 category = 0;            // an EInventoryItemType value (the item table resolves it)
  u32 cargoDef = 0;            // "cargo_def" name id, 0 when missing
};

// The car's flags that decide whether level hazards count it.
struct CarFlags {
  bool deployedBySkill = false;  // made by a skill of another car
  bool nestedCar = false;        // a car carried inside another
  bool thinkSuspended = false;   // the replicated state that suspends most of the car's per-update work
};

struct GameplayHooks {
  // Whether gameplay rules exist (false); the game logic answers from its current rules.
  bool (*rulesExist)() = nullptr;
  // The car parameter modifiers the rules hold for a player slot (none).
  const class CarModifierSet* (*playerCarModifiers)(i32 player) = nullptr;
  // Damage record of the combat log (none).
  void (*combatLogDamage)(EngineEntity* owner, const DamageInfo& result, f32 damage, bool killed,
                          bool wasDead) = nullptr;
  // The combat log hears that a level starts: the level's number, map path and gameplay (none).
  void (*combatLogLevelStart)(u32 counter, const char* mapPath, const char* gameplay) = nullptr;
  // The rules' damage and heal notifications (none).
  void (*rulesDamage)(EngineEntity* owner, const DamageInfo& result, bool killed, f32 healthDamage) = nullptr;
  void (*rulesHeal)(EngineEntity* owner, f32 amount) = nullptr;
  // Damage scale between the owner's and the inflictor's players (1).
  f32 (*levelScale)(EngineEntity* owner, EngineEntity* inflictor) = nullptr;
  // The "score_damage_coef" of an item's definition (1).
  f32 (*itemScoreCoef)(const DamageItems::ItemRef& item) = nullptr;
  // The rules let assists count however old they are (false).
  bool (*unlimitedAssistTime)() = nullptr;
  // Counts one hit of the item in the player's weapon statistics (none).
  void (*countShotHit)(i32 player, const DamageItems::ItemRef& item) = nullptr;
  // Counts one shot fired by the item in the current statistics record of the player (none).
  void (*countShotFired)(i32 player, const DamageItems::ItemRef& item) = nullptr;
  // The class step of cars, car parts, characters, collectables and shields (none).
  void (*damageTargetClass)(EngineEntity* owner, const DamageInfo& request, DamageInfo& result,
                            DamageTargetState& state) = nullptr;
  // The hit reaction of a target class (none).
  void (*hitReaction)(EngineEntity* owner, const DamageInfo& result) = nullptr;
  // The perk of an absorbing car part; false when it has none.
  bool (*absorberPerk)(EngineEntity* part, AbsorberPerk* out) = nullptr;
  // Whether the entity is a car (false); the car's owner entity (none); the attacker car's damage factor
  // on heated targets (1).
  bool (*isCar)(const EngineEntity* entity) = nullptr;
  EntityHandle (*carOwner)(const EngineEntity* car) = nullptr;
  f32 (*carCalcinationFactor)(const EngineEntity* car) = nullptr;
  // The item perk of the request's source against the owner's item tags: 1 + the perk's value when
  // it counts (1).
  f32 (*itemPerkFactor)(const EngineEntity* owner, const DamageInfo& request) = nullptr;
  // A weapon on a car whose active ability raises weapon damage: 1 + the ability's bonus (1).
  f32 (*weaponTargetFactor)(const EngineEntity* owner) = nullptr;
  // The hit car's state byte and the factor of its damage perk (1).
  f32 (*carPerkFactor)(const EngineEntity* car, u8* carState) = nullptr;
  // Whether the dealer is a weapon, with its calcination bonus and direct factor (false).
  bool (*weaponCalcination)(const EngineEntity* dealer, f32* bonus, f32* directFactor) = nullptr;
  // ---- radar vision ----
  // What the radar reads of a car (false when the entity is no car).
  bool (*radarCar)(const EngineEntity* car, RadarCarInfo* out) = nullptr;
  // Turrets flagged radar-detectable and land mines: seen only at close range (false).
  bool (*radarCloseRangeOnly)(const EngineEntity* entity) = nullptr;
  // Whether one of the car's detectors covers the point (false).
  bool (*radarDetectorCovers)(const EngineEntity* car, const Vec3& point) = nullptr;
  // Calls `visit` for each car of the world until it answers false (none).
  void (*forEachCar)(const EntityWorld* world, bool (*visit)(EngineEntity* car, void* context),
                     void* context) = nullptr;
  // Calls `visit` with the two ends of each rope of the world, in list order, until it answers false;
  // an end that does not resolve is null (none).
  void (*forEachRope)(const EntityWorld* world, bool (*visit)(EngineEntity* first, EngineEntity* second, void* context),
                      void* context) = nullptr;

  // ---- cars ----
  // Whether the car has its vehicle physics object (false); its updates around the physics step and
  // the deferred update it queued (none).
  bool (*carHasVehiclePhysics)(EngineEntity* car) = nullptr;
  void (*carPrePhysicsUpdate)(EngineEntity* car, f64 dt) = nullptr;
  void (*carPostPhysicsUpdate)(EngineEntity* car, f32 dt) = nullptr;
  void (*carProcessQueuedUpdate)(EngineEntity* car) = nullptr;
  // The rules' critical collision speed in km/h (0: the console's) and their "explode_car_on_death"
  // (false).
  f32 (*rulesCriticalCollisionSpeed)() = nullptr;
  bool (*rulesExplodeCarOnDeath)() = nullptr;
  // The rules' "allow_friendly_fire" and "allow_car_repair" (false without rules).
  bool (*rulesAllowFriendlyFire)() = nullptr;
  bool (*rulesAllowCarRepair)() = nullptr;
  // The rules' battle state (READYCHECK 0 ... ACTIVE 5, FINISH 6, FINALIZATION 7; -1 before the first)
  // and their gameplay kind (0 none); -1 and 0 without rules.
  i32 (*rulesBattleState)() = nullptr;
  i32 (*rulesGameplayKind)() = nullptr;
  // Whether the rules have the car's wreck removed after a while: their "need_remove_wrecks", their
  // mode class 2, their wreck-removal test, a mob, a test drive (false).
  bool (*rulesRemoveWrecks)(const EngineEntity* car) = nullptr;
  // Whether the car editor is in its test drive (false).
  bool (*editorTestDrive)() = nullptr;
  // The car's cooldown bonus (0).
  f32 (*carCooldownBonus)(const EngineEntity* car) = nullptr;
  // The car's flags; false when the entity is no car (all clear).
  bool (*carFlags)(const EngineEntity* car, CarFlags* out) = nullptr;
  // Whether the car pushes the fading debris it touches: it is flagged as taking part in the
  // simulation and is not being removed (false).
  bool (*carPushesDebris)(const EngineEntity* car) = nullptr;
  // ---- inventories ----
  // What the item table says of an item (false: no definition).
  bool (*inventoryItem)(const DamageItems::ItemRef& item, InventoryItemInfo* out) = nullptr;
  // The local player's slot, -1 when none (-1).
  i32 (*localPlayerSlot)() = nullptr;
  // ---- game base entities ----
  // Whether this process is a dedicated server (false); the game logic answers from the program kind.
  bool (*dedicatedServer)() = nullptr;
  // Whether the level's game entities are active (between "SV_OnGameEntitiesActivated" and
  // "SV_OnGameEntitiesDeactivated"; true without a game logic to ask).
  bool (*gameEntitiesActive)() = nullptr;
  // Whether the level is a remote view, a network client's or a replay viewer's, which never decides
  // what the world's owner decides (false).
  bool (*remoteView)() = nullptr;
  // Whether the entity is a turret (false).
  bool (*isTurret)(const EngineEntity* entity) = nullptr;
  // The rules hear of an entity's death (none).
  void (*rulesEntityDied)(EngineEntity* victim, const DamageInfo& request) = nullptr;
  // The scripts' game event listeners hear of a world entity's death on the authority (none).
  void (*scriptEntityDeath)(EngineEntity* victim, const DamageInfo& request) = nullptr;
  // The rules' snapshot thinning switch (off) and their mode value (0).
  bool (*snapshotThinning)() = nullptr;
  i32 (*rulesMode)() = nullptr;
  // The rules' mode byte and the answer of their mode query (0); whether a player slot is in use
  // (false) and its relationship group (0); whether the game services are connected (false).
  i32 (*rulesModeByte)() = nullptr;
  i32 (*rulesModeQuery)() = nullptr;
  bool (*playerInUse)(i32 slot) = nullptr;
  i32 (*playerGroup)(i32 slot) = nullptr;
  // The rules' observer test of a player slot (false).
  bool (*playerIsObserver)(i32 slot) = nullptr;
  bool (*gameServicesConnected)() = nullptr;
  // Sends an entity notification with its payload (may be null) to every client; false when this
  // machine serves no networked battle or the entity has no network id (nothing sent).
  bool (*sendEntityNotification)(EngineEntity* entity, u32 number, const BitStream* payload) = nullptr;
  // The player's entity (none).
  EngineEntity* (*playerEntity)(i32 player) = nullptr;
  // Whether the car has a free cargo socket (false); spawns a cargo entity of the definition in one
  // (null: none spawned).
  bool (*carHasFreeCargoSocket)(EngineEntity* car) = nullptr;
  EngineEntity* (*spawnCargo)(EngineEntity* car, u32 cargoDefName) = nullptr;
  // Whether the definition exists (false); the game logic answers from the definition table.
  bool (*entityDefExists)(u32 defName) = nullptr;
  // Hands a cargo car part to its car's part removal; false when the cargo is no car part.
  bool (*removeCargoPart)(EngineEntity* cargo) = nullptr;
  // The rules hear that a player lost an item with its cargo (none).
  void (*itemLost)(i32 player, const DamageItems::ItemRef& item) = nullptr;
  // The line-of-sight answer: 0 visible, 2 hidden but may count after a shot, other values not (none:
  // 1, nothing is in sight). The game logic answers from its visibility cache.
  u32 (*lineOfSight)(const EngineEntity* observer, const EngineEntity* target) = nullptr;
  // The game logic's controlling player of the entity, -1 for none (-1): the slot whose player entity
  // it is.
  i32 (*controllingPlayer)(const EngineEntity* entity) = nullptr;
  // Whether a player slot is played by a bot (none: no slot is).
  bool (*playerIsBot)(i32 slot) = nullptr;
  // ---- usable objects ----
  // Whether the user holds what hold mode 2 (the use button) or 3 (the horn) asks for: a car its
  // use-button flag with use state 0 or 4, or its horn; a character its use input once its use-allowed
  // time has come, in both modes (false: other entities).
  bool (*holdsUseInput)(const EngineEntity* user, i32 holdMode) = nullptr;
  // The car's or the character's use handler for a completed use (none).
  void (*runUseHandler)(EngineEntity* user, EngineEntity* object) = nullptr;
  // The rules' used-object hook (none).
  void (*rulesObjectUsed)(EngineEntity* object, EngineEntity* user) = nullptr;
  // Posts the script event "SV_OnEntityUsed" with {objectId, userId, playerIdx} (none); the game logic
  // queues it on its script events.
  void (*postEntityUsed)(EntityHandle object, EntityHandle user, i32 playerSlot) = nullptr;
  // A client's game interface refreshes after an object's usable record arrived (none).
  void (*usableRefreshed)(EngineEntity* object) = nullptr;
};

GameplayHooks& Gameplay();
// The local player's entity (by the hooks above) is `e` or one of its ancestors: the player hears the
// "_p" form of its sounds and sees its own feedback.
bool LocalPlayerIsOrHolds(const EngineEntity& e);
