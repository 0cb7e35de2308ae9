// What the car's damage multiplier and protection sum ask of subsystems above the car: the shield's
// damage bonus, the physics skill's protection, the hit part's tag and protection-kind tests and the
// Bomber hero's target test. Each is optional; the answer without it is given beside it.
#pragma once
#include "Core/Base/Types.h"

class Car;
class EngineEntity;

struct CarDamageQueryHooks {
  // The car's ShieldComponent bonus while its bonus end time lies ahead (0).
  f32 (*shieldDamageBonus)(const Car& car) = nullptr;
  // The PhysicsCarSkillComponent's protection while that skill is in state 2 (0).
  f32 (*physicsSkillProtection)(const Car& car) = nullptr;
  // The hit part's item tags name "structure" (false).
  bool (*isStructurePart)(const EngineEntity& part) = nullptr;
  // The hit part passes its protection-kind test for wheel hits (without it: any running-gear part).
  bool (*takesWheelHitProtection)(const EngineEntity& part) = nullptr;
  // The Bomber hero's target test (true).
  bool (*bomberTargetOk)(const Car& car) = nullptr;
};
CarDamageQueryHooks& CarDamageQueries();
