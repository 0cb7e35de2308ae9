// The global script functions of the behaviour trees: give an entity a behaviour, ask which one it
// runs, set a value of its blackboard. They do nothing while the level runs as a battle client.
#include <lua.hpp>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/AI/BehaviorTreeScheduler.h"
#include "Game/Entity/BaseEntity.h"

namespace {

// The argument checks every function starts with: the count, an object first, a string second.
bool CheckArgs(ScriptArgs& a, i32 required, bool name, i32* status) {
  // On false, the caller returns `status` to the script system at once. Argument indices count
  // from 0 here, and the messages use the same numbers.
  if (!a.CheckCount(required, status)) return false;
  if (a.GetType(0) != ScriptValueType::Object) {
    *status = a.Fail("Bad #%d argument type: %s expected", 0, "object");
    return false;
  }
  if (name && a.GetType(1) != ScriptValueType::String) {
    *status = a.Fail("Bad #%d argument type: %s expected", 1, "string");
    return false;
  }
  return true;
}

BehaviorTreeScheduler* Trees() { return BehaviorTreeScheduler::GetTrees(); }
// Without a scheduler this answers false, so callers still have to test Trees() for null before
// using it.
bool Disabled() {
  BehaviorTreeScheduler* trees = Trees();
  return trees && trees->ScriptsDisabled();
}

i32 SetBehaviorScript(ScriptArgs& a) {
  i32 status = 0;
  if (!CheckArgs(a, 2, true, &status)) return status;
  const char* name = a.GetString(1);
  auto* entity = static_cast<BaseEntity*>(a.TryGetObject(0, BaseEntity::s_class));
  // Tested before the entity, so that while scripts are disabled an invalid entity is passed over
  // without a log line.
  if (Disabled()) return 0;
  if (!entity) {
    CORE_LOG(LOG_ERROR, "BT_SetBehavior: invalid entity.");
    return 0;
  }
  BehaviorTreeScheduler* trees = Trees();
  if (!trees) return 0;
  // An empty name removes the behaviour whatever follows it; only a behaviour to give needs its
  // settings to be a table.
  if (!name || !name[0]) {
    trees->RemoveBehavior(*entity);
    return 0;
  }
  // The settings may be left out or nil; another type fails the call before the entity's behaviour
  // is touched.
  if (a.Count() >= 3 && a.GetType(2) != ScriptValueType::Table && a.GetType(2) != ScriptValueType::Nil)
    return a.Fail("Bad #%d argument type: %s expected", 2, "table");
  ScriptTable settings = a.Count() >= 3 && a.GetType(2) == ScriptValueType::Table ? a.GetTable(2) : ScriptTable();
  // Settings that are missing or nil leave `settings` invalid, and the scheduler gets null instead
  // of an empty table.
  if (!trees->SetBehaviorInstance(name, *entity, settings.IsValid() ? &settings : nullptr))
    CORE_LOG(LOG_ERROR, "BT_SetBehavior: invalid behavior.");
  return 0;
}

i32 GetBehaviorScript(ScriptArgs& a) {
  i32 status = 0;
  if (!CheckArgs(a, 1, false, &status)) return status;
  auto* entity = static_cast<BaseEntity*>(a.TryGetObject(0, BaseEntity::s_class));
  if (Disabled()) return 0;
  if (!entity) {
    CORE_LOG(LOG_ERROR, "BT_GetBehavior: invalid entity.");
    return 0;
  }
  BehaviorTreeScheduler* trees = Trees();
  BehaviorTreeInstance* instance = trees ? trees->FindInstance(entity->Handle()) : nullptr;
  // An entity without a running tree is no error: nothing is pushed and nothing is logged.
  if (!instance) return 0;
  a.PushString(instance->Tree()->NameText());
  return 0;
}

// Finds the entity's instance, then the named value's storage, type and flags, checks the access,
// and converts the script value before storing it. Each step that fails logs and returns with the
// stored value unchanged.
i32 SetBlackboardScript(ScriptArgs& a) {
  i32 status = 0;
  if (!CheckArgs(a, 3, true, &status)) return status;
  const char* name = a.GetString(1);
  auto* entity = static_cast<BaseEntity*>(a.TryGetObject(0, BaseEntity::s_class));
  if (Disabled()) return 0;
  BehaviorTreeScheduler* trees = Trees();
  // A bad entity, a missing scheduler and an entity without a tree all end in the same null, and
  // so in the same message.
  BehaviorTreeInstance* instance = entity && trees ? trees->FindInstance(entity->Handle()) : nullptr;
  if (!instance) {
    CORE_LOG(LOG_ERROR, "BT_SetBBValue: invalid entity.");
    return 0;
  }
  void* storage = nullptr;
  u8 type = kBehaviorNoType;
  u32 flags = 0;
  bool controller = false;
  if (!FindBlackboardValue(*instance, name, storage, type, flags, controller)) {
    CORE_LOG(LOG_ERROR, "BT_SetBBValue: invalid params.");
    return 0;
  }
  // An entry without the write flag is refused, unless the scheduler's override is on, which lifts
  // this check for every entry.
  if (!(flags & kEntryWrite) && !BehaviorTreeScheduler::BlackboardOverride()) {
    CORE_LOG(LOG_ERROR, "BT_SetBBValue: behavior '%s': it is forbidden to set property '%s'.",
             instance->Tree()->NameText(), name);
    return 0;
  }
  const BehaviorValueType* vt = BehaviorValueType::Get(type);
  // The value is read into this buffer first, so a failed conversion cannot leave the blackboard
  // half written. The buffer has to hold the largest value type at its alignment; a type over 48
  // bytes needs it enlarged.
  alignas(16) u8 value[48];
  // Lua stack slots count from 1, so the third argument is 3 here, where ScriptArgs would call it
  // 2.
  if (!vt || !vt->ReadValue(a.L, 3, value)) {
    CORE_LOG(LOG_ERROR, "BT_SetBBValue: invalid params.");
    return 0;
  }
  vt->Store(storage, value);
  return 0;
}

const ScriptFunctionDesc kDescs[] = {
    {"BT_SetBBValue", "void BT_SetBBValue(BaseEntity* entity, string name, any value)", "Set blackboard value.",
     &SetBlackboardScript},
    {"BT_SetBehavior", "void BT_SetBehavior(BaseEntity* entity, string behavior, [table settings])", "Set behavior.",
     &SetBehaviorScript},
    {"BT_GetBehavior", "string BT_GetBehavior(BaseEntity* entity)", "Get behavior.", &GetBehaviorScript},
};
// Each link takes the address of one row of kDescs, so a new function needs both a row there and a
// link here.
ScriptFunctionLink s_links[] = {ScriptFunctionLink(&kDescs[0]), ScriptFunctionLink(&kDescs[1]),
                                ScriptFunctionLink(&kDescs[2])};

}  // namespace
