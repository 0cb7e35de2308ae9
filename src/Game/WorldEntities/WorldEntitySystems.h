// The world entities' long-lived lists that the world systems make, reset and destroy: the joint entity
// list, the breakable manager with its timed breaks, the mover actions, the entity mover list, the
// entities waiting for their assets, the working entities' sounds and the entity name indexes.
// The level's own managers (impact decals, the auto-remove list, the movers of "LogicEntityMover") are
// made with the main entity world by the game logic.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Engine/Entity/EntityIdTable.h"

// The joint entities of the level, joined by the map loader once their bodies exist.
class JointEntityList : public GlobalSystem<JointEntityList> {
 public:
  static constexpr u32 kRoom = 64;
  JointEntityList() { m_joints.Reserve(kRoom); }
  Vector<EntityHandle>& Joints() { return m_joints; }

 private:
  Vector<EntityHandle> m_joints;
};

class BreakableManager : public GlobalSystem<BreakableManager> {
 public:
  struct TimedBreak {
    EntityHandle entity = kNoEntityHandle;
    f64 dueSeconds = 0.0;
  };
  Vector<TimedBreak>& TimedBreaks() { return m_timed; }
  // Takes the breaks whose time has come (`now` not below it) out of the list, their live entities
  // into `due` in list order; an entry whose entity is gone is dropped with them. The rest wait.
  void TakeDue(f64 now, Vector<EngineEntity*>& due);

 private:
  Vector<TimedBreak> m_timed;
};

class MoverActions : public GlobalSystem<MoverActions> {
 public:
  Vector<u32>& Actions() { return m_actions; }

 private:
  Vector<u32> m_actions;
};

// The entity movers of the level; destroyed from the last one to the first.
class EntityMoverList : public GlobalSystem<EntityMoverList> {
 public:
  Vector<EntityHandle>& Movers() { return m_movers; }
  void RemoveAllFromTheEnd() {
    while (!m_movers.Empty()) m_movers.PopBack();
  }

 private:
  Vector<EntityHandle> m_movers;
};

// Entities spawned but still waiting for their assets; empty when the list is destroyed.
class PendingEntityList : public GlobalSystem<PendingEntityList> {
 public:
  Vector<EntityHandle>& Entities() { return m_entities; }

 private:
  Vector<EntityHandle> m_entities;
};

class WorkingEntitySounds : public GlobalSystem<WorkingEntitySounds> {
 public:
  Vector<i32>& Cues() { return m_cues; }

 private:
  Vector<i32> m_cues;
};

// Two name indexes of world entities (the level's named logic entities and their groups), each with
// its list; invalidated before the world systems go.
class EntityNameIndexes : public GlobalSystem<EntityNameIndexes> {
 public:
  Vector<EntityHandle>& List(u32 index) { return m_lists[index]; }
  void Invalidate() {
    m_lists[0].Clear();
    m_lists[1].Clear();
    m_valid = false;
  }
  bool Valid() const { return m_valid; }

 private:
  Vector<EntityHandle> m_lists[2];
  bool m_valid = true;
};
