/*
 * Turns script tables into behaviour node definitions and runs the Lua functions of the nodes
 * built from them. Loading checks an entry and lays out its state block: the handle of the state
 * table first, then a binding for each property, then a flag byte for a background condition. At
 * run time the node classes pass that block to one call routine, which copies the bound values
 * into the script's "memory" table, calls the function and stores the mutable values back. Nodes
 * hold plain pointers to their definitions, so a reload while trees are loaded sets the old
 * definitions aside instead of destroying them.
 */
#include "Game/AI/BehaviorLuaNode.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/AI/BehaviorTree.h"

namespace {

// What the caller expects back. Tick needs a valid `intOut` and Condition a valid `boolOut`; None
// ignores the function's result, so both may be null.
enum class CallResult { Tick, Condition, None };

// A handle on the function under `key`, or an empty one.
ScriptTable FunctionField(const ScriptTable& table, const char* key) {
  lua_State* L = table.State();
  if (!L || !table.IsTable()) return ScriptTable();
  table.Push();
  lua_pushstring(L, key);
  // The raw lookup runs no metamethod, so a table with a failing `__index` can't raise an error
  // here, outside a protected call.
  lua_rawget(L, -2);
  ScriptTable out = lua_isfunction(L, -1) ? ScriptTable::FromStack(L, -1) : ScriptTable();
  // Drops the looked-up value and the table, which leaves the stack as it was; a returned handle
  // doesn't depend on the stack slot.
  lua_pop(L, 2);
  return out;
}

// Unless this node of this instance has reported already, reports `message` (with the name).
void ReportOnce(const ScriptTable& state, const char* format, const char* name) {
  bool printed = false;
  // The flag lives in the state table that the script gets as its argument, so each instance has
  // its own, and a script that clears the field allows another report.
  state.GetBool("isErrorPrinted", printed);
  if (printed) return;
  state.SetBool("isErrorPrinted", true);
  CORE_LOG(LOG_ERROR, format, name);
}

// The call sequence of a node's script function over its state table. Tick: the status (0-5, else
// Failure; invalid results false); Condition: the boolean; None: whether the call ran. Every frame of
// a Lua node runs it: the handles are pushed straight from the registry and the error handler goes
// below the function at once, so the call itself is most of the cost.
bool CallScript(const BehaviorLuaNode& d, const ScriptTable& fn, BehaviorContext& c, u8* state, bool setOwner,
                CallResult want, i64* intOut, bool* boolOut) {
  // The cast relies on the loader reserving the table handle before anything else, at the start of
  // the state block.
  const ScriptTable& table = *reinterpret_cast<const ScriptTable*>(state);
  lua_State* L = table.State();
  ScriptSystem* scripts = ScriptSystem::Get();
  // Registry references mean something only in the Lua state that made them, so a table or
  // function from another state is refused before the stack is touched.
  if (!L || !scripts || scripts->State() != L || !fn.IsValid() || fn.State() != L) return false;
  // The handler, the state table, the keys and the "memory" table stay on the stack for the call:
  // the memory is filled before it and read back after it.
  const int top = lua_gettop(L);
  // Must push exactly one value: the indices below count from it. With an empty stack the handler
  // is at 1, the state table at 2, the keys at 3 and the memory at 4.
  scripts->PushErrorHandler();
  const int handler = top + 1;
  if (table.IsValid())
    lua_rawgeti(L, LUA_REGISTRYINDEX, table.Ref());
  else
    lua_pushnil(L);
  const int self = top + 2;
  // An instance without a state table yet ends here as a failed call.
  if (!lua_istable(L, self)) {
    lua_settop(L, top);
    return false;
  }
  int keys = 0;
  int memory = self + 1;
  if (d.keys.IsValid() && d.keys.State() == L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, d.keys.Ref());
    keys = memory++;
    // A value that isn't a table still occupies its slot, so `memory` stays advanced and only the
    // lookup of keys falls back to text.
    if (!lua_istable(L, keys)) keys = 0;
  }
  const u32 count = d.properties.Size();
  // Key `slot` of the keys table, or the same text pushed anew without one.
  auto pushKey = [&](u32 slot) {
    if (keys) {
      // Lua arrays start at 1, hence the shift. With three properties, slots 0 to 2 are their
      // names and slots 3, 4 and 5 are "memory", "owner" and "controller", stored as entries 1 to
      // 6.
      lua_rawgeti(L, keys, static_cast<int>(slot) + 1);
      return;
    }
    if (slot < count)
      lua_pushstring(L, NameTable::GetText(d.properties[slot].name));
    else
      lua_pushstring(L, slot == count ? "memory" : slot == count + 1 ? "owner" : "controller");
  };
  auto setObject = [&](u32 slot, RttiBase* object) {
    pushKey(slot);
    if (object)
      scripts->PushObject(object);
    else
      lua_pushnil(L);
    // Takes the key and the value off the stack again. A nil value removes the field, so a script
    // whose entity is gone sees no owner instead of a stale one.
    lua_rawset(L, self);
  };
  // Tick and Condition refresh these fields; the Abort calls pass false and leave the script with
  // what an earlier call set.
  if (setOwner) {
    if (c.controllerData) setObject(count + 2, reinterpret_cast<BehaviorControllerBase*>(c.controllerData));
    setObject(count + 1, EntityIdTable::Get(c.EntityHandle()));
  }
  pushKey(count);
  // Replaces the key with its value, which thereby lands at index `memory`. This holds only while
  // everything pushed since the keys table has been popped again.
  lua_rawget(L, self);
  // Without a memory table no property goes in or comes back.
  const bool hasMemory = lua_istable(L, memory);
  for (u32 i = 0; hasMemory && i < count; ++i) {
    const BehaviorLuaProperty& p = d.properties[i];
    const bool referenceOnly = (p.access & kPinReferenceOnly) != 0;
    // The loader grants write access only through "mut_ref", which sets both bits.
    CORE_CHECK(!(p.access & kPinMutable) || referenceOnly);
    pushKey(i);
    // May be null when the binding yields nothing. The type's general push then has to supply a
    // value all the same, since `lua_rawset` takes a key and a value.
    const void* value = BehaviorValueType::ReadBinding(state + p.offset, referenceOnly, c, p.type);
    // The common number and flag values without the type's general push.
    if (value && p.type == kBehaviorFloat)
      lua_pushnumber(L, static_cast<lua_Number>(*static_cast<const f32*>(value)));
    else if (value && p.type == kBehaviorInt)
      lua_pushnumber(L, static_cast<lua_Number>(*static_cast<const i32*>(value)));
    else if (value && p.type == kBehaviorBool)
      lua_pushboolean(L, *static_cast<const bool*>(value));
    else
      BehaviorValueType::Get(p.type)->PushValue(L, value);
    lua_rawset(L, memory);
  }
  // The function and its argument go above the memory table. The call replaces both with one
  // value, a result or an error message, so the lower indices stay valid for the read-back.
  lua_rawgeti(L, LUA_REGISTRYINDEX, fn.Ref());
  lua_pushvalue(L, self);
  bool ok = lua_pcall(L, 1, 1, handler) == 0;
  if (!ok) {
    const char* message = lua_tostring(L, -1);
    scripts->SetLastError("%s", message ? message : "#undefined error#");
    ScriptSystem::ConsoleLine("Script error: %s", scripts->LastError());
    CORE_LOG(LOG_ERROR, "Script error: %s", scripts->LastError());
  } else {
    if (want == CallResult::Tick) {
      const int t = lua_type(L, -1);
      // A string that converts to a number counts too: "2" is taken as 2.
      ok = (t == LUA_TNUMBER || (t == LUA_TSTRING && lua_isnumber(L, -1)));
      if (ok) {
        const double v = lua_tonumber(L, -1);
        // A result without a finite value (NaN, an infinity) is invalid; large ones saturate.
        ok = std::isfinite(v);
        // Fractions are cut toward zero, so 2.9 gives 2 and -0.5 gives 0. The limits lie inside
        // the 64-bit range (about 9.22e18), which keeps the cast defined.
        if (ok) *intOut = v >= 9.0e18 ? INT64_MAX : v <= -9.0e18 ? INT64_MIN : static_cast<i64>(std::trunc(v));
      }
    } else if (want == CallResult::Condition) {
      // Lua's truthiness doesn't apply here: nil or a number is an invalid result, not a false or
      // true one.
      ok = lua_type(L, -1) == LUA_TBOOLEAN;
      if (ok) *boolOut = lua_toboolean(L, -1) != 0;
    }
  }
  // Runs after a failed call or an invalid result as well, so what the script wrote to its mutable
  // properties before an error is kept.
  for (u32 i = 0; hasMemory && i < count; ++i) {
    const BehaviorLuaProperty& p = d.properties[i];
    if (!(p.access & kPinMutable)) continue;
    pushKey(i);
    BehaviorValueType::Get(p.type)->StoreFromTableKeyed(L, memory, state + p.offset, true,
                                                        (p.access & kPinReferenceOnly) != 0);
  }
  // Clears everything above the entry level in one step, whichever of the optional values were
  // pushed.
  lua_settop(L, top);
  return ok;
}

