// What the car's script methods keep on the car beyond its other state groups: identity texts, damage
// scales, HUD marks and countdown, the player view effect, ammunition counters, brawl slots, repair
// amounts, joints, and the script face of the car's built-in AI (orders, weapon-group masks, script
// shooting), which the AI reads when it drives the car. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Game/Entity/GameRpc.h"

// An order a script gives the AI.
struct CarAiOrder {
  u8 kind = 0;  // 1 drive to point, 8 rotate to point
  i32 targetId = -1;
  Vec3 point;
  f32 heading = 0.0f;
  bool active = false;
  bool ignoreObstacles = false;
};

// The random-drive request: the step, the radius, the shortest leg, a spare value and the centre.
struct CarAiRandomDrive {
  f32 step = 0.0f;
  f32 radius = 0.0f;
  f32 shortest = 0.0f;
  f32 spare = 0.0f;
  Vec3 centre;
};

struct CarAiScriptState {
  CarAiOrder order;
  u32 orderStamp = 0;
  u32 previousOrderStamp = 0;
  bool awake = false;  // the think-wake flag the orders set
  i32 forcedEnemy = -1;
  bool aggressive = false;
  f32 speedLimit = 0.0f;  // m/s; 0 none
  bool caravanMode = false;
  bool caravanDirection = false;
  f64 caravanNextChange = 0.0;
  u8 weaponGroupMask = 0xFF;
  bool scriptShooting = false;
  Vec3 aimPoint;
  u8 fireMask = 0;
  u8 stickyFireMask = 0;
  bool ignoreObstacles = false;
  bool navigation = true;
  bool randomDrive = false;
  CarAiRandomDrive randomRequest;
  u32 stateFlags = 0;
  f32 orderProgress = 0.0f;
  i32 behaviour = 0;
};

// The ammunition kinds of the counters, in order.
enum CarAmmoKind : u32 { kCarAmmoBullet, kCarAmmoShotgun, kCarAmmoExplosive, kCarAmmoRocket, kCarAmmoRepair, kCarAmmoKinds };
// The incoming-damage scales, in order.
enum CarDamageScale : u32 { kScaleDirect, kScaleBlast, kScaleCollision, kScaleFlame, kScaleEnergy, kScaleSaw, kCarDamageScales };
constexpr u32 kCarBrawlSlots = 7;

struct CarScriptState {
  u32 mobDefName = 0;  // NameTable id; 0 none
  i32 spawnUniversalRating = 0;
  f32 initialHealth = 0.0f;
  String uiName;
  String designName;
  f32 weaponDamageScale = 1.0f;
  f32 damageScales[kCarDamageScales] = {1, 1, 1, 1, 1, 1};
  f32 outgoingContactDamageScale = 1.0f;
  bool engineSoundEnabled = true;
  bool notifyContact = false;
  bool importantMob = false;
  bool maxOpacity = false;
  bool drifting = false;
  bool kinematic = false;
  bool dominant = false;
  i32 personalMobDifficulty = 0;
  // The car's own ammunition ("car_ammo"): whether any kind has a capacity, the amounts, the capacities.
  bool hasCarAmmo = false;
  i32 ammo[kCarAmmoKinds] = {0, 0, 0, 0, 0};
  i32 ammoMax[kCarAmmoKinds] = {0, 0, 0, 0, 0};  // the counters' upper limits
  f64 hornUntil = 0.0;  // a horn forced by script sounds until then (game time)
  bool keepsAmmo = false;
  Game::EntityReference brawlParts[kCarBrawlSlots];
  f32 countdownDuration = 0.0f;
  f64 countdownEnd = 0.0;
  bool countdownFlag = true;
  u32 viewEffectName = 0;  // NameTable ids
  f32 viewCurrent = -1.0f;
  f32 viewTarget = -1.0f;
  f32 viewBlendTime = 0.0f;
  u32 colorRemapTexture = 0;
  // No script view effect, its parameters back to unset.
  void ResetViewEffect() {
    viewEffectName = 0;
    viewCurrent = -1.0f;
    viewTarget = -1.0f;
    viewBlendTime = 0.0f;
  }
  bool combineSoundDisabled = false;
  String detachSoundOverride;
  CarAiScriptState ai;
};
