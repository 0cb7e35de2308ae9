// What the bot controller asks of the weapons and the gameplay rules, which live above or beside the
// car and install the answers. Each slot is optional; without it the controller takes the stated
// default. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class Car;
class CarPart;
class EngineEntity;
class NavRoute;
struct WeaponAiSettings;

struct CarAiWeaponService {
  // The part is of the weapon class (default: the car's firing-part test).
  bool (*isWeapon)(const CarPart& part) = nullptr;
  // The weapon, or the deployer skill, reports itself usable (default: true).
  bool (*isUsable)(const CarPart& part) = nullptr;
  // One of the four damage amounts of its definition is above 0 (default: true).
  bool (*dealsDamage)(const CarPart& part) = nullptr;
  // Shot distance and minimum shot distance, metres (defaults 100 and 0).
  f32 (*shotDistance)(const CarPart& part) = nullptr;
  f32 (*minShotDistance)(const CarPart& part) = nullptr;
  // Fixed mount: the car turns to aim it (default: false).
  bool (*isDirectional)(const CarPart& part) = nullptr;
  // Force-sniper, no-sniper and the sniper-exclusion query (defaults false).
  bool (*forceSniper)(const CarPart& part) = nullptr;
  bool (*noSniper)(const CarPart& part) = nullptr;
  bool (*sniperExcluded)(const CarPart& part) = nullptr;
  // The weapon's AI settings and projectile (default: the settings' own defaults).
  void (*aiSettings)(const CarPart& part, WeaponAiSettings& out) = nullptr;
  // Heat over maximum heat, 0 without heat (default 0).
  f32 (*heatRatio)(const CarPart& part) = nullptr;
  // The part is a ramming part: an exploding spear, or a chain saw with its saw flag (defaults false).
  bool (*isSpear)(const CarPart& part) = nullptr;
  bool (*isFlaggedSaw)(const CarPart& part) = nullptr;
  // The part is a chain saw, flagged or not (default false).
  bool (*isSaw)(const CarPart& part) = nullptr;
  // The weapon is holding (or building) a lock on the target (default false).
  bool (*lockingOn)(const CarPart& weapon, EntityHandle target) = nullptr;
  // The weapon's projectile flies ballistic: its speed (m/s) and gravity factor; the weapon's own
  // ignore-reach test (default: every weapon ignores reach).
  bool (*ballistic)(const CarPart& weapon, f32* speed, f32* gravityFactor) = nullptr;
  bool (*ignoresReach)(const CarPart& weapon) = nullptr;
  // The weapon is an artillery piece, which fires over what blocks the sight (default false).
  bool (*isArtillery)(const CarPart& weapon) = nullptr;
  // The weapon's two range values, metres, whose middle is the distance a selector prefers (default:
  // none, no preferred distance).
  bool (*rangeValues)(const CarPart& weapon, f32* first, f32* second) = nullptr;
  // The weapon's own aim point on the target (default: none, the target's bounds centre is taken).
  bool (*aimPointFor)(const CarPart& weapon, const EngineEntity& target, Vec3* out) = nullptr;
  // Where the weapon points now, the point its shots would go to (default: none, 100 m along the
  // part's forward axis is taken).
  bool (*currentAimPoint)(const CarPart& weapon, Vec3* out) = nullptr;
  // Both repair-module flags of the part are set (default false: no repair module).
  bool (*isRepairModule)(const CarPart& part) = nullptr;
  // The part is a harpoon gun: whether its hook is out (a harpoon in flight or a rope), and what its
  // rope holds (none while none); false for any other part (default: no harpoons).
  bool (*harpoonHook)(const CarPart& weapon, bool* hookOut, EntityHandle* held) = nullptr;
  // The weapon reloads or cools down, with the seconds left (default: never).
  bool (*recharging)(const CarPart& weapon, f32* timeLeft) = nullptr;
  // Where the weapon's shots start from, its eye (default: the part's bounds centre).
  bool (*aimOrigin)(const CarPart& weapon, Vec3* out) = nullptr;
  // The weapon's firing directions let it fire at the point (the car's own parts do not block that
  // direction; default: every direction).
  bool (*firesTowards)(const CarPart& weapon, const Vec3& point) = nullptr;
};

// What the deployer state reads of a deployer skill for the current enemy.
struct CarAiDeployerInfo {
  f32 deployDistance = 0.0f;  // R
  bool canDeploy = false;     // towards the enemy
  f64 busyUntil = 0.0;
  i32 mode = 0;               // 1 placed by the skill itself; 2 with `placementFlag` too
  bool placementFlag = false;
  f32 innerRange = 0.0f, outerRange = 0.0f;
  bool lineFlag = false;      // placement needs a clear line to the enemy
};
CarAiWeaponService& CarAiWeapons();

