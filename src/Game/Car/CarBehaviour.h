// The view-side and ability rules of a car that the think pass runs (visibility for the local viewer,
// camera transparency, the remotely steered entity, the half-grounded flag, the leviathan focus) and what
// they ask of the systems around the car that are not in yet: the player's view ray and camera, the stealth
// logic of the modes, the perk and shield components of the parts. Each hook is optional; the neutral
// answers give a car that is seen, has no remote view and no components. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class Car;
class CarPart;
class EngineEntity;

// The stealth logic's state that the car keeps (the modes' stealth code fills it).
struct CarStealthState {
  bool active = false;
  bool hasModule = false;
  EntityHandle moduleEntity = kNoEntityHandle;
  EntityHandle speedEntity = kNoEntityHandle;  // whose speed sets the detection radius
  bool revealAllowed = true;
  f32 level = 0.0f;  // stealthed from 0.85
  f32 detectionRadius = 35.0f, maxDetectionRadius = 35.0f;  // "detection_radius", "max_detection_radius"
  f32 speedForMin = 0.0f, speedForMax = 0.0f;              // km/h
  bool secondFlag = false;  // other stealth sources
};
constexpr f32 kCarStealthedLevel = 0.85f;

struct CarBehaviourHooks {
  // The player's own view ray (position, direction) when the slot has a valid view record.
  bool (*viewRay)(i32 slot, Vec3* origin, Vec3* direction) = nullptr;
  // The active camera: its position and look-at point (false: none).
  bool (*camera)(Vec3* position, Vec3* lookAt) = nullptr;
  // Either of the two car-camera state flags that stop the transparency test.
  bool (*cameraBlocksTransparency)() = nullptr;
  // The car camera's "cruiseMissileKillCamTime" (none: 1 second).
  f32 (*cruiseMissileKillCamTime)() = nullptr;
  // The controlled entity's return-control flag (a cruise missile's "phase2_return_control").
  bool (*returnsControl)(const EngineEntity& entity) = nullptr;
  // The hide operation of an entity (none: the scene-hidden flag), and a part's "always_hidden".
  void (*hide)(EngineEntity& entity, bool hidden) = nullptr;
  bool (*alwaysHidden)(const CarPart& part) = nullptr;
  // A projectile shield whose hide-with-owner flag is clear stays shown when its owner hides.
  bool (*keepsShownWithOwner)(const EngineEntity& entity) = nullptr;
  // The perk components' and parts' visibility refresh, the deployer's state, the sight highlight.
  void (*refreshPartVisibility)(Car& car) = nullptr;
  // The perk components: a use event, a trigger.
  void (*perkComponentUse)(EngineEntity& entity, f32 a, f32 b, f32 c) = nullptr;
  void (*perkComponentTrigger)(EngineEntity& entity) = nullptr;
  // A part's kind for the perk hooks: a boosting booster (with its item class), a weapon whose parameter
  // record exempts its shots from revealing.
  bool (*boostingBooster)(const EngineEntity& part, u32* itemClass) = nullptr;
  bool (*revealExempt)(const EngineEntity& part) = nullptr;
  // A firing booster part's thrust (above 0 when it pushes), its world thrust point and unit thrust axis;
  // false: not a booster. The car's physics pre-update pushes with it.
  bool (*boosterThrust)(const EngineEntity& part, f32* thrust, Vec3* point, Vec3* axis) = nullptr;
  // The car's body touches a game entity friendly to it (none: the car's own contact list answers).
  bool (*touchesFriend)(const Car& car) = nullptr;
  // The game mode's booster target speed, km/h (none or 0 or less: Car.BoostValue.TargetSpeed).
  f32 (*boosterTargetSpeed)() = nullptr;
  // The stealth logic leaves stealth because of a part; the aura holder hears of a use.
  void (*leaveStealth)(Car& car, EngineEntity* part) = nullptr;
  // The car's parameter set-up: a car whose definition sets "has_stealth" binds its stealth logic to
  // itself and configures it while it is its own source.
  void (*setUpOwnStealth)(Car& car) = nullptr;
  void (*auraHolderUse)(Car& car) = nullptr;
  // The class tests the wall-hack reads: a turret, a quadrocopter or a shield skill.
  bool (*wallHackTarget)(const EngineEntity& entity) = nullptr;
};
CarBehaviourHooks& CarBehaviour();

// A booster's thrust share at `speedKmh`: 1 up to `limit` (or when target = limit), falling by the power
// `degree` to 0 at `target`: ((target - min(s, target)) / (target - limit))^degree.
f32 BoosterSpeedFactor(f32 speedKmh, f32 target, f32 limit, f32 degree);

// The visible-to-a-car test: false for a hidden entity; true with a SPY_DRONE aura and no RADAR_JAMMING;
// else the entity's radar vision verdict; else true.
bool IsVisibleToCar(const EngineEntity* entity, const Car& car);
// The viewed player's own entity, no local player, or friendly to the viewed player.
bool IsViewerOrFriendly(const EngineEntity* entity);
// The detection radius of a stealthed car from its speed (km/h) and the stealth record.
f32 StealthDetectionRadius(const CarStealthState& stealth, f32 speedKmh);
// Hides or shows the entity and its whole child tree (a forced hide reaches projectile shields too).
void SetHiddenRecursive(EngineEntity* entity, bool hidden, bool forced);

// What the structure refresh asks of the renderer and the world's entities (each optional).
struct CarStructureHooks {
  void (*setCustomData)(EngineEntity& entity, const Vec4& colour, u32 a, u32 b) = nullptr;
  void (*stealthPresentation)(Car& car, i32 mode, f32 level) = nullptr;
  // A leg's foot point (world) offered to the hurt boxes and trigger volumes, which the world's entities
  // own: each takes the car (or the leg part, for boxes that take parts) when the point lies inside.
  void (*offerFootPoint)(Car& car, EngineEntity& legPart, const Vec3& foot) = nullptr;
};
CarStructureHooks& CarStructureRefresh();

struct CameraCorrectionRecord;
// The record `index` of the entity's camera corrections (record index + 1 of its component; the head
// record is not reachable). No entity, no component or an index outside the records: the shared default.
const CameraCorrectionRecord* GetCameraCorrectionRecord(const EngineEntity* entity, i32 index);
// The highlight colour of a packed 0xAARRGGBB value: the colour bytes / 255 times the alpha byte, w 1.
Vec4 SniperHighlightColour(u32 packed);
// The distance a car fades out at: 0.5 / share × the scaled box diagonal, at least 32 (32 for a share
// that is not positive).
f32 CarFadeDistance(const Vec3& extent, f32 share);

// The behaviour's think steps, notifications and script operations (from the car's start-up).
void InstallCarBehaviour();
void RemoveCarBehaviour();
