// An entity's mesh item in its scene: the container that holds it and its record; null for an entity
// without a mesh item (or a scene).
#pragma once
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"

inline MeshContainer* MeshesOf(EngineEntity& entity) {
  Scene* scene = entity.HasMeshItem() ? entity.GetScene() : nullptr;
  return scene ? &scene->Meshes(SceneItemKind(entity.m_sceneItem)) : nullptr;
}

inline MeshItem* MeshItemOf(EngineEntity& entity) {
  MeshContainer* items = MeshesOf(entity);
  return items ? &items->Record(entity.m_sceneItem) : nullptr;
}
