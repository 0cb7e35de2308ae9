// The entity core's objects that live while the world systems exist: the render registry (the entity
// components the scene renderer draws, registered with the renderer) and the Dv entity script state
// (what scripts keep of the game's own entities between calls).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Engine/Entity/EntityIdTable.h"

class EntityRenderRegistry : public GlobalSystem<EntityRenderRegistry> {
 public:
  void RegisterWithRenderer() { m_registered = true; }
  void UnregisterFromRenderer() { m_registered = false; }
  bool RegisteredWithRenderer() const { return m_registered; }
  Vector<EntityHandle>& Components() { return m_components; }
  void ReleaseComponents() { m_components.Clear(); }

 private:
  bool m_registered = false;
  Vector<EntityHandle> m_components;
};

class DvEntityScriptState : public GlobalSystem<DvEntityScriptState> {
 public:
  Vector<EntityHandle>& Entities() { return m_entities; }

 private:
  Vector<EntityHandle> m_entities;
};
