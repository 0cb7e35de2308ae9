// `ShadowMarkComponent`: for an entity whose definition names a "shadow_mark", a separate mark entity
// (a decal) kept on the ground straight below its owner. The mark is made when the record is added,
// follows the owner each frame (a ray of 100 m down; without a hit it stays where it was) and goes with
// the record. Records live by value in the dense storage. Main thread only.
#pragma once
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;

struct ShadowMarkComponent {
  static constexpr f32 kDropDistance = 100.0f;  // metres below the owner the ray reaches
  static constexpr i32 kMarkLayer = 12;          // the mark decal's draw layer

  EngineEntity* entity = nullptr;
  EntityHandle mark = kNoEntityHandle;

  // The storage's add: the mark of the owner's "shadow_mark" definition (none when absent or unknown).
  void Attached();
  // The storage's removal and clear: the mark goes.
  void Cleanup();
  // Each frame: the mark to the ground below the owner, upright.
  void Update(f32 dt);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using ShadowMarkComponentType = ComponentType<ShadowMarkComponent, ComponentStorageKind::Inline, 16, true>;

void RegisterShadowMarkComponent();