// A missing function, a failed call and a result that isn't a boolean all count as a condition
// that doesn't hold; the last two are also reported, once per instance.
bool EvaluateCondition(const BehaviorLuaNode& d, BehaviorContext& c, u8* state, const char* message) {
  bool result = false;
  if (!d.condition.IsValid()) return false;
  if (!CallScript(d, d.condition, c, state, true, CallResult::Condition, nullptr, &result)) {
    ReportOnce(*reinterpret_cast<const ScriptTable*>(state), message, d.displayName.c_str());
    return false;
  }
  return result;
}

// The object holds nothing but the definition pointer; what differs between instances is in the
// state block that the context leads to.
class LuaTaskNode final : public BehaviorTaskNode {
 public:
  explicit LuaTaskNode(const BehaviorLuaNode* def) : m_def(def) {}
  u8 Execute(BehaviorContext& c) override {
    if (!m_def->tick.IsValid()) return kBehaviorFailure;
    u8* state = State(c);
    i64 result = 0;
    // An error in the script and an unusable result both end the task as a failure, so a broken
    // script doesn't leave it running.
    if (!CallScript(*m_def, m_def->tick, c, state, true, CallResult::Tick, &result, nullptr)) {
      ReportOnce(*reinterpret_cast<const ScriptTable*>(state), "BehaviorLuaNodeTask %s: function 'Tick' returned invalid value",
                 m_def->displayName.c_str());
      return kBehaviorFailure;
    }
    // A leaf that waits has pushed nothing: nothing would ever end the wait.
    if (result == kBehaviorWaiting) {
      ReportOnce(*reinterpret_cast<const ScriptTable*>(state),
                 "BehaviorLuaNodeTask %s: function 'Tick' returned 1 (waiting), which a task can't; taken as failure",
                 m_def->displayName.c_str());
      return kBehaviorFailure;
    }
    return BehaviorStatusFromScript(result);
  }
  bool Abort(BehaviorContext& c) override {
    // The script's Abort is optional, and an error in it is reported without changing the answer:
    // the node returns true in every case.
    if (m_def->abort.IsValid()) {
      u8* state = State(c);
      if (!CallScript(*m_def, m_def->abort, c, state, false, CallResult::None, nullptr, nullptr))
        ReportOnce(*reinterpret_cast<const ScriptTable*>(state),
                   "BehaviorLuaNodeTask %s: function 'Abort' returned invalid value", m_def->displayName.c_str());
    }
    return true;
  }