// One capture zone of the game mode as the bot states read it.
struct CarAiZone {
  EntityHandle entity = kNoEntityHandle;  // its relationship group is the entity's
  Vec3 position;
  f32 radius = 0.0f;  // capture radius, metres
  u32 layerMask = 0;
  bool disabled = false;
};
enum CarAiZoneKind : u32 { kZoneControl = 0, kZoneConquer = 1, kZoneRivalry = 2, kZoneDomination = 3 };

// One point of the rules' accuracy curve: at target health fraction `x`, the bot's chance to hit and
// the lag (seconds) its aim trails a moving target by.
struct CarAiMercyPoint {
  f32 x = 0.0f, hitChance = 1.0f, lag = 0.0f;
};

// A mob fight area as a brigand keeps to it: its place, its patrol radius, the distance it keeps from
// its inner area's border and that inner area (-1 when it does not resolve).
struct CarAiFightArea {
  Vec3 position;
  f32 patrolRadius = 0.0f, evadeRadius = 0.0f;
  EntityHandle innerArea = kNoEntityHandle;
};

struct CarAiRulesService {
  // The rules' accuracy curve for the current mode, sorted by x; false without gameplay rules
  // (default), and then bots aim at players as at anyone.
  bool (*accuracyCurve)(const CarAiMercyPoint** points, u32* count) = nullptr;
  // The bot's scripted route is done (the car's handle).
  void (*scriptedRouteDone)(EntityHandle car) = nullptr;
  // The rules' mode number; -1 without gameplay rules (default).
  i32 (*modeNumber)() = nullptr;
  // The mode keeps its bots off defending their base: assault bots only capture (default false).
  bool (*captureOnly)() = nullptr;
  // The pre-battle phase: only companions, kamikaze companions and caravans think (default: false).
  bool (*preBattle)() = nullptr;
  // The index of the movement playback replaying the car, -1 when none is (default: none). A car
  // being replayed follows its record, not its bot.
  i32 (*movementPlaybackIndex)(const Car& car) = nullptr;
  // The first forbidden area whose box holds the point (default: none).
  EntityHandle (*forbiddenAreaAt)(const Vec3& point) = nullptr;
  // The rules' lift-teammates switch, with their lift radius (m) into `radius`; null: no gameplay rules.
  bool (*liftTeammates)(f32* radius) = nullptr;
  // The car lies overturned; it is being lifted (the car's own state; default false).
  bool (*isOverturned)(const Car& car) = nullptr;
  bool (*isBeingLifted)(const Car& car) = nullptr;
  // The world's domination points in their list order: the count and one point's box centre (none by default).
  u32 (*dominationPointCount)() = nullptr;
  Vec3 (*dominationPointCentre)(u32 index) = nullptr;
  // A domination point's holding group and the group now capturing it (-1 none); false past the list.
  bool (*dominationPointTeams)(u32 index, i32* owner, i32* capturing) = nullptr;
  // The mode's zones of a kind (CarAiZoneKind) in creation order (none by default).
  u32 (*zoneCount)(u32 kind) = nullptr;
  bool (*zoneAt)(u32 kind, u32 index, CarAiZone* out) = nullptr;
  // The way out of the warning volume that lists the car; false when none lists it (default).
  bool (*warningVolumeExit)(const Car& car, Vec3* direction, f32* distance) = nullptr;
  // The reach of a damaging area (default: half its scaled box diagonal).
  f32 (*damagingAreaRadius)(const EngineEntity& area) = nullptr;
  // The damaging area a dealer of damage stands for: the area itself, or the turret whose shot it is
  // when that turret warns of its danger; null when the dealer is no area (default: none is).
  EngineEntity* (*damagingAreaOf)(EngineEntity& dealer) = nullptr;
  // The point lies within its half width plus `radius` of some ground link's mouth (default: none).
  bool (*nearLinkMouth)(const Vec3& point, f32 radius) = nullptr;
  // The live mob fight area of that name; false when none is called so (default).
  bool (*fightArea)(const char* name, CarAiFightArea* out) = nullptr;
  // The rules make every bot blow itself up (default false).
  bool (*suicideAllBots)() = nullptr;
  // The car's spawn kind (default 0); kind 1 never counts as stuck.
  i32 (*spawnKind)(const Car& car) = nullptr;
  // The car's movers can strafe (default false).
  bool (*canStrafe)(const Car& car) = nullptr;
  // The deployer skill's answers for the enemy; false: nothing known (the state then waits).
  bool (*deployerInfo)(const EngineEntity& skill, const EngineEntity& enemy, CarAiDeployerInfo* out) = nullptr;
};
CarAiRulesService& CarAiServices();

