// The game material list as the physics module reads it: material names of solid descriptions and of
// collision models, the default material and each material's physics record. Game start registers one
// over its GameMaterialManager with Physics::SetGameMaterials. Main thread.
#pragma once
#include "Engine/Physics/SolidDescs.h"

class GameMaterialManager;

class GameMaterialPhysicsTable final : public GameMaterialTable {
 public:
  explicit GameMaterialPhysicsTable(const GameMaterialManager& materials) : m_materials(materials) {}
  i32 FindMaterial(u32 nameId) const override;
  i32 DefaultMaterialIndex() const override;
  // Null for an index outside the list or a material without a physics record.
  const Material* PhysicsMaterialOf(i32 index) const override;

 private:
  const GameMaterialManager& m_materials;
};
