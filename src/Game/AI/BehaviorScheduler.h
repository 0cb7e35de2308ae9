// The behaviour trees as the entities reach them: per entity a behaviour record that runs its tree,
// with, for a character, the controller that drives it; trees assigned and removed by name; the
// record's blackboard read and written from scripts; and the switch of the whole AI layer. The
// behaviour-tree module installs the scheduler; without one no entity has a behaviour. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

struct lua_State;
class EngineEntity;
struct DamageInfo;
class RttiBase;
class ScriptTable;

// The controller of a character's tree: what the character's frame asks of it and the enemy it keeps.
class DvCharacterBehaviorController {
 public:
  static constexpr u32 kNoEnemy = 0xFFFFFFFFu;
  virtual ~DvCharacterBehaviorController() = default;
  // Fills the character's frame input from the tree.
  virtual void UpdateCharacter(EngineEntity& character) = 0;
  // Where the tree wants the character to aim; false without a target.
  virtual bool TargetPosition(Vec3* out) const = 0;
  // The character took `amount` (after its reductions) from the request `damage`.
  virtual void OnDamaged(EngineEntity& /*character*/, const DamageInfo& /*damage*/, f32 /*amount*/) {}
  // The frames the tree has run.
  virtual u64 TreeFrames() const { return 0; }

  // Entity handles: the enemy a script forced on the tree, and the one it fights.
  u32 forcedEnemy = kNoEnemy;
  u32 enemy = kNoEnemy;
  // The forced enemy while its handle resolves, else null.
  EngineEntity* GetForcedEnemy() const;
};

class BehaviorScheduler {
 public:
  virtual ~BehaviorScheduler() = default;
  // Gives the entity the tree `name` with its parameters (null: none); false when there is no such
  // tree or it cannot run on the entity.
  virtual bool SetBehavior(const char* name, EngineEntity& entity, const ScriptTable* parameters) = 0;
  // The entity's tree stops and its record goes.
  virtual void ClearBehavior(EngineEntity& entity) = 0;
  // The entity leaves the level: everything the scheduler keeps of it goes.
  virtual void RemoveEntity(EngineEntity& entity) = 0;
  // Whether the entity (by handle) has a behaviour record, and its character controller (null when
  // the record has none or there is no record).
  virtual bool HasRecord(u32 entity) const = 0;
  virtual DvCharacterBehaviorController* CharacterController(u32 entity) = 0;
  // The controller object of the entity's behaviour instance (a squad's), null without one.
  virtual RttiBase* BehaviorController(u32 /*entity*/) { return nullptr; }
  // The blackboard of the entity's tree: the script value at stack slot `index` stored under `name`,
  // and the value of `name` pushed; each false (nothing pushed) when the entity has no tree, the
  // name no entry, or its access refuses it.
  virtual bool SetBlackboardValue(EngineEntity& entity, const char* name, lua_State* L, int index) = 0;
  virtual bool PushBlackboardValue(EngineEntity& entity, const char* name, lua_State* L) = 0;

  // The game-logic update's step: the queued requests are taken, every scheduled tree runs, and what
  // the trees queued is taken too.
  virtual void ProcessQueue() {}
  virtual void RunScheduled() {}
  // The world systems' steps: an inactive scheduler runs no tree; stopping ends every running tree;
  // a level reset puts the running trees back to their start.
  virtual void SetActive(bool /*active*/) {}
  virtual void StopTrees() {}
  virtual void ResetRunningTrees() {}

  // The installed scheduler, or null.
  static BehaviorScheduler* Get();
  static void Set(BehaviorScheduler* scheduler);

  // The AI layer's switch, read with each entity's own AI think flag (on at start).
  static bool AiLayerActive();
  static void SetAiLayerActive(bool active);
};
