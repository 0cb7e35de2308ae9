// The behaviour scheduler of a level: owns the loaded trees and macros (at most 32 of each), the Lua
// node definitions and one instance per entity that runs a behaviour. It gives an entity a behaviour
// by name (loading the tree on first use), removes it, and ticks every instance once per frame from
// the game-logic update. Removal is deferred: a removed instance is skipped at once and freed by the
// next clean-up, so nodes and scripts may set and remove behaviours while the trees tick. Main thread.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Containers/Vector.h"
#include "Game/AI/BehaviorLuaNode.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/AI/BehaviorTree.h"

class BehaviorTreeScheduler final : public BehaviorScheduler, public BehaviorTreeLibrary {
 public:
  static constexpr u32 kMaxTrees = 32;
  static constexpr u32 kMaxMacros = 32;

  BehaviorTreeScheduler();
  ~BehaviorTreeScheduler() override;
  BehaviorTreeScheduler(const BehaviorTreeScheduler&) = delete;
  BehaviorTreeScheduler& operator=(const BehaviorTreeScheduler&) = delete;

  // The installed scheduler when it is this kind (null otherwise).
  static BehaviorTreeScheduler* GetTrees();

  // The entity's new instance of the behaviour `name`, or null (an unknown or broken file keeps the
  // entity's current behaviour).
  BehaviorTreeInstance* SetBehaviorInstance(const char* name, EngineEntity& entity, const ScriptTable* settings);
  void RemoveBehavior(EngineEntity& entity);
  void RemoveBehavior(u32 entity);
  BehaviorTreeInstance* FindInstance(u32 entity) const;
  // Frees the removed instances.
  void Cleanup();
  // Clean-up, one tick of every instance that was there when it began, clean-up.
  void Update();
  // The level ends: every instance goes (one still held is reported), then every tree.
  void ShutdownLevel();
  // Reads the Lua node definitions from their script file.
  void LoadLuaNodesInternal();
  BehaviorLuaNodeList& LuaNodes() { return m_luaNodes; }
  u32 TreeCount() const { return static_cast<u32>(m_trees.size()); }
  u32 MacroCount() const { return static_cast<u32>(m_macros.size()); }
  u32 InstanceCount() const { return m_instances.Size(); }
  BehaviorTree* FindTree(StringView name) const;

  // Scripts do nothing while the level runs as a battle client (network roles 2 and 3).
  void SetScriptsDisabled(bool disabled) { m_scriptsDisabled = disabled; }
  bool ScriptsDisabled() const { return m_scriptsDisabled; }
  // The program-wide switch that lets scripts read and write every named value (developer tools).
  static bool BlackboardOverride();
  static void SetBlackboardOverride(bool on);

  // BehaviorScheduler
  bool SetBehavior(const char* name, EngineEntity& entity, const ScriptTable* parameters) override {
    return SetBehaviorInstance(name, entity, parameters) != nullptr;
  }
  void ClearBehavior(EngineEntity& entity) override { RemoveBehavior(entity); }
  void RemoveEntity(EngineEntity& entity) override { RemoveBehavior(entity); }
  bool HasRecord(u32 entity) const override { return FindInstance(entity) != nullptr; }
  DvCharacterBehaviorController* CharacterController(u32 entity) override;
  RttiBase* BehaviorController(u32 entity) override;
  bool SetBlackboardValue(EngineEntity& entity, const char* name, lua_State* L, int index) override;
  bool PushBlackboardValue(EngineEntity& entity, const char* name, lua_State* L) override;
  void ProcessQueue() override { Cleanup(); }
  void RunScheduled() override;
  void SetActive(bool active) override { m_active = active; }
  void StopTrees() override;
  void ResetRunningTrees() override;

  // BehaviorTreeLibrary
  const BehaviorLuaNode* FindLuaNode(StringView name) const override { return m_luaNodes.Find(name); }
  BehaviorTree* FindOrLoadMacro(StringView name) override;

 private:
  void Destroy(BehaviorTreeInstance* instance);
  void Detach(BehaviorTreeInstance& instance, EngineEntity* entity);

  std::vector<std::unique_ptr<BehaviorTree>> m_trees;
  std::vector<std::unique_ptr<BehaviorTree>> m_macros;
  BehaviorLuaNodeList m_luaNodes;
  Vector<BehaviorTreeInstance*> m_instances;
  bool m_removalPending = false;
  std::unordered_map<u32, BehaviorTreeInstance*> m_map;
  bool m_active = true;
  bool m_scriptsDisabled = false;
};

// Named access to another instance's blackboard: a controller property of the name first (never
// written or read this way: it has no access flags), else the entry; the types must be equal and the
// entry must allow the access.
bool SetEntityBlackboardValue(BehaviorTreeInstance& instance, u8 type, const char* name, const void* value);
bool GetEntityBlackboardValue(BehaviorTreeInstance& instance, u8 type, const char* name, void* out);
// The named value of an instance: its storage, type and flags (a controller property: no flags).
bool FindBlackboardValue(BehaviorTreeInstance& instance, const char* name, void*& storage, u8& type, u32& flags,
                         bool& controller);
