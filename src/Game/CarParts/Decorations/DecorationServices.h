// What the decorative parts (firework launchers, activated decorations) ask of systems outside the car
// parts: the car's inherited entity state, the scene's active views, the blast sounds, the dynamic
// light switch, and the sound listener. Each entry starts empty and its owner fills it;
// an empty entry answers "no" (lights: on). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class Car;
class EngineEntity;

struct DecorationServices {
  // The car's inherited entity state query (a replay or preview copy that re-runs a recorded launch).
  bool (*inheritedState)(const Car& car) = nullptr;
  // Whether an active view of the entity's scene is nearer to it than sqrt(distanceSq).
  bool (*viewNear)(const EngineEntity& entity, f32 distanceSq) = nullptr;
  // The blast sounds of the entity's definition played at the point.
  void (*blastSounds)(EngineEntity& entity, const Vec3& point) = nullptr;
  // The game's dynamic lights are enabled.
  bool (*dynamicLights)() = nullptr;
  // The part is farther from the sound listener than its work-sound range.
  bool (*beyondListener)(const EngineEntity& part) = nullptr;
  // The car is the local player's entity.
  bool (*localPlayerCar)(const Car& car) = nullptr;
};

DecorationServices& GetDecorationServices();
// Registers the decorations' classes and their remote call, and joins the car's part activation.
void RegisterDecorationParts();