// The world's 3D navigation mesh and route manager as a flying bot uses them (both live with the world
// entities). Without them a flying bot heads straight for its goal.
struct CarAiFlightService {
  // The car's agent in the world's 3D route manager, added on first use; null without a manager.
  void* (*agent)(Car& car) = nullptr;
  // The agent leaves the manager (the car is removed).
  void (*releaseAgent)(Car& car) = nullptr;
  void (*cancel)(void* agent) = nullptr;
  // The agent holds a position request, or an entity request whose entity resolves.
  bool (*hasLiveRequest)(void* agent) = nullptr;
  // A search run at once into `out` (destination first); false when nothing was found.
  bool (*searchNow)(void* agent, const Vec3& finish, NavRoute& out) = nullptr;
  // The mesh is there and ready.
  bool (*ready)(const Car& car) = nullptr;
  bool (*isPointInside)(const Car& car, const Vec3& point) = nullptr;
  // True when the segment is blocked for a body of that radius.
  bool (*raycast)(const Car& car, const Vec3& from, const Vec3& to, f32 radius) = nullptr;
  bool (*findRandomPos)(const Car& car, Vec3& out, const Vec3& origin, const Vec3& direction, f32 minDistance,
                        f32 maxDistance) = nullptr;
  bool (*findClosestPoint)(const Car& car, const Vec3& point, Vec3& out) = nullptr;
  // The car's sector and the goal's are the same (the car's nearest sector, the goal's sector).
  bool (*sameSector)(const Car& car, const Vec3& carCentre, const Vec3& goal) = nullptr;
  f32 (*minSectorHalfSize)(const Car& car) = nullptr;
  // The free distance from a point along a unit direction inside the mesh.
  f32 (*traceFreeDistance)(const Car& car, const Vec3& from, const Vec3& direction) = nullptr;
};
CarAiFlightService& CarAiFlight();

// The bot's view of its active equipment beyond guns: skills (modules, spells, deployers), activated
// saws, the car's perk and its cabin ability. The modules and the car's part model install the answers;
// without them no skill or saw is known and the car's groups all count as enabled.
struct CarAiSkillInfo {
  bool blocked = false;
  f64 readyTime = 0.0;    // the end of its cooldown
  bool working = false;   // in effect now
  i32 condition = 0;      // AiActivationCondition ("ai_activation_hint"); 0: the AI does not use it so
  f32 range = 0.0f;       // metres
  f32 delay = 0.0f;       // seconds the condition must hold
  i32 count = 0;          // required count
  bool booster = false;
  f32 idleTime = 0.0f;    // a booster's rest, seconds
  // Used by holding its group (a jetpack's thrust): held while the condition holds, with no delay.
  bool held = false;
  // Kind 4: the skill picks priority targets (a deployer skill's or a car's targeting settings).
  bool hasPriorityTargets = false;
  u32 priorities = 0;  // the kinds it picks first (an EnemyPriorityMask)
  u32 layerMask = 0xFFFFFFFFu;
};
struct CarAiSawInfo {
  bool active = false;
  i32 activationMode = 0;  // 0 none, 1 "activate_click", 2 "activate_hold"
  bool coolingDown = false;
  bool inReach = false;    // the saw's own reach test (cached for 0.5 s)
};
struct CarAiCabinAbility {
  bool present = false;    // a spell, a shield, deploy settings of mode 1 or 2, or working stealth
  f64 readyTime = 0.0;
  i32 hint = 0;            // "ai_activation_hint"
  i32 requiredTargets = -1;  // "ai_required_number_of_targets"
  bool hasDeploySettings = false;
  f32 optimalDistance = 0.0f;  // "ai_optimal_dist"
};
struct CarAiSkillService {
  bool (*describe)(const EngineEntity& skill, CarAiSkillInfo* out) = nullptr;
  // The working skill's own AI step.
  void (*workingStep)(EngineEntity& skill, Car& car) = nullptr;
  bool (*saw)(const EngineEntity& saw, CarAiSawInfo* out) = nullptr;
  bool (*cabinAbility)(const Car& car, CarAiCabinAbility* out) = nullptr;
  // Bit g set: fire group g may be used (default all).
  u8 (*enabledGroups)(const Car& car) = nullptr;
  // The car's perk state (default: the perk's active flag as 0 or 1).
  i32 (*perkState)(const Car& car) = nullptr;
  // The aura type ("influence_param") of a spell definition; false for an unknown spell.
  bool (*spellAuraType)(u32 spell, i32* type) = nullptr;
  // One of the weapon part's three flagged part states (kind 7).
  bool (*weaponInFlaggedState)(const CarPart& weapon) = nullptr;
  // A fire-group member's part kind (default 0).
  i32 (*partKind)(const CarPart& part) = nullptr;
};
CarAiSkillService& CarAiSkills();
