// The game entities' registries that live while the world systems exist: the entity animation effects
// (effects started by an entity's animation, by entity handle) and the entity relationship groups (the
// group each entity was given, by entity handle).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Engine/Entity/EntityIdTable.h"

class EntityAnimationEffects : public GlobalSystem<EntityAnimationEffects> {
 public:
  Vector<EntityHandle>& Entities() { return m_entities; }
  void Reset() { m_entities.Clear(); }

 private:
  Vector<EntityHandle> m_entities;
};

class EntityRelationshipGroups : public GlobalSystem<EntityRelationshipGroups> {
 public:
  struct Entry {
    EntityHandle entity = kNoEntityHandle;
    i32 group = 0;
  };
  Vector<Entry>& Entries() { return m_entries; }
  void Reset() { m_entries.Clear(); }

 private:
  Vector<Entry> m_entries;
};
