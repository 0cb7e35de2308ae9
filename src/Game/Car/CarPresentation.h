// What the car's small presentation and state operations ask of the sound, effect, light, rendering and
// interaction systems (each optional; none: nothing presented). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class Car;
class EngineEntity;

struct CarPresentationHooks {
  // One event at a point (`player`: its "%s_p" form).
  void (*playSoundAt)(const char* sound, bool player, const Vec3& at) = nullptr;
  void (*spawnEffect)(EngineEntity& at, const char* effect) = nullptr;
  // A point light of that definition at the entity, switched on; false when it could not be made.
  bool (*spawnLight)(EngineEntity& at, const char* def) = nullptr;
  // The rendering components' detail texture switch on an entity.
  void (*setDetailTexture)(EngineEntity& entity, bool on) = nullptr;
  // The car's interaction target (its usable in reach) and the stealth's switch-off.
  EngineEntity* (*interactionTarget)(Car& car) = nullptr;
  void (*deactivateStealth)(Car& car) = nullptr;
};
CarPresentationHooks& CarPresentation();

// Whether the entity holds an aura of that type (false for none and without a holder).
bool EntityHasAura(const EngineEntity* entity, i32 auraType);
