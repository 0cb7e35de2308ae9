// The rendering flags every car and car part carries for the shaders: one word per entity, written
// whole into the entity's mesh item as a per-instance parameter. Bit 0 switches the detail texture of
// parts near the camera on; no other bit is set yet.
//
// The component is made with flags 0 when a car or a part spawns and goes with the entity. The car's
// think pass hands its detail-texture decision to the car and every part (`CarPresentation`'s
// `setDetailTexture`, installed by `InstallPartsRendering`). Main thread only: the render parameter
// may only be written by the thread that owns the scene's render data.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;

struct PartsRenderingComponent {
  static constexpr u32 kDetailTexture = 1u << 0;
  // The per-instance parameter the flags word travels in.
  static constexpr u32 kRenderParamDescriptor = 542213;
  static constexpr u64 kPoolPageBytes = 16 * 1024;

  EngineEntity* entity = nullptr;
  u32 flags = 0;

  // Sets or clears bit 0, then gives the whole word to the entity's live mesh item (none: kept only).
  void SetDetailTexture(bool on);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using PartsRenderingComponentType = ComponentType<PartsRenderingComponent, ComponentStorageKind::Pooled, 512>;

// The entity's component, made with flags 0 when missing; null in a world without the kind.
PartsRenderingComponent* CreatePartsRendering(EngineEntity& entity);
// The detail-texture switch of an entity with the component (others: nothing).
void SetEntityDetailTexture(EngineEntity& entity, bool on);

// The car's detail-texture switch reaches the components; Remove takes it back.
void InstallPartsRendering();
void RemovePartsRendering();
