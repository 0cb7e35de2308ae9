// Small per-entity records that projectiles, car parts and the areas they leave put on entities, each
// in its own per-world component store:
// - `ItemTagComponent`: the item tags of an entity (weapons, areas and homing missiles test their tag
//   masks against it), filled from its definition's "item_tags" when added;
// - `DelayedStopAndKillComponent`: an effect that fades out over a delay (its parameter 0 going from
//   1 to 0), then stops and goes once its particles are gone: trails that outlive their projectile;
// - `GlowAnimComponent`: fades the glow of an entity's model between 0 and 1 over a time, writing the
//   value into the model's per-instance render data each frame (projectiles flash at launch and fade,
//   a sticky bomb drives it).
// And three class tests used beside them. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;

struct ItemTagComponent {
  EngineEntity* entity = nullptr;
  u64 mask = 0;

  // The entity's record, made with the mask of its definition's "item_tags" (0 without them) when it
  // has none yet.
  static ItemTagComponent* Add(EngineEntity* entity);
  static ItemTagComponent* Get(const EngineEntity* entity);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using ItemTagComponentType = ComponentType<ItemTagComponent, ComponentStorageKind::Inline, 1024>;

struct DelayedStopAndKillComponent {
  EngineEntity* entity = nullptr;
  f32 duration = 0.0f;   // seconds
  f32 remaining = 0.0f;  // seconds
  bool done = false;

  // The entity's record (all zero when new); the adder sets duration and remaining alike.
  static DelayedStopAndKillComponent* Add(EngineEntity* entity);
  // Once per frame from the store: counts down; a live effect owner fades, then stops at 0.
  void Update(f32 dt);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DelayedStopAndKillComponentType = ComponentType<DelayedStopAndKillComponent, ComponentStorageKind::Inline, 8, true>;

// The glow's place in a model item's custom render data.
constexpr SceneItemDataSlot kSceneItemGlowValue{4, 0, 1};
// Writes `value` as the entity's model glow; false (nothing written) without a model item in a scene.
bool WriteModelGlow(EngineEntity& entity, f32 value);

struct GlowAnimComponent {
  EngineEntity* entity = nullptr;
  f32 duration = 0.0f;  // s for a full fade, at least 0.1 once a fade set it
  f32 value = 0.0f;     // 0..1
  bool rising = false;

  // Full glow at once, then a fade to 0 over `seconds` (at least 0.1).
  void FlashAndFade(f32 seconds);
  // From 0 up to full over `seconds` (at least 0.1).
  void FadeIn(f32 seconds);
  // The value jumps to its target (1 rising, 0 falling).
  void Finish();
  void Update(f32 dt);
  void Cleanup() { Finish(); }
  static GlowAnimComponent* Add(EngineEntity* entity);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using GlowAnimComponentType = ComponentType<GlowAnimComponent, ComponentStorageKind::Inline, 32, true>;

// The three stores, registered once per process with the game's component kinds.
void RegisterProjectileComponentTypes();

// The entity itself when it is of that class (or derived from it), else null (also for null).
EngineEntity* EntityIsWeapon(EngineEntity* entity);
EngineEntity* EntityIsTurret(EngineEntity* entity);
EngineEntity* EntityIsQuadrocopter(EngineEntity* entity);