 private:
  const BehaviorLuaNode* m_def;
};

// Lua supplies just the test; running the child is left to the decorator base.
class LuaConditionNode final : public BehaviorDecoratorNode {
 public:
  explicit LuaConditionNode(const BehaviorLuaNode* def) : m_def(def) {}
  bool CheckCondition(BehaviorContext& c) override {
    return EvaluateCondition(*m_def, c, State(c), "BehaviorLuaNodeCondition: node %s: function 'Condition' returned invalid value");
  }

 private:
  const BehaviorLuaNode* m_def;
};

class LuaBackgroundNode final : public BehaviorBackgroundDecorator {
 public:
  explicit LuaBackgroundNode(const BehaviorLuaNode* def) : m_def(def) {}
  bool CheckCondition(BehaviorContext& c) override {
    return EvaluateCondition(*m_def, c, State(c),
                             "BehaviorLuaNodeConditionBackground: node %s: function 'Condition' returned invalid value");
  }

 private:
  // The byte that the loader reserved behind the properties. It is returned by reference so that
  // the caller can change it in the instance's own state.
  u8& StartedFlag(BehaviorContext& c) const override { return State(c)[m_def->backgroundFlagOffset]; }
  // The node's "abort_result" property, when it is a bool.
  u8 AbortResult(BehaviorContext& c) override {
    // Without this property, or with one of another type, the result is failure; a bool property
    // gives success for true and failure for false or no value.
    const BehaviorLuaProperty* result = m_def->FindProperty(StringView("abort_result"));
    if (!result) return kBehaviorFailure;
    u8* state = State(c);
    if (result->type != kBehaviorBool) {
      ReportOnce(*reinterpret_cast<const ScriptTable*>(state),
                 "BehaviorLuaNodeConditionBackground: node %s: can't use property 'abort_result' because it has non bool "
                 "type",
                 m_def->displayName.c_str());
      return kBehaviorFailure;
    }
    const void* v = BehaviorValueType::Get(kBehaviorBool)
                        ->Read(state + result->offset, (result->access & kPinReferenceOnly) != 0, c);
    // `&&` binds tighter than `?:`, so the null test and the value together choose the status.
    return v && *static_cast<const bool*>(v) ? kBehaviorSuccess : kBehaviorFailure;
  }
  // A failed script Abort of a background condition is not reported.
  void OnAbort(BehaviorContext& c) override {
    if (m_def->abort.IsValid()) CallScript(*m_def, m_def->abort, c, State(c), false, CallResult::None, nullptr, nullptr);
  }

