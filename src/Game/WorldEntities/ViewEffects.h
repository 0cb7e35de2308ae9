// `ViewEffects`: what dresses the player's view beyond the scene itself, for one view. Particle
// effects drawn in camera space (the zone and storm effects where the camera is, and the status
// effects of the local player's car), a colour-remap texture laid over the picture with a strength,
// the level's ambient particles that follow the camera, the environment mutator of the place, and the
// HUD colours written into the view's settings.
//
// The per-frame update runs the environment pass, fills screen-effect slot 0 with the screen effect of
// the effect zone at the camera, then runs the car screen effects (slots 1 and 2). Effects live as
// `EffectEntity`s of the world named by handle (-1: none); a handle that goes stale simply reads as
// an empty slot. Client only, main thread only.
//
// What the view reads of systems that live above the world entities (cars, gameplay zones and
// sudden-death areas, the car camera, the environment's mutators, the asset holder, the debug window)
// comes through `ViewEffectsHooks`; each hook is optional and its absence gives the neutral answer
// written beside it.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Transform.h"
#include "Game/GameEntity/CarScreenEffects.h"

class EngineEntity;
class EntityWorld;
class EntityWorldSystem;
struct RenderTexture;
struct ViewRenderSettings;

// What the view reads of the local player's car (the car's own record).
struct CarViewState {
  CarScreenState screen;
  u32 ownScreenEffect = 0;  // effect name id, 0: none
  f32 ownScreenEffectStrength = -1.0f;
  u32 remapTexture = 0;  // texture name id, 0: none
  bool beingRemoved = false;
};

// A `SuddenDeathArea` as the environment pass reads it: a plane through `position` facing the area's
// axis (its rotation applied to (0, 0, -1)).
struct SuddenDeathAreaView {
  Vec3 position;
  Quat rotation;
  u32 modeBits = 0;
  u32 remapTexture = 0;  // name ids, 0: none
  f32 remapDistance = 0.0f;
  u32 stormEffect = 0;
  u32 envMutator = 0;
};

// A `RoundSuddenDeathArea`: a circle (horizontal distance from `centre`) of the current radius.
struct RoundSuddenDeathAreaView {
  Vec3 centre;
  f32 radius = 0.0f;
  u32 modeBits = 0;
  u32 remapTexture = 0;
  f32 remapDistance = 0.0f;
  u32 stormEffect = 0;
  u32 envMutator = 0;
  f32 envMutatorOffset = 0.0f;
};

// The effect zones at a point (the first `AreaEffectZone` whose box holds it, then the first
// `RandomEffectZone` with an effect whose area holds it).
struct EffectZonesAt {
  u32 areaEffect = 0;    // the area zone's `m_areaEffect`, 0: none
  u32 screenEffect = 0;  // the area zone's "screenEffect"
  bool turnOffGlobalEffect = false;
  u32 randomZoneEffect = 0;  // the random zone's "areaEffectName"
};

struct ViewEffectsHooks {
  // ---- car core ----
  // The car's state; false when the entity is no car (then it is not taken).
  bool (*carState)(const EngineEntity* car, CarViewState* out) = nullptr;
  // ---- gameplay rules and modes ----
  // The rules' state (-1: no rules) and their mode's screen effect (0).
  i32 (*rulesState)() = nullptr;
  u32 (*modeScreenEffect)() = nullptr;
  // The zones at a point (none).
  void (*zonesAt)(const EntityWorld* world, const Vec3& point, EffectZonesAt* out) = nullptr;
  // The sudden-death areas of the world, in list order (none).
  u32 (*suddenDeathAreas)(const EntityWorld* world, const SuddenDeathAreaView** out) = nullptr;
  u32 (*roundSuddenDeathAreas)(const EntityWorld* world, const RoundSuddenDeathAreaView** out) = nullptr;
  // The process's entity mode mask that an area's mode bits must meet (all bits).
  u32 (*entityModeMask)() = nullptr;
  // ---- cameras and the view ----
  // When the active camera is the car camera and it shows a screen overlay: its remap texture (false).
  bool (*carCameraOverlay)(u32* remapTexture) = nullptr;
  // The active camera that camera-space effects are bound to (null) and whether the view is frozen.
  const void* (*activeCamera)() = nullptr;
  bool (*viewFrozen)() = nullptr;
  // ---- level and environment ----
  // The loaded level's "is_hangar" property and the client's mode value (false, 0).
  bool (*levelIsHangar)() = nullptr;
  i32 (*clientMode)() = nullptr;
  // The global environment override's mutator (0), applying a mutator by name to the world's
  // environment (false: not found or refused), and fading out the environment's active one (none).
  u32 (*overrideMutator)() = nullptr;
  bool (*applyMutator)(EntityWorld* world, u32 mutator) = nullptr;
  void (*fadeOutMutator)(EntityWorld* world) = nullptr;
  // The environment's ambient effect, or the current weather's when it defines one (0).
  u32 (*ambientEffect)(const EntityWorld* world) = nullptr;
  // ---- start-up and debugging ----
  // Keeps an asset loaded for the process (none).
  void (*holdAsset)(u32 nameId) = nullptr;
  // Shows a window with one checkbox per label, each bound to its bit of `mask`; false when the user
  // closed it (none: the window stays "open").
  bool (*debugWindow)(const char* title, const char* const* labels, u32 count, u32* mask) = nullptr;
};
ViewEffectsHooks& ViewHooks();

