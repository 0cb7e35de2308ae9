// The idle scroll of a track's (or a similar part's) texture: a speed in phase units per second and a
// running phase that each frame hands to the renderer through the model item's custom record (row 1,
// column 2). An entity without a live model item keeps its phase until the item returns; a paused
// frame (time 0) changes nothing. Speeds are stored clamped to [smallest normal float, largest float].
// Kept densely (records move on add and remove); updated every frame. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/Entity/ComponentStorages.h"

struct TrackAnimComponent {
  static constexpr SceneItemDataSlot kPhaseSlot{1, 2, 1};

  EngineEntity* entity = nullptr;
  f32 speed = 0.0f;  // phase units per second
  f32 phase = 0.0f;  // [0, 1) for positive speeds

  void Update(f32 dt);
  void SetSpeed(f32 value) { speed = ClampSpeed(value); }
  // The stored form of a speed: NaN and anything below the smallest normal float become it, anything
  // above the largest finite float becomes that.
  static f32 ClampSpeed(f32 value);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using TrackAnimComponentType = ComponentType<TrackAnimComponent, ComponentStorageKind::Inline, 16, true>;

// The entity's component with its speed from the definition's "idle_uv_speed", made when any of
// "idle_uv_speed", "attack_uv_speed" and "cooldown_uv_speed" (absent: the idle speed) is non-zero;
// null otherwise or in a world without the kind.
TrackAnimComponent* CreateTrackAnimFromDef(EngineEntity& entity);
