// Behaviour nodes written in Lua: the global table `BehaviorNodes` of
// "scripts/behaviors/behavior_main.lua" holds one definition table per node key; each accepted entry
// becomes one `BehaviorLuaNode` (a name, a kind, an optional controller, typed properties that act
// as pins, and the script functions Tick, Condition and Abort). At run time a Lua node is a task leaf
// (calls Tick), a condition decorator (Condition once) or a background condition (Condition every
// frame while its child runs). Each node of each instance gets its own state table with a "memory"
// table of the property values; script errors are reported once per node and instance. Main thread.
#pragma once
#include <memory>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Game/AI/BehaviorNode.h"

struct BehaviorLuaProperty {
  u32 name = 0;  // name id
  u16 offset = 0;
  u8 type = kBehaviorNoType;
  u32 access = 0;
};

class BehaviorLuaNode {
 public:
  enum Kind : u32 { kTask = 0, kCondition = 1, kConditionBackground = 2, kInvalid = 3 };

  BehaviorLuaNode() = default;
  BehaviorLuaNode(const BehaviorLuaNode&) = delete;
  BehaviorLuaNode& operator=(const BehaviorLuaNode&) = delete;

  // A node object of this definition in a tree's node block; null for an unknown kind (or a
  // measuring storage).
  BehaviorTaskNode* Create(BehaviorControllerStorage& nodes) const;
  BehaviorNodeKind NodeKind() const { return kind == kTask ? BehaviorNodeKind::Leaf : BehaviorNodeKind::Decorator; }
  const BehaviorLuaProperty* FindProperty(u32 nameId) const;
  const BehaviorLuaProperty* FindProperty(StringView name) const;

  u32 key = 0;
  String displayName;
  String description;
  u32 kind = kInvalid;
  u16 controllerTypeId = 0;
  u8 hasController = 0;
  Vector<BehaviorLuaProperty> properties;
  u16 backgroundFlagOffset = 0;
  BehaviorMemoryBlock memoryTemplate;
  ScriptTable tick;
  ScriptTable condition;
  ScriptTable abort;
  // The keys a call sets, as script strings made once: the property names in their order, then
  // "memory", "owner" and "controller".
  ScriptTable keys;
  String excerpt;
};

// Fills one definition from its table (`key`: the entry's key as text); false, logged, when the
// entry is refused.
bool LoadBehaviorLuaNode(BehaviorLuaNode& definition, const ScriptTable& table, const char* key);

// Reads every entry of a `BehaviorNodes` table in the script engine's order into `out`: entries whose
// key has no text or whose value is no table are passed over, refused ones are left out (logged), and
// a key already listed is reported as "<who>: several lua-nodes with name '%s'" (the first one stays).
void ReadBehaviorLuaNodes(const ScriptTable& nodes, const char* who, std::vector<std::unique_ptr<BehaviorLuaNode>>& out);

// The scheduler's list of definitions: rebuilt from the script file, retiring (never freeing) a list
// that loaded trees may point at.
class BehaviorLuaNodeList {
 public:
  static constexpr const char* kScriptPath = "scripts/behaviors/behavior_main.lua";

  // Runs the script file and reads `BehaviorNodes`; `treesLoaded`: trees may point at the current
  // definitions, which are then kept.
  void Load(bool treesLoaded);
  // Reads the entries of an already built table (the tests' and the fuzz target's road).
  void LoadFromTable(const ScriptTable& nodes, bool treesLoaded);
  const BehaviorLuaNode* Find(StringView key) const;
  u32 Count() const { return static_cast<u32>(m_current.size()); }
  const BehaviorLuaNode& At(u32 i) const { return *m_current[i]; }
  void Clear();

 private:
  void Retire(bool treesLoaded);
  std::vector<std::unique_ptr<BehaviorLuaNode>> m_current;
  std::vector<std::vector<std::unique_ptr<BehaviorLuaNode>>> m_retired;
};
