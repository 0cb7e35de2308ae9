// The operations behind the car's script methods that belong to the car behaviour, the parts, the
// modules and the AI (each installs its entries when it starts). A method whose operation is not
// installed does nothing and answers its no-result value (nil, false, 0 or an empty table).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class Car;
class CarPart;
class EngineEntity;
class ScriptTable;
struct CarAiRandomDrive;

struct CarScriptOpsTable {
  // Car behaviour.
  bool (*isInStealth)(const Car& car) = nullptr;
  void (*suicide)(Car& car, bool flag, bool second, bool third) = nullptr;
  void (*setDeactivated)(Car& car, bool deactivated) = nullptr;
  void (*setKinematicPhysics)(Car& car, bool on) = nullptr;
  void (*setDominantPhysics)(Car& car, bool on) = nullptr;
  void (*createStaticPhysics)(Car& car) = nullptr;
  void (*makePartsUndamageable)(Car& car) = nullptr;
  bool (*checkPartsCollision)(Car& car, bool flag) = nullptr;
  void (*refreshPveMobScale)(Car& car) = nullptr;
  void (*equipDye)(Car& car, const char* dye) = nullptr;
  void (*addCarAmmo)(Car& car, const char* ammo, i32 amount) = nullptr;
  void (*refillPartsAmmo)(Car& car, f32 fraction) = nullptr;
  // Appends up to `capacity` owned entities; returns how many.
  u32 (*ownedEntities)(Car& car, EngineEntity** out, u32 capacity) = nullptr;
  void (*showInHud)(Car& car, bool show) = nullptr;
  void (*forceHorn)(Car& car, f32 seconds) = nullptr;
  void (*activateRepair)(Car& car, bool flag) = nullptr;
  void (*deactivateRepair)(Car& car) = nullptr;
  void (*setAdventureData)(Car& car, const ScriptTable& data) = nullptr;
  void (*resetAdventureData)(Car& car) = nullptr;
  // Car parts.
  i32 (*partDescriptorKind)(const CarPart& part) = nullptr;  // the item definition's part kind; -1 none
  CarPart* (*equipCarPart)(Car& car, const char* item, const char* second, const Vec3& position, bool flag) = nullptr;
  bool (*equipBrawlCarPart)(Car& car, i32 slot, const char* item, const char* third) = nullptr;
  bool (*partCoolingDown)(const CarPart& part) = nullptr;
  void (*quickMsgIcon)(Car& car, i32 index) = nullptr;
  // Modules.
  void (*deactivateJoint)(EngineEntity& joint, bool releaseCars) = nullptr;
  // The AI.
  void (*driveAlongPath)(Car& car, EngineEntity* path, bool cycled) = nullptr;
  void (*pursuitEntity)(Car& car, EngineEntity* target) = nullptr;
  void (*followEntity)(Car& car, EngineEntity* target) = nullptr;
  bool (*randomDriveTest)(Car& car) = nullptr;
  void (*planRandomDrive)(Car& car, const CarAiRandomDrive& request, bool firstPlanner) = nullptr;
  i32 (*parseBotBehavior)(const char* text) = nullptr;  // the bot-behaviour enumeration; 0 without it
  void (*setBehavior)(Car& car, i32 behaviour, const ScriptTable* parameters) = nullptr;
  void (*releaseRouteSlot)(Car& car) = nullptr;
};
CarScriptOpsTable& CarScriptOps();
