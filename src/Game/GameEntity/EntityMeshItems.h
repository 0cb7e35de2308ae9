// The mesh item of an entity's model as the game entity layer's model effects write it: its container
// (null without a mesh item or a scene) and float values into the item's custom record.
#pragma once
#include <cstring>

#include "Core/Base/Assert.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Engine/Entity/EntityMeshItem.h"

// At most four values, stored bit for bit.
inline void WriteItemFloats(MeshContainer& items, SceneItemHandle item, SceneItemDataSlot slot, const f32* values) {
  CORE_CHECK(slot.count <= 4);
  u32 words[4];
  std::memcpy(words, values, slot.count * sizeof(u32));
  items.SetItemCustomData(item, slot, words);
}