  const BehaviorLuaNode* m_def;
};

// Type-erased copy that the node storage can call without knowing the class. The copy shares the
// definition pointer with its source.
template <class T>
void CopyNode(void* to, const void* from) {
  new (to) T(*static_cast<const T*>(from));
}

template <class T>
BehaviorTaskNode* MakeNode(BehaviorControllerStorage& nodes, const BehaviorLuaNode* def) {
  // No destroy function is passed because these nodes own nothing. If no room is given, the caller
  // gets null instead of a node.
  void* room = nodes.Reserve(sizeof(T), alignof(T), &CopyNode<T>, nullptr);
  return room ? new (room) T(def) : nullptr;
}

// The handle holds a registry reference, so a state block has to copy it through its constructor
// and end it through its destructor, not as raw bytes.
void CopyStateTable(void* to, const void* from) { new (to) ScriptTable(*static_cast<const ScriptTable*>(from)); }
void DestroyStateTable(void* object) { static_cast<ScriptTable*>(object)->~ScriptTable(); }

}  // namespace

// The node keeps `this`, so the definition must live, at the same address, as long as any node
// made from it.
BehaviorTaskNode* BehaviorLuaNode::Create(BehaviorControllerStorage& nodes) const {
  switch (kind) {
    case kTask: return MakeNode<LuaTaskNode>(nodes, this);
    case kCondition: return MakeNode<LuaConditionNode>(nodes, this);
    case kConditionBackground: return MakeNode<LuaBackgroundNode>(nodes, this);
    default: return nullptr;
  }
}

