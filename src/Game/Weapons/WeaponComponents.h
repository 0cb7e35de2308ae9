// Components that weapons and their projectiles carry, each in the world's component storage of its
// kind (registered with the weapon classes):
// - `GlowAnimComponent`: fades the glow of an entity's model between 0 and 1 over a time, writing the
//   value into the model's per-instance render data each frame (projectiles flash at launch and fade).
// - `GunOrchestratorComponent`: sits on a car and spreads its weapons' targets; each weapon claims the
//   target it aims at, and a weapon weighing a candidate asks whether a nearer weapon of the same car
//   already holds it. Claims of launchers or targets that are gone, or of launchers no longer on the
//   car, are dropped each frame.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;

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

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using GlowAnimComponentType = ComponentType<GlowAnimComponent, ComponentStorageKind::Inline, 32, true>;

struct GunOrchestratorComponent {
  static constexpr u32 kInlineClaims = 32;
  EngineEntity* entity = nullptr;  // the car
  // Low half the launcher's entity handle (all bits set: none), high half the target's.
  InlineVector<u64, kInlineClaims> claims;

  // Replaces the launcher's claim by one on `target` (none: the claim goes).
  void Report(const EngineEntity* launcher, const EngineEntity* target);
  // Whether `launcher` may take `candidate`: no other live claimant of it lies nearer.
  bool IsGranted(const EngineEntity* launcher, const EngineEntity* candidate) const;
  void Update(f32 dt);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using GunOrchestratorComponentType = ComponentType<GunOrchestratorComponent, ComponentStorageKind::Inline, 8, true>;

// Registers both kinds (once per process; later calls do nothing).
void RegisterWeaponComponentTypes();
