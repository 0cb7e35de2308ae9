// What the car's parameter hand-over to its vehicle asks of other owners: the speed-limiting record of
// an entity (the car parts: a part or effect that slows the car while it is active) and the physics
// skill component's values (the car skills). Until an owner installs its entry, no entity limits the
// speed and no skill value reaches the vehicle.
#pragma once
#include "Core/Base/Types.h"

class Car;
class EngineEntity;
class IVehiclePhysics;

// One active limiter: each limit x becomes (x - max(ratio * x, minimum)) * blend + max(ratio * x, minimum).
struct CarSpeedLimiter {
  bool limiting = false;  // the entity's limiting flag
  f32 ratio = 0.0f;       // > 0 to count
  f32 blend = 0.0f;       // 0..1: 0 the full limit, 1 no effect
  f32 minimum = 0.0f;     // km/h
};

struct CarVehicleParamHooks {
  // False when the entity is not a limiter or its activity test fails.
  bool (*speedLimiter)(const EngineEntity& entity, CarSpeedLimiter* out) = nullptr;
  // Copies the car's PhysicsCarSkillComponent values into the vehicle; false when the car has none.
  bool (*physicsSkill)(const Car& car, IVehiclePhysics& vehicle) = nullptr;
};
CarVehicleParamHooks& CarVehicleParams();