// Compares interned ids in a linear search; the loader's check for duplicates makes the first
// match the only one.
const BehaviorLuaProperty* BehaviorLuaNode::FindProperty(u32 nameId) const {
  for (const BehaviorLuaProperty& p : properties)
    if (p.name == nameId) return &p;
  return nullptr;
}

const BehaviorLuaProperty* BehaviorLuaNode::FindProperty(StringView name) const {
  return FindProperty(NameTable::Intern(name));
}

// Works in two passes: the first checks the entry and measures the state block, the second builds
// the template block in the same order. On false `d` is left partly filled, and the caller has to
// drop it.
bool LoadBehaviorLuaNode(BehaviorLuaNode& d, const ScriptTable& table, const char* key) {
  d.key = NameTable::Intern(StringView(key));
  const char* text = nullptr;
  d.displayName.Assign(table.GetString("name", text) ? text : key);
  d.description.Assign(table.GetString("description", text) ? text : "");
  const char* type = "";
  // A type that isn't a string stays "", matches no kind and is rejected below.
  if (table.GetFieldType("type") == ScriptValueType::String) table.GetString("type", type);
  static const char* const kKinds[] = {"Task", "Condition", "ConditionBackground"};
  d.kind = BehaviorLuaNode::kInvalid;
  for (u32 k = 0; k < 3; ++k)
    if (std::strcmp(type, kKinds[k]) == 0) {
      // The position in the array becomes the kind, so the order of the texts has to follow the
      // enum's values: "ConditionBackground" gives 2.
      d.kind = k;
      break;
    }
  if (d.kind == BehaviorLuaNode::kInvalid) {
    CORE_LOG(LOG_ERROR, "LoadBehaviorLuaNode: node `%s` has invalid type `%s`.", key, type);
    return false;
  }
  const char* controller = "";
  // A missing, empty or non-string controller means that the node needs none; a name that isn't
  // registered rejects the node.
  if (table.GetFieldType("controller") == ScriptValueType::String && table.GetString("controller", controller) &&
      controller[0]) {
    const BehaviorControllerRecord* r =
        BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kControllers).Find(StringView(controller));
    if (!r) {
      CORE_LOG(LOG_ERROR, "LoadBehaviorLuaNode: has no controller `%s` for node `%s`.", controller, key);
      return false;
    }
    d.controllerTypeId = r->type.id;
    d.hasController = 1;
  }
  // The properties, laid out while they are read: the state-table reference first.
  ScriptTable props;
  const bool hasProps = table.GetTable("properties", props);
  BehaviorMemoryMeasure measure;
  measure.Reserve(sizeof(ScriptTable), 8, &CopyStateTable, &DestroyStateTable);
  Vector<ScriptTable> propTables;
  const i32 length = hasProps ? props.Length() : 0;
  for (i32 i = 0; i < length; ++i) {
    ScriptTable prop;
    // An element that isn't a table is skipped, whereas a faulty property table rejects the whole
    // node.
    if (!props.GetTableAt(i, prop)) continue;
    const char* name = nullptr;
    const ScriptValueType nameType = prop.GetFieldType("name");
    // A number is accepted as a name too and used as its text.
    if ((nameType != ScriptValueType::String && nameType != ScriptValueType::Number) || !prop.GetString("name", name) ||
        !name[0]) {
      CORE_LOG(LOG_ERROR, "LoadBehaviorLuaNode: node `%s`: property has invalid name.", key);
      return false;
    }
    BehaviorLuaProperty p;
    p.name = NameTable::Intern(StringView(name));
    // Names are the keys of the memory table, where a second property of the same name would
    // overwrite the first.
    if (d.FindProperty(p.name)) {
      CORE_LOG(LOG_ERROR, "LoadBehaviorLuaNode: node `%s`: several properties with name `%s`.", key, name);
      return false;
    }
    const char* typeName = "";
    if (prop.GetFieldType("type") == ScriptValueType::String) prop.GetString("type", typeName);
    p.type = BehaviorValueType::Find(typeName);
    if (p.type == kBehaviorNoType) {
      CORE_LOG(LOG_ERROR, "LoadBehaviorLuaNode: node `%s`: property `%s` has invalid type.", key, name);
      return false;
    }
    const char* ref = "";
    if (!prop.IsNil("ref_type")) {
      // A value that isn't a string becomes "?", which matches neither form and so reaches the
      // error below; nil leaves the text empty, for a property that may hold its own value.
      if (prop.GetFieldType("ref_type") == ScriptValueType::String) prop.GetString("ref_type", ref);
      else ref = "?";
    }
    if (std::strcmp(ref, "ref") == 0)
      p.access = kPinReferenceOnly;
    else if (std::strcmp(ref, "mut_ref") == 0)
      p.access = kPinMutable | kPinReferenceOnly;
    else if (ref[0]) {
      CORE_LOG(LOG_ERROR, "LoadBehaviorLuaNode: node `%s`: property `%s` has invalid ref_type.", key, name);
      return false;
    }
    // The type's own allocation runs against the measure here and against the template below, so
    // both passes share one rule for size and alignment.
    BehaviorOffsetProbe probe(measure, &measure, nullptr);
    BehaviorValueType::Get(p.type)->AllocateBinding(probe, false, (p.access & kPinReferenceOnly) != 0);
    p.offset = static_cast<u16>(probe.first);
    d.properties.PushBack(p);
    // Kept in step with `d.properties`: after a skipped element the index into `props` no longer
    // matches, and the second pass needs the right table for its default.
    propTables.PushBack(prop);
    if (measure.size > BehaviorMemoryBlock::kMaxSize) {
      CORE_LOG(LOG_ERROR, "LoadBehaviorLuaNode: node `%s`: too many properties.", key);
      return false;
    }
  }
  if (d.kind == BehaviorLuaNode::kConditionBackground) {
    // Has to be asked before the reservation, which moves the next free offset on.
    d.backgroundFlagOffset = static_cast<u16>(measure.Next(1));
    measure.Reserve(1, 1, nullptr, nullptr);
  }
  // The reservations from here on must repeat the order of the measuring pass, or the stored
  // property offsets would point at the wrong bindings.
  d.memoryTemplate.Init(static_cast<u32>(measure.size), measure.copies, measure.destroys);
  // The template starts with an empty handle; `CallScript` refuses to run on a block until that
  // handle refers to a table.
  new (d.memoryTemplate.Reserve(sizeof(ScriptTable), 8, &CopyStateTable, &DestroyStateTable)) ScriptTable();
  for (u32 i = 0; i < d.properties.Size(); ++i) {
    const BehaviorLuaProperty& p = d.properties[i];
    const BehaviorValueType* vt = BehaviorValueType::Get(p.type);
    const bool refOnly = (p.access & kPinReferenceOnly) != 0;
    void* binding = vt->AllocateBinding(d.memoryTemplate, false, refOnly);
    // The default comes from the property's "value" field. A reference-only binding has no
    // constant to fill, and an entity property takes no default from the script.
    if (!refOnly && p.type != kBehaviorEntity) vt->ReadFromScript(vt->GetConstant(false, binding), propTables[i], "value");
  }
  if (d.kind == BehaviorLuaNode::kConditionBackground)
    *static_cast<u8*>(d.memoryTemplate.Reserve(1, 1, nullptr, nullptr)) = 0;
  if (d.kind == BehaviorLuaNode::kTask) {
    d.tick = FunctionField(table, "Tick");
    if (!d.tick.IsValid()) {
      CORE_LOG(LOG_ERROR, "LoadBehaviorLuaNode: node `%s`: no function 'Tick'.", key);
      return false;
    }
  } else {
    d.condition = FunctionField(table, "Condition");
    if (!d.condition.IsValid()) {
      CORE_LOG(LOG_ERROR, "LoadBehaviorLuaNode: node `%s`: no function 'Condition'.", key);
      return false;
    }
  }
  // Optional for tasks and background conditions: an absent function leaves the handle empty,
  // which the nodes test before calling. A plain condition has no use for it.
  if (d.kind != BehaviorLuaNode::kCondition) d.abort = FunctionField(table, "Abort");
  // Holds the key strings ready, so that a call fetches them by index instead of pushing their
  // text anew. The order, properties first and then the three fixed names, is the one `pushKey`
  // counts by.
  if (lua_State* L = table.State()) {
    d.keys = ScriptTable::CreateTable(L);
    d.keys.Push();
    int slot = 1;
    for (const BehaviorLuaProperty& p : d.properties) {
      lua_pushstring(L, NameTable::GetText(p.name));
      // Pops the string it stores, so the table is back on top for the next round and a single pop
      // ends the block.
      lua_rawseti(L, -2, slot++);
    }
    for (const char* name : {"memory", "owner", "controller"}) {
      lua_pushstring(L, name);
      lua_rawseti(L, -2, slot++);
    }
    lua_pop(L, 1);
  }
  return true;
}

