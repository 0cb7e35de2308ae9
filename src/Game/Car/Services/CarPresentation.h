// What the car's presentation (its sounds, rumble and lights) and its small presentation and state
// operations ask of the game around it that lives in higher layers: whose view this machine shows and
// where the main view's camera stands (the game logic installs them at its start; without them the local
// player's slot is the viewed one and no camera is known, so every car gets the far zoom, 1); how brightly
// a rocket glows (the projectiles'); and the sound, effect, light, rendering and interaction systems'
// operations (each optional; none: nothing presented). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class Car;
class EngineEntity;

struct CarPresentationHooks {
  // The viewed player's slot: the spectated player while a valid one is spectated, else the client's own
  // (none: the local player's slot).
  i32 (*viewedPlayerSlot)() = nullptr;
  // The main view camera's world position; false when there is none.
  bool (*mainCameraPosition)(Vec3* out) = nullptr;
  // The car camera's nearest and farthest zoom distances and where between them the player's zoom
  // stands (0..1); false when there is no car camera.
  bool (*cameraZoom)(f32* minDistance, f32* maxDistance, f32* fraction) = nullptr;
  // A flame rocket's glow, its current light intensity (the projectiles'; none: every rocket is dark).
  f32 (*rocketGlow)(const EngineEntity& rocket) = nullptr;
  // One event at a point (`player`: its "%s_p" form).
  void (*playSoundAt)(const char* sound, bool player, const Vec3& at) = nullptr;
  void (*spawnEffect)(EngineEntity& at, const char* effect) = nullptr;
  // A point light of that definition at the entity, switched on; false when it could not be made.
  bool (*spawnLight)(EngineEntity& at, const char* def) = nullptr;
  // The rendering components' detail texture switch on an entity.
  void (*setDetailTexture)(EngineEntity& entity, bool on) = nullptr;
  // The stealth's switch-off.
  void (*deactivateStealth)(Car& car) = nullptr;
  // A hit above 0 on a server car from `attacker` (null when it is gone): its stealth may end.
  void (*stealthDamaged)(Car& car, f32 amount, EngineEntity* attacker) = nullptr;
  // Whether a hover part runs in the third physics skill (the skill component's; none: never).
  bool (*thirdPhysicsSkill)(const EngineEntity& car, const EngineEntity& part) = nullptr;
  // The main camera's quake at a point (the car camera's; none: no quake) and a step decal in the impact decal manager
  // (none: no decal): at a point with a normal from the material's decal table; `foot` and `size` are
  // given for the vertical legs' decals (their foot bone and size), null for the legs' plain decals.
  void (*cameraQuake)(const Vec3& at, f32 impulse, f32 reach, f32 duration) = nullptr;
  void (*stepDecal)(const Vec3& at, const Vec3& normal, const class ScriptTable& desc, const struct Matrix4* foot,
                    const Vec3* size) = nullptr;
  // The wheel work state of a part's cover (the car parts' cover component): a wheel's rotation speed or
  // a screw drive's speed, and whether the part is mounted facing inwards (none: no cover follows).
  void (*wheelWork)(class CarPart& part, f32 speed, bool inward) = nullptr;
  // A wheel's spin for the saws that ride on it: the wheel's angular speed (rad/s) and radius (m), once
  // per frame of the car's running gear (the weapons' saw wheels; none: nothing).
  void (*sawWheelSpin)(class CarPart& part, f32 angularSpeed, f32 radius) = nullptr;
  // How strongly a leviathan core burns for its overlay: 1 - its cooler share (the car parts' core;
  // none, or another entity: 0).
  f32 (*ignition)(const EngineEntity& entity) = nullptr;
  // The car's status bits (1 acid, 2 electro, 4 burning, 8 frost; the damage areas'; none: 0); whether
  // a homing missile is locked on the car or one of its parts, with the nearest one's distance (the
  // projectiles'; none: never); the highest detection value of the car's stealth detectors (the
  // modules'; none: 0).
  u32 (*statusBits)(const Car& car) = nullptr;
  bool (*lockedMissileDistance)(const Car& car, f32* distance) = nullptr;
  f32 (*stealthDetection)(const Car& car) = nullptr;
};
CarPresentationHooks& CarPresentation();
// Whether the main view's camera stands within `distance` of the point (false without a camera).
bool MainCameraWithin(const Vec3& at, f32 distance);

// Whether the entity holds an aura of that type (false for none and without a holder).
bool EntityHasAura(const EngineEntity* entity, i32 auraType);
