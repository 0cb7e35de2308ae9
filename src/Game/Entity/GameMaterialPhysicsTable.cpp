/*
 * Answers the physics module's material questions from the game material list, turning name ids
 * back into text for the lookup and giving -1 for an empty name id and null for an index out of
 * range.
 */
#include "Game/Entity/GameMaterialPhysicsTable.h"

#include "Core/Containers/NameTable.h"
#include "Game/Entity/GameMaterials.h"

i32 GameMaterialPhysicsTable::FindMaterial(u32 nameId) const {
  if (!nameId) return -1;
  return m_materials.FindByName(StringView(NameTable::GetText(nameId), NameTable::GetLength(nameId)));
}

i32 GameMaterialPhysicsTable::DefaultMaterialIndex() const { return m_materials.DefaultIndex(); }

const Material* GameMaterialPhysicsTable::PhysicsMaterialOf(i32 index) const {
  if (index < 0 || static_cast<u32>(index) >= m_materials.Count()) return nullptr;
  return m_materials.At(static_cast<u32>(index)).physicsMaterial;
}
