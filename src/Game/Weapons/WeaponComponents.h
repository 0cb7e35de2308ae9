// Components that weapons and their projectiles carry, each in the world's component storage of its
// kind (registered with the weapon classes):
// - `GlowAnimComponent` (declared with the projectiles' component records): the model glow's fade.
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
#include "Game/Projectile/ProjectileComponents.h"

class EngineEntity;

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