class ViewEffects {
 public:
  static constexpr u32 kScreenSlots = 3;
  static constexpr u32 kNoEffect = 0xFFFFFFFFu;

  virtual ~ViewEffects();
  // Every effect released, the remap texture and mutator dropped (the view leaves the level).
  virtual void Reset();
  // The per-frame update: the environment pass, slot 0 from the effect zone at the camera, the car
  // screen effects.
  virtual void Update(EntityWorld& world, const Transform& camera, f32 dt);
  // Stores the view; a different non-null view gets the view settings at once.
  virtual void SetView(ViewRenderSettings* view);
  virtual void ApplyViewSettings();
  // The four HUD colours: all bits, the ally's (the car editor's green in a hangar outside mode 3),
  // the enemy's, the car editor's orange.
  virtual void ApplyHudColours(ViewRenderSettings& settings);

  // Keeps the effect in the slot at the camera: another effect there goes, a missing one is made
  // (looping effects; another is shown after an ERROR), a live one is bound to the active camera,
  // placed at `camera` and given the strength (clamped to 1; a negative one leaves the effect's own).
  void SetScreenEffect(EntityWorld& world, const Transform& camera, u32 slot, u32 effectId, f32 strength);
  void UpdateEnvironmentEffects(EntityWorld& world, const Transform& camera, f32 dt);
  void UpdateCarScreenEffects(EntityWorld& world, const Transform& camera);
  // The level's timed screen effect for slot 1 (shown until the game time `expiry`).
  void SetTimedScreenEffect(u32 effectId, f64 expiry) {
    m_timedEffect = effectId;
    m_timedEffectExpiry = expiry;
  }

  // At start-up: the five car screen effects stay loaded for the process, then the global view's
  // settings are applied. Once per process (a second call is a broken invariant) until `ResetPreload`.
  static void PreloadCarScreenEffects();
  static void ResetPreload();
  // The world's "GameplayCarEditorSystem", or null.
  static EntityWorldSystem* GetCarEditorSystem(const EntityWorld* world);
  // A live effect stops emitting and removes itself once its particles are gone; the handle becomes
  // -1 in every case.
  static void ReleaseEffectHandle(u32& handle);

  ViewRenderSettings* View() const { return m_view; }
  u32 ZoneEffect() const { return m_zoneEffect; }
  u32 AmbientEffect() const { return m_ambientEffect; }
  u32 ScreenSlot(u32 slot) const { return m_screenSlots[slot]; }
  u32 EnvironmentMutator() const { return m_mutator; }
  u32 RemapTextureName() const { return m_remapName; }
  const RenderTexture* RemapTexture() const { return m_remapTexture; }
  f32 RemapStrength() const { return m_remapStrength; }
  const CarScreenEffects& CarEffects() const { return m_carEffects; }
  u32 ForceMask() const { return m_forceMask; }
  void SetForceMask(u32 mask) { m_forceMask = mask & ((1u << kCarScreenEffectRows) - 1u); }

 private:
  void SetRemapTexture(u32 name, f32 strength);
  void ReleaseParkedRemap();
  // Keeps a camera-following effect of `effect` in `handle` (a different one is replaced).
  void KeepEffect(EntityWorld& world, u32& handle, u32 effect);

  ViewRenderSettings* m_view = nullptr;
  u32 m_zoneEffect = kNoEffect;
  u32 m_ambientEffect = kNoEffect;
  u32 m_screenSlots[kScreenSlots] = {kNoEffect, kNoEffect, kNoEffect};
  u32 m_mutator = 0;
  u32 m_remapName = 0;
  RenderTexture* m_remapTexture = nullptr;
  f32 m_remapStrength = 0.0f;
  RenderTexture* m_parkedRemap = nullptr;  // given up this frame, taken back if asked for again
  u32 m_parkedRemapName = 0;
  CarScreenEffects m_carEffects;
  u32 m_forceMask = 0;
  u32 m_timedEffect = 0;
  f64 m_timedEffectExpiry = 0.0;
};

// The process's view effects (the main view's).
ViewEffects& GlobalViewEffects();

// What the updates of the process's views showed, frame by frame, for the battle run's summary: the
// frames updated, and of them those with an environment zone or storm effect at the camera, with a
// colour remap laid over the picture, and with a car screen effect.
struct ViewEffectsFigures {
  u32 frames = 0, zoneEffectFrames = 0, remapFrames = 0, screenEffectFrames = 0;
};
ViewEffectsFigures& GetViewEffectsFigures();
