// `MuzzleFlash`: the short-lived point light a weapon (or another emitter) shows when it fires. The
// light sits at an offset from its owner; its brightness follows the flicker pattern of its light
// definition (letters 'a' = 0 to 'z' = 1.0, 0.04 a letter, spread over the flash's duration) or, with
// an empty pattern, a random flicker, and a non-looping flash ends after its duration. The settings
// are the weapon's reading of the light definition (`WeaponMuzzleFlash`). `FlickerEnvelope` lets a
// continuous emitter fade such a pattern in and out.
//
// Lights exist only while `Client.LightsQuality` is above 0 and the owner's layer bits meet the active
// light layer; the light item lives in the owner's scene. The random draws come from the program's
// shared generator. Weapons reach the flashes through their `muzzleFlash` service, which the car
// modules fill with a small pool updated by the game logic's frame. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Matrix4.h"
#include "Game/Weapons/WeaponDefinition.h"

class EngineEntity;
class Scene;
class Weapon;

// The pattern's value at `t` seconds into a flash of `duration` seconds: 1 for an empty pattern, the
// letter's value for one letter, else the blend between the two letters around that point.
f32 FlickerPatternValue(const char* pattern, f32 t, f32 duration);

struct MuzzleFlash {
  static constexpr u64 kNoLight = ~0ull;
  EngineEntity* owner = nullptr;
  WeaponMuzzleFlash settings;
  f64 nextRandom = 0.0;  // game time of the next random brightness change
  f32 phase = 0.0f;      // 0..1 through one flash
  f32 scale = 0.0f;      // this flash's random scale, 0.8..1.0
  f32 brightness = 0.0f; // last brightness handed to the light
  bool looping = false;
  u64 light = kNoLight;  // scene item handle
  // The scene that holds the light: it is taken down there even after its owner went.
  Scene* lightScene = nullptr;

  // Settings read from the light definition `defName` (an empty name: the defaults, no light).
  void Init(EngineEntity* ownerEntity, const char* defName);
  void Init(EngineEntity* ownerEntity, const WeaponMuzzleFlash& flash);
  // One shot: a new random scale, the light on, the phase back to 0, not looping.
  void Trigger();
  void SetOn(bool on);
  bool HasLight() const { return light != kNoLight; }
  // Every frame while a light exists: advance, place at the owner's frame, set the brightness.
  void Update(u32 ownerLayerBits, const Matrix4& ownerFrame, f32 dt, f64 now);
  // Moves an existing light to a new owner frame, keeping its other values.
  void MoveTo(const Matrix4& ownerFrame);
};

// A pattern faded in while on and out over a falloff time once switched off.
struct FlickerEnvelope {
  char pattern[65] = "za";
  f32 duration = 0.2f;
  f32 time = 0.0f;
  f32 value = 0.0f;
  u8 state = 0;  // 0 off, 1 rising, 2 falling
  // The value this frame; false when unlit.
  bool Step(f32 dt, f32 falloffTime, bool on, f32* out);
};

// The flashes the weapons trigger, one per weapon at a time (the oldest is reused when all are busy);
// `Update` runs once a frame.
namespace MuzzleFlashes {
constexpr u32 kPoolSize = 32;
void Trigger(Weapon& weapon, const WeaponMuzzleFlash& flash, const Matrix4& frame);
void Update(f32 dt, f64 now);
void Clear();
u32 LitCount();
// Flashes lit since the program started, and the most that were lit at once: what the battle run's
// summary shows of the shots' lights.
u64 TriggeredTotal();
u32 MostLit();
// The weapon's lit flash, or null.
const MuzzleFlash* Find(const Weapon& weapon);
void Install();
// The on-foot weapons' flashes: each weapon owns one flash of its "muzzleflash" light definition.
void InstallCharacterWeapons();
void RemoveCharacterWeapons();
}  // namespace MuzzleFlashes
