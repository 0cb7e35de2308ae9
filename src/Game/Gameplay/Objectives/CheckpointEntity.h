// `CheckpointEntity`: a race checkpoint, a trigger that cars drive through. Each names the next one of
// the track ("nextCheckpoint", a GUID), so the race rules follow the chain from "RaceFirstCheckpoint".
// The checkpoint reports car touches to the rules (server), keeps the players for whom it is the next
// one to pass, replicates that mask with its active state, and on each copy shows its HUD marker
// exactly while it is the local player's next checkpoint.
//
// Main thread only. Every live checkpoint is in the class list (`All`).
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/GameEntity/UnorderedObjectList.h"
#include "Core/Guid.h"
#include "Game/GameEntity/Touchable.h"

class CheckpointEntity : public Touchable {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;

  CheckpointEntity();
  ~CheckpointEntity() override;
  static const Vector<CheckpointEntity*>& All();

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // The base spawn, radar kind 0, and no marker until the think decides.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // Client copies make no trigger.
  void InitPhysics() override;
  // On the server a car's touch goes to the race rules.
  void OnTriggerEnter(EngineEntity* other) override;
  // The marker follows the local player's bit.
  void Think() override;
  // The target players (32 bits), then the active state.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& out) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& in) override;

  void AddTargetPlayer(u32 slot);
  void RemoveTargetPlayer(u32 slot);
  u32 TargetPlayers() const { return m_targetPlayers; }
  // The next checkpoint of the track; null for none (a nil GUID, or it names no checkpoint).
  CheckpointEntity* NextCheckpoint() const;

  Guid m_nextCheckpointGuid;

 private:
  u32 m_targetPlayers = 0;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<CheckpointEntity, &CheckpointEntity::m_listIndex>;
};

// Where a checkpoint's touch goes (the race rules install it; none: touches do nothing).
struct CheckpointHooks {
  void (*reached)(CheckpointEntity* checkpoint, EngineEntity* car) = nullptr;
};
CheckpointHooks& Checkpoints();
