// A car's computed numbers: health, radii, engine power, speeds and limits, masses, resistances,
// multipliers. They are not in the definition: `ComputeCarParams` derives them from the cabin and the
// parts (their definitions and perks) and the car's modifier set whenever the car's make-up changes.
// Speeds and speed limits in km/h. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Game/Car/CarModifiers.h"

class EngineEntity;
class ScriptTable;

struct CarParams {
  f32 health = 100.0f;
  f32 radarRadius = 0.0f;
  f32 radioRadius = 0.0f;
  f32 mineDetectionRadius = 0.0f;
  f32 infravisionRadius = 0.0f;
  f32 jammerRadius = 0.0f;
  f32 weldedHealthMul = 0.0f;
  f32 weldedProtectionMul = 0.0f;
  f32 hitImpulseResistance = 1.0f;
  f32 recoilImpulseResistance = 1.0f;
  f32 speedLimit = 130.0f;
  f32 speedLimitNoPhysicsModifiers = 130.0f;
  f32 flightSpeedLimit = 130.0f;
  f32 flightForwardInputAdd = 0.0f;
  f32 minReverseSpeedLimitCoef = 0.0f;
  f32 sideSpeedLimitCoef = 1.0f;
  f32 overallSpeedLimit = 130.0f;
  f32 maxSpeed = 0.0f;
  f32 flightMaxSpeed = 0.0f;
  f32 enginePower = 0.0f;
  f32 flightEnginePower = 0.0f;
  f32 brakeValue = 0.0f;
  f32 tonnage = 100.0f;
  f32 flightTonnage = 100.0f;
  f32 criticalMass = 200.0f;
  f32 suicideBlastDamage = 0.0f;
  f32 suicideBlastRadius = 0.0f;
  f32 classMultipliers[6] = {1, 1, 1, 1, 1, 1};
  f32 collisionDamage = 0.0f;
  f32 blastRadiusMul = 0.0f;
  f32 selfProtectionMul = 0.0f;
  // health, collision damage, damage transmission, blast, collision, direct, energy, flame, frost, saw
  f32 fortifier[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool healthPercentFlag = false;
  f32 healthPercentSpeedLimitIncrease = 0.0f;
  f32 healthPercentEnginePowerMul = 0.0f;
  bool loadPenaltyFlag = false;
  i32 groundLoadPenaltyPercent = 0;
  i32 flightLoadPenaltyPercent = 0;
  f32 perkImpulseResistMul = 0.0f;
  f32 perkProjectileSpeedMul = 0.0f;
  f32 perkProjectileImpulseMul = 0.0f;
  f32 perkProjectilePiercingMul = 0.0f;
  f32 perkRailgunPiercingMul = 0.0f;
  f32 highSpeedMinSpeed = 0.0f;
  f32 highSpeedMaxSpeed = 0.0f;
  f32 highSpeedProtectionMul = 0.0f;
  f32 highSpeedSpreadRotIncMul = 0.0f;
  f32 highSpeedSpreadStabilityMul = 0.0f;
  f32 weaponsHealthCooldownMul = 0.0f;
  f32 reserved[2] = {0, 0};
  f32 cabinEnginePower = 0.0f;
  f32 helicopterMovePitchOffset = 7.0f;
  f32 repairSpeed = 100.0f;
  f32 repairPrepareTime = 0.0f;
  f32 repairInterruptTime = 0.0f;
};

// One part of the computation: the part entity, its item and its definition table (the keys of its
// cabin, part, engine and running-gear data are read from that table).
struct CarParamsPart {
  const EngineEntity* entity = nullptr;
  const DamageItems::ItemRef* item = nullptr;
  const ScriptTable* definition = nullptr;
  u8 kind = 10;             // EWheelType
  bool powerDisabled = false;  // a powered part that is switched off contributes nothing
  u32 multiPartCount = 0;      // sub-parts and destroyed sub-parts (0: not a multi-part)
  u32 multiPartDestroyed = 0;
};

struct CarParamsInputs {
  CarParamsPart cabin;
  const CarParamsPart* parts = nullptr;
  u32 partCount = 0;
  f32 healthMultiplier = 1.0f;
  bool leviathan = false;
  f32 mass = 0.0f;
  const CarModifierSet* modifiers = nullptr;
  u32 movementType = 0;
  bool flightMode = false;
  const u32* excludedIds = nullptr;  // entity ids whose running-gear masses and resistances do not count
  u32 excludedCount = 0;
  // The car whose hero's values apply (through the item services' hero lookup); none: no hero.
  const class Car* heroCar = nullptr;
};

// The entry of one part as the car passes it: its item, definition and kind, whether it is a powered part
// switched off, and for a multi-part its sub-parts and how many of them are disabled.
CarParamsPart MakeCarParamsPart(const class CarPart& part);

// False, with the record left at its defaults, when the cabin has no definition.
bool ComputeCarParams(CarParams& out, const CarParamsInputs& in);
