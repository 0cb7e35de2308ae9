// Entities that disappear smoothly: the owner schedules a removal with a fade length; the entity fades
// out during the last part of that time and leaves the level at its end. Fades in are started by the
// owners writing the record. Replicas run only the fade. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/ComponentStorages.h"

struct FadeAndRemoveComponent {
  EngineEntity* entity = nullptr;
  f64 fadeEnd = 0.0;
  f32 fadeLength = 1.0f;
  bool fadingOut = false;
  f64 removeTime = 0.0;
  f32 fadeTime = 1.0f;
  bool fadeStarted = false;
  bool removalScheduled = false;
  f32 fullValue = 1.0f;
  f32 lastValue = 1.0f;

  void ScheduleRemoval(f32 delay, f32 fadeSeconds);
  // Starts a fade in of `seconds`.
  void FadeIn(f32 seconds);
  // The storage's per-frame step.
  void Update(f32 dt);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using FadeAndRemoveComponentType = ComponentType<FadeAndRemoveComponent, ComponentStorageKind::Pooled, 128, true>;