void BehaviorLuaNodeList::Retire(bool treesLoaded) {
  // Moving the list moves the owning pointers, not the definitions, so the addresses held by
  // existing nodes stay valid. Without loaded trees the definitions are destroyed right away.
  if (!m_current.empty() && treesLoaded) m_retired.push_back(std::move(m_current));
  m_current.clear();
}

// Destroys the retired definitions as well, so no node made from any of them may be used
// afterwards.
void BehaviorLuaNodeList::Clear() {
  m_current.clear();
  m_retired.clear();
}

void BehaviorLuaNodeList::Load(bool treesLoaded) {
  // Comes before the script runs, so a missing file or table leaves the current list empty instead
  // of keeping the previous nodes.
  Retire(treesLoaded);
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!scripts || !scripts->ExecFile(StringView(kScriptPath), ScriptSystem::kExecOptional)) return;
  ScriptTable nodes;
  if (!scripts->Globals().GetTable("BehaviorNodes", nodes)) {
    CORE_LOG(LOG_WARNING, "BehaviorScheduler::LoadLuaNodesInternal: can't load table 'BehaviorNodes'");
    return;
  }
  // The old list has been retired above, hence false: the nodes go straight into the empty list.
  LoadFromTable(nodes, false);
}

void ReadBehaviorLuaNodes(const ScriptTable& nodes, const char* who, std::vector<std::unique_ptr<BehaviorLuaNode>>& out) {
  ScriptTableIterator it(nodes);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* key = nullptr;
    if (!it.GetKeyString(key) || it.GetValueType() != ScriptValueType::Table) continue;
    ScriptTable entry = it.GetValueTable();
    auto def = std::make_unique<BehaviorLuaNode>();
    // A rejected entry is freed with its pointer, and the loop goes on with the others.
    if (!LoadBehaviorLuaNode(*def, entry, key)) continue;
    const u32 id = NameTable::Intern(StringView(key));
    bool listed = false;
    // Searches the whole of `out`, including what it held before this call; the definition already
    // listed wins and the new one is dropped.
    for (const auto& d : out) listed = listed || d->key == id;
    if (listed) {
      CORE_LOG(LOG_ERROR, "%s: several lua-nodes with name '%s'", who, key);
      continue;
    }
    out.push_back(std::move(def));
  }
}

void BehaviorLuaNodeList::LoadFromTable(const ScriptTable& nodes, bool treesLoaded) {
  // With true the table replaces the current nodes; with false it adds to them.
  if (treesLoaded) Retire(true);
  ReadBehaviorLuaNodes(nodes, "BehaviorScheduler::LoadLuaNodesInternal", m_current);
}

// Looks through the current definitions only, so a retired one can't be picked for a new node. The
// list keeps ownership of the result.
const BehaviorLuaNode* BehaviorLuaNodeList::Find(StringView key) const {
  const u32 id = NameTable::Intern(key);
  for (const auto& d : m_current)
    if (d->key == id) return d.get();
  return nullptr;
}
